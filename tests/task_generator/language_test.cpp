// Language files: listing, loading into the text slot table, and the text
// lookup with the built-in English strings behind it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "BuiltinStrings.h"
#include "DaskorTestSupport.h"
#include "Language.h"

using namespace daskor;
using daskor_test::RecordingMessageBox;
using daskor_test::TempDir;
using daskor_test::writeFile;

namespace {

// The loader accepts a file only if it begins with exactly "DaskorR4.02". The rest of the line is
// free text that becomes the display name in a listing. Tests append their records directly after
// the line end.
const std::string kHead = "DaskorR4.02 English test\r\n";

// A language loaded straight from file bytes.
Language loaded(const std::string& bytes) {
    // Filling the slots and switching them on are separate steps: loadLanguageText stores the
    // texts, but GetLangText ignores the slots until setLanguageLoaded(true). The check is an
    // EXPECT because the ASSERT macros return without a value and cannot be used in a function
    // that returns a Language.
    Language language;
    EXPECT_EQ(language.loadLanguageText(bytes.data(), bytes.size()), Language::TextLoad::loaded);
    language.setLanguageLoaded(true);
    return language;
}

}  // namespace

// A record is id, equals sign, text, line end. The parser always drops the character before the
// line feed or the end of the data, whatever it is: "1=abc\r\n" loses the carriage return and
// gives "abc", while "1=abc" loses the c and gives "ab". Texts are cut at 254 characters.
TEST(LanguageText, RecordsOfTheFile) {
    const struct {
        std::string records;
        int id;
        std::string slot;
    } cases[] = {
        {"1=abc\r\n", 1, "abc"},
        {"1=abc", 1, "ab"},                        // no line end at the very end
        {"1=abc\n2=de\n", 2, "d"},                 // line feeds only: the last character goes
        {"3=a=b=c\r\n", 3, "a=b=c"},               // equals signs inside the text
        {"\r\n\r\n  7=seven\r\n", 7, "seven"},     // blank lines before a record
        {"==8=eight\r\n", 8, "eight"},             // leading equals signs
        {"x9=nine\r\n", 0, "nine"},                // not a number: id 0
        {"5999=last\r\n", 5999, "last"},
        {"+12=plus\r\n", 12, "plus"},
        {"13=\r\n", 13, ""},                       // empty text
        {"14=\n", 14, ""},                         // empty text on a line-feed-only line
        {"15=" + std::string(300, 'q') + "\r\n", 15, std::string(254, 'q')},
        {"16=" + std::string(255, 'r') + "\r\n", 16, std::string(254, 'r')},
        {"17=" + std::string(254, 's') + "\r\n", 17, std::string(254, 's')},
    };
    for (const auto& c : cases) {
        // The trace is cut to 20 characters so that a failure in one of the long-text cases does
        // not flood the output.
        SCOPED_TRACE(c.records.substr(0, 20));
        // Each case gets a fresh Language, because slots keep their texts from one load to the
        // next and an earlier case could otherwise satisfy a later one.
        const Language language = loaded(kHead + c.records);
        EXPECT_EQ(language.slot(c.id), c.slot);
    }
}

TEST(LanguageText, EmptyTextsClearTheirSlots) {
    Language language = loaded(kHead + "5=five\r\n6=six\r\n");
    ASSERT_EQ(language.slot(5), "five");
    // This second load goes into the same object. Record 5 has an empty text before a line end and
    // record 6 has nothing after the equals sign, so both ways of naming an id without a text must
    // overwrite the old one.
    const std::string second = kHead + "5=\r\n6=";
    language.loadLanguageText(second.data(), second.size());
    EXPECT_EQ(language.slot(5), "");
    EXPECT_EQ(language.slot(6), "") << "a file that ends after the equals sign clears the slot";
    // An empty slot counts as no text even while a language is loaded, so a file cannot blank out
    // a built-in string.
    EXPECT_EQ(language.GetLangText(5), "Lookup") << "the built-in text shows through";
}

