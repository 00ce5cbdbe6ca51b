// The character rules of the exchange settings and the remote server's
// address and port.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "ExchangeRules.h"

using namespace daskor;

namespace {

// The expected value is the position, counted from 0, of the character to take out, or -1 when the
// text is accepted.
struct Case {
    const char* text;
    int expected;
};

// Runs one table against one class. The class number is part of the message because the same table
// serves several classes, and the text alone would not tell which of them failed.
void expectPositions(int textClass, std::initializer_list<Case> cases) {
    for (const Case& c : cases)
        EXPECT_EQ(FindBadFieldChar(textClass, c.text), c.expected) << "class " << textClass << ": \"" << c.text << '"';
}

}  // namespace

// A host name may have two parts, and one dot at the end of a single part is accepted so that
// typing can go on. The forbidden characters are looked for in the whole text before the dots are
// judged: "a..b c" gives 4, the blank, and not 2.
TEST(FindBadFieldChar, HostRules) {
    for (int textClass : {kClassDomain, kClassFtpHost})
        expectPositions(textClass, {{"", -1},
                                    {"server", -1},
                                    {"corp.local", -1},
                                    {"server.", -1},  // a single part followed by a dot
                                    {"a.b.", 3},      // two parts ending with a dot: that dot
                                    {"a.b.c", 3},     // three parts: the second dot
                                    {"192.168.10.5", 7},
                                    {".server", 0},
                                    {"a..b", 2},      // the second dot of ".."
                                    {"my server", 2},
                                    {"a/b", 1},
                                    {"a\\b", 1},
                                    {"x:y", 1},
                                    {"a*", 1},
                                    {"a?", 1},
                                    {"a\"", 1},
                                    {"a<", 1},
                                    {"a>", 1},
                                    {"a|", 1},
                                    {"a..b c", 4}});  // a forbidden character wins over ".."
    // The FTP host forbids more.
    for (const char* extra : {",", "~", "!", "@", "#", "$", "%", "^", "&", "`", "(", ")", "{", "}", "_"}) {
        // The extra character always lands at position 2. Running the same text through the domain
        // class shows that the refusal comes from the class and not from the text.
        const std::string text = std::string("ab") + extra;
        EXPECT_EQ(FindBadFieldChar(kClassFtpHost, text), 2) << text;
        EXPECT_EQ(FindBadFieldChar(kClassDomain, text), -1) << text;
    }
}

TEST(FindBadFieldChar, Logins) {
    // A blank is the one character refused here, wherever it stands; signs that the host and
    // folder rules refuse, such as ':' and '/', pass in a login.
    expectPositions(kClassLogin, {{"", -1}, {"user", -1}, {"us er", 2}, {" a", 0}, {"a:b/c*?", -1}});
}

TEST(FindBadFieldChar, Folders) {
    for (int textClass : {kClassSambaFolder, kClassStorageFolder})
        expectPositions(textClass, {{"\\data\\in", -1},
                                    {"share\\my files", -1},  // a blank, but not after the separator
                                    {"share\\ x", 6},         // a blank right after a backslash
                                    {"\\\\x", 0},             // doubled: the first of the two
                                    {"a\\b\\\\", 3},
                                    {"a/b", 1},
                                    {"a:b", 1},
                                    {"a*b", 1},
                                    {"a?", 1},
                                    {"a\"", 1},
                                    {"a<", 1},
                                    {"a>", 1},
                                    {"a|", 1},
                                    {"a\\\\b:", 1}});  // the doubled separator first
    // The FTP folder turns the separators around: the slash divides and the backslash is
    // forbidden. In "/a//" the pair starts at 2, and that position is the answer.
    expectPositions(kClassFtpFolder, {{"/export", -1},
                                      {"/a/b", -1},
                                      {"//", 0},
                                      {"/a//", 2},
                                      {"/ a", 1},
                                      {"/a b", 2},   // blanks are forbidden in FTP folders
                                      {"/a\\b", 2},
                                      {"/a:b", 2},
                                      {"/a|", 2}});
    // An unknown class accepts everything.
    EXPECT_EQ(FindBadFieldChar(3, "a/b c"), -1);
    // The text holds a slash and a blank, so the host, login and folder classes above would each
    // refuse it; for 3 and 7 no rule applies.
    EXPECT_EQ(FindBadFieldChar(7, "a/b c"), -1);
}

