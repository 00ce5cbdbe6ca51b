// ReplacementFile against the targets a user's download meets: none yet, a
// file with its permissions, a link, a folder, a read-only file, a name as
// long as a name may be, a path longer than Windows' limit on paths; a write
// that fails and a file given up leave the target as it was and nothing
// beside it. The Windows builds run it under Wine (the Windows rows: a
// read-only mark, a hidden file).
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FileSizeLimit.h"
#endif

#include <gtest/gtest.h>

#include "ReplacementFile.h"

namespace fs = std::filesystem;

namespace {

class Folder {
public:
    Folder() {
        const fs::path base = fs::temp_directory_path();
        for (int i = 0; i < 1000 && path_.empty(); ++i) {
            const fs::path candidate = base / ("tam_replacement_" + std::to_string(std::rand()) + "_" + std::to_string(i));
            std::error_code ec;
            if (fs::create_directory(candidate, ec))
                path_ = candidate;
        }
    }
    ~Folder() {
        std::error_code ec;
#ifdef _WIN32
        for (const auto& e : fs::recursive_directory_iterator(path_, ec))
            SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
#else
        for (const auto& e : fs::recursive_directory_iterator(path_, ec))
            if (!fs::is_symlink(e.symlink_status()))
                ::chmod(e.path().c_str(), 0700);
#endif
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    // Every name in the folder (or its sub-folder), sorted.
    std::vector<std::string> names(const char* sub = nullptr) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(sub != nullptr ? path_ / sub : path_))
            out.push_back(e.path().filename().u8string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    fs::path path_;
};

std::string utf8(const fs::path& p) { return p.u8string(); }

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
}

std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Writes `bytes` through a ReplacementFile: the result of create, or else
// that of commit (0 when both went well).
int replaceWith(const fs::path& target, const std::string& bytes) {
    ReplacementFile file;
    if (const int err = file.create(utf8(target)))
        return err;
    EXPECT_TRUE(file.pending());
    EXPECT_TRUE(file.write(bytes.substr(0, bytes.size() / 2)));
    EXPECT_TRUE(file.write(bytes.substr(bytes.size() / 2)));
    const int err = file.commit();
    EXPECT_FALSE(file.pending());
    return err;
}

}  // namespace

