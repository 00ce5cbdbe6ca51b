// The goods table of the older driver: an ordered list of goods records, read
// from the goods XML that the host passes for an upload and written as the
// table XML handed back after a download.
//
// Goods XML (one portion of a goods table):
//   <?xml version="1.0" encoding="UTF-8"?>
//   <Table ...>
//     <Record BarCode="..." Name="..." Price="..." Quantity="..."/>
//   </Table>
// Every element named "Record", wherever it stands in the document, is one
// record, in document order; its attributes BarCode, Name, UnitOfMeasurement,
// CharacteristicOfNomenclature, SeriesOfNomenclature, Quality, Price and
// Quantity fill slots 0..7 (a missing attribute stays absent, other
// attributes are ignored). Attribute values come out with every reference
// XML defines decoded exactly once (&lt; &gt; &amp; &quot; &apos; and
// numeric character references); nothing else is changed in them.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "TableElement.h"

class Table {
public:
    Table() = default;
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Parses the goods XML and appends one element per Record, in document
    // order; the table is not emptied first. A text that is not well-formed
    // XML, or whose elements nest deeper than kGoodsXmlMaxDepth levels
    // (XmlNesting.h; refused before parsing), adds nothing and gives false;
    // any other text gives true (one without records adds nothing).
    bool parseTable(const std::wstring& text);
    // The same for the goods XML as UTF-8 bytes.
    bool parseTableUtf8(std::string_view text);

    // Replaces `out` with the table XML of all elements, first to last:
    //   <?xml version="1.0" encoding="UTF-8"?>\n<Table>\n
    //   \t<Record .../>\n   (one line per element that has a non-empty value)
    //   </Table>            (no line break after it)
    void createTable(std::wstring& out) const;

    // Appends an element; the table owns it from then on.
    void addElement(std::unique_ptr<TableElement> element);
    // Removes the first element and gives it to the caller, so that a caller
    // that empties the table sends the records in their order; nullptr when
    // the table is empty.
    std::unique_ptr<TableElement> getElement();
    void clearTable() { elements_.clear(); }
    std::size_t getTableSize() const { return elements_.size(); }
    // The element at a position (0 = first) without taking it out.
    const TableElement& at(std::size_t index) const { return *elements_[index]; }

private:
    // Parses a zero-terminated UTF-8 document in place.
    bool parseBuffer(std::vector<char>& buffer);

    std::deque<std::unique_ptr<TableElement>> elements_;
};
