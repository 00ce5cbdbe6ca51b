/*
 * Turns a GoogleTest program's output into lists of passed and failed tests, and builds the filter
 * that leaves given tests out of a next run. onLine takes one line at a time, in output order,
 * because the running test and the finished flag carry over between calls. ArgsWithout puts the
 * filter made by FilterWithout into a command line.
 */
#include "GtestRuns.h"

namespace rig {

namespace {

constexpr std::string_view kRun = "[ RUN      ] ";
constexpr std::string_view kOk = "[       OK ] ";
constexpr std::string_view kSkipped = "[  SKIPPED ] ";
constexpr std::string_view kFailed = "[  FAILED  ] ";
constexpr std::string_view kBar = "[==========] ";
constexpr std::string_view kFilterFlag = "--gtest_filter=";

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The test's name after a marker: up to the first space (a parameterized
// test's line goes on with ", where GetParam() = ...").
std::string nameAfter(std::string_view line, std::string_view marker) {
    std::string_view rest = line.substr(marker.size());
    const std::size_t end = rest.find_first_of(" ,");
    return std::string(rest.substr(0, end));
}

// A test's end line carries its time: "Suite.Name (12 ms)". The summary
// after the run lists the same names without it.
bool endsWithTime(std::string_view line) {
    return line.size() > 4 && line.substr(line.size() - 4) == " ms)";
}

}  // namespace

void GtestRun::onLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    if (finished_)
        return;
    if (startsWith(line, kRun)) {
        running_ = nameAfter(line, kRun);
        return;
    }
    // A skipped test counts as passed. SKIPPED and FAILED also head summary lines, so they need
    // the time at the end; OK is taken without it.
    const bool ok = startsWith(line, kOk) || (startsWith(line, kSkipped) && endsWithTime(line));
    const bool failed = startsWith(line, kFailed) && endsWithTime(line);
    if (ok || failed) {
        std::string name = nameAfter(line, startsWith(line, kOk) ? kOk : failed ? kFailed : kSkipped);
        // An end line for some other test leaves the running one in place.
        if (name == running_)
            running_.clear();
        (ok ? passed_ : failed_).push_back(std::move(name));
        return;
    }
    // The opening bar line, "Running 4 tests from ...", has no " ran." and so does not end the
    // reading.
    if (startsWith(line, kBar) && line.find(" ran.") != std::string_view::npos)
        finished_ = true;
}

std::string FilterWithout(std::string_view filter, const std::vector<std::string>& done) {
    if (done.empty())
        return std::string(filter);
    // The first dash parts the wanted patterns from the excluded ones. "-A.*" without B.x has an
    // empty wanted part, which becomes "*", giving "*-A.*:B.x".
    const std::size_t dash = filter.find('-');
    std::string positive(filter.substr(0, dash));
    std::string out = (positive.empty() ? std::string("*") : positive) + "-";
    if (dash != std::string_view::npos)
        out += filter.substr(dash + 1);
    for (const std::string& name : done) {
        if (out.back() != '-')
            out += ':';
        out += name;
    }
    return out;
}

std::vector<std::string> ArgsWithout(std::vector<std::string> args, const std::vector<std::string>& done) {
    for (std::string& a : args) {
        // Only the first filter argument is rewritten; the others keep their place.
        if (startsWith(a, kFilterFlag)) {
            a = std::string(kFilterFlag) + FilterWithout(std::string_view(a).substr(kFilterFlag.size()), done);
            return args;
        }
    }
    args.push_back(std::string(kFilterFlag) + FilterWithout("", done));
    return args;
}

}  // namespace rig
