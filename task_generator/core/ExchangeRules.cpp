/*
 * Checks the connection settings while they are typed: hosts, logins, folders and addresses. The
 * Find functions return the index of the character to remove, or -1 when the text may stand. The
 * Edit functions turn that into a BoxEdit that either has the text stored or rewrites the box with
 * a single correction, so a text with several faults takes several passes. ParseIPv4Text and
 * ParseServerPort judge a finished text instead, and StoreFieldText keeps the placeholder paths
 * out of the task's fields.
 */
#include "ExchangeRules.h"
#include "NumberBox.h"

#include <cstring>
#include <vector>

#include "FixedText.h"

namespace daskor {

namespace {

constexpr std::string_view kHostForbidden = "/\\:*?\"<>| ";
constexpr std::string_view kFtpHostForbidden = "/\\:*?\"<>| ,~!@#$%^&`(){}_";
// Unlike the FTP set below, this one allows blanks; folderRules refuses only a blank right after a
// separator.
constexpr std::string_view kBackslashFolderForbidden = "/:*?\"<>|";
constexpr std::string_view kFtpFolderForbidden = "\\:*?\"<>| ";

// These texts stand in for a folder not yet entered. IsPathPlaceholder compares them whole, so an
// edited placeholder counts as the user's own text.
constexpr std::string_view kStoragePlaceholder = "\\exchange_folder";
constexpr std::string_view kFtpExportPlaceholder = "ftp_exchange_folder/export";
constexpr std::string_view kFtpImportPlaceholder = "ftp_exchange_folder/import";
constexpr std::string_view kSambaExportPlaceholder = "samba_exchange_folder\\export";
constexpr std::string_view kSambaImportPlaceholder = "samba_exchange_folder\\import";

int position(std::size_t p) { return static_cast<int>(p); }

int firstOf(std::string_view text, std::string_view forbidden) {
    const std::size_t p = text.find_first_of(forbidden);
    return p == std::string_view::npos ? -1 : position(p);
}

// Host names: no "..", no leading dot, at most two dot-separated parts, and
// two parts not followed by a dot.
int hostRules(std::string_view text, std::string_view forbidden) {
    // Forbidden characters are reported before the dots are looked at, so the rules below deal
    // only with the dots.
    if (const int bad = firstOf(text, forbidden); bad >= 0)
        return bad;
    // Points at the second dot of the pair: "a..b" gives 2.
    if (const std::size_t twin = text.find(".."); twin != std::string_view::npos)
        return position(twin + 1);
    if (!text.empty() && text.front() == '.')
        return 0;
    std::vector<std::size_t> dots;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '.')
            dots.push_back(i);
    // The parts are the texts between dots; an empty one can only be the last.
    const std::size_t parts = dots.size() + 1 - (!text.empty() && text.back() == '.' ? 1 : 0);
    // With "a.b.c" the dots are at 1 and 3, and the result is 3, the dot that begins the third
    // part.
    if (parts >= 3)
        return position(dots[1]);
    // "a.b." gives 3, its last dot, while "a." passes, since a second part may still be typed.
    if (parts == 2 && text.back() == '.')
        return position(dots.back());
    return -1;
}

// Folders: the separator is not doubled and not followed by a blank.
int folderRules(std::string_view text, char separator, std::string_view forbidden) {
    // Stops one short of the end so that a trailing separator is accepted. A doubled one gives the
    // index of its first character, a blank after a separator gives the blank's own, and both are
    // reported ahead of forbidden characters.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != separator)
            continue;
        if (text[i + 1] == separator)
            return position(i);
        if (text[i + 1] == ' ')
            return position(i + 1);
    }
    return firstOf(text, forbidden);
}


BoxEdit removeAt(std::string_view text, std::size_t at, std::size_t caret) {
    BoxEdit edit;
    edit.rewrite = true;
    edit.text = RemoveChars(text, at, 1);
    // Removing the last character can leave the wanted caret beyond the new text, so it is held at
    // the end.
    edit.caret = caret < edit.text.size() ? caret : edit.text.size();
    return edit;
}

