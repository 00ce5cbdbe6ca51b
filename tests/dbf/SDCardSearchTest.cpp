// Terminal SD card search over mount lists given by the test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "SDCardSearch.h"

namespace {

// A temporary folder removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/sdcard_test_XXXXXX";
        const char* made = mkdtemp(tmpl);
        EXPECT_NE(made, nullptr);
        path_ = made ? made : "";
    }
    ~TempDir() {
        if (!path_.empty())
            std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string& path() const { return path_; }

    std::string mkdirs(const std::string& rel) const {
        std::string p = path_;
        size_t start = 0;
        while (start <= rel.size()) {
            size_t slash = rel.find('/', start);
            if (slash == std::string::npos)
                slash = rel.size();
            p += "/" + rel.substr(start, slash - start);
            ::mkdir(p.c_str(), 0755);
            start = slash + 1;
        }
        return p;
    }
    void touch(const std::string& rel) const { std::ofstream(path_ + "/" + rel) << "x"; }

private:
    std::string path_;
};

MountListSource listOf(std::vector<MountEntry> entries) {
    return [entries] { return entries; };
}

}  // namespace

// A search that knows no folder from before: the one folder there is the card's.
CardSearchResult searchFresh(long seconds, const MountListSource& mounts) {
    std::vector<std::string> known;
    return SearchSDCard(seconds, mounts, known);
}

TEST(SDCardSearch, FindsTheCardFolderThroughTheMountList) {
    TempDir t;
    const std::string card = t.mkdirs("card");
    t.mkdirs("card/DK/DBF");
    const MountListSource mounts = listOf({{"/dev/sda1", t.path() + "/nothing"}, {"/dev/sdb1", card}});
    EXPECT_EQ(CardFolders(mounts), std::vector<std::string>{card + "/DK/DBF/"});
    const CardSearchResult result = searchFresh(5, mounts);
    EXPECT_EQ(result.folder, card + "/DK/DBF/");
    EXPECT_TRUE(result.candidates.empty());
}

TEST(SDCardSearch, CandidatesThatDoNotCount) {
    TempDir t;
    t.mkdirs("plainfile/DK");
    t.touch("plainfile/DK/DBF");           // a regular file named DBF
    t.mkdirs("network/DK/DBF");            // holds the folder, but is no disk
    t.mkdirs("lower/DK/dbf");              // other letter case
    struct Case {
        MountEntry entry;
    } cases[] = {
        {{"/dev/sdc1", t.path() + "/plainfile"}},
        {{"server:/export", t.path() + "/network"}},
        {{"tmpfs", t.path() + "/network"}},
        {{"/dev/sdd1", t.path() + "/lower"}},
        {{"/dev/sde1", t.path() + "/missing"}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(CardFolders(listOf({c.entry})).empty()) << c.entry.device << " " << c.entry.mountPoint;
        const CardSearchResult result = searchFresh(1, listOf({c.entry}));
        EXPECT_EQ(result.folder, "") << c.entry.device << " " << c.entry.mountPoint;
        EXPECT_TRUE(result.candidates.empty());
    }
}

// Two disks that both hold the folder, with no way to tell which the
// terminal showed: neither is taken, both are named; the same disk listed
// twice is one.
TEST(SDCardSearch, TwoNewCardFoldersAreNamedAndNeitherIsTaken) {
    TempDir t;
    const std::string a = t.mkdirs("a"), b = t.mkdirs("b");
    t.mkdirs("a/DK/DBF");
    t.mkdirs("b/DK/DBF");
    const CardSearchResult result = searchFresh(5, listOf({{"/dev/sdb1", b}, {"/dev/sda1", a}, {"/dev/sdc1", b}}));
    EXPECT_EQ(result.folder, "");
    EXPECT_EQ(result.candidates, (std::vector<std::string>{b + "/DK/DBF/", a + "/DK/DBF/"}));
    EXPECT_TRUE(result.appeared);
}

// A disk mounted before the terminal was told to show its card is never
// taken for it: the search waits for the card to appear, and names the old
// disk when it does not.
TEST(SDCardSearch, ADiskMountedBeforeIsNeverTaken) {
    TempDir t;
    const std::string old = t.mkdirs("old"), card = t.mkdirs("card");
    t.mkdirs("old/DK/DBF");
    t.mkdirs("card/DK/DBF");
    std::vector<MountEntry> list = {{"/dev/sda1", old}};
    const MountListSource mounts = [&list] { return list; };
    std::vector<std::string> known = CardFolders(mounts);
    ASSERT_EQ(known, std::vector<std::string>{old + "/DK/DBF/"});

    CardSearchResult result = SearchSDCard(1, mounts, known);
    EXPECT_EQ(result.folder, "");
    EXPECT_EQ(result.candidates, std::vector<std::string>{old + "/DK/DBF/"});
    EXPECT_FALSE(result.appeared);

    list.push_back({"/dev/sdb1", card});
    result = SearchSDCard(5, mounts, known);
    EXPECT_EQ(result.folder, card + "/DK/DBF/");
}

// What a card's database folder holds tells the card as an exchange left
// it: the same folder read again gives the same text; a file's bytes changed
// (its size and time of change put back), a file added or taken away, or
// another card with its own files in the same place give another; a folder
// that cannot be read gives "".
TEST(SDCardSearch, TheStateOfACardFolderChangesWithWhatItHolds) {
    TempDir t;
    const std::string folder = t.mkdirs("card/DK/DBF") + "/";
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(folder + name, std::ios::binary) << bytes;
    };
    write("DBF01.DB0", "records 1");
    write("DBF01.DB1", "index 1");
    const std::string left = CardFolderState(folder);
    ASSERT_NE(left, "");
    EXPECT_EQ(CardFolderState(folder), left);

    struct stat before {};
    ASSERT_EQ(::stat((folder + "DBF01.DB0").c_str(), &before), 0);
    write("DBF01.DB0", "records 2");
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "DBF01.DB0").c_str(), times, 0), 0);
    EXPECT_NE(CardFolderState(folder), left);
    write("DBF01.DB0", "records 1");
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "DBF01.DB0").c_str(), times, 0), 0);
    EXPECT_EQ(CardFolderState(folder), left);

    write("DBF02.DB0", "records of 2");
    EXPECT_NE(CardFolderState(folder), left);
    ::unlink((folder + "DBF02.DB0").c_str());
    EXPECT_EQ(CardFolderState(folder), left);
    ::unlink((folder + "DBF01.DB1").c_str());
    EXPECT_NE(CardFolderState(folder), left);

    // Another card in the same place, its files written anew.
    std::system(("rm -rf '" + t.path() + "/card'").c_str());
    t.mkdirs("card/DK/DBF");
    write("DBF01.DB0", "records 1");
    write("DBF01.DB1", "index 1");
    EXPECT_NE(CardFolderState(folder), left);

    EXPECT_EQ(CardFolderState(t.path() + "/missing/DK/DBF/"), "");
}

