// Speed and memory of the XML pieces of the data exchange, each against its
// floor measured in the same run:
//   - parsing and converting a goods XML portion of 100,000 records, against a
//     bare rapidxml parse of the same bytes (time and peak heap);
//   - writing the table XML for 1,000,000 records, against appending the same
//     bytes to a string.
// The ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <rapidxml/rapidxml.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "GoodsXml.h"
#include "TableXml.h"

// ---- heap accounting: every operator new of the program goes through here ----
namespace {

// Both figures count the bytes callers asked for; the header and malloc's own overhead are left
// out.
std::atomic<long long> g_heapNow{0};
std::atomic<long long> g_heapPeak{0};
constexpr std::size_t kHeader = 16;  // keeps the alignment of malloc

// Puts the requested size at the front of the block and hands out the address behind the header,
// where countedFree finds it again. A request for 100 bytes takes 116 from malloc, stores 100, and
// raises the count by 100.
void* countedAlloc(std::size_t size) {
    void* p = std::malloc(size + kHeader);
    if (p == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = size;
    // fetch_add returns the value before the addition, so the size is added once more to get the
    // current total.
    const long long now = g_heapNow.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size);
    long long peak = g_heapPeak.load();
    // A failed exchange loads the current peak into `peak`, so the loop ends either when this
    // thread has stored its total or when another has stored one at least as high.
    while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(p) + kHeader;
}

// Accepts only null or a pointer from countedAlloc: it steps back over the header to read the
// size, and it must pass malloc's own address to free.
void countedFree(void* q) noexcept {
    if (q == nullptr) return;
    void* p = static_cast<char*>(q) - kHeader;
    g_heapNow.fetch_sub(static_cast<long long>(*static_cast<std::size_t*>(p)));
    std::free(p);
}

// Peak heap growth over what was in use when the scope began.
class PeakScope {
public:
    // Starts the peak again from the present use. The peak is shared by the whole program, so a
    // second scope opened inside this one would reset the figure the first one reads.
    PeakScope() : base_(g_heapNow.load()) { g_heapPeak.store(base_); }
    long long growth() const { return g_heapPeak.load() - base_; }

private:
    long long base_;
};

}  // namespace

