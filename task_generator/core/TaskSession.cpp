/*
 * Carries a task through its life in the editor: it detects a file's format, loads, converts and
 * saves it, fills a new task with defaults and asks about unsaved changes. The reader parameters
 * live twice, in the task's g_ReaderParam block and in `reader.params`; a load of a current-format
 * file copies block to array, while a save or modified check copies array to block before hashing.
 * Loads, new tasks and successful saves store a digest of the blocks, and IsTaskModified compares
 * with it. The road functions string these steps together for the main window, and a failed load
 * there puts the former state back.
 */
#include "TaskSession.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "BuiltinStrings.h"
#include "ExchangeRules.h"
#include "MenuRecord.h"
#include "OldTaskFile.h"
#include "SettingsBlocks.h"

namespace daskor {

namespace {

constexpr int kCaptionProgram = 1;     // "Daskor"
constexpr int kCaptionError = 2601;    // "Error"
constexpr int kTextSaveQuestion = 2651;
constexpr int kTextCannotOpen = 3781;
constexpr int kTextBadFormat = 3784;
constexpr int kTextConverted = 3789;
constexpr int kTextNotWritten = 6002;   // the task was not saved: the file could not be written
constexpr int kTextNewerVersion = 6003; // a task file of a newer version is not opened
constexpr int kTextEndedEarly = 6004;   // a task file ended before its last block
constexpr int kTitleForm = 3, kTitleMenu = 4, kTitleLookup = 5, kTitleBarcode = 6, kTitleSettings = 7;
constexpr int kTitleExchange = 4229;    // "Protocol Settings"
constexpr int kFilterTasks = 21;       // "Daskor Files for V50 (*.Q95)"
constexpr int kFilterAll = 22;         // "All files (*.*)"
constexpr int kPatternTasks = 26;      // "*.Q95"
constexpr int kPatternAll = 27;        // "*.*"
constexpr const char* kAskSaveCaption = "Corvane's V50 Daskor";
constexpr const char* kSaveLogName = "save_log.txt";
constexpr std::size_t kSaveLogLineMax = 1023;

std::string resourceString(int id) {
    const char* text = builtinString(id);
    // An unknown id gives an empty text, since a std::string must not be built from a null
    // pointer.
    return text ? text : "";
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains `from` is not
    // replaced again. `from` must not be empty, or the loop would find a match at every step and
    // never end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The three characters after the last point are q or Q, 9, 5.
bool hasTaskExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && name.size() >= dot + 4 &&
           (name[dot + 1] == 'Q' || name[dot + 1] == 'q') && name[dot + 2] == '9' && name[dot + 3] == '5';
}

// Whether the file at `path` holds a task of an older format (T10, T30, Tx0).
bool holdsOlderTask(const std::string& path) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    // A path that cannot be opened, such as a file deleted meanwhile, counts as not older, and
    // SaveTask then writes to it directly.
    if (!file)
        return false;
    std::uint8_t id[kVersionIdSize] = {};
    const int format = TaskFormatOfId(id, std::fread(id, 1, sizeof id, file.get()));
    return format == kFormatT10T30 || format == kFormatTx0;
}

bool isSavingRecord(std::uint8_t record) { return record == kRecordSave || record == kRecordSaveUpdate; }

// The first form after `form` (in number order) whose record is saved.
void markNextSavingForm(Task& task, std::size_t form) {
    // Forms in between that do not save are passed over: from form 2, with form 3 passing down and
    // form 4 saving, only form 4 is marked. If no later form saves, nothing changes.
    for (std::size_t later = form + 1; later < kFormCount; ++later) {
        const FormRecord next = formAt(task, later);
        if (isSavingRecord(next.get(FormRec::Record))) {
            next.set(FormRec::bMenuSave, 1);
            return;
        }
    }
}

// Whether line `n` is a stored column of the record.
bool isStoredColumn(const FormRecord& form, std::size_t n) {
    const std::uint8_t type = form.get(FormRec::Type, n);
    // Nil lines, the types from prompt through pause and those above kTypeBigData give no column;
    // a lookup line gives one only when its bInitial is not 0.
    if (type == kTypeNil || (type >= kTypePrompt && type <= kTypePause) || type > kTypeBigData)
        return false;
    return !(type == kTypeLookup && form.get(FormRec::bInitial, n) == 0);
}

}  // namespace

// ---------------------------------------------------------------- format dispatch

