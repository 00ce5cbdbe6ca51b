// Named access to the settings blocks of a task: the terminal settings
// (g_Settings), the weight-code template (g_WeightCode), the exchange blocks
// (g_ProtoSettings, g_StorageSettings, g_FTPSettings, g_SambaSettings,
// g_ProgrammSettings) and the branch functions of the forms (g_FuncKey,
// g_FuncMul, g_FuncView), with their new-task defaults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "RecordView.h"
#include "Task.h"

namespace daskor {

class Language;

// ---------------------------------------------------------------- g_Settings
constexpr std::size_t kSettingsSize = sizeof(TaskBlocks::g_Settings);
constexpr std::size_t kProtectedFunctions = 12;

struct SettingsRec {
    static constexpr ByteField VerSion{0};
    static constexpr ByteField StartID{1};
    static constexpr ByteField ReaderType{2};
    static constexpr ByteField bCodeID{3};
    static constexpr ByteColumn CodeID{4, 60};  // 30 entries of 2 bytes
    static constexpr ByteColumn Delimiter{64, 2};
    static constexpr ByteField bAutoPreload{66};
    static constexpr ByteField DataErase{67};
    static constexpr ByteField RecordPrompt{68};
    static constexpr ByteField RecordPromptStay{69};
    static constexpr ByteField WarningBeep{70};
    static constexpr ByteField nVibratorDuration{71};
    static constexpr TextField Password{72, 12, 10};
    // Byte 84 + k: the terminal asks for the password before function k.
    static constexpr ByteColumn ProtectedFunction{84, kProtectedFunctions};
    static constexpr TextField zExportPath{115, 31, 30};
    static constexpr ByteField bSingleFile{424};
    // Weight-code options.
    static constexpr ByteField bWeightFromGs1{425};
    static constexpr ByteField bKeyFieldCode{426};
    static constexpr ByteField bRemoveAppId{427};
    static constexpr TextField KeyFieldCode{428, 4, 4};
    static constexpr ByteField b1CWeightFormat{432};
    // Task description: at most 199 characters, line breaks as CR LF.
    static constexpr TextField Description{433, 200, 199};
    static constexpr TextField zSingleFileName{633, 87, 25};
};
static_assert(fits(SettingsRec::zSingleFileName, kSettingsSize) && SettingsRec::zSingleFileName.offset + 87 == 720,
              "g_Settings layout");

using SettingsView = RecordView<kSettingsSize>;
inline SettingsView settingsOf(Task& task) { return SettingsView(task.blocks.g_Settings); }

// Protected functions (byte 84 + k).
enum ProtectedFunction : std::size_t { kProtectSettings = 5 };

// The new-task defaults of the terminal settings (the reader bytes 2..63 are
// the reader defaults' own).
void SetNewTaskSettings(Task& task, const Language& language);
// The settings page's "Reset" of the fields it edits (the caller refills the
// terminal texts).
void ResetSettingsFields(const SettingsView& settings, const Language& language);

// ---------------------------------------------------------------- g_WeightCode
constexpr std::size_t kWeightCodeSize = sizeof(TaskBlocks::g_WeightCode);
constexpr std::size_t kWeightPairs = 10;

struct WeightRec {
    static constexpr U32Field wWeightEnable{0};
    static constexpr TextColumn Prefix{4, 3, 2, kWeightPairs};
    static constexpr ByteColumn wWeightMask{34, kWeightPairs};
    static constexpr U32Field wWeightKey{44};    // line counted from 0; 0xFFFFFFFF none
    static constexpr U32Field wWeightField{48};  // line counted from 0; 0xFFFFFFFF none
};
static_assert(fits(WeightRec::wWeightField, kWeightCodeSize), "g_WeightCode layout");
constexpr std::uint32_t kWeightNoLine = 0xFFFFFFFFu;

using WeightCodeView = RecordView<kWeightCodeSize>;
inline WeightCodeView weightCodeOf(Task& task) { return WeightCodeView(task.blocks.g_WeightCode); }

// The new-task weight codes: off, template "22:7", key line 1, quantity line 8,
// and the GS1 options of g_Settings (byte 432 stays).
void SetNewTaskWeightCode(Task& task);

// ---------------------------------------------------------------- exchange blocks
struct ProtoRec {
    static constexpr ByteField ExportProtocol{0};  // '0' local storage, '1' FTP, '2' Samba
    static constexpr ByteField ExportFileType{1};  // '0' txt, '1' xml
    static constexpr ByteField ExportAction{2};    // '0' replace, '1' rename, '2' append
    static constexpr ByteField ImportProtocol{3};
    static constexpr ByteField ImportFileType{4};
    static constexpr ByteField DeleteAfterImport{5};
    static constexpr ByteField CreateFolderPerFile{6};
};
using ProtoSettingsView = RecordView<sizeof(TaskBlocks::g_ProtoSettings)>;

struct StorageRec {
    static constexpr ByteField Kind{0};  // '0' inner SD card, '1' outer
    static constexpr TextField ExportFolder{1, 255, 255};
    static constexpr TextField ImportFolder{256, 255, 255};
    static constexpr TextField InnerName{511, 50, 48};
    static constexpr TextField OuterName{561, 50, 48};
};
using StorageSettingsView = RecordView<sizeof(TaskBlocks::g_StorageSettings)>;
static_assert(fits(StorageRec::OuterName, StorageSettingsView::kSize), "g_StorageSettings layout");

struct FtpRec {
    static constexpr TextField Host{0, 50, 50};
    static constexpr TextField Port{50, 4, 4};
    static constexpr TextField Login{54, 20, 20};
    static constexpr TextField Password{74, 20, 20};
    static constexpr TextField ExportFolder{95, 255, 255};
    static constexpr TextField ImportFolder{350, 255, 255};
};
using FtpSettingsView = RecordView<sizeof(TaskBlocks::g_FTPSettings)>;
static_assert(fits(FtpRec::ImportFolder, FtpSettingsView::kSize), "g_FTPSettings layout");

struct SambaRec {
    static constexpr TextField Host{0, 50, 50};
    static constexpr TextField Login{50, 20, 20};
    static constexpr TextField Password{70, 20, 20};
    static constexpr TextField Domain{90, 20, 20};
    static constexpr TextField ExportFolder{111, 255, 255};
    static constexpr TextField ImportFolder{366, 255, 255};
};
using SambaSettingsView = RecordView<sizeof(TaskBlocks::g_SambaSettings)>;
static_assert(fits(SambaRec::ImportFolder, SambaSettingsView::kSize), "g_SambaSettings layout");

inline ProtoSettingsView protoSettingsOf(Task& t) { return ProtoSettingsView(t.blocks.g_ProtoSettings); }
inline StorageSettingsView storageSettingsOf(Task& t) { return StorageSettingsView(t.blocks.g_StorageSettings); }
inline FtpSettingsView ftpSettingsOf(Task& t) { return FtpSettingsView(t.blocks.g_FTPSettings); }
inline SambaSettingsView sambaSettingsOf(Task& t) { return SambaSettingsView(t.blocks.g_SambaSettings); }

// The five exchange blocks zeroed, then their new-task values.
void ResetExchangeSettings(Task& task, const Language& language);

// ---------------------------------------------------------------- branch functions
constexpr std::size_t kFunctionKeys = 9;  // FN+1 .. FN+9
constexpr std::size_t kViewEntries = 20;

// Functions of a key (`g_FuncKey`); 4 + j goes to form j + 1.
enum KeyFunction : std::uint32_t { kKeyNone = 0, kKeyUndo = 1, kKeySummation = 2, kKeyRemains = 3, kKeyFirstForm = 4 };

std::uint32_t GetFuncKey(const Task& task, std::size_t form, std::size_t key);
void SetFuncKey(Task& task, std::size_t form, std::size_t key, std::uint32_t value);

// Sources of a summation or remains view: 0..19 a form, 20..24 a lookup file.
constexpr std::uint32_t kSourceFirstLookup = 20;

struct FuncMulRec {
    static constexpr U32Field source{0};  // 0..19 form, 20..24 lookup file
    static constexpr U32Field sumField{4};
    static constexpr U32Field mulField{8};
    static constexpr U32Field mulOn{12};
};
using FuncMulView = RecordView<16>;
FuncMulView funcMulOf(Task& task, std::size_t form, std::size_t key);

struct FuncViewRec {
    static constexpr U32Field source{0};
    static constexpr U32Field zeroField{4};
    static constexpr U32Field hideZero{8};
    static constexpr U32Field show(std::size_t i) { return {12 + 4 * entry(i)}; }
    static constexpr U32Field length(std::size_t i) { return {92 + 4 * entry(i)}; }
    static constexpr U32Field viewAt(std::size_t i) { return {172 + 4 * entry(i)}; }

private:
    static constexpr std::size_t entry(std::size_t i) {
        return i < kViewEntries ? i : throw std::out_of_range("remains view entry");
    }
};
using FuncViewView = RecordView<252>;
FuncViewView funcViewOf(Task& task, std::size_t form, std::size_t key);

// The fields a remains view of `source` lists: the field count of lookup file
// source - 19 (at most 12) for a source 20..24, none for a form.
std::size_t RemainsViewFieldCount(Task& task, std::uint32_t source);

// New-task branch functions: every key none, every remains view of form 1
// showing all entries at length 30 on the first string, every summation cleared.
void SetNewTaskBranchFunctions(Task& task);

}  // namespace daskor
