// Terminal SD card search over mount lists given by the test.
#include <gtest/gtest.h>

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

TEST(SDCardSearch, FindsTheCardFolderThroughTheMountList) {
    TempDir t;
    const std::string card = t.mkdirs("card");
    t.mkdirs("card/DK/DBF");
    const std::string result = SearchSDCard(5, listOf({{"/dev/sda1", t.path() + "/nothing"}, {"/dev/sdb1", card}}));
    EXPECT_EQ(result, card + "/DK/DBF/");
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
    for (const Case& c : cases)
        EXPECT_EQ(SearchSDCard(1, listOf({c.entry})), "") << c.entry.device << " " << c.entry.mountPoint;
}

TEST(SDCardSearch, FirstMatchInListOrderWins) {
    TempDir t;
    const std::string a = t.mkdirs("a"), b = t.mkdirs("b");
    t.mkdirs("a/DK/DBF");
    t.mkdirs("b/DK/DBF");
    EXPECT_EQ(SearchSDCard(5, listOf({{"/dev/sdb1", b}, {"/dev/sda1", a}})), b + "/DK/DBF/");
    EXPECT_EQ(SearchSDCard(5, listOf({{"/dev/sda1", a}, {"/dev/sdb1", b}})), a + "/DK/DBF/");
}

TEST(SDCardSearch, LimitZeroReturnsAtOnceWithoutAskingForMounts) {
    int calls = 0;
    MountListSource counting = [&calls] {
        ++calls;
        return std::vector<MountEntry>();
    };
    EXPECT_EQ(SearchSDCard(0, counting), "");
    EXPECT_EQ(SearchSDCard(-5, counting), "");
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
    EXPECT_EQ(SearchSDCard(10, growing), card + "/DK/DBF/");
    EXPECT_EQ(passes, 3);
}

TEST(SDCardSearch, NothingFoundEndsAtTheLimit) {
    int passes = 0;
    MountListSource empty = [&passes] {
        ++passes;
        return std::vector<MountEntry>();
    };
    EXPECT_EQ(SearchSDCard(1, empty), "");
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
    EXPECT_EQ(SearchSDCard(2, [&] { return readMountTable(table.c_str()); }), card + "/DK/DBF/");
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