std::unique_ptr<TaskCommonFile> CreateTaskFile(int format, Task& task) {
    switch (format) {
    case kFormatCurrent:
        return std::make_unique<TaskFileVx0>(task);
    case kFormatT10T30:
        return std::make_unique<TaskFileT30_T10>(task);
    case kFormatTx0:
        return std::make_unique<TaskFileTx0>(task);
    default:
        // Callers have to test for null. An object that is returned points into `task` and must
        // not outlive it.
        return nullptr;
    }
}

int TaskFormatOfId(const std::uint8_t* id, std::size_t length) {
    if (length == 0)
        return kFormatUnknown;
    // The first letter is enough here; whether the version behind it fits is left to
    // checkVersionId during the load.
    if (id[0] == 'V')
        return kFormatCurrent;
    // "T1" and "T3" lead to the T10/T30 class; another second character, or a lone "T", leads to
    // Tx0.
    if (id[0] == 'T')
        return length > 1 && (id[1] == '1' || id[1] == '3') ? kFormatT10T30 : kFormatTx0;
    return kFormatUnknown;
}

int TaskSession::DetectTaskFormat(std::FILE* file) {
    if (!file) {
        lastStatus_ = kTaskNoFile;
        return kFormatUnknown;
    }
    std::uint8_t id[kVersionIdSize] = {};
    // The read moves the file position past the id bytes.
    const std::size_t n = std::fread(id, 1, sizeof id, file);
    return TaskFormatOfId(id, n);
}

int TaskSession::DetectTaskFileFormat(const std::string& path) {
    if (path.empty())
        return kFormatUnknown;
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        lastStatus_ = kTaskNoFile;
        return kFormatUnknown;
    }
    return DetectTaskFormat(file.get());
}

std::int32_t TaskSession::LoadTaskFile(const std::string& path, int& format, bool force) {
    if (path.empty())
        return kTaskNoPath;
    // `format` works both ways: kFormatUnknown asks for detection and receives its result, while
    // another value is taken as given. A file that cannot be opened stays unknown, finds no class
    // below and so ends as kTaskNoClass.
    if (format == kFormatUnknown)
        format = DetectTaskFileFormat(path);
    std::unique_ptr<TaskCommonFile> file = CreateTaskFile(format, task);
    if (!file) {
        lastStatus_ = kTaskNoClass;
        return lastStatus_;
    }
    lastStatus_ = file->load(path, force);
    readerParamLoaded_.clear();
    // The task's blocks that the file was to fill and did not fill whole (it
    // ended first), in file order: the blocks themselves in a current-format
    // file, the blocks its fields go to in an older one.
    unreadBlocks_.clear();
    for (const auto& entry : file->blocks()) {
        const BlockDescriptor& read = entry.second;
        if (!read.storage || read.bytesRead >= read.size)
            continue;
        // A storage pointer less the start of the image is an offset in the block layout, because
        // the image has no padding. This holds only while the descriptors point into this
        // session's task.
        const auto at = static_cast<std::size_t>(read.storage - task.image());
        for (const TaskBlockInfo& block : kTaskBlockLayout)
            if (at >= block.offset && at < block.offset + block.size) {
                const std::string name(block.name);
                // Several fields of an older file can lie in one block, whose name is wanted once.
                if (std::find(unreadBlocks_.begin(), unreadBlocks_.end(), name) == unreadBlocks_.end())
                    unreadBlocks_.push_back(name);
                break;
            }
    }
    // Has to be asked while `file` still exists, as the byte counts go with it. For the current
    // format the list stays empty.
    if (format == kFormatT10T30 || format == kFormatTx0)
        readerParamLoaded_ = file->bytesLoaded(task.blocks.g_ReaderParam, kReaderParamSize);
    return lastStatus_;
}

std::int32_t TaskSession::SaveTaskFile(const std::string& path, int format) {
    // Only the current format is ever written.
    if (format != kFormatCurrent) {
        lastStatus_ = kTaskNoClass;
        return lastStatus_;
    }
    std::unique_ptr<TaskCommonFile> file = CreateTaskFile(format, task);
    lastStatus_ = file->save(path);
    return lastStatus_;
}

// ---------------------------------------------------------------- digests

std::int32_t TaskSession::StoreTaskHash(int format) {
    std::unique_ptr<TaskCommonFile> file = CreateTaskFile(format, task);
    // Covers the blocks as they are in memory, not the file. Without a class the digest is empty,
    // which IsTaskHashChanged takes as nothing to compare.
    digest_ = file ? HashTaskBlocks(*file) : std::string();
    return lastStatus_;
}

