// Goods XML from the host: any text must parse or be refused without harm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "GoodsXml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string xml(reinterpret_cast<const char*>(data), size);
    TableGoods table;
    const TableGoods::ParseResult result = table.parseXmlFrom1C(xml);
    const std::vector<GoodField> records = table.fields();
    if (!result.ok && (!records.empty() || table.isFullLoad() || result.error.empty())) std::abort();
    if (result.offset > size) std::abort();
    for (const GoodField& r : records) {
        // Alcohol-only values never appear without Alcohol="true".
        if (r.alcohol != "true" && !(r.alcoholExcisable.empty() && r.vendorINNCode.empty() &&
                                     r.alcoholExciseStamp.empty()))
            std::abort();
    }
    return 0;
}
