// The task editor's texts and cross-checks: formats taken from language files
// and task files, the sheet caption, the bind-barcode notice, the RFID
// warning, duplicate export names and the description.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EditorChecks.h"
#include "FormRecord.h"
#include "LookupRecord.h"
#include "SettingsBlocks.h"
#include "Task.h"
#include "TextTables.h"

using namespace daskor;

namespace {

// Each language file built here starts with this line. Its own line break ends it, so the first
// record joined behind it begins on a fresh line.
const std::string kLanguageHead = "DaskorR4.02\r\n";

// Joins the head and the records, parses them from memory and marks the language as loaded. The
// caller ends each record with "\r\n" itself. The parse is checked with EXPECT because a fatal
// ASSERT cannot be used in a function that returns a value.
Language languageWith(const std::string& records) {
    Language language;
    const std::string bytes = kLanguageHead + records;
    EXPECT_EQ(language.loadLanguageText(bytes.data(), bytes.size()), Language::TextLoad::loaded);
    language.setLanguageLoaded(true);
    return language;
}

// GoogleTest builds a new fixture for each TEST_F, so a test starts from zeroed forms and lookups
// and nothing carries over. The two byte vectors are as large as the task's own blocks but
// separate from them: the bind-barcode tests work on the vectors, the remaining tests on the task.
struct Editor : ::testing::Test {
    std::unique_ptr<Task> task = std::make_unique<Task>();
    std::vector<std::uint8_t> forms = std::vector<std::uint8_t>(sizeof(TaskBlocks::g_Form));
    std::vector<std::uint8_t> lookups = std::vector<std::uint8_t>(sizeof(TaskBlocks::g_Lookup));
    Language language;

    // The record comes back by value but writes through to the vector, so what is set on this
    // temporary is what a check later reads from forms.data(). The index k counts from 0.
    FormRecord form(std::size_t k) { return formAt(forms.data(), k); }
    LookupRecord lookup(std::size_t k) { return lookupAt(lookups.data(), k); }
    // Form k reads lookup file `file` in record mode `record`.
    void useLookup(std::size_t k, int file, int record, const char* name) {
        // Lookup files are numbered from 1 here and 0 means none, while lookup(k) counts from 0:
        // file 2 is the record that bindBarcode(1, ...) fills.
        form(k).set(FormRec::Lookup, static_cast<std::uint8_t>(file));
        form(k).set(FormRec::Record, static_cast<std::uint8_t>(record));
        form(k).setText(FormRec::zExportName, name);
    }
    // Gives lookup k the two settings that put it in the notice: binding the barcode when nothing
    // matches, and being offline. Passing onLine as true keeps the action but takes the lookup out
    // of the notice.
    void bindBarcode(std::size_t k, const char* name, bool onLine = false) {
        lookup(k).set(LookupRec::DataNoMatch, kNoMatchBindBarcode);
        lookup(k).set(LookupRec::bOnLine, onLine ? 1 : 0);
        lookup(k).setText(LookupRec::zExportName, name);
    }
};

}  // namespace

TEST(LanguageFormats, ConversionsOfAFormat) {
    struct Case {
        const char* format;
        const char* conversions;  // nullptr: refused
    };
    // An empty string and nullptr are different results: "plain" is a valid format without
    // conversions, "%n" is refused. Flags, width and precision leave no trace, so "%-5s|%05d|%.2s"
    // gives "sds"; "%i" is reported as d, and "%%" counts as no conversion.
    const Case cases[] = {
        {"plain", ""},          {"%d of %s", "ds"},      {"100%% %d", "d"},     {"%-5s|%05d|%.2s", "sds"},
        {"%i", "d"},            {"%n", nullptr},         {"%x", nullptr},       {"%*d", nullptr},
        {"%ld", nullptr},       {"%1$s", nullptr},       {"end %", nullptr},    {"%p", nullptr},
        {"%s%s%s%s%s%s", "ssssss"},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> conversions = FormatConversions(c.format);
        if (c.conversions)
            EXPECT_EQ(conversions, std::optional<std::string>(c.conversions)) << c.format;
        else
            EXPECT_FALSE(conversions) << c.format;
    }
}

