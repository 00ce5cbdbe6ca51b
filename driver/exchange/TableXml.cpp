#include "TableXml.h"


#include "Gs1.h"
#include "XmlText.h"

namespace Exchange {
namespace {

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

std::string_view trimTrailingBlanks(std::string_view field) {
    std::size_t n = field.size();
    while (n > 0 && field[n - 1] == ' ') --n;
    return field.substr(0, n);
}

TableXmlWriter::TableXmlWriter(std::string& out, const TableXmlSettings& settings, TableSource source)
    : out_(out), settings_(settings), source_(source), effectiveMap_(settings.downloadMap) {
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

void TableXmlWriter::appendValue(long code, std::string_view value) {
    if (code == kDownloadFieldBarCode && settings_.parseGS1) {
        appendXmlEncoded(out_, barcodeEnc(value, settings_.parseGS1, settings_.minGS1Length));
    } else {
        appendXmlEncoded(out_, value);
    }
}

void TableXmlWriter::addRecord(const std::vector<std::string>& fields) {
    std::array<std::string_view, kTableRecordFields> views;
    const std::size_t count = fields.size() < views.size() ? fields.size() : views.size();
    for (std::size_t i = 0; i < count; ++i) views[i] = fields[i];
    addRecord(views.data(), count);
}

void TableXmlWriter::addRecord(const std::string_view* fields, std::size_t count) {
    // Eight fields: cut, filled up with empty ones, trailing blanks removed.
    std::array<std::string_view, kTableRecordFields> f;
    for (std::size_t i = 0; i < f.size() && i < count; ++i) f[i] = trimTrailingBlanks(fields[i]);

    if (!settings_.customFields) {
        appendLiteral(out_, kFixedStart);
        appendValue(kDownloadFieldBarCode, f[0]);
        appendLiteral(out_, kFixedBetween);
        appendXmlEncoded(out_, source_ == TableSource::Database ? f[3] : f[1]);
        appendLiteral(out_, kFixedEnd);
    } else {
        appendLiteral(out_, kMapStart);
        for (std::size_t p = 0; p < f.size(); ++p) {
            const long code = effectiveMap_[p];
            const char* name = downloadFieldAttribute(code);
            if (name == nullptr) continue;
            out_.append(name);
            out_.append("=\"", 2);
            appendValue(code, f[p]);
            out_.append("\" ", 2);
        }
        appendLiteral(out_, kMapEnd);
    }
    ++records_;
}

}  // namespace Exchange
