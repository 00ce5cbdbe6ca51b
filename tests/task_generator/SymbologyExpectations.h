// What OK of each symbology dialog stores, written down from the dialogs'
// description and the reader settings data, apart from the program's own
// descriptor table: for every dialog (and every key and reader type it
// serves) the byte of the reader-parameter array or the field of the
// reader-type-4 record that each control stores into, the value a chosen
// entry or radio button stores, and what the two length boxes give. The
// native tests run the dialogs' rules against it, the tests under Wine the
// real dialogs.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ReaderEditing.h"
#include "ReaderParams.h"

namespace symbology_expectations {

using daskor::ReaderType4Record;
using daskor::ValueRef;

// Expands to a captureless lambda that returns a reference to one 8-bit field of the record, with
// `path` pasted in as the member path, such as code39.fullAscii. The reference return type makes
// the width a compile-time check: naming a 16-bit field here does not build.
#define SYM_R8(path) daskor::Type4Field([](ReaderType4Record& r) -> std::uint8_t& { return r.path; })
// The 16-bit twin, needed for ranges such as pdf417 and qrCode. A non-const reference cannot bind
// to a field of another width, so picking the wrong macro is a build error and not a silent
// truncation.
#define SYM_R16(path) daskor::Type4Field([](ReaderType4Record& r) -> std::uint16_t& { return r.path; })

// The index is 16 bits wide because the table goes past 255, up to byte 282 in the Macro PDF row.
// The cast does not check the range, so a negative or oversized index would wrap.
inline ValueRef B(int byte) { return daskor::ParamByte(static_cast<std::uint16_t>(byte)); }

// A check box: OK stores 1 when checked, 0 when not.
struct Box {
    int id;
    // Hides whether the target is a byte of the parameter array or a field of the type-4 record.
    // ApplyExpectation reads and writes both through the same get and set.
    ValueRef stores;
};
// A radio group: the value each button stores; the test clicks `click`.
struct Radio {
    ValueRef stores;
    // The values need not follow the order of the ids. The Posicode row maps 1044 to 1, 1045 to 2
    // and 1046 to 0, so each pair is spelled out.
    std::vector<std::pair<int, int>> buttons;  // id, value
    // Must be one of the ids in `buttons`. ApplyExpectation looks the value up by this id and
    // stores nothing when no pair matches.
    int click;
};
// A drop-down list: the test chooses entry `choose`, which stores `value`.
// At opening the list shows the stored value as its entry when
// `entryIsValue`.
struct List {
    int id;
    ValueRef stores;
    int count;
    // Counted from 0, so the last entry is count - 1: a list of 4 entries with choose 3 picks the
    // last one.
    int choose;
    // Kept apart from `choose` because the two can differ. Box 302 of the Macro PDF dialog chooses
    // entry 1 and stores 2.
    int value;
    bool entryIsValue = true;
};
// The two length boxes, given "9" and "7": OK stores them as they stand
// (length 1 = 9, length 2 = 7), or the smaller as length 1 or minimum.
struct Lengths {
    // Where the two results go. They may be neighbouring bytes, unrelated bytes or record fields
    // of 8 or 16 bits.
    ValueRef first, second;
    // True gives first = 7 and second = 9; false gives first = 9 and second = 7. The typed order
    // is descending on purpose of the check: with ascending input both rules would give the same
    // result.
    bool smallerFirst;
};

// The rows below are filled by position, so a new member belongs at the end, or every row has to
// be adapted. Members a row leaves out become empty vectors or an empty optional, meaning the
// dialog has no such controls to test.
struct Expectation {
    // Not unique by itself: CODE128OR49_DLG serves many symbologies and CODE39_1DDLG appears for
    // two reader types. A row is told apart by name, key, page and reader type together.
    const char* name;
    // 0 in the rows where the dialog is not picked by a key. A key can also repeat on the two
    // pages: 514 is Code 49 on page 1 and IATA 25 on page 2.
    int key;
    int page;        // the type-4 page of symbologies of the button that opens it; 0 for the others
    int readerType;  // ReaderType while it is open
    const char* caption;
    // The order matters where one box enables another, because a box has to be enabled by the time
    // it is clicked.
    std::vector<Box> boxes;     // enabled when the test clicks them, in this order
    std::vector<int> disabled;  // boxes that are disabled: their values stay
    std::vector<Radio> radios;
    std::vector<List> lists;
    // Lists that cannot be used in this row. They have no destination here, so ApplyExpectation
    // leaves the settings alone for them.
    std::vector<int> disabledLists;
    // Empty when the row has no length boxes to fill in; ApplyExpectation then skips the lengths.
    std::optional<Lengths> lengths;
};

// The lists of the long-range and 2D dialogs.
inline List optionList(int byte) { return {301, B(byte), 4, 3, 3}; }          // "Range"
// Three entries with the last one chosen, so the byte becomes 2. The id is fixed at 301, which is
// why the supplementaries list takes its id as a parameter: it is 302 beside this list and 301 in
// the EAN-8 dialogs.
inline List preamble(int byte) { return {301, B(byte), 3, 2, 2}; }            // "System Character & Country Code"
inline List supplementals(int id, int byte) { return {id, B(byte), 3, 2, 2}; }  // "Decode With Supplementaries"
// Minimum and maximum sit in neighbouring bytes, so the first index is enough. range(128) puts 7
// into byte 128 and 9 into byte 129.
inline Lengths range(int first) { return {B(first), B(first + 1), true}; }
// "Fixed Length" of the 1D reader: the boxes as they stand.
inline Radio fixedLength(int first, int byte) { return {B(byte), {{first, 0}, {first + 1, 1}}, first}; }
// No sorting: asTheyStand(15, 16) expects 9 in byte 15 and 7 in byte 16, although the first length
// is then the larger one.
inline Lengths asTheyStand(int first, int second) { return {B(first), B(second), false}; }
// For the type-4 record, whose limits are named fields and not neighbouring bytes. It sorts like
// range(), and takes references so that 8-bit and 16-bit limits both fit.
inline Lengths minMax(ValueRef minimum, ValueRef maximum) { return {minimum, maximum, true}; }

// Built on the first call and shared afterwards. The reference stays valid until the static is
// destroyed at program exit, so callers may keep pointers to rows.
inline const std::vector<Expectation>& Expectations() {
    // The lambda is called on the spot, which lets the vector be filled step by step and still be
    // const. Initialisation of a local static runs once even when several threads call in.
    static const std::vector<Expectation> all = [] {
        std::vector<Expectation> e;
        // ---------------------------------------------------------------- 1D laser/CCD reader (type 1)
        e.push_back({"CODE39_1DDLG", 0, 0, 1, "Code 39 Parameters", {{101, B(2)}, {102, B(3)}, {103, B(4)}, {104, B(5)}}});
        e.push_back({"ITALYPHARMA_1DDLG", 0, 0, 1, "Italian Pharmacode Parameters", {{101, B(7)}}});
        e.push_back({"FRENCHPHARMA_1DDLG", 0, 0, 1, "French Pharmacode Parameters", {{101, B(9)}}});
        // Read by position: two boxes, no disabled boxes, two radio groups, no lists, no disabled
        // lists, lengths. Clicking 703 stores 2 in byte 11, fixedLength(704, 14) clicks 704 and
        // stores 0 in byte 14, and the lengths put 9 in byte 15 and 7 in byte 16.
        e.push_back({"INDUSTRIAL25_1DDLG", 0, 0, 1, "Industrial 25 Parameters", {{101, B(12)}, {102, B(13)}}, {},
                     {{B(11), {{701, 0}, {702, 1}, {703, 2}}, 703}, fixedLength(704, 14)}, {}, {},
                     asTheyStand(15, 16)});
        // The same layout as Industrial 25 with every byte moved up by 7, so 11 to 16 become 18 to
        // 23. Matrix 25 moves up by 7 once more.
        e.push_back({"INTERLEAVE25_1DDLG", 0, 0, 1, "Interleave 25 Parameters", {{101, B(19)}, {102, B(20)}}, {},
                     {{B(18), {{701, 0}, {702, 1}, {703, 2}}, 703}, fixedLength(704, 21)}, {}, {},
                     asTheyStand(22, 23)});
        // Here the first button is clicked, so the group stores 0 in byte 25, where the two
        // dialogs above store 2.
        e.push_back({"MATRIX25_1DDLG", 0, 0, 1, "Matrix 25 Parameters", {{101, B(26)}, {102, B(27)}}, {},
                     {{B(25), {{701, 0}, {702, 1}, {703, 2}}, 701}, fixedLength(704, 28)}, {}, {},
                     asTheyStand(29, 30)});
        e.push_back({"CODABAR_1DDLG", 0, 0, 1, "Codabar Parameters", {}, {},
                     {{B(32), {{701, 0}, {702, 1}, {703, 2}, {704, 3}, {705, 4}}, 705}}});
        // Three separate groups: bytes 34 and 35 both become 2, and the fixed-length pair starts
        // at id 707 because 701 to 706 are taken. Clicking 707 stores 0 in byte 36.
        e.push_back({"MSI_1DDLG", 0, 0, 1, "MSI Parameters", {}, {},
                     {{B(34), {{701, 0}, {702, 1}, {703, 2}}, 703},
                      {B(35), {{704, 0}, {705, 1}, {706, 2}}, 706},
                      fixedLength(707, 36)},
                     {}, {}, asTheyStand(37, 38)});
        e.push_back({"PLESSEY_1DDLG", 0, 0, 1, "Plessey Parameters", {{101, B(40)}, {102, B(41)}}});
        e.push_back({"UPCE_1DDLG", 0, 0, 1, "UPCE Parameters", {{101, B(43)}, {102, B(44)}, {103, B(45)}}});
        e.push_back({"EAN8_1DDLG", 0, 0, 1, "EAN-8 Parameters", {{101, B(52)}, {102, B(49)}}});
        e.push_back({"EAN13_1DDLG", 0, 0, 1, "EAN-13 and UPCA Parameters",
                     {{101, B(54)}, {102, B(55)}, {103, B(56)}, {104, B(59)}, {105, B(60)}, {106, B(61)}}});
        // The first button stores 1 and the second 0, the reverse of the other groups of this
        // reader. Clicking 701 therefore stores 1.
        e.push_back({"TELEPEN_1DDLG", 0, 0, 1, "Telepen Parameters", {}, {}, {{B(63), {{701, 1}, {702, 0}}, 701}}});
        // The box ids run against the byte order: 101 goes to byte 67 and 103 to byte 65. The
        // limited variant below does the same with 71 down to 69.
        e.push_back({"RSS14_1DDLG", 0, 0, 1, "RSS14 Parameters", {{101, B(67)}, {102, B(66)}, {103, B(65)}}});
        e.push_back({"RSS14LIMITED_1DDLG", 0, 0, 1, "RSS14 Limited Parameters", {{101, B(71)}, {102, B(70)}, {103, B(69)}}});
        e.push_back({"RSS14EXPANDED_1DDLG", 0, 0, 1, "RSS14 Expanded Parameters", {{101, B(73)}}});
        e.push_back({"EAN128_1DDLG", 0, 0, 1, "EAN-128 Parameters", {{101, B(77)}}});

        // ---------------------------------------------------------------- 1D long-range reader (type 2)
        e.push_back({"UPCA_1DEDLG", 0, 0, 2, "UPC-A Parameters", {{101, B(109)}, {102, B(118)}}, {}, {},
                     {preamble(112), supplementals(302, 107)}});
        // Bytes 118 and 107 are shared with the UPC-A and UPC-E1 rows, so a change made in one
        // dialog shows up in the others. Only the first boxes and the list at 112, 113 or 114 are
        // separate.
        e.push_back({"UPCE_1DEDLG", 0, 0, 2, "UPC-E Parameters", {{101, B(110)}, {102, B(115)}, {103, B(118)}}, {}, {},
                     {preamble(113), supplementals(302, 107)}});
        e.push_back({"UPCE1_1DEDLG", 0, 0, 2, "UPC-E1 Parameters", {{101, B(111)}, {102, B(116)}, {103, B(118)}}, {},
                     {}, {preamble(114), supplementals(302, 107)}});
        // Writes the same byte 107 as the UPC dialogs, but through list 301, as this dialog has no
        // list before it.
        e.push_back({"EAN8_1DEDLG", 0, 0, 2, "EAN-8 Parameters", {{101, B(117)}}, {}, {}, {supplementals(301, 107)}});
        // List 301 stores 3 in byte 127, and the lengths store 7 in byte 128 and 9 in byte 129.
        // The boxes lie on both sides of these bytes, at 125 and 126 and again from 130 to 132.
        e.push_back({"CODE39_1DEDLG", 0, 0, 2, "Code 39 Parameters",
                     {{101, B(125)}, {102, B(126)}, {103, B(130)}, {104, B(131)}, {105, B(132)}}, {}, {},
                     {optionList(127)}, {}, range(128)});
        e.push_back({"CODE93_1DEDLG", 0, 0, 2, "Code 93 Parameters", {}, {}, {}, {optionList(134)}, {}, range(135)});
        e.push_back({"DISCRETE25_1DEDLG", 0, 0, 2, "Discrete 25 Parameters", {}, {}, {}, {optionList(145)}, {},
                     range(146)});
        e.push_back({"INTERLEAVE25_1DEDLG", 0, 0, 2, "Interleave 25 Parameters",
                     {{101, B(141)}, {102, B(142)}, {103, B(143)}}, {}, {}, {optionList(138)}, {}, range(139)});
        e.push_back({"CODABAR_1DEDLG", 0, 0, 2, "Codabar Parameters", {{101, B(152)}, {102, B(153)}}, {}, {},
                     {optionList(149)}, {}, range(150)});
        e.push_back({"RSS14_1DEDLG", 0, 0, 2, "RSS14 Parameters", {{101, B(164)}}});
        // The controls are interleaved in the array: list 301 at 155, the lengths at 156 and 157,
        // list 302 at 158, the box at 159 and list 303 at 160. The two short lists have 2 entries,
        // and entry 1 stores 1.
        e.push_back({"MSI_1DEDLG", 0, 0, 2, "MSI Parameters", {{101, B(159)}}, {}, {},
                     {optionList(155), {302, B(158), 2, 1, 1}, {303, B(160), 2, 1, 1}}, {}, range(156)});

        // ---------------------------------------------------------------- 2D reader (type 3)
        e.push_back({"UPCA_2DDLG", 0, 0, 3, "UPC-A Parameters", {{101, B(199)}, {102, B(208)}, {103, B(209)}}, {}, {},
                     {preamble(202), supplementals(302, 197)}});
        // As with the long-range reader, the UPC dialogs share bytes: 208, 209 and the
        // supplementaries byte 197 appear in UPC-A, UPC-E and UPC-E1 alike.
        e.push_back({"UPCE_2DDLG", 0, 0, 3, "UPC-E Parameters",
                     {{101, B(200)}, {102, B(205)}, {103, B(208)}, {104, B(209)}}, {}, {},
                     {preamble(203), supplementals(302, 197)}});
        e.push_back({"UPCE1_2DDLG", 0, 0, 3, "UPC-E1 Parameters",
                     {{101, B(201)}, {102, B(206)}, {103, B(208)}, {104, B(209)}}, {}, {},
                     {preamble(204), supplementals(302, 197)}});
        e.push_back({"EAN8_2DDLG", 0, 0, 3, "EAN-8 Parameters", {{101, B(207)}}, {}, {}, {supplementals(301, 197)}});
        e.push_back({"CODE39_2DDLG", 0, 0, 3, "Code 39 Parameters",
                     {{101, B(215)}, {102, B(216)}, {103, B(220)}, {104, B(221)}, {105, B(222)}}, {}, {},
                     {optionList(217)}, {}, range(218)});
        e.push_back({"CODE93_2DDLG", 0, 0, 3, "Code 93 Parameters", {}, {}, {}, {optionList(224)}, {}, range(225)});
        e.push_back({"CODABAR_2DDLG", 0, 0, 3, "Codabar Parameters", {{101, B(248)}, {102, B(249)}}, {}, {},
                     {optionList(245)}, {}, range(246)});
        e.push_back({"DISCRETE25_2DDLG", 0, 0, 3, "Discrete 25 Parameters", {}, {}, {}, {optionList(241)}, {},
                     range(242)});
        e.push_back({"INTERLEAVE25_2DDLG", 0, 0, 3, "Interleave 25 Parameters",
                     {{101, B(237)}, {102, B(238)}, {103, B(239)}}, {}, {}, {optionList(234)}, {}, range(235)});
        e.push_back({"RSS14_2DDLG", 0, 0, 3, "RSS14 Parameters", {{101, B(268)}}});
        e.push_back({"MSI_2DDLG", 0, 0, 3, "MSI Parameters", {{101, B(255)}}, {}, {},
                     {optionList(251), {302, B(254), 2, 1, 1}, {303, B(256), 2, 1, 1}}, {}, range(252)});
        e.push_back({"CODE11_2DDLG", 0, 0, 3, "Code 11 Parameters", {{101, B(231)}, {102, B(232)}}, {}, {},
                     {optionList(228)}, {}, range(229)});
        // Ids and bytes are out of step: box 103 stores into byte 264, and boxes 104 to 108 carry
        // on with 259 to 263. Together the eight boxes cover 257 to 264 once each.
        e.push_back({"POSTAL_2DDLG", 0, 0, 3, "Postal Code Parameters",
                     {{101, B(257)}, {102, B(258)}, {103, B(264)}, {104, B(259)}, {105, B(260)}, {106, B(261)},
                      {107, B(262)}, {108, B(263)}}});
        // Byte 272 belongs to the list, which is why box 104 skips from 271 to 273.
        e.push_back({"COMPOSITE_2DDLG", 0, 0, 3, "Composite Parameters",
                     {{101, B(269)}, {102, B(270)}, {103, B(271)}, {104, B(273)}}, {}, {}, {{301, B(272), 3, 2, 2}}});
        // Box 103 follows box 102, which the test checks first.
        e.push_back({"SYMBOLOGIES_2DDLG", 0, 0, 3, "2D Symbologies Parameters",
                     {{101, B(274)}, {102, B(275)}, {103, B(276)}, {104, B(277)}, {105, B(278)}, {106, B(279)}}});
        // Box 101 is enabled by the entry "Transmit Any Symbol in Set/No
        // Particular Order" (1); "GLI Protocol" (entry 1) stores 2.
        e.push_back({"MACROPDF_2DDLG", 0, 0, 3, "Macro PDF Parameters", {{101, B(281)}}, {}, {},
                     {{301, B(280), 3, 1, 1}, {302, B(282), 2, 1, 2, false}}});

        // ---------------------------------------------------------------- the dialogs shared with reader type 4
        e.push_back({"CODE39_1DDLG", 0, 1, 4, "Code 39 Parameters",
                     {{101, SYM_R8(code39.transmitStartStop)},
                      {102, SYM_R8(code39.verifyChecksum)},
                      {103, SYM_R8(code39.transmitChecksum)},
                      {104, SYM_R8(code39.fullAscii)}}});
        // The dialog is the one of reader type 1, yet the same box ids now lead to record fields
        // instead of bytes 43 to 45.
        e.push_back({"UPCE_1DDLG", 0, 1, 4, "UPCE Parameters",
                     {{101, SYM_R8(upce.convertToUpca)},
                      {102, SYM_R8(upce.transmitSystemNumber)},
                      {103, SYM_R8(upce.transmitChecksum)}}});
        // Box 101 stores into byte 52 for reader type 1, but is disabled here, so only the
        // checksum field may change.
        e.push_back({"EAN8_1DDLG", 0, 1, 4, "EAN-8 Parameters", {{102, SYM_R8(ean8.transmitChecksum)}}, {101}});
        e.push_back({"EAN13_1DDLG", 0, 1, 14, "EAN-13 and UPCA Parameters",
                     {{103, SYM_R8(ean13.transmitChecksum)},
                      {104, SYM_R8(ean13.transmitUpcaSystemNumber)},
                      {105, SYM_R8(ean13.transmitUpcaChecksum)}},
                     {101, 102, 106}});
        // List 301, which sets byte 134 for the long-range reader, is disabled here. Only the
        // limits change, to 7 and 9.
        e.push_back({"CODE93_1DEDLG", 0, 1, 4, "Code 93 Parameters", {}, {}, {}, {}, {301},
                     minMax(SYM_R8(code93.minimum), SYM_R8(code93.maximum))});
        e.push_back({"MSI_1DEDLG", 0, 1, 4, "MSI Parameters", {{101, SYM_R8(msi.transmitChecksum)}}, {}, {}, {},
                     {301, 302, 303}, minMax(SYM_R8(msi.minimum), SYM_R8(msi.maximum))});
        e.push_back({"CODE11_2DDLG", 0, 1, 4, "Code 11 Parameters", {{102, SYM_R8(code11.transmitChecksum)}}, {101}, {},
                     {}, {301}, minMax(SYM_R8(code11.minimum), SYM_R8(code11.maximum))});

        // ---------------------------------------------------------------- reader type 4 only
        const struct {
            int key, page;
            const char* caption;
            // ValueRef hides the field width, so 8-bit and 16-bit ranges can stand in one table.
            ValueRef minimum, maximum;
        } ranges[] = {
            {501, 2, "Maxicode Parameters", SYM_R8(maxicode.minimum), SYM_R8(maxicode.maximum)},
            {502, 2, "Micro PDF Parameters", SYM_R16(microPdf417.minimum), SYM_R16(microPdf417.maximum)},
            {503, 2, "PDF 417 Parameters", SYM_R16(pdf417.minimum), SYM_R16(pdf417.maximum)},
            {505, 2, "China Post Parameters", SYM_R8(chinaPost.minimum), SYM_R8(chinaPost.maximum)},
            {509, 2, "Code 16K Parameters", SYM_R8(code16k.minimum), SYM_R8(code16k.maximum)},
            {511, 1, "Data Matrix Parameters", SYM_R16(dataMatrix.minimum), SYM_R16(dataMatrix.maximum)},
            {512, 1, "Code 128 Parameters", SYM_R8(code128.minimum), SYM_R8(code128.maximum)},
            {514, 1, "Code 49 Parameters", SYM_R8(code49.minimum), SYM_R8(code49.maximum)},
            {514, 2, "IATA 25 Parameters", SYM_R8(iata25.minimum), SYM_R8(iata25.maximum)},
            {516, 1, "Plessey Parameters", SYM_R8(plessey.minimum), SYM_R8(plessey.maximum)},
            {518, 1, "RSS Parameters", SYM_R8(rss.minimum), SYM_R8(rss.maximum)},
            {521, 2, "Strt 25 Parameters", SYM_R8(strt25.minimum), SYM_R8(strt25.maximum)},
            {524, 1, "Composite Parameters", SYM_R16(composite.minimum), SYM_R16(composite.maximum)},
            {525, 1, "Codablock Parameters", SYM_R16(codablock.minimum), SYM_R16(codablock.maximum)},
            {526, 1, "Aztec Parameters", SYM_R16(aztec.minimum), SYM_R16(aztec.maximum)},
            {527, 1, "QR Parameters", SYM_R16(qrCode.minimum), SYM_R16(qrCode.maximum)},
        };
        // One dialog serves all of these symbologies and has nothing but the two length boxes to
        // test. Key, page and caption tell the rows apart, and each expects minimum 7 and maximum
        // 9.
        for (const auto& r : ranges)
            e.push_back({"CODE128OR49_DLG", r.key, r.page, 4, r.caption, {}, {}, {}, {}, {},
                         minMax(r.minimum, r.maximum)});
        e.push_back({"CODABARKELMO_1DEDLG", 520, 1, 4, "Codabar Parameters",
                     {{101, SYM_R8(codabar.transmitStartStop)},
                      {102, SYM_R8(codabar.verifyChecksum)},
                      {103, SYM_R8(codabar.transmitChecksum)}},
                     {}, {}, {}, {}, minMax(SYM_R8(codabar.minimum), SYM_R8(codabar.maximum))});
        // The same dialog as the Codabar row above, reached by another key. Box 101 is disabled
        // this time, so it is listed as such and given no field.
        e.push_back({"CODABARKELMO_1DEDLG", 506, 2, 4, "Int 25 Parameters",
                     {{102, SYM_R8(interleaved25.verifyChecksum)}, {103, SYM_R8(interleaved25.transmitChecksum)}},
                     {101}, {}, {}, {}, minMax(SYM_R8(interleaved25.minimum), SYM_R8(interleaved25.maximum))});
        e.push_back({"TELEPEN_KELMO_1DDLG", 517, 1, 4, "Telepen Parameters", {}, {},
                     {{SYM_R8(telepen.mode), {{701, 1}, {702, 0}}, 701}}, {}, {},
                     minMax(SYM_R8(telepen.minimum), SYM_R8(telepen.maximum))});
        // Clicking 1044 stores 1; the value 0 belongs to the last button, 1046.
        e.push_back({"POSICODE_DLG", 510, 2, 4, "Posicode Parameters", {}, {},
                     {{SYM_R8(posicode.decoding), {{1044, 1}, {1045, 2}, {1046, 0}}, 1044}}, {}, {},
                     minMax(SYM_R8(posicode.minimum), SYM_R8(posicode.maximum))});
        e.push_back({"POSTNET_1DDLG", 522, 1, 4, "Postnet Parameters", {{102, SYM_R8(postnet.transmitChecksum)}}});
        // Shares the dialog and box 102 with Postnet, but the box leads to a field of planetCode.
        // Key 516 is also used by Plessey on page 1, so the page is needed to tell them apart.
        e.push_back({"POSTNET_1DDLG", 516, 2, 4, "Planet Code Parameters", {{102, SYM_R8(planetCode.verifyChecksum)}}});
        return e;
    }();
    return all;
}

// Every field of the reader-type-4 record, in order, for comparing two records.
inline std::vector<int> Type4Values(const ReaderType4Record& r) {
    // Fields of both widths become int, so one vector holds them all. Two records are compared
    // position by position, and a field left out of this function would change unnoticed.
    std::vector<int> v = {r.reader.scanMode, r.reader.timeoutSeconds};
    const auto add = [&v](std::initializer_list<int> values) { v.insert(v.end(), values); };
    add({r.code39.enabled, r.code39.transmitStartStop, r.code39.verifyChecksum, r.code39.transmitChecksum,
         r.code39.fullAscii});
    // The fields named unedited are included so that a comparison also shows a dialog changing
    // something it has no control for.
    add({r.code11.enabled, r.code11.unedited1, r.code11.minimum, r.code11.maximum, r.code11.unedited2,
         r.code11.transmitChecksum});
    add({r.ean8.enabled, r.ean8.transmitChecksum, r.ean8.addOn2, r.ean8.addOn5, r.ean8.unedited});
    add({r.ean13.enabled, r.ean13.unedited1, r.ean13.unedited2, r.ean13.transmitChecksum, r.ean13.addOn2,
         r.ean13.addOn5, r.ean13.transmitUpcaSystemNumber, r.ean13.transmitUpcaChecksum, r.ean13.unedited3});
    add({r.upce.enabled, r.upce.convertToUpca, r.upce.transmitSystemNumber, r.upce.transmitChecksum, r.upce.addOn2,
         r.upce.addOn5});
    // Loops over pointers, so the ranges are read in place and not copied. Ten ranges give three
    // values each, 30 in all, in the order of this list.
    for (const ReaderType4Record::Range8* range :
         {&r.code128, &r.code93, &r.code49, &r.plessey, &r.rss, &r.maxicode, &r.chinaPost, &r.code16k, &r.iata25,
          &r.strt25})
        add({range->enabled, range->minimum, range->maximum});
    // A separate loop because Range16 is another type than Range8 and one array of pointers cannot
    // hold both.
    for (const ReaderType4Record::Range16* range :
         {&r.dataMatrix, &r.composite, &r.codablock, &r.aztec, &r.qrCode, &r.microPdf417, &r.pdf417})
        add({range->enabled, range->minimum, range->maximum});
    add({r.telepen.enabled, r.telepen.mode, r.telepen.minimum, r.telepen.maximum});
    add({r.msi.enabled, r.msi.minimum, r.msi.maximum, r.msi.transmitChecksum});
    add({r.codabar.enabled, r.codabar.minimum, r.codabar.maximum, r.codabar.transmitStartStop,
         r.codabar.verifyChecksum, r.codabar.transmitChecksum});
    add({r.postnet.enabled, r.postnet.transmitChecksum, r.posicode.enabled, r.posicode.minimum, r.posicode.maximum,
         r.posicode.decoding, r.planetCode.enabled, r.planetCode.verifyChecksum});
    add({r.interleaved25.enabled, r.interleaved25.minimum, r.interleaved25.maximum, r.interleaved25.unedited,
         r.interleaved25.verifyChecksum, r.interleaved25.transmitChecksum});
    // Plain members without limits or options of their own. No row of Expectations() stores into
    // them, so they should come out of every dialog unchanged.
    add({r.isbt128, r.kixPost, r.koreaPost, r.trioptic, r.code32, r.usps4cb, r.couponCode, r.tcifLinkedCode39,
         r.britishPost, r.canadianPost, r.australianPost, r.japanesePost, r.idtag});
    return v;
}

// The settings `reader` holds after OK of the dialog of `e`, from the values
// it held when the dialog opened: what the test chose, the boxes it clicked
// toggled, the lengths from "9" and "7".
inline void ApplyExpectation(const Expectation& e, daskor::ReaderSettings& reader) {
    // A toggle depends on the old value, so `reader` must hold the settings from the moment the
    // dialog opened; applying a row twice would undo its boxes. Any nonzero value counts as
    // checked: 0 becomes 1, and 1 or 5 becomes 0.
    for (const Box& box : e.boxes)
        box.stores.set(reader, box.stores.get(reader) != 0 ? 0 : 1);
    // Only the value of the clicked button is written, whatever was stored before. Clicking 703 in
    // a group of 0, 1 and 2 gives 2.
    for (const Radio& radio : e.radios)
        for (const auto& [id, value] : radio.buttons)
            if (id == radio.click)
                radio.stores.set(reader, value);
    // Writes `value` and not the entry number, which matters where entryIsValue is false.
    for (const List& list : e.lists)
        list.stores.set(reader, list.value);
    // The old lengths play no part. For the long-range Code 39 row this gives byte 128 = 7 and
    // byte 129 = 9, for Industrial 25 byte 15 = 9 and byte 16 = 7.
    if (e.lengths) {
        e.lengths->first.set(reader, e.lengths->smallerFirst ? 7 : 9);
        e.lengths->second.set(reader, e.lengths->smallerFirst ? 9 : 7);
    }
}

}  // namespace symbology_expectations
