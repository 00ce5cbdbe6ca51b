// The road of a whole task through the program: a new task, opening a task
// file of any format, saving under the current name or a new one, the check
// whether the task in memory differs from the one last loaded or saved, the
// question that offers to save it, and the log of every save.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FormRecord.h"
#include "Language.h"
#include "LookupRecord.h"
#include "ReaderParams.h"
#include "Task.h"
#include "TaskFile.h"
#include "TextTables.h"

namespace daskor {

// Format types of task files.
enum TaskFormat : int {
    kFormatUnknown = 0,
    kFormatCurrent = 1,  // TaskFileVx0, "V..."
    kFormatT10T30 = 2,   // TaskFileT30_T10, "T1" and "T3"
    kFormatTx0 = 3,      // TaskFileTx0, other "T" files
};

// A path of the program holds at most 260 characters (a buffer of 261 bytes).
constexpr std::size_t kTaskPathMax = 260;
constexpr std::size_t kDigestBufferSize = 41;

// The task-file object for a format type, or none.
std::unique_ptr<TaskCommonFile> CreateTaskFile(int format, Task& task);
// The format type of the 10 bytes at `id` (fewer when `length` is smaller).
int TaskFormatOfId(const std::uint8_t* id, std::size_t length);

// The column counts, record length and menu marks of every form, and the
// reader bytes of the settings; run before every save.
void PrepareTaskForSave(Task& task, ReaderParamArray& params);

// The log of the latest save: "save_log.txt" in the program's folder.
class TaskSaveLog {
public:
    explicit TaskSaveLog(std::string path) : path_(std::move(path)) {}

    // One line (at most 1023 characters); the first line after a close
    // creates or empties the file. Without a path or a file the line is dropped.
    void SaveLog(const std::string& line);
    // The same line behind "[ERROR] ".
    void SaveLogError(const std::string& line);
    void CloseSaveLog() { file_.reset(); }

    const std::string& path() const { return path_; }
    bool open() const { return static_cast<bool>(file_); }

private:
    std::string path_;
    FilePtr file_;
};

class TaskSession {
public:
    // `programFolder`: the folder of the program's executable, where the save
    // log is written. Wires `ui` into `language` for its messages.
    TaskSession(Language& language, IMessageBox& ui, const std::string& programFolder);

    // ---- the task and the editor's copies of it
    Task task;
    ReaderSettings reader;
    std::vector<std::uint8_t> workingForms;    // laid out as g_Form
    std::vector<std::uint8_t> workingLookups;  // laid out as g_Lookup
    TextRegistry texts;
    bool noticeSuppressed = false;  // the bind-barcode notice's "Do not show this again"

    // ---- what the main window owns and the roads read and set
    std::string currentTaskPath;  // empty for a task that has no file yet
    bool taskOpen = false;
    bool tx0Import = false;
    WindowHandle mainWindow = nullptr;
    std::function<void()> addToRecentFiles;  // run at the end of every save
    std::function<void()> loadSettings;      // run by the Open road before its dialog

    // ---- format dispatch
    int DetectTaskFormat(std::FILE* file);
    int DetectTaskFileFormat(const std::string& path);
    std::int32_t LoadTaskFile(const std::string& path, int& format, bool force);
    std::int32_t SaveTaskFile(const std::string& path, int format);

    // ---- digests and the modified check
    std::int32_t StoreTaskHash(int format);
    int IsTaskHashChanged(int format);
    int IsTaskModified();
    std::int32_t HashTaskFile(std::FILE* file, char* out);

    // ---- task operations
    void ResetNewTask();
    // The task as a program just started holds it: every block back to zero
    // bytes (the terminal texts, which follow the language, aside), then the
    // new-task values, with the reader array's snapshot in g_ReaderParam.
    void ResetStartedTask();
    int LoadTask(const std::string& path);
    int OpenTaskDialog(WindowHandle owner, std::string& path, const FileFilter* filter = nullptr);
    int WriteTask(const std::string& path);
    // Writes the task into another file (the copy a transfer sends) without
    // counting as a save: a modified task stays modified.
    int WriteTaskCopy(const std::string& path);
    int SaveTaskAs(WindowHandle owner, std::string& path);
    // Saves under `path`; Save As instead when there is no path, while the
    // task is a converted Tx0 import, and when the file at `path` holds a task
    // of an older format (an old file is never written over).
    int SaveTask(WindowHandle owner, std::string& path);
    int AskSaveChanges(WindowHandle owner);
    void PrepareTaskForSave() { daskor::PrepareTaskForSave(task, reader.params); }

    // ---- the main window's roads
    // New: true when a new task was made (the caller opens the editor).
    bool NewTaskRoad();
    // Open and "Import task Tx0": true when a task was loaded (the caller opens
    // the editor and records the file in the recent list). A cancelled file
    // dialog leaves the task, its path and its flags as they were.
    bool OpenTaskRoad(bool importTx0);
    // A file of the recent list: true when it was loaded (after the question
    // that offers to save a modified task).
    bool OpenRecentRoad(const std::string& path);
    // The load that Open, the recent list and the start-up preload share: the
    // task is reset as a program just started holds it (ResetStartedTask),
    // so that what it opens as never depends on the task open before; then
    // the file at `path` fills it
    // and becomes the current task (its Tx0 import flag `importTx0`). A file
    // that is refused or cannot be read leaves the task, its path, its flags
    // and its digest as they were before, so that nothing offers to save over
    // a file that was never loaded. True when the task was loaded.
    bool LoadTaskRoad(const std::string& path, bool importTx0);
    // Closing the program: false when the user chose to stay.
    bool MayClose();

    // ---- state of this Part
    std::int32_t lastStatus() const { return lastStatus_; }
    int formatType() const { return format_; }
    const std::string& storedDigest() const { return digest_; }
    // The parts of the task (editor pages) that the last load of a file cut
    // short did not fill, whatever its format: they hold what was there
    // before, on the roads that open a file the values of a new task in a
    // program just started.
    std::vector<std::string> missingParts() const;
    TaskSaveLog& saveLog() { return saveLog_; }

private:
    // Everything a load changes, kept to be put back when the load fails.
    struct LoadState {
        TaskBlocks blocks;
        ReaderSettings reader;
        std::vector<std::uint8_t> workingForms, workingLookups;
        bool noticeSuppressed;
        std::string currentTaskPath;
        bool taskOpen, tx0Import;
        int format;
        std::string digest;
        std::vector<bool> readerParamLoaded;
    };
    std::unique_ptr<LoadState> keepLoadState() const;
    void restoreLoadState(LoadState& state);

    void copyToWorkingCopies();
    // Says that the file ended early and which parts it did not fill.
    void reportMissingParts();
    // Says, naming the file, that the task could not be written into it.
    void reportUnwritten(const std::string& path);
    // The file dialog of OpenTaskDialog: false when cancelled or the chosen
    // path does not fit the program's path buffer; else the path is in `path`.
    bool chooseTaskFile(WindowHandle owner, std::string& path, const FileFilter* filter);

    Language& language_;
    IMessageBox& ui_;
    int format_ = kFormatUnknown;
    std::int32_t lastStatus_ = kTaskOk;
    std::string digest_;
    TaskSaveLog saveLog_;
    std::vector<bool> readerParamLoaded_;      // bytes of g_ReaderParam the last old-format load read
    std::vector<std::string> unreadBlocks_;  // blocks the last load was to fill and did not fill whole
};

}  // namespace daskor
