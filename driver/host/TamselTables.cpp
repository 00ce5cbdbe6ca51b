// Host methods that move whole tables to a terminal: the goods table upload
// in portions (UploadTable), the clearing of the upload target (ClearTable),
// and the uploads from a delimited text file (WQTFileToBase, WQTFileToBaseUpd).
#include <string>
#include <vector>

#include "Tamsel.h"
#include "driver/host/TamselLog.h"
#include "addin/DebugLogger.h"
#include "addin/StringConvert.h"
#include "driver/device/UploadErrors.h"
#include "driver/device/UploadRecord.h"
#include "driver/exchange/GoodsXml.h"

using DebugLoggerNameSpace::DebugLogger;
using Profiler = TamselProfiler;

namespace {

constexpr long kErrorDeviceNotFound = 909;
const char* const kLastPortion = "last";

void logLine(const char* source, char level, const char* text) {
    tamselLog(source, level, "%s", text);
}

// UTF-8 (as the goods XML parser gives its values, character references
// decoded) to a wide string, one character per code point; a malformed
// sequence gives U+FFFD.
std::wstring wideFromUtf8(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    const auto put = [&out](uint32_t cp) {
        if (sizeof(wchar_t) == 2 && cp > 0xFFFF) {
            cp -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(cp));
        }
    };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t n = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            n = 1;
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            n = 2;
            cp = c & 0x1Fu;
        } else if ((c & 0xF0) == 0xE0) {
            n = 3;
            cp = c & 0x0Fu;
        } else if ((c & 0xF8) == 0xF0) {
            n = 4;
            cp = c & 0x07u;
        }
        bool valid = n != 0 && i + n <= text.size();
        for (std::size_t k = 1; valid && k < n; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + k]);
            valid = (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        if (!valid || cp > 0x10FFFF) {
            put(0xFFFD);
            ++i;
            continue;
        }
        // The host's strings come unit by unit: a character beyond U+FFFF
        // arrives as a surrogate pair, each half written as its own sequence.
        if (sizeof(wchar_t) > 2 && cp >= 0xDC00 && cp <= 0xDFFF && !out.empty() &&
            static_cast<uint32_t>(out.back()) >= 0xD800 && static_cast<uint32_t>(out.back()) <= 0xDBFF) {
            const uint32_t high = static_cast<uint32_t>(out.back());
            out.back() = static_cast<wchar_t>(0x10000 + ((high - 0xD800) << 10) + (cp - 0xDC00));
            i += n;
            continue;
        }
        put(cp);
        i += n;
    }
    return out;
}

// A goods value as the terminal takes it: Windows-1251, a character the code
// page lacks as '?' (`replaced` then set), nothing cut.
std::string terminalText(const std::string& utf8, bool& replaced) {
    return StringConvert::UnicodeToAnsi(wideFromUtf8(utf8), replaced);
}

// The goods texts of record `record` (from 1 in the call) for the terminal;
// each that the record form carries and that went with a '?' is counted.
UploadRecord::GoodsValues uploadValues(const GoodField& g, const UploadRecord::Layout& layout, std::size_t record,
                                       UploadRecord::Replacements& replacements) {
    const std::string* texts[UploadRecord::kValueCount] = {
        &g.barCode,         &g.name,        &g.unitOfMeasurement,    &g.characteristicOfNomenclature,
        &g.seriesOfNomenclature, &g.quality, &g.price,               &g.quantity,
        &g.containerBarcode, &g.alcoholKindCode, &g.alcoholCode,     &g.alcoholContainerSize,
        &g.alcoholStrength, &g.vendorINNCode, &g.vendorKPPCode,      &g.alcoholExciseStamp};
    UploadRecord::GoodsValues values;
    bool replaced[UploadRecord::kValueCount] = {};
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = terminalText(*texts[i], replaced[i]);
    for (int i = 0; i < UploadRecord::kValueCount; ++i) {
        if (!replaced[i]) continue;
        const int field = UploadRecord::fieldOf(layout, i);
        replacements.count(field > 0, [&] {
            return UploadRecord::goodsPlace(record, values[UploadRecord::BarCode], i, field);
        });
    }
    return values;
}

}  // namespace

