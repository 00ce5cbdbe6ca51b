// The goods table that the host hands over as XML for an upload to a terminal:
//
//   <Table FullLoad="true">
//     <Record BarCode="..." Name="..." Price="..." Quantity="..." .../>
//   </Table>
//
// The first child element "Table" of the document is the table; reading starts
// at its first child element "Record", and every element after it is read as a
// record (text and CDATA between the records are skipped). Attribute names are
// matched exactly; a missing attribute reads as the empty text. The alcohol
// attributes (AlcoholExcisable to AlcoholExciseStamp) are read only when
// "Alcohol" is exactly "true". Values are UTF-8 with the character references
// decoded; nothing else is changed in them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace rapidxml {
template <class Ch>
class xml_node;
}

// One goods record: the 18 attribute values of a Record element, in this order.
struct GoodField {
    std::string barCode;                       // BarCode
    std::string name;                          // Name
    std::string unitOfMeasurement;             // UnitOfMeasurement
    std::string characteristicOfNomenclature;  // CharacteristicOfNomenclature
    std::string seriesOfNomenclature;          // SeriesOfNomenclature
    std::string quality;                       // Quality
    std::string price;                         // Price
    std::string quantity;                      // Quantity
    std::string containerBarcode;              // ContainerBarcode
    std::string alcohol;                       // Alcohol
    std::string alcoholExcisable;              // AlcoholExcisable (only with Alcohol="true")
    std::string alcoholKindCode;               // AlcoholKindCode (only with Alcohol="true")
    std::string alcoholCode;                   // AlcoholCode (only with Alcohol="true")
    std::string alcoholContainerSize;          // AlcoholContainerSize (only with Alcohol="true")
    std::string alcoholStrength;               // AlcoholStrength (only with Alcohol="true")
    std::string vendorINNCode;                 // VendorINNCode (only with Alcohol="true")
    std::string vendorKPPCode;                 // VendorKPPCode (only with Alcohol="true")
    std::string alcoholExciseStamp;            // AlcoholExciseStamp (only with Alcohol="true")

    static constexpr std::size_t kAttributeCount = 18;
    // Attribute name and member of position 0..17.
    struct Attribute {
        const char* name;
        std::string GoodField::*member;
    };
    static const Attribute kAttributes[kAttributeCount];
    // Positions from AlcoholExcisable on are read only with Alcohol="true".
    static constexpr std::size_t kFirstAlcoholOnly = 10;
};

class TableGoods {
public:
    // The outcome of a parse. On failure the table is left empty.
    struct ParseResult {
        bool ok = true;
        std::string error;       // the parser's message, e.g. "expected <"
        std::size_t offset = 0;  // byte position of the fault in the text
        explicit operator bool() const { return ok; }
    };

    TableGoods() = default;

    // Parses the goods XML (UTF-8). The text is parsed in place and changed
    // by the parse. A malformed text, one without a "Table" element, or one
    // whose elements nest deeper than kGoodsXmlMaxDepth levels (XmlNesting.h;
    // refused before parsing) gives a failed result (and the log line
    // "rapidxml error: %s"), no records.
    ParseResult parseXmlFrom1C(std::string& xml);

    // A copy of the records, in document order.
    std::vector<GoodField> fields() const { return records_; }
    // The records, moved out of the table (which is left without records).
    std::vector<GoodField> takeFields();
    // FullLoad="true" on the Table element.
    bool isFullLoad() const { return fullLoad_; }

private:
    bool fullLoad_ = false;
    std::vector<GoodField> records_;
};

// The value of the element's first attribute with exactly this name; the empty
// text when the element is null or has no such attribute.
std::string safe_get_attribute(const rapidxml::xml_node<char>* node, const char* name);
