// Throughput of the conversions a goods table goes through on its way to a
// terminal: host text to wide, wide to Windows-1251, and splitting records.
#include <benchmark/benchmark.h>

#include <string>

#include "StringConvert.h"

namespace {

// Every record is one line of eight fields, three of them empty. Its Cyrillic letters, guillemets
// and № all exist in Windows-1251, and the index appears twice, so records lengthen as it gains
// digits.
std::wstring goodsText(std::size_t records) {
    std::wstring text;
    for (std::size_t i = 0; i < records; ++i)
        text += L"4600000" + std::to_wstring(i) + L";Хлеб пшеничный нарезной «Особый» №" + std::to_wstring(i) +
                L";шт;;;;45.90;12\n";
    return text;
}

void UnicodeToAnsi(benchmark::State& state) {
    const std::wstring text = goodsText(static_cast<std::size_t>(state.range(0)));
    // DoNotOptimize keeps the result observable; without it the compiler could drop a conversion
    // whose value is unused.
    for (auto _ : state)
        benchmark::DoNotOptimize(StringConvert::UnicodeToAnsi(text));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * text.size()));  // characters
}
// Runs with 100 and then 10000 records; the rate is per character, so the two compare directly.
BENCHMARK(UnicodeToAnsi)->Arg(100)->Arg(10000);

void UnicodeToUtf8(benchmark::State& state) {
    const std::wstring text = goodsText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(StringConvert::UnicodeToUtf8(text));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * text.size()));  // characters
}
BENCHMARK(UnicodeToUtf8)->Arg(10000);

void HostTextToWide(benchmark::State& state) {
    // Converted once, ahead of the loop, so only the way back to wide is timed.
    const HostString text = ConvertToPlatform(goodsText(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(ConvertToWString(text));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * text.size()));  // units
}
BENCHMARK(HostTextToWide)->Arg(10000);

void SplitRecord(benchmark::State& state) {
    // Splits at seven separators, four of them adjacent.
    const std::string record = "4600000123;Bread;pcs;;;;45.90;12";
    for (auto _ : state)
        benchmark::DoNotOptimize(StringUtils::Split(record, ";", true));
}
BENCHMARK(SplitRecord);

}  // namespace

BENCHMARK_MAIN();