int TaskSession::IsTaskHashChanged(int format) {
    // With no digest stored, as before the first task, the task counts as unchanged and the user
    // is not asked to save.
    if (digest_.empty())
        return 0;
    std::unique_ptr<TaskCommonFile> file = CreateTaskFile(format, task);
    return (file ? HashTaskBlocks(*file) : std::string()) != digest_ ? 1 : 0;
}

int TaskSession::IsTaskModified() {
    // Edits to the reader parameters are made in the array, so without this copy the digest would
    // miss them. The check thus writes to the task.
    std::memcpy(task.blocks.g_ReaderParam, reader.params.data(), kReaderParamSize);
    return IsTaskHashChanged(kFormatCurrent);
}

std::int32_t TaskSession::HashTaskFile(std::FILE* file, char* out) {
    const int format = DetectTaskFormat(file);
    if (CreateTaskFile(format, task))
        HashFile(file, out);
    return lastStatus_;
}

// ---------------------------------------------------------------- construction

TaskSession::TaskSession(Language& language, IMessageBox& ui, const std::string& programFolder)
    : workingForms(sizeof(TaskBlocks::g_Form), 0),
      workingLookups(sizeof(TaskBlocks::g_Lookup), 0),
      language_(language),
      ui_(ui),
      saveLog_(programFolder.empty() ? std::string() : joinPath(programFolder, kSaveLogName)) {
    // The language gets a pointer to the same message box, which must therefore live as long as
    // the language may show messages.
    language_.setMessageBox(&ui_);
}

void TaskSession::copyToWorkingCopies() {
    // The constructor sized both vectors from these blocks. They must keep that size, since it is
    // the byte count of each copy.
    std::memcpy(workingForms.data(), task.blocks.g_Form, workingForms.size());
    std::memcpy(workingLookups.data(), task.blocks.g_Lookup, workingLookups.size());
}

// ---------------------------------------------------------------- new task

void TaskSession::ResetNewTask() {
    TaskBlocks& b = task.blocks;
    SetDefaultReaderParams(reader, task);
    // Menus: all 15 item slots, so that none carries over from the task before.
    ResetMenus(b.g_Menu);
    // Zeroed before the defaults go in, so a field that they leave alone keeps no bytes of the
    // former task.
    std::memset(b.g_Form, 0, sizeof b.g_Form);
    for (std::size_t k = 0; k < kFormCount; ++k) {
        const FormRecord form = formAt(task, k);
        SetFormDefaults(form, k);
        SetDefaultExportName(form, k, language_);
        for (std::size_t n = 0; n < kFormLines; ++n)
            ResetFormField(form, n);
    }
    ResetLookups(b.g_Lookup, false, language_);
    // Nor does the OnLine mode or the server of a lookup file.
    for (std::size_t i = 0; i < kLookupCount; ++i)
        lookupAt(task, i).zero(LookupRec::kServerFirst, LookupRec::kServerBytes);
    // Must follow the form and lookup resets, or the working copies would still hold the former
    // task.
    copyToWorkingCopies();
    SetNewTaskSettings(task, language_);
    SetNewTaskWeightCode(task);
    SetNewTaskBranchFunctions(task);
    ResetExchangeSettings(task, language_);
}

// ---------------------------------------------------------------- load

