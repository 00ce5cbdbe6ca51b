/*
 * Tests a logger shared by the whole process through the files it leaves on disk. The fixture
 * points the logger at a fresh file in a private temporary directory and switches it on; a test
 * then logs, reads the file back and matches its lines against one pattern. Destination and on/off
 * flag live in that one shared object and would carry over from test to test, so teardown switches
 * it off and sends it to standard output before the directory goes. Some checks read /proc/self/fd
 * to see which files are held open, which ties them to Linux.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DebugLogger.h"

using DebugLoggerNameSpace::DebugLogger;
using DebugLoggerNameSpace::Profiler;

namespace {

// Owns one directory for its lifetime. Removal is recursive, so files a test adds need no cleanup
// of their own.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/tam_log_XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made)
            throw std::runtime_error("mkdtemp");
        // `made` points into the local array; the string keeps a copy that outlives the
        // constructor.
        path_ = made;
    }
    ~TempDir() {
        std::string command = "rm -rf '" + path_ + "'";
        // A failed removal has no effect on the test: the directory just stays behind.
        if (std::system(command.c_str()) != 0) {
        }
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

bool exists(const std::string& path) {
    struct stat info {};
    // lstat looks at the link itself, so a symbolic link counts as existing even if its target
    // does not.
    return ::lstat(path.c_str(), &info) == 0;
}

// A missing file and an empty one both give "", so a test that must tell them apart asks exists()
// as well.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The line ends are dropped, and a last line without one still counts: "a\nb" and "a\nb\n" both
// give two entries.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// Replaces what the file held. A new file gets its mode from the umask, so a test that needs an
// exact mode sets it afterwards.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Descriptors of this process open on the file at `path`.
int descriptorsOn(const std::string& path) {
    int count = 0;
    DIR* fds = ::opendir("/proc/self/fd");
    // -1 matches neither of the counts the tests expect (0 and 1), so an unreadable /proc shows up
    // as a failure.
    if (fds == nullptr)
        return -1;
    while (const dirent* entry = ::readdir(fds)) {
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[4096];
        // readlink writes no terminator; one byte is held back for the one added below.
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        // "." and ".." are not links, so readlink fails on them and they are skipped here.
        if (length <= 0)
            continue;
        target[length] = '\0';
        std::string name(target);
        const std::string deleted = " (deleted)";
        // Linux adds " (deleted)" to the link text once the open file has been unlinked. Cutting
        // it off makes a descriptor still held on the unlinked file count under its former path
        // too.
        if (name.size() > deleted.size() && name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
            name.resize(name.size() - deleted.size());
        if (name == path)
            ++count;
    }
    ::closedir(fds);
    return count;
}

// Level, "[YYYY.MM.DD HH:MM:SS]", "[source]", ": ", text (C locale time).
const std::regex kLine(R"(^(.)\[(\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2})\]\[([^\]]*)\]: (.*)$)");

// The directory is removed with the fixture object, after TearDown has run, so the logger has
// already let go of its file by then.
class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        log = DebugLogger::getSingleton();
        path = dir.file("test_debug.log");
        // The destination comes first because switching on creates or empties the file at the
        // current path.
        log->outputToFile(path.c_str());
        log->setEnabled(true);
    }
    void TearDown() override {
        log->setEnabled(false);
        log->outputToStdout();
    }

    TempDir dir;
    // Not owned: the singleton outlives the fixture.
    DebugLogger* log = nullptr;
    std::string path;
};

TEST_F(DebugLogTest, SingletonIsOneObject) {
    EXPECT_EQ(DebugLogger::getSingleton(), DebugLogger::getSingleton());
    EXPECT_TRUE(log->getEnabled());
}

TEST_F(DebugLogTest, LineFormat) {
    log->message("GetVersion", ' ', "value %d of [%s]", 42, "x");
    log->message("Open", '!', "%s", "warning");
    log->message("Open", 'E', "%s", "");
    const auto got = lines(readFile(path));
    // Three lines for three messages also shows that switching on writes no line itself. It has to
    // be an ASSERT, as the loop below indexes `expected` by the same count.
    ASSERT_EQ(got.size(), 3u);
    const struct {
        char level;
        const char* source;
        const char* text;
    } expected[] = {{' ', "GetVersion", "value 42 of [x]"}, {'!', "Open", "warning"}, {'E', "Open", ""}};
    for (size_t i = 0; i < got.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(got[i], m, kLine)) << got[i];
        EXPECT_EQ(m[1].str(), std::string(1, expected[i].level));
        EXPECT_EQ(m[3].str(), expected[i].source);
        EXPECT_EQ(m[4].str(), expected[i].text);
    }
    // lines() hides whether the last line is terminated, so the newline is checked on the raw
    // text.
    EXPECT_EQ(readFile(path).back(), '\n');
}

TEST_F(DebugLogTest, OutsideTextIsNeverAFormat) {
    // If the logger ran the finished text through a format a second time, the conversions would be
    // acted on and "%%" would shrink to "%".
    const std::string outside = "100%s %n %x %%";
    log->message("src", ' ', "%s", outside.c_str());
    auto got = lines(readFile(path));
    ASSERT_EQ(got.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(got[0], m, kLine));
    EXPECT_EQ(m[4].str(), outside);
}

TEST_F(DebugLogTest, ProfilerWritesEntryAndExitAlsoOnException) {
    try {
        // Unwinding destroys the profiler before the handler is entered, so its exit line is in
        // the file by the time it is read.
        Profiler profiler("GetVersion");
        log->message("GetVersion", ' ', "%s", "inside");
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    auto got = lines(readFile(path));
    ASSERT_EQ(got.size(), 3u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(got[0], m, kLine));
    EXPECT_EQ(m[1].str(), "P");
    EXPECT_EQ(m[3].str(), "GetVersion");
    EXPECT_EQ(m[4].str(), "==> Method entry");
    ASSERT_TRUE(std::regex_match(got[1], m, kLine));
    EXPECT_EQ(m[4].str(), "inside");
    ASSERT_TRUE(std::regex_match(got[2], m, kLine));
    EXPECT_EQ(m[1].str(), "P");
    // Only the shape is checked: digits, a point and exactly six decimals, such as 0.000012. The
    // duration itself varies from run to run.
    EXPECT_TRUE(std::regex_match(m[4].str(), std::regex(R"(<== Method execution time: \d+\.\d{6} sec\.)")))
        << m[4].str();
}

TEST_F(DebugLogTest, DisabledWritesNothingAndEnablingEmptiesTheFile) {
    log->message("a", ' ', "%s", "kept");
    log->setEnabled(false);
    EXPECT_FALSE(log->getEnabled());
    log->message("a", ' ', "%s", "dropped");
    EXPECT_EQ(lines(readFile(path)).size(), 1u);  // setEnabled(false) leaves the file as it is

    // A disabled log does not create its file.
    const std::string other = dir.file("other.log");
    log->outputToFile(other.c_str());
    log->message("a", ' ', "%s", "dropped");
    EXPECT_FALSE(exists(other));

    // Switching on again creates it empty, and messages flow again.
    log->setEnabled(true);
    EXPECT_TRUE(exists(other));
    EXPECT_EQ(readFile(other), "");
    log->message("a", ' ', "%s", "again");
    EXPECT_EQ(lines(readFile(other)).size(), 1u);

    // Switching on the first file again empties it.
    log->outputToFile(path.c_str());
    // The flag is already on here, so it is the call itself that empties the file, not a change
    // from off to on.
    log->setEnabled(true);
    EXPECT_EQ(readFile(path), "");
}

// The file stays open between lines; it is let go when the log is switched
// off or sent elsewhere, and made again when its name was deleted meanwhile.
TEST_F(DebugLogTest, OpenFileBetweenLines) {
    log->message("a", ' ', "%s", "one");
    log->message("a", ' ', "%s", "two");
    // A count of 0 would mean the file is closed after a line, 2 that it is opened anew for the
    // second one.
    EXPECT_EQ(descriptorsOn(path), 1);

    // Deleted while open: the next line starts a new file, owner-only again.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    log->message("a", ' ', "%s", "three");
    auto got = lines(readFile(path));
    // "one" and "two" went away with the unlinked file.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("three"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // As descriptorsOn() also counts deleted files under their old name, 1 means the new file is
    // open and the unlinked one is closed.
    EXPECT_EQ(descriptorsOn(path), 1);

    // Emptied by someone else: the next line is the file's first.
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    log->message("a", ' ', "%s", "four");
    got = lines(readFile(path));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("four"), std::string::npos);

    // Switched off: the file is let go. On again without emptying: appended.
    log->setEnabled(false);
    EXPECT_EQ(descriptorsOn(path), 0);
    // With false as second argument the content stays: "four" is still line one and "five" becomes
    // line two.
    log->setEnabled(true, false);
    log->message("a", ' ', "%s", "five");
    got = lines(readFile(path));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[1].find("five"), std::string::npos);

    // While off the name became a link: on again, the link is not followed.
    log->setEnabled(false);
    const std::string target = dir.file("target.txt");
    writeFile(target, "precious\n");
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    log->setEnabled(true, false);
    log->message("a", ' ', "%s", "must not land in the target");
    EXPECT_EQ(readFile(target), "precious\n");
    // /proc names the file finally opened, so a followed link would show up under the target and
    // not under `path`.
    EXPECT_EQ(descriptorsOn(target), 0);

    // Another path, or the standard output: the old file is let go.
    const std::string other = dir.file("other.log");
    // The log is still on from the step before, so naming a new path is enough for the next
    // message to open it.
    log->outputToFile(other.c_str());
    log->message("a", ' ', "%s", "elsewhere");
    EXPECT_EQ(descriptorsOn(other), 1);
    log->outputToStdout();
    EXPECT_EQ(descriptorsOn(other), 0);
}

TEST_F(DebugLogTest, NewFileIsOwnerOnlyAndExistingModeIsKept) {
    // The file examined first is the one SetUp made by switching on; no message has been logged
    // yet.
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::string shared = dir.file("shared.log");
    writeFile(shared, "old\n");
    // 0640 differs from the 0600 of a new file, so both a reset mode and a replacement file would
    // be noticed.
    ASSERT_EQ(::chmod(shared.c_str(), 0640), 0);
    log->outputToFile(shared.c_str());
    log->setEnabled(true);
    log->message("a", ' ', "%s", "line");
    ASSERT_EQ(::stat(shared.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // "old" is gone: switching on emptied the existing file while its mode stayed.
    EXPECT_EQ(lines(readFile(shared)).size(), 1u);
}

TEST_F(DebugLogTest, SymbolicLinkIsNotFollowed) {
    const std::string target = dir.file("target.txt");
    writeFile(target, "precious\n");
    const std::string link = dir.file("link.log");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    log->outputToFile(link.c_str());
    log->setEnabled(true);  // must not empty the target
    log->message("a", ' ', "%s", "must not land in the target");
    EXPECT_EQ(readFile(target), "precious\n");
}

TEST_F(DebugLogTest, MissingDirectoryDropsSilently) {
    const std::string missing = dir.file("no/such/dir/x.log");
    log->outputToFile(missing.c_str());
    log->setEnabled(true);
    log->message("a", ' ', "%s", "dropped");
    EXPECT_FALSE(exists(missing));
}

TEST_F(DebugLogTest, TempFilePaths) {
    log->outputToTempFile("Tamsel_debug.log_abcd");  // 21 bytes
    // "/tmp/" is 5 bytes, so 5 + 21 = 26, and ".old" brings the second name to 30.
    EXPECT_EQ(log->path(), "/tmp/Tamsel_debug.log_abcd");
    EXPECT_EQ(log->path().size(), 26u);
    EXPECT_EQ(log->oldPath(), "/tmp/Tamsel_debug.log_abcd.old");
    EXPECT_EQ(log->oldPath().size(), 30u);
}

TEST_F(DebugLogTest, PathLimit) {
    // 255 bytes are accepted; 256 are refused and nothing is written anywhere.
    std::string base = dir.path() + "/";
    // The padding depends on the directory name: "/tmp/tam_log_" plus six characters plus "/" is
    // 20 bytes, which leaves 235 letters.
    std::string fits = base + std::string(255 - base.size(), 'a');
    ASSERT_EQ(fits.size(), 255u);
    log->outputToFile(fits.c_str());
    EXPECT_EQ(log->path(), fits);
    EXPECT_EQ(log->oldPath(), fits + ".old");
    log->setEnabled(true);
    log->message("a", ' ', "%s", "x");
    EXPECT_EQ(lines(readFile(fits)).size(), 1u);

    std::string tooLong = base + std::string(256 - base.size(), 'b');
    log->outputToFile(tooLong.c_str());
    // A refused path leaves both names empty; the earlier accepted one is not kept.
    EXPECT_EQ(log->path(), "");
    EXPECT_EQ(log->oldPath(), "");
    log->setEnabled(true);
    log->message("a", ' ', "%s", "dropped");
    EXPECT_FALSE(exists(tooLong));
    // The first 255 bytes are tried as well, since a logger that cut the path to its limit would
    // have created that file.
    EXPECT_FALSE(exists(tooLong.substr(0, 255)));
}

TEST_F(DebugLogTest, LongMessageIsCut) {
    const std::string big(DebugLogger::kMaxMessage + 500, 'z');
    log->message("a", ' ', "%s", big.c_str());
    auto got = lines(readFile(path));
    ASSERT_EQ(got.size(), 1u);
    // std::regex recurses per character: match the short header only.
    const size_t textStart = got[0].find("]: ");
    ASSERT_NE(textStart, std::string::npos);
    std::smatch m;
    // The 3 covers "]: ", so the header ends where the text starts and the pattern's last group
    // matches nothing. The time is followed by "][", hence the first "]: " is the one after the
    // source.
    const std::string header = got[0].substr(0, textStart + 3);
    ASSERT_TRUE(std::regex_match(header, m, kLine)) << header;
    // Comparing the whole rest shows that the text stops at exactly kMaxMessage characters, with
    // no mark added for the cut.
    EXPECT_EQ(got[0].substr(textStart + 3), big.substr(0, DebugLogger::kMaxMessage));
}

TEST_F(DebugLogTest, RotationAboveOneHundredMiB) {
    const std::string old = path + ".old";
    writeFile(old, "older log\n");

    // Exactly 100 MiB: appended.
    {
        // No O_CREAT is needed: SetUp has already created the file.
        int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // Growing a file with ftruncate sets its size without writing 100 MiB of data.
        ASSERT_EQ(::ftruncate(fd, DebugLogger::kRotateSize), 0);
        ::close(fd);
    }
    log->message("a", ' ', "%s", "appended");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The size grew past the limit and the old file is untouched: the size is compared before the
    // line is added, and being equal to the limit does not rotate.
    EXPECT_GT(info.st_size, DebugLogger::kRotateSize);
    EXPECT_EQ(readFile(old), "older log\n");

    // One byte more: moved to the old path (replacing it), new file with this line only.
    {
        int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // This shrinks the file again, to one byte over the limit, cutting away most of the line
        // just appended.
        ASSERT_EQ(::ftruncate(fd, DebugLogger::kRotateSize + 1), 0);
        ::close(fd);
    }
    log->message("a", ' ', "%s", "first of the new file");
    ASSERT_EQ(::stat(old.c_str(), &info), 0);
    // The moved file has exactly the size set above, so the new line did not go into it first.
    EXPECT_EQ(info.st_size, DebugLogger::kRotateSize + 1);
    auto got = lines(readFile(path));
    ASSERT_EQ(got.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(got[0], m, kLine));
    EXPECT_EQ(m[4].str(), "first of the new file");
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DebugLogTest, StandardOutput) {
    log->outputToStdout();
    EXPECT_EQ(log->path(), path);  // kept
    ::testing::internal::CaptureStdout();
    log->message("src", 'E', "%s", "to stdout");
    // Pushes out what stdio still buffers, so that the captured text holds the line.
    std::fflush(stdout);
    const std::string out = ::testing::internal::GetCapturedStdout();
    std::smatch m;
    // The match results point into the string they were made from, so the line needs a variable
    // that lives as long as `m`.
    std::string line = out.substr(0, out.find('\n'));
    ASSERT_TRUE(std::regex_match(line, m, kLine)) << out;
    EXPECT_EQ(m[1].str(), "E");
    EXPECT_EQ(m[4].str(), "to stdout");
    // While output goes to stdout the file at the kept path stays as SetUp left it, empty.
    EXPECT_EQ(readFile(path), "");
}

TEST_F(DebugLogTest, LinesOfManyThreadsStayWhole) {
    constexpr int kThreads = 8;
    constexpr int kMessages = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            // A long text per thread makes a torn line visible.
            const std::string body(200 + t * 37, static_cast<char>('a' + t));
            for (int i = 0; i < kMessages; ++i) {
                log->message("worker", ' ', "t%d i%d %s", t, i, body.c_str());
                if (i % 50 == 0) {
                    DebugLoggerNameSpace::Profiler p("worker");
                }
            }
        });
    }
    // Switching the destination and the flag while others log must be safe too.
    for (int i = 0; i < 50; ++i) {
        // The same path is set again on purpose: a different one would scatter the lines, and the
        // counts below need them in one file.
        log->outputToFile(path.c_str());
        (void)log->getEnabled();
    }
    for (auto& th : threads)
        th.join();

    const auto got = lines(readFile(path));
    std::map<int, int> perThread;
    int profilerLines = 0;
    const std::regex body(R"(t(\d+) i(\d+) ([a-z]+))");
    for (const auto& line : got) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
        if (m[1].str() == "P") {
            ++profilerLines;
            continue;
        }
        std::smatch b;
        const std::string text = m[4].str();
        ASSERT_TRUE(std::regex_match(text, b, body)) << line;
        const int t = std::stoi(b[1].str());
        // The expected text follows from the thread number alone: thread 3 sends 200 + 3 * 37 =
        // 311 times 'd'. A piece of another thread's line would bring in a wrong letter or length.
        const std::string expectedBody(200 + t * 37, static_cast<char>('a' + t));
        EXPECT_EQ(b[3].str(), expectedBody);
        ++perThread[t];
    }
    // A thread without a single line has no entry in the map and would slip through the loop
    // below, so the number of entries is checked first.
    ASSERT_EQ(perThread.size(), static_cast<size_t>(kThreads));
    for (const auto& entry : perThread)
        EXPECT_EQ(entry.second, kMessages) << "thread " << entry.first;
    // i is 0, 50, ... 250 when a profiler is made, so 6 per thread with an entry and an exit line
    // each: 8 * 6 * 2 = 96.
    EXPECT_EQ(profilerLines, kThreads * (kMessages / 50) * 2);
}

}  // namespace