TEST(LanguageText, MalformedRecordsDoNoHarm) {
    const std::string cases[] = {
        kHead,
        "DaskorR4.02",
        kHead + "no equals sign at all",
        kHead + "6000=out of range\r\n-1=negative\r\n99999999999999999999=huge\r\n",
        kHead + "=",
        kHead + "==",
        kHead + "\n\n\n=\n=\n",
        kHead + "20=a\0b\r\n21=hidden\r\n",
    };
    for (const std::string& bytes : cases) {
        Language language;
        // Bad records are skipped or stored without failing the load: once the header matches, the
        // result is loaded, even if no line end or record follows.
        EXPECT_EQ(language.loadLanguageText(bytes.data(), bytes.size()), Language::TextLoad::loaded);
        // Walks the whole table, not just the ids named in the input, so that a record stored in a
        // wrong place or overlong shows up. A text must stay shorter than its slot to leave room
        // for the terminator.
        for (int id = 0; id < kTextSlotCount; ++id)
            ASSERT_LT(language.slot(id).size(), kTextSlotSize);
    }
    // The explicit length carries the bytes past the embedded zero into the string; without it the
    // construction would stop there. The zero ends the data as the file end does, so "ab" loses
    // its last character and record 21 is never reached.
    Language language = loaded(kHead + std::string("20=ab\0\r\n21=hidden\r\n", 20));
    EXPECT_EQ(language.slot(20), "a") << "the text ends at a zero byte";
    EXPECT_EQ(language.slot(21), "");
}

TEST(LanguageText, WrongHeader) {
    Language language;
    // The header comparison is case-sensitive and needs the full version text. The first case also
    // carries a valid record, which must not reach slot 1 when the header is refused.
    for (const std::string bytes : {"DaskorR4.01\r\n1=x\r\n", "", "Daskor", "daskorR4.02\r\n"})
        EXPECT_EQ(language.loadLanguageText(bytes.data(), bytes.size()), Language::TextLoad::wrongHeader) << bytes;
    EXPECT_EQ(language.slot(1), "");
}

TEST(LangText, SlotFirstThenBuiltIn) {
    Language language = loaded(kHead + "1=Mine\r\n3001=A\\nB\r\n");
    EXPECT_EQ(language.GetLangText(1), "Mine");
    char buffer[16];
    // The file holds a backslash and an n, two characters that the lookup turns into one line
    // feed. The four stored characters therefore come back as three, and the returned length
    // excludes the terminator.
    EXPECT_EQ(language.GetLangText(3001, buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "A\nB");
    EXPECT_EQ(language.GetLangText(2601), "Error") << "an id without a slot text";
    EXPECT_EQ(language.GetLangText(4423), "Timeout wait answer.\nRepeat?") << "a real line feed stays";
    EXPECT_EQ(language.GetLangText(9), "") << "an id without any text";
    // Ids below or beyond the slot table must not index it; they give an empty text like any other
    // unknown id.
    EXPECT_EQ(language.GetLangText(-5), "");
    EXPECT_EQ(language.GetLangText(70000), "");

    language.setLanguageLoaded(false);
    EXPECT_EQ(language.GetLangText(1), "Daskor") << "slots are not used without a loaded language";
}

TEST(LangText, BufferBounds) {
    Language language = loaded(kHead + "100=" + std::string(200, 'w') + "\r\n101=x\\n\r\n");
    char buffer[50];
    // The filler makes sure that the zero found at index 49 was written by the call and was not
    // there by chance.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(language.GetLangText(100, buffer, sizeof buffer), 49);
    EXPECT_EQ(buffer[49], '\0');
    char one[1] = {'#'};
    // With room for one byte only the terminator fits, so the length is 0. A null buffer also
    // gives 0, whatever size is passed with it.
    EXPECT_EQ(language.GetLangText(100, one, 1), 0);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(language.GetLangText(100, nullptr, 10), 0);
    char two[3];
    // The limit applies to the converted text: the slot holds three characters, x, backslash and
    // n, yet a three-byte buffer takes the line feed and the terminator without cutting.
    EXPECT_EQ(language.GetLangText(101, two, sizeof two), 2);
    EXPECT_STREQ(two, "x\n");
    char small[4];
    // Built-in texts obey the same limit as slot texts: three characters and a terminator in four
    // bytes.
    EXPECT_EQ(language.GetLangText(4500, small, sizeof small), 3);
    EXPECT_STREQ(small, "Thi");
}

TEST(LangMessage, ShownOnlyWithBothTexts) {
    RecordingMessageBox box;
    box.answer = 6;
    Language language;
    language.setMessageBox(&box);
    // The first id is the caption and the second the text. Both come from the built-in strings
    // here, as no language is loaded, and the box's answer is passed back unchanged.
    EXPECT_EQ(language.ShowLangMessage(2601, 3781, kMessageIconError), 6);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].caption, "Error");
    EXPECT_EQ(box.shown[0].text, "Cannot open this file !! not found");
    EXPECT_EQ(box.shown[0].type, kMessageIconError);
    // Id 9 has no text anywhere. Whether it stands for the caption or the text, the call returns 0
    // without opening the box, so the count of shown boxes stays at one.
    EXPECT_EQ(language.ShowLangMessage(9, 3781, 0), 0);
    EXPECT_EQ(language.ShowLangMessage(2601, 9, 0), 0);
    EXPECT_EQ(box.shown.size(), 1u);
}