int TaskSession::LoadTask(const std::string& path) {
    noticeSuppressed = false;
    int format = kFormatUnknown;
    // Forced, so the blocks are filled even under a wrong or newer id and only the status tells of
    // it. This method does not undo that; LoadTaskRoad does, by restoring the state it kept.
    const std::int32_t status = LoadTaskFile(path, format, true);
    format_ = format;
    if (format == kFormatCurrent) {
        std::memcpy(reader.params.data(), task.blocks.g_ReaderParam, kReaderParamSize);
        for (std::size_t k = 0; k < kFormCount; ++k)
            SetDefaultExportName(formAt(task, k), k, language_);
    } else if (format == kFormatTx0) {
        // Possible only after the load, because the reader type comes from the loaded settings.
        // `readerParamLoaded_` tells which bytes of the block came from the file itself.
        UnpackOldReaderParams(reader.params, task.blocks.g_ReaderParam,
                              settingsOf(task).get(SettingsRec::ReaderType), readerParamLoaded_);
    }
    const unsigned box = kMessageOk | kMessageIconError;
    switch (status) {
    case kTaskOk:
        copyToWorkingCopies();
        // Refills the text tables inside the task, so it comes before the digest; the other way
        // round an untouched task could count as modified.
        LoadTerminalTexts(texts, task, language_);
        // The digest is taken over the current layout whatever format was read, because
        // IsTaskModified hashes that layout too.
        StoreTaskHash(kFormatCurrent);
        reportMissingParts();
        return 1;
    case kTaskOlderVersion:
        language_.ShowLangMessage(kCaptionProgram, kTextConverted, box);
        LoadTerminalTexts(texts, task, language_);
        StoreTaskHash(kFormatCurrent);
        reportMissingParts();
        return 1;
    case kTaskNoFile:
    case kTaskNoClass:
        language_.ShowLangMessage(kCaptionProgram, kTextCannotOpen, box);
        break;
    case kTaskCannotReadId:
    case kTaskNotCurrentFormat:
        language_.ShowLangMessage(kCaptionProgram, kTextBadFormat, box);
        break;
    case kTaskNewerVersion:
        language_.ShowLangMessage(kCaptionProgram, kTextNewerVersion, box);
        break;
    default:
        break;
    }
    // Even a failed load stores a digest, so what it left in the task does not count as the user's
    // edit. LoadTaskRoad then puts the former digest back.
    StoreTaskHash(kFormatCurrent);
    return 0;
}

std::vector<std::string> TaskSession::missingParts() const {
    // The editor's page (or dialog) of each block; the terminal text tables
    // are refilled from the language on every load, and the reserved blocks
    // are not part of a new task.
    static const struct {
        const char* block;
        int title;
    } kPartOfBlock[] = {
        {"g_Menu", kTitleMenu},           {"g_Form", kTitleForm},
        {"g_FuncKey", kTitleForm},        {"g_FuncMul", kTitleForm},
        {"g_FuncView", kTitleForm},       {"g_Lookup", kTitleLookup},
        {"g_Enable_Ost", kTitleLookup},   {"g_ReadDataOnce", kTitleLookup},
        {"g_ReaderParam", kTitleBarcode}, {"g_WeightCode", kTitleBarcode},
        {"g_Settings", kTitleSettings},   {"g_StorageSettings", kTitleExchange},
        {"g_FTPSettings", kTitleExchange}, {"g_SambaSettings", kTitleExchange},
        {"g_ProtoSettings", kTitleExchange}, {"g_ProgrammSettings", kTitleExchange},
    };
    std::vector<std::string> parts;
    for (const std::string& block : unreadBlocks_) {
        // Skips the blocks whose loss the user need not hear of; `texts.find` recognises the text
        // tables by name.
        if (block.empty() || block == "btFileVer" || block == "btReserve" || texts.find(block))
            continue;
        // A block without a row in the table is listed under its own name, so a loss is still
        // reported.
        std::string part = block;
        for (const auto& p : kPartOfBlock)
            if (block == p.block)
                part = TrimRight(language_.GetLangText(p.title), ' ');
        // Several blocks share a page: when g_Form and g_FuncKey are both cut short, the form
        // title appears once.
        if (std::find(parts.begin(), parts.end(), part) == parts.end())
            parts.push_back(part);
    }
    return parts;
}

void TaskSession::reportMissingParts() {
    std::string list;
    for (const std::string& part : missingParts())
        list += (list.empty() ? "" : ", ") + part;
    if (list.empty())
        return;  // only texts the language fills again
    const std::string text = language_.GetLangText(kTextEndedEarly);
    if (!text.empty())
        ui_.show(text + "\n" + list, language_.GetLangText(kCaptionProgram), kMessageOk | kMessageIconWarning);
}

void TaskSession::reportUnwritten(const std::string& path) {
    ui_.show(language_.GetLangText(kTextNotWritten) + "\n" + path, language_.GetLangText(kCaptionError),
             kMessageOk | kMessageIconError);
}

int TaskSession::OpenTaskDialog(WindowHandle owner, std::string& path, const FileFilter* filter) {
    if (!chooseTaskFile(owner, path, filter))
        return 0;
    // With a filter the caller wants only the path, and 1 means that a file was chosen. Without
    // one the file is loaded too and the result is LoadTask's; `path` then names the chosen file
    // even if the load fails.
    return filter ? 1 : LoadTask(path);
}

