/*
 * Turns what the user types or picks into the text to store, the correction a box needs and the
 * changed bytes of the form record. The type, length and partial barcode rules write through the
 * FormRecord, while the number, filter and preview functions only return a result. The length
 * boxes read their text with ReadUnsigned, which tells an empty box from a zero. Length limits
 * follow the type stored in the line, so a new type has to be in place before its lengths are
 * entered.
 */
#include "FormEditRules.h"

#include "NumberBox.h"

#include <cctype>

namespace daskor {

namespace {

constexpr unsigned kBigDataMax = 1024;
constexpr unsigned kFieldMax = 255;

bool isAsciiAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Appends `part` after the separator when an earlier part was written.
void appendPart(std::string& out, bool& any, bool separate, char separator, const char* part) {
    // The separator goes in only between two written parts, so a hidden first part leaves no stray
    // separator in front: month and day alone give "MM/DD".
    if (separate && any && separator != 0)
        out += separator;
    out += part;
    any = true;
}

std::string cutPreview(std::string text) {
    // Without this test resize would pad a shorter text with zero bytes.
    if (text.size() > kPreviewMax)
        text.resize(kPreviewMax);
    return text;
}

}  // namespace

// Reads up to the first character that is no digit: "12a" gives 12, while "" and "a12" give none,
// which the callers treat differently from 0.
std::optional<unsigned> ReadUnsigned(std::string_view text) {
    if (text.empty() || !isDigit(text[0]))
        return std::nullopt;
    unsigned long long value = 0;
    for (char c : text) {
        if (!isDigit(c))
            break;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Clamping after every digit keeps the next multiplication within 64 bits, so a digit
        // string of any length ends at 4294967295 instead of wrapping.
        if (value > 0xFFFFFFFFull)
            value = 0xFFFFFFFFull;
    }
    return static_cast<unsigned>(value);
}

BoxEntry NumberBoxRule(std::string_view text, unsigned limit) {
    // The limit is handed on as an int, so it must not exceed the int range.
    NumberEntry number = ApplyNumberRule(text, {0, static_cast<int>(limit), 0});
    BoxEntry entry;
    entry.value = static_cast<unsigned>(number.value);
    entry.rewrite = std::move(number.rewrite);
    return entry;
}

std::size_t InitialValueLimit(std::uint8_t type) { return type == kTypeBoolean ? 1 : 10; }

InitialValueEntry FilterInitialValue(std::uint8_t type, std::string_view text) {
    InitialValueEntry entry;
    const std::size_t limit = InitialValueLimit(type);
    const bool cut = text.size() > limit;
    std::string typed(text.substr(0, limit));
    // A text that was cut has to go back to the box even if the filter below accepts all that is
    // left of it.
    if (cut)
        entry.rewrite = typed;
    switch (type) {
    case kTypeInteger:
    case kTypeReal:
    case kTypeAuto: {
        // The points are counted beforehand because a point is kept only when it is the sole one:
        // "1.5" is stored as it is, "1.2.3" as "123". Dropped characters do not rewrite the box
        // here; only a cut does.
        std::size_t points = 0;
        for (char c : typed)
            points += c == '.';
        for (char c : typed)
            if (isDigit(c) || (c == '.' && points == 1))
                entry.stored += c;
        break;
    }
    case kTypeBoolean:
        // The limit for this type is 1, so the first character is the whole text. An empty text is
        // accepted, which lets the user clear the box.
        if (typed.empty() || std::string_view("10TFtfYNyn").find(typed[0]) != std::string_view::npos) {
            entry.stored = typed;
        } else {
            entry.stored.clear();
            entry.rewrite = std::string();
        }
        break;
    case kTypeAlphameric:
        for (char c : typed)
            if (isAsciiAlnum(c))
                entry.stored += c;
        // Unlike the numeric types, a dropped character also leaves the box: "a-b" becomes "ab" in
        // both places. When nothing was dropped, a rewrite already set by the cut stays.
        if (entry.stored != typed)
            entry.rewrite = entry.stored;
        break;
    default:
        entry.stored = typed;
        break;
    }
    return entry;
}

std::string DateFormatPreview(const FormRecord& form, std::string_view head) {
    using TS = FormRec::TimeStamp;
    std::string out(head);
    const bool separate = form.get(TS::SeparateDate) != 0;
    const std::string_view separatorText = form.text(TS::DateSeparator);
    const char separator = separatorText.empty() ? 0 : separatorText[0];
    const char* year = form.get(TS::YearFormat) == 1 ? "YY" : "YYYY";
    const bool shown[3] = {form.get(TS::Year) != 0, form.get(TS::Month) != 0, form.get(TS::Day) != 0};
    const char* parts[3] = {year, "MM", "DD"};
    // One row per date style, holding indexes into `shown` and `parts`: style 0 is year, month,
    // day; 1 is month, day, year; 2 is day, month, year.
    static constexpr int kOrders[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 1, 0}};
    const std::uint8_t style = form.get(TS::DateStyle);
    // A larger style has no row in the table, so the preview is then the head alone.
    if (style <= 2) {
        bool any = false;
        for (int part : kOrders[style])
            if (shown[part])
                appendPart(out, any, separate, separator, parts[part]);
    }
    return cutPreview(out);
}

