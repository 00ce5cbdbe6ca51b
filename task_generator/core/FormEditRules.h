// The rules the form page and the form field dialogs apply while the user
// edits a form of the working forms: number boxes, the initial-value filters,
// the date and time stamp previews, type changes, the length boxes and the
// partial-barcode range. Pure functions over a form record and box texts, so
// the dialogs only move texts between their controls and these rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FormRecord.h"

namespace daskor {

// What a box's change does: the value taken, and the text the box must be
// given instead of what it holds (none: the text stays).
struct BoxEntry {
    unsigned value = 0;
    std::optional<std::string> rewrite;
};

// The leading decimal digits of `text` as a number (saturating), or none.
std::optional<unsigned> ReadUnsigned(std::string_view text);

// The number box rule (NumberRule) from 0 to `limit`, "0" for a box that
// holds no number.
BoxEntry NumberBoxRule(std::string_view text, unsigned limit);

// The initial value typed for a field of type `type`: the text to store in
// `zInitial` and, when the box must show something else, its new text.
struct InitialValueEntry {
    std::string stored;
    std::optional<std::string> rewrite;
};
InitialValueEntry FilterInitialValue(std::uint8_t type, std::string_view text);
// Characters the initial value box takes: 1 for "boolean", else 10.
std::size_t InitialValueLimit(std::uint8_t type);

// The stamp previews of a form: `head` ("Date Format : " or the language's
// text) followed by the parts the form's stamp settings show; at most 59
// characters.
std::string DateFormatPreview(const FormRecord& form, std::string_view head);
std::string TimeFormatPreview(const FormRecord& form, std::string_view head);
constexpr std::size_t kPreviewMax = 59;

// ---- the form page
constexpr int kTextSameTypeField = 2802;     // "Already has same type field!!! ..."
constexpr int kTextBigDataWeightSource = 2857;

struct TypeChange {
    bool restored = false;    // "nil" above a used line: the old type is back
    int refusal = 0;          // message of a refused change (the line keeps its old type)
    bool alcoField = false;   // the scan met a field of type 15 or 16 (check box 1136)
    std::uint8_t type = 0;    // the line's type afterwards (what its list shows)
};
// A new type chosen in the type list of line `n`; `weightCode` is g_WeightCode.
TypeChange ChangeFieldType(const FormRecord& form, std::size_t n, std::uint8_t newType,
                           const std::uint8_t* weightCode);

// The limits of the length boxes of a line of type `type`.
unsigned MaxLengthLimit(std::uint8_t type);      // 1024 for BIG_DATA, else 255
std::size_t LengthBoxDigits(std::uint8_t type);  // 4 for BIG_DATA, else 3

// A change of the minimum box of line `n`: stores the minimum and says how the
// box is corrected (a number above maximum - 1 becomes maximum - 1).
BoxEntry MinLengthChanged(const FormRecord& form, std::size_t n, std::string_view text);
// A change of the maximum box: a number above the type's limit becomes the limit.
BoxEntry MaxLengthChanged(const FormRecord& form, std::size_t n, std::string_view text);
// The maximum box loses the focus: the texts it must be given, in order (each
// one then runs MaxLengthChanged).
struct MaxLengthLeave {
    std::optional<std::string> first;   // "1024" when the minimum is no number or the maximum is 0
    std::optional<std::string> second;  // minimum + 1 when the maximum on entry was below it
};
MaxLengthLeave MaxLengthLeft(std::string_view minText, std::string_view maxText);

// The items of the lookup field list of a line: "nil" alone without a lookup
// file, else "nil" and 12 fields, and for types 2, 3 and 5 the 12 minus and
// 12 plus fields too.
int LookupFieldItemCount(std::uint8_t type, std::uint8_t lookupFile);
// A stored minus or plus binding folded onto the plain field for the types
// that do not have them, on a form with a lookup file (`lookupFile` not 0);
// without one the binding stays.
std::uint8_t FoldLookupBinding(std::uint8_t type, std::uint8_t lookupFile, std::uint8_t binding);

// The line whose type list takes the next field: the line after the last
// used one, 0 when none is used, none when line 12 is used.
std::optional<std::size_t> NextFreeLine(const FormRecord& form);

// ---- the field properties dialog
// Whether the OK checks the field's partial barcode: "Read partial barcode"
// is on and the field has barcode input (not "fixed data").
bool PartialBarcodeChecked(const FormRecord& form, std::size_t n);
// OK: the range checked against the field's maximum length M: a start
// position below 1 becomes 1, one above M becomes M - 1; a partial length
// not above 0 or above M - start + 1 becomes M - start + 1. False when it
// corrected more than a start below 1 (the dialog then stays open).
bool CheckPartialBarcodeOnOk(const FormRecord& form, std::size_t n);
// The value of a partial barcode range that the OK would correct as invalid,
// as it stands: a start position past the field's maximum length M, else a
// partial length not above 0 or past M - start + 1 (a start below 1 counted
// as 1). None when the OK takes the range.
struct PartialBarcodeFault {
    bool start;  // the start position, else the partial length
    unsigned value;
};
std::optional<PartialBarcodeFault> PartialBarcodeRefused(const FormRecord& form, std::size_t n);
// The limit of the partial maximum length box: maximum - start + 1.
unsigned PartialLengthLimit(const FormRecord& form, std::size_t n);

}  // namespace daskor
