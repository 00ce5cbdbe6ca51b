// The rules of the form page and the form field dialogs: number boxes,
// initial values, stamp previews, type changes, length boxes and the
// partial-barcode range.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FormEditRules.h"
#include "Language.h"
#include "SettingsBlocks.h"
#include "Task.h"

using namespace daskor;

namespace {

// A new task's forms, form 1 at hand.
struct FormFixture : ::testing::Test {
    // Members are built in the order declared, and the initialiser of form dereferences task, so
    // task has to stay above it. The form reaches into the task's own storage: the defaults that
    // SetUp writes later through formAt are what the tests read through it.
    std::unique_ptr<Task> task = std::make_unique<Task>();
    FormRecord form = formAt(*task, 0);
    void SetUp() override {
        Language language;
        // Resetting every line leaves its type at 0 until a test sets it. NextFreeLine counts on
        // that for the lines its type lists do not mention.
        for (std::size_t k = 0; k < kFormCount; ++k) {
            SetFormDefaults(formAt(*task, k), k);
            for (std::size_t n = 0; n < kFormLines; ++n)
                ResetFormField(formAt(*task, k), n);
        }
    }
    void types(std::initializer_list<int> list) {
        std::size_t n = 0;
        for (int t : list)
            form.set(FormRec::Type, n++, static_cast<std::uint8_t>(t));
    }
};

}  // namespace

// The value is the typed number held to the limit. A rewrite comes back when the value's plain
// decimal text differs from the typed text, so "007" is rewritten to "7" although 7 is within
// range.
TEST(NumberBoxRule, Corrections) {
    struct Case {
        const char* text;
        unsigned limit;
        unsigned value;
        const char* rewrite;  // nullptr: the box keeps its text
    };
    // One foreign character voids the whole text: "12a" gives 0, not the leading 12. Eleven nines
    // do not fit a 32-bit unsigned and still have to end at the limit, 6.
    const Case cases[] = {
        {"", 255, 0, "0"},        {"12", 255, 12, nullptr},  {"300", 255, 255, "255"},
        {"007", 255, 7, "7"},     {"0", 255, 0, nullptr},    {"00", 255, 0, "0"},
        {"255", 255, 255, nullptr}, {"1024", 1023, 1023, "1023"}, {"99999999999", 6, 6, "6"},
        {"10", 6, 6, "6"},        {"12a", 255, 0, "0"},
    };
    for (const Case& c : cases) {
        const BoxEntry entry = NumberBoxRule(c.text, c.limit);
        EXPECT_EQ(entry.value, c.value) << c.text;
        if (c.rewrite)
            EXPECT_EQ(entry.rewrite, std::optional<std::string>(c.rewrite)) << c.text;
        else
            EXPECT_FALSE(entry.rewrite) << c.text;
    }
}

// What is stored and what the box shows may differ. For the numeric types, dropped characters
// change only the stored text ("-1.5x" stores "1.5" and the box stays), and the box is rewritten
// when the text is cut to 10 characters. Boolean and alphameric lines rewrite the box whenever a
// character was dropped.
TEST(InitialValue, FiltersByType) {
    struct Case {
        std::uint8_t type;
        const char* typed;
        const char* stored;
        const char* rewrite;  // nullptr: the box keeps what was typed
    };
    const Case cases[] = {
        {kTypeInteger, "12a.5.6", "1256", nullptr},   // two points: both dropped
        {kTypeReal, "3.25", "3.25", nullptr},
        {kTypeAuto, "-1.5x", "1.5", nullptr},
        {kTypeInteger, "123456789012", "1234567890", "1234567890"},  // cut to 10
        {kTypeBoolean, "x", "", ""},
        {kTypeBoolean, "y", "y", nullptr},
        {kTypeBoolean, "T", "T", nullptr},
        {kTypeBoolean, "", "", nullptr},
        {kTypeBoolean, "Nx", "N", "N"},              // one character at most
        {kTypeAlphameric, "ab-12 c", "ab12c", "ab12c"},
        {kTypeAlphameric, "AZ09", "AZ09", nullptr},
        {kTypeAlphameric, "\xC0\xE1", "", ""},        // letters outside ASCII
        {kTypeText, "any text!", "any text!", nullptr},
        {kTypeText, "eleven char", "eleven cha", "eleven cha"},
    };
    for (const Case& c : cases) {
        const InitialValueEntry entry = FilterInitialValue(c.type, c.typed);
        EXPECT_EQ(entry.stored, c.stored) << c.typed;
        // The pointer is tested, not the length of the text, because an empty string is a real
        // rewrite: "x" on a boolean line empties the box, while a box that is already empty is
        // left alone.
        if (c.rewrite)
            EXPECT_EQ(entry.rewrite, std::optional<std::string>(c.rewrite)) << c.typed;
        else
            EXPECT_FALSE(entry.rewrite) << c.typed;
    }
}

