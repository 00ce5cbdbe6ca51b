// Finding the terminal's SD card among the disks mounted on the host.
//
// A DOS terminal told to show its SD card appears as a USB disk; its database
// folder is "DK/DBF" on that disk. SearchSDCard looks for the folder under every
// mounted SCSI-class disk (device name containing "/dev/sd") until the time
// limit, taking the mount list afresh on every pass, and takes only a folder
// that appeared after the terminal was told to show its card.
// (SDCardSearch.cpp: the search and the choice of the mount list;
// SDCardSearch_posix.cpp: the system's mount list and the card folders.)
//
// Windows (platform/win/SDCardSearch_win.cpp): the mount list is the drive
// list, each entry's device the drive type name ("removable", "fixed" ...) and
// its mount point the drive ("E:"); the card is a removable drive other than
// A:, B: and C: holding "\DK\DBF", and the result ends in a backslash. A
// mount table file (readMountTable) there lists drives, one per line: type,
// blank, root.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct MountEntry {
    std::string device;      // mounted device, e.g. "/dev/sdb1"
    std::string mountPoint;  // where it is mounted (spaces and all)
};

// The waits of a card road: the pause after the terminal was told to show
// its card, while the card comes up on the host, and each of the (up to
// two) searches for it.
struct CardWaits {
    int diskModePauseMs = 3000;
    long searchSeconds = 15;
};

// Gives the current mount list, in the system's order.
using MountListSource = std::function<std::vector<MountEntry>()>;

// Reads a mount table in the fstab format of /proc/self/mounts (getmntent);
// an unreadable file gives an empty list. Windows: a drive list file.
std::vector<MountEntry> readMountTable(const char* path);

// readMountTable("/proc/self/mounts"); Windows: the system's drives.
std::vector<MountEntry> systemMountList();

// The mount list a card search uses: `own` when it is set (a device or the
// driver given its own list), else systemMountList.
MountListSource chooseMountList(const MountListSource& own);

// True when the path exists and is a directory.
bool DirExists(const char* path);

// The terminal's database folder on each mounted disk that holds one, in the
// order of the mount list, each once: the mount point + "/DK/DBF" + "/" of
// every disk whose device name contains "/dev/sd" (Windows: drive + "\DK\DBF\"
// of every removable drive other than A:, B: and C:).
std::vector<std::string> CardFolders(const MountListSource& mounts);

// What a search for the terminal's card found: the card's database folder,
// or none and the folders that may be the card but cannot be told from it.
struct CardSearchResult {
    std::string folder;                   // ends with the separator; empty when none was taken
    std::vector<std::string> candidates;  // no folder: the folders there were, in list order
    bool appeared = false;                // no folder: the candidates are new, more than one of them
};

// The card of a terminal that was told to show it ("OPSD") after `known` was
// taken (CardFolders just before): the one database folder that has appeared
// since. A disk that was mounted already may be another terminal's card or a
// copy, and is never taken. The mount list is taken afresh on every pass; a
// folder that goes away leaves `known`, so a card shown again counts as new.
// The search ends when exactly one new folder is there (the result), when
// more than one are (no folder; they are the candidates, `appeared`), or at
// the time limit (no folder; the candidates are the folders there were, all
// known).
// `known` keeps what the search saw, for a search that follows. A limit of
// 0 or less ends at once, without a pass.
CardSearchResult SearchSDCard(long timeLimitSeconds, const MountListSource& mounts, std::vector<std::string>& known);

// What a card's database folder holds: every entry's name and kind, and of
// each file its size, the time of its last change and a hash of its bytes,
// in name order; "" when the folder or one of its files cannot be read.
// The same text later means the same card as it was then: the folder path
// alone cannot tell a card from another mounted at the same place (the same
// volume label on Linux, the same drive letter on Windows), nor from the
// same card changed by the terminal in between.
std::string CardFolderState(const std::string& folder);

// A card that stays shown: the system may keep the terminal's card mounted
// (still mounted since the last exchange of the terminal's line used it),
// so that it never appears anew. When the searches took no folder and none
// appeared, the folder `usedLast` (the card the line used whole on its last
// exchange with a card, which no other line has taken since) when it is
// among the folders there, disks beside it or not, and still holds what that
// exchange left (`stateLeft`, CardFolderState then); otherwise "" (a disk
// mounted before stays untaken).
std::string CardStillShown(const CardSearchResult& result, const std::string& usedLast, const std::string& stateLeft);

// The pause between two passes of the search (Windows: also the message pump).
void PauseBetweenCardPasses();
