// Terminal SD card search: the choice among the database folders the mounted
// disks hold (the platform gives the folders and the pause between passes).
#include "SDCardSearch.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "DebugLogger.h"
#include "FileSystem.h"
#include "Timer.h"

namespace {

constexpr const char* kSearchSource = "SearchSDCard";

bool among(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// FNV-1a over the file's bytes; false when it cannot be read whole.
bool hashFile(const std::string& path, std::uint64_t& hash) {
    // The deleter closes the file on every way out; unique_ptr does not call it for a null
    // pointer, so a failed open needs no extra care.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenFile(path, "rb"), &std::fclose);
    if (!file) return false;
    hash = 14695981039346656037ull;
    std::vector<unsigned char> buffer(65536);
    std::size_t n = 0;
    // fread gives 0 both at the end and on a read error, so only the ferror test below tells a
    // whole file from a broken read. An empty file succeeds with the starting value as its hash.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0)
        for (std::size_t i = 0; i < n; ++i) hash = (hash ^ buffer[i]) * 1099511628211ull;
    return std::ferror(file.get()) == 0;
}

std::string joined(const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& item : list) text += (text.empty() ? "" : ", ") + item;
    return text;
}

}  // namespace

MountListSource chooseMountList(const MountListSource& own) {
    if (own) return own;
    return systemMountList;
}

CardSearchResult SearchSDCard(long timeLimitSeconds, const MountListSource& mounts, std::vector<std::string>& known) {
    DebugLoggerNameSpace::Profiler profiler(kSearchSource);
    DebugLoggerNameSpace::DebugLogger* log = DebugLoggerNameSpace::DebugLogger::getSingleton();
    Timer timer;
    CardSearchResult result;
    // The limit is checked between passes only, so a search may overrun it by one pass and its
    // pause.
    while (timer.elapsed() < static_cast<double>(timeLimitSeconds)) {
        const std::vector<std::string> now = CardFolders(mounts);
        // With A in known, a pass that does not show A drops it; when A is back on a later pass it
        // is fresh and can be taken.
        known.erase(std::remove_if(known.begin(), known.end(), [&](const std::string& k) { return !among(now, k); }),
                    known.end());
        std::vector<std::string> fresh;
        for (const std::string& folder : now)
            if (!among(known, folder)) fresh.push_back(folder);
        if (fresh.size() == 1) {
            log->message(kSearchSource, ' ', "Terminal DB path found at %s", fresh.front().c_str());
            result.folder = fresh.front();
            result.candidates.clear();
            return result;
        }
        // The new folders are not added to known, so a following search with the same list still
        // sees them as new while they stay mounted.
        if (fresh.size() > 1) {
            log->message(kSearchSource, 'E', "More than one disk shows a terminal DB path: %s", joined(fresh).c_str());
            result.candidates = fresh;
            result.appeared = true;
            return result;
        }
        // Nothing was fresh, so all of these are in known. Each pass overwrites the one before, so
        // a timeout reports the folders of the final pass.
        result.candidates = now;
        PauseBetweenCardPasses();
    }
    if (!result.candidates.empty())
        log->message(kSearchSource, 'E', "No new terminal DB path; there were only %s", joined(result.candidates).c_str());
    return result;
}

std::string CardFolderState(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> entries;
    std::error_code error;
    // With an error_code the iterator does not throw on a failed open or step: the loop ends and
    // the check after it gives the empty text.
    for (fs::directory_iterator it(FilePath(folder), error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        std::string entry = path.filename().u8string();
        // This looks at a symbolic link itself, not its target, so a link is recorded as other;
        // subfolders too are recorded by name and type without going into them.
        const fs::file_status status = it->symlink_status(error);
        if (error) return std::string();
        if (!fs::is_regular_file(status)) {
            entry += "\tother " + std::to_string(static_cast<int>(status.type()));
        } else {
            const std::uintmax_t size = it->file_size(error);
            const fs::file_time_type changed = it->last_write_time(error);
            std::uint64_t hash = 0;
            if (error || !hashFile(path.u8string(), hash)) return std::string();
            entry += "\tfile " + std::to_string(size) + " " + std::to_string(changed.time_since_epoch().count()) + " " +
                     std::to_string(hash);
        }
        entries.push_back(entry);
    }
    if (error) return std::string();
    // The order of directory entries is unspecified, so unsorted text could differ for an
    // unchanged card.
    std::sort(entries.begin(), entries.end());
    // The folder line keeps the state of an empty folder apart from the empty text that means
    // failure.
    std::string state = folder + "\n";
    for (const std::string& entry : entries) state += entry + "\n";
    return state;
}

std::string CardStillShown(const CardSearchResult& result, const std::string& usedLast, const std::string& stateLeft) {
    // An empty stateLeft must be refused here: a read that failed then and one that fails now
    // would both give empty text and compare equal. These tests also come before the costly part,
    // reading and hashing the whole folder.
    if (usedLast.empty() || stateLeft.empty() || !result.folder.empty() || result.appeared ||
        !among(result.candidates, usedLast))
        return std::string();
    DebugLoggerNameSpace::DebugLogger* log = DebugLoggerNameSpace::DebugLogger::getSingleton();
    if (CardFolderState(usedLast) != stateLeft) {
        log->message(kSearchSource, '!', "Terminal DB path %s: not as the last exchange left it, another card or changed",
                     usedLast.c_str());
        return std::string();
    }
    log->message(kSearchSource, ' ', "Terminal DB path %s: the card used on the last exchange, still mounted", usedLast.c_str());
    return usedLast;
}