TEST(LanguageFormats, FilledOnlyWithTheExpectedConversions) {
    EXPECT_EQ(FormatChecked("Field %d on form %d", "dd", {2, 3}), std::optional<std::string>("Field 2 on form 3"));
    // A precision cuts a text, so "%.2s" makes "ab" of "abc". For numbers it counts digits without
    // the sign, so -7 under "%.3d" becomes "-007", while a width counts the sign too and "%3d"
    // gives " -7".
    EXPECT_EQ(FormatChecked("[%-4s][%4s][%.2s][%03d][%-3d][%.3d][%3d]", "sssdddd",
                            {std::string_view("ab"), std::string_view("ab"), std::string_view("abc"), 7, 7, -7, -7}),
              std::optional<std::string>("[ab  ][  ab][ab][007][7  ][-007][ -7]"));
    // "%%" prints one percent sign and uses up no argument, so the format still matches the single
    // expected "s".
    EXPECT_EQ(FormatChecked("50%% %s", "s", {std::string_view("x")}), std::optional<std::string>("50% x"));
    EXPECT_FALSE(FormatChecked("%s %d", "dd", {1, 2})) << "a text where a number goes";
    EXPECT_FALSE(FormatChecked("%d", "dd", {1, 2})) << "too few";
    EXPECT_FALSE(FormatChecked("%d %d %d", "dd", {1, 2})) << "too many";
    // Format and expected conversions agree in this call; it is the number passed for "%s" that
    // gets it refused.
    EXPECT_FALSE(FormatChecked("%s", "s", {1})) << "an argument of the wrong kind";
}

TEST(LanguageFormats, LanguageTextFallsBackToTheBuiltInOne) {
    // The RFID warning (text 2859) and the bind-barcode notice (2653) from a
    // language file: used when their conversions match, else the built-in text.
    struct Case {
        const char* record;
        const char* rfid;
    };
    // The warning needs exactly two numbers. The four refused records differ in the kind of a
    // conversion, in their count, in a conversion that is not accepted, and in having none at all.
    const Case cases[] = {
        {"2859=Feld %d auf Formular %d braucht RFID", "Feld 2 auf Formular 3 braucht RFID"},
        {"2859=Feld %s auf Formular %d", "The field 2 on form 3 needs to RFID be switched on"},
        {"2859=Feld %d %d %d", "The field 2 on form 3 needs to RFID be switched on"},
        {"2859=%n%n", "The field 2 on form 3 needs to RFID be switched on"},
        {"2859=ohne Zahlen", "The field 2 on form 3 needs to RFID be switched on"},
    };
    for (const Case& c : cases) {
        // The position {2, 1} counts form and line from 0, and the text shows both one higher:
        // field 2 on form 3.
        const Language language = languageWith(std::string(c.record) + "\r\n");
        EXPECT_EQ(RfidWarningText(language, {2, 1}), c.rfid) << c.record;
    }
}

TEST(EditorCaption, PathOrNewFile) {
    Language language;
    EXPECT_EQ(TaskEditorCaption(language, ""), "Daskor - [ New file ]");
    // "Unknow" in exactly this spelling stands for a task without a path, just as the empty path
    // does.
    EXPECT_EQ(TaskEditorCaption(language, "Unknow"), "Daskor - [ New file ]");
    EXPECT_EQ(TaskEditorCaption(language, "unknow"), "Daskor - [ unknow ]") << "compared case-sensitively";
    EXPECT_EQ(TaskEditorCaption(language, "C:\\t\\a.Q95"), "Daskor - [ C:\\t\\a.Q95 ]");
    // Text 1 is the program name and text 2 the words for a new file. The fallback works text by
    // text: the record for text 2 is there but empty, so the built-in words appear beside the
    // translated name.
    const Language other = languageWith("1=Программа\r\n2=\r\n");
    EXPECT_EQ(TaskEditorCaption(other, ""), "Программа - [ New file ]") << "an empty slot shows the built-in text";
}

