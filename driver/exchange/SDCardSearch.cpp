// Terminal SD card search: the choice among the database folders the mounted
// disks hold (the platform gives the folders and the pause between passes).
#include "SDCardSearch.h"

#include <algorithm>

#include "DebugLogger.h"
#include "Timer.h"

namespace {

constexpr const char* kSearchSource = "SearchSDCard";

bool among(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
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
    while (timer.elapsed() < static_cast<double>(timeLimitSeconds)) {
        const std::vector<std::string> now = CardFolders(mounts);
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
        if (fresh.size() > 1) {
            log->message(kSearchSource, 'E', "More than one disk shows a terminal DB path: %s", joined(fresh).c_str());
            result.candidates = fresh;
            return result;
        }
        result.candidates = now;
        PauseBetweenCardPasses();
    }
    if (!result.candidates.empty())
        log->message(kSearchSource, 'E', "No new terminal DB path; there were only %s", joined(result.candidates).c_str());
    return result;
}

std::string CardStillShown(const CardSearchResult& result, const std::string& usedLast) {
    if (usedLast.empty() || !result.folder.empty() || result.candidates.size() != 1 ||
        result.candidates.front() != usedLast)
        return std::string();
    DebugLoggerNameSpace::DebugLogger::getSingleton()->message(
        kSearchSource, ' ', "Terminal DB path %s: the card used on the last exchange, still mounted", usedLast.c_str());
    return usedLast;
}