bool TaskSession::chooseTaskFile(WindowHandle owner, std::string& path, const FileFilter* filter) {
    FileDialogRequest request;
    request.owner = owner;
    if (filter) {
        request.filters.push_back(*filter);
    } else {
        FileFilter tasks{resourceString(kFilterTasks), resourceString(kPatternTasks)};
        if (tx0Import) {
            // The import filter is made from the texts of the normal one: "Daskor Files for V50
            // (*.Q95)" becomes "Daskor Files for Tx0 (*.DKX)", and the pattern "*.Q95" becomes
            // "*.DKX".
            replaceAll(tasks.description, "Q95", "DKX");
            replaceAll(tasks.description, "V50", "Tx0");
            replaceAll(tasks.pattern, "Q95", "DKX");
        }
        request.filters.push_back(tasks);
        request.filters.push_back({resourceString(kFilterAll), resourceString(kPatternAll)});
    }
    request.fileName = path;
    const std::size_t slash = path.find_last_of("\\/");
    // Both kinds of slash count. A bare file name has none and leaves the request's folder unset.
    if (slash != std::string::npos)
        request.folder = path.substr(0, slash);
    request.defaultExtension = tx0Import ? "DKX" : "Q95";
    std::string chosen;
    if (!ui_.chooseFileToOpen(request, chosen))
        return false;
    if (chosen.size() > kTaskPathMax) {
        // Does not fit the program's path buffer.
        language_.ShowLangMessage(kCaptionProgram, kTextCannotOpen, kMessageOk | kMessageIconError);
        return false;
    }
    // Assigned last, so a cancelled or refused choice leaves the caller's path as it was.
    path = chosen;
    return true;
}

// ---------------------------------------------------------------- save

void PrepareTaskForSave(Task& task, ReaderParamArray& params) {
    SyncLookupFieldLengths(task);

    // Forms that a saving menu leads to.
    for (std::size_t m = 0; m < kMenuCount; ++m) {
        // Follows each menu item to the form it opens, if it opens one, and sets that form's
        // bMenuSave according to the menu. The column count further down reads the flag, so this
        // loop has to run first.
        const MenuRecord menu = menuAt(task, m);
        const bool saving = menu.get(MenuRec::bSavePrompt) == 1 || menu.get(MenuRec::bSaveItem) == 1;
        for (std::size_t i = 0; i < kMenuItems; ++i) {
            const std::uint8_t target = menu.get(MenuRec::Next, i);
            if (target < kTargetFirstForm || target >= kTargetFirstForm + kFormCount)
                continue;
            // Turns the target code into a 0-based form index: kTargetFirstForm + 2 is the form at
            // index 2. The range test above keeps the subtraction from wrapping.
            const std::size_t k = target - kTargetFirstForm;
            const FormRecord form = formAt(task, k);
            form.set(FormRec::bMenuSave, 0);
            if (!saving)
                continue;
            const std::uint8_t record = form.get(FormRec::Record);
            if (isSavingRecord(record))
                form.set(FormRec::bMenuSave, 1);
            else if (record == kRecordPassDown)
                markNextSavingForm(task, k);
        }
    }

    // Columns, record length and key columns of every form.
    const bool codeId = settingsOf(task).get(SettingsRec::bCodeID) == 1;
    for (std::size_t k = 0; k < kFormCount; ++k) {
        const FormRecord form = formAt(task, k);
        const std::uint8_t record = form.get(FormRec::Record);
        // Forms that do not save, or have no lines in nTotal, keep these zeros, which replace
        // whatever counts they held before.
        unsigned columns = 0, length = 0, keys = 0;
        if (record == kRecordPassDown) {
            // The marked form has a higher number, so its turn in this loop is still to come and
            // its menu column is counted then.
            markNextSavingForm(task, k);
        } else if (isSavingRecord(record) && form.get(FormRec::nTotal) > 0) {
            const std::uint8_t noIndex = form.get(FormRec::bNoIndex);
            // With bNoIndex set to 1 the record starts at 8 bytes and one key column, and no later
            // step adds a key: menu, stamp and lines add theirs only when it is 0.
            if (noIndex == 1) {
                length = 8;
                keys = 1;
            }
            // Example with bNoIndex 0: the menu flag gives 160 bytes, stamp 1 adds 20, and two
            // stored lines of 10 and 5 bytes bring the length to 195. That makes 4 columns and,
            // with IndexField 1, 3 keys: menu, stamp and the first line.
            if (form.get(FormRec::bMenuSave) == 1) {
                length += 160;
                columns = 1;
                if (noIndex == 0)
                    ++keys;
            }
            const std::uint8_t stamp = form.get(FormRec::TimeStamp::Stamp);
            if (stamp == 1) {
                ++columns;
                length += 20;
                if (noIndex == 0)
                    ++keys;
            }
            // The added length is computed afresh at every save, so the two
            // bytes of the code ID are counted once however often it is saved.
            for (std::size_t n = 0; n < kFormLines; ++n)
                form.set(FormRec::nAddLen, n,
                         static_cast<std::uint8_t>(ComputeAddedLength(form, n) + (codeId ? 2 : 0)));
            for (std::size_t n = 0; n < kFormLines; ++n) {
                if (!isStoredColumn(form, n))
                    continue;
                // IndexField counts lines from 1, while `n` counts from 0. Lines that are not
                // stored still use up a number but add no key.
                if (n + 1 <= form.get(FormRec::IndexField) && noIndex == 0)
                    ++keys;
                ++columns;
                length += GetFieldMaxLength(form, n);
            }
            // Stamp 2 takes the same column and 20 bytes as stamp 1 but never adds a key.
            if (stamp == 2) {
                ++columns;
                length += 20;
            }
        }
        form.set(FormRec::nColumns, static_cast<std::uint8_t>(columns));
        // Only the low byte of the length is kept: 300 is stored as 44.
        form.set(FormRec::nRecordLen, static_cast<std::uint8_t>(length & 0xFF));
        form.set(FormRec::nKeyColumns, static_cast<std::uint8_t>(keys));
    }

    // The reader bytes of the settings.
    const SettingsView settings = settingsOf(task);
    const std::uint8_t vibrator = settings.get(SettingsRec::nVibratorDuration);
    params[kVibratorDurationCopyByte] = vibrator;
    params[kWarningBeepCopyByte] = settings.get(SettingsRec::WarningBeep);
    // The on byte is derived from the duration: 0 gives 0 and another duration gives 1, so the two
    // cannot disagree after a save.
    params[kVibratorOnByte] = vibrator != 0 ? 1 : 0;
    const std::uint8_t readerType = settings.get(SettingsRec::ReaderType);
    // Both copies of the reader code get the same treatment. Types 1, 2 and 3 write 1, 2 and 4; a
    // type above 10 sets only bit 0x20 and keeps the others, so 0x01 becomes 0x21. Types 0 and 4
    // to 10 leave the bytes alone.
    for (std::size_t byte : {kReaderCodeByte, kReaderCodeCopyByte}) {
        if (readerType == 1)
            params[byte] = 1;
        else if (readerType == 2)
            params[byte] = 2;
        else if (readerType == 3)
            params[byte] = 4;
        else if (readerType > 10)
            params[byte] = static_cast<std::uint8_t>(params[byte] | 0x20);
    }
}

