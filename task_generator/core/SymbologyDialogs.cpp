/*
 * Describes the barcode settings dialogs as data and moves values between them and the reader
 * settings. build makes the table once, FindSymbologyDialog picks an entry, and OpenSymbologyForm
 * reads the settings into an editable form that points back to that entry. ClickRadio and
 * SelectListEntry change the form, while its members work out which controls are enabled and how
 * the length boxes are labelled. StoreSymbologyForm checks the lengths first and writes to the
 * settings only after they pass. A control can refer to a parameter byte, a field of the type 4
 * record or both, and the form's type4 flag decides which of the two is used.
 */
#include "SymbologyDialogs.h"

#include <algorithm>

#include "RecordView.h"

namespace daskor {

// The lambda returns a reference, so one accessor serves both reading and writing. The path is
// resolved inside the record r, so a local variable or function of the same name does not
// interfere. The width must match the field: a reference to the other integer type would not
// compile.
#define DASKOR_R8(path) Type4Field([](ReaderType4Record& r) -> std::uint8_t& { return r.path; })
// Needed where lengths exceed 255, such as the PDF 417 maximum of 2750 in the ranges table.
#define DASKOR_R16(path) Type4Field([](ReaderType4Record& r) -> std::uint16_t& { return r.path; })

namespace {

using G = SymbologyGroup;

// Lets the tables write plain sums such as base + 3. The index must fit 16 bits, since the cast
// would wrap a larger one.
ValueRef B(int index) { return ParamByte(static_cast<std::uint16_t>(index)); }

// Language-file texts: the caption, then controls first..last from `text` on.
struct TextRun {
    // Control ids and text numbers both rise by one along a run, so controls whose texts are not
    // consecutive need separate runs.
    int first, last, text;
};
// Control 0 stands for the caption. For example, texts(651, {{101, 104, 652}}) yields 0 with 651,
// then 101 with 652 up to 104 with 655. A run whose last id is below its first adds nothing.
std::vector<SymText> texts(int caption, std::initializer_list<TextRun> runs) {
    std::vector<SymText> out{{0, caption}};
    for (const TextRun& r : runs)
        for (int c = r.first; c <= r.last; ++c)
            out.push_back({c, r.text + (c - r.first)});
    return out;
}

// ---- length rules
constexpr NumberRule kLaserEdit{1, 127, 1};
// A zero can be held by an option box although StoreSymbologyForm refuses it once the box is in
// use, because an unused length is stored as 0.
constexpr NumberRule kOptionEdit{0, 127, 0};

// The first byte takes the larger length of a range and the second the smaller, the reverse of the
// other two kinds. Label texts start at 411: 411 and 412 for a range, 413 and 414 for fixed
// lengths.
LengthRule qualification(int first, int second) {
    return {LengthKind::qualification, B(first), B(second), 3, kLaserEdit, 0, false, 411};
}
// The two lengths lie in neighbouring bytes, so only the first index is passed. Both label pairs,
// four texts in all, follow from labelBase.
LengthRule option(int first, int labelBase) {
    return {LengthKind::option, B(first), B(first + 1), 2, kOptionEdit, 0, false, labelBase};
}
// The smaller length goes to minimum and the larger to maximum, whichever box they were typed in.
// A value under lower is refused, and reset decides whether that refusal also offers lower as the
// replacement text.
LengthRule minMax(ValueRef minimum, ValueRef maximum, int limit, NumberRule edit, int lower, bool reset) {
    return {LengthKind::minMax, minimum, maximum, limit, edit, lower, reset, 0};
}
// The id must stay 301, because lengthChoice and SelectListEntry look for the length option under
// that number. The stored value is the entry's index, 0 to 3, and a byte outside that range shows
// no entry.
SymList optionList(int byte, int strings = 2041) {
    return {301, 601, "Length Option :", strings, 4, B(byte), {}, {}, -1, true};
}
// The button values matter beyond storage: lengthChoice returns them, and 1 is what the labels and
// the storing code take to mean a range. The buttons use firstId and the id after it, so the
// caller must leave both free.
SymRadioGroup qualificationGroup(int groupBox, int firstId, int byte) {
    return {groupBox, "Length Qualification", {{firstId, "Fixed Length", 0}, {firstId + 1, "Max / Min Length", 1}},
            B(byte), {}, -1, true, false};
}

// ---- 1D laser/CCD reader: the three 25 codes
SymbologyDialog code25(const char* name, const char* caption, int base, int textBase) {
    return {name, 0, G::laser, false, caption,
            {{101, "Verify Checksum", B(base + 1)}, {102, "Transmit Checksum", B(base + 2)}},
            {{201, "Start/Stop Selection",
              {{701, "Industrial 25", 0}, {702, "Interleave 25", 1}, {703, "Matrix 25", 2}}, B(base)},
             qualificationGroup(202, 704, base + 3)},
            {},
            qualification(base + 4, base + 5),
            {},
            texts(textBase, {{201, 202, textBase + 1}, {701, 705, textBase + 3}, {101, 102, textBase + 8}})};
}

// ---- long-range and 2D readers
SymList preamble(int byte) { return {301, 601, "Preamble :", 2001, 3, B(byte)}; }
// The id and label are parameters because the list comes second, after the preamble, in the UPC
// dialogs but stands first in the EAN-8 ones.
SymList supplementals(int id, int label, int byte) {
    return {id, label, "Decode Supplementals :", 2021, 3, B(byte)};
}

// The two length bytes directly follow the option byte: option 134 means lengths in 135 and 136.
// The 2D group has its own set of length label texts, starting at 571 instead of 491.
SymbologyDialog lengthOnly(const char* name, G group, const char* caption, int optionByte, int textBase) {
    const int labels = group == G::twoD ? 571 : 491;
    return {name, 0, group, false, caption, {}, {}, {optionList(optionByte)}, option(optionByte + 1, labels), {},
            texts(textBase, {{601, 601, textBase + 1}})};
}

// The option and its lengths sit in the middle of the eight bytes. With base 125, the Code 32
// boxes use 125 and 126, the option 127, the lengths 128 and 129, and the remaining boxes 130 to
// 132.
SymbologyDialog code39(const char* name, G group, int base, int textBase) {
    const int labels = group == G::twoD ? 571 : 491;
    return {name, 0, group, false, "Code 39 Parameters",
            {{101, "Convert Code 39 to Code 32", B(base)},
             {102, "Code 32 Prefix", B(base + 1)},
             {103, "Verify Checksum", B(base + 5)},
             {104, "Transmit Checksum", B(base + 6)},
             {105, "Code 39 Full ASCII", B(base + 7)}},
            {},
            {optionList(base + 2)},
            option(base + 3, labels),
            {},
            texts(textBase, {{101, 105, textBase + 1}, {601, 601, textBase + 6}})};
}

// Six bytes starting at the option: with 138, the lengths are 139 and 140 and the boxes 141 to
// 143.
SymbologyDialog interleave25(const char* name, G group, int optionByte, int textBase) {
    const int labels = group == G::twoD ? 571 : 491;
    return {name, 0, group, false, "Interleave 25 Parameters",
            {{101, "Verify Checksum", B(optionByte + 3)},
             {102, "Transmit Checksum", B(optionByte + 4)},
             {103, "Convert Interleaved 25 to EAN13", B(optionByte + 5)}},
            {},
            {optionList(optionByte)},
            option(optionByte + 1, labels),
            {},
            texts(textBase, {{101, 103, textBase + 1}, {601, 601, textBase + 4}})};
}

// Five bytes starting at the option: with 149, the lengths are 149 + 1 and 149 + 2, and the two
// editing boxes use 152 and 153.
SymbologyDialog codabar(const char* name, G group, int optionByte, int textBase) {
    const int labels = group == G::twoD ? 571 : 491;
    return {name, 0, group, false, "Codabar Parameters",
            {{101, "CLSI Editing", B(optionByte + 3)}, {102, "NOTIS Editing", B(optionByte + 4)}},
            {},
            {optionList(optionByte)},
            option(optionByte + 1, labels),
            {},
            texts(textBase, {{101, 102, textBase + 1}, {601, 601, textBase + 3}})};
}

// The bytes do not follow the order of the controls. With option byte 155, the lengths are 156 and
// 157, the check digits 158, the transmit box 159 and the algorithm 160. Passing shared as true
// also ties the dialog to the type 4 record.
SymbologyDialog msi(const char* name, G group, int optionByte, int textBase, bool shared) {
    const int labels = group == G::twoD ? 571 : 491;
    SymbologyDialog d{name, 0, group, shared, "MSI Parameters",
                      {{101, "Transmit Checksum", B(optionByte + 4)}},
                      {},
                      {optionList(optionByte),
                       {302, 604, "Check Digits :", 2061, 2, B(optionByte + 3)},
                       {303, 605, "Check Algorithm :", 2081, 2, B(optionByte + 5)}},
                      option(optionByte + 1, labels),
                      {},
                      texts(textBase, {{101, 101, textBase + 1}, {604, 605, textBase + 2}, {601, 601, textBase + 4}})};
    // Only the transmit box and the lengths get type 4 fields; the three lists have none. The
    // index 0 relies on that box staying first in checks.
    if (shared) {
        d.checks[0].type4 = DASKOR_R8(msi.transmitChecksum);
        d.type4Length = minMax(DASKOR_R8(msi.minimum), DASKOR_R8(msi.maximum), 2, kOptionEdit, 1, false);
    }
    return d;
}

SymbologyDialog upc(const char* name, G group, const char* caption, int preambleByte, int supplementalByte,
                    std::vector<SymCheck> checks, int textBase) {
    // Count before the move below: the initializers run from left to right, so checks would
    // already be empty when the text run is built. Two boxes give the run 101 to 102, so the
    // callers must number their boxes from 101 without gaps.
    const int boxes = static_cast<int>(checks.size());
    return {name, 0, group, false, caption, std::move(checks), {},
            {preamble(preambleByte), supplementals(302, 602, supplementalByte)}, {}, {},
            texts(textBase, {{601, 602, textBase + 1}, {101, 100 + boxes, textBase + 3}})};
}

// With no preamble, the supplementals list moves up to ids 301 and 601, and its label takes the
// first text after the caption.
SymbologyDialog ean8(const char* name, G group, int supplementalByte, int convertByte, int textBase) {
    return {name, 0, group, false, "EAN-8 Parameters", {{101, "Convert EAN-8 to EAN-13", B(convertByte)}}, {},
            {supplementals(301, 601, supplementalByte)}, {}, {},
            texts(textBase, {{601, 601, textBase + 1}, {101, 101, textBase + 2}})};
}

// For dialogs with a single tick box; the caption text and the box text must be consecutive
// numbers.
SymbologyDialog oneBox(const char* name, G group, const char* caption, const char* box, int byte, int textBase) {
    return {name, 0, group, false, caption, {{101, box, B(byte)}}, {}, {}, {}, {},
            texts(textBase, {{101, 101, textBase + 1}})};
}

// ---- reader type 4: the shared length dialog
struct KeyedRange {
    // One row describes one use of the shared length dialog. The key tells the uses apart, and the
    // page does so where two rows have the same key. The value maximumValue bounds what the boxes
    // accept, while lower is checked only when the form is stored.
    int key, page;
    const char* caption;
    ValueRef minimum, maximum;
    int limit, lower, maximumValue, captionText;
};

// The same dialog name serves each row, so the key is what finds the right one. The page is left
// at 0, and build fills it in where needed. Because reset is true, a length that is too small
// comes back with lower as the suggested text.
SymbologyDialog code128or49(const KeyedRange& k) {
    return {"CODE128OR49_DLG", k.key, G::type4, false, k.caption, {}, {}, {},
            minMax(k.minimum, k.maximum, k.limit, {0, k.maximumValue, 0}, k.lower, true), {},
            texts(k.captionText, {{602, 603, 1153}})};
}

// FindSymbologyDialog returns the first match, so entries with the same name need different keys
// or pages. Entries outside the type 4 group have key 0. A byte number may appear in several
// dialogs, which then edit the same setting.
std::vector<SymbologyDialog> build() {
    std::vector<SymbologyDialog> all;

    // ---------------------------------------------------------------- 1D laser/CCD reader
    SymbologyDialog code39Laser{"CODE39_1DDLG", 0, G::laser, true, "Code 39 Parameters",
                                {{101, "Transmit Start/Stop", B(2), DASKOR_R8(code39.transmitStartStop)},
                                 {102, "Verify Checksum", B(3), DASKOR_R8(code39.verifyChecksum)},
                                 {103, "Transmit Checksum", B(4), DASKOR_R8(code39.transmitChecksum)},
                                 {104, "Code 39 Full ASCII", B(5), DASKOR_R8(code39.fullAscii)}},
                                {}, {}, {}, {},
                                texts(651, {{101, 104, 652}})};
    all.push_back(code39Laser);
    all.push_back(oneBox("ITALYPHARMA_1DDLG", G::laser, "Italian Pharmacode Parameters", "Transmit Checksum", 7, 661));
    all.push_back(oneBox("FRENCHPHARMA_1DDLG", G::laser, "French Pharmacode Parameters", "Transmit Checksum", 9, 671));
    all.push_back(code25("INDUSTRIAL25_1DDLG", "Industrial 25 Parameters", 11, 681));
    all.push_back(code25("INTERLEAVE25_1DDLG", "Interleave 25 Parameters", 18, 701));
    all.push_back(code25("MATRIX25_1DDLG", "Matrix 25 Parameters", 25, 721));
    // The button values run from 0 to 4 with no fallback, so any other stored value opens with no
    // button checked.
    all.push_back({"CODABAR_1DDLG", 0, G::laser, false, "Codabar Parameters", {},
                   {{201, "Start/Stop Character",
                     {{701, "None", 0}, {702, "abcd / abcd", 1}, {703, "abcd / tn*e", 2}, {704, "ABCD / ABCD", 3},
                      {705, "ABCD / TN*E", 4}},
                     B(32)}},
                   {}, {}, {},
                   texts(741, {{201, 201, 742}, {701, 705, 743}})});
    // Button ids run on through all three groups, 701 to 708, because ClickRadio finds a button by
    // its id alone. That also lets one text run cover them, 755 to 762.
    all.push_back({"MSI_1DDLG", 0, G::laser, false, "MSI Parameters", {},
                   {{201, "Checksum Verification",
                     {{701, "Single Modulo 10", 0}, {702, "Double Modulo 10", 1}, {703, "Modulo 11 && 10", 2}},
                     B(34)},
                    {202, "Checksum Transmission",
                     {{704, "Last digit not transmitted", 0}, {705, "Transmitted", 1},
                      {706, "Last 2 digits not transmitted", 2}},
                     B(35)},
                    qualificationGroup(203, 707, 36)},
                   {},
                   qualification(37, 38),
                   {},
                   texts(751, {{201, 203, 752}, {701, 708, 755}})});
    all.push_back({"PLESSEY_1DDLG", 0, G::laser, false, "Plessey Parameters",
                   {{101, "Convert to UK Plessey", B(40)}, {102, "Transmit Checksum", B(41)}}, {}, {}, {}, {},
                   texts(771, {{101, 102, 772}})});
    // Each box has both a parameter byte and a type 4 field, so the whole dialog works with either
    // kind of reader.
    all.push_back({"UPCE_1DDLG", 0, G::laser, true, "UPCE Parameters",
                   {{101, "Convert to UPCA", B(43), DASKOR_R8(upce.convertToUpca)},
                    {102, "Transmit System Number", B(44), DASKOR_R8(upce.transmitSystemNumber)},
                    {103, "Transmit Checksum", B(45), DASKOR_R8(upce.transmitChecksum)}},
                   {}, {}, {}, {},
                   texts(781, {{101, 103, 782}})});
    // The conversion box has no type 4 field, so on a type 4 reader only the checksum box has a
    // value to show. The byte numbers do not follow the order of the boxes.
    all.push_back({"EAN8_1DDLG", 0, G::laser, true, "EAN-8 Parameters",
                   {{101, "Convert to EAN-13", B(52)},
                    {102, "Transmit Checksum", B(49), DASKOR_R8(ean8.transmitChecksum)}},
                   {}, {}, {}, {},
                   texts(791, {{101, 102, 792}})});
    // The ISBN, ISSN and UPCA conversion boxes exist only as parameter bytes; the three transmit
    // boxes also have type 4 fields.
    all.push_back({"EAN13_1DDLG", 0, G::laser, true, "EAN-13 and UPCA Parameters",
                   {{101, "ISBN Conversion", B(54)},
                    {102, "ISSN Conversion", B(55)},
                    {103, "Transmit Checksum", B(56), DASKOR_R8(ean13.transmitChecksum)},
                    {104, "Transmit UPCA System Number", B(59), DASKOR_R8(ean13.transmitUpcaSystemNumber)},
                    {105, "Transmit UPCA Checksum", B(60), DASKOR_R8(ean13.transmitUpcaChecksum)},
                    {106, "Convert UPCA to EAN-13", B(61)}},
                   {}, {}, {}, {},
                   texts(801, {{101, 106, 802}})});
    // The last number is the fallback, an index into the buttons and not a stored value. A byte of
    // 7, held by neither button, therefore shows button 702, the one with value 0.
    all.push_back({"TELEPEN_1DDLG", 0, G::laser, false, "Telepen Parameters", {},
                   {{0, "", {{701, "Original Telepen  (Numeric)", 1}, {702, "AIM Telepen  (Full ASCII)", 0}}, B(63),
                     {}, 1}},
                   {}, {}, {},
                   texts(811, {{701, 702, 812}})});
    // The bytes run downwards while the box ids run upwards: 101 uses byte 67 and 103 uses byte
    // 65.
    all.push_back({"RSS14_1DDLG", 0, G::laser, false, "RSS14 Parameters",
                   {{101, "Transmit Code ID: ]e0", B(67)},
                    {102, "Transmit Application ID", B(66)},
                    {103, "Transmit Check Digit", B(65)}},
                   {}, {}, {}, {},
                   texts(821, {{101, 103, 822}})});
    all.push_back({"RSS14LIMITED_1DDLG", 0, G::laser, false, "RSS14 Limited Parameters",
                   {{101, "Transmit Code ID: ]e0", B(71)},
                    {102, "Transmit Application ID", B(70)},
                    {103, "Transmit Check Digit", B(69)}},
                   {}, {}, {}, {},
                   texts(831, {{101, 103, 832}})});
    all.push_back(oneBox("RSS14EXPANDED_1DDLG", G::laser, "RSS14 Expanded Parameters", "Transmit Code ID: ]e0", 73, 841));
    all.push_back(oneBox("EAN128_1DDLG", G::laser, "EAN-128 Parameters", "Transmit Code ID: ]C1", 77, 851));

    // ---------------------------------------------------------------- 1D long-range reader
    all.push_back(upc("UPCA_1DEDLG", G::longRange, "UPC-A Parameters", 112, 107,
                      {{101, "Transmit Checksum", B(109)}, {102, "UCC Coupon Extended Code", B(118)}}, 861));
    // Bytes 107 and 118 also appear in the UPC-A and UPC-E1 dialogs, so supplementals and the
    // coupon code are common settings: a change made in one dialog shows in the others.
    all.push_back(upc("UPCE_1DEDLG", G::longRange, "UPC-E Parameters", 113, 107,
                      {{101, "Transmit Checksum", B(110)},
                       {102, "Convert UPC-E to A", B(115)},
                       {103, "UCC Coupon Extended Code", B(118)}},
                      871));
    all.push_back(upc("UPCE1_1DEDLG", G::longRange, "UPC-E1 Parameters", 114, 107,
                      {{101, "Transmit Checksum", B(111)},
                       {102, "Convert UPC-E1 to A", B(116)},
                       {103, "UCC Coupon Extended Code", B(118)}},
                      881));
    all.push_back(ean8("EAN8_1DEDLG", G::longRange, 107, 117, 891));
    all.push_back(code39("CODE39_1DEDLG", G::longRange, 125, 901));
    // Kept in a local variable because the common builder knows nothing of the type 4 record.
    SymbologyDialog code93 = lengthOnly("CODE93_1DEDLG", G::longRange, "Code 93 Parameters", 134, 911);
    code93.shared = true;
    // For the type 4 record the lengths are a plain minimum and maximum with no option list. The
    // name code93 inside the macro is the record's member, not this variable.
    code93.type4Length = minMax(DASKOR_R8(code93.minimum), DASKOR_R8(code93.maximum), 2, kOptionEdit, 1, false);
    all.push_back(code93);
    all.push_back(lengthOnly("DISCRETE25_1DEDLG", G::longRange, "Discrete 25 Parameters", 145, 921));
    all.push_back(interleave25("INTERLEAVE25_1DEDLG", G::longRange, 138, 931));
    all.push_back(codabar("CODABAR_1DEDLG", G::longRange, 149, 941));
    all.push_back(oneBox("RSS14_1DEDLG", G::longRange, "RSS14 Parameters", "Convert RSS to UPC/EAN", 164, 951));
    // Unlike the 2D entry further down, this one also serves the type 4 reader, hence the final
    // true.
    all.push_back(msi("MSI_1DEDLG", G::longRange, 155, 961, true));

    // ---------------------------------------------------------------- 2D reader
    all.push_back(upc("UPCA_2DDLG", G::twoD, "UPC-A Parameters", 202, 197,
                      {{101, "Transmit Checksum", B(199)},
                       {102, "UCC Coupon Extended Code", B(208)},
                       {103, "Linear UPC/EAN Decode", B(209)}},
                      971));
    all.push_back(upc("UPCE_2DDLG", G::twoD, "UPC-E Parameters", 203, 197,
                      {{101, "Transmit Checksum", B(200)},
                       {102, "Convert UPC-E to A", B(205)},
                       {103, "UCC Coupon Extended Code", B(208)},
                       {104, "Linear UPC/EAN Decode", B(209)}},
                      981));
    all.push_back(upc("UPCE1_2DDLG", G::twoD, "UPC-E1 Parameters", 204, 197,
                      {{101, "Transmit Checksum", B(201)},
                       {102, "Convert UPC-E1 to A", B(206)},
                       {103, "UCC Coupon Extended Code", B(208)},
                       {104, "Linear UPC/EAN Decode", B(209)}},
                      991));
    all.push_back(ean8("EAN8_2DDLG", G::twoD, 197, 207, 1001));
    all.push_back(code39("CODE39_2DDLG", G::twoD, 215, 1011));
    all.push_back(lengthOnly("CODE93_2DDLG", G::twoD, "Code 93 Parameters", 224, 1021));
    all.push_back(codabar("CODABAR_2DDLG", G::twoD, 245, 1031));
    all.push_back(lengthOnly("DISCRETE25_2DDLG", G::twoD, "Discrete 25 Parameters", 241, 1041));
    all.push_back(interleave25("INTERLEAVE25_2DDLG", G::twoD, 234, 1051));
    all.push_back(oneBox("RSS14_2DDLG", G::twoD, "RSS14 Parameters", "Convert RSS to UPC/EAN", 268, 1061));
    all.push_back(msi("MSI_2DDLG", G::twoD, 251, 1071, false));
    // Written out because no builder fits: byte 228 is the option, 229 and 230 the lengths, 231
    // and 232 the checksum boxes. The verify box and the option list have no type 4 field.
    all.push_back({"CODE11_2DDLG", 0, G::twoD, true, "Code 11 Parameters",
                   {{101, "Verify Checksum", B(231)},
                    {102, "Transmit Checksum", B(232), DASKOR_R8(code11.transmitChecksum)}},
                   {},
                   {optionList(228)},
                   option(229, 571),
                   minMax(DASKOR_R8(code11.minimum), DASKOR_R8(code11.maximum), 2, kOptionEdit, 1, false),
                   texts(1091, {{101, 102, 1092}, {601, 601, 1094}})});
    // The boxes follow the countries, not the bytes: the US checksum box uses byte 264, after the
    // last of the others.
    all.push_back({"POSTAL_2DDLG", 0, G::twoD, false, "Postal Code Parameters",
                   {{101, "US Postnet", B(257)},
                    {102, "US Planet", B(258)},
                    {103, "Transmit US Postal Checksum", B(264)},
                    {104, "UK Postal", B(259)},
                    {105, "Transmit UK Postal Checksum", B(260)},
                    {106, "Japan Postal", B(261)},
                    {107, "Australian Postal", B(262)},
                    {108, "Dutch Postal", B(263)}},
                   {}, {}, {}, {},
                   texts(1111, {{101, 108, 1112}})});
    all.push_back({"COMPOSITE_2DDLG", 0, G::twoD, false, "Composite Parameters",
                   {{101, "Composite CC-C", B(269)},
                    {102, "Composite CC-A/B", B(270)},
                    {103, "Composite TLC-39", B(271)},
                    {104, "UCC/EAN Code 128 Emulation Mode", B(273)}},
                   {},
                   {{301, 601, "UPC Composite Mode :", 2101, 3, B(272)}},
                   {}, {},
                   texts(1131, {{101, 104, 1132}, {601, 601, 1136}})});
    // The trailing 102 makes Code 128 Emulation depend on the MicroPDF417 box: it is enabled only
    // while that box is ticked.
    all.push_back({"SYMBOLOGIES_2DDLG", 0, G::twoD, false, "2D Symbologies Parameters",
                   {{101, "PDF417", B(274)},
                    {102, "MicroPDF417", B(275)},
                    {103, "Code 128 Emulation", B(276), {}, 102},
                    {104, "Data Matrix", B(277)},
                    {105, "Maxicode", B(278)},
                    {106, "QR Code", B(279)}},
                   {}, {}, {}, {},
                   texts(1141, {{101, 106, 1142}})});
    // The header box is enabled only while list 301 shows entry 1. The escape list stores 0 or 2
    // for its entries 0 and 1. Its fallback is entry 0, so a stored 1 opens as entry 0, and
    // storing the form then writes 0.
    all.push_back({"MACROPDF_2DDLG", 0, G::twoD, false, "Macro PDF Parameters",
                   {{101, "Transmit Control Header", B(281), {}, 0, 301, 1}},
                   {},
                   {{301, 601, "Transmit/Decode Mode Symbols :", 2121, 3, B(280)},
                    {302, 602, "Escape Characters :", 2141, 2, B(282), {}, {0, 2}, 0}},
                   {}, {},
                   texts(1101, {{601, 601, 1102}, {101, 101, 1103}, {602, 602, 1104}})});

    // ---------------------------------------------------------------- reader type 4 only
    const KeyedRange ranges[] = {
        {501, 2, "Maxicode Parameters", DASKOR_R8(maxicode.minimum), DASKOR_R8(maxicode.maximum), 3, 1, 150, 4120},
        {502, 2, "Micro PDF Parameters", DASKOR_R16(microPdf417.minimum), DASKOR_R16(microPdf417.maximum), 3, 1, 366,
         4121},
        {503, 2, "PDF 417 Parameters", DASKOR_R16(pdf417.minimum), DASKOR_R16(pdf417.maximum), 4, 1, 2750, 4122},
        {505, 2, "China Post Parameters", DASKOR_R8(chinaPost.minimum), DASKOR_R8(chinaPost.maximum), 2, 4, 80, 4123},
        {509, 2, "Code 16K Parameters", DASKOR_R8(code16k.minimum), DASKOR_R8(code16k.maximum), 3, 1, 160, 4124},
        {511, 1, "Data Matrix Parameters", DASKOR_R16(dataMatrix.minimum), DASKOR_R16(dataMatrix.maximum), 4, 1, 1500,
         1080},
        {512, 1, "Code 128 Parameters", DASKOR_R8(code128.minimum), DASKOR_R8(code128.maximum), 2, 0, 80, 1083},
        {514, 1, "Code 49 Parameters", DASKOR_R8(code49.minimum), DASKOR_R8(code49.maximum), 2, 1, 81, 1086},
        {514, 2, "IATA 25 Parameters", DASKOR_R8(iata25.minimum), DASKOR_R8(iata25.maximum), 2, 4, 80, 4125},
        {516, 1, "Plessey Parameters", DASKOR_R8(plessey.minimum), DASKOR_R8(plessey.maximum), 2, 4, 48, 1120},
        {518, 1, "RSS Parameters", DASKOR_R8(rss.minimum), DASKOR_R8(rss.maximum), 2, 4, 74, 1123},
        {521, 2, "Strt 25 Parameters", DASKOR_R8(strt25.minimum), DASKOR_R8(strt25.maximum), 2, 4, 48, 4126},
        {524, 1, "Composite Parameters", DASKOR_R16(composite.minimum), DASKOR_R16(composite.maximum), 3, 1, 300, 1126},
        {525, 1, "Codablock Parameters", DASKOR_R16(codablock.minimum), DASKOR_R16(codablock.maximum), 4, 0, 2048, 1150},
        {526, 1, "Aztec Parameters", DASKOR_R16(aztec.minimum), DASKOR_R16(aztec.maximum), 4, 1, 3750, 1151},
        {527, 1, "QR Parameters", DASKOR_R16(qrCode.minimum), DASKOR_R16(qrCode.maximum), 4, 1, 3500, 1152},
    };
    // Rows other than the two with key 514 keep page 0, which FindSymbologyDialog accepts for any
    // page.
    for (const KeyedRange& r : ranges) {
        SymbologyDialog d = code128or49(r);
        // Key 514 serves Code 49 on page 1 and IATA 25 on page 2.
        if (r.key == 514)
            d.page = r.page;
        all.push_back(d);
    }
    // This dialog name occurs twice, with key 520 for Codabar and 506 for Int 25. The controls
    // refer only to the type 4 record, so their parameter byte references are left empty.
    all.push_back({"CODABARKELMO_1DEDLG", 520, G::type4, false, "Codabar Parameters",
                   {{101, "Transmit Start/Stop", {}, DASKOR_R8(codabar.transmitStartStop)},
                    {102, "Verify Checksum", {}, DASKOR_R8(codabar.verifyChecksum)},
                    {103, "Transmit Checksum", {}, DASKOR_R8(codabar.transmitChecksum)}},
                   {}, {}, {},
                   minMax(DASKOR_R8(codabar.minimum), DASKOR_R8(codabar.maximum), 2, {0, 60, 0}, 2, true),
                   texts(1191, {{101, 103, 1192}, {602, 603, 111}})});
    // The start/stop box belongs to the common dialog but has neither a byte nor a field here, so
    // it has no setting to show. Its texts 1192 to 1194 are the same as in the Codabar use.
    all.push_back({"CODABARKELMO_1DEDLG", 506, G::type4, false, "Int 25 Parameters",
                   {{101, "Transmit Start/Stop", {}, {}},
                    {102, "Verify Checksum", {}, DASKOR_R8(interleaved25.verifyChecksum)},
                    {103, "Transmit Checksum", {}, DASKOR_R8(interleaved25.transmitChecksum)}},
                   {}, {}, {},
                   minMax(DASKOR_R8(interleaved25.minimum), DASKOR_R8(interleaved25.maximum), 2, {0, 80, 0}, 4, true),
                   texts(4133, {{101, 103, 1192}, {602, 603, 111}})});
    // As in the laser dialog, the fallback is the second button, but the mode comes from the type
    // 4 record. A refused length brings no suggested text here, since reset is false.
    all.push_back({"TELEPEN_KELMO_1DDLG", 517, G::type4, false, "Telepen Parameters", {},
                   {{0, "", {{701, "Original Telepen  (Numeric)", 1}, {702, "AIM Telepen  (Full ASCII)", 0}}, {},
                     DASKOR_R8(telepen.mode), 1}},
                   {}, {},
                   minMax(DASKOR_R8(telepen.minimum), DASKOR_R8(telepen.maximum), 2, {1, 60, 1}, 1, false),
                   texts(1195, {{701, 702, 1196}, {602, 603, 111}})});
    // There is no fallback, so a stored value other than 0, 1 or 2 shows no button. Typing 3 as a
    // length is refused, with 4 as the suggestion.
    all.push_back({"POSICODE_DLG", 510, G::type4, false, "Posicode Parameters", {},
                   {{1085, "Type of decoding",
                     {{1044, "Posicode Limited A", 1}, {1045, "Posicode Limited B", 2}, {1046, "Disabled", 0}}, {},
                     DASKOR_R8(posicode.decoding), -1, false, true}},
                   {}, {},
                   minMax(DASKOR_R8(posicode.minimum), DASKOR_R8(posicode.maximum), 2, {1, 48, 1}, 4, true),
                   texts(4128, {{1085, 1085, 4129}, {1044, 1046, 4130}, {602, 603, 1153}})});
    all.push_back({"POSTNET_1DDLG", 522, G::type4, false, "Postnet Parameters",
                   {{102, "Transmit Checksum", {}, DASKOR_R8(postnet.transmitChecksum)}}, {}, {}, {}, {},
                   texts(1155, {{102, 102, 1156}})});
    // This reuses the Postnet dialog and its box 102 under another key. Key 516 is also that of
    // the Plessey length range, so only name and key together identify the entry.
    all.push_back({"POSTNET_1DDLG", 516, G::type4, false, "Planet Code Parameters",
                   {{102, "Verify Checksum", {}, DASKOR_R8(planetCode.verifyChecksum)}}, {}, {}, {}, {},
                   texts(4127, {{102, 102, 653}})});
    return all;
}

}  // namespace

// The table is built on the first call and never changes afterwards, so pointers into it stay
// valid for the rest of the program's normal run. Forms depend on this, as they keep such a
// pointer.
const std::vector<SymbologyDialog>& SymbologyDialogs() {
    static const std::vector<SymbologyDialog> all = build();
    return all;
}

// Name and key must match exactly, while page 0 in an entry matches every page. For
// CODE128OR49_DLG with key 514, page 1 gives Code 49, page 2 gives IATA 25 and page 3 gives a null
// pointer.
const SymbologyDialog* FindSymbologyDialog(std::string_view name, int key, int page) {
    for (const SymbologyDialog& d : SymbologyDialogs())
        if (name == d.name && d.key == key && (d.page == 0 || d.page == page))
            return &d;
    return nullptr;
}

// ---------------------------------------------------------------- an open dialog

namespace {

// Returns one of the two references passed in, without a copy, so it must not outlive them. The
// chosen one may be absent even if the other is present; there is no switch to the other.
const ValueRef& refOf(const SymbologyForm& form, const ValueRef& own, const ValueRef& type4) {
    return form.type4 ? type4 : own;
}

// The button a radio group shows checked for the stored value: the one that
// holds it, else the group's fallback, else none (0).
int shownRadio(const SymbologyForm& form, const SymRadioGroup& group, ReaderSettings& reader) {
    const ValueRef& ref = refOf(form, group.value, group.type4);
    int chosen = 0;
    if (ref.present()) {
        const int stored = ref.get(reader);
        for (const SymRadio& b : group.buttons)
            if (b.value == stored)
                chosen = b.id;
    }
    // The fallback also applies when the group has no value for this kind of reader. An index past
    // the last button makes at throw.
    if (!chosen && group.fallback >= 0)
        chosen = group.buttons.at(static_cast<std::size_t>(group.fallback)).id;
    return chosen;
}

}  // namespace

// For an option rule the result is the entry of list 301: 0 uses no length, 1 one length, 2 two
// separate lengths and 3 a range. For a qualification it is the checked button's value, 0 for
// fixed and 1 for a range. In both cases -1 means nothing is selected; other rules give 0.
int SymbologyForm::lengthChoice() const {
    const LengthRule& rule = length();
    if (rule.kind == LengthKind::option) {
        const auto it = lists.find(301);
        return it == lists.end() ? -1 : it->second;
    }
    if (rule.kind == LengthKind::qualification) {
        for (std::size_t g = 0; g < dialog->radios.size(); ++g) {
            const SymRadioGroup& group = dialog->radios[g];
            if (!group.lengthQualification)
                continue;
            const auto it = radios.find(static_cast<int>(g));
            for (const SymRadio& b : group.buttons)
                if (it != radios.end() && it->second == b.id)
                    return b.value;
        }
        return -1;
    }
    return 0;
}

// Here which is 0 for the first box and 1 for the second. Label 601 is free in a qualification
// dialog, but elsewhere it can belong to a list, so the pair starts at 602.
int SymbologyForm::lengthLabel(int which) const {
    return length().kind == LengthKind::qualification ? 601 + which : 602 + which;
}

// Each base is followed by two pairs of texts. With base 491, a range gives 491 and 492, while
// other choices give 493 and 494. A result of 0 means the label does not depend on a choice.
int SymbologyForm::lengthLabelText(int which) const {
    const LengthRule& rule = length();
    switch (rule.kind) {
    case LengthKind::qualification:  // "Max Length :", "Min Length :" or the two fixed lengths
        return rule.labelBase + (lengthChoice() == 1 ? 0 : 2) + which;
    case LengthKind::option:  // "Min Length :", "Max Length :" for a range, else "Length 1 :", "Length 2 :"
        return rule.labelBase + (lengthChoice() == 3 ? 0 : 2) + which;
    default:
        return 0;
    }
}

// Length boxes are decided first, then tick boxes, then lists. An id found in none of these, such
// as a radio button, counts as enabled.
bool SymbologyForm::enabled(int id) const {
    const LengthRule& rule = length();
    // The thresholds follow the option entries: 0 or no selection disables both boxes, 1 enables
    // the first, 2 and 3 enable both. Each label goes with its box.
    if (rule.kind == LengthKind::option && (id == kLengthBox1 || id == 602))
        return lengthChoice() > 0;
    if (rule.kind == LengthKind::option && (id == kLengthBox2 || id == 603))
        return lengthChoice() > 1;
    for (const SymCheck& c : dialog->checks) {
        if (c.id != id)
            continue;
        // A control without a value for the current kind of reader cannot be edited, whatever the
        // other conditions say.
        if (!refOf(*this, c.value, c.type4).present())
            return false;
        // Only the tick of the other box counts here, not whether that box is itself enabled.
        if (c.enabledByBox) {
            const auto it = checks.find(c.enabledByBox);
            if (it == checks.end() || !it->second)
                return false;
        }
        if (c.enabledByList) {
            const auto it = lists.find(c.enabledByList);
            if (it == lists.end() || it->second != c.enabledByEntry)
                return false;
        }
        return true;
    }
    // A list and its label share one state, so either id may be asked for.
    for (const SymList& l : dialog->lists)
        if (l.id == id || l.label == id)
            return refOf(*this, l.value, l.type4).present();
    return true;
}

// Copies the settings into a new form and leaves the reader unchanged. The form keeps a pointer to
// dialog, so the dialog must outlive it.
SymbologyForm OpenSymbologyForm(const SymbologyDialog& dialog, ReaderSettings& reader, int readerType) {
    SymbologyForm form;
    form.dialog = &dialog;
    // This must be set before any value is read, because refOf depends on it. The remainder drops
    // the RFID flag, so a type 4 reader with the flag added still counts as type 4.
    form.type4 = dialog.group == SymbologyGroup::type4 || (dialog.shared && readerType % kReaderRfidFlag == kReaderType4);
    for (const SymCheck& c : dialog.checks) {
        const ValueRef& ref = refOf(form, c.value, c.type4);
        // Any value other than 0 shows as ticked, not just 1.
        form.checks[c.id] = ref.present() && ref.get(reader) != 0;
    }
    for (std::size_t g = 0; g < dialog.radios.size(); ++g)
        form.radios[static_cast<int>(g)] = shownRadio(form, dialog.radios[g], reader);
    for (const SymList& l : dialog.lists) {
        const ValueRef& ref = refOf(form, l.value, l.type4);
        int entry = -1;
        if (ref.present()) {
            const int stored = ref.get(reader);
            if (l.values.empty()) {
                // Without a value table the stored number is the entry itself. A length option of
                // 7 in a list of 4 entries gives -1, no entry.
                entry = stored < l.count ? stored : -1;
            } else {
                // With a value table the entry is the position of the stored number: for the table
                // {0, 2}, a stored 2 selects entry 1.
                for (std::size_t e = 0; e < l.values.size(); ++e)
                    if (l.values[e] == stored)
                        entry = static_cast<int>(e);
            }
        }
        if (entry < 0)
            entry = l.fallback;
        form.lists[l.id] = entry;
    }
    const LengthRule& rule = form.length();
    if (rule.kind != LengthKind::none) {
        form.box1 = std::to_string(rule.first.get(reader));
        form.box2 = std::to_string(rule.second.get(reader));
    }
    return form;
}

// Finds the group through the button id, so callers need not know it; an id that belongs to no
// button changes nothing.
void ClickRadio(SymbologyForm& form, int button) {
    for (std::size_t g = 0; g < form.dialog->radios.size(); ++g)
        for (const SymRadio& b : form.dialog->radios[g].buttons)
            if (b.id == button) {
                // A group is marked only when the checked button really changes, and the mark is
                // not taken back if the first button is chosen again. StoreSymbologyForm writes
                // marked groups only.
                int& checked = form.radios[static_cast<int>(g)];
                if (checked != button)
                    form.radiosChanged.insert(static_cast<int>(g));
                checked = button;
            }
}

void SelectListEntry(SymbologyForm& form, int list, int entry) {
    // Store the entry first, because enabled below reads the new choice through lengthChoice.
    form.lists[list] = entry;
    if (form.length().kind != LengthKind::option || list != 301)
        return;
    // Boxes that the new option brings into use get 1 in place of nothing or 0, which storing
    // would refuse. Going to option 2 with 0 and 5 in the boxes gives 1 and 5; with option 1 the
    // second box is left alone. The pointers let the loop change the form's own text.
    for (auto [id, text] : {std::pair<int, std::string*>{kLengthBox1, &form.box1}, {kLengthBox2, &form.box2}}) {
        if (!form.enabled(id))
            continue;
        const std::optional<int> n = ParseBoxNumber(*text);
        if (!n || *n == 0)
            *text = "1";
    }
}

namespace {

// Whether the length qualification and both length boxes show what the reader
// settings hold, as the dialog opened with them.
bool qualifiedLengthsAsStored(const SymbologyForm& form, ReaderSettings& reader, std::optional<int> v1,
                              std::optional<int> v2) {
    const LengthRule& rule = form.length();
    // An empty optional is unequal to any number, so an unreadable box also ends here. A true
    // result therefore guarantees that both values are present, which the caller relies on.
    if (v1 != rule.first.get(reader) || v2 != rule.second.get(reader))
        return false;
    for (std::size_t g = 0; g < form.dialog->radios.size(); ++g) {
        const SymRadioGroup& group = form.dialog->radios[g];
        if (!group.lengthQualification)
            continue;
        // The group must match as well: with the same lengths but another button chosen, the form
        // no longer shows what is stored. No checked button also counts as different.
        for (const SymRadio& b : group.buttons)
            if (b.id == form.radios.at(static_cast<int>(g)))
                return refOf(form, group.value, group.type4).get(reader) == b.value;
        return false;
    }
    return true;
}

}  // namespace

// Works in two stages: the lengths are checked and worked out, then everything is written. A
// refused length returns before the first write, so the settings stay as they were and failBox
// names the box to correct.
SymbologyOk StoreSymbologyForm(SymbologyForm& form, ReaderSettings& reader) {
    SymbologyOk result;
    const LengthRule& rule = form.length();
    const std::optional<int> v1 = ParseBoxNumber(form.box1);
    const std::optional<int> v2 = ParseBoxNumber(form.box2);
    int first = 0, second = 0;
    switch (rule.kind) {
    case LengthKind::none:
        break;
    case LengthKind::option: {
        const int option = form.lengthChoice();
        // With no length in use, or no entry shown, first and second keep their 0 and are stored
        // that way.
        if (option <= 0)
            break;
        if (!v1 || *v1 == 0) {
            result.failBox = kLengthBox1;
            return result;
        }
        first = *v1;
        // One length only: second stays 0 and the content of the unused second box is not checked.
        if (option == 1)
            break;
        if (!v2 || *v2 == 0) {
            result.failBox = kLengthBox2;
            return result;
        }
        // The order of typing does not matter: 20 and 5 are stored as 5 and 20, for two separate
        // lengths as well as for a range.
        first = std::min(*v1, *v2);
        second = std::max(*v1, *v2);
        break;
    }
    case LengthKind::qualification:
        // The comparison is with the reader's present values, so it has to come before the loops
        // below write the new ones.
        if (qualifiedLengthsAsStored(form, reader, v1, v2)) {
            // Untouched: the lengths stay as they are (a new task's minimum 0
            // too), whatever OK would make of them when typed.
            first = *v1;
            second = *v2;
        } else if (form.lengthChoice() == 1) {
            // An empty box or a 0 counts as 1 in a range. Typing nothing and 8 stores 8 first and
            // 1 second, the larger one leading.
            const int a = v1 && *v1 ? *v1 : 1;
            const int b = v2 && *v2 ? *v2 : 1;
            first = std::max(a, b);
            second = std::min(a, b);
        } else {
            // Fixed lengths are not sorted and keep the box they were typed in; an empty box
            // becomes 0. A form with no qualification button checked also comes here.
            first = v1.value_or(0);
            second = v2.value_or(0);
        }
        break;
    case LengthKind::minMax:
        // The first box is tested first, so it is the one reported when both are wrong. With lower
        // at 4, a 3 or an empty box fails, and fix becomes 4 where the rule asks for a reset.
        for (auto [box, value] : {std::pair<int, std::optional<int>>{kLengthBox1, v1}, {kLengthBox2, v2}}) {
            if (!value || *value < rule.lower) {
                result.failBox = box;
                if (rule.resetOnFail)
                    result.fix = std::to_string(rule.lower);
                return result;
            }
        }
        // Both values are known to be present here, because the loop above returns for a missing
        // one.
        first = std::min(*v1, *v2);
        second = std::max(*v1, *v2);
        break;
    }

    // A box showing its byte as it was keeps it (one other than 1 from a task file too).
    for (const SymCheck& c : form.dialog->checks) {
        const ValueRef& ref = refOf(form, c.value, c.type4);
        ref.set(reader, TickedValue(form.checks[c.id], ref.get(reader)));
    }
    for (std::size_t g = 0; g < form.dialog->radios.size(); ++g) {
        const SymRadioGroup& group = form.dialog->radios[g];
        const int chosen = form.radios[static_cast<int>(g)];
        // A group nobody changed keeps the stored value (one that no button
        // holds, shown by the fallback button, too); a changed one stores its
        // button's value, also that of the button it opened with, chosen
        // again.
        if (form.radiosChanged.count(static_cast<int>(g)) == 0)
            continue;
        for (const SymRadio& b : group.buttons)
            if (b.id == chosen)
                refOf(form, group.value, group.type4).set(reader, b.value);
    }
    for (const SymList& l : form.dialog->lists) {
        const int entry = form.lists[l.id];
        int value = entry;
        // Turn the entry back into its stored number, the reverse of the lookup made on opening:
        // entry 1 of the table {0, 2} writes 2.
        if (entry >= 0 && !l.values.empty())
            value = l.values.at(static_cast<std::size_t>(entry));
        // A list showing no entry (a value it does not offer) keeps the value.
        if (entry >= 0)
            refOf(form, l.value, l.type4).set(reader, value);
    }
    // A dialog without a length rule has no length values to write. For the others, first and
    // second are already in the order their rule expects.
    if (rule.kind != LengthKind::none) {
        rule.first.set(reader, first);
        rule.second.set(reader, second);
    }
    // Set only here, after all the writes, so a result without it means that a length was refused.
    result.stored = true;
    return result;
}

}  // namespace daskor