TEST_F(Editor, BindBarcodeNotice) {
    // Forms 1 and 4 save with lookup file 2, which binds barcodes offline.
    bindBarcode(1, "Goods");
    useLookup(0, 2, kRecordSave, "Form01");
    useLookup(3, 2, kRecordPassDown, "Form04");
    useLookup(5, 2, kRecordUpdateLookup, "Form06");  // updates the lookup: never listed
    useLookup(6, 0, kRecordSave, "Form07");          // no lookup file
    const std::string expected =
        "\"Bind barcode\" for \"Goods\" on form(s): \"Form01\"\n\"Form04\" will not be executed unless "
        "\"update lookup\" or \"save & update\" is selected";
    // The filter is an index from 0 followed by a mode. Mode 1 takes the forms that read one
    // lookup file, so {1, 1} means file 2; mode 0 takes a single form, so {3, 0} means the fourth
    // one.
    EXPECT_EQ(BindBarcodeNotice(forms.data(), lookups.data(), FormFilter{1, 1}, language), expected)
        << "the lookup name once, both forms one per line";
    EXPECT_EQ(BindBarcodeNotice(forms.data(), lookups.data(), std::nullopt, language), expected);
    EXPECT_EQ(BindBarcodeNotice(forms.data(), lookups.data(), FormFilter{0, 7}, language), expected)
        << "another mode looks at all forms";
    EXPECT_EQ(BindBarcodeNotice(forms.data(), lookups.data(), FormFilter{0, 1}, language), "")
        << "no form reads lookup file 1";
    EXPECT_NE(BindBarcodeNotice(forms.data(), lookups.data(), FormFilter{3, 0}, language).find("\"Form04\" will"),
              std::string::npos);
    // An empty text means there is nothing to tell the user. The sixth form does read file 2, but
    // its record mode already updates the lookup.
    EXPECT_EQ(BindBarcodeNotice(forms.data(), lookups.data(), FormFilter{5, 0}, language), "");
    EXPECT_EQ(BindBarcodeNotice(forms.data(), lookups.data(), FormFilter{6, 0}, language), "");

    // The same name twice is listed once; another lookup file adds its name.
    bindBarcode(2, "Prices");
    // The ninth form carries the same export name as the first, so the form list stays as it was
    // while the lookup list grows by a line. Names are compared, not form numbers.
    useLookup(8, 3, kRecordSave, "Form01");
    EXPECT_EQ(BindBarcodeNotice(forms.data(), lookups.data(), std::nullopt, language),
              "\"Bind barcode\" for \"Goods\"\n\"Prices\" on form(s): \"Form01\"\n\"Form04\" will not be executed "
              "unless \"update lookup\" or \"save & update\" is selected");

    // Online lookups and other no-match actions are not listed.
    bindBarcode(1, "Goods", true);
    // Each lookup now drops out for its own reason: "Goods" is online, and "Prices" only warns
    // when nothing matches.
    lookup(2).set(LookupRec::DataNoMatch, kNoMatchWarn);
    EXPECT_EQ(BindBarcodeNotice(forms.data(), lookups.data(), std::nullopt, language), "");

    // A lookup file number beyond the five is no lookup file.
    bindBarcode(1, "Goods");
    // A fresh zeroed block leaves form 0 as the one form that names a lookup file. File 9 would be
    // index 8, past the end of the five lookup records, so it has to count as none.
    std::vector<std::uint8_t> one(forms.size());
    formAt(one.data(), 0).set(FormRec::Lookup, 9);
    EXPECT_EQ(BindBarcodeNotice(one.data(), lookups.data(), std::nullopt, language), "");
}

TEST_F(Editor, BindBarcodeNoticeWithALanguageFormat) {
    bindBarcode(0, "Goods");
    useLookup(2, 1, kRecordSave, "Form03");
    // One-letter labels show which text goes where: text 1707, the lookup names, the form names,
    // text 1342, then text 1343.
    const Language good = languageWith("2653=%s|%s|%s|%s|%s\r\n1707=B\r\n1342=U\r\n1343=S\r\n");
    EXPECT_EQ(BindBarcodeNotice(forms.data(), lookups.data(), std::nullopt, good), "B|\"Goods\"|\"Form03\"|U|S");
    const Language bad = languageWith("2653=%s %s %s %s %s %s %s\r\n1707=B\r\n");
    // rfind with start position 0 tests whether the notice begins with these words. The label "B"
    // still comes from the language file although the format next to it was replaced by the
    // built-in one.
    EXPECT_EQ(BindBarcodeNotice(forms.data(), lookups.data(), std::nullopt, bad).rfind("\"B\" for \"Goods\"", 0), 0u)
        << "seven conversions for five texts: the built-in format";
}