std::string TimeFormatPreview(const FormRecord& form, std::string_view head) {
    using TS = FormRec::TimeStamp;
    std::string out(head);
    const bool separate = form.get(TS::SeparateTime) != 0;
    const std::string_view separatorText = form.text(TS::TimeSeparator);
    const char separator = separatorText.empty() ? 0 : separatorText[0];
    bool any = false;
    // The order is fixed, unlike that of the date. With the minutes hidden and ":" as separator
    // the result is "HH:SS".
    if (form.get(TS::Hour))
        appendPart(out, any, separate, separator, "HH");
    if (form.get(TS::Minute))
        appendPart(out, any, separate, separator, "MM");
    if (form.get(TS::Second))
        appendPart(out, any, separate, separator, "SS");
    return cutPreview(out);
}

// ---------------------------------------------------------------- form page

TypeChange ChangeFieldType(const FormRecord& form, std::size_t n, std::uint8_t newType,
                           const std::uint8_t* weightCode) {
    TypeChange change;
    const std::uint8_t old = form.get(FormRec::Type, n);
    // The new type is written before it is checked, so the scan below counts this line like the
    // others. Both the "nil" rule and a refusal must therefore put `old` back.
    form.set(FormRec::Type, n, newType);
    // "nil" cannot be chosen above a used line.
    if (n + 1 < kFormLines && form.get(FormRec::Type, n + 1) != kTypeNil && newType == kTypeNil) {
        form.set(FormRec::Type, n, old);
        change.restored = true;
    }
    // Choosing the type the line already has skips the scan and so cannot be refused.
    if (form.get(FormRec::Type, n) != old) {
        int pdf = 0, matrix = 0, big = 0;
        for (std::size_t k = 0; k < kFormLines && change.refusal == 0; ++k) {
            const std::uint8_t t = form.get(FormRec::Type, k);
            pdf += t == kTypePdf417Alco;
            matrix += t == kTypeDataMatrixAlco;
            big += t == kTypeBigData;
            if (pdf > 1 || matrix > 1 || big > 1)
                change.refusal = kTextSameTypeField;
            else if (t == kTypeBigData && IsWeightCodeSource(k, weightCode))
                change.refusal = kTextBigDataWeightSource;
        }
        // A refused change leaves the line as it was.
        if (change.refusal != 0)
            form.set(FormRec::Type, n, old);
    }
    // Runs after any restore, so the flag describes the types really left in the form and not a
    // refused one.
    for (std::size_t k = 0; k < kFormLines; ++k)
        change.alcoField = change.alcoField || IsAlcoCodeType(form.get(FormRec::Type, k));
    change.type = form.get(FormRec::Type, n);
    return change;
}

unsigned MaxLengthLimit(std::uint8_t type) { return type == kTypeBigData ? kBigDataMax : kFieldMax; }
std::size_t LengthBoxDigits(std::uint8_t type) { return type == kTypeBigData ? 4 : 3; }

BoxEntry MinLengthChanged(const FormRecord& form, std::size_t n, std::string_view text) {
    BoxEntry entry;
    const std::optional<unsigned> number = ReadUnsigned(text);
    entry.value = number.value_or(0);
    const unsigned maximum = GetFieldMaxLength(form, n);
    // With a maximum of 0, maximum - 1 would wrap, so the number is then taken as typed. With a
    // maximum of 20, a typed 20 becomes 19.
    if (number && maximum > 0 && *number > maximum - 1) {
        entry.value = maximum - 1;
        entry.rewrite = std::to_string(entry.value);
    }
    // A boolean line is stored with length 1 whatever the box says; the returned value is still
    // the one from the box.
    SetFieldMinLength(form, n, form.get(FormRec::Type, n) == kTypeBoolean ? 1 : entry.value);
    return entry;
}

BoxEntry MaxLengthChanged(const FormRecord& form, std::size_t n, std::string_view text) {
    BoxEntry entry;
    const std::optional<unsigned> number = ReadUnsigned(text);
    entry.value = number.value_or(0);
    // The limit comes from the stored type: 300 becomes 255 on an ordinary line but stays 300 on a
    // BIG_DATA line.
    const unsigned limit = MaxLengthLimit(form.get(FormRec::Type, n));
    if (number && *number > limit) {
        entry.value = limit;
        entry.rewrite = std::to_string(limit);
    }
    // The stored minimum is not adjusted here, so it can exceed the maximum while the user types;
    // CommitForms lowers it later.
    SetFieldMaxLength(form, n, form.get(FormRec::Type, n) == kTypeBoolean ? 1 : entry.value);
    return entry;
}