TEST(FindBadIPv4Char, AddressesWhileTyped) {
    // The test runs while the address is being typed, so unfinished ones such as "192." must pass.
    // A part that is too large or too long is blamed on its last character, the one just typed:
    // "256" gives 2 and "1234" gives 3. A name gives 0, which EditFtpHost has to allow for.
    const Case cases[] = {
        {"", -1},
        {"1", -1},
        {"192.", -1},
        {"192.168", -1},
        {"192.168.10.5", -1},
        {"10.0.0.5", -1},  // parts of value 0 are addresses too
        {"0.0.0.0", -1},
        {"255.255.255.255", -1},
        {"1.2.3.4.", 7},    // a dot after the fourth part
        {"1.2.3.4.5", 8},   // a fifth part
        {"1..2", 2},
        {".1", 0},
        {"1234", 3},        // a part of four characters: its last one
        {"256", 2},         // above 255: the last character
        {"300.1", 2},
        {"12a", 2},
        {"a.b", 0},
        {"1.2.3.999", 8},
        {"ftp.example", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindBadIPv4Char(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ParseIPv4Text, ExactlyFourNumbers) {
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {
        {"10.0.0.5", true},
        {"192.168.1.1", true},
        {"255.255.255.255", true},
        {"1.2.3.4", true},
        {"010.001.0.1", true},
        {"0.0.0.1", true},
        {"10", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"999.0.0.1", false},
        {"256.1.1.1", false},
        {"0.0.0.0", false},  // no server has the unspecified address
        {"", false},
        {"1.2.3.", false},
        {".1.2.3", false},
        {"1..2.3", false},
        {"1.2.3.4.", false},
        {"1234.1.1.1", false},
        {"1a.2.3.4", false},
        {"1.2.3.4 ", false},
        {"-1.2.3.4", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseIPv4Text(c.text), c.accepted) << '"' << c.text << '"';
}

TEST(ParseServerPort, DigitsUpTo65535) {
    // Leading zeros do not change the value, so "00080" is port 80. 65536 is refused and does not
    // wrap around to 0, which is itself an accepted port.
    const struct {
        const char* text;
        bool accepted;
        unsigned port;
    } cases[] = {{"0", true, 0},       {"21", true, 21},     {"65535", true, 65535}, {"00080", true, 80},
                 {"65536", false, 0},  {"99999", false, 0},  {"", false, 0},         {"123456", false, 0},
                 {"8o", false, 0},     {" 80", false, 0}};
    for (const auto& c : cases) {
        // The starting value is none of the ports in the table, so a refused text that still wrote
        // to the port would be noticed.
        unsigned port = 12345;
        EXPECT_EQ(ParseServerPort(c.text, port), c.accepted) << c.text;
        EXPECT_EQ(port, c.accepted ? c.port : 12345u) << c.text << ": a refused port changes nothing";
    }
}

TEST(StoreFieldText, BoundedCopyWithZeroFillButNoPlaceholder) {
    // The field is 6 wide inside 8 bytes; the two 'x' behind it show whether a store writes past
    // its width.
    std::uint8_t field[8];
    std::memset(field, 'x', sizeof field);
    StoreFieldText(field, 6, "abc");
    // Both strings are built with an explicit length of 8, since the zeros in the middle would
    // otherwise end the comparison early.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 8), std::string("abc\0\0\0xx", 8));
    StoreFieldText(field, 6, "abcdefgh");  // cut to the width, no terminator, nothing beyond it
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 8), "abcdefxx");
    // An empty text is a real value and clears the whole width; it is not skipped the way a
    // placeholder is.
    StoreFieldText(field, 6, "");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 8), std::string("\0\0\0\0\0\0xx", 8));

    std::uint8_t folder[255];
    // The copy below brings four characters and no terminating zero. The zero that EXPECT_STREQ
    // relies on comes from this fill.
    std::memset(folder, 0, sizeof folder);
    std::memcpy(folder, "\\old", 4);
    for (const char* placeholder : {"\\exchange_folder", "ftp_exchange_folder/export", "ftp_exchange_folder/import",
                                    "samba_exchange_folder\\export", "samba_exchange_folder\\import"}) {
        EXPECT_TRUE(IsPathPlaceholder(placeholder));
        // Storing a placeholder does nothing, so the hint shown in an empty box cannot replace the
        // folder saved earlier.
        StoreFieldText(folder, sizeof folder, placeholder);
        EXPECT_STREQ(reinterpret_cast<char*>(folder), "\\old") << placeholder;
    }
    // The match is exact. One slash in front makes it an ordinary path that would be stored, which
    // is why EditFolderPath must not put its separator before a placeholder.
    EXPECT_FALSE(IsPathPlaceholder("/ftp_exchange_folder/export"));
    // The second argument chooses export when true and import when false. Local storage has one
    // folder for both.
    EXPECT_EQ(PathPlaceholder(kProtocolFtp, true), "ftp_exchange_folder/export");
    EXPECT_EQ(PathPlaceholder(kProtocolFtp, false), "ftp_exchange_folder/import");
    EXPECT_EQ(PathPlaceholder(kProtocolSamba, true), "samba_exchange_folder\\export");
    EXPECT_EQ(PathPlaceholder(kProtocolSamba, false), "samba_exchange_folder\\import");
    EXPECT_EQ(PathPlaceholder(kProtocolStorage, true), "\\exchange_folder");
    EXPECT_EQ(PathPlaceholder(kProtocolStorage, false), "\\exchange_folder");
}

