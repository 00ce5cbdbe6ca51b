/*
 * Holds the rules for the lines of a task's forms: what each field type may have, how lengths are
 * split over bytes, the defaults, and the commit that settles dependent values. A FormRecord is a
 * view, so functions taking it by const reference still change the bytes beneath. The length
 * accessors look at the line's type, so a type must be written before its lengths. CommitForms
 * first brings in the lookup lengths, then walks each form's lines downward, because a line passes
 * values on to the extension lines below it.
 */
#include "FormRecord.h"

#include <cstdio>
#include <string>

#include "ExchangeRules.h"
#include "Language.h"
#include "LookupRecord.h"
#include "SettingsBlocks.h"

namespace daskor {

namespace {

constexpr int kTextForm = 10;  // "Form"

// One of the five length pairs: low byte column and the form's high byte.
struct LengthPair {
    // The low byte exists per line but the high byte only once per form, so just one line of a
    // form can own a long length. ChangeFieldType keeps to this by refusing a second BIG_DATA
    // line.
    ByteColumn low;
    ByteField high;
};
constexpr LengthPair kMinLength{FormRec::nMinLen, FormRec::nMinLenHi};
constexpr LengthPair kMaxLength{FormRec::nMaxLen, FormRec::nMaxLenHi};
constexpr LengthPair kFixedLength{FormRec::nDataLen, FormRec::nDataLenHi};
constexpr LengthPair kStartPosition{FormRec::BarcodeStart, FormRec::BarcodeStartHi};
constexpr LengthPair kPartialLength{FormRec::BarcodeLength, FormRec::BarcodeLengthHi};

// The high byte counts only on a BIG_DATA line: low 44 and high 1 read as 300 there, but as 44 on
// any other line.
unsigned getLength(const FormRecord& form, std::size_t n, LengthPair pair) {
    unsigned value = form.get(pair.low, n);
    if (form.get(FormRec::Type, n) == kTypeBigData)
        value += 256u * form.get(pair.high);
    return value;
}

// On an ordinary line only the low 8 bits are kept, so 300 would be stored as 44; callers have to
// stay within 255. The high byte is left alone there, as it may belong to the form's BIG_DATA
// line.
void setLength(const FormRecord& form, std::size_t n, LengthPair pair, unsigned value) {
    form.set(pair.low, n, static_cast<std::uint8_t>(value & 0xFF));
    // A small value writes 0 to the high byte, otherwise an earlier long length would still be
    // added when the field is read back.
    if (form.get(FormRec::Type, n) == kTypeBigData)
        form.set(pair.high, static_cast<std::uint8_t>(value > 255 ? value / 256 : 0));
}

std::size_t promptLength(const FormRecord& form, std::size_t n) {
    const std::size_t length = form.text(FormRec::zPrompt, n).size();
    return length < 30 ? length : 30;
}

// The property columns back to their defaults; `keepChained` keeps the
// decimals, the check digit method, the input mark and auto ENTER.
void clearProperties(const FormRecord& form, std::size_t n, bool keepChained) {
    // The fixed length and the barcode start are cleared in their low columns only. Their high
    // bytes belong to the whole form and may serve a BIG_DATA line elsewhere in it.
    for (ByteColumn c : {FormRec::nAddLen, FormRec::bFixDataLen, FormRec::Alignment, FormRec::nDataLen,
                         FormRec::bInitial, FormRec::bPrefix, FormRec::bSuffix, FormRec::bPrefixVar,
                         FormRec::nPrefixVar, FormRec::bSuffixVar, FormRec::nSuffixVar, FormRec::bExtractBarcode,
                         FormRec::bLeading, FormRec::BarcodeStart})
        form.set(c, n, 0);
    for (TextColumn c : {FormRec::zInitial, FormRec::zPrefix, FormRec::zSuffix, FormRec::zLeading})
        form.clear(c, n);
    // The same default as in ResetFormField; the two must agree, or a cleared line would differ
    // from a reset one.
    form.set(FormRec::BarcodeLength, n, 20);
    if (!keepChained) {
        form.set(FormRec::InputMark, n, 0);
        form.set(FormRec::nDecimals, n, 0);
        form.set(FormRec::CDVerify, n, 0);
        form.set(FormRec::bAutoEnter, n, 1);
    }
}

bool hasNoProperties(std::uint8_t type, std::uint8_t initial) {
    switch (type) {
    case kTypeNil:
    case kTypePrompt:
    case kTypeCounter:
    case kTypePassDown:
    case kTypeExtension:
    case kTypePause:
    case kTypePdf417Alco:
    case kTypeDataMatrixAlco:
        return true;
    // A lookup line keeps its properties as long as its initial value is switched on.
    case kTypeLookup:
        return initial == 0;
    default:
        return false;
    }
}

// "Form" followed by the form number in two digits: Form01 .. Form20.
std::string committedExportName(std::size_t index, const Language& language) {
    // snprintf stops at 63 characters and a terminator, so a long language text cannot overrun the
    // buffer. The index counts from 0 and the printed number from 1.
    char name[64];
    std::snprintf(name, sizeof name, "%s%02u", language.GetLangText(kTextForm).c_str(),
                  static_cast<unsigned>(index + 1));
    return name;
}


}  // namespace

// ---------------------------------------------------------------- field types

bool IsAlcoCodeType(std::uint8_t type) { return type == kTypePdf417Alco || type == kTypeDataMatrixAlco; }
bool IsVariableType(std::uint8_t type) { return type >= kTypeVariable1 && type <= kTypeVariable10; }
// These predicates work on raw type numbers, so a new or renumbered type has to be checked against
// every range here. Types 7 to 13 and 0 take no input.
bool HasInputSource(std::uint8_t type) { return (type >= 1 && type <= 6) || (type >= 14 && type <= 27); }
// A lookup file of 0 means the form has none, so no line can be bound to a field.
bool HasLookupField(std::uint8_t type, std::uint8_t lookupFile) {
    if (type == 0 || lookupFile == 0)
        return false;
    return (type >= 1 && type <= 7) || (type >= 14 && type <= 26);
}
bool HasLengthLimits(std::uint8_t type) { return (type >= 1 && type <= 5) || (type >= 14 && type <= 27); }
bool HasFieldProperties(std::uint8_t type) {
    // Types 15 and 16, the two alco codes, take input but are left out here, in line with
    // hasNoProperties.
    return (type >= 1 && type <= 8) || type == 14 || (type >= 17 && type <= 27);
}
bool HasPrompt(std::uint8_t type) { return type != kTypeNil && type != kTypeExtension; }

// ---------------------------------------------------------------- lengths

unsigned GetFieldMinLength(const FormRecord& f, std::size_t n) { return getLength(f, n, kMinLength); }
void SetFieldMinLength(const FormRecord& f, std::size_t n, unsigned v) { setLength(f, n, kMinLength, v); }
unsigned GetFieldMaxLength(const FormRecord& f, std::size_t n) { return getLength(f, n, kMaxLength); }
void SetFieldMaxLength(const FormRecord& f, std::size_t n, unsigned v) { setLength(f, n, kMaxLength, v); }
unsigned GetFieldFixedLength(const FormRecord& f, std::size_t n) { return getLength(f, n, kFixedLength); }
void SetFieldFixedLength(const FormRecord& f, std::size_t n, unsigned v) { setLength(f, n, kFixedLength, v); }
unsigned GetFieldStartPosition(const FormRecord& f, std::size_t n) { return getLength(f, n, kStartPosition); }
void SetFieldStartPosition(const FormRecord& f, std::size_t n, unsigned v) { setLength(f, n, kStartPosition, v); }
unsigned GetFieldPartialLength(const FormRecord& f, std::size_t n) { return getLength(f, n, kPartialLength); }
void SetFieldPartialLength(const FormRecord& f, std::size_t n, unsigned v) { setLength(f, n, kPartialLength, v); }

bool IsWeightCodeSource(std::size_t n, const std::uint8_t* weightCode) {
    // The view is built from a mutable pointer, which is the reason for the cast; this function
    // only reads through it.
    const WeightCodeView weight(const_cast<std::uint8_t*>(weightCode));
    // While the weight code is off, line numbers left in its key and field entries claim nothing
    // and so do not block a type change.
    if (weight.get(WeightRec::wWeightEnable) == 0)
        return false;
    const auto line = static_cast<std::uint32_t>(n);
    // Both entries hold line numbers counted from 0, so they compare directly with `n`.
    return weight.get(WeightRec::wWeightKey) == line || weight.get(WeightRec::wWeightField) == line;
}

// ---------------------------------------------------------------- resets

void ResetFormField(const FormRecord& form, std::size_t n) {
    // The type goes first: with "nil" in place the length setters below touch only the line's low
    // bytes, and the high bytes of a BIG_DATA line elsewhere in the form survive.
    form.set(FormRec::Type, n, kTypeNil);
    form.clear(FormRec::zPrompt, n);
    form.set(FormRec::Input, n, 2);
    SetFieldMinLength(form, n, 0);
    SetFieldMaxLength(form, n, 255);
    for (ByteColumn c : {FormRec::LookupField, FormRec::nAddLen, FormRec::bFixDataLen, FormRec::Alignment,
                         FormRec::nDataLen, FormRec::bInitial})
        form.set(c, n, 0);
    form.clear(FormRec::zInitial, n);
    form.set(FormRec::bPrefix, n, 0);
    form.clear(FormRec::zPrefix, n);
    form.set(FormRec::bSuffix, n, 0);
    form.clear(FormRec::zSuffix, n);
    for (ByteColumn c : {FormRec::bPrefixVar, FormRec::nPrefixVar, FormRec::bSuffixVar, FormRec::nSuffixVar,
                         FormRec::InputMark, FormRec::nDecimals, FormRec::bExtractBarcode, FormRec::BarcodeStart})
        form.set(c, n, 0);
    form.set(FormRec::BarcodeLength, n, 20);
    form.set(FormRec::bLeading, n, 0);
    form.clear(FormRec::zLeading, n);
    form.set(FormRec::CDVerify, n, 0);
    form.set(FormRec::bAutoEnter, n, 1);
}

namespace {
// Bytes 0..27 of the new-task default column (also those of the page's Reset).
void setFormHeadDefaults(const FormRecord& form, std::size_t index) {
    form.set(FormRec::Esc, kTargetMain);
    form.set(FormRec::Next, static_cast<std::uint8_t>(index + 1));
    form.set(FormRec::Lookup, 0);
    form.set(FormRec::Record, kRecordSave);
    form.set(FormRec::IndexField, 0);
    form.set(FormRec::TimeStamp::Stamp, 0);
    form.set(FormRec::TimeStamp::SeparateDateTime, 1);
    form.set(FormRec::TimeStamp::Year, 1);
    form.set(FormRec::TimeStamp::YearFormat, 0);
    form.set(FormRec::TimeStamp::Month, 1);
    form.set(FormRec::TimeStamp::Day, 1);
    form.set(FormRec::TimeStamp::SeparateDate, 1);
    form.setText(FormRec::TimeStamp::DateSeparator, "/");
    form.set(FormRec::TimeStamp::DateStyle, 0);
    form.set(FormRec::TimeStamp::Hour, 1);
    form.set(FormRec::TimeStamp::Minute, 1);
    form.set(FormRec::TimeStamp::Second, 1);
    form.set(FormRec::TimeStamp::SeparateTime, 1);
    form.setText(FormRec::TimeStamp::TimeSeparator, ":");
    for (ByteField f : {FormRec::nColumns, FormRec::nRecordLen, FormRec::nKeyColumns, FormRec::bMenuSave,
                        FormRec::bReadOnce, FormRec::bExportName})
        form.set(f, 0);
    // Goes with the index field of 0 set above; CommitForms derives the same pair again.
    form.set(FormRec::bNoIndex, 1);
}
}  // namespace

// Sets only the form's head, its input line total and _y. The lines and the export name stay as
// they are, unlike in ResetAllForms.
void SetFormDefaults(const FormRecord& form, std::size_t index) {
    setFormHeadDefaults(form, index);
    form.set(FormRec::nTotal, 0);
    form.set(FormRec::_y, 0);
}

void SetDefaultExportName(const FormRecord& form, std::size_t index, const Language& language) {
    const std::string text = language.GetLangText(kTextForm);
    // The number has no leading zero here: "Form1" where CommitForms would write "Form01".
    const std::string name = text + std::to_string(index + 1);
    // With the text "Form" and index 0 this is "Form  01", with two blanks. Only an exact match is
    // replaced, so a name the user typed is kept.
    const std::string older = text + "  0" + std::to_string(index + 1);
    const std::string_view stored = form.text(FormRec::zExportName);
    if (stored.empty()) {
        form.setText(FormRec::zExportName, name);
    } else if (stored == older) {
        form.setText(FormRec::zExportName, name);
        // With the flag at 0 the next CommitForms replaces the name by its own two-digit form.
        form.set(FormRec::bExportName, 0);
    }
}

void ResetAllForms(std::uint8_t* workingForms, const Language& language) {
    for (std::size_t k = 0; k < kFormCount; ++k) {
        const FormRecord form = formAt(workingForms, k);
        setFormHeadDefaults(form, k);
        // Has to follow the head defaults, which clear this flag. With the flag set and a name
        // stored, CommitForms keeps the name.
        form.set(FormRec::bExportName, 1);
        form.setText(FormRec::zExportName, committedExportName(k, language));
        for (std::size_t n = 0; n < kFormLines; ++n)
            ResetFormField(form, n);
        form.set(FormRec::nTotal, 0);
        form.set(FormRec::_y, 0);
        form.set(FormRec::bPondleCheck, 0);
    }
}

// ---------------------------------------------------------------- commit

void ClearUnusedFieldProperties(std::uint8_t* workingForms) {
    for (std::size_t k = 0; k < kFormCount; ++k) {
        const FormRecord form = formAt(workingForms, k);
        // Whether a line is cleared depends on its type and, for a lookup line, on its initial
        // value flag. Passing false also resets the decimals, check digit method, input mark and
        // auto ENTER.
        for (std::size_t n = 0; n < kFormLines; ++n)
            if (hasNoProperties(form.get(FormRec::Type, n), form.get(FormRec::bInitial, n)))
                clearProperties(form, n, false);
    }
}

// Sums the parts whose flag is exactly 1. A fixed length of 10 with the prefix "AB" and no suffix
// gives 12.
std::uint8_t ComputeAddedLength(const FormRecord& form, std::size_t n) {
    unsigned added = 0;
    if (form.get(FormRec::bFixDataLen, n) == 1)
        added += form.get(FormRec::nDataLen, n);
    if (form.get(FormRec::bPrefix, n) == 1)
        added += static_cast<unsigned>(form.text(FormRec::zPrefix, n).size());
    if (form.get(FormRec::bSuffix, n) == 1)
        added += static_cast<unsigned>(form.text(FormRec::zSuffix, n).size());
    // The result is a single byte, so a sum above 255 keeps only its low 8 bits.
    return static_cast<std::uint8_t>(added & 0xFF);
}

void CommitForms(Task& task, const Language& language) {
    // Has to run first: it sets the maximum of the lookup lines, which the minimum test below
    // relies on.
    SyncLookupFieldLengths(task);
    for (std::size_t k = 0; k < kFormCount; ++k) {
        const FormRecord form = formAt(task, k);
        const std::uint8_t record = form.get(FormRec::Record);
        // Forms with these two record actions keep no index field. Clearing it before bNoIndex is
        // derived keeps the two bytes in agreement.
        if (record == kRecordUpdateLookup || record == kRecordPassDown)
            form.set(FormRec::IndexField, 0);
        form.set(FormRec::bNoIndex, form.get(FormRec::IndexField) == 0 ? 1 : 0);
        if (form.get(FormRec::bExportName) == 0 || form.text(FormRec::zExportName).empty()) {
            form.setText(FormRec::zExportName, committedExportName(k, language));
            form.set(FormRec::bExportName, 1);
        } else {
            // TrimRight returns a string of its own, so setText does not copy from the field it is
            // overwriting.
            form.setText(FormRec::zExportName, TrimRight(form.text(FormRec::zExportName), ' '));
        }

        unsigned inputLines = 0;
        for (std::size_t n = 0; n < kFormLines; ++n) {
            const std::uint8_t type = form.get(FormRec::Type, n);
            const unsigned maximum = GetFieldMaxLength(form, n);
            // Keeps the minimum below the maximum: with both at 10 the minimum becomes 9. A
            // maximum of 0 is skipped, since maximum - 1 would wrap.
            if (maximum > 0 && GetFieldMinLength(form, n) >= maximum)
                SetFieldMinLength(form, n, maximum - 1);
            if (HasInputSource(type) || type == kTypePause)
                inputLines = static_cast<unsigned>(n + 1);
            if (HasInputSource(type) || type == kTypePassDown) {
                // The extension lines that follow continue this line.
                const int total = static_cast<int>(GetFieldMaxLength(form, n) + promptLength(form, n));
                int chained = 0;
                // Only the unbroken run of extension lines directly below belongs to this line;
                // the first line of another type ends it.
                for (std::size_t e = n + 1; e < kFormLines && form.get(FormRec::Type, e) == kTypeExtension; ++e) {
                    ++chained;
                    // Each extension line takes what is left after another 30 characters. A
                    // maximum of 50 and a prompt of 20 make 70, so the extensions get 40, 10 and
                    // then 0.
                    const int length = total - 30 * chained;
                    SetFieldMaxLength(form, e, static_cast<unsigned>(length > 0 ? length : 0));
                    form.set(FormRec::bAutoEnter, e, form.get(FormRec::bAutoEnter, n));
                    form.set(FormRec::InputMark, e, form.get(FormRec::InputMark, n));
                }
            } else if (type == kTypeFixedData) {
                // The maximum of a fixed data line follows from its prompt, at most 30, and
                // replaces whatever was stored.
                SetFieldMaxLength(form, n, static_cast<unsigned>(promptLength(form, n)));
            } else if (type == kTypeNil || type == kTypeExtension) {
                form.set(FormRec::LookupField, n, 0);
                form.clear(FormRec::zPrompt, n);
                form.set(FormRec::Input, n, 2);
                SetFieldMinLength(form, n, 0);
                // An extension line was reached from its leading line earlier in this loop, so the
                // input mark and auto ENTER copied into it must survive; its maximum is likewise
                // not touched. A "nil" line has these reset just below.
                clearProperties(form, n, true);
                if (type == kTypeNil) {
                    SetFieldMaxLength(form, n, 255);
                    form.set(FormRec::InputMark, n, 0);
                    form.set(FormRec::bAutoEnter, n, 1);
                }
            }
            // Comes last because the branches above may have switched off the prefix, the suffix
            // and the fixed length.
            form.set(FormRec::nAddLen, n, ComputeAddedLength(form, n));
        }
        form.set(FormRec::nTotal, static_cast<std::uint8_t>(inputLines));
    }
}

void SyncLookupFieldLengths(Task& task) {
    for (std::size_t k = 0; k < kFormCount; ++k) {
        const FormRecord form = formAt(task, k);
        const std::uint8_t lookup = form.get(FormRec::Lookup);
        // A lookup file number outside 1..5 names no definition.
        if (lookup == 0 || lookup > kLookupCount)
            continue;
        // The stored file number counts from 1, lookupAt from 0.
        const LookupRecord definition = lookupAt(task, lookup - 1u);
        for (std::size_t n = 0; n < kFormLines; ++n) {
            if (form.get(FormRec::Type, n) != kTypeLookup)
                continue;
            const std::size_t field = form.get(FormRec::LookupField, n);
            const std::uint8_t length = definition.data()[LookupRec::kFieldLenBase + field];
            // A length of 0 in the definition becomes 255, the largest value a line's single
            // length byte can hold.
            SetFieldMaxLength(form, n, length == 0 ? 255 : length);
        }
    }
}

}  // namespace daskor