int TaskSession::WriteTask(const std::string& path) {
    PrepareTaskForSave();
    // Comes after the preparation, which sets reader bytes in the array; copied earlier, the block
    // and so the file would get the values of before.
    std::memcpy(task.blocks.g_ReaderParam, reader.params.data(), kReaderParamSize);
    const std::int32_t status = SaveTaskFile(path, kFormatCurrent);
    if (status != kTaskOk) {
        saveLog_.SaveLogError("write task error (" + std::to_string(status) + ")");
        // The task stays modified: what was not written must not pass for saved.
        return 0;
    }
    // Stored only after the file is in place, and from then on the task counts as unmodified.
    StoreTaskHash(kFormatCurrent);
    return 1;
}

int TaskSession::WriteTaskCopy(const std::string& path) {
    PrepareTaskForSave();
    std::memcpy(task.blocks.g_ReaderParam, reader.params.data(), kReaderParamSize);
    // Stores no digest, so writing a copy does not make the task pass for saved. The preparation
    // above still changes the task itself.
    return SaveTaskFile(path, kFormatCurrent) == kTaskOk ? 1 : 0;
}

int TaskSession::SaveTaskAs(WindowHandle owner, std::string& path) {
    FileDialogRequest request;
    request.owner = owner;
    request.filters.push_back({resourceString(kFilterTasks), resourceString(kPatternTasks)});
    request.defaultExtension = "Q95";
    std::string chosen;
    if (!ui_.chooseFileToSave(request, chosen))
        return 0;
    // "job" becomes "job.Q95" and "job.txt" becomes "job.txt.Q95", while "job.q95" stays as typed.
    // This comes before the length test, which has to see the final name.
    if (!hasTaskExtension(chosen))
        chosen += ".Q95";
    if (chosen.size() > kTaskPathMax) {
        // The name with its extension does not fit the program's path buffer.
        language_.ShowLangMessage(kCaptionError, kTextCannotOpen, kMessageOk | kMessageIconError);
        return 0;
    }
    // The task's file becomes the chosen one only once the task is in it.
    if (!WriteTask(chosen)) {
        reportUnwritten(chosen);
        return 0;
    }
    path = chosen;
    return 1;
}

