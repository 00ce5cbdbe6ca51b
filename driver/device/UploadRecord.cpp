// Record forms of the database upload.
#include "UploadRecord.h"

#include <algorithm>
#include <string_view>

namespace UploadRecord {

namespace {

// A length of zero or less comes back as 0, so the cast to an unsigned type can't turn a negative
// number into a huge width.
std::size_t length(const Layout& layout, int field) {
    const int64_t n = layout.fieldLength[static_cast<std::size_t>(field)];
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Copies the text into the record at `pos`, cut or filled to `width` (the
// record is spaces already), and the delimiter right after it; never past
// the end of the record.
void place(std::string& record, std::size_t pos, const std::string& text, std::size_t width,
           const std::string* delimiter) {
    // Starting past the end drops the delimiter as well as the text.
    if (pos >= record.size()) return;
    const std::size_t n = std::min({text.size(), width, record.size() - pos});
    record.replace(pos, n, text, 0, n);
    if (delimiter == nullptr) return;
    // The delimiter's place depends on the width and not on the text. With pos 0 and width 5, the
    // text "AB" leaves bytes 2..4 as spaces and the delimiter goes to byte 5.
    const std::size_t at = pos + width;
    if (at >= record.size()) return;
    const std::size_t d = std::min(delimiter->size(), record.size() - at);
    record.replace(at, d, *delimiter, 0, d);
}

// The goods texts that go into terminal fields 1..4 when no map is used. The position in this
// array also picks the field length, so Price, third here, is cut to fieldLength[2].
constexpr int kFixedValues[] = {BarCode, Name, Price, Quantity};

}  // namespace

// Code 8 stands among the codes but has no text in GoodsValues, so the codes after it map one
// lower: 7 gives 7, 9 gives 8 and 16 gives 15. Both special results are negative and must be
// tested before they are used as an index.
int valueIndex(int64_t code) {
    if (code >= 0 && code <= 7) return static_cast<int>(code);
    if (code == 8) return kEmptyField;
    if (code >= 9 && code <= 16) return static_cast<int>(code - 1);
    return kNoField;
}

// Lengths count bytes. With length 4, "ABCDE" becomes "ABCD" and "AB" gets two spaces.
std::string fitted(const std::string& text, int64_t length) {
    const std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
    std::string out = text.substr(0, n);
    out.resize(n, ' ');
    return out;
}

std::string commandRecord(const std::string& command, const GoodsValues& values, const Layout& layout) {
    std::string out = command;
    // `value` picks the text and `field` the terminal field whose length applies; with a map the
    // two numbers usually differ.
    const auto text = [&](int value, int field) {
        const std::string& v = values[static_cast<std::size_t>(value)];
        return layout.resize ? fitted(v, layout.fieldLength[static_cast<std::size_t>(field)]) : v;
    };
    if (!layout.customFields) {
        for (int i = 0; i < 4; ++i) {
            if (i > 0) out += layout.delimiter;
            out += text(kFixedValues[i], i);
        }
        return out;
    }
    bool contributed = false;
    for (int i = 0; i < kFieldCount; ++i) {
        const int v = valueIndex(layout.uploadField[static_cast<std::size_t>(i)]);
        // A code for nothing adds no delimiter, so the values after it move one field forward,
        // while an empty field still adds its delimiter. With ";" and the map 0, 8, 6, 17, 17, 17,
        // 17, 17, the command "NUDB3" becomes "NUDB3", BarCode, ";;", Price.
        if (v == kNoField) continue;
        if (v != kEmptyField) out += text(v, i);
        out += layout.delimiter;
        contributed = true;
    }
    // The delimiter after the last field goes; with no field at all there is
    // none, and the sequence digit must stay.
    if (contributed) out.resize(out.size() - layout.delimiter.size());
    return out;
}

const char* valueName(int value) {
    // The order must stay that of GoodsValues, as the index is shared. The negative results of
    // valueIndex give "", like every number outside the table.
    static const char* const kNames[kValueCount] = {
        "BarCode",          "Name",          "UnitOfMeasurement",    "CharacteristicOfNomenclature",
        "SeriesOfNomenclature", "Quality",   "Price",                "Quantity",
        "ContainerBarcode", "AlcoholKindCode", "AlcoholCode",       "AlcoholContainerSize",
        "AlcoholStrength",  "VendorINNCode", "VendorKPPCode",        "AlcoholExciseStamp"};
    return value >= 0 && value < kValueCount ? kNames[value] : "";
}

RecordFraming::Framing framing(const std::string& delimiter) { return RecordFraming::Framing{delimiter, "\n"}; }

namespace {

// The split of one carried text, if any.
std::optional<Split> splitOf(std::string_view text, const RecordFraming::Framing& f, int value, int field) {
    const std::size_t at = RecordFraming::splitAt(text, f);
    if (at == std::string_view::npos) return std::nullopt;
    Split s;
    s.value = value;
    s.field = field;
    s.byte = text[at];
    // The end found first is compared with the place of the field delimiter. When the two differ,
    // it was the record's end that came first.
    s.endsRecord = at != RecordFraming::fieldEndAt(text, f.fieldDelimiter);
    return s;
}

}  // namespace

std::optional<Split> splittingValue(const GoodsValues& values, const Layout& layout, bool cut) {
    const RecordFraming::Framing f = framing(layout.delimiter);
    // The bytes of value `v` that go into terminal field `i` (from 0).
    const auto carried = [&](int v, int i) {
        std::string_view text = values[static_cast<std::size_t>(v)];
        // Bytes behind the cut don't go into the record, so a delimiter there does no harm: with
        // field length 5, "ABCDE;F" passes when cut and is reported when not.
        if (cut) text = text.substr(0, length(layout, i));
        return text;
    };
    if (!layout.customFields) {
        for (int i = 0; i < 4; ++i) {
            // Loop positions count from 0 and terminal fields from 1, hence i + 1 in the result.
            if (auto s = splitOf(carried(kFixedValues[i], i), f, kFixedValues[i], i + 1)) return s;
        }
        return std::nullopt;
    }
    for (int i = 0; i < kFieldCount; ++i) {
        const int v = valueIndex(layout.uploadField[static_cast<std::size_t>(i)]);
        // Both the empty field and "nothing" are negative and carry no text that could split the
        // record.
        if (v < 0) continue;
        if (auto s = splitOf(carried(v, i), f, v, i + 1)) return s;
    }
    return std::nullopt;
}

std::optional<Split> splittingField(const FileFields& fields, const std::string& delimiter) {
    const RecordFraming::Framing f = framing(delimiter);
    for (int i = 0; i < kFieldCount; ++i) {
        // Here `value` is an index into FileFields, so it is one less than `field`.
        if (auto s = splitOf(fields[static_cast<std::size_t>(i)], f, i, i + 1)) return s;
    }
    return std::nullopt;
}

int fieldOf(const Layout& layout, int value) {
    if (!layout.customFields) {
        for (int i = 0; i < 4; ++i)
            if (kFixedValues[i] == value) return i + 1;
        return 0;
    }
    // A value mapped to several fields is reported for the first of them.
    for (int i = 0; i < kFieldCount; ++i)
        if (valueIndex(layout.uploadField[static_cast<std::size_t>(i)]) == value) return i + 1;
    return 0;
}

std::string Replacements::logText() const {
    if (count_ == 0) return std::string();
    const std::string n = std::to_string(count_);
    return n + (count_ == 1 ? " value held" : " values held") +
           " characters that code page 1251 lacks, sent as '?': the first, " + first_;
}

std::string goodsPlace(std::size_t record, const std::string& barcode, int value, int field) {
    return "record " + std::to_string(record) + " of the call (barcode \"" + barcode + "\"), field " +
           valueName(value) + " (terminal field " + std::to_string(field) + ")";
}

std::string fieldPlace(const std::string& key, int field) {
    return "the record (field 1 \"" + key + "\"), field " + std::to_string(field);
}

// The texts go in whole: neither the field lengths nor `resize` is looked at here, so
// splittingValue has to be asked with `cut` false for this line.
void appendLanLine(std::string& out, const GoodsValues& values, const Layout& layout) {
    if (!layout.customFields) {
        for (int i = 0; i < 4; ++i) {
            if (i > 0) out += layout.delimiter;
            out += values[static_cast<std::size_t>(kFixedValues[i])];
        }
    } else {
        for (int i = 0; i < kFieldCount; ++i) {
            const int v = valueIndex(layout.uploadField[static_cast<std::size_t>(i)]);
            if (v == kNoField) continue;
            if (v != kEmptyField) out += values[static_cast<std::size_t>(v)];
            // With a map the last field keeps its delimiter, unlike in commandRecord: two fields
            // give "a;b;" and the line feed, while the fixed form ends right after Quantity.
            out += layout.delimiter;
        }
    }
    out += '\n';
}

std::string lanLine(const GoodsValues& values, const Layout& layout) {
    std::string out;
    appendLanLine(out, values, layout);
    return out;
}

std::size_t cardRecordSize(const Layout& layout, int64_t recordLength) {
    std::size_t need = 0;
    // All eight fields count, even if the map uses fewer, so one size serves cardRecord and
    // cardFileRecord. Eight fields of 999 bytes with a one-byte delimiter need 8000; eight of 20
    // need 168, which the minimum raises to 512.
    for (int i = 0; i < kFieldCount; ++i) need += length(layout, i) + layout.delimiter.size();
    if (recordLength > 0) need = std::max(need, static_cast<std::size_t>(recordLength));
    return std::max(need, kCardRecordMin);
}

std::string cardRecord(const GoodsValues& values, const Layout& layout, std::size_t size) {
    std::string record(size, ' ');
    std::size_t pos = 0;
    if (!layout.customFields) {
        for (int i = 0; i < 4; ++i) {
            const std::size_t width = length(layout, i);
            place(record, pos, values[static_cast<std::size_t>(kFixedValues[i])], width,
                  i < 3 ? &layout.delimiter : nullptr);
            // The position moves by the full width whatever the text's length, which keeps every
            // field at a fixed offset in all records of one layout.
            pos += width + layout.delimiter.size();
        }
        return record;
    }
    for (int i = 0; i < kFieldCount; ++i) {
        const int v = valueIndex(layout.uploadField[static_cast<std::size_t>(i)]);
        if (v == kNoField) continue;
        const std::size_t width = length(layout, i);
        // An empty field stays spaces over its width and its delimiter's place too, but still
        // takes up that room.
        if (v != kEmptyField) place(record, pos, values[static_cast<std::size_t>(v)], width, &layout.delimiter);
        pos += width + layout.delimiter.size();
    }
    return record;
}

std::string cardFileRecord(const FileFields& fields, const Layout& layout, std::size_t size) {
    std::string record(size, ' ');
    std::size_t pos = 0;
    for (int i = 0; i < kFieldCount; ++i) {
        const std::size_t width = length(layout, i);
        // The first field of length 0 ends the record, even if later ones have a length: with
        // lengths 13, 20, 0, 8 only fields 1 and 2 are written.
        if (width == 0) break;
        place(record, pos, fields[static_cast<std::size_t>(i)], width, &layout.delimiter);
        pos += width + layout.delimiter.size();
    }
    return record;
}

}  // namespace UploadRecord