// The steps build on each other: each setting stays in the form until a later line changes it, so
// moving or removing one step changes the texts expected after it.
TEST_F(FormFixture, StampPreviews) {
    using TS = FormRec::TimeStamp;
    EXPECT_EQ(DateFormatPreview(form, "Date Format : "), "Date Format : YYYY/MM/DD");
    EXPECT_EQ(TimeFormatPreview(form, "Time Format : "), "Time Format : HH:MM:SS");

    form.set(TS::Year, 0);
    EXPECT_EQ(DateFormatPreview(form, "D: "), "D: MM/DD") << "no separator before the first part shown";
    form.set(TS::Year, 1);
    // Year format 1 shortens YYYY to YY. The date style sets the order of the parts: 0 is year,
    // month, day; 1 is month, day, year; 2 is day, month, year.
    form.set(TS::YearFormat, 1);
    form.set(TS::DateStyle, 2);
    form.setText(TS::DateSeparator, ".");
    EXPECT_EQ(DateFormatPreview(form, ""), "DD.MM.YY");
    form.set(TS::DateStyle, 1);
    EXPECT_EQ(DateFormatPreview(form, ""), "MM.DD.YY");
    form.set(TS::SeparateDate, 0);
    EXPECT_EQ(DateFormatPreview(form, ""), "MMDDYY");
    form.set(TS::DateStyle, 3);
    EXPECT_EQ(DateFormatPreview(form, "D: "), "D: ") << "an unknown style writes no parts";
    form.set(TS::DateStyle, 0);
    form.set(TS::SeparateDate, 1);
    form.clear(TS::DateSeparator);
    EXPECT_EQ(DateFormatPreview(form, ""), "YYMMDD") << "an empty separator writes nothing";

    form.set(TS::Hour, 0);
    EXPECT_EQ(TimeFormatPreview(form, ""), "MM:SS");
    form.set(TS::SeparateTime, 0);
    form.set(TS::Hour, 1);
    EXPECT_EQ(TimeFormatPreview(form, ""), "HHMMSS");
    // A long language text is cut so that the preview fits its buffer.
    const std::string head(80, 'h');
    EXPECT_EQ(TimeFormatPreview(form, head).size(), kPreviewMax);
    // The heading alone fills the preview, so none of the date parts remain; the cut applies to
    // heading and parts together, not to the parts alone.
    EXPECT_EQ(DateFormatPreview(form, head), std::string(kPreviewMax, 'h'));
}

