// Terminal records of any bytes give table XML that an XML parser reads back
// with one Record per record, each with the attributes its map names, in
// order, and each attribute's value the field written (without its trailing
// blanks, the barcode as barcodeEnc gives it) as the host reads it: its
// Windows-1251 characters in UTF-8, a control byte other than TAB, LF and CR
// as U+FFFD. A value cut, shifted or changed on its way fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "Gs1.h"
#include "StringConvert.h"
#include "TableXml.h"

namespace {

// A field's value as an XML reader gives it back.
std::string asRead(std::string_view field) {
    std::wstring wide;
    for (const char c : field) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r')
            wide += L'\xFFFD';
        else
            wide += StringConvert::Cp1251ToUnicode(std::string(1, c));
    }
    return StringConvert::UnicodeToUtf8(wide);
}

std::string_view trimmed(std::string_view field) {
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    return field;
}

}  // namespace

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

    const bool document = (data[0] & 0x80) != 0;
    std::string xml;
    Exchange::TableXmlWriter writer(xml, settings,
                                    document ? Exchange::TableSource::Document : Exchange::TableSource::Database);
    writer.begin();
    // Each record's attributes as the host is to read them: (name, value).
    std::vector<std::vector<std::pair<std::string, std::string>>> expected;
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
        const auto field = [&](std::size_t i) {
            return i < fields.size() && i < Exchange::kTableRecordFields ? trimmed(fields[i]) : std::string_view();
        };
        const auto barcode = [&](std::string_view raw) {
            return settings.parseGS1 ? Exchange::barcodeEnc(raw, true, settings.minGS1Length) : std::string(raw);
        };
        std::vector<std::pair<std::string, std::string>> attributes;
        if (!settings.customFields) {
            attributes.emplace_back("BarCode", asRead(barcode(field(0))));
            attributes.emplace_back("Quantity", asRead(field(document ? 1 : 3)));
        } else {
            for (std::size_t p = 0; p < Exchange::kTableRecordFields; ++p) {
                const long code = settings.downloadMap[p];
                const char* name = Exchange::downloadFieldAttribute(code);
                bool named = false;  // by an earlier position: written there only
                for (std::size_t q = 0; q < p; ++q) named = named || settings.downloadMap[q] == code;
                if (name == nullptr || named) continue;
                attributes.emplace_back(name, asRead(code == Exchange::kDownloadFieldBarCode ? barcode(field(p))
                                                                                             : std::string(field(p))));
            }
        }
        expected.push_back(std::move(attributes));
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
        if (r->first_node() != nullptr || seen >= expected.size()) std::abort();
        std::size_t a = 0;
        for (const auto* attr = r->first_attribute(); attr != nullptr; attr = attr->next_attribute(), ++a) {
            if (a >= expected[seen].size()) std::abort();
            if (std::string_view(attr->name(), attr->name_size()) != expected[seen][a].first) std::abort();
            if (std::string_view(attr->value(), attr->value_size()) != expected[seen][a].second) std::abort();
        }
        if (a != expected[seen].size()) std::abort();
        ++seen;
    }
    if (seen != records) std::abort();
    return 0;
}
