/*
 * Maintains the lookup definitions in place, through LookupRecord views onto the raw record bytes.
 * ResetLookups writes the defaults, and FinalizeLookups runs once the edited records are in the
 * task, where it derives names and lengths from the fields and may show a warning.
 * OfferedNoMatchActions supplies the codes for the no-match list, and the remaining functions read
 * and write two small option blocks of the task.
 */
#include "LookupRecord.h"

#include <string>

#include "ExchangeRules.h"
#include "FormRecord.h"
#include "Language.h"
#include "SettingsBlocks.h"

namespace daskor {

namespace {

constexpr int kCaptionWarning = 2602;
constexpr std::size_t kWarningsWidth = 121;
constexpr std::size_t kEmptyLookupNameWarning = 14;  // item of g_Warnings

// The no-match list of an offline lookup and, beside each entry, the code the
// OnLine list offers in its place (-1: none).
struct NoMatchPair {
    int offline;
    int onLine;
};
constexpr NoMatchPair kNoMatchPairs[] = {{0, 1}, {1, 2}, {2, 3}, {3, -1}, {4, -1}, {5, -1}, {6, -1}};


}  // namespace

// Offline the list is 0 to 6, or just 2 and 3 when data is read once; OnLine it is 1, 2, 3, and
// readDataOnce has no effect.
std::vector<std::uint8_t> OfferedNoMatchActions(bool onLine, bool readDataOnce) {
    if (readDataOnce && !onLine)
        return {kNoMatchInsert, kNoMatchWarnInsert};
    std::vector<std::uint8_t> codes;
    for (const NoMatchPair& pair : kNoMatchPairs) {
        const int code = onLine ? pair.onLine : pair.offline;
        if (code >= 0)
            codes.push_back(static_cast<std::uint8_t>(code));
    }
    return codes;
}

void ResetLookups(std::uint8_t* lookups, bool onlyEmpty, const Language& language) {
    for (std::size_t i = 0; i < kLookupCount; ++i) {
        const LookupRecord lookup = lookupAt(lookups, i);
        // FieldNo decides what counts as empty, so a definition with fields keeps its name,
        // delimiter and other settings.
        if (onlyEmpty && lookup.get(LookupRec::FieldNo) != 0)
            continue;
        for (ByteField f : {LookupRec::FieldNo, LookupRec::MemberLen, LookupRec::KeyField, LookupRec::bExportName})
            lookup.set(f, 0);
        lookup.setText(LookupRec::zExportName, language.GetLangText(kLookupNameFirst + static_cast<int>(i)));
        for (std::size_t k = 0; k < kLookupFields; ++k) {
            lookup.set(LookupRec::reservedPerField, k, 0);
            lookup.clear(LookupRec::zFieldName, k);
            lookup.set(LookupRec::FieldLen, k, 0);
        }
        lookup.set(LookupRec::bDelimited, 1);
        lookup.set(LookupRec::FieldProperty, kDefaultDelimiter);
        lookup.set(LookupRec::DataNoMatch, kNoMatchContinue);
        lookup.set(LookupRec::RecordFormatWrong, 0);
    }
}

void FinalizeLookups(Task& task, const Language& language, IMessageBox* messages) {
    for (std::size_t i = 0; i < kLookupCount; ++i) {
        const LookupRecord lookup = lookupAt(task, i);
        // A name is kept only when the flag is exactly 1 and the text is not empty. Otherwise the
        // standard name is written again, so it follows the language in use.
        if (lookup.get(LookupRec::bExportName) == 1 && !lookup.text(LookupRec::zExportName).empty())
            lookup.setText(LookupRec::zExportName, TrimRight(lookup.text(LookupRec::zExportName), ' '));
        else
            lookup.setText(LookupRec::zExportName, language.GetLangText(kLookupNameFirst + static_cast<int>(i)));
        unsigned length = 0;
        const std::size_t fields = lookup.get(LookupRec::FieldNo);
        // FieldNo is a stored byte and may exceed the 12 columns, so the second limit keeps the
        // index inside the record.
        for (std::size_t k = 0; k < fields && k < kLookupFields; ++k)
            length += lookup.get(LookupRec::FieldLen, k);
        // MemberLen is one byte and holds the sum modulo 256: lengths adding up to 300 are stored
        // as 44.
        lookup.set(LookupRec::MemberLen, static_cast<std::uint8_t>(length & 0xFF));
    }
    // The file type is stored as the character '1', not the number 1.
    if (protoSettingsOf(task).get(ProtoRec::ExportFileType) == '1') {
        bool warned = false;
        for (std::size_t i = 0; i < kLookupCount && !warned; ++i) {
            const LookupRecord lookup = lookupAt(task, i);
            const std::size_t fields = lookup.get(LookupRec::FieldNo);
            for (std::size_t k = 0; k < fields && k < kLookupFields && !warned; ++k) {
                if (!lookup.text(LookupRec::zFieldName, k).empty())
                    continue;
                // Set even without a message box; it ends both loops, so at most one warning
                // appears however many names are empty. The warning does not stop the work that
                // follows.
                warned = true;
                // Items have a fixed width, so item 14 starts at byte 14 * 121 = 1694.
                const std::string text(fixedText(task.blocks.g_Warnings + kEmptyLookupNameWarning * kWarningsWidth,
                                                 kWarningsWidth));
                if (messages)
                    messages->show(text, language.GetLangText(kCaptionWarning), kMessageIconWarning);
            }
        }
    }
    SyncLookupFieldLengths(task);
}

// Any nonzero value reads as on, while the setter stores just 1 or 0.
bool PermitNegativeRemains(const Task& task) { return readU32(task.blocks.g_Enable_Ost) != 0; }
void SetPermitNegativeRemains(Task& task, bool on) { writeU32(task.blocks.g_Enable_Ost, on ? 1 : 0); }

// An index of 5 or more reads as off, and the setter ignores it.
bool ReadDataOnce(const Task& task, std::size_t lookup) {
    return lookup < kLookupCount && task.blocks.g_ReadDataOnce[lookup] != 0;
}
void SetReadDataOnce(Task& task, std::size_t lookup, bool on) {
    if (lookup < kLookupCount)
        task.blocks.g_ReadDataOnce[lookup] = on ? 1 : 0;
}

}  // namespace daskor