Variant Tamsel::UploadTable(VariantParameters& params) {
    Profiler profiler("UploadTable");
    clearLastError();
    Device* device = nullptr;
    if (!getDevice(params[0].getValue<long>(), device)) {
        logLine("UploadTable", 'E', "Device not found");
        setError(kErrorDeviceNotFound, L"Устройство не найдено или не подключено", L"Device not found or not connected");
        return Variant(false);
    }
    if (!device->openPort()) {
        logLine("UploadTable", 'E', "Can't open port");
        return Variant(false);
    }
    device->readDBParams();  // nothing happens while an upload is open

    // The XML is parsed as UTF-8 (character references decode to UTF-8);
    // every value then goes to the terminal's code page.
    std::string xml = StringConvert::UnicodeToUtf8(params[1].getValue<std::wstring>());
    const bool last = StringConvert::UnicodeToAnsi(params[2].getValue<std::wstring>()) == kLastPortion;

    TableGoods table;
    const TableGoods::ParseResult parsed = table.parseXmlFrom1C(xml);
    if (!parsed) {
        // Nothing of the portion is sent. An open upload stays open for
        // another portion, unless this one was marked last: then the upload
        // ends here, so that the next table does not join it.
        const std::wstring detail = StringConvert::Cp1251ToUnicode(parsed.error) + L" (" +
                                    std::to_wstring(parsed.offset) + L")";
        if (last) {
            logLine("UploadTable", '!', "Last portion unreadable: the open upload ends");
            device->endFieldSendingFrom1C();
            device->closePort();
        }
        setError(UploadError::BadXml, L"Ошибка в XML таблицы товаров: " + detail, L"Goods table XML error: " + detail);
        return Variant(false);
    }
    const std::vector<GoodField> records = table.takeFields();
    tamselLog("UploadTable", ' ', "Parsed %i records", static_cast<int>(records.size()));

    bool allTaken = true;
    const UploadRecord::Layout layout = device->uploadLayout();
    UploadRecord::Replacements replacements;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!device->sendNamedField(uploadValues(records[i], layout, i + 1, replacements), last)) {
            allTaken = false;
            break;
        }
    }
    if (replacements.count() > 0) logLine("UploadTable", '!', replacements.logText().c_str());
    if (!last) return Variant(allTaken);

    // The final portion ends the upload even after a refused record, so the
    // terminal's transfer is closed; the call then fails with the record's
    // error, never reporting a partial table as uploaded.
    const long recordCode = lastErrorCode();
    const std::wstring recordText = lastErrorText();
    logLine("UploadTable", ' ', "End writing...");
    const bool finished = device->endFieldSendingFrom1C();
    device->closePort();
    if (!allTaken) {
        setLastError(recordCode, recordText);
        return Variant(false);
    }
    return Variant(finished);
}

Variant Tamsel::ClearTable(VariantParameters& params) {
    Profiler profiler("ClearTable");
    clearLastError();
    Device* device = nullptr;
    if (!getDevice(params[0].getValue<long>(), device)) return Variant(false);
    device->openPort();
    const bool result = device->clearTable();
    device->closePort();
    return Variant(result);
}

namespace {

Variant fileToBase(Tamsel& driver, VariantParameters& params, bool update) {
    const long database = params[0].getValue<long>();
    const std::string path = StringConvert::UnicodeToUtf8(params[1].getValue<std::wstring>());
    Device* device = nullptr;
    if (!driver.getCurrentDevice(device, false)) return Variant(false);
    return Variant(device->fileToBase(database, path, update));
}

}  // namespace

Variant Tamsel::WQTFileToBase(VariantParameters& params) {
    Profiler profiler("WQTFileToBase");
    clearLastError();
    return fileToBase(*this, params, false);
}

Variant Tamsel::WQTFileToBaseUpd(VariantParameters& params) {
    Profiler profiler("WQTFileToBaseUpd");
    clearLastError();
    return fileToBase(*this, params, true);
}
