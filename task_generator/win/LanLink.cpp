// The LAN transfers as the main window's commands reach them, with the
// terminal dialog and the progress dialog PROGRESSDLG.
#include "LanLink.h"

#include <commctrl.h>

#include "DaskorResources.h"
#include "LanClient.h"
#include "ProgressDialog.h"

namespace daskor {

namespace {

// Connects the LAN transfer code to the program's windows. The link object passes each copy, send
// or receive call straight to its LanTransfers member, which in turn is given a UI object that
// asks for a terminal and drives the progress dialog. Options, UI, terminal choice and transfers
// all live in that one link object, so they share its lifetime, and MakeLanLink is the way to
// create it.
class Win32TransferUi : public ITransferUi {
public:
    Win32TransferUi(Program& program, const LanLinkOptions& options) : program_(program), options_(options) {}
    ~Win32TransferUi() override { progressClose(); }

    bool chooseTerminal(TerminalChoice& choice, bool uploadTask) override {
        const TerminalsDialogParams params{program_, choice, uploadTask, options_.interfaces, options_.timing};
        return ShowTerminalsDialog(params, program_.mainWindow) == 1;
    }

    void progressOpen(bool uploadTask) override {
        // Destroys a dialog still open from an earlier transfer before window_ is refilled, since
        // that dialog may still be using it.
        progressClose();
        window_.program = &program_;
        window_.owner = program_.mainWindow;
        window_.taskMode = uploadTask;
        progress_ = CreateProgress(window_);
        if (progress_) {
            ShowWindow(progress_, SW_SHOW);
            UpdateWindow(progress_);
        }
    }

    void progressStep(unsigned step) override {
        // With no dialog, because creation failed or it is already closed, steps are dropped and
        // the transfer itself goes on.
        if (!progress_)
            return;
        SendDlgItemMessageW(progress_, IDC_PROGRESS_BAR, PBM_DELTAPOS, step, 0);
        UpdateWindow(progress_);
    }

    void progressClose() override {
        if (progress_)
            DestroyWindow(progress_);
        // Cleared so that a second close, such as the destructor's, does nothing.
        progress_ = nullptr;
    }

private:
    Program& program_;
    const LanLinkOptions& options_;
    ProgressWindow window_;  // kept while its dialog lives
    HWND progress_ = nullptr;
};

class LanTerminalLink : public ITerminalLink {
public:
    LanTerminalLink(Program& program, LanLinkOptions options)
        : options_(std::move(options)),
          ui_(program, options_),
          transfers_(program.language, ui_, choice_, program.uploadTask, options_.timeouts) {
        // Stops at the shorter of the two lists: surplus known terminals are ignored, and unused
        // entries keep their defaults.
        for (std::size_t i = 0; i < options_.knownTerminals.size() && i < choice_.terminals.size(); ++i)
            choice_.terminals[i] = options_.knownTerminals[i];
    }

    int CopyTaskToTerminal(const std::string& path) override { return transfers_.CopyTaskToTerminal(path); }
    int SendDatabaseToTerminal(const std::string& path) override { return transfers_.SendDatabaseToTerminal(path); }
    int ReceiveDatabaseFromTerminal(const std::string& path) override {
        return transfers_.ReceiveDatabaseFromTerminal(path);
    }
    int LanLastError() const override { return transfers_.lastError(); }

private:
    // Must stay declared before ui_, which keeps a reference to it: members are built in this
    // order and destroyed in reverse.
    LanLinkOptions options_;
    Win32TransferUi ui_;
    TerminalChoice choice_;  // the terminals found stay for the next transfer
    LanTransfers transfers_;
};

}  // namespace

std::unique_ptr<ITerminalLink> MakeLanLink(Program& program, LanLinkOptions options) {
    return std::make_unique<LanTerminalLink>(program, std::move(options));
}

}  // namespace daskor
