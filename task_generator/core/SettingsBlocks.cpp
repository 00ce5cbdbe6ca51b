/*
 * Gives the settings, weight-code, exchange and branch function blocks of a task their new-task
 * values, and finds the record of one function key. The work is done on the byte arrays in
 * task.blocks, through views laid over them. The resets divide the bytes of g_Settings among
 * themselves, so a new task needs both the settings and the weight-code one. Texts that depend on
 * the language are looked up at the moment of the reset and stored in the task.
 */
#include "SettingsBlocks.h"

#include <cstring>
#include <stdexcept>

#include "Language.h"
#include "LookupRecord.h"

namespace daskor {

namespace {

constexpr int kTextExportPath = 3541;    // "\DiskOnChip", padded to 30
constexpr int kTextInnerStorage = 4020;
constexpr int kTextOuterStorage = 4021;

// Flattens form and key into one index, nine keys to a form: form 2, key 3 gives 2 * 9 + 3 = 21.
// Both are checked first, because key 9 of form 0 would otherwise land on key 0 of form 1.
std::size_t keyIndex(std::size_t form, std::size_t key) {
    if (form >= 20 || key >= kFunctionKeys)
        throw std::out_of_range("branch function key");
    return form * kFunctionKeys + key;
}

}  // namespace

// ---------------------------------------------------------------- g_Settings

void ResetSettingsFields(const SettingsView& s, const Language& language) {
    s.set(SettingsRec::StartID, 0);
    s.set(SettingsRec::Delimiter, 0, 9);
    s.set(SettingsRec::Delimiter, 1, 0);
    s.set(SettingsRec::bAutoPreload, 1);
    s.set(SettingsRec::DataErase, 1);
    s.set(SettingsRec::RecordPrompt, 1);
    s.set(SettingsRec::RecordPromptStay, 6);
    s.set(SettingsRec::WarningBeep, 0);
    s.set(SettingsRec::nVibratorDuration, 0);
    // Clears bytes 72 to 114 and stops just before the export path at 115.
    s.zero(72, 115 - 72);  // password, protected functions, reserved
    s.setText(SettingsRec::zExportPath, language.GetLangText(kTextExportPath));
    // Ends at byte 422, so the single-file flag at 424, the weight options and the description
    // survive a Reset from the settings page.
    s.zero(376, 423 - 376);
}

void SetNewTaskSettings(Task& task, const Language& language) {
    const SettingsView s = settingsOf(task);
    s.set(SettingsRec::VerSion, 5);
    ResetSettingsFields(s, language);
    s.set(SettingsRec::bSingleFile, 1);
    // The description of the task before does not carry over to a new one.
    s.clear(SettingsRec::Description);
}

// ---------------------------------------------------------------- g_WeightCode

void SetNewTaskWeightCode(Task& task) {
    const WeightCodeView w = weightCodeOf(task);
    // Clearing the whole block first empties prefix pairs 1 to 9, since only pair 0 is filled
    // below.
    w.zero(0, kWeightCodeSize);
    w.set(WeightRec::wWeightEnable, 0);
    w.setText(WeightRec::Prefix, 0, "22");
    w.set(WeightRec::wWeightMask, 0, '7');
    w.set(WeightRec::wWeightKey, 0);
    // Lines count from 0, so 7 is the eighth line, and the key value 0 above means the first line,
    // not "none".
    w.set(WeightRec::wWeightField, 7);
    // These options lie in g_Settings, outside the block cleared above, and ResetSettingsFields
    // does not touch them either.
    const SettingsView s = settingsOf(task);
    s.set(SettingsRec::bWeightFromGs1, 0);
    s.set(SettingsRec::bKeyFieldCode, 0);
    s.set(SettingsRec::bRemoveAppId, 1);
    s.clear(SettingsRec::KeyFieldCode);
}

// ---------------------------------------------------------------- exchange blocks

void ResetExchangeSettings(Task& task, const Language& language) {
    TaskBlocks& b = task.blocks;
    std::memset(b.g_ProtoSettings, 0, sizeof b.g_ProtoSettings);
    std::memset(b.g_StorageSettings, 0, sizeof b.g_StorageSettings);
    std::memset(b.g_FTPSettings, 0, sizeof b.g_FTPSettings);
    std::memset(b.g_SambaSettings, 0, sizeof b.g_SambaSettings);
    std::memset(b.g_ProgrammSettings, 0, sizeof b.g_ProgrammSettings);
    const ProtoSettingsView proto = protoSettingsOf(task);
    // These fields hold digit characters, so the zero bytes left by the memset would not be valid
    // choices.
    for (ByteField f : {ProtoRec::ExportProtocol, ProtoRec::ExportFileType, ProtoRec::ImportProtocol,
                        ProtoRec::ImportFileType, ProtoRec::DeleteAfterImport, ProtoRec::CreateFolderPerFile})
        proto.set(f, '0');
    proto.set(ProtoRec::ExportAction, '1');
    const StorageSettingsView storage = storageSettingsOf(task);
    storage.set(StorageRec::Kind, '0');
    storage.setText(StorageRec::InnerName, language.GetLangText(kTextInnerStorage));
    storage.setText(StorageRec::OuterName, language.GetLangText(kTextOuterStorage));
}

// ---------------------------------------------------------------- branch functions

std::uint32_t GetFuncKey(const Task& task, std::size_t form, std::size_t key) {
    return readU32(task.blocks.g_FuncKey + keyIndex(form, key) * 4);
}

void SetFuncKey(Task& task, std::size_t form, std::size_t key, std::uint32_t value) {
    writeU32(task.blocks.g_FuncKey + keyIndex(form, key) * 4, value);
}

// Records are 16 bytes apart: form 1, key 0 has index 9 and starts at byte 144. A bad form or key
// throws from keyIndex.
FuncMulView funcMulOf(Task& task, std::size_t form, std::size_t key) {
    return FuncMulView(task.blocks.g_FuncMul + keyIndex(form, key) * FuncMulView::kSize);
}

FuncViewView funcViewOf(Task& task, std::size_t form, std::size_t key) {
    return FuncViewView(task.blocks.g_FuncView + keyIndex(form, key) * FuncViewView::kSize);
}

std::size_t RemainsViewFieldCount(Task& task, std::uint32_t source) {
    // The range test must come before the subtraction, which is unsigned and would wrap for a form
    // source below 20. Source 22 gives lookup file index 2.
    if (source < kSourceFirstLookup || source >= kSourceFirstLookup + kLookupCount)
        return 0;
    const std::size_t fields = lookupAt(task, source - kSourceFirstLookup).get(LookupRec::FieldNo);
    // The count comes from the task's own data, so it is capped at the fields a lookup record can
    // have.
    return fields < kLookupFields ? fields : kLookupFields;
}

void SetNewTaskBranchFunctions(Task& task) {
    std::memset(task.blocks.g_FuncKey, 0, sizeof task.blocks.g_FuncKey);
    // Summations of the task before do not carry over to a new one.
    std::memset(task.blocks.g_FuncMul, 0, sizeof task.blocks.g_FuncMul);
    for (std::size_t form = 0; form < 20; ++form)
        for (std::size_t key = 0; key < kFunctionKeys; ++key) {
            const FuncViewView view = funcViewOf(task, form, key);
            // Source 0 is the first form, as values below 20 name forms.
            view.set(FuncViewRec::source, 0);
            for (std::size_t i = 0; i < kViewEntries; ++i) {
                view.set(FuncViewRec::show(i), 1);
                view.set(FuncViewRec::length(i), 30);
                view.set(FuncViewRec::viewAt(i), 0);
            }
        }
}

}  // namespace daskor
