// The form record: one of the 20 data-entry forms of g_Form, 1976 bytes, with
// 12 lines (fields) in 15-slot columns, and the functions that the editor and
// the save use on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RecordView.h"
#include "Task.h"

namespace daskor {

class Language;

constexpr std::size_t kFormCount = 20;
constexpr std::size_t kFormRecordSize = 1976;
constexpr std::size_t kFormLines = 12;  // lines in use; slots 12..14 stay 0
constexpr std::size_t kFormSlots = 15;
static_assert(sizeof(TaskBlocks::g_Form) == kFormCount * kFormRecordSize, "g_Form holds 20 forms");

// Field types (the value of `Type`).
enum FieldType : std::uint8_t {
    kTypeNil = 0,
    kTypeText = 1,
    kTypeInteger = 2,
    kTypeReal = 3,
    kTypeLetter = 4,
    kTypeAuto = 5,
    kTypeBoolean = 6,
    kTypeLookup = 7,
    kTypeFixedData = 8,
    kTypePrompt = 9,
    kTypeCounter = 10,
    kTypePassDown = 11,
    kTypeExtension = 12,
    kTypePause = 13,
    kTypeAlphameric = 14,
    kTypePdf417Alco = 15,
    kTypeDataMatrixAlco = 16,
    kTypeVariable1 = 17,
    kTypeVariable10 = 26,
    kTypeBigData = 27,
};

// Record modes (the value of `Record`).
enum RecordMode : std::uint8_t { kRecordSave = 0, kRecordUpdateLookup = 1, kRecordSaveUpdate = 2, kRecordPassDown = 3 };

// Target codes of Esc, Next and menu items.
constexpr std::uint8_t kTargetMain = 0;
constexpr std::uint8_t kTargetFirstForm = 1;   // form 1
constexpr std::uint8_t kTargetFirstMenu = 21;  // menu 1

struct FormRec {
    static constexpr ByteField Esc{0};
    static constexpr ByteField Next{1};
    static constexpr ByteField Lookup{2};
    static constexpr ByteField Record{3};
    static constexpr ByteField IndexField{4};
    struct TimeStamp {
        static constexpr ByteField Stamp{5};  // 0 none, 1 top of record, 2 bottom
        static constexpr ByteField SeparateDateTime{6};
        static constexpr ByteField Year{7};
        static constexpr ByteField YearFormat{8};
        static constexpr ByteField Month{9};
        static constexpr ByteField Day{10};
        static constexpr ByteField SeparateDate{11};
        static constexpr TextField DateSeparator{12, 2, 1};
        static constexpr ByteField DateStyle{14};
        static constexpr ByteField Hour{15};
        static constexpr ByteField Minute{16};
        static constexpr ByteField Second{17};
        static constexpr ByteField SeparateTime{18};
        static constexpr TextField TimeSeparator{19, 2, 1};
    };
    static constexpr ByteField nColumns{21};
    static constexpr ByteField nRecordLen{22};
    static constexpr ByteField nKeyColumns{23};
    static constexpr ByteField bMenuSave{24};
    static constexpr ByteField bNoIndex{25};
    static constexpr ByteField bReadOnce{26};
    static constexpr ByteField bExportName{27};
    static constexpr TextField zExportName{28, 21, 20};
    static constexpr ByteField nTotal{1474};
    static constexpr ByteField _y{1475};
    static constexpr ByteField bPondleCheck{1536};
    static constexpr ByteField nMinLenHi{1537};
    static constexpr ByteField nMaxLenHi{1538};
    static constexpr ByteField nDataLenHi{1539};
    static constexpr ByteField BarcodeStartHi{1540};
    static constexpr ByteField BarcodeLengthHi{1541};