// The single, array, sized and nothrow forms below all use the same block layout, so each delete
// can read the header left by its matching new. Replacing only some of them would let countedFree
// meet a block without a header.
void* operator new(std::size_t size) { return countedAlloc(size); }
void* operator new[](std::size_t size) { return countedAlloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return countedAlloc(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return countedAlloc(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
// The size the caller passes is not needed, as the header already holds it.
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedFree(p); }

namespace {

// ---- inputs ----

// A goods XML portion as the host writes it: every tenth record is alcohol.
std::string makeGoodsXml(int records) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Table FullLoad=\"true\">\n";
    char line[1024];
    for (int i = 0; i < records; ++i) {
        const bool alcohol = i % 10 == 0;
        // Record 123 gets barcode 4600000000123, price 133.23 and quantity 24, and is not alcohol.
        // The doubled percent sign prints a single one.
        std::snprintf(line, sizeof line,
                      "\t<Record BarCode=\"46%011d\" Name=\"\xD0\x9C\xD0\xBE\xD0\xBB\xD0\xBE\xD0\xBA\xD0\xBE "
                      "&quot;\xD0\x94\xD0\xBE\xD0\xBC\xD0\xB8\xD0\xBA&quot; 3,2%% %d \xD0\xBB\" "
                      "UnitOfMeasurement=\"\xD1\x88\xD1\x82\" CharacteristicOfNomenclature=\"\" "
                      "SeriesOfNomenclature=\"\" Quality=\"\" Price=\"%d.%02d\" Quantity=\"%d\" "
                      "ContainerBarcode=\"\" Alcohol=\"%s\"",
                      i, i % 7, 10 + i % 990, i % 100, 1 + i % 50, alcohol ? "true" : "false");
        xml += line;
        if (alcohol) {
            // The tag is still open at this point, so these attributes join the same element; "/>"
            // closes it for both kinds of record.
            std::snprintf(line, sizeof line,
                          " AlcoholExcisable=\"true\" AlcoholKindCode=\"200\" AlcoholCode=\"%010d\" "
                          "AlcoholContainerSize=\"0.5000\" AlcoholStrength=\"40.00\" VendorINNCode=\"7700000000\" "
                          "VendorKPPCode=\"770001001\" AlcoholExciseStamp=\"22N%021d\"",
                          i, i);
            xml += line;
        }
        xml += "/>\n";
    }
    xml += "</Table>\n";
    return xml;
}

const std::string& goodsXml() {
    // Built once, on the first call. The benchmarks make that call while their timing is paused,
    // and each iteration then takes its own copy.
    static const std::string xml = makeGoodsXml(100000);
    return xml;
}

// 1,000 distinct terminal records (Windows-1251) cycled over the million.
const std::vector<std::vector<std::string>>& terminalRecords() {
    static const std::vector<std::vector<std::string>> records = [] {
        std::vector<std::vector<std::string>> r;
        for (int i = 0; i < 1000; ++i) {
            char barcode[32];
            // Record 1 gets barcode 4600000007919. The largest product, 999 * 7919 = 7911081, fits
            // both an int and the eleven digits.
            std::snprintf(barcode, sizeof barcode, "46%011d", i * 7919);
            r.push_back({barcode, "\xCC\xEE\xEB\xEE\xEA\xEE \"\xC4\xEE\xEC\xE8\xEA\" 3,2% " + std::to_string(i) + "   ",
                         "\xF8\xF2", std::to_string(1 + i % 50), "", "", std::to_string(10 + i % 990) + ".50", "1"});
        }
        return r;
    }();
    return records;
}

constexpr int kTableRecords = 1000000;

Exchange::TableXmlSettings tableSettings(bool custom) {
    Exchange::TableXmlSettings s;
    s.customFields = custom;
    s.downloadMap = {0, 1, 2, 7, 8, 8, 6, 8};
    return s;
}

// The record lines as the writer makes them, to be appended plainly.
std::vector<std::string> precomputedLines(bool custom) {
    std::vector<std::string> lines;
    for (const auto& rec : terminalRecords()) {
        std::string line;
        Exchange::TableXmlWriter writer(line, tableSettings(custom), Exchange::TableSource::Database);
        // Each line gets a writer of its own, and neither begin nor end is called, so it holds
        // just what addRecord writes for that one record.
        writer.addRecord(rec);
        lines.push_back(line);
    }
    return lines;
}

// ---- benchmarks ----

void BM_GoodsXml_BareRapidxmlParse(benchmark::State& state) {
    long long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // rapidxml parses in place and writes terminators and decoded entities into the buffer, so
        // each iteration needs a fresh copy. It is made with the clock paused.
        std::string text = goodsXml();
        state.ResumeTiming();
        // Opened after the copy, so the text itself is not part of the measured growth.
        PeakScope scope;
        {
            // The document object carries a memory pool inside itself, large enough to burden the
            // stack. On the heap it is also counted in the peak.
            auto doc = std::make_unique<rapidxml::xml_document<char>>();
            doc->parse<rapidxml::parse_default>(&text[0]);
            benchmark::DoNotOptimize(doc->first_node());
        }
        // The document is already gone here, but the peak is a high-water mark that freeing does
        // not lower. Its destruction falls within the timed part.
        peak = scope.growth();
        state.PauseTiming();
        text = std::string();
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
    state.counters["input_MiB"] = static_cast<double>(goodsXml().size()) / (1024.0 * 1024.0);
}

void BM_GoodsXml_ParseAndConvert(benchmark::State& state) {
    long long peak = 0;
    std::size_t records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string text = goodsXml();
        state.ResumeTiming();
        PeakScope scope;
        {
            TableGoods table;
            const auto result = table.parseXmlFrom1C(text);
            if (!result.ok) state.SkipWithError(result.error.c_str());
            auto fields = table.takeFields();
            records = fields.size();
            benchmark::DoNotOptimize(fields.data());
            // The growth covers the table, whatever parsing needed on the way, and the fields
            // taken out of it. The pause comes before the block closes, so destroying the table
            // and the fields is not timed.
            peak = scope.growth();
            state.PauseTiming();
        }
        text = std::string();
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
    state.counters["records"] = static_cast<double>(records);
}

void BM_TableXml_PlainAppend(benchmark::State& state) {
    const bool custom = state.range(0) != 0;
    // The lines are prepared before the loop, so the timed part only copies bytes into a growing
    // string.
    const std::vector<std::string> lines = precomputedLines(custom);
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Table>\n";
    std::size_t size = 0;
    for (auto _ : state) {
        std::string out;
        out.append(head);
        for (int i = 0; i < kTableRecords; ++i) out.append(lines[static_cast<std::size_t>(i) % lines.size()]);
        out.append("</Table>\n");
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["MiB"] = static_cast<double>(size) / (1024.0 * 1024.0);
}

void BM_TableXml_Writer(benchmark::State& state) {
    // Argument 0 selects the fixed map and 1 the download map, the same choice as in
    // BM_TableXml_PlainAppend.
    const bool custom = state.range(0) != 0;
    const auto& records = terminalRecords();
    const Exchange::TableXmlSettings settings = tableSettings(custom);
    std::size_t size = 0;
    for (auto _ : state) {
        std::string out;
        // The writer is tied to this iteration's string, so both are made anew each time and the
        // string's growth is part of the time, as it is for the plain append.
        Exchange::TableXmlWriter writer(out, settings, Exchange::TableSource::Database);
        writer.begin();
        for (int i = 0; i < kTableRecords; ++i) writer.addRecord(records[static_cast<std::size_t>(i) % records.size()]);
        writer.end();
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["MiB"] = static_cast<double>(size) / (1024.0 * 1024.0);
}

BENCHMARK(BM_GoodsXml_BareRapidxmlParse)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_GoodsXml_ParseAndConvert)->Unit(benchmark::kMillisecond)->MinTime(1.0);
// Arg adds "/0" or "/1" to the benchmark's name and MinTime adds a "/min_time" part. printRatios
// looks up the first, while ReportRuns cuts off the second.
BENCHMARK(BM_TableXml_PlainAppend)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_TableXml_Writer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps the real time and counters of every run to print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Aggregates such as mean or median come as runs of their own, and would otherwise
            // overwrite the measured figures.
            if (r.run_type != Run::RT_Iteration) continue;
            std::string name = r.benchmark_name();
            // "BM_TableXml_Writer/0/min_time:1.000" is stored as "BM_TableXml_Writer/0", the key
            // printRatios asks for.
            const std::size_t option = name.find("/min_time");
            if (option != std::string::npos) name.erase(option);
            Figures& f = figures_[name];
            // This is the time per iteration in the benchmark's own unit. All of them are
            // registered in milliseconds; another unit on one of them would distort its ratio.
            f.ms = r.GetAdjustedRealTime();
            auto peak = r.counters.find("peak_MiB");
            // The table benchmarks have no such counter, so their peak stays 0.
            if (peak != r.counters.end()) f.peakMiB = peak->second.value;
        }
        // The base class prints the usual table; without this call only the ratios would appear.
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const {
        std::printf("\nRatios (target under 3x):\n");
        // These names must equal the registered ones, argument included, or ratio finds nothing
        // and prints no line.
        ratio("goods XML parse+convert / bare rapidxml parse, time", "BM_GoodsXml_ParseAndConvert",
              "BM_GoodsXml_BareRapidxmlParse", false);
        ratio("goods XML parse+convert / bare rapidxml parse, peak heap", "BM_GoodsXml_ParseAndConvert",
              "BM_GoodsXml_BareRapidxmlParse", true);
        ratio("table XML writer / plain append, fixed map", "BM_TableXml_Writer/0", "BM_TableXml_PlainAppend/0", false);
        ratio("table XML writer / plain append, download map", "BM_TableXml_Writer/1", "BM_TableXml_PlainAppend/1",
              false);
    }

private:
    struct Figures {
        double ms = 0;
        double peakMiB = 0;
    };

    void ratio(const char* what, const char* a, const char* b, bool memory) const {
        const auto ia = figures_.find(a);
        const auto ib = figures_.find(b);
        // A benchmark left out by a filter on the command line has no figures, so its ratio is
        // skipped without a message.
        if (ia == figures_.end() || ib == figures_.end()) return;
        const double x = memory ? ia->second.peakMiB : ia->second.ms;
        const double y = memory ? ib->second.peakMiB : ib->second.ms;
        // A zero floor is skipped to avoid dividing by it. Figures of 300 and 150 print as 2.00x.
        if (y > 0) std::printf("  %-62s %8.2f / %8.2f = %.2fx\n", what, x, y, x / y);
    }

    std::map<std::string, Figures> figures_;
};

}  // namespace

int main(int argc, char** argv) {
    // Takes the library's own options out of the arguments, so whatever remains for the next check
    // is unknown to it and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The figures are collected while the benchmarks run, so the ratios can be printed only
    // afterwards.
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