int TaskSession::SaveTask(WindowHandle owner, std::string& path) {
    saveLog_.SaveLog("begin save proc");
    int result = 0;
    // A task converted from an older format has no file of its own to be
    // saved into: the old file is never written over.
    if (path.empty() || tx0Import || holdsOlderTask(path)) {
        saveLog_.SaveLog("no fileName, go to SaveAs mode");
        result = SaveTaskAs(owner, path);
    } else {
        bool hashed = false;
        std::int32_t hashStatus = kTaskOk;
        // The digests taken before and after the write go to the log only; neither a missing file
        // nor a bad status stops the save.
        if (FilePtr before{std::fopen(path.c_str(), "r")}) {
            char digest[kDigestBufferSize] = {};
            hashStatus = HashTaskFile(before.get(), digest);
            hashed = true;
            saveLog_.SaveLog("file: " + path + " hash before save: " + digest);
            // Closed before the write, which has to replace this very file; on Windows an open
            // handle can prevent that.
            before.reset();
            if (hashStatus != kTaskOk)
                saveLog_.SaveLogError("getHash before save failed (" + std::to_string(hashStatus) + ")");
        }
        result = WriteTask(path);
        bool saved = true;
        // After a failed write the user may pick another name. When that succeeds, SaveTaskAs has
        // put the new name into `path`, and the digest below is taken from the new file.
        if (result == 0) {
            reportUnwritten(path);
            result = SaveTaskAs(owner, path);
            if (result == 0) {
                saveLog_.SaveLogError("SaveAs failed");
                saved = false;
            }
        }
        if (saved) {
            if (FilePtr after{std::fopen(path.c_str(), "r")}) {
                char digest[kDigestBufferSize] = {};
                hashStatus = HashTaskFile(after.get(), digest);
                hashed = true;
                saveLog_.SaveLog("file: " + path + " hash after save: " + digest);
            }
            if (hashed && hashStatus != kTaskOk)
                saveLog_.SaveLogError("getHash after save failed (" + std::to_string(hashStatus) + ")");
        }
    }
    if (addToRecentFiles)
        addToRecentFiles();
    saveLog_.CloseSaveLog();
    return result;
}

int TaskSession::AskSaveChanges(WindowHandle owner) {
    for (;;) {
        const int button = ui_.show(language_.GetLangText(kTextSaveQuestion), kAskSaveCaption,
                                    kMessageYesNoCancel | kMessageIconQuestion);
        // Yes is returned only after a save that worked, and No means the edits may go, so callers
        // need to look for Cancel alone.
        if (button != kButtonYes)
            return button;
        if (SaveTask(owner, currentTaskPath))
            return button;
        // The save failed: the question stays, so the edits are not lost
        // without the user's choice.
    }
}

// ---------------------------------------------------------------- the main window's roads

bool TaskSession::NewTaskRoad() {
    if (IsTaskModified() && AskSaveChanges(mainWindow) == kButtonCancel)
        return false;
    tx0Import = false;
    // With an empty path the first save asks for a name.
    currentTaskPath.clear();
    ResetNewTask();
    StoreTaskHash(kFormatCurrent);
    // After the digest: a new task counts as modified until it is saved.
    for (std::size_t k = 0; k < kFormCount; ++k)
        formAt(task, k).set(FormRec::Type, 0, kTypePrompt);
    taskOpen = true;
    return true;
}

bool TaskSession::OpenTaskRoad(bool importTx0) {
    if (IsTaskModified() && AskSaveChanges(mainWindow) == kButtonCancel)
        return false;
    // Nothing of the task changes before a file was chosen: after a cancelled
    // dialog the task, its path and its flags are those of before, so no
    // later save writes a reset task over the user's file.
    const bool importBefore = tx0Import;
    // Kept because `loadSettings` may change the current path before the user has chosen anything.
    const std::string pathBefore = currentTaskPath;
    tx0Import = importTx0;  // the dialog's filter follows it
    if (loadSettings)
        loadSettings();  // with auto-preload it sets the path the dialog starts at
    std::string chosen = currentTaskPath;
    const bool picked = chooseTaskFile(mainWindow, chosen, nullptr);
    // Both go back before LoadTaskRoad runs, because it keeps them as part of the state to restore
    // when the load fails.
    tx0Import = importBefore;
    currentTaskPath = pathBefore;
    return picked && LoadTaskRoad(chosen, importTx0);
}