MaxLengthLeave MaxLengthLeft(std::string_view minText, std::string_view maxText) {
    MaxLengthLeave leave;
    const std::optional<unsigned> minimum = ReadUnsigned(minText);
    const unsigned maximum = ReadUnsigned(maxText).value_or(0);
    // The maximum is read once, before any correction, so both texts can be set: minimum 5 with an
    // empty maximum gives "1024" and then "6".
    if (!minimum || maximum == 0)
        leave.first = std::to_string(kBigDataMax);
    if (minimum && maximum < *minimum)
        leave.second = std::to_string(*minimum + 1);
    return leave;
}

int LookupFieldItemCount(std::uint8_t type, std::uint8_t lookupFile) {
    if (lookupFile == 0)
        return 1;
    if (type == kTypeInteger || type == kTypeReal || type == kTypeAuto)
        return 1 + 3 * 12;
    return 1 + 12;
}

std::uint8_t FoldLookupBinding(std::uint8_t type, std::uint8_t lookupFile, std::uint8_t binding) {
    // Without a lookup file the list offers no field: the binding stays as stored.
    if (lookupFile == 0 || type == kTypeInteger || type == kTypeReal || type == kTypeAuto)
        return binding;
    // Bindings 13 to 24 and 25 to 36 repeat the plain fields 1 to 12, so 15 and 27 both fold to 3.
    if (binding >= 13 && binding <= 24)
        return static_cast<std::uint8_t>(binding - 12);
    if (binding >= 25 && binding <= 36)
        return static_cast<std::uint8_t>(binding - 24);
    return binding;
}

std::optional<std::size_t> NextFreeLine(const FormRecord& form) {
    std::optional<std::size_t> last;
    for (std::size_t n = 0; n < kFormLines; ++n)
        if (form.get(FormRec::Type, n) != kTypeNil)
            last = n;
    if (!last)
        return 0;
    if (*last + 1 >= kFormLines)
        return std::nullopt;
    return *last + 1;
}

// ---------------------------------------------------------------- field properties

bool PartialBarcodeChecked(const FormRecord& form, std::size_t n) {
    return form.get(FormRec::bExtractBarcode, n) != 0 && form.get(FormRec::Type, n) != kTypeFixedData;
}

// Applies the tests of CheckPartialBarcodeOnOk without writing to the form, so it must be asked
// before that function corrects the values. The two have to be changed together.
std::optional<PartialBarcodeFault> PartialBarcodeRefused(const FormRecord& form, std::size_t n) {
    const int maximum = static_cast<int>(GetFieldMaxLength(form, n));
    const unsigned start = GetFieldStartPosition(form, n);
    if (static_cast<int>(start) > maximum)
        return PartialBarcodeFault{true, start};
    // A start of 0 counts as 1, the value the OK would store. With a maximum of 20, starts 0 and 1
    // allow a length of 20, and start 5 allows 16.
    const int limit = maximum - static_cast<int>(start == 0 ? 1 : start) + 1;
    const unsigned length = GetFieldPartialLength(form, n);
    if (static_cast<int>(length) > limit || length == 0)
        return PartialBarcodeFault{false, length};
    return std::nullopt;
}

unsigned PartialLengthLimit(const FormRecord& form, std::size_t n) {
    // Signed arithmetic keeps a start beyond the maximum from wrapping: maximum 10 and start 15
    // give -4, returned as 0.
    const int limit = static_cast<int>(GetFieldMaxLength(form, n)) - static_cast<int>(GetFieldStartPosition(form, n)) + 1;
    return limit > 0 ? static_cast<unsigned>(limit) : 0;
}

bool CheckPartialBarcodeOnOk(const FormRecord& form, std::size_t n) {
    bool valid = true;
    const int maximum = static_cast<int>(GetFieldMaxLength(form, n));
    int start = static_cast<int>(GetFieldStartPosition(form, n));
    // A missing start is filled in silently: `valid` stays true, so this alone does not hold the
    // dialog open.
    if (start <= 0) {
        start = 1;
        SetFieldStartPosition(form, n, 1);
    } else if (start > maximum) {
        start = maximum - 1 > 0 ? maximum - 1 : 0;
        SetFieldStartPosition(form, n, static_cast<unsigned>(start));
        valid = false;
    }
    // Uses the corrected start, so the start has to be settled first. With a maximum of 20, a
    // start of 25 becomes 19 and leaves room for a partial length of 2.
    const int limit = maximum - start + 1;
    const int length = static_cast<int>(GetFieldPartialLength(form, n));
    if (length > limit || length <= 0) {
        SetFieldPartialLength(form, n, static_cast<unsigned>(limit > 0 ? limit : 0));
        valid = false;
    }
    return valid;
}

}  // namespace daskor
