// The file dialogs through which the driver's additional actions ask the
// operator for a file: open (a task or firmware file to send) and save (a
// name for a task read from a terminal). The driver object holds one set;
// the default set shows the modal dialogs of NativeFileDialog, tests put in
// their own answers.
#pragma once

#include <functional>
#include <string>

// The outcome of one dialog.
struct FileChoice {
    enum Result { Failed, Chosen, Cancelled };
    Result result = Failed;
    std::string path;  // narrow path (UTF-8 on Linux) when Chosen
    std::string error;  // why the dialog failed (ASCII), when Failed
};

struct FileDialogs {
    // Filter list as NativeFileDialog takes it ("SHX", "DKX,Q85").
    using Dialog = std::function<FileChoice(const std::string& filterList)>;
    Dialog open;
    Dialog save;

    // The modal NativeFileDialog dialogs, opening in the platform's folder
    // (DriverPlatform::fileDialogFolder: none on Linux, Documents on Windows).
    static FileDialogs native();
    // Dialogs that give `path` as the chosen file without a window.
    static FileDialogs answering(const std::string& path);
};
