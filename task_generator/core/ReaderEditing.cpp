/*
 * Connects the controls of the reader page with the settings behind them. Most questions start by
 * reducing the reader type to one of four families, which then picks the box table, the caption
 * numbers, the dialog column or the time limits; for type 4 the page number decides as well. A box
 * leads to a ValueRef, through which the page reads and writes a setting without knowing whether
 * it is a parameter byte or a field of the type 4 record. The tables are positional, so the order
 * of their entries must match the order of the boxes.
 */
#include "ReaderEditing.h"

#include <cstring>
#include <stdexcept>

namespace daskor {

// Takes the reader as non-const because the field accessors return a writable reference, which
// `set` uses too. A reference to nothing reads as 0.
int ValueRef::get(ReaderSettings& reader) const {
    switch (kind) {
    case kByte:
        return reader.params.at(index);
    case kField8:
        return field8(reader.type4);
    case kField16:
        return field16(reader.type4);
    case kNone:
        break;
    }
    return 0;
}

// Stores without a range check: the cast keeps the low 8 or 16 bits, so 300 in a byte becomes 44.
// Callers have to limit the value first. For kNone the value is dropped silently.
void ValueRef::set(ReaderSettings& reader, int value) const {
    switch (kind) {
    case kByte:
        reader.params.at(index) = static_cast<std::uint8_t>(value);
        break;
    case kField8:
        field8(reader.type4) = static_cast<std::uint8_t>(value);
        break;
    case kField16:
        field16(reader.type4) = static_cast<std::uint16_t>(value);
        break;
    case kNone:
        break;
    }
}

int ShownReaderFamily(int readerType) {
    // The remainder removes the RFID flag, so a type with and without it shows the same page. A
    // remainder that is none of the three named families is shown as long range.
    const int family = readerType % kReaderRfidFlag;
    return family == kReaderLaser || family == kReader2D || family == kReaderType4 ? family : kReaderLongRange;
}

std::uint8_t ReaderTypeFromControls(int listSelection, bool rfidChecked, std::uint8_t storedReaderType) {
    // List entries count from 0 and families from 1, so selection 2 gives 3. A negative selection
    // keeps the stored family, freed of its old flag, since the check box alone decides about
    // RFID. An unknown stored family is kept here, not replaced by long range.
    const int family = listSelection >= 0 ? listSelection + 1 : storedReaderType % kReaderRfidFlag;
    return static_cast<std::uint8_t>(family + (rfidChecked ? kReaderRfidFlag : 0));
}

// ---------------------------------------------------------------- the page's boxes

#define DASKOR_T4(path) Type4Field([](ReaderType4Record& r) -> std::uint8_t& { return r.path; })

namespace {

using BoxMap = std::array<ValueRef, kSymbologyBoxes>;

// The position in the list is the box index. A list longer than the page has boxes throws at
// map.at; a shorter one leaves the remaining boxes with a default ValueRef.
BoxMap byteMap(std::initializer_list<int> bytes) {
    BoxMap map{};
    std::size_t i = 0;
    for (int b : bytes)
        map.at(i++) = ParamByte(static_cast<std::uint16_t>(b));
    return map;
}

// The tables are static and built on the first call, so the returned reference stays valid. A
// position names the same box in each of them: box 2 stands for byte 8 with the laser reader, for
// byte 103 with long range and for ean8.addOn2 on page 1 of type 4.
const BoxMap& boxMap(int readerType, int type4Page) {
    static const BoxMap laser = byteMap(
        {1, 6, 8, 10, 17, 24, 31, 33, 39, 42, 46, 47, 48, 50, 51, 53, 57, 58, 62, 64, 68, 72, 74, 75, 76, 81});
    static const BoxMap longRange =
        byteMap({101, 102, 103, 104, 105, 106, 120, 121, 122, 123, 124, 133, 148, 144, 137, 161, 162, 163, 154});
    static const BoxMap twoD = byteMap(
        {191, 192, 193, 194, 195, 196, 210, 211, 212, 213, 214, 223, 244, 240, 233, 265, 266, 267, 250, 227});
    static const BoxMap type4Page1 = {
        DASKOR_T4(code39.enabled),     DASKOR_T4(ean8.enabled),     DASKOR_T4(ean8.addOn2),
        DASKOR_T4(ean8.addOn5),        DASKOR_T4(ean13.enabled),    DASKOR_T4(ean13.addOn2),
        DASKOR_T4(ean13.addOn5),       DASKOR_T4(upce.enabled),     DASKOR_T4(upce.addOn2),
        DASKOR_T4(upce.addOn5),        DASKOR_T4(dataMatrix.enabled), DASKOR_T4(code128.enabled),
        DASKOR_T4(code93.enabled),     DASKOR_T4(code49.enabled),   DASKOR_T4(code11.enabled),
        DASKOR_T4(plessey.enabled),    DASKOR_T4(telepen.enabled),  DASKOR_T4(rss.enabled),
        DASKOR_T4(msi.enabled),        DASKOR_T4(codabar.enabled),  DASKOR_T4(isbt128),
        DASKOR_T4(postnet.enabled),    DASKOR_T4(kixPost),          DASKOR_T4(composite.enabled),
        DASKOR_T4(codablock.enabled),  DASKOR_T4(aztec.enabled),    DASKOR_T4(qrCode.enabled)};
    static const BoxMap type4Page2 = {
        DASKOR_T4(maxicode.enabled),  DASKOR_T4(microPdf417.enabled), DASKOR_T4(pdf417.enabled),
        DASKOR_T4(koreaPost),         DASKOR_T4(chinaPost.enabled),   DASKOR_T4(interleaved25.enabled),
        DASKOR_T4(trioptic),          DASKOR_T4(code32),              DASKOR_T4(code16k.enabled),
        DASKOR_T4(posicode.enabled),  DASKOR_T4(usps4cb),             DASKOR_T4(couponCode),
        DASKOR_T4(idtag),             DASKOR_T4(iata25.enabled),      DASKOR_T4(tcifLinkedCode39),
        DASKOR_T4(planetCode.enabled), DASKOR_T4(britishPost),        DASKOR_T4(canadianPost),
        DASKOR_T4(australianPost),    DASKOR_T4(japanesePost),        DASKOR_T4(strt25.enabled)};
    // The page counts for type 4 only, and a page other than 2 gives the first one.
    switch (ShownReaderFamily(readerType)) {
    case kReaderLaser:
        return laser;
    case kReader2D:
        return twoD;
    case kReaderType4:
        return type4Page == 2 ? type4Page2 : type4Page1;
    default:
        return longRange;
    }
}

}  // namespace

ValueRef SymbologyBoxTarget(int readerType, int type4Page, int boxIndex) {
    // Tested before the index becomes unsigned, because the access below is unchecked.
    if (boxIndex < 0 || boxIndex >= kSymbologyBoxes)
        return kNoValue;
    return boxMap(readerType, type4Page)[static_cast<std::size_t>(boxIndex)];
}

int SymbologyCaptionBase(int readerType, int type4Page) {
    switch (ShownReaderFamily(readerType)) {
    case kReaderLaser:
        return 371;
    case kReader2D:
        return 531;
    case kReaderType4:
        // The two numbers are 27 apart, as many as page 1 of type 4 has boxes in boxMap.
        return type4Page == 2 ? 1477 : 1450;
    default:
        return 451;
    }
}

namespace {

// One "more..." button: the dialog of reader types 1, 2, 3 and of type 4 on
// pages 1 and 2 (a key of 0 for a dialog of its own; the button id otherwise).
struct MoreButtonRow {
    int button;
    // Indexed by the column that MoreButtonDialog works out: 0 to 2 for the first three types, 3
    // and 4 for the pages of type 4.
    MoreButtonTarget byType[5];
};

// A key is given where one dialog serves several buttons. CODE128OR49_DLG, for one, stands in many
// rows, and only the key tells these entries apart.
constexpr MoreButtonTarget k(const char* dialog, int key = 0) { return {dialog, key}; }
constexpr MoreButtonTarget kNothing{};

// The same button can open different dialogs: 505 leads to INTERLEAVE25_1DDLG for type 1 and to
// EAN13_1DDLG on page 1 of type 4. Where a key is given it repeats the button id of its row, so a
// copied row needs both numbers changed.
const MoreButtonRow kMoreButtons[] = {
    {501, {k("CODE39_1DDLG"), k("UPCA_1DEDLG"), k("UPCA_2DDLG"), k("CODE39_1DDLG"), k("CODE128OR49_DLG", 501)}},
    {502, {k("ITALYPHARMA_1DDLG"), k("UPCE_1DEDLG"), k("UPCE_2DDLG"), k("EAN8_1DDLG"), k("CODE128OR49_DLG", 502)}},
    {503, {k("FRENCHPHARMA_1DDLG"), k("UPCE1_1DEDLG"), k("UPCE1_2DDLG"), kNothing, k("CODE128OR49_DLG", 503)}},
    {504, {k("INDUSTRIAL25_1DDLG"), k("EAN8_1DEDLG"), k("EAN8_2DDLG"), kNothing, kNothing}},
    {505, {k("INTERLEAVE25_1DDLG"), kNothing, kNothing, k("EAN13_1DDLG"), k("CODE128OR49_DLG", 505)}},
    {506, {k("MATRIX25_1DDLG"), kNothing, kNothing, kNothing, k("CODABARKELMO_1DEDLG", 506)}},
    {507, {k("CODABAR_1DDLG"), kNothing, kNothing, kNothing, kNothing}},
    {508, {k("MSI_1DDLG"), kNothing, kNothing, k("UPCE_1DDLG"), kNothing}},
    {509, {k("PLESSEY_1DDLG"), kNothing, kNothing, kNothing, k("CODE128OR49_DLG", 509)}},
    {510, {k("UPCE_1DDLG"), k("CODE39_1DEDLG"), k("CODE39_2DDLG"), kNothing, k("POSICODE_DLG", 510)}},
    {511, {kNothing, kNothing, kNothing, k("CODE128OR49_DLG", 511), kNothing}},
    {512, {kNothing, k("CODE93_1DEDLG"), k("CODE93_2DDLG"), k("CODE128OR49_DLG", 512), kNothing}},
    {513, {k("EAN8_1DDLG"), k("CODABAR_1DEDLG"), k("CODABAR_2DDLG"), k("CODE93_1DEDLG"), kNothing}},
    {514, {kNothing, k("DISCRETE25_1DEDLG"), k("DISCRETE25_2DDLG"), k("CODE128OR49_DLG", 514),
           k("CODE128OR49_DLG", 514)}},
    {515, {kNothing, k("INTERLEAVE25_1DEDLG"), k("INTERLEAVE25_2DDLG"), k("CODE11_2DDLG"), kNothing}},
    {516, {k("EAN13_1DDLG"), k("RSS14_1DEDLG"), k("RSS14_2DDLG"), k("CODE128OR49_DLG", 516),
           k("POSTNET_1DDLG", 516)}},
    {517, {kNothing, kNothing, kNothing, k("TELEPEN_KELMO_1DDLG", 517), kNothing}},
    {518, {kNothing, kNothing, kNothing, k("CODE128OR49_DLG", 518), kNothing}},
    {519, {k("TELEPEN_1DDLG"), k("MSI_1DEDLG"), k("MSI_2DDLG"), k("MSI_1DEDLG"), kNothing}},
    {520, {k("RSS14_1DDLG"), kNothing, k("CODE11_2DDLG"), k("CODABARKELMO_1DEDLG", 520), kNothing}},
    {521, {k("RSS14LIMITED_1DDLG"), kNothing, kNothing, kNothing, k("CODE128OR49_DLG", 521)}},
    {522, {k("RSS14EXPANDED_1DDLG"), kNothing, kNothing, k("POSTNET_1DDLG", 522), kNothing}},
    {524, {kNothing, kNothing, kNothing, k("CODE128OR49_DLG", 524), kNothing}},
    {525, {k("EAN128_1DDLG"), kNothing, kNothing, k("CODE128OR49_DLG", 525), kNothing}},
    {526, {kNothing, kNothing, kNothing, k("CODE128OR49_DLG", 526), kNothing}},
    {527, {kNothing, kNothing, kNothing, k("CODE128OR49_DLG", 527), kNothing}},
    {531, {kNothing, kNothing, k("POSTAL_2DDLG"), kNothing, kNothing}},
    {532, {kNothing, kNothing, k("COMPOSITE_2DDLG"), kNothing, kNothing}},
    {533, {kNothing, kNothing, k("SYMBOLOGIES_2DDLG"), kNothing, kNothing}},
    {534, {kNothing, kNothing, k("MACROPDF_2DDLG"), kNothing, kNothing}},
};

}  // namespace

MoreButtonTarget MoreButtonDialog(int readerType, int type4Page, int button) {
    const int family = ShownReaderFamily(readerType);
    // Relies on the families other than type 4 being numbered 1 to 3. An unknown reader type has
    // already become long range, so the column stays within the five entries.
    const int column = family == kReaderType4 ? (type4Page == 2 ? 4 : 3) : family - 1;
    for (const MoreButtonRow& row : kMoreButtons)
        if (row.button == button)
            return row.byType[column];
    // A button without a row gets the same answer as an empty column, so the caller has one case
    // to handle.
    return kNothing;
}

// ---------------------------------------------------------------- number boxes

NumberRule PageTimeoutRule(int readerType) {
    const int family = ShownReaderFamily(readerType);
    // Long range and 2D readers start at 5 and the other two families at 1. The minimum also
    // serves for a text that is not a number: on a 2D reader an empty box and "3" both become 5,
    // and "120" becomes 99.
    const int minimum = family == kReaderLongRange || family == kReader2D ? 5 : 1;
    return {minimum, 99, minimum};
}

}  // namespace daskor
