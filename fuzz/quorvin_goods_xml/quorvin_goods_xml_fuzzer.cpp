// Goods XML of the older driver: any text is read or refused without harm,
// and the table XML written from what was read reads back to the same values
// (characters XML cannot carry becoming U+FFFD).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "table/Table.h"

namespace {

std::wstring carried(const std::wstring& value) {
    std::wstring out = value;
    for (wchar_t& c : out) {
        if (static_cast<unsigned long>(c) < 0x20 && c != L'\t' && c != L'\n' && c != L'\r') c = 0xFFFD;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Table table;
    if (!table.parseTableUtf8(std::string_view(reinterpret_cast<const char*>(data), size))) {
        if (table.getTableSize() != 0) std::abort();
        return 0;
    }
    std::wstring xml;
    table.createTable(xml);
    Table back;
    if (!back.parseTable(xml)) std::abort();
    std::size_t written = 0;
    for (std::size_t i = 0; i < table.getTableSize(); ++i) {
        const TableElement& e = table.at(i);
        if (!e.hasValue()) continue;
        if (written >= back.getTableSize()) std::abort();
        const TableElement& r = back.at(written++);
        for (int f = 0; f < TableElement::kFieldCount; ++f) {
            const std::wstring* v = e.getField(f);
            const std::wstring* w = r.getField(f);
            if (w == nullptr || carried(v ? *v : std::wstring()) != *w) std::abort();
        }
    }
    if (written != back.getTableSize()) std::abort();
    return 0;
}
