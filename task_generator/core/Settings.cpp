/*
 * Turns the program's settings into text lines ended by carriage returns and back, and reads and
 * writes the file that holds them. The first four lines are known by position, recent task paths
 * follow up to the upload marker, and the transfer values are found by their section markers.
 * LoadSettings runs two parsers over the same text: ParseSettings takes the record, the recent
 * list and the upload section, then ParseTransferSections takes the download and upload-file
 * sections. Both write the TCP port, so their order matters. Helpers at the end maintain the
 * recent list and check a language file's version.
 */
#include "Settings.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Language.h"
#include "TaskFile.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace daskor {

namespace {

constexpr std::string_view kUploadMarker = "[UPLOAD]";
constexpr std::string_view kDownloadMarker = "[DOWNLOAD]";
constexpr std::string_view kUploadFileMarker = "[UPLOADFILE]";
constexpr std::size_t kLineBufferSize = 261;

// The lines of the file: split at carriage returns; the piece after the last
// carriage return is a line only when it is not empty.
std::vector<std::string_view> splitLines(std::string_view text) {
    // The views point into `text`, which must outlive them.
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find('\r', begin);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(begin));
            break;
        }
        // Empty lines in the middle are kept, since later values are found by position: "a\r\rb"
        // gives "a", "" and "b", while "a\r" gives just "a".
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

bool contains(std::string_view line, std::string_view marker) { return line.find(marker) != std::string_view::npos; }

// A flag line: set unless its first character is "0".
bool flagOf(std::string_view line) { return line.empty() || line.front() != '0'; }