TEST(FindTextEnd, Cases) {
    // The result is the index just past the match: two characters before it plus eight in the
    // marker give 10. Since a found marker ends at 8 or later here, 0 can mean not found.
    EXPECT_EQ(FindTextEnd("ab[UPLOAD]x", "[UPLOAD]"), 10u);
    EXPECT_EQ(FindTextEnd("[UPLOAD]", "[UPLOAD]"), 8u);
    EXPECT_EQ(FindTextEnd("[DOWNLOAD]", "[UPLOAD]"), 0u);
    EXPECT_EQ(FindTextEnd("", "[UPLOAD]"), 0u);
}

// Google Test builds a new fixture for each test, so listings, slots and recorded messages do not
// carry over. Members are destroyed in reverse order, so box must stay declared before language,
// which is given a pointer to it.
class LanguageFiles : public ::testing::Test {
protected:
    void lng(const std::string& name, const std::string& bytes) { writeFile(dir.file(name), bytes); }

    TempDir dir;
    RecordingMessageBox box;
    Language language;
    // LoadLanguageFile takes the wanted display name from this string and may change it: a refused
    // file leaves it empty.
    std::string chosen;

    void SetUp() override { language.setMessageBox(&box); }
};

TEST_F(LanguageFiles, ListedByNameWithTheirFirstLines) {
    lng("b.lng", "DaskorR4.02 Second\r\n1=B\r\n");
    // The extension matches in either case, and leading carriage returns are skipped before the
    // first line is taken as the name. This file is written second but must be listed first.
    lng("a.LNG", "\r\r\rDaskorR4.02 First\r\n1=A\r\n");
    lng("c.lng", "\r\r\r\r");  // nothing but carriage returns: no entry
    lng("d.txt", "DaskorR4.02 Not a language\r\n");
    ASSERT_EQ(language.ListLanguageFiles(dir.path()), 2);
    ASSERT_EQ(language.languages().size(), 2u);
    EXPECT_EQ(language.languages()[0].name, "DaskorR4.02 First");
    EXPECT_EQ(language.languages()[0].path, dir.file("a.LNG"));
    EXPECT_EQ(language.languages()[1].name, "DaskorR4.02 Second");
}