TEST_F(FormFixture, TypeChanges) {
    // All zero means weight codes are off, so the cases of the table cannot meet the refusal for
    // weight sources; that one is tested after the loop.
    std::uint8_t weight[sizeof(TaskBlocks::g_WeightCode)] = {};
    struct Case {
        const char* what;
        std::vector<int> before;
        std::size_t line;
        int chosen;
        int shown;    // type of the line afterwards
        int refusal;  // message
        bool restored;
        bool alco;
    };
    const Case cases[] = {
        {"nil above a used line", {1, 2, 1, 1}, 2, 0, 1, 0, true, false},
        {"nil on the last used line", {1, 2, 1}, 2, 0, 0, 0, false, false},
        // A refused change leaves the line as it was: its type, not "nil".
        {"second PDF417", {15, 1}, 1, 15, 1, kTextSameTypeField, false, true},
        {"second DATAMATRIX", {1, 16}, 0, 16, 1, kTextSameTypeField, false, true},
        {"second BIG_DATA", {27, 1}, 1, 27, 1, kTextSameTypeField, false, false},
        {"second BIG_DATA on a new line", {27}, 1, 27, 0, kTextSameTypeField, false, false},
        {"second PDF417 over an ALCO line", {15, 16}, 1, 15, 16, kTextSameTypeField, false, true},
        {"one of each", {15, 16}, 2, 27, 27, 0, false, true},
        {"plain change", {1, 1}, 1, 14, 14, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All lines are written, not just those listed, because types left by the previous case
        // could cause a false duplicate or a used line below the one changed.
        for (std::size_t n = 0; n < kFormLines; ++n)
            form.set(FormRec::Type, n, n < c.before.size() ? static_cast<std::uint8_t>(c.before[n]) : 0);
        const TypeChange change = ChangeFieldType(form, c.line, static_cast<std::uint8_t>(c.chosen), weight);
        EXPECT_EQ(change.type, c.shown);
        EXPECT_EQ(form.get(FormRec::Type, c.line), c.shown) << "the record keeps what the list shows";
        EXPECT_EQ(change.refusal, c.refusal);
        EXPECT_EQ(change.restored, c.restored);
        EXPECT_EQ(change.alcoField, c.alco);
    }

    // BIG_DATA on a line that receives the weight code's key or quantity.
    WeightCodeView view(weight);
    view.set(WeightRec::wWeightEnable, 1);
    // The key counts lines from 0, as the line argument does: key 1 makes index 1, the second
    // line, a weight source.
    view.set(WeightRec::wWeightKey, 1);
    view.set(WeightRec::wWeightField, 7);
    types({1, 3});
    TypeChange change = ChangeFieldType(form, 1, kTypeBigData, weight);
    EXPECT_EQ(change.refusal, kTextBigDataWeightSource);
    EXPECT_EQ(change.type, kTypeReal);
    EXPECT_EQ(form.get(FormRec::Type, 1), kTypeReal) << "the line keeps its type";
    change = ChangeFieldType(form, 2, kTypeBigData, weight);
    EXPECT_EQ(change.refusal, 0) << "line 3 is no weight source";
    view.set(WeightRec::wWeightEnable, 0);
    // The 0 is needed: the accepted change above left BIG_DATA on line index 2, and with it still
    // there this change would be refused as a second BIG_DATA field.
    types({1, 1, 0});
    EXPECT_EQ(ChangeFieldType(form, 1, kTypeBigData, weight).refusal, 0) << "weight codes off";
}

TEST_F(FormFixture, LengthBoxes) {
    types({1, 27, 6});
    // Maximum: 300 on a text line shows 255; 2000 on BIG_DATA shows 1024.
    BoxEntry entry = MaxLengthChanged(form, 0, "300");
    EXPECT_EQ(entry.rewrite, std::optional<std::string>("255"));
    // The corrected text is passed back in, and the stored maximum is checked only after this
    // second call. The minimum below is checked after a single call.
    MaxLengthChanged(form, 0, "255");
    EXPECT_EQ(form.get(FormRec::nMaxLen, 0), 255);
    entry = MaxLengthChanged(form, 1, "2000");
    EXPECT_EQ(entry.rewrite, std::optional<std::string>("1024"));
    MaxLengthChanged(form, 1, "1024");
    // 1024 is 4 * 256 + 0: the line keeps the low byte, 0, and the high byte, 4, is read without a
    // line index. This byte alone therefore does not tell the length; GetFieldMaxLength joins the
    // two.
    EXPECT_EQ(form.get(FormRec::nMaxLen, 1), 0);
    EXPECT_EQ(form.get(FormRec::nMaxLenHi), 4);
    EXPECT_EQ(GetFieldMaxLength(form, 1), 1024u);

    // Minimum: 50 under a maximum of 40 becomes 39.
    MaxLengthChanged(form, 0, "40");
    entry = MinLengthChanged(form, 0, "50");
    EXPECT_EQ(entry.rewrite, std::optional<std::string>("39"));
    EXPECT_EQ(form.get(FormRec::nMinLen, 0), 39);
    EXPECT_FALSE(MinLengthChanged(form, 0, "12").rewrite);
    EXPECT_EQ(form.get(FormRec::nMinLen, 0), 12);

    // A boolean line stores 1 and 1 whatever the boxes show.
    MinLengthChanged(form, 2, "0");
    MaxLengthChanged(form, 2, "200");
    EXPECT_EQ(form.get(FormRec::nMinLen, 2), 1);
    EXPECT_EQ(form.get(FormRec::nMaxLen, 2), 1);

    // Leaving the maximum box.
    struct Leave {
        const char* minText;
        const char* maxText;
        const char* first;
        const char* second;
    };
    // Both corrections can come from one leave. The first is "1024" when either box is empty or
    // the maximum is 0. The second is the minimum plus one, judged by the typed maximum and not by
    // the 1024: 5 against 0 gives "6". An empty minimum causes no second correction.
    const Leave leaves[] = {{"5", "10", nullptr, nullptr},
                            {"", "10", "1024", nullptr},
                            {"5", "0", "1024", "6"},
                            {"20", "10", nullptr, "21"},
                            {"5", "", "1024", "6"}};
    for (const Leave& l : leaves) {
        const MaxLengthLeave leave = MaxLengthLeft(l.minText, l.maxText);
        EXPECT_EQ(leave.first, l.first ? std::optional<std::string>(l.first) : std::nullopt) << l.minText << "/" << l.maxText;
        EXPECT_EQ(leave.second, l.second ? std::optional<std::string>(l.second) : std::nullopt) << l.minText << "/" << l.maxText;
    }
}

TEST(LookupFieldList, ItemsAndFolding) {
    EXPECT_EQ(LookupFieldItemCount(kTypeText, 0), 1);
    EXPECT_EQ(LookupFieldItemCount(kTypeText, 2), 13);
    EXPECT_EQ(LookupFieldItemCount(kTypeInteger, 2), 37);
    EXPECT_EQ(LookupFieldItemCount(kTypeAuto, 5), 37);
    // Folding brings a binding into 1 to 12 by steps of 12: 30 - 24 = 6 and 18 - 12 = 6. A
    // multiple of 12 must give 12 and not 0, as 24 shows below.
    EXPECT_EQ(FoldLookupBinding(kTypeText, 1, 30), 6) << "plus field 6 on a text line";
    EXPECT_EQ(FoldLookupBinding(kTypeText, 3, 18), 6);
    EXPECT_EQ(FoldLookupBinding(kTypeText, 3, 6), 6);
    EXPECT_EQ(FoldLookupBinding(kTypeReal, 3, 30), 30);
    EXPECT_EQ(FoldLookupBinding(kTypeLookup, 5, 24), 12);
    // A form without a lookup file keeps every stored binding.
    EXPECT_EQ(FoldLookupBinding(kTypeText, 0, 30), 30);
    EXPECT_EQ(FoldLookupBinding(kTypeLookup, 0, 18), 18);
}

TEST_F(FormFixture, NextFreeLine) {
    types({0});
    EXPECT_EQ(NextFreeLine(form), std::optional<std::size_t>(0));
    types({1, 1, 1});
    EXPECT_EQ(NextFreeLine(form), std::optional<std::size_t>(3));
    form.set(FormRec::Type, 11, 1);
    EXPECT_EQ(NextFreeLine(form), std::nullopt);
}

TEST_F(FormFixture, PartialBarcodeRange) {
    types({1, 27});
    // OK: maximum 255, start 250, length 200 -> 6, invalid.
    form.set(FormRec::bExtractBarcode, 0, 1);
    SetFieldMaxLength(form, 0, 255);
    SetFieldStartPosition(form, 0, 250);
    SetFieldPartialLength(form, 0, 200);
    // The limit counts the start character itself: 255 - 250 + 1 = 6.
    EXPECT_EQ(PartialLengthLimit(form, 0), 6u);
    EXPECT_FALSE(CheckPartialBarcodeOnOk(form, 0));
    EXPECT_EQ(GetFieldPartialLength(form, 0), 6u);
    EXPECT_TRUE(CheckPartialBarcodeOnOk(form, 0)) << "the corrected range passes";

    // A start beyond the maximum.
    SetFieldMaxLength(form, 0, 40);
    SetFieldStartPosition(form, 0, 50);
    // The check corrects the form as well as judging it, the start before the length: 50 becomes
    // 39, one below the maximum, and the length 6 left from above is then cut to 40 - 39 + 1 = 2.
    EXPECT_FALSE(CheckPartialBarcodeOnOk(form, 0));
    EXPECT_EQ(GetFieldStartPosition(form, 0), 39u);
    EXPECT_EQ(GetFieldPartialLength(form, 0), 2u);
    // Start 0 becomes 1 without making the range invalid.
    SetFieldStartPosition(form, 0, 0);
    SetFieldPartialLength(form, 0, 10);
    EXPECT_TRUE(CheckPartialBarcodeOnOk(form, 0));
    EXPECT_EQ(GetFieldStartPosition(form, 0), 1u);
}

// The field properties open with the partial barcode range as it is stored;
// the OK, over a range nobody edited, names the value it would correct
// (before, the opening corrected such a range by the OK's rule, and the
// untouched OK stored it without a word). The value named is the one the
// OK's own rule would not take: the two agree on every range.
TEST_F(FormFixture, PartialBarcodeRefusedNamesWhatTheOkCorrects) {
    // Zero cannot stand for "no fault", because the case without a length names the value 0.
    constexpr unsigned kNone = ~0u;
    // One fault is named per range, and the start goes first: with maximum 20, start 30 and length
    // 30 it is the start. Otherwise the length is held against maximum - start + 1, with start 0
    // counted as 1: maximum 40, start 5 allows 36, so 100 is named.
    const struct {
        const char* what;
        std::uint8_t type;
        unsigned maximum, start, length;
        bool startNamed;
        unsigned named;  // kNone: the OK takes the range
    } cases[] = {
        {"the last character of a text line", kTypeText, 255, 255, 1, false, kNone},
        {"a big data range past 1024", kTypeBigData, 20000, 15000, 5000, false, kNone},
        {"a big data range to the line's end", kTypeBigData, 20000, 15000, 5001, false, kNone},
        {"start 0 is taken as 1", kTypeText, 40, 0, 40, false, kNone},
        {"a length past the line's end", kTypeText, 40, 5, 100, false, 100},
        {"one past the line's end, from start 0", kTypeText, 40, 0, 41, false, 41},
        {"no length", kTypeText, 255, 1, 0, false, 0},
        {"a start past the line", kTypeText, 20, 30, 30, true, 30},
        {"a start past a big data line", kTypeBigData, 1024, 1025, 1, true, 1025},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        form.set(FormRec::Type, 0, c.type);
        form.set(FormRec::bExtractBarcode, 0, 1);
        SetFieldMaxLength(form, 0, c.maximum);
        SetFieldStartPosition(form, 0, c.start);
        SetFieldPartialLength(form, 0, c.length);
        // This has to run before CheckPartialBarcodeOnOk, which rewrites a bad range and would
        // leave no fault to find.
        const std::optional<PartialBarcodeFault> fault = PartialBarcodeRefused(form, 0);
        EXPECT_EQ(GetFieldStartPosition(form, 0), c.start) << "nothing changed";
        EXPECT_EQ(GetFieldPartialLength(form, 0), c.length) << "nothing changed";
        if (c.named == kNone) {
            EXPECT_FALSE(fault);
        } else {
            // An assertion, not an expectation, since the next lines dereference the optional; a
            // failure here ends the test with the remaining cases unrun.
            ASSERT_TRUE(fault);
            EXPECT_EQ(fault->start, c.startNamed);
            EXPECT_EQ(fault->value, c.named);
        }
        EXPECT_EQ(CheckPartialBarcodeOnOk(form, 0), !fault) << "the OK's rule agrees";
    }
}