// A decimal integer as the C library reads one: leading blanks, a sign,
// digits up to the first other character; no digits give 0. Clamped to 32 bits.
std::int32_t decimalOf(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n' || line[i] == '\v' ||
                               line[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-'))
        negative = line[i++] == '-';
    long long value = 0;
    // Stopping at 2147483648, one above INT_MAX, keeps a long row of digits from overflowing and
    // still lets a negative number reach INT_MIN exactly.
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (line[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    value = negative ? -value : value;
    return static_cast<std::int32_t>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// A path or folder from the file, or nothing when it does not fit the
// program's buffer of that value.
bool fits(std::string_view value, std::size_t max) { return value.size() <= max; }

std::string_view firstChars(std::string_view text, std::size_t n) { return text.substr(0, std::min(n, text.size())); }

}  // namespace

bool IsPortText(std::string_view text) {
    // Limiting the length first also keeps the sum below small.
    if (text.empty() || text.size() > kPortTextMax)
        return false;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    // "0" and "65535" are refused, "1" and "65534" accepted.
    return value >= 1 && value <= 65534;
}

bool FileOpensForReading(const std::string& path) {
    if (path.empty())
        return false;
#ifdef _WIN32
    // Only read sharing is allowed, so a file that another program holds open for writing counts
    // as one that does not open.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
#else
    FilePtr file(std::fopen(path.c_str(), "rb"));
    return static_cast<bool>(file);
#endif
}

// The order of the lines is the file format: ParseSettings and ParseTransferSections count lines
// from the start or from a marker, so a line added or moved here must be matched in both.
std::string FormatSettings(const DaskorSettings& settings) {
    std::string text;
    auto line = [&text](std::string_view value) {
        // Each line is formatted into a buffer of 261 bytes.
        text.append(firstChars(value, kLineBufferSize - 1));
        text += '\r';
    };
    auto number = [&line](long value) { line(std::to_string(value)); };
    const SettingsRecord& r = settings.record;
    line(r.lastTaskPath);
    number(r.autoPreload ? 1 : 0);
    number(r.alwaysOnTop ? 1 : 0);
    line(r.languageName);
    // The number of recent paths is not stored; the upload marker ends the list.
    for (const std::string& path : settings.recent)
        if (!path.empty())
            line(path);
    line(kUploadMarker);
    line(settings.tcpPort);
    line(settings.interfaceAddress);
    number(settings.waitTime);
    line(kDownloadMarker);
    line(settings.downloadFolder);
    // The port is written a second time because the download section is read on its own, with the
    // port two lines after its marker.
    line(settings.tcpPort);
    line(kUploadFileMarker);
    line(settings.uploadFilePath);
    return text;
}

// Resets the record and the recent list before anything is read, so a short file leaves defaults
// for the missing lines. With `notRead` the port, address and wait time are left as they were.
void ParseSettings(DaskorSettings& settings, std::string_view text, bool notRead, const FileOpensCheck& fileOpens) {
    settings.record = SettingsRecord{};
    settings.recent.clear();
    if (notRead)
        return;
    const std::vector<std::string_view> lines = splitLines(text);
    const std::size_t n = lines.size();
    SettingsRecord& r = settings.record;
    // A path that is too long is replaced as a whole, since a cut path would name a different
    // file.
    if (n > 0)
        r.lastTaskPath = fits(lines[0], kSettingsPathMax) ? std::string(lines[0]) : std::string(kNoTaskPath);
    if (n > 1)
        r.autoPreload = flagOf(lines[1]);
    if (n > 2)
        r.alwaysOnTop = flagOf(lines[2]);
    if (n > 3)
        r.languageName = std::string(firstChars(lines[3], kLanguageNameKept));

    // Recent paths up to the marker; at most ten lines are looked at.
    std::size_t i = 4;
    std::size_t examined = 0;
    while (i < n && !contains(lines[i], kUploadMarker)) {
        // Lines that were looked at count towards the limit even if their file did not open. The
        // rest are skipped up to the marker, so that the upload section is still found.
        if (examined == kRecentMax) {
            while (i < n && !contains(lines[i], kUploadMarker))
                ++i;
            break;
        }
        const std::string path(lines[i]);
        // Without a check function no recent path is taken.
        if (fits(path, kSettingsPathMax) && fileOpens && fileOpens(path))
            settings.recent.push_back(path);
        ++examined;
        ++i;
    }
    // The closing bracket is part of the marker, so "[UPLOADFILE]" does not match it. Without a
    // marker `i` equals `n`, and the values below get their defaults.
    if (i < n)
        ++i;  // past the marker

    // A port the program cannot use is not taken.
    const std::string_view port = i < n ? firstChars(lines[i], kPortTextMax) : std::string_view();
    settings.tcpPort = IsPortText(port) ? std::string(port) : std::string(kDefaultPortText);
    // The index may run past the end from here on; each read tests it first.
    ++i;
    settings.interfaceAddress = i < n ? std::string(firstChars(lines[i], kInterfaceAddressMax)) : std::string();
    ++i;
    settings.waitTime = i < n ? decimalOf(lines[i]) : kDefaultWaitTime;
}

// An unread file gives kNoTaskPath for both paths, whereas a file that was read but lacks a
// section gives an empty one.
void ParseTransferSections(DaskorSettings& settings, std::string_view text, bool notRead) {
    settings.uploadFilePath = std::string(kNoTaskPath);
    settings.downloadFolder = std::string(kNoTaskPath);
    if (notRead) {
        settings.tcpPort = std::string(kDefaultPortText);
        return;
    }
    settings.uploadFilePath.clear();
    settings.downloadFolder.clear();
    const std::vector<std::string_view> lines = splitLines(text);
    // Finds the first line that contains the marker and returns the line `offset` places after it,
    // or null when the file ends before that.
    auto lineAfter = [&lines](std::string_view marker, std::size_t offset) -> const std::string_view* {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (contains(lines[i], marker))
                return i + offset < lines.size() ? &lines[i + offset] : nullptr;
        return nullptr;
    };
    if (const std::string_view* folder = lineAfter(kDownloadMarker, 1)) {
        // A folder longer than the program's buffer is not taken.
        if (fits(*folder, kTransferPathMax))
            settings.downloadFolder = std::string(*folder);
    }
    if (const std::string_view* port = lineAfter(kDownloadMarker, 2)) {
        const std::string_view cut = firstChars(*port, kPortTextMax);
        // An unusable or missing port leaves the earlier one in place, which in LoadSettings is
        // the one from the upload section; a usable port replaces it.
        if (IsPortText(cut))
            settings.tcpPort = std::string(cut);
    }
    if (const std::string_view* path = lineAfter(kUploadFileMarker, 1)) {
        if (fits(*path, kTransferPathMax))
            settings.uploadFilePath = std::string(*path);
    }
}

// Makes the settings folder if it is missing, but not the folders above it. An empty result means
// there is no usable place for the file, and the read and write functions here refuse an empty
// path.
std::string SettingsPathIn(const std::string& appDataFolder) {
    if (appDataFolder.empty())
        return {};
    const std::string folder = joinPath(appDataFolder, std::string(kSettingsFolder));
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (!CreateDirectoryA(folder.c_str(), nullptr))
            return {};
    } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return {};
    }
#else
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) {
        if (::mkdir(folder.c_str(), 0755) != 0)
            return {};
    } else if (!S_ISDIR(st.st_mode)) {
        return {};
    }
#endif
    return joinPath(folder, std::string(kSettingsFileName));
}

