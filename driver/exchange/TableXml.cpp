/*
 * Turns records into attribute-only XML lines appended to the caller's string. The constructor
 * first reduces the download map to codes that name an attribute not named before. addRecord then
 * works in two passes: it trims, converts and measures the values, then writes them into a buffer
 * sized for the worst case, escaping them through xmlEncodeTo, and appends the line at once. The
 * caller brackets the records with begin and end, an order the writer does not check. The output
 * string is held by reference and must outlive the writer.
 */
#include "TableXml.h"


#include <cstring>
#include <memory>

#include "Gs1.h"
#include "XmlText.h"

namespace Exchange {
namespace {

// The index is the download-map code, so inserting or moving a row changes the attribute that
// existing codes name. The null at 8 makes that code read as unnamed, like one out of range.
constexpr const char* kDownloadAttributes[18] = {
    "BarCode",                       // 0
    "Name",                          // 1
    "UnitOfMeasurement",             // 2
    "CharacteristicOfNomenclature",  // 3
    "SeriesOfNomenclature",          // 4
    "Quality",                       // 5
    "Price",                         // 6
    "Quantity",                      // 7
    nullptr,                         // 8: no attribute
    "ContainerBarcode",              // 9
    "AlcoholKindCode",               // 10
    "AlcoholCode",                   // 11
    "AlcoholContainerSize",          // 12
    "AlcoholStrength",               // 13
    "VendorINNCode",                 // 14
    "VendorKPPCode",                 // 15
    "AlcoholExciseStamp",            // 16
    "AlcoholSerialNumber",           // 17
};

const char kDeclarationAndRoot[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Table>\n";
const char kEnd[] = "</Table>\n";
const char kFixedStart[] = "\t<Record BarCode=\"";
const char kFixedBetween[] = "\" Quantity=\"";
const char kFixedEnd[] = "\"/>\n";
const char kMapStart[] = "\t<Record ";
const char kMapEnd[] = "/>\n";

// N counts the terminating zero of the literal, which must not reach the XML.
template <std::size_t N>
void appendLiteral(std::string& out, const char (&text)[N]) {
    out.append(text, N - 1);
}

}  // namespace

const char* downloadFieldAttribute(long code) {
    if (code < 0 || code >= static_cast<long>(sizeof kDownloadAttributes / sizeof kDownloadAttributes[0]))
        return nullptr;
    return kDownloadAttributes[code];
}

// Gives a view into the same memory, without a copy, so it is valid only as long as the field's
// text; a field of nothing but blanks becomes empty.
std::string_view trimTrailingBlanks(std::string_view field) {
    std::size_t n = field.size();
    while (n > 0 && field[n - 1] == ' ') --n;
    return std::string_view(field.data(), n);
}

TableXmlWriter::TableXmlWriter(std::string& out, const TableXmlSettings& settings, TableSource source)
    : out_(out), settings_(settings), source_(source), effectiveMap_(settings.downloadMap) {
    // For example {0, 7, 0, 42, 8, 8, 8, 8} becomes {0, 7, 8, 8, 8, 8, 8, 8}: the second 0 repeats
    // BarCode and 42 names nothing.
    for (std::size_t p = 0; p < effectiveMap_.size(); ++p) {
        const char* name = downloadFieldAttribute(effectiveMap_[p]);
        if (name == nullptr) {
            effectiveMap_[p] = kDownloadFieldNone;
            continue;
        }
        for (std::size_t q = 0; q < p; ++q) {
            if (effectiveMap_[q] == effectiveMap_[p]) {
                effectiveMap_[p] = kDownloadFieldNone;
                break;
            }
        }
    }
}

void TableXmlWriter::begin() { appendLiteral(out_, kDeclarationAndRoot); }

void TableXmlWriter::end() { appendLiteral(out_, kEnd); }

namespace {

// Writes one record line into a buffer that is large enough for it.
class LineBuilder {
public:
    explicit LineBuilder(char* at) : start_(at), at_(at) {}
    template <std::size_t N>
    void literal(const char (&text)[N]) {
        put(text, N - 1);
    }
    void put(const char* text, std::size_t size) {
        std::memcpy(at_, text, size);
        at_ += size;
    }
    // xmlEncodeTo writes straight into the line and gives the escaped length, so no temporary
    // string is needed.
    void value(std::string_view v) { at_ += xmlEncodeTo(at_, v); }
    std::size_t size() const { return static_cast<std::size_t>(at_ - start_); }

private:
    char* start_;
    char* at_;
};

constexpr std::size_t kLineBufferSize = 1024;

}  // namespace

void TableXmlWriter::addRecord(const std::vector<std::string>& fields) {
    std::array<std::string_view, kTableRecordFields> views;
    const std::size_t count = fields.size() < views.size() ? fields.size() : views.size();
    // The views point into the caller's strings, which stay alive for the whole call; fields after
    // the eighth are dropped here.
    for (std::size_t i = 0; i < count; ++i) views[i] = fields[i];
    addRecord(views.data(), count);
}

void TableXmlWriter::addRecord(const std::string_view* fields, std::size_t count) {
    // Eight fields: cut, filled up with empty ones, trailing blanks removed
    // (only the fields that are written are looked at).
    auto field = [&](std::size_t i) { return i < count ? trimTrailingBlanks(fields[i]) : std::string_view(); };

    // The barcode as the host is to see it, at the positions that write it.
    std::string converted;
    // The result may be a view of converted, which a second call would overwrite. One call per
    // record is enough: the fixed map has one barcode, and the reduced map holds its code at most
    // once.
    auto barcode = [&](std::string_view raw) -> std::string_view {
        if (!settings_.parseGS1) return raw;
        converted = barcodeEnc(raw, settings_.parseGS1, settings_.minGS1Length);
        return converted;
    };

    // The line is built in one buffer and appended in one go.
    std::size_t bound = sizeof kFixedStart + sizeof kFixedBetween + sizeof kFixedEnd + sizeof kMapStart + sizeof kMapEnd;
    std::array<std::string_view, kTableRecordFields> values;
    if (!settings_.customFields) {
        values[0] = barcode(field(0));
        values[1] = field(source_ == TableSource::Database ? 3 : 1);
        bound += kXmlEncodedMaxPerByte * (values[0].size() + values[1].size());
    } else {
        for (std::size_t p = 0; p < kTableRecordFields; ++p) {
            const char* name = downloadFieldAttribute(effectiveMap_[p]);
            if (name == nullptr) continue;
            values[p] = effectiveMap_[p] == kDownloadFieldBarCode ? barcode(field(p)) : field(p);
            // The 4 covers the equals sign, the two quotes and the blank after them: Price with
            // the value 12.50 adds 5 + 4 + 6 * 5 = 39 bytes.
            bound += std::strlen(name) + 4 + kXmlEncodedMaxPerByte * values[p].size();
        }
    }
    char stackBuffer[kLineBufferSize];
    std::unique_ptr<char[]> heapBuffer;
    char* buffer = stackBuffer;
    // LineBuilder does not check its space, so bound must cover the longest line the values can
    // give. Lines bounded by 1024 bytes need no heap allocation.
    if (bound > sizeof stackBuffer) {
        heapBuffer.reset(new char[bound]);
        buffer = heapBuffer.get();
    }

    LineBuilder line(buffer);
    if (!settings_.customFields) {
        line.literal(kFixedStart);
        line.value(values[0]);
        line.literal(kFixedBetween);
        line.value(values[1]);
        line.literal(kFixedEnd);
    } else {
        line.literal(kMapStart);
        for (std::size_t p = 0; p < kTableRecordFields; ++p) {
            // This must skip the same positions as the measuring loop above, or bound would no
            // longer cover the line.
            const char* name = downloadFieldAttribute(effectiveMap_[p]);
            if (name == nullptr) continue;
            line.put(name, std::strlen(name));
            line.put("=\"", 2);
            line.value(values[p]);
            line.put("\" ", 2);
        }
        line.literal(kMapEnd);
    }
    // A download map that names no attribute still gives a line, an empty Record element, and it
    // is counted.
    out_.append(buffer, line.size());
    ++records_;
}

}  // namespace Exchange
