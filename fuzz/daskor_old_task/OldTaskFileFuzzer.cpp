// Imports arbitrary bytes as an older task file (the main window's Open road
// after a new task) and checks what the importer promises: every "T" file is
// read and accepted, and nothing outside the old layout's places changes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "OldTaskFile.h"
#include "TaskSession.h"

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

struct Silent : daskor::IMessageBox {
    int show(const std::string&, const std::string&, unsigned) override { return daskor::kButtonNo; }
    bool chooseFileToOpen(const daskor::FileDialogRequest&, std::string& path) override {
        path = file;
        return true;
    }
    bool chooseFileToSave(const daskor::FileDialogRequest&, std::string&) override { return false; }
    std::string file;
};

struct Fixture {
    daskor::Language language;
    Silent ui;
    std::unique_ptr<daskor::TaskSession> session;
    std::unique_ptr<daskor::Task> newTask;  // a task as a load starts from it, with its texts filled
    std::vector<bool> place;                // bytes an old file may fill

    Fixture() {
        ui.file = "/tmp/daskor_old_fuzz_" + std::to_string(::getpid()) + ".DKX";
        session = std::make_unique<daskor::TaskSession>(language, ui, "");
        session->ResetStartedTask();
        daskor::LoadTerminalTexts(session->texts, session->task, language);
        newTask = std::make_unique<daskor::Task>(session->task);
        place.assign(daskor::kTaskFileSize, false);
        for (daskor::OldFormat format : {daskor::OldFormat::t10t30, daskor::OldFormat::tx0})
            for (const daskor::OldFieldPlace& f : daskor::OldFieldMap(format))
                for (std::int32_t i = 0; i < f.size; ++i)
                    place[f.destination + static_cast<std::size_t>(i)] = true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fx;
    {
        daskor::FilePtr file(std::fopen(fx.ui.file.c_str(), "wb"));
        check(file && std::fwrite(data, 1, size, file.get()) == size);
    }
    daskor::TaskSession& s = *fx.session;
    // Whatever an earlier input loaded: a load never depends on it.
    std::memset(s.task.image(), 0x5A, daskor::kTaskFileSize);
    s.reader.params.fill(0x5A);
    const bool opened = s.OpenTaskRoad(true);
    const bool old = size >= 1 && data[0] == 'T';
    if (old) {
        check(opened);
        check(s.formatType() == (size >= 2 && (data[1] == '1' || data[1] == '3') ? daskor::kFormatT10T30
                                                                                 : daskor::kFormatTx0));
        // Wherever no old field goes, the task is the one a load starts from
        // (the reader array's defaults in g_ReaderParam among it), whatever
        // was there before.
        for (std::size_t i = 0; i < daskor::kTaskFileSize; ++i)
            if (!fx.place[i])
                check(s.task.image()[i] == fx.newTask->image()[i]);
        const std::uint8_t type = s.task.blocks.g_Settings[2];
        check(s.formatType() != daskor::kFormatT10T30 || type == 1);
    }
    std::remove(fx.ui.file.c_str());
    return 0;
}