// An empty file counts as not read, so the callers fall back to the same defaults as for a missing
// one.
bool ReadSettingsFile(const std::string& path, std::string& text) {
    text.clear();
    if (path.empty())
        return false;
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    char buffer[4096];
    std::size_t n = 0;
    // The last block is cut so that the text never exceeds kSettingsFileMax; what follows in the
    // file is ignored.
    while (text.size() < kSettingsFileMax && (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        text.append(buffer, std::min(n, kSettingsFileMax - text.size()));
    return !text.empty();
}

int WriteSettings(const std::string& path, const DaskorSettings& settings) {
    if (path.empty())
        return 0;
    const std::string text = FormatSettings(settings);
#ifdef _WIN32
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    DWORD written = 0;
    // The call can succeed with fewer bytes than asked for, so the count is compared too.
    const bool whole = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                       written == text.size();
    // The close stands first in the condition, so the handle is closed even after a failed write.
    return CloseHandle(file) && whole ? 1 : 0;
#else
    FilePtr file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return 0;
    const bool whole = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // Written data may still sit in the stream's buffer; the flush brings out an error that the
    // write did not show.
    return std::fflush(file.get()) == 0 && whole ? 1 : 0;
#endif
}

// Returns 1 if the file was read and 0 if not; `settings` is filled in both cases.
int LoadSettings(const std::string& path, DaskorSettings& settings, std::string* currentTaskPath,
                 const FileOpensCheck& fileOpens) {
    std::string text;
    const bool read = ReadSettingsFile(path, text);
    ParseSettings(settings, text, !read, fileOpens);
    // The caller's path is left alone unless preloading is on and a last task is known.
    if (currentTaskPath && settings.record.autoPreload && settings.record.lastTaskPath != kNoTaskPath)
        *currentTaskPath = settings.record.lastTaskPath;
    ParseTransferSections(settings, text, !read);
    return read ? 1 : 0;
}

// Refreshes the two transfer paths and the port, leaving the record and the recent list untouched.
int ReadTransferSettings(const std::string& path, DaskorSettings& settings) {
    std::string text;
    const bool read = ReadSettingsFile(path, text);
    ParseTransferSections(settings, text, !read);
    return read ? 1 : 0;
}

// Puts `path` first and keeps the order of the others. With A, B, C, adding B gives B, A, C;
// adding D gives D, A, B, C while there is room, and D, A, B once the list is full.
void AddRecentPath(std::vector<std::string>& recent, const std::string& path) {
    const auto found = std::find(recent.begin(), recent.end(), path);
    std::size_t size = recent.size();
    // The list grows just for a new path below the limit; a list that is already longer keeps its
    // length.
    if (found == recent.end() && size < kRecentAdded)
        ++size;
    std::vector<std::string> next;
    next.reserve(size);
    // The new list is built apart from the old one, so `path` may refer to an entry of `recent`.
    next.push_back(path);
    for (auto it = recent.begin(); it != recent.end() && next.size() < size; ++it)
        if (it != found)
            next.push_back(*it);
    recent = std::move(next);
}

std::string RecentItemText(std::size_t index, const std::string& path) {
    std::string text = "&" + std::to_string(index + 1) + ":  ";
    if (path.size() <= 40)
        return text + path;
    // The first 15 characters, three dots and the last 22 make exactly 40, so the drive or root
    // and the file name's end stay visible.
    return text + path.substr(0, 15) + "..." + path.substr(path.size() - 22);
}

bool LanguageFileVersionOk(std::string_view head) {
    head = firstChars(head, kLanguageVersionHead);
    // Text after a zero byte is ignored; without one the whole head is kept.
    head = head.substr(0, std::min(head.size(), head.find('\0')));
    const std::size_t dot = head.find('.');
    // What follows the first dot must be exactly "02": "1.02" passes, "1.2" and "1.02.1" do not.
    return dot != std::string_view::npos && head.substr(dot + 1) == "02";
}

}  // namespace daskor