TEST_F(Editor, RfidField) {
    // Both records are views into the task, so later changes through f3 and f5 are seen by the
    // next search without storing anything back.
    FormRecord f3 = formAt(*task, 2), f5 = formAt(*task, 4);
    f3.set(FormRec::Input, 1, 3);
    f5.set(FormRec::Input, 0, 3);
    task->blocks.g_Settings[SettingsRec::ReaderType.offset] = 3;
    const std::optional<FieldPosition> field = FindRfidField(*task);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->form, 2u);
    EXPECT_EQ(field->line, 1u);
    EXPECT_EQ(RfidWarningText(language, *field), "The field 2 on form 3 needs to RFID be switched on");
    task->blocks.g_Settings[SettingsRec::ReaderType.offset] = 13;
    EXPECT_FALSE(FindRfidField(*task)) << "RFID on";
    task->blocks.g_Settings[SettingsRec::ReaderType.offset] = 9;
    f3.set(FormRec::Input, 1, 2);
    f5.set(FormRec::Input, 0, 2);
    EXPECT_FALSE(FindRfidField(*task));
}

TEST_F(Editor, SameExportName) {
    formAt(*task, 0).setText(FormRec::zExportName, "STOCK");
    formAt(*task, 2).setText(FormRec::zExportName, "Stock");
    formAt(*task, 4).setText(FormRec::zExportName, "Stock");
    // The form being named is not reported as its own duplicate: asked for form 2, the search
    // answers 4. "STOCK" on form 0 is a different name because case counts.
    EXPECT_EQ(FindSameExportName(task->blocks.g_Form, 0, "Stock"), std::optional<std::size_t>(2));
    EXPECT_EQ(FindSameExportName(task->blocks.g_Form, 2, "Stock"), std::optional<std::size_t>(4));
    // Forms without an export name all hold the empty text, which must not count as a shared name.
    EXPECT_FALSE(FindSameExportName(task->blocks.g_Form, 1, ""));
    EXPECT_FALSE(FindSameExportName(task->blocks.g_Form, 1, "stock")) << "case-sensitive";

    // The message: from the task's terminal texts, else the language's text.
    TextRegistry registry;
    LoadTerminalTexts(registry, *task, language);
    EXPECT_EQ(SameExportNameText(*task, language, 2), "There is same file name in Form 3");

    const TextTableEntry* table = registry.find("g_ErrorMessages2");
    ASSERT_TRUE(table);
    // The table holds entries of one fixed width, numbered from baseId, so text 4426 starts (4426
    // - baseId) * width bytes in. Writing here changes the text that SameExportNameText reads
    // through the task.
    std::uint8_t* entry = table->storage + (4426 - table->baseId) * table->width;
    struct Case {
        std::string stored;
        const char* shown;
    };
    // A stored text is used when it has exactly one "%d"; an empty or unsuitable one gives way to
    // the language's text. A null result marks the case whose expected text is put together below.
    const Case cases[] = {
        {"Name used by form %d", "Name used by form 3"},
        {"", "There is same file name in Form 3"},
        {"Name %s used", "There is same file name in Form 3"},
        {"%d and %d", "There is same file name in Form 3"},
        {"Name %n", "There is same file name in Form 3"},
        // All 61 bytes used, no terminating zero: read within the entry only.
        {std::string(59, 'x') + "%d", nullptr},
    };
    for (const Case& c : cases) {
        // Clearing the entry first keeps the tail of a longer earlier text from showing behind a
        // shorter one. The last case is 59 + 2 = 61 bytes, fills the entry and leaves no zero.
        std::memset(entry, 0, table->width);
        std::memcpy(entry, c.stored.data(), std::min<std::size_t>(c.stored.size(), table->width));
        const std::string text = SameExportNameText(*task, language, 2);
        if (c.shown)
            EXPECT_EQ(text, c.shown) << c.stored;
        else
            EXPECT_EQ(text, std::string(59, 'x') + "3");
    }
    // The entry after it starts right behind the unterminated one.
    EXPECT_EQ(table->width, 61u);
}

