// The barcode page's rules: the reader type its controls give, where its
// symbology boxes store, which dialog each "more..." button opens, and the
// correction of number boxes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ReaderEditing.h"
#include "SymbologyDialogs.h"

using namespace daskor;

TEST(ReaderTypeFromControls, ListAndRfidBox) {
    const struct {
        int selection;
        bool rfid;
        int stored, expected;
    } cases[] = {
        {0, false, 1, 1}, {1, false, 1, 2}, {2, true, 1, 13}, {2, false, 13, 3}, {0, true, 14, 11},
        // A task of reader type 4: the list offers no entry for it and the
        // page keeps the stored family instead of storing 0 or 10.
        {-1, false, 4, 4}, {-1, true, 4, 14}, {-1, false, 14, 4}, {-1, true, 14, 14},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReaderTypeFromControls(c.selection, c.rfid, static_cast<std::uint8_t>(c.stored)), c.expected)
            << c.selection << " " << c.rfid << " " << c.stored;
}

// A reader type no family has (0 or 5..9 from a task file) shows the page of
// the long-range reader, whose settings the page applies for it: its boxes,
// captions, "more..." dialogs and time-out rule.
TEST(ReaderTypeFromControls, ReaderTypesOfNoFamilyShowTheLongRangePage) {
    const struct {
        int readerType, shown;
    } cases[] = {{0, 2}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 2}, {9, 2}, {10, 2}, {11, 1}, {14, 4}, {17, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(ShownReaderFamily(c.readerType), c.shown) << c.readerType;
    for (int readerType : {0, 5, 7, 9, 15}) {
        SCOPED_TRACE(readerType);
        EXPECT_EQ(SymbologyCaptionBase(readerType, 1), 451);
        for (int box = 0; box < kSymbologyBoxes; ++box) {
            const ValueRef shown = SymbologyBoxTarget(readerType, 1, box);
            EXPECT_EQ(shown.kind, SymbologyBoxTarget(kReaderLongRange, 1, box).kind) << box;
            EXPECT_EQ(shown.index, SymbologyBoxTarget(kReaderLongRange, 1, box).index) << box;
        }
        EXPECT_STREQ(MoreButtonDialog(readerType, 1, 501).dialog, "UPCA_1DEDLG");
        EXPECT_EQ(MoreButtonDialog(readerType, 1, 511).dialog, nullptr);
        EXPECT_EQ(PageTimeoutRule(readerType).minimum, 5);
    }
}

TEST(SymbologyBoxes, StoreWhereTheMapSays) {
    const struct {
        int type, page, box, byte;  // byte -1: hidden
    } bytes[] = {
        {1, 1, 0, 1},    {1, 1, 21, 72}, {1, 1, 20, 68},  {1, 1, 25, 81}, {1, 1, 26, -1}, {2, 1, 0, 101},
        {2, 1, 12, 148}, {2, 1, 18, 154}, {2, 1, 19, -1}, {3, 1, 19, 227}, {3, 1, 20, -1}, {3, 1, 4, 195},
    };
    for (const auto& c : bytes) {
        const ValueRef r = SymbologyBoxTarget(c.type, c.page, c.box);
        SCOPED_TRACE(std::to_string(c.type) + " box " + std::to_string(101 + c.box));
        if (c.byte < 0) {
            EXPECT_FALSE(r.present());
        } else {
            EXPECT_EQ(r.kind, ValueRef::kByte);
            EXPECT_EQ(r.index, c.byte);
        }
    }
    // Reader type 4: the boxes reach the record's enabled flags.
    ReaderSettings reader;
    SymbologyBoxTarget(4, 1, 0).set(reader, 0);
    EXPECT_EQ(reader.type4.code39.enabled, 0);
    SymbologyBoxTarget(4, 1, 26).set(reader, 0);
    EXPECT_EQ(reader.type4.qrCode.enabled, 0);
    SymbologyBoxTarget(4, 1, 20).set(reader, 1);
    EXPECT_EQ(reader.type4.isbt128, 1);
    SymbologyBoxTarget(4, 2, 20).set(reader, 1);
    EXPECT_EQ(reader.type4.strt25.enabled, 1);
    SymbologyBoxTarget(4, 2, 5).set(reader, 1);
    EXPECT_EQ(reader.type4.interleaved25.enabled, 1);
    EXPECT_FALSE(SymbologyBoxTarget(4, 2, 21).present()) << "page 2 has 21 boxes";
    EXPECT_TRUE(SymbologyBoxTarget(4, 1, 26).present());
    // No other byte of the array moved.
    for (std::uint8_t b : reader.params)
        EXPECT_EQ(b, 0);
    // Every box of every map stores a different setting.
    for (int type = 1; type <= 3; ++type) {
        std::set<int> seen;
        for (int box = 0; box < kSymbologyBoxes; ++box)
            if (SymbologyBoxTarget(type, 1, box).present()) {
                EXPECT_TRUE(seen.insert(SymbologyBoxTarget(type, 1, box).index).second) << type << " " << box;
            }
    }
}

TEST(MoreButtons, OpenTheirDialogs) {
    const struct {
        int type, page, button;
        const char* dialog;
        int key;
    } cases[] = {
        {1, 1, 501, "CODE39_1DDLG", 0},      {2, 1, 501, "UPCA_1DEDLG", 0},     {3, 1, 501, "UPCA_2DDLG", 0},
        {4, 1, 501, "CODE39_1DDLG", 0},      {4, 2, 501, "CODE128OR49_DLG", 501}, {1, 1, 510, "UPCE_1DDLG", 0},
        {4, 2, 510, "POSICODE_DLG", 510},    {4, 1, 514, "CODE128OR49_DLG", 514}, {4, 2, 514, "CODE128OR49_DLG", 514},
        {4, 1, 520, "CODABARKELMO_1DEDLG", 520}, {4, 2, 506, "CODABARKELMO_1DEDLG", 506},
        {4, 1, 522, "POSTNET_1DDLG", 522},   {4, 2, 516, "POSTNET_1DDLG", 516}, {3, 1, 534, "MACROPDF_2DDLG", 0},
        {3, 1, 520, "CODE11_2DDLG", 0},      {4, 1, 515, "CODE11_2DDLG", 0},
        {2, 1, 505, nullptr, 0},             {4, 1, 523, nullptr, 0},           {1, 1, 531, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.page) + " " + std::to_string(c.button));
        const MoreButtonTarget t = MoreButtonDialog(c.type, c.page, c.button);
        if (!c.dialog) {
            EXPECT_EQ(t.dialog, nullptr);
            continue;
        }
        ASSERT_NE(t.dialog, nullptr);
        EXPECT_STREQ(t.dialog, c.dialog);
        EXPECT_EQ(t.key, c.key);
    }
    // Every button of every type opens a dialog of the table, and every
    // dialog of the table is reached by some button.
    std::set<const SymbologyDialog*> reached;
    for (int type = 1; type <= 4; ++type)
        for (int page = 1; page <= (type == 4 ? 2 : 1); ++page)
            for (int button = 501; button <= 534; ++button) {
                const MoreButtonTarget t = MoreButtonDialog(type, page, button);
                if (!t.dialog)
                    continue;
                const SymbologyDialog* d = FindSymbologyDialog(t.dialog, t.key, page);
                ASSERT_NE(d, nullptr) << t.dialog << " " << t.key;
                reached.insert(d);
            }
    EXPECT_EQ(reached.size(), SymbologyDialogs().size());
}