TEST_F(LanguageFiles, DisplayNameLength) {
    // The lengths sit on the limit: 11 + 39 = 50 characters are kept whole, while 11 + 40 = 51 are
    // cut to 49, not 50. The third name has 131 characters and no line end, and is cut to 49 as
    // well.
    const std::string fifty = "DaskorR4.02" + std::string(39, 'n');
    const std::string fiftyOne = "DaskorR4.02" + std::string(40, 'm');
    const std::string long100 = "DaskorR4.02" + std::string(120, 'l');
    lng("1.lng", fifty + "\r\n");
    lng("2.lng", fiftyOne + "\r\n");
    lng("3.lng", long100);
    ASSERT_EQ(language.ListLanguageFiles(dir.path()), 3);
    EXPECT_EQ(language.languages()[0].name, fifty);
    EXPECT_EQ(language.languages()[1].name, fiftyOne.substr(0, 49));
    EXPECT_EQ(language.languages()[2].name, long100.substr(0, 49));
}

TEST_F(LanguageFiles, NoFileAndTheBuiltInTexts) {
    // Finding nothing is reported as -1, not 0, and a missing folder gives the same result as an
    // empty one.
    EXPECT_EQ(language.ListLanguageFiles(dir.path()), -1);
    chosen = "anything";
    language.InitLanguage(dir.path(), chosen);
    EXPECT_FALSE(language.languageLoaded());
    EXPECT_EQ(language.GetLangText(1), "Daskor");
    EXPECT_EQ(language.ListLanguageFiles(dir.file("no such folder")), -1);
}

TEST_F(LanguageFiles, TheChosenOneLoads) {
    lng("a.lng", "DaskorR4.02 Same\r\n1=from a\r\n");
    lng("b.lng", "DaskorR4.02 Same\r\n1=from b\r\n");
    lng("c.lng", "DaskorR4.02 Other\r\n1=from c\r\n");
    chosen = "DaskorR4.02 Same";
    language.InitLanguage(dir.path(), chosen);
    EXPECT_TRUE(language.languageLoaded());
    EXPECT_EQ(language.GetLangText(1), "from a") << "of two equal names the first listed loads";

    chosen = "0";
    // No listed name equals "0", so nothing is loaded and no message appears. The flag is set from
    // the return value, which sends lookups back to the built-in strings although the slots are
    // still filled.
    language.setLanguageLoaded(language.LoadLanguageFile(language.languageCount(), chosen) == 1);
    EXPECT_FALSE(language.languageLoaded());
    EXPECT_EQ(language.GetLangText(1), "Daskor");
    EXPECT_EQ(language.slot(1), "from a") << "the slots keep their texts";

    chosen = "DaskorR4.02 Other";
    EXPECT_EQ(language.LoadLanguageFile(language.languageCount(), chosen), 1);
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(LanguageFiles, LaterFilesKeepSlotsTheyDoNotName) {
    lng("a.lng", "DaskorR4.02 A\r\n1=one\r\n2=two\r\n");
    lng("b.lng", "DaskorR4.02 B\r\n2=zwei\r\n");
    language.ListLanguageFiles(dir.path());
    chosen = "DaskorR4.02 A";
    // Loading works on the entries of the last listing, so ListLanguageFiles has to run first. The
    // 2 is the number of entries it found.
    ASSERT_EQ(language.LoadLanguageFile(2, chosen), 1);
    chosen = "DaskorR4.02 B";
    ASSERT_EQ(language.LoadLanguageFile(2, chosen), 1);
    EXPECT_EQ(language.slot(1), "one");
    EXPECT_EQ(language.slot(2), "zwei");
}

TEST_F(LanguageFiles, OlderVersionIsRefused) {
    lng("old.lng", "DaskorR4.01 Old\r\n1=old\r\n");
    // The version is not checked while listing: the old file gets an entry, and only the attempt
    // to load it is refused.
    ASSERT_EQ(language.ListLanguageFiles(dir.path()), 1);
    chosen = "DaskorR4.01 Old";
    EXPECT_EQ(language.LoadLanguageFile(1, chosen), 0);
    EXPECT_EQ(chosen, "") << "the chosen name is cleared";
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].caption, "Error");
    // This is built-in text 4412, including its two trailing spaces; the comparison is exact.
    EXPECT_EQ(box.shown[0].text, "This language file has older version and could not be used  ");
    EXPECT_EQ(box.shown[0].type, kMessageIconError);
    EXPECT_EQ(language.slot(1), "");
}

