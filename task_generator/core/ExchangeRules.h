// The character rules of the exchange settings and of the lookup page's
// remote server: which texts the boxes keep, which character a box loses
// while the user types, and how a text goes into its fixed-width field. The
// dialogs call these pure functions on every change of a box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace daskor {

// Text classes of FindBadFieldChar.
enum TextClass : int {
    kClassDomain = 0,         // Samba domain: host rules
    kClassFtpHost = 1,        // FTP host: host rules, more forbidden characters
    kClassLogin = 2,          // FTP and Samba logins: no blank
    kClassSambaFolder = 4,    // separator backslash
    kClassStorageFolder = 5,  // separator backslash
    kClassFtpFolder = 6,      // separator slash
};

// Position of the first character of `text` that breaks the rules of
// `textClass`, or -1 when the text is accepted (also for an unknown class).
int FindBadFieldChar(int textClass, std::string_view text);

// The address test of the FTP host while it is typed: position of the first
// character that cannot belong to an IPv4 address of four parts 0..255, or
// -1. An incomplete address ("192.168.") is accepted.
int FindBadIPv4Char(std::string_view text);

// The remote database server's address: exactly four decimal numbers 0..255
// of one to three digits, separated by dots, and not 0.0.0.0.
bool ParseIPv4Text(std::string_view text);

// The remote database server's port: one to five digits, at most 65535.
bool ParseServerPort(std::string_view text, unsigned& port);

// ---- exchange protocols and their folders
// Protocol bytes of g_ProtoSettings.
enum ExchangeProtocol : char { kProtocolStorage = '0', kProtocolFtp = '1', kProtocolSamba = '2' };

// What the path box shows for an empty folder of `protocol` ('0', '1', '2').
std::string_view PathPlaceholder(char protocol, bool exportPage);
// True for each of the five placeholder texts.
bool IsPathPlaceholder(std::string_view text);

// Copies `text` into a field of `width` bytes, the rest zero (a text that
// fills the field has no terminator; a longer one is cut), unless the text is
// one of the placeholders: then the field keeps what it holds.
void StoreFieldText(std::uint8_t* field, std::size_t width, std::string_view text);

// Small text edits of the boxes.
std::string RemoveChars(std::string_view text, std::size_t position, std::size_t count);
// `inserted` put into `text` at `position`; the result holds at most
// `capacity` - 1 characters (a buffer of `capacity` bytes).
std::string InsertText(std::string_view text, std::size_t capacity, std::size_t position,
                       std::string_view inserted);
// Trailing copies of `c` removed.
std::string TrimRight(std::string_view text, char c);

// What a box does after its text changed: rewrite itself (the rewrite is
// checked again) or hand a text on to be stored.
struct BoxEdit {
    bool rewrite = false;
    std::string text;        // the new box text when rewrite is set
    std::size_t caret = 0;   // caret position after a rewrite
    bool store = false;      // the box text is to be stored
};

// The folder box of the export and import pages for `protocol`: an FTP folder
// begins with "/", a local storage folder with "\" (put in front of the whole
// text, which may then be longer than the folder's field), a bad character
// goes, else the text is stored. A placeholder is left as it is.
BoxEdit EditFolderPath(char protocol, std::string_view text);
// The FTP host: host rules, else the address test; an empty box stores nothing.
BoxEdit EditFtpHost(std::string_view text);
// Logins (no blank) and the Samba domain (host rules); an empty box stores nothing.
BoxEdit EditLogin(std::string_view text);
BoxEdit EditSambaDomain(std::string_view text);

}  // namespace daskor