// A card the system keeps mounted never appears anew: after searches that
// took nothing and in which nothing appeared, the card the line used last is
// taken when it is among the folders there, beside other disks or not, and
// holds what the last exchange left; in no other case.
TEST(SDCardSearch, ACardStillShownIsTakenOnlyWhenItIsTheOneUsedLastAsItWasLeft) {
    TempDir t;
    const std::string ours = t.mkdirs("card/DK/DBF") + "/", other = t.mkdirs("other/DK/DBF") + "/";
    std::ofstream(ours + "DBF01.DB0") << "ours";
    std::ofstream(other + "DBF01.DB0") << "other";
    const std::string left = CardFolderState(ours);
    ASSERT_NE(left, "");
    struct Case {
        const char* what;
        CardSearchResult result;
        std::string usedLast;
        std::string state;
        std::string taken;
    } cases[] = {
        {"the card used last, alone", {"", {ours}, false}, ours, left, ours},
        {"the card used last beside another disk", {"", {ours, other}, false}, ours, left, ours},
        {"beside another disk, listed first", {"", {other, ours}, false}, ours, left, ours},
        {"no card used last", {"", {ours}, false}, "", "", ""},
        {"another card used last", {"", {ours}, false}, other, CardFolderState(other), ""},
        {"another card in the place of the card used last", {"", {ours}, false}, ours, CardFolderState(other), ""},
        {"the folder the card used last had, not as it was read", {"", {ours}, false}, ours, "", ""},
        {"no disk at all", {"", {}, false}, ours, left, ""},
        {"the search took a new card", {other, {}, false}, ours, left, ""},
        {"more than one new disk", {"", {ours, other}, true}, ours, left, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CardStillShown(c.result, c.usedLast, c.state), c.taken) << c.what;
}

// With the mount list: the card used last is among the folders known before
// the terminal was told to show its card, and no new one came.
TEST(SDCardSearch, ACardMountedBeforeTheSearchIsTheOneUsedLast) {
    TempDir t;
    const std::string card = t.mkdirs("card");
    t.mkdirs("card/DK/DBF");
    const std::string left = CardFolderState(card + "/DK/DBF/");
    const MountListSource mounts = listOf({{"/dev/sdb1", card}});
    std::vector<std::string> known = CardFolders(mounts);
    const CardSearchResult result = SearchSDCard(1, mounts, known);
    ASSERT_EQ(result.folder, "");
    EXPECT_FALSE(result.appeared);
    EXPECT_EQ(CardStillShown(result, card + "/DK/DBF/", left), card + "/DK/DBF/");
    EXPECT_EQ(CardStillShown(result, card + "/DK/DBF", left), "");  // the folder exactly as the search names it
}

// A disk that goes away and comes back while the search runs was shown
// anew: the terminal whose card was mounted already shows it again.
TEST(SDCardSearch, AFolderThatWentAwayAndCameBackIsNew) {
    TempDir t;
    const std::string card = t.mkdirs("card");
    t.mkdirs("card/DK/DBF");
    int passes = 0;
    const MountListSource blinking = [&] {
        ++passes;
        if (passes == 1) return std::vector<MountEntry>{};
        return std::vector<MountEntry>{{"/dev/sdb1", card}};
    };
    std::vector<std::string> known = {card + "/DK/DBF/"};
    EXPECT_EQ(SearchSDCard(10, blinking, known).folder, card + "/DK/DBF/");
    EXPECT_EQ(passes, 2);
}

TEST(SDCardSearch, LimitZeroReturnsAtOnceWithoutAskingForMounts) {
    int calls = 0;
    MountListSource counting = [&calls] {
        ++calls;
        return std::vector<MountEntry>();
    };
    EXPECT_EQ(searchFresh(0, counting).folder, "");
    EXPECT_EQ(searchFresh(-5, counting).folder, "");
    EXPECT_EQ(calls, 0);
}

TEST(SDCardSearch, CardMountedDuringTheSearchIsFoundOnALaterPass) {
    TempDir t;
    const std::string card = t.mkdirs("late");
    int passes = 0;
    MountListSource growing = [&] {
        ++passes;
        if (passes < 3)
            return std::vector<MountEntry>{{"/dev/sda1", t.path() + "/root"}};
        t.mkdirs("late/DK/DBF");
        return std::vector<MountEntry>{{"/dev/sda1", t.path() + "/root"}, {"/dev/sdf1", card}};
    };
    EXPECT_EQ(searchFresh(10, growing).folder, card + "/DK/DBF/");
    EXPECT_EQ(passes, 3);
}

TEST(SDCardSearch, NothingFoundEndsAtTheLimit) {
    int passes = 0;
    MountListSource empty = [&passes] {
        ++passes;
        return std::vector<MountEntry>();
    };
    const CardSearchResult result = searchFresh(1, empty);
    EXPECT_EQ(result.folder, "");
    EXPECT_TRUE(result.candidates.empty());
    EXPECT_GE(passes, 1);
    EXPECT_LE(passes, 10);  // one pass every 200 ms
}

TEST(SDCardSearch, MountTableIsReadWithEscapedSpaces) {
    TempDir t;
    const std::string card = t.mkdirs("my card");
    t.mkdirs("my card/DK/DBF");
    const std::string table = t.path() + "/mounts";
    {
        std::ofstream f(table);
        f << "proc /proc proc rw 0 0\n";
        f << "/dev/sda2 / ext4 rw,relatime 0 0\n";
        f << "/dev/sdg1 " << t.path() << "/my\\040card vfat rw 0 0\n";
    }
    std::vector<MountEntry> list = readMountTable(table.c_str());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].device, "/dev/sdg1");
    EXPECT_EQ(list[2].mountPoint, card);
    EXPECT_EQ(searchFresh(2, [&] { return readMountTable(table.c_str()); }).folder, card + "/DK/DBF/");
    EXPECT_TRUE(readMountTable((t.path() + "/none").c_str()).empty());
    EXPECT_FALSE(systemMountList().empty());  // /proc/self/mounts of this process
}

