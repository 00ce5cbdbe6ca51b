// The lookup definition: one of the five 823-byte records of g_Lookup, and
// the two small blocks of the lookup page (g_Enable_Ost, g_ReadDataOnce).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "RecordView.h"
#include "Task.h"

namespace daskor {

class IMessageBox;
class Language;

constexpr std::size_t kLookupCount = 5;
constexpr std::size_t kLookupRecordSize = 823;
constexpr std::size_t kLookupFields = 12;
static_assert(sizeof(TaskBlocks::g_Lookup) == kLookupCount * kLookupRecordSize, "g_Lookup holds 5 definitions");

struct LookupRec {
    static constexpr ByteField FieldNo{0};
    static constexpr ByteField MemberLen{1};
    static constexpr ByteField KeyField{2};
    static constexpr ByteField bExportName{3};
    static constexpr TextField zExportName{4, 21, 20};
    static constexpr ByteColumn reservedPerField{25, kLookupFields};
    static constexpr TextColumn zFieldName{40, 31, 30, kLookupFields};
    // FieldLen of field k is at 505 + k; byte 504 (field "0") is reserved and 0.
    static constexpr ByteColumn FieldLen{505, kLookupFields};
    static constexpr std::size_t kFieldLenBase = 504;
    static constexpr ByteField FieldProperty{520};
    static constexpr ByteField DataNoMatch{521};
    static constexpr ByteField RecordFormatWrong{522};
    static constexpr ByteField bOnLine{523};
    static constexpr TextField zServerIP{524, 16, 15};
    static constexpr TextField zServerPort{540, 6, 5};
    static constexpr ByteField bNeedLogin{546};
    static constexpr ByteField bNeedDocument{547};
    static constexpr ByteField nTimeout{548};
    static constexpr ByteField bDelimited{549};
    // The OnLine mode and server bytes, 523..548.
    static constexpr std::size_t kServerFirst = 523;
    static constexpr std::size_t kServerBytes = 26;
};
static_assert(fits(LookupRec::bDelimited, kLookupRecordSize) && fits(LookupRec::zFieldName, kLookupRecordSize) &&
                  LookupRec::zFieldName.base + 31 * 12 == 412 && fits(LookupRec::nTimeout, kLookupRecordSize),
              "lookup definition layout");

using LookupRecord = RecordView<kLookupRecordSize>;

inline LookupRecord lookupAt(std::uint8_t* lookups, std::size_t index) {
    return recordAt<LookupRecord>(lookups, kLookupCount, index);
}
inline LookupRecord lookupAt(Task& task, std::size_t index) { return lookupAt(task.blocks.g_Lookup, index); }

// No-match action codes (`DataNoMatch`); the text of code c is string 1701 + c.
enum NoMatchAction : std::uint8_t {
    kNoMatchContinue = 0,
    kNoMatchWarn = 1,
    kNoMatchInsert = 2,
    kNoMatchWarnInsert = 3,
    kNoMatchClear = 4,
    kNoMatchWarnClear = 5,
    kNoMatchBindBarcode = 6,
};
constexpr int kNoMatchTextFirst = 1701;
constexpr std::uint8_t kDefaultDelimiter = 9;  // TAB
constexpr int kLookupNameFirst = 1321;         // "1st lookup file" .. "5th lookup file"

// The codes the no-match list offers, in list order.
std::vector<std::uint8_t> OfferedNoMatchActions(bool onLine, bool readDataOnce);

// Resets definitions of `lookups` to their defaults (all five, or with
// `onlyEmpty` those without fields); OnLine and server bytes stay.
void ResetLookups(std::uint8_t* lookups, bool onlyEmpty, const Language& language);

// Completes g_Lookup after the commit: export names, MemberLen, the warning for
// empty field names with xml export, then the forms' lookup-field lengths.
void FinalizeLookups(Task& task, const Language& language, IMessageBox* messages);

// "Permit negative remains" (g_Enable_Ost) and "Only read data once" (g_ReadDataOnce).
bool PermitNegativeRemains(const Task& task);
void SetPermitNegativeRemains(Task& task, bool on);
bool ReadDataOnce(const Task& task, std::size_t lookup);
void SetReadDataOnce(Task& task, std::size_t lookup, bool on);

}  // namespace daskor