TEST(FormPropsCaption, NumberAfterTheHead) {
    Language language;
    EXPECT_EQ(FormPropsCaption(language, 0), "Form #1");
    EXPECT_EQ(FormPropsCaption(language, 19), "Form #20");
    // The number follows the head directly, so the blank between them belongs to the language text
    // and has to survive loading.
    const Language own = languageWith("171=Formular \r\n");
    EXPECT_EQ(FormPropsCaption(own, 2), "Formular 3");
}

// A character the code page lacks is named by its code point, also one
// beyond the 16-bit range, after the language's own words.
TEST(RefusedCharacter, NamedByItsCodePoint) {
    const Language builtin;
    // The code point is written in capitals with at least four hexadecimal digits: 0x0101 keeps
    // its leading zero, and 0x1F600 takes five.
    EXPECT_EQ(RefusedCharacterText(builtin, 0x0101), "Invalid character!!! U+0101");
    EXPECT_EQ(RefusedCharacterText(builtin, 0x4E2D), "Invalid character!!! U+4E2D");
    EXPECT_EQ(RefusedCharacterText(builtin, 0x1F600), "Invalid character!!! U+1F600");
    const Language own = languageWith("2852=Zeichen\r\n");
    EXPECT_EQ(RefusedCharacterText(own, 0x00E9), "Zeichen U+00E9");
}

TEST_F(Editor, Description) {
    EXPECT_EQ(ReadDescription(*task), "");
    const std::string text = "Line one\r\nLine two";
    WriteDescription(*task, text);
    EXPECT_EQ(ReadDescription(*task), text);

    const std::string longest(kDescriptionMax, 'd');
    WriteDescription(*task, longest + "overflow");
    EXPECT_EQ(ReadDescription(*task), longest) << "199 characters stored whole, the rest dropped";
    // The description occupies bytes 433 to 632 of the settings. A new text gets 199 characters at
    // most, which leaves byte 632 for the zero.
    EXPECT_EQ(task->blocks.g_Settings[433 + 199], 0) << "with its terminating zero";

    // A description that fills all 200 bytes (no zero) is read whole, within
    // its bytes, and written back unchanged it keeps its last character.
    std::memset(task->blocks.g_Settings + 433, 'e', 200);
    task->blocks.g_Settings[633] = 'Z';  // the next field
    EXPECT_EQ(ReadDescription(*task), std::string(200, 'e'));
    // This is the exception to the limit of 199: text that equals what is stored may keep all 200
    // bytes, so saving an untouched task loses nothing.
    WriteDescription(*task, ReadDescription(*task));
    EXPECT_EQ(task->blocks.g_Settings[433 + 199], 'e') << "a description from a file, written back as it is";
    WriteDescription(*task, "short");
    EXPECT_EQ(task->blocks.g_Settings[633], 'Z') << "the next field is not touched";
    // "short" ends at byte 437. The bytes from 438 to 632 must be zero, or the rest of the old
    // description would stay in the task.
    for (int i = 433 + 5; i < 633; ++i)
        ASSERT_EQ(task->blocks.g_Settings[i], 0) << i;
}

TEST_F(Editor, RemainsViewFieldCount) {
    lookupAt(*task, 1).set(LookupRec::FieldNo, 4);
    lookupAt(*task, 4).set(LookupRec::FieldNo, 200);
    EXPECT_EQ(RemainsViewFieldCount(*task, 0), 0u);
    EXPECT_EQ(RemainsViewFieldCount(*task, 19), 0u);
    // View numbers from 20 on belong to the lookups: 21 reads lookup 1 and 24 reads lookup 4. View
    // 25 would be a sixth lookup and gets no fields.
    EXPECT_EQ(RemainsViewFieldCount(*task, 21), 4u);
    // The stored count of 200 comes back as 12, the number of rows, so a caller can loop over the
    // result without running past them.
    EXPECT_EQ(RemainsViewFieldCount(*task, 24), 12u) << "a damaged count is bounded by the rows";
    EXPECT_EQ(RemainsViewFieldCount(*task, 25), 0u);
}
