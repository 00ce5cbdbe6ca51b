// The older driver's goods XML: a portion of 100,000 records read into table
// elements (Table::parseTable on the host's wide text), against a bare
// rapidxml parse of the same document as UTF-8 bytes, with the same parse
// flags. Time and peak heap of both; the ratios are printed at the end
// (target: within 3x).
#include <benchmark/benchmark.h>

#include <rapidxml.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "StringConvert.h"
#include "table/Table.h"

// ---- heap accounting: every operator new of the program goes through here ----
namespace {

// Both counters hold requested bytes without the header. Allocation raises them, and PeakScope
// rebases the peak, so a benchmark body reads the high-water mark of its own parse alone.
std::atomic<long long> g_heapNow{0};
std::atomic<long long> g_heapPeak{0};
// The header stores the block's size for countedFree. A full 16 bytes, rather than sizeof(size_t),
// keeps the caller's pointer on the 16-byte boundary that malloc gives on common 64-bit platforms.
constexpr std::size_t kHeader = 16;

void* countedAlloc(std::size_t size) {
    void* p = std::malloc(size + kHeader);
    // operator new may not return null, so a failed malloc has to become an exception here, before
    // the size is written.
    if (p == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = size;
    // fetch_add returns the total before the addition, so the size is added once more to get this
    // thread's own new total.
    const long long now = g_heapNow.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size);
    long long peak = g_heapPeak.load();
    // A failed exchange reloads `peak` with the current value, so the loop ends either when this
    // total is stored or when another thread has already recorded one at least as high.
    while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(p) + kHeader;
}

// Accepts only pointers from countedAlloc: it steps back 16 bytes to find the stored size and the
// address malloc returned. Null is let through, as delete requires.
void countedFree(void* q) noexcept {
    if (q == nullptr) return;
    void* p = static_cast<char*>(q) - kHeader;
    g_heapNow.fetch_sub(static_cast<long long>(*static_cast<std::size_t*>(p)));
    std::free(p);
}

// Measures heap growth from its construction on. The peak is one global that each new scope
// resets, so scopes must not nest or overlap: an inner one would wipe out the outer one's
// high-water mark.
class PeakScope {
public:
    PeakScope() : base_(g_heapNow.load()) { g_heapPeak.store(base_); }
    // Reads the highest total reached, not the present one, so the result is the same after the
    // measured objects have been freed.
    long long growth() const { return g_heapPeak.load() - base_; }

private:
    long long base_;
};

}  // namespace

// These six replacements belong together: a block allocated with the header but released by a
// plain free, or the reverse, would corrupt the heap. The sized deletes ignore their size argument
// because the header already has it.
void* operator new(std::size_t size) { return countedAlloc(size); }
void* operator new[](std::size_t size) { return countedAlloc(size); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }

namespace {

constexpr int kRecords = 100000;

// A goods XML portion as the host writes it.
const std::string& goodsXml() {
    // Built once, on first use; later calls return the same string. The first call therefore has
    // to fall outside timing and outside a PeakScope.
    static const std::string xml = [] {
        std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Table FullLoad=\"true\">\n";
        char line[1024];
        for (int i = 0; i < kRecords; ++i) {
            // For i = 123 this gives BarCode 4600000000123 (13 digits), 4 in the name, Price
            // 133.23 and Quantity 24. The name is spelled as UTF-8 bytes and contains &quot;
            // entities, so both parsers have entities to translate.
            std::snprintf(line, sizeof line,
                          "\t<Record BarCode=\"46%011d\" Name=\"\xD0\x9C\xD0\xBE\xD0\xBB\xD0\xBE\xD0\xBA\xD0\xBE "
                          "&quot;\xD0\x94\xD0\xBE\xD0\xBC\xD0\xB8\xD0\xBA&quot; 3,2%% %d \xD0\xBB\" "
                          "UnitOfMeasurement=\"\xD1\x88\xD1\x82\" CharacteristicOfNomenclature=\"\" "
                          "SeriesOfNomenclature=\"\" Quality=\"\" Price=\"%d.%02d\" Quantity=\"%d\" "
                          "ContainerBarcode=\"\" Alcohol=\"false\"/>\n",
                          i, i % 7, 10 + i % 990, i % 100, 1 + i % 50);
            x += line;
        }
        x += "</Table>\n";
        return x;
    }();
    return xml;
}

// The same document as the host hands it over: wide text.
const std::wstring& goodsXmlWide() {
    static const std::wstring wide = [] {
        std::wstring w;
        const std::string& u = goodsXml();
        // Each character takes at least one byte in UTF-8, so the byte count is an upper bound and
        // the string never reallocates while filling.
        w.reserve(u.size());
        // Decoding outside the measured part: the host's own work.
        std::size_t i = 0;
        while (i < u.size()) {
            const unsigned char b = static_cast<unsigned char>(u[i]);
            if (b < 0x80) {
                w.push_back(static_cast<wchar_t>(b));
                ++i;
            } else {
                // Handles two-byte sequences only, which is enough for the Cyrillic in goodsXml:
                // D0 9C gives 0x10 << 6 | 0x1C = 0x41C. A three-byte character added to the record
                // template would be decoded wrongly.
                w.push_back(static_cast<wchar_t>(((b & 0x1F) << 6) | (static_cast<unsigned char>(u[i + 1]) & 0x3F)));
                i += 2;
            }
        }
        return w;
    }();
    return wide;
}

struct Figures {
    double seconds = 0;
    long long peak = 0;
};
// The benchmark bodies fill in the peaks, Collector fills in the seconds, and main reads both
// after the run.
Figures g_bare, g_table;

void BM_BareRapidxmlParse(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // rapidxml parses in place and translates entities inside the buffer, so each iteration
        // needs a fresh copy. It is made while the clock is paused and before the PeakScope, which
        // keeps it out of both figures.
        std::vector<char> text(goodsXml().begin(), goodsXml().end());
        // rapidxml finds the end of its input by a terminating zero, which the copied range does
        // not include.
        text.push_back(0);
        state.ResumeTiming();
        PeakScope scope;
        {
            // On the heap rather than the stack, so the document object with its built-in memory
            // pool is counted in the peak too.
            auto doc = std::make_unique<rapidxml::xml_document<char>>();
            // The flags the goods table parses with.
            doc->parse<rapidxml::parse_no_data_nodes | rapidxml::parse_no_string_terminators>(text.data());
            benchmark::DoNotOptimize(doc->first_node());
        }
        g_bare.peak = scope.growth();
    }
    state.counters["peak_MiB"] = static_cast<double>(g_bare.peak) / (1024.0 * 1024.0);
    state.counters["input_MiB"] = static_cast<double>(goodsXml().size()) / (1024.0 * 1024.0);
}

void BM_TableParse(benchmark::State& state) {
    // Builds the wide text, and the UTF-8 text it comes from, before the loop, so neither the time
    // nor the heap of the first iteration includes that work.
    goodsXmlWide();
    std::size_t records = 0;
    for (auto _ : state) {
        PeakScope scope;
        {
            Table table;
            if (!table.parseTable(goodsXmlWide())) state.SkipWithError("parse failed");
            records = table.getTableSize();
            g_table.peak = scope.growth();
            // Paused inside the block, so that the Table's destructor at the closing brace runs
            // off the clock.
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    // Guards against a parse that reports success but drops or duplicates records, which would
    // make the ratio meaningless.
    if (records != static_cast<std::size_t>(kRecords)) state.SkipWithError("wrong record count");
    state.counters["peak_MiB"] = static_cast<double>(g_table.peak) / (1024.0 * 1024.0);
    state.counters["records"] = static_cast<double>(records);
}

// Passes results on to the console as usual and keeps the times on the way, since main needs them
// for the ratio.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // The adjusted time is in the run's own unit: 400 ms becomes 400 / 1e9 * 1e6 = 0.4 s.
            // Any unit other than milliseconds is taken as nanoseconds, so a change of Unit()
            // below must be matched here.
            const double s = r.GetAdjustedRealTime() / 1e9 * (r.time_unit == benchmark::kMillisecond ? 1e6 : 1);
            // Searched as a substring because the reported name also carries suffixes such as the
            // iteration count.
            if (r.benchmark_name().find("BareRapidxml") != std::string::npos) g_bare.seconds = s;
            if (r.benchmark_name().find("TableParse") != std::string::npos) g_table.seconds = s;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

BENCHMARK(BM_BareRapidxmlParse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TableParse)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // A benchmark filtered out on the command line leaves its figures at zero; the ratios are then
    // skipped instead of dividing by zero.
    if (g_bare.seconds > 0 && g_table.seconds > 0 && g_bare.peak > 0) {
        std::printf("goods XML of %d records: time %.1f ms vs bare parse %.1f ms, ratio %.2fx (target 3x)\n", kRecords,
                    g_table.seconds * 1e3, g_bare.seconds * 1e3, g_table.seconds / g_bare.seconds);
        std::printf("peak heap %.1f MiB vs bare parse %.1f MiB, ratio %.2fx (target 3x)\n",
                    static_cast<double>(g_table.peak) / 1048576.0, static_cast<double>(g_bare.peak) / 1048576.0,
                    static_cast<double>(g_table.peak) / static_cast<double>(g_bare.peak));
    }
    return 0;
}
