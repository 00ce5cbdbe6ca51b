/*
 * Turns a goods XML text into GoodField records with rapidxml. parseXmlFrom1C empties the table,
 * checks the nesting, parses the text in place and then passes each record element to readRecord,
 * which finds the target member of an attribute through kAttributes. Values are copied into the
 * records, so these stay valid after the document and the text are gone.
 */
#include "GoodsXml.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <rapidxml/rapidxml.hpp>

#include "DebugLogger.h"
#include "XmlNesting.h"

// The row order carries meaning: readRecord clears the members from position kFirstAlcoholOnly
// (10, AlcoholExcisable) to the end, so a row moved across that border changes which values depend
// on Alcohol.
const GoodField::Attribute GoodField::kAttributes[GoodField::kAttributeCount] = {
    {"BarCode", &GoodField::barCode},
    {"Name", &GoodField::name},
    {"UnitOfMeasurement", &GoodField::unitOfMeasurement},
    {"CharacteristicOfNomenclature", &GoodField::characteristicOfNomenclature},
    {"SeriesOfNomenclature", &GoodField::seriesOfNomenclature},
    {"Quality", &GoodField::quality},
    {"Price", &GoodField::price},
    {"Quantity", &GoodField::quantity},
    {"ContainerBarcode", &GoodField::containerBarcode},
    {"Alcohol", &GoodField::alcohol},
    {"AlcoholExcisable", &GoodField::alcoholExcisable},
    {"AlcoholKindCode", &GoodField::alcoholKindCode},
    {"AlcoholCode", &GoodField::alcoholCode},
    {"AlcoholContainerSize", &GoodField::alcoholContainerSize},
    {"AlcoholStrength", &GoodField::alcoholStrength},
    {"VendorINNCode", &GoodField::vendorINNCode},
    {"VendorKPPCode", &GoodField::vendorKPPCode},
    {"AlcoholExciseStamp", &GoodField::alcoholExciseStamp},
};

namespace {

using Node = rapidxml::xml_node<char>;
using Attr = rapidxml::xml_attribute<char>;

// Name lengths of the 18 attributes, for a quick first comparison.
struct AttributeNames {
    std::size_t length[GoodField::kAttributeCount];
    AttributeNames() {
        for (std::size_t i = 0; i < GoodField::kAttributeCount; ++i)
            length[i] = std::strlen(GoodField::kAttributes[i].name);
    }
};
// Filled from kAttributes, which must stay defined above it in this file to be initialized first.
const AttributeNames kNames;

// Position 0..17 of an attribute name, or -1.
int attributePosition(const char* name, std::size_t size) {
    for (std::size_t i = 0; i < GoodField::kAttributeCount; ++i) {
        // The lengths are compared first, so memcmp stays within both names and a mere prefix such
        // as "Alcohol" of "AlcoholCode" does not match.
        if (kNames.length[i] == size && std::memcmp(GoodField::kAttributes[i].name, name, size) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// One record from an element: the first attribute of each name counts.
void readRecord(const Node* node, GoodField& record) {
    // One bit for each attribute position; 18 positions fit into the 32 bits.
    std::uint32_t seen = 0;
    for (const Attr* a = node->first_attribute(); a != nullptr; a = a->next_attribute()) {
        const int pos = attributePosition(a->name(), a->name_size());
        // Skips unknown names and repeats: with Price="5" Price="7" the record keeps "5".
        if (pos < 0 || (seen & (1u << pos)) != 0) continue;
        seen |= 1u << pos;
        record.*GoodField::kAttributes[pos].member = std::string(a->value(), a->value_size());
    }
    // Decided after the loop because Alcohol may stand behind the attributes that depend on it.
    // Any other spelling, such as "True" or "1", clears them as well.
    if (record.alcohol != "true") {
        for (std::size_t i = GoodField::kFirstAlcoholOnly; i < GoodField::kAttributeCount; ++i)
            (record.*GoodField::kAttributes[i].member).clear();
    }
}

void logParseError(const char* what) {
    DebugLoggerNameSpace::Profiler profiler("parse_error_handler");
    DebugLoggerNameSpace::DebugLogger::getSingleton()->message("parse_error_handler", 'E', "rapidxml error: %s", what);
}

}  // namespace

// An absent attribute and one with an empty value give the same result, so callers cannot tell
// them apart.
std::string safe_get_attribute(const rapidxml::xml_node<char>* node, const char* name) {
    if (node == nullptr) return std::string();
    const Attr* a = node->first_attribute(name);
    if (a == nullptr) return std::string();
    return std::string(a->value(), a->value_size());
}

std::vector<GoodField> TableGoods::takeFields() {
    std::vector<GoodField> out;
    // The swap hands over the buffer without copying a record and leaves records_ empty; fullLoad_
    // keeps its value.
    out.swap(records_);
    return out;
}

TableGoods::ParseResult TableGoods::parseXmlFrom1C(std::string& xml) {
    ParseResult result;
    // Reset before the first possible return, so that a failed parse does not leave the records or
    // the flag of an earlier one.
    records_.clear();
    fullLoad_ = false;

    // The parser descends one call per element: a document nested deeper
    // than any goods table is refused before it could exhaust the stack.
    if (const std::optional<std::size_t> deep = FindElementBeyondDepth(xml, kGoodsXmlMaxDepth)) {
        result.ok = false;
        result.error = "elements nested deeper than " + std::to_string(kGoodsXmlMaxDepth) + " levels";
        result.offset = *deep;
        logParseError(result.error.c_str());
        return result;
    }

    // The document object holds a 64 KiB node pool: keep it off the stack.
    auto doc = std::make_unique<rapidxml::xml_document<char>>();
    try {
        // rapidxml needs a writable, zero-terminated text, which &xml[0] gives even for an empty
        // string. Names and values of the nodes point into xml, so it must not be changed until
        // the records are read.
        doc->parse<rapidxml::parse_default>(&xml[0]);
    } catch (const rapidxml::parse_error& e) {
        logParseError(e.what());
        result.ok = false;
        result.error = e.what();
        const char* where = e.where<char>();
        const char* begin = xml.data();
        // Only a position inside the text, its end included, becomes an offset; otherwise offset
        // stays 0.
        if (where != nullptr && where >= begin && where <= begin + xml.size())
            result.offset = static_cast<std::size_t>(where - begin);
        return result;
    }

    const Node* table = doc->first_node("Table");
    if (table == nullptr) {
        logParseError("no element \"Table\"");
        result.ok = false;
        result.error = "no element \"Table\"";
        return result;
    }
    fullLoad_ = safe_get_attribute(table, "FullLoad") == "true";

    // Text runs and CDATA sections between the records are no records.
    const Node* first = table->first_node("Record");
    // Without a Record element first is null: both loops are skipped and the parse succeeds with
    // an empty table.
    std::size_t count = 0;
    for (const Node* n = first; n != nullptr; n = n->next_sibling())
        count += n->type() == rapidxml::node_element;
    // The count makes room for every record at once, so emplace_back below does not move records
    // already filled.
    records_.reserve(count);
    for (const Node* n = first; n != nullptr; n = n->next_sibling()) {
        if (n->type() != rapidxml::node_element) continue;
        records_.emplace_back();
        readRecord(n, records_.back());
    }
    return result;
}