bool TaskSession::OpenRecentRoad(const std::string& path) {
    if (IsTaskModified() && AskSaveChanges(mainWindow) == kButtonCancel)
        return false;
    return LoadTaskRoad(path, false);
}

void TaskSession::ResetStartedTask() {
    // A registry of its own, built just to tell which blocks are text tables, so the session's
    // `texts` is not touched. Those tables are left as they are, since a successful load refills
    // them.
    TextRegistry tables;
    tables.BuildTextRegistry(task);
    for (const TaskBlockInfo& block : kTaskBlockLayout)
        if (!tables.find(block.name))
            std::memset(task.image() + block.offset, 0, block.size);
    // Must follow the zeroing, which would otherwise wipe the defaults it sets.
    ResetNewTask();
    // The snapshot of the reader array, as the modified check before a load
    // leaves it in a program just started.
    std::memcpy(task.blocks.g_ReaderParam, reader.params.data(), kReaderParamSize);
}

bool TaskSession::LoadTaskRoad(const std::string& path, bool importTx0) {
    // Kept before the first change. The reset and the load below both overwrite the open task, and
    // this copy is the only way back.
    const std::unique_ptr<LoadState> before = keepLoadState();
    tx0Import = importTx0;
    // Whatever the file does not fill holds what it holds in a program just
    // started, whatever task was open before.
    ResetStartedTask();
    currentTaskPath = path;
    if (LoadTask(currentTaskPath) == 1) {
        taskOpen = true;
        return true;
    }
    restoreLoadState(*before);
    return false;
}

std::unique_ptr<TaskSession::LoadState> TaskSession::keepLoadState() const {
    // The values go in by position, so their order must match the members of LoadState. A member
    // added there needs a line here and in restoreLoadState.
    return std::make_unique<LoadState>(LoadState{task.blocks, reader, workingForms, workingLookups, noticeSuppressed,
                                                 currentTaskPath, taskOpen, tx0Import, format_, digest_,
                                                 readerParamLoaded_});
}

void TaskSession::restoreLoadState(LoadState& state) {
    // The blocks are copied into the same task: the text tables' registry
    // keeps pointing at them.
    task.blocks = state.blocks;
    reader = state.reader;
    // Moved out of `state`, which therefore serves for one restore only.
    workingForms = std::move(state.workingForms);
    workingLookups = std::move(state.workingLookups);
    noticeSuppressed = state.noticeSuppressed;
    currentTaskPath = std::move(state.currentTaskPath);
    taskOpen = state.taskOpen;
    tx0Import = state.tx0Import;
    format_ = state.format;
    // The former digest returns together with the blocks, so edits that were unsaved before the
    // failed load still count as modified.
    digest_ = std::move(state.digest);
    readerParamLoaded_ = std::move(state.readerParamLoaded);
}

// The question appears only for a modified task. No lets the window close and drops the edits; Yes
// does so only once the task is saved.
bool TaskSession::MayClose() { return !(IsTaskModified() && AskSaveChanges(mainWindow) == kButtonCancel); }

// ---------------------------------------------------------------- save log

void TaskSaveLog::SaveLog(const std::string& line) {
    // An empty path, which comes from an empty program folder, turns the log off.
    if (line.empty() || path_.empty())
        return;
    if (!file_) {
        // Opened at the first line rather than at construction. The mode "w+" empties the file, so
        // each opening starts the log over, and a log that cannot be opened never hinders the
        // save.
        file_.reset(std::fopen(path_.c_str(), "w+"));
        if (!file_)
            return;
    }
    const std::string bounded = line.substr(0, kSaveLogLineMax);
    std::fputs(bounded.c_str(), file_.get());
    std::fputc('\n', file_.get());
    // Flushed after each line, so the steps logged so far reach the file even if the program ends
    // in the middle of a save.
    std::fflush(file_.get());
}

// The 8 characters of the prefix count towards the limit of 1023, which leaves 1015 for the
// message.
void TaskSaveLog::SaveLogError(const std::string& line) { SaveLog("[ERROR] " + line); }

}  // namespace daskor