BoxEdit storeIt() {
    BoxEdit edit;
    edit.store = true;
    return edit;
}

// A box of one character class: stored, or its first bad character removed.
BoxEdit editClass(int textClass, std::string_view text) {
    // An empty box asks for neither a store nor a rewrite here.
    if (text.empty())
        return {};
    const int bad = FindBadFieldChar(textClass, text);
    if (bad < 0)
        return storeIt();
    return removeAt(text, static_cast<std::size_t>(bad), static_cast<std::size_t>(bad));
}

}  // namespace

int FindBadFieldChar(int textClass, std::string_view text) {
    switch (textClass) {
    case kClassDomain:
        return hostRules(text, kHostForbidden);
    case kClassFtpHost:
        return hostRules(text, kFtpHostForbidden);
    case kClassLogin:
        return firstOf(text, " ");
    case kClassSambaFolder:
    case kClassStorageFolder:
        return folderRules(text, '\\', kBackslashFolderForbidden);
    case kClassFtpFolder:
        return folderRules(text, '/', kFtpFolderForbidden);
    // A class without rules accepts every text.
    default:
        return -1;
    }
}

// Accepts unfinished addresses, so that typing is not interrupted: "192.168." gives -1.
// ParseIPv4Text is the test for a complete one.
int FindBadIPv4Char(std::string_view text) {
    if (const std::size_t twin = text.find(".."); twin != std::string_view::npos)
        return position(twin + 1);
    std::size_t start = 0;
    for (int part = 0;; ++part) {
        const std::size_t dot = text.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? text.size() : dot;
        const std::string_view piece = text.substr(start, end - start);
        // Doubled dots were dealt with above, so an empty part followed by a dot can only be the
        // first.
        if (piece.empty() && dot != std::string_view::npos)
            return position(dot);  // a leading dot
        // Checked before the digits are added up, which keeps the value at 999 or less.
        if (piece.size() > 3)
            return position(start + piece.size() - 1);
        unsigned value = 0;
        for (std::size_t i = 0; i < piece.size(); ++i) {
            if (!isDigit(piece[i]))
                return position(start + i);
            value = value * 10 + static_cast<unsigned>(piece[i] - '0');
        }
        // The last digit is the one to go: "1.2.300" gives 6, leaving 30.
        if (value > 255)
            return position(start + piece.size() - 1);
        if (dot == std::string_view::npos)
            return -1;
        start = dot + 1;
        // "1.2.3.4.5" gives 8, the start of the fifth part; "1.2.3.4." has nothing there and gives
        // 7, its last dot.
        if (part == 3)  // a fifth part, else the dot that would begin it
            return position(start < text.size() ? start : dot);
    }
}

bool ParseIPv4Text(std::string_view text) {
    std::size_t start = 0;
    unsigned total = 0;
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = text.find('.', start);
        // The first three parts must be followed by a dot and the fourth must not: "1.2.3" fails
        // at the third part, "1.2.3.4.5" at the fourth.
        if ((part < 3) != (dot != std::string_view::npos))
            return false;  // not exactly four parts
        const std::size_t end = dot == std::string_view::npos ? text.size() : dot;
        const std::string_view piece = text.substr(start, end - start);
        if (piece.empty() || piece.size() > 3)
            return false;
        unsigned value = 0;
        for (char c : piece) {
            if (!isDigit(c))
                return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255)
            return false;
        total += value;
        start = end + 1;
    }
    return total != 0;
}

// Five digits at most keep the value within 99999 before the range test. `port` is written only on
// success, and 0 is accepted.
bool ParseServerPort(std::string_view text, unsigned& port) {
    if (text.empty() || text.size() > 5)
        return false;
    unsigned value = 0;
    for (char c : text) {
        if (!isDigit(c))
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535)
        return false;
    port = value;
    return true;
}