// Each target kind: what create or commit gives, what the target holds
// afterwards, and that only the expected names are left in the folder.
TEST(ReplacementFile, TargetsOfEveryKind) {
    const std::string before = "the file that was there\n";
    const std::string after = "new contents\r\n" + std::string(100000, 'x');  // more than the buffer
    struct Case {
        const char* what;
        std::function<fs::path(const Folder&)> make;  // the target, in the folder
        int result;
        bool replaced;  // the target holds `after`; else it is as it was
        std::function<void(const Folder&, const fs::path&)> check;
    };
    const Case cases[] = {
        {"missing", [](const Folder& d) { return d.path() / fs::u8path(u8"Выгрузка.txt"); }, 0, true, nullptr},
        {"existing", [&](const Folder& d) { writeFile(d.path() / "old.txt", before); return d.path() / "old.txt"; }, 0,
         true, nullptr},
        {"a folder",
         [](const Folder& d) {
             fs::create_directory(d.path() / "sub");
             return d.path() / "sub";
         },
         EISDIR, false, [](const Folder&, const fs::path& t) { EXPECT_TRUE(fs::is_directory(t)); }},
        {"a missing folder", [](const Folder& d) { return d.path() / "none" / "x.txt"; }, ENOENT, false,
         [](const Folder&, const fs::path& t) { EXPECT_FALSE(fs::exists(t.parent_path())); }},
        {"a path longer than the system's limit on paths",
         [&](const Folder& d) {
             const fs::path folder = d.path() / std::string(200, 'f');
             fs::create_directory(folder);
             const fs::path p = folder / (std::string(200, 'n') + ".txt");
             writeFile(p, before);
             return p;
         },
         0, true,
         [](const Folder& d, const fs::path& t) {
             EXPECT_GT(t.native().size(), 260u);
             EXPECT_EQ(d.names(std::string(200, 'f').c_str()), std::vector<std::string>{t.filename().u8string()});
         }},
#ifdef _WIN32
        {"read-only",
         [&](const Folder& d) {
             const fs::path p = d.path() / "ro.txt";
             writeFile(p, before);
             SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_READONLY);
             return p;
         },
         EACCES, false, nullptr},
        {"hidden: stays hidden",
         [&](const Folder& d) {
             const fs::path p = d.path() / "hidden.txt";
             writeFile(p, before);
             SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_HIDDEN);
             return p;
         },
         0, true,
         [](const Folder&, const fs::path& t) {
             EXPECT_NE(GetFileAttributesW(t.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
         }},
#else
        {"a name as long as a name may be",
         [&](const Folder& d) {
             const fs::path p = d.path() / (std::string(251, 'n') + ".txt");
             writeFile(p, before);
             return p;
         },
         0, true, nullptr},
        {"permissions kept",
         [&](const Folder& d) {
             const fs::path p = d.path() / "private.txt";
             writeFile(p, before);
             ::chmod(p.c_str(), 0640);
             return p;
         },
         0, true,
         [](const Folder&, const fs::path& t) {
             struct stat st {};
             ASSERT_EQ(::stat(t.c_str(), &st), 0);
             EXPECT_EQ(st.st_mode & 07777, 0640u);
         }},
        {"read-only (for root too)",
         [&](const Folder& d) {
             const fs::path p = d.path() / "ro.txt";
             writeFile(p, before);
             ::chmod(p.c_str(), 0444);
             return p;
         },
         EACCES, false, nullptr},
        {"a link: the file it names is replaced, the link stays",
         [&](const Folder& d) {
             fs::create_directory(d.path() / "real");
             writeFile(d.path() / "real" / "data.txt", before);
             fs::create_symlink(d.path() / "real" / "data.txt", d.path() / "link.txt");
             return d.path() / "link.txt";
         },
         0, true,
         [](const Folder& d, const fs::path& t) {
             EXPECT_TRUE(fs::is_symlink(fs::symlink_status(t)));
             EXPECT_EQ(d.names("real"), std::vector<std::string>{"data.txt"});
         }},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder dir;
        ASSERT_FALSE(dir.path().empty());
        const fs::path target = c.make(dir);
        const std::vector<std::string> names = dir.names();
        const bool existed = fs::exists(target) && !fs::is_directory(target);
        EXPECT_EQ(replaceWith(target, after), c.result);
        if (c.replaced) {
            EXPECT_EQ(readFile(target), after);
        } else if (existed) {
            EXPECT_EQ(readFile(target), before);
        }
        if (c.check)
            c.check(dir, target);
        // Nothing beside the target: the part is gone, put in place or removed.
        std::vector<std::string> expected = names;
        if (c.result == 0 && !existed && std::find(names.begin(), names.end(), target.filename().u8string()) == names.end())
            expected.push_back(target.filename().u8string());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir.names(), expected);
    }
}

// A file that is given up (never committed, or discarded) leaves the target
// as it was and removes its part; so does a commit whose write failed.
TEST(ReplacementFile, AFileNotPutInPlaceLeavesTheTarget) {
    const std::string before = "kept\n";
    Folder dir;
    const fs::path target = dir.path() / "table.txt";
    writeFile(target, before);
    {
        ReplacementFile file;
        ASSERT_EQ(file.create(utf8(target)), 0);
        ASSERT_TRUE(file.write(std::string(200000, 'a')));
        EXPECT_EQ(dir.names().size(), 2u);  // the part beside the target
    }
    EXPECT_EQ(readFile(target), before);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"table.txt"});
    {
        ReplacementFile file;
        ASSERT_EQ(file.create(utf8(target)), 0);
        ASSERT_TRUE(file.write("b"));
        file.discard();
        EXPECT_FALSE(file.pending());
        EXPECT_FALSE(file.write("c"));
        EXPECT_EQ(file.commit(), EBADF);
    }
    EXPECT_EQ(readFile(target), before);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"table.txt"});
