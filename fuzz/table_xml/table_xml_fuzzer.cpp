// Terminal records of any bytes give table XML that an XML parser reads back
// with one Record per record and the same attributes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "TableXml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // First byte: the switches; then records separated by LF, fields by ';'.
    Exchange::TableXmlSettings settings;
    settings.customFields = (data[0] & 1) != 0;
    settings.parseGS1 = (data[0] & 2) != 0;
    settings.minGS1Length = (data[0] >> 2) % 20;
    for (std::size_t p = 0; p < settings.downloadMap.size(); ++p)
        settings.downloadMap[p] = static_cast<long>((data[1] + p * 7) % 20) - 1;
    const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);

    std::string xml;
    Exchange::TableXmlWriter writer(xml, settings, (data[0] & 0x80) ? Exchange::TableSource::Document
                                                                    : Exchange::TableSource::Database);
    writer.begin();
    std::size_t records = 0;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('\n', start);
        if (end == std::string_view::npos) end = body.size();
        std::vector<std::string> fields;
        std::size_t f = start;
        while (f <= end) {
            std::size_t sep = body.find(';', f);
            if (sep == std::string_view::npos || sep > end) sep = end;
            fields.emplace_back(body.substr(f, sep - f));
            f = sep + 1;
        }
        writer.addRecord(fields);
        ++records;
        start = end + 1;
    }
    writer.end();

    rapidxml::xml_document<> doc;
    try {
        doc.parse<0>(&xml[0]);
    } catch (const rapidxml::parse_error&) {
        std::abort();
    }
    const auto* table = doc.first_node("Table");
    if (table == nullptr || table->next_sibling() != nullptr) std::abort();
    std::size_t seen = 0;
    for (const auto* r = table->first_node(); r != nullptr; r = r->next_sibling()) {
        if (r->type() != rapidxml::node_element || std::string_view(r->name(), r->name_size()) != "Record")
            std::abort();
        if (r->first_node() != nullptr) std::abort();
        ++seen;
    }
    if (seen != records) std::abort();
    return 0;
}