TEST(TextEdits, RemoveInsertTrim) {
    // The arguments are a position from 0 and a count, so this takes out the 'c'. A count that
    // runs past the end is cut to what is there, and a position at the end removes nothing.
    EXPECT_EQ(RemoveChars("abcdef", 2, 1), "abdef");
    EXPECT_EQ(RemoveChars("abcdef", 4, 9), "abcd");
    EXPECT_EQ(RemoveChars("abc", 3, 1), "abc");
    EXPECT_EQ(InsertText("abc", 10, 0, "/"), "/abc");
    // A position beyond the end means the end, so the slash is appended.
    EXPECT_EQ(InsertText("abc", 10, 9, "/"), "abc/");
    // The size includes the terminating zero: of "/abcd" four characters fit into 5 bytes, and the
    // last one of the old text is lost.
    EXPECT_EQ(InsertText("abcd", 5, 0, "/"), "/abc") << "the result keeps within its buffer";
    EXPECT_EQ(TrimRight("Samba   ", ' '), "Samba");
    EXPECT_EQ(TrimRight("   ", ' '), "");
    EXPECT_EQ(TrimRight("a-b--", '-'), "a-b");
}

TEST(EditFolderPath, SeparatorInFrontBadCharactersOutThenStore) {
    // What the page should do with a folder box after a change: either put a corrected text and
    // caret back, or store the text as it is. No step here asks for both, so a text is stored once
    // nothing in it needs correcting.
    struct Step {
        char protocol;
        const char* text;
        bool rewrite;
        const char* newText;
        std::size_t caret;
        bool store;
    };
    // In these steps the caret ends up behind the last character: "/a b" loses its blank and
    // becomes "/ab" with the caret at 3. For a placeholder store is still true; it is
    // StoreFieldText that leaves the field unchanged.
    const Step steps[] = {
        // FTP: the slash in front of a typed letter and of a pasted word.
        {kProtocolFtp, "e", true, "/e", 2, false},
        {kProtocolFtp, "export", true, "/export", 7, false},
        {kProtocolFtp, "", true, "/", 1, false},
        {kProtocolFtp, "/export", false, "", 0, true},
        {kProtocolFtp, "/a//", true, "/a/", 3, false},   // one of two slashes goes
        {kProtocolFtp, "/a b", true, "/ab", 3, false},
        // The placeholder is left alone (and is not stored).
        {kProtocolFtp, "ftp_exchange_folder/export", false, "", 0, true},
        {kProtocolFtp, "ftp_exchange_folder/import", false, "", 0, true},
        // Local storage: a backslash in front.
        {kProtocolStorage, "data", true, "\\data", 5, false},
        {kProtocolStorage, "\\data\\in", false, "", 0, true},
        {kProtocolStorage, "\\exchange_folder", false, "", 0, true},
        {kProtocolStorage, "\\a\\ b", true, "\\a\\b", 4, false},
        // Samba: no separator rule; blanks inside are kept.
        {kProtocolSamba, "share\\my files", false, "", 0, true},
        {kProtocolSamba, "", false, "", 0, true},
        {kProtocolSamba, "share/x", true, "sharex", 6, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(1, s.protocol) + " \"" + s.text + '"');
        const BoxEdit edit = EditFolderPath(s.protocol, s.text);
        EXPECT_EQ(edit.rewrite, s.rewrite);
        EXPECT_EQ(edit.store, s.store);
        // The new text and caret have a meaning after a rewrite only, so the table's empty values
        // are not compared in the other steps.
        if (s.rewrite) {
            EXPECT_EQ(edit.text, s.newText);
            EXPECT_EQ(edit.caret, s.caret);
        }
    }
    // Fault mended: the separator was put in front within the folder's 255
    // characters, and the last character of a longer text went unseen. The
    // whole text gets it: one that no longer fits is the page's to refuse.
    const std::string pasted(255, 'a');
    // The pasted text has 255 characters, as many as the folder field has bytes. With the
    // separator it is 256 long, one more than fits, and the caret of 256 shows that nothing was
    // cut off on the way.
    for (const auto& [protocol, separator] : {std::pair<char, char>{kProtocolFtp, '/'}, {kProtocolStorage, '\\'}}) {
        SCOPED_TRACE(protocol);
        const BoxEdit edit = EditFolderPath(protocol, pasted);
        EXPECT_TRUE(edit.rewrite);
        EXPECT_EQ(edit.text, separator + pasted);
        EXPECT_EQ(edit.caret, 256u);
    }
}