TEST(NumberBoxes, CorrectedAsTyped) {
    const NumberRule laser{1, 127, 1}, longRange{0, 127, 0}, dataMatrix{0, 1500, 0};
    const struct {
        NumberRule rule;
        const char* text;
        const char* shown;  // nullptr: the text stands
    } cases[] = {
        {PageTimeoutRule(2), "0", "5"},  {PageTimeoutRule(2), "3", "5"},  {PageTimeoutRule(2), "07", "7"},
        {PageTimeoutRule(2), "", "5"},   {PageTimeoutRule(4), "0", "1"},  {PageTimeoutRule(1), "100", "99"},
        {PageTimeoutRule(3), "12", nullptr}, {kAimDurationRule, "x", "0"}, {kAimDurationRule, "0", nullptr},
        {kAimDurationRule, "05", "5"},   {kRfidNumberRule, "300", "255"}, {kRfidNumberRule, "255", nullptr},
        {laser, "0", "1"},               {laser, "", "1"},                {laser, "128", "127"},
        {longRange, "0", nullptr},       {longRange, "-1", "0"},          {dataMatrix, "2000", "1500"},
        {dataMatrix, "00", "0"},         {dataMatrix, "0012", "12"},
        {kRfidNumberRule, "99999999999", "255"}, {kRfidNumberRule, "12a", "0"},
    };
    for (const auto& c : cases) {
        const auto shown = CorrectNumberText(c.text, c.rule);
        if (c.shown)
            EXPECT_EQ(shown.value_or("(stands)"), c.shown) << c.text;
        else
            EXPECT_FALSE(shown) << c.text << " -> " << *shown;
    }
}