// The device's own list, else the system's: nothing in the environment
// changes where the card is looked for.
TEST(SDCardSearch, MountListChoiceOwnThenSystemWhateverTheEnvironment) {
    TempDir t;
    const std::string table = t.path() + "/mounts";
    std::ofstream(table) << "/dev/sdz9 " << t.path() << " vfat rw 0 0\n";
    struct VariableGuard {
        ~VariableGuard() { ::unsetenv("TAMSEL_MOUNT_TABLE"); }
    } guard;
    const auto fromTable = [](const std::vector<MountEntry>& list) {
        for (const MountEntry& m : list)
            if (m.device == "/dev/sdz9")
                return true;
        return false;
    };

    ::setenv("TAMSEL_MOUNT_TABLE", table.c_str(), 1);
    const std::vector<MountEntry> own = chooseMountList(listOf({{"/dev/sdc1", "/own"}}))();
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].device, "/dev/sdc1");
    const std::vector<MountEntry> system = chooseMountList(MountListSource())();
    EXPECT_FALSE(system.empty());
    EXPECT_FALSE(fromTable(system));
    EXPECT_EQ(system.size(), systemMountList().size());
}

TEST(SDCardSearch, DirExists) {
    TempDir t;
    t.mkdirs("d");
    t.touch("f");
    EXPECT_TRUE(DirExists(t.path().c_str()));
    EXPECT_TRUE(DirExists((t.path() + "/d").c_str()));
    EXPECT_FALSE(DirExists((t.path() + "/f").c_str()));
    EXPECT_FALSE(DirExists((t.path() + "/missing").c_str()));
    EXPECT_FALSE(DirExists(""));
    EXPECT_FALSE(DirExists(nullptr));
}