TEST_F(LanguageFiles, EmptyFileIsPassedOver) {
    lng("a.lng", "DaskorR4.02 Same\r\n1=first\r\n");
    ASSERT_EQ(language.ListLanguageFiles(dir.path()), 1);
    // The entry from the earlier listing still matches the chosen name, but the file now has no
    // bytes. Unlike an older version, this fails without a message.
    lng("a.lng", "");  // emptied after the listing
    chosen = "DaskorR4.02 Same";
    EXPECT_EQ(language.LoadLanguageFile(1, chosen), 0);
    EXPECT_TRUE(box.shown.empty());
}

// The read buffer holds the largest file and its terminator: a last record
// that reaches byte 50000 ends there, and bytes past it are not read.
TEST_F(LanguageFiles, LargestFile) {
    std::string bytes = kHead + "1=";
    // Blank lines pad the data to ten bytes below the maximum. The nine characters of the next
    // record then bring it to one byte below, which the assertion confirms.
    bytes += std::string(kLanguageFileMax - bytes.size() - 10, '\n');
    bytes += "2=abcdefg";  // ends at byte 49999
    ASSERT_EQ(bytes.size(), kLanguageFileMax - 1);
    // The h is the last byte read. With no line end in view it is the character dropped from
    // "abcdefgh", and record 3 lies wholly beyond the limit.
    lng("big.lng", bytes + "h" + "\r\n3=past the end\r\n");
    ASSERT_EQ(language.ListLanguageFiles(dir.path()), 1);
    chosen = "DaskorR4.02 English test";
    ASSERT_EQ(language.LoadLanguageFile(1, chosen), 1);
    EXPECT_EQ(language.slot(2), "abcdefg") << "the text up to byte 50000, less its last character";
    EXPECT_EQ(language.slot(3), "");
}

#ifndef _WIN32
// Folder and file name together must fit a path of the list (263 characters).
TEST_F(LanguageFiles, PathsThatDoNotFitAreLeftOut) {
    // Takes one character for the terminator and one for the separator, leaving the longest file
    // name that fits. If room were 200, the first name would be 196 + 4 = 200 characters and the
    // second 197 + 4 = 201, one too many.
    const std::size_t room = kLanguagePathSize - 1 - dir.path().size() - 1;
    const std::string fits = std::string(room - 4, 'f') + ".lng";
    const std::string tooLong = std::string(room - 3, 'g') + ".lng";
    // If the temporary folder's path is too short, the name needed would exceed this limit and
    // could not be created, so the test stops here.
    ASSERT_LE(tooLong.size(), 255u) << "a name the file system takes";
    lng(fits, "DaskorR4.02 Fits\r\n");
    lng(tooLong, "DaskorR4.02 Too long\r\n");
    ASSERT_EQ(language.ListLanguageFiles(dir.path()), 1);
    EXPECT_EQ(language.languages()[0].name, "DaskorR4.02 Fits");
    EXPECT_EQ(language.languages()[0].path.size(), kLanguagePathSize - 1);
}
#endif

TEST_F(LanguageFiles, AtMostTwentyAreListed) {
    // Starting at 100 keeps the numbers three digits wide, so name order equals number order. The
    // first twenty files are l100 to l119, which makes "Language 19" the last entry.
    for (int i = 0; i < 25; ++i)
        lng("l" + std::to_string(100 + i) + ".lng", "DaskorR4.02 Language " + std::to_string(i) + "\r\n");
    EXPECT_EQ(language.ListLanguageFiles(dir.path()), 20);
    EXPECT_EQ(language.languages().back().name, "DaskorR4.02 Language 19");
}