#ifndef _WIN32
    {
        // The disk full (for the process: no file grows beyond 1000 bytes).
        ReplacementFile file;
        ASSERT_EQ(file.create(utf8(target)), 0);
        int err = 0;
        {
            const qvtest::FileSizeLimit limit(1000);
            ASSERT_TRUE(limit.set());
            for (int i = 0; i < 10 && file.write(std::string(20000, 'd')); ++i) {
            }
            EXPECT_FALSE(file.write("e"));
            err = file.commit();
        }
        EXPECT_EQ(err, EFBIG);
        EXPECT_FALSE(file.pending());
    }
    EXPECT_EQ(readFile(target), before);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"table.txt"});
#endif
    // Two files for one target at once: each has a part of its own, and the
    // one put in place last is the target.
    {
        ReplacementFile first, second;
        ASSERT_EQ(first.create(utf8(target)), 0);
        ASSERT_EQ(second.create(utf8(target)), 0);
        EXPECT_EQ(dir.names().size(), 3u);
        ASSERT_TRUE(first.write("first"));
        ASSERT_TRUE(second.write("second"));
        EXPECT_EQ(first.commit(), 0);
        EXPECT_EQ(second.commit(), 0);
    }
    EXPECT_EQ(readFile(target), "second");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"table.txt"});
}

#ifndef _WIN32
// A writer that is not root replaces a file of another owner in a folder its
// group shares: it may not give the file away, so it becomes the file's
// owner; the file keeps its group where the writer belongs to that group (the
// file's owner and the group's other members keep their access through it),
// and the writer's own group is all it can give where it does not. Either
// way the file is replaced and keeps its mode. The writer is a child process
// that drops root for ids of its own.
TEST(ReplacementFile, AWriterThatIsNotRootKeepsTheGroupWhereItBelongsToIt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another owner is made by root only";
    constexpr uid_t kWriter = 64101, kOwner = 64102;
    constexpr gid_t kWriterGroup = 64101, kShared = 64200;
    const struct {
        const char* what;
        std::vector<gid_t> groups;  // the writer's supplementary groups
        gid_t group;                // the file's group afterwards
    } cases[] = {
        {"a member of the file's group", {kShared}, kShared},
        {"in no group of the file", {}, kWriterGroup},
    };
    const std::string after = "replaced by the writer\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Folder dir;
        ASSERT_FALSE(dir.path().empty());
        const fs::path shared = dir.path() / "shared";
        ASSERT_TRUE(fs::create_directory(shared));
        ASSERT_EQ(::chown(shared.c_str(), 0, kShared), 0);
        // Folder and file writable by the group; by everyone where the writer
        // is none of it.
        const bool member = !c.groups.empty();
        ASSERT_EQ(::chmod(shared.c_str(), member ? 0775 : 0777), 0);
        const fs::path target = shared / "stock.txt";
        writeFile(target, "the owner's file\n");
        ASSERT_EQ(::chown(target.c_str(), kOwner, kShared), 0);
        const mode_t mode = member ? 0664 : 0666;
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);

        int result[2];
        ASSERT_EQ(::pipe(result), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(result[0]);
            int err = -1;  // the system gives no way to become the writer
            if (::setgroups(c.groups.size(), c.groups.data()) == 0 && ::setgid(kWriterGroup) == 0 &&
                ::setuid(kWriter) == 0) {
                ReplacementFile file;
                err = file.create(utf8(target));
                if (err == 0)
                    err = file.write(after) ? file.commit() : EIO;
            }
            const ssize_t n = ::write(result[1], &err, sizeof err);
            ::_exit(n == sizeof err ? 0 : 1);
        }
        ::close(result[1]);
        int err = -2;
        const ssize_t n = ::read(result[0], &err, sizeof err);
        ::close(result[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_EQ(n, static_cast<ssize_t>(sizeof err));
        if (err == -1)
            GTEST_SKIP() << "this process cannot take other user and group ids";
        EXPECT_EQ(err, 0);
        EXPECT_EQ(readFile(target), after);
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kWriter);
        EXPECT_EQ(st.st_gid, c.group);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(dir.names("shared"), std::vector<std::string>{"stock.txt"});
    }
}
#endif