    // Per-line columns.
    static constexpr ByteColumn Type{49, kFormSlots};
    static constexpr TextColumn zPrompt{64, 31, 30, kFormSlots};
    static constexpr ByteColumn Input{529, kFormSlots};
    static constexpr ByteColumn nMinLen{544, kFormSlots};
    static constexpr ByteColumn nMaxLen{559, kFormSlots};
    static constexpr ByteColumn LookupField{574, kFormSlots};
    // The property columns.
    static constexpr ByteColumn nAddLen{589, kFormSlots};
    static constexpr ByteColumn bFixDataLen{604, kFormSlots};
    static constexpr ByteColumn Alignment{619, kFormSlots};
    static constexpr ByteColumn nDataLen{634, kFormSlots};
    static constexpr ByteColumn bInitial{649, kFormSlots};
    static constexpr TextColumn zInitial{664, 11, 10, kFormSlots};
    static constexpr ByteColumn bPrefix{829, kFormSlots};
    static constexpr TextColumn zPrefix{844, 11, 10, kFormSlots};
    static constexpr ByteColumn bSuffix{1009, kFormSlots};
    static constexpr TextColumn zSuffix{1024, 11, 10, kFormSlots};
    static constexpr ByteColumn InputMark{1189, kFormSlots};
    static constexpr ByteColumn nDecimals{1204, kFormSlots};
    static constexpr ByteColumn bExtractBarcode{1219, kFormSlots};
    static constexpr ByteColumn BarcodeStart{1234, kFormSlots};
    static constexpr ByteColumn BarcodeLength{1249, kFormSlots};
    static constexpr ByteColumn bLeading{1264, kFormSlots};
    static constexpr TextColumn zLeading{1279, 11, 10, kFormSlots};
    static constexpr ByteColumn CDVerify{1444, kFormSlots};
    static constexpr ByteColumn bAutoEnter{1459, kFormSlots};
    static constexpr ByteColumn bPrefixVar{1476, kFormSlots};
    static constexpr ByteColumn nPrefixVar{1491, kFormSlots};
    static constexpr ByteColumn bSuffixVar{1506, kFormSlots};
    static constexpr ByteColumn nSuffixVar{1521, kFormSlots};
};
static_assert(fits(FormRec::nSuffixVar, kFormRecordSize) && fits(FormRec::BarcodeLengthHi, kFormRecordSize) &&
                  fits(FormRec::zLeading, kFormRecordSize) && FormRec::zLeading.base + 11 * 15 == 1444,
              "form record layout");

using FormRecord = RecordView<kFormRecordSize>;

// Form `index` (0..19) of a block laid out as g_Form (the task's or the editor's working forms).
inline FormRecord formAt(std::uint8_t* forms, std::size_t index) {
    return recordAt<FormRecord>(forms, kFormCount, index);
}
inline FormRecord formAt(Task& task, std::size_t index) { return formAt(task.blocks.g_Form, index); }

// ---------------------------------------------------------------- field types
bool IsAlcoCodeType(std::uint8_t type);
bool IsVariableType(std::uint8_t type);
bool HasInputSource(std::uint8_t type);
bool HasLookupField(std::uint8_t type, std::uint8_t lookupFile);
bool HasLengthLimits(std::uint8_t type);
bool HasFieldProperties(std::uint8_t type);
bool HasPrompt(std::uint8_t type);

// ---------------------------------------------------------------- lengths
// A low byte in the column and, for a BIG_DATA field only, a high byte per form.
unsigned GetFieldMinLength(const FormRecord& form, std::size_t n);
void SetFieldMinLength(const FormRecord& form, std::size_t n, unsigned value);
unsigned GetFieldMaxLength(const FormRecord& form, std::size_t n);
void SetFieldMaxLength(const FormRecord& form, std::size_t n, unsigned value);
unsigned GetFieldFixedLength(const FormRecord& form, std::size_t n);
void SetFieldFixedLength(const FormRecord& form, std::size_t n, unsigned value);
unsigned GetFieldStartPosition(const FormRecord& form, std::size_t n);
void SetFieldStartPosition(const FormRecord& form, std::size_t n, unsigned value);
unsigned GetFieldPartialLength(const FormRecord& form, std::size_t n);
void SetFieldPartialLength(const FormRecord& form, std::size_t n, unsigned value);

// True when weight codes are on and line `n` receives their key or quantity.
bool IsWeightCodeSource(std::size_t n, const std::uint8_t* weightCode);

// ---------------------------------------------------------------- resets
// Line `n` to its defaults (Type first, so the form's high bytes stay).
void ResetFormField(const FormRecord& form, std::size_t n);
// The new-task default bytes of form `index` (0-based) over a zeroed record.
void SetFormDefaults(const FormRecord& form, std::size_t index);
// The default export name of form `index` on load and for a new task.
void SetDefaultExportName(const FormRecord& form, std::size_t index, const Language& language);
// The page's "Reset": every form of the working forms back to its defaults.
void ResetAllForms(std::uint8_t* workingForms, const Language& language);

// ---------------------------------------------------------------- commit
// Clears the property columns of lines that cannot have properties.
void ClearUnusedFieldProperties(std::uint8_t* workingForms);
// Normalises g_Form after the working forms were copied into it.
void CommitForms(Task& task, const Language& language);
// nAddLen of line `n` from its fixed length, prefix and suffix.
std::uint8_t ComputeAddedLength(const FormRecord& form, std::size_t n);
// Maximum lengths of lookup-type lines from the lengths of their lookup fields.
void SyncLookupFieldLengths(Task& task);

}  // namespace daskor