// Windows-1251 texts are kept byte for byte.
TEST_F(LanguageFiles, RussianFileInWindows1251) {
    // "Ошибка" and "Задание" in Windows-1251.
    const std::string error = "\xCE\xF8\xE8\xE1\xEA\xE0";
    const std::string task = "\xC7\xE0\xE4\xE0\xED\xE8\xE5";
    lng("ru.lng", "DaskorR4.02 \xD0\xF3\xF1\xF1\xEA\xE8\xE9\r\n2601=" + error + "\r\n3001=" + task + "\r\n");
    ASSERT_EQ(language.ListLanguageFiles(dir.path()), 1);
    // The name is taken from the listing, as a user's choice would be, so its bytes above 127 must
    // also survive the comparison that finds the file.
    chosen = language.languages()[0].name;
    EXPECT_EQ(chosen, "DaskorR4.02 \xD0\xF3\xF1\xF1\xEA\xE8\xE9");
    language.setLanguageLoaded(language.LoadLanguageFile(1, chosen) == 1);
    ASSERT_TRUE(language.languageLoaded());
    EXPECT_EQ(language.GetLangText(2601), error);
    EXPECT_EQ(language.GetLangText(3001), task);
}

TEST(BuiltinStrings, SortedAndUnique) {
    std::size_t count = 0;
    const BuiltinString* strings = builtinStrings(count);
    ASSERT_GT(count, 600u);
    // Strictly rising ids prove order and uniqueness together: a duplicate would make two
    // neighbours equal and fail the comparison.
    for (std::size_t i = 1; i < count; ++i)
        EXPECT_LT(strings[i - 1].id, strings[i].id);
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_GE(strings[i].id, 1);
        // The texts of a language file's ids, or the program's own beyond them.
        EXPECT_TRUE(strings[i].id <= 5290 || strings[i].id >= kTextSlotCount) << strings[i].id;
        // Looking up every id of the table must lead back to its own entry, including the first
        // and the last.
        EXPECT_EQ(builtinString(strings[i].id), strings[i].text);
    }
}

TEST(BuiltinStrings, QuotedTexts) {
    // The texts are compared exactly, with their spelling, punctuation and trailing spaces. Other
    // tests rely on some of them, such as 1, 5 and 4423.
    const struct {
        int id;
        const char* text;
    } cases[] = {
        {1, "Daskor"},
        {5, "Lookup"},
        {1302, "form  "},
        {1325, "5th lookup file"},
        {2862, "Wating to connect..."},
        {3884, "WSACreateEvent fail "},
        {4001, "Connection could not be created.please check if the ActiveSync/Wi-Fi is set up. "},
        {4412, "This language file has older version and could not be used  "},
        {4423, "Timeout wait answer.\nRepeat?"},
        {5230, "I/O error!"},
        {2121, "Buffer All Symbols/Transmit Macro PDF When Complte"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(builtinString(c.id), c.text) << c.id;
    // These texts are filled with spaces to a fixed width, which callers receive as part of the
    // text. For 3045, "Task settings" has 13 characters, so 17 spaces follow to make 30.
    const struct {
        int id;
        std::size_t width;
        const char* start;
    } padded[] = {
        {3045, 30, "Task settings"}, {3782, 80, "Cannot create this file !!"}, {3790, 80, "DK file not opened"},
        {3801, 40, "Cannot open database !!"}, {3807, 40, "Database export OK !!"}, {4031, 30, "TCP/IP port"},
        {4285, 30, "Exchange settings"}, {4419, 60, "Uknown error code"}, {4501, 120, "Success"},
        {4510, 120, "Task not opened"},
    };
    for (const auto& p : padded) {
        // The id must exist in the table, because a std::string cannot be built from the null
        // pointer that an unknown id returns.
        const std::string text = builtinString(p.id);
        EXPECT_EQ(text.size(), p.width) << p.id;
        EXPECT_EQ(text.substr(0, std::strlen(p.start)), p.start) << p.id;
        // The last character that is not a space must be the end of the expected start, so nothing
        // but padding may follow it: index 12 for 3045.
        EXPECT_EQ(text.find_last_not_of(' '), std::strlen(p.start) - 1) << p.id;
    }
    // A missing id gives a null pointer here, while GetLangText turns it into an empty text. Id
    // 5251 is a gap inside the range of language file ids.
    EXPECT_EQ(builtinString(9), nullptr);
    EXPECT_EQ(builtinString(5251), nullptr);
}
