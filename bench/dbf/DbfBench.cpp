// Builds a terminal database of one million records (13-digit keys, 64-byte
// records, one index) with random and with ascending keys, and compares the
// time with std::stable_sort of the same keys in the same run. Also reports
// the builder's peak memory against the size of the files it produced.
//
//   dbf_bench [records] [random|sorted]   (both cases when none is named)
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "DBFCreator.h"

namespace {

constexpr size_t kRecordLength = 64;
// Every key fills exactly this many bytes: makeKey prints 13 digits, run copies them to the start
// of the record, and the index is created over offset 0 with this length.
constexpr size_t kKeyLength = 13;
using Key = std::array<char, kKeyLength>;

// Each step can be undone, so different inputs give different 64-bit results. The same index gives
// the same value in every run, which keeps the "random" case repeatable.
uint64_t splitmix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

Key makeKey(uint64_t v) {
    char text[32];
    // The remainder keeps the value within 13 digits and the zero padding fills up short ones, so
    // 7919 becomes "0000000007919". Numeric order and byte order of the keys therefore agree. The
    // copy below leaves the terminator out.
    std::snprintf(text, sizeof text, "%013llu", static_cast<unsigned long long>(v % 10000000000000ULL));
    Key k;
    std::memcpy(k.data(), text, kKeyLength);
    return k;
}

// kB from a line of /proc/self/status.
long statusKb(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    // The field is passed with its colon, so the number is sought one character past it; atol
    // skips further blanks and stops before the unit. A missing file or field gives -1.
    while (std::getline(f, line))
        if (line.compare(0, n, field) == 0)
            return std::atol(line.c_str() + n + 1);
    return -1;
}

// Resets the peak resident size (VmHWM) to the current one.
bool resetPeak() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    // Without the flush a failed write could stay in the buffer, and the stream would still report
    // success.
    f.flush();
    return static_cast<bool>(f);
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void run(const char* name, const std::vector<Key>& keys) {
    const bool peakReset = resetPeak();
    // The keys are already in memory here, so subtracting this figure leaves them out of the
    // builder's peak.
    const long rssBefore = statusKb("VmRSS:");
    size_t fileBytes = 0;
    double buildSeconds = 0;
    long peakKb = 0;
    {
        DBFCreator db;
        db.createDBF(kRecordLength);
        db.createIndex(1, 0, kKeyLength);
        uint8_t rec[kRecordLength];
        std::memset(rec, ' ', sizeof rec);
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < keys.size(); ++i) {
            std::memcpy(rec, keys[i].data(), kKeyLength);
            // Byte 13 stays blank and the record's index follows it, so records differ even where
            // two keys are equal.
            std::memcpy(rec + kKeyLength + 1, &i, sizeof i);
            if (db.addMember(rec, sizeof rec) != 1) {
                std::printf("%s: record %zu refused, error %d\n", name, i, db.lastError());
                break;
            }
        }
        const auto t1 = std::chrono::steady_clock::now();
        buildSeconds = seconds(t0, t1);
        fileBytes = db.recordImage().size() + db.indexImage(1).size();
        peakKb = statusKb("VmHWM:") - rssBefore;
    }

    // The copy is made before the clock starts, so the time covers the sort alone.
    std::vector<Key> sorted = keys;
    const auto s0 = std::chrono::steady_clock::now();
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Key& a, const Key& b) { return std::memcmp(a.data(), b.data(), kKeyLength) < 0; });
    const auto s1 = std::chrono::steady_clock::now();
    const double sortSeconds = seconds(s0, s1);

    std::vector<std::string> strings;
    strings.reserve(keys.size());
    for (const Key& k : keys)
        strings.emplace_back(k.data(), kKeyLength);
    const auto q0 = std::chrono::steady_clock::now();
    std::stable_sort(strings.begin(), strings.end());
    const auto q1 = std::chrono::steady_clock::now();
    const double stringSortSeconds = seconds(q0, q1);

    const double fileMb = fileBytes / 1048576.0;
    std::printf("%-7s build %.3f s (%.0f records/s) | stable_sort 13-byte keys %.3f s -> ratio %.2f"
                " | stable_sort std::string keys %.3f s -> ratio %.2f\n",
                name, buildSeconds, keys.size() / buildSeconds, sortSeconds, buildSeconds / sortSeconds,
                stringSortSeconds, buildSeconds / stringSortSeconds);
    // With a peak of 102400 kB and 50 MiB of files this prints 100.0 MiB and 2.00 x. If the reset
    // failed, VmHWM may still hold the peak of earlier work, such as the sorts of the previous
    // case.
    std::printf("        files %.1f MiB (records + index) | builder peak %.1f MiB%s -> %.2f x file size\n", fileMb,
                peakKb / 1024.0, peakReset ? "" : " (VmHWM not reset: upper bound)", peakKb / 1024.0 / fileMb);
}

}  // namespace

int main(int argc, char** argv) {
    const size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    const std::string only = argc > 2 ? argv[2] : "";
    std::vector<Key> keys(n);
    if (only.empty() || only == "random") {
        for (size_t i = 0; i < n; ++i)
            keys[i] = makeKey(splitmix(i));
        run("random", keys);
    }
    if (only.empty() || only == "sorted") {
        for (size_t i = 0; i < n; ++i)
            keys[i] = makeKey(i * 7919);
        // The products ascend without wrapping as long as they stay below 10^13, that is for up to
        // about 1.26 billion records.
        run("sorted", keys);
    }
    return 0;
}
