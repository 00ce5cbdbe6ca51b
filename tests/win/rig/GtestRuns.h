// What the rig reads from a GoogleTest program's output while it runs, and
// the filter of a run of the tests that did not pass yet.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rig {

// The tests of one run of a GoogleTest program, from its output lines
// ("[ RUN      ] Suite.Name", "[       OK ] Suite.Name (12 ms)", ...).
class GtestRun {
public:
    void onLine(std::string_view line);

    // The tests that ended OK (or skipped), in order.
    const std::vector<std::string>& passed() const { return passed_; }
    // The tests that ended FAILED, in order.
    const std::vector<std::string>& failed() const { return failed_; }
    // The test begun and not ended; empty when none is running.
    const std::string& running() const { return running_; }
    // The run's closing line ("[==========] N tests from M test suites ran.") came.
    bool finished() const { return finished_; }

private:
    std::vector<std::string> passed_;
    std::vector<std::string> failed_;
    std::string running_;
    bool finished_ = false;
};

// The --gtest_filter value that runs the tests of `filter` (empty: every
// test) except `done`.
std::string FilterWithout(std::string_view filter, const std::vector<std::string>& done);

// A GoogleTest program's command line whose filter (its --gtest_filter, or
// every test) leaves out `done` as well.
std::vector<std::string> ArgsWithout(std::vector<std::string> args, const std::vector<std::string>& done);

}  // namespace rig