std::string_view PathPlaceholder(char protocol, bool exportPage) {
    switch (protocol) {
    case kProtocolFtp:
        return exportPage ? kFtpExportPlaceholder : kFtpImportPlaceholder;
    case kProtocolSamba:
        return exportPage ? kSambaExportPlaceholder : kSambaImportPlaceholder;
    // Any other protocol gets the storage folder, the same for export and import.
    default:
        return kStoragePlaceholder;
    }
}

bool IsPathPlaceholder(std::string_view text) {
    for (std::string_view p : {kStoragePlaceholder, kFtpExportPlaceholder, kFtpImportPlaceholder,
                               kSambaExportPlaceholder, kSambaImportPlaceholder})
        if (text == p)
            return true;
    return false;
}

void StoreFieldText(std::uint8_t* field, std::size_t width, std::string_view text) {
    // A null field or a placeholder leaves the stored bytes as they were.
    if (!field || IsPathPlaceholder(text))
        return;
    setFixedText(field, width, text);
}

std::string RemoveChars(std::string_view text, std::size_t at, std::size_t count) {
    std::string result(text);
    // A position at or past the end changes nothing, where erase would throw beyond the end; a
    // count that reaches too far stops at the end.
    if (at < result.size())
        result.erase(at, count);
    return result;
}

std::string InsertText(std::string_view text, std::size_t capacity, std::size_t at, std::string_view inserted) {
    std::string result(text);
    result.insert(at < result.size() ? at : result.size(), inserted);
    // The capacity includes the terminator. With capacity 5, "XY" inserted into "abc" at 1 gives
    // "aXYbc", cut to "aXYb"; capacity 0 gives an empty text.
    const std::size_t limit = capacity > 0 ? capacity - 1 : 0;
    if (result.size() > limit)
        result.resize(limit);
    return result;
}

// Removes the whole run at the end, so "a//" gives "a" and a text made only of `c` becomes empty.
std::string TrimRight(std::string_view text, char c) {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == c)
        --end;
    return std::string(text.substr(0, end));
}

BoxEdit EditFolderPath(char protocol, std::string_view text) {
    const bool ftp = protocol == kProtocolFtp;
    const bool samba = protocol == kProtocolSamba;
    // The placeholder stays as it is: it is never stored, with or without a
    // separator in front.
    if (!samba && !IsPathPlaceholder(text)) {
        // FTP and storage folders start with their separator; Samba folders are left without one.
        // For FTP "data" becomes "/data" with the caret at 5, and an empty box becomes "/". This
        // returns before the character check, which falls to the next call.
        const char separator = ftp ? '/' : '\\';
        if (text.empty() || text.front() != separator) {
            // The user's text with the separator in front, whole: a text that
            // no longer fits the folder's field is the page's to refuse.
            BoxEdit edit;
            edit.rewrite = true;
            edit.text = separator + std::string(text);
            edit.caret = edit.text.size();
            return edit;
        }
    }
    const int textClass = ftp ? kClassFtpFolder : samba ? kClassSambaFolder : kClassStorageFolder;
    const int bad = FindBadFieldChar(textClass, text);
    if (bad >= 0)
        return removeAt(text, static_cast<std::size_t>(bad), static_cast<std::size_t>(bad) + 1);
    // A placeholder can get this far as well; StoreFieldText then drops it.
    return storeIt();
}

BoxEdit EditFtpHost(std::string_view text) {
    if (text.empty())
        return {};
    if (FindBadFieldChar(kClassFtpHost, text) < 0)
        return storeIt();
    const int bad = FindBadIPv4Char(text);
    if (bad < 0)
        return storeIt();
    return removeAt(text, static_cast<std::size_t>(bad), static_cast<std::size_t>(bad));
}

BoxEdit EditLogin(std::string_view text) { return editClass(kClassLogin, text); }

BoxEdit EditSambaDomain(std::string_view text) { return editClass(kClassDomain, text); }

}  // namespace daskor
