// The table XML given to the host: a terminal database or document read back,
// one Record element per record.
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <Table>
//   \t<Record BarCode="..." Quantity="..."/>                 (fixed map)
//   \t<Record BarCode="..." Name="..." Price="..." />        (download map)
//   </Table>
//
// Every record is first brought to eight fields F1..F8: cut to eight or filled
// up with empty fields, and each field loses its trailing blanks (0x20 only).
// The fixed map writes BarCode = F1 and Quantity = F4 (a database) or F2 (a
// document). The download map writes, for each position p = 1..8, the
// attribute named by the code DF_(p-1) with the value Fp (see
// downloadFieldAttribute). BarCode passes through barcodeEnc first. Every value
// is escaped as XmlText.h tells, so terminal data can never add markup.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Exchange {

constexpr std::size_t kTableRecordFields = 8;

// Where the records come from; it decides the quantity field of the fixed map.
enum class TableSource { Database, Document };

// Goods field codes of the download map.
constexpr long kDownloadFieldBarCode = 0;
constexpr long kDownloadFieldNone = 8;

// The attribute that a download-map code names, or nullptr for code 8 and
// for codes below 0 or above 17.
const char* downloadFieldAttribute(long code);

struct TableXmlSettings {
    bool customFields = false;                                  // CustomFields: the download map
    std::array<long, kTableRecordFields> downloadMap = {0, 7, 8, 8, 8, 8, 8, 8};  // DF_0..DF_7
    bool parseGS1 = false;                                      // ParseGS1
    std::int64_t minGS1Length = 14;                             // MinGS1Length
};

// Writes the table XML by appending to a string.
class TableXmlWriter {
public:
    TableXmlWriter(std::string& out, const TableXmlSettings& settings, TableSource source);

    // The declaration and "<Table>".
    void begin();
    // One record line from the record's fields (any number of them).
    void addRecord(const std::vector<std::string>& fields);
    void addRecord(const std::string_view* fields, std::size_t count);
    // "</Table>".
    void end();

    std::size_t recordCount() const { return records_; }

private:
    std::string& out_;
    TableXmlSettings settings_;
    TableSource source_;
    // Download map with every attribute named at most once: a second position
    // naming an attribute already written is skipped (XML allows an attribute
    // only once per element).
    std::array<long, kTableRecordFields> effectiveMap_;
    std::size_t records_ = 0;
};

// The field brought to its table form: trailing blanks (0x20) removed.
std::string_view trimTrailingBlanks(std::string_view field);

}  // namespace Exchange