TEST(EditHostsAndLogins, WhatIsStoredAndWhatGoes) {
    struct Step {
        // A function pointer lets the three edit functions share one table, as they take the same
        // argument and give the same result.
        BoxEdit (*edit)(std::string_view);
        const char* text;
        bool store;
        const char* newText;  // after a rewrite, else null
        std::size_t caret;
    };
    const Step steps[] = {
        {EditFtpHost, "ftp.example", true, nullptr, 0},
        {EditFtpHost, "192.168.10.5", true, nullptr, 0},
        {EditFtpHost, "10.0.0.5", true, nullptr, 0},
        {EditFtpHost, "192.168.10.", true, nullptr, 0},
        {EditFtpHost, "192.168.10.5.", false, "192.168.10.5", 12},
        {EditFtpHost, "192.168.1000", false, "192.168.100", 11},
        {EditFtpHost, "ftp.example.com", false, "tp.example.com", 0},
        {EditFtpHost, "ftp_", false, "ftp", 3},  // typed: the address test names the last character
        {EditFtpHost, "", false, nullptr, 0},
        {EditLogin, "user", true, nullptr, 0},
        {EditLogin, "us er", false, "user", 2},
        {EditLogin, "", false, nullptr, 0},
        {EditSambaDomain, "corp", true, nullptr, 0},
        {EditSambaDomain, "corp.local", true, nullptr, 0},
        {EditSambaDomain, "co rp", false, "corp", 2},
        {EditSambaDomain, "a.b.c", false, "a.bc", 3},
        {EditSambaDomain, "", false, nullptr, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        const BoxEdit edit = s.edit(s.text);
        EXPECT_EQ(edit.store, s.store);
        // A null newText means the box is left alone. An empty box is neither rewritten nor
        // stored, so clearing it does not by itself change the saved setting.
        EXPECT_EQ(edit.rewrite, s.newText != nullptr);
        if (s.newText) {
            EXPECT_EQ(edit.text, s.newText);
            EXPECT_EQ(edit.caret, s.caret);
        }
    }
}
