// The settings file Daskor.ini: the user's preferences and a little working
// state kept between runs (last task, recent tasks, the LAN port and
// interface, the folders of the text-command exchange), its writer and its
// two readers; and the recent-files list that it carries.
//
// The file is single-byte text in the ANSI code page, every line ended by one
// carriage return:
//   last task path / auto-preload / always on top / language name /
//   recent paths (newest first) / "[UPLOAD]" / TCP port / interface address /
//   wait time / "[DOWNLOAD]" / download folder / TCP port /
//   "[UPLOADFILE]" / upload file path
// Readers of the older layout stop after the wait time and ignore the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace daskor {

constexpr std::string_view kNoTaskPath = "Unknow";       // no task recorded / no folder chosen
constexpr std::string_view kDefaultPortText = "3000";
constexpr std::string_view kBuiltinLanguageName = "0";   // the built-in English texts
constexpr std::size_t kSettingsPathMax = 260;             // a path buffer of 261 bytes
constexpr std::size_t kLanguageNameKept = 49;
constexpr std::size_t kRecentMax = 10;                    // paths read from the file
constexpr std::size_t kRecentAdded = 4;                   // the list grows to at most 4 by itself
constexpr std::size_t kPortTextMax = 5;
constexpr std::size_t kInterfaceAddressMax = 19;
constexpr std::size_t kTransferPathMax = 255;             // download folder, upload file path
constexpr std::int32_t kDefaultWaitTime = 5;
constexpr std::size_t kSettingsFileMax = 1 << 20;         // more is not read

// The settings record, edited as a whole by the Preferences dialog.
struct SettingsRecord {
    std::string lastTaskPath{kNoTaskPath};
    bool autoPreload = false;
    bool alwaysOnTop = false;
    std::string languageName{kBuiltinLanguageName};  // display name of the language file

    bool operator==(const SettingsRecord& o) const {
        return lastTaskPath == o.lastTaskPath && autoPreload == o.autoPreload && alwaysOnTop == o.alwaysOnTop &&
               languageName == o.languageName;
    }
};

// Everything the settings file holds, as the program keeps it in memory.
struct DaskorSettings {
    SettingsRecord record;
    std::vector<std::string> recent;  // newest first
    std::string tcpPort;              // the terminals' LAN port; discovery uses the next one
    std::string interfaceAddress;     // dotted IPv4 of the interface last chosen, or empty
    std::int32_t waitTime = kDefaultWaitTime;
    std::string downloadFolder{kNoTaskPath};
    std::string uploadFilePath{kNoTaskPath};
};

// Whether `text` names a TCP port the program can use: decimal digits only,
// 1 to 65534 (the port after it must exist as well).
bool IsPortText(std::string_view text);

// The bytes of the settings file.
std::string FormatSettings(const DaskorSettings& settings);

// Whether a file can be opened for reading (a recent path is kept only then).
using FileOpensCheck = std::function<bool(const std::string& path)>;
bool FileOpensForReading(const std::string& path);

// Sets the record, the recent list, the TCP port, the interface address and
// the wait time from the file's text; `notRead` when the file did not exist,
// could not be opened or was empty.
void ParseSettings(DaskorSettings& settings, std::string_view text, bool notRead,
                   const FileOpensCheck& fileOpens = FileOpensForReading);
// Sets the download folder and the upload file path and takes the TCP port of
// the "[DOWNLOAD]" section.
void ParseTransferSections(DaskorSettings& settings, std::string_view text, bool notRead);

// The settings file in `appDataFolder`: "Velmora\Daskor.ini", the folder made
// when it is missing; empty when there is no such folder and it cannot be made.
std::string SettingsPathIn(const std::string& appDataFolder);
constexpr std::string_view kSettingsFolder = "Velmora";
constexpr std::string_view kSettingsFileName = "Daskor.ini";

// Reads the whole settings file; false when it counts as not read.
bool ReadSettingsFile(const std::string& path, std::string& text);
// 1 after the file was written whole, 0 when it cannot be created or written.
int WriteSettings(const std::string& path, const DaskorSettings& settings);
// Reads the file into `settings`; with `currentTaskPath` given and auto-preload
// set, the last task becomes the current task. Returns 1 when the file had content.
int LoadSettings(const std::string& path, DaskorSettings& settings, std::string* currentTaskPath,
                 const FileOpensCheck& fileOpens = FileOpensForReading);
// Only the transfer sections; returns 1 when the file had content.
int ReadTransferSettings(const std::string& path, DaskorSettings& settings);

// The recent list after `path` was opened or saved: the path first, then the
// others in their old order; a path not yet in the list lengthens it while it
// holds fewer than four.
void AddRecentPath(std::vector<std::string>& recent, const std::string& path);
// The menu text of recent path number `index` (from 0): "&1:  " and the path,
// a path of more than 40 characters as its first 15, "..." and its last 22.
std::string RecentItemText(std::size_t index, const std::string& path);

// The check of a language file's first bytes that the Preferences dialog makes:
// the text after the first "." in the first 11 bytes is exactly "02".
bool LanguageFileVersionOk(std::string_view head);
constexpr std::size_t kLanguageVersionHead = 11;

}  // namespace daskor
