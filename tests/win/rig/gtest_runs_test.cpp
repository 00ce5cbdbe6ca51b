// The rig's reading of a GoogleTest program's output, and the filter of the
// run that follows a failed one.
#include <gtest/gtest.h>

#include "GtestRuns.h"

namespace {

using rig::FilterWithout;
using rig::GtestRun;
using Names = std::vector<std::string>;

// Feeds the text to onLine line by line, each with its line ending still on, so the stripping
// there is tested too. A last piece without a newline is passed on as it is.
GtestRun read(const char* output) {
    GtestRun run;
    std::string_view rest = output;
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        run.onLine(rest.substr(0, nl == std::string_view::npos ? rest.size() : nl + 1));
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    }
    return run;
}

TEST(GtestRun, AFinishedRunWithItsSummary) {
    // As the Windows program writes it (CR LF), a parameterized test among
    // them; the summary's list names the failed test again, without its time.
    const GtestRun run = read(
        "Running main() from gtest_main.cc\r\n"
        "[==========] Running 4 tests from 2 test suites.\r\n"
        "[ RUN      ] Upload.Keeps\r\n"
        "[       OK ] Upload.Keeps (1203 ms)\r\n"
        "[ RUN      ] Modes/Download.Each/1\r\n"
        "text.cpp:12: Failure\r\n"
        "[  FAILED  ] Modes/Download.Each/1, where GetParam() = 2 (40 ms)\r\n"
        "[ RUN      ] Upload.Later\r\n"
        "[  SKIPPED ] Upload.Later (0 ms)\r\n"
        "[ RUN      ] Upload.Last\r\n"
        "[       OK ] Upload.Last (5 ms)\r\n"
        "[==========] 4 tests from 2 test suites ran. (1300 ms total)\r\n"
        "[  PASSED  ] 3 tests.\r\n"
        "[  FAILED  ] 1 test, listed below:\r\n"
        "[  FAILED  ] Modes/Download.Each/1, where GetParam() = 2\r\n");
    // The order is that of the end lines, and the skipped Upload.Later stands among the passed.
    EXPECT_EQ(run.passed(), (Names{"Upload.Keeps", "Upload.Later", "Upload.Last"}));
    // Three lines begin with the FAILED marker, but only the one with "(40 ms)" counts: the other
    // two follow the closing bar line and carry no time. The name stops at the comma before
    // "where".
    EXPECT_EQ(run.failed(), (Names{"Modes/Download.Each/1"}));
    EXPECT_TRUE(run.running().empty());
    EXPECT_TRUE(run.finished());
}

// The output breaks off inside a test, with no end line for it and no closing bar line.
TEST(GtestRun, AProgramThatDiedInATest) {
    const GtestRun run = read(
        "[ RUN      ] Text.First\n"
        "[       OK ] Text.First (3 ms)\n"
        "[ RUN      ] Text.Second\n"
        "wine client error:374: read: Bad address\n");
    EXPECT_EQ(run.passed(), (Names{"Text.First"}));
    EXPECT_TRUE(run.failed().empty());
    // The error line matches no marker, so the test begun last is still held as running. It is in
    // neither list, so a caller has to ask for it separately.
    EXPECT_EQ(run.running(), "Text.Second");
    EXPECT_FALSE(run.finished());
}

TEST(FilterWithout, LeavesOutWhatPassed) {
    struct Case {
        const char* filter;
        Names done;
        const char* expected;
    };
    // In order: nothing done returns the filter unchanged; a filter without a dash gains one; a
    // filter of exclusions alone gets "*" in front; an empty filter becomes "*" with the
    // exclusion; and existing exclusions are kept, the done test joined to them by a colon.
    const Case cases[] = {
        {"TextExchangeUi.*", {}, "TextExchangeUi.*"},
        {"TextExchangeUi.*", {"TextExchangeUi.A"}, "TextExchangeUi.*-TextExchangeUi.A"},
        {"-TextExchangeUi.*", {"Lan.A", "Lan.B"}, "*-TextExchangeUi.*:Lan.A:Lan.B"},
        {"", {"Lan.A"}, "*-Lan.A"},
        {"A.*:B.*-B.Slow", {"A.x"}, "A.*:B.*-B.Slow:A.x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilterWithout(c.filter, c.done), c.expected) << c.filter;
}

TEST(ArgsWithout, SetsTheProgramsFilter) {
    // The program's own filter is changed in place; a program run without one
    // gets one.
    EXPECT_EQ(rig::ArgsWithout({"wine-run.sh", "suite.exe", "--gtest_filter=-TextExchangeUi.*", "--x"}, {"Lan.A"}),
              (Names{"wine-run.sh", "suite.exe", "--gtest_filter=*-TextExchangeUi.*:Lan.A", "--x"}));
    // With no filter argument to change, a new one goes to the end, after the program's name, and
    // both done tests share its one exclusion list.
    EXPECT_EQ(rig::ArgsWithout({"wine-run.sh", "suite.exe"}, {"Lan.A", "Lan.B"}),
              (Names{"wine-run.sh", "suite.exe", "--gtest_filter=*-Lan.A:Lan.B"}));
}

}  // namespace
