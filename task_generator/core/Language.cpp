/*
 * Turns string ids into text for the user, from a slot table filled by a language file, with the
 * built-in strings behind it. InitLanguage drives the start-up path: ListLanguageFiles collects
 * paths and display names, LoadLanguageFile picks an entry by its display name, and
 * loadLanguageText writes the records into the slots. The flag loaded_ decides whether GetLangText
 * looks at the slots at all, and LoadLanguageFile does not set it, so a direct caller has to do
 * that itself. The message methods fetch their caption and text through the same lookup.
 */
#include "Language.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "BuiltinStrings.h"
#include "TaskFile.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace daskor {

namespace {

constexpr int kCaptionError = 2601;
constexpr int kTextLanguageTooOld = 4412;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// A decimal number as the id part of a record: leading blanks and line ends
// skipped, one sign, digits up to the first other character; no digits read as 0.
long readId(std::string_view part) {
    std::size_t i = 0;
    while (i < part.size() && isBlank(part[i]))
        ++i;
    bool negative = false;
    if (i < part.size() && (part[i] == '+' || part[i] == '-'))
        negative = part[i++] == '-';
    long value = 0;
    // Digits past the cap are consumed but not added, so the value cannot overflow: "12345678"
    // gives 1234567, which is still far outside the slot range and is rejected by the caller.
    for (; i < part.size() && std::isdigit(static_cast<unsigned char>(part[i])); ++i)
        if (value < 1000000L)
            value = value * 10 + (part[i] - '0');
    return negative ? -value : value;
}

bool sameTextNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

Language::Language() : slots_(static_cast<std::size_t>(kTextSlotCount) * kTextSlotSize, '\0') {}

// The message box pointer is kept, so messages still work after a reset, with built-in texts.
void Language::reset() {
    std::fill(slots_.begin(), slots_.end(), '\0');
    loaded_ = false;
    list_.clear();
    count_ = 0;
}

std::string_view Language::slot(int id) const {
    if (id < 0 || id >= kTextSlotCount)
        return {};
    const char* p = slots_.data() + static_cast<std::size_t>(id) * kTextSlotSize;
    // The bounded length keeps the view inside its own 256 bytes even if a slot held no zero.
    return {p, ::strnlen(p, kTextSlotSize)};
}

// ---------------------------------------------------------------- lookup

int Language::GetLangText(int id, char* buffer, std::size_t size) const {
    if (!buffer || size == 0)
        return 0;
    std::size_t length = 0;
    const std::string_view own = loaded_ ? slot(id) : std::string_view();
    // A slot that is empty, an id out of range and a table that is not loaded all lead to the
    // built-in string, so a partial translation shows English for its gaps.
    if (!own.empty()) {
        // The test on length + 1 keeps one byte free for the closing zero; with size 1 the result
        // is just that zero.
        for (std::size_t i = 0; i < own.size() && length + 1 < size; ++i) {
            // The two characters backslash and n in a language file stand for one line feed,
            // because a record ends at a real one. Built-in strings are copied unchanged.
            if (own[i] == '\\' && i + 1 < own.size() && own[i + 1] == 'n') {
                buffer[length++] = '\n';
                ++i;
            } else {
                buffer[length++] = own[i];
            }
        }
    } else if (const char* builtin = builtinString(id)) {
        for (; builtin[length] != '\0' && length + 1 < size; ++length)
            buffer[length] = builtin[length];
    }
    buffer[length] = '\0';
    return static_cast<int>(length);
}

std::string Language::GetLangText(int id) const {
    char buffer[kTextSlotSize];
    const int length = GetLangText(id, buffer, sizeof buffer);
    return std::string(buffer, static_cast<std::size_t>(length));
}

int Language::ShowLangMessage(int captionId, int textId, unsigned type) const {
    char caption[kMessageTextSize];
    char text[kMessageTextSize];
    if (GetLangText(captionId, caption, sizeof caption) == 0 || GetLangText(textId, text, sizeof text) == 0)
        return 0;
    // Without a message box the result is 0, the same as for a missing text, so callers must treat
    // 0 as "no answer".
    return messages_ ? messages_->show(text, caption, type) : 0;
}

int Language::ShowLangMessage(int captionId, int textId, const std::string& detail, unsigned type) const {
    const std::string caption = GetLangText(captionId);
    const std::string text = GetLangText(textId);
    if (caption.empty() || text.empty())
        return 0;
    return messages_ ? messages_->show(text + " " + detail, caption, type) : 0;
}

// ---------------------------------------------------------------- language files

int Language::ListLanguageFiles(const std::string& folder) {
    list_.clear();
    const std::vector<std::string> names = listFilesWithExtension(folder, ".lng");
    if (names.empty()) {
        count_ = -1;
        return count_;
    }
    for (const std::string& name : names) {
        if (list_.size() >= kLanguageListMax)
            break;
        LanguageEntry entry;
        entry.path = joinPath(folder, name);
        if (entry.path.size() >= kLanguagePathSize)
            continue;  // does not fit a path of the list
        FilePtr file(std::fopen(entry.path.c_str(), "rb"));
        if (!file) {
            // One file that cannot be opened ends the listing with -1. Entries gathered before it
            // stay in list_, but LoadLanguageFile treats a negative count as no entries.
            count_ = -1;
            return count_;
        }
        char head[kLanguageHeadRead];
        const std::size_t n = std::fread(head, 1, sizeof head, file.get());
        std::size_t begin = 0;
        while (begin < n && head[begin] == '\r')
            ++begin;
        if (begin == n)
            continue;  // nothing but carriage returns
        std::size_t end = begin;
        while (end < n && head[end] != '\r' && head[end] != '\0')
            ++end;
        entry.name.assign(head + begin, end - begin);
        // The shortened name is the one LoadLanguageFile compares, so a stored choice must have
        // gone through the same cut: 50 characters stay whole, 51 become 49.
        if (entry.name.size() > kLanguageNameMax)
            entry.name.resize(kLanguageNameMax - 1);
        list_.push_back(std::move(entry));
    }
    count_ = static_cast<int>(list_.size());
    return count_;
}

int Language::LoadLanguageFile(int count, std::string& chosenName) {
    // A count of zero or less gives no entries, and one larger than the list is limited to it, so
    // the index below stays valid.
    const std::size_t entries = count > 0 ? std::min(static_cast<std::size_t>(count), list_.size()) : 0;
    for (std::size_t i = 0; i < entries; ++i) {
        const LanguageEntry& entry = list_[i];
        if (entry.name != chosenName)
            continue;
        FilePtr file(std::fopen(entry.path.c_str(), "rb"));
        // A file that cannot be opened does not end the search; a later entry with the same
        // display name can still be used.
        if (!file)
            continue;
        // One byte more than the largest file, so the text is always terminated.
        std::unique_ptr<char[]> data(new char[kLanguageFileMax + 1]);
        const std::size_t n = std::fread(data.get(), 1, kLanguageFileMax, file.get());
        data[n] = '\0';
        if (n == 0)
            continue;  // empty or unreadable
        // A wrong header ends the search at once. It is detected before a slot is written, so the
        // table is unchanged when the message looks up its own texts.
        if (loadLanguageText(data.get(), n) == TextLoad::wrongHeader) {
            ShowLangMessage(kCaptionError, kTextLanguageTooOld, kMessageIconError);
            chosenName.clear();
            return 0;
        }
        return 1;
    }
    return 0;
}

void Language::InitLanguage(const std::string& folder, std::string& chosenName) {
    const int count = ListLanguageFiles(folder);
    // A count of -1 passes the first test but loads nothing, so loaded_ still becomes false. Slots
    // left from an earlier load are then ignored by GetLangText, not erased.
    loaded_ = count != 0 && LoadLanguageFile(count, chosenName) == 1;
}

// Slots without a record in the file keep their content; a caller that wants a fresh table calls
// reset() first. The text ends at the first zero byte, even if size is larger.
Language::TextLoad Language::loadLanguageText(const char* data, std::size_t size) {
    const std::string_view text(data, ::strnlen(data, size));
    if (text.substr(0, kLanguageHeader.size()) != kLanguageHeader)
        return TextLoad::wrongHeader;
    std::size_t pos = text.find('\n');
    if (pos == std::string_view::npos)
        return TextLoad::loaded;
    ++pos;
    while (pos < text.size()) {
        // Equals signs in front of an id are skipped, so they do not produce a record with an
        // empty id part.
        while (pos < text.size() && text[pos] == '=')
            ++pos;
        const std::size_t equals = text.find('=', pos);
        if (equals == std::string_view::npos)
            break;
        // The id part runs from the end of the previous record to the equals sign and may contain
        // line ends; readId skips them, so an empty line before "12=" still gives 12.
        const long id = readId(text.substr(pos, equals - pos));
        const bool known = id >= 0 && id < kTextSlotCount;
        pos = equals + 1;
        if (pos >= text.size()) {
            // The file ends after the equals sign: no text.
            if (known)
                slotData(static_cast<int>(id))[0] = '\0';
            break;
        }
        const std::size_t lineEnd = text.find('\n', pos);
        const std::size_t end = lineEnd == std::string_view::npos ? text.size() : lineEnd;
        if (known) {
            // The text without its last character (the line end's carriage
            // return); an empty text clears the slot.
            const std::size_t length = end - pos;
            // For "12=Open\r\n" the length is 5 and 4 characters are kept, "Open". The limit of
            // 254 puts the closing zero at index 254 at the latest, inside the 256-byte slot.
            const std::size_t keep = std::min(length > 0 ? length - 1 : 0, kSlotTextMax);
            char* slot = slotData(static_cast<int>(id));
            std::memcpy(slot, text.data() + pos, keep);
            slot[keep] = '\0';
        }
        pos = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
    }
    return TextLoad::loaded;
}

// ---------------------------------------------------------------- helpers

std::size_t FindTextEnd(std::string_view text, std::string_view pattern) {
    if (text.empty() || pattern.empty())
        return 0;
    const std::size_t at = text.find(pattern);
    return at == std::string_view::npos ? 0 : at + pattern.size();
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    const char last = folder.back();
    // Both separators are accepted on either platform, so a folder that already ends in one does
    // not get a second.
    if (last == '/' || last == '\\')
        return folder + name;
#ifdef _WIN32
    return folder + '\\' + name;
#else
    return folder + '/' + name;
#endif
}

std::vector<std::string> listFilesWithExtension(const std::string& folder, std::string_view extension) {
    std::vector<std::string> names;
    auto matches = [&](const std::string& name) {
        // The size test must come first, as it keeps the subtraction from wrapping. Being strict,
        // it also rejects a file named just ".lng".
        return name.size() > extension.size() &&
               sameTextNoCase(std::string_view(name).substr(name.size() - extension.size()), extension);
    };
#ifdef _WIN32
    WIN32_FIND_DATAA found;
    const std::string pattern = joinPath(folder, "*" + std::string(extension));
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        // The Windows wildcard can also match through short 8.3 names, for example a longer
        // extension that starts with the same three letters, so the name is checked again.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && matches(found.cFileName))
            names.emplace_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
#else
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
    if (!dir)
        return names;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string name = e->d_name;
        struct stat st;
        if (matches(name) && ::stat(joinPath(folder, name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            names.push_back(name);
    }
#endif
    // Directory order is not guaranteed. Sorting makes it predictable which files fit into the
    // limited language list and which of two equal display names is found first.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace daskor
