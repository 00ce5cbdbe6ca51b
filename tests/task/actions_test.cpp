// The additional actions of the driver object, with file dialogs that answer
// from the test: the actions list, the refusals before any connection, the
// dialogs asked, the paths kept in the settings, and the transfers to a
// simulated DOS terminal on a pseudo-terminal.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PtyTerminal.h"
#include "SimTerminal.h"
#include "TaskTestSupport.h"
#include "driver/host/Tamsel.h"

namespace {

using tasktest::expectedHeader;
using tasktest::readFile;
using tasktest::ScratchDir;
using tasktest::writeFile;

// One dialog call as the action made it.
struct Asked {
    std::string kind;  // "open" or "save"
    // The filter text exactly as the action passed it: "DKX,Q85" for tasks, "SHX" for firmware.
    std::string filterList;
};

// Dialogs that give a fixed answer and record what they were asked.
struct ScriptedDialogs {
    // Given to open and save alike; a test sets it before running the action, as it is read at the
    // time of the call.
    FileChoice answer;
    // Calls in the order they came. An empty list shows that the action ended before it asked for
    // a file.
    std::vector<Asked> asked;

    // The callbacks hold a pointer to this object, so it must stay in place and alive for as long
    // as they can be called.
    FileDialogs dialogs() {
        FileDialogs d;
        d.open = [this](const std::string& filters) {
            asked.push_back({"open", filters});
            return answer;
        };
        d.save = [this](const std::string& filters) {
            asked.push_back({"save", filters});
            return answer;
        };
        return d;
    }
};

struct Outcome {
    bool result;
    long code;
    std::wstring text;
};

// The driver object with a DOS terminal on a pty behind its "COMPort".
class ActionRig {
public:
    // Brings the rig to a state where an action can run: pty started, dialogs scripted, settings
    // filled in directly with DeviceModel 1. Tests then change only the setting they are about,
    // before calling run().
    explicit ActionRig(sim::TerminalState state = sim::defaultState())
        : terminal(std::move(state)), pty(terminal, sim::PtyTerminal::Options{}) {
        EXPECT_TRUE(pty.start()) << pty.error();
        tamsel.setFileDialogs(dialogs.dialogs());
        tamsel.settings.configured = true;
        tamsel.settings.COMPort = pty.slavePath();
        tamsel.settings.BaudRate = 115200;
        tamsel.settings.DeviceModel = 1;
    }

    // Runs one action and then asks the same driver object for its last error, so the code and
    // text in the outcome belong to that action.
    Outcome run(const std::wstring& action) {
        VariantParameters p;
        p.add(Variant(action));
        const bool result = tamsel.DoAdditionalAction(p).getValue<bool>();
        VariantParameters e;
        e.add(Variant(std::wstring()));
        // GetErrorDescription returns the code and writes the text into its parameter, so e[0]
        // holds the text only after this call.
        const long code = tamsel.GetErrorDescription(e).getValue<long>();
        return {result, code, e[0].getValue<std::wstring>()};
    }

    std::vector<std::string> commands() { return pty.line().commands(); }

    // The order matters: the pty uses the terminal, and tamsel, which holds callbacks into
    // dialogs, is declared last and so destroyed first.
    sim::Terminal terminal;
    sim::PtyTerminal pty;
    ScriptedDialogs dialogs;
    Tamsel tamsel;
};

TEST(Actions, ListIsTheSameSixLinesInEveryLanguage) {
    const std::wstring expected =
        L"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
        L"<Actions>\n"
        L"\t<Action Name=\"UploadTask\" Caption=\"Загрузить задачу в ТСД\"/>\n"
        L"\t<Action Name=\"DownloadTask\" Caption=\"Выгрузить задачу из ТСД\"/>\n"
        L"\t<Action Name=\"UploadFirmware\" Caption=\"Загрузить прошивку в ТСД\"/>\n"
        L"</Actions>\n";
    // A bare driver object without settings, port or dialogs: the list does not depend on any of
    // them.
    Tamsel tamsel;
    VariantParameters p;
    p.add(Variant(std::wstring()));
    EXPECT_TRUE(tamsel.GetAdditionalActions(p).getValue<bool>());
    EXPECT_EQ(p[0].getValue<std::wstring>(), expected);
    // Besides holding the new text, the parameter must be marked as changed.
    EXPECT_TRUE(p.changed(0));
}

TEST(Actions, RefusalsBeforeAnyConnection) {
    const std::wstring notConfigured = L"Компонента не настроена. (Нажмите \"Тест устройства\")";
    const std::wstring dosOnly = L"Доступно только для DOS терминалов.";
    // The rows also fix the order of the checks. Model 3 with an unknown action gives the DOS-only
    // text, so the model is judged before the name. On a DOS model (0 or 1) an unknown name
    // returns false with code 0 and no text, and "uploadtask" counts as unknown because names are
    // case-sensitive.
    const struct {
        const char* name;
        bool configured;
        long model;
        const wchar_t* action;
        long code;
        std::wstring text;
    } cases[] = {
        {"not configured", false, 1, L"UploadTask", 1000, notConfigured},
        {"android", true, 2, L"UploadTask", 1000, dosOnly},
        {"wince, unknown action", true, 3, L"Nothing", 1000, dosOnly},
        {"letter case", true, 1, L"uploadtask", 0, L""},
        {"unknown action", true, 0, L"ClearTask", 0, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so the dialog record and the command log start empty and no
        // error is left from the case before.
        ActionRig rig;
        rig.tamsel.settings.configured = c.configured;
        rig.tamsel.settings.DeviceModel = c.model;
        const Outcome out = rig.run(c.action);
        EXPECT_FALSE(out.result);
        EXPECT_EQ(out.code, c.code);
        EXPECT_EQ(out.text, c.text);
        EXPECT_TRUE(rig.dialogs.asked.empty());
        EXPECT_TRUE(rig.commands().empty());
    }
}

TEST(Actions, PortThatDoesNotOpen) {
    ActionRig rig;
    rig.tamsel.settings.COMPort = "/dev/tam-no-such-port";
    const Outcome out = rig.run(L"DownloadTask");
    EXPECT_FALSE(out.result);
    EXPECT_EQ(out.code, 1000);
    EXPECT_EQ(out.text, L"Не удалось открыть порт.");
    // The port is opened before the dialog is shown, so a bad port fails without asking the user
    // for a file.
    EXPECT_TRUE(rig.dialogs.asked.empty());
}

TEST(Actions, CancelledOrFailedDialog) {
    const struct {
        FileChoice::Result result;
        long code;
        const wchar_t* text;
    } cases[] = {{FileChoice::Cancelled, 1000, L"Отменено пользователем."}, {FileChoice::Failed, 1000, L"Не удалось открыть диалог выбора файла."}};
    for (const auto& c : cases) {
        for (const wchar_t* action : {L"UploadTask", L"DownloadTask", L"UploadFirmware"}) {
            // Narrows the name unit by unit for the trace message, which works because action
            // names are ASCII.
            SCOPED_TRACE(testing::Message() << c.result << " " << std::string(action, action + wcslen(action)));
            ActionRig rig;
            // Marker values: each action would store its path in one of these three settings, and
            // a dialog without a choice must leave them all as they were.
            rig.tamsel.settings.FirmwareFile = "fw-before";
            rig.tamsel.settings.TaskUploadFile = "up-before";
            rig.tamsel.settings.TaskDownloadFile = "down-before";
            // A path is given along with the cancelled or failed result; the action has to go by
            // the result and ignore the path.
            rig.dialogs.answer = {c.result, "/tmp/ignored"};
            const Outcome out = rig.run(action);
            EXPECT_FALSE(out.result);
            EXPECT_EQ(out.code, c.code);
            EXPECT_EQ(out.text, c.text);
            EXPECT_EQ(rig.dialogs.asked.size(), 1u);
            EXPECT_EQ(rig.tamsel.settings.FirmwareFile, "fw-before");
            EXPECT_EQ(rig.tamsel.settings.TaskUploadFile, "up-before");
            EXPECT_EQ(rig.tamsel.settings.TaskDownloadFile, "down-before");
            // The port is already open at this point, but nothing may be sent to the terminal
            // until a file is chosen.
            EXPECT_TRUE(rig.commands().empty());
        }
    }
}

TEST(Actions, UploadTaskSendsTheChosenFile) {
    ScratchDir dir;
    const std::string image = tasktest::sampleImage(5000);
    writeFile(dir.file("task.DKX"), expectedHeader("2105") + image);
    ActionRig rig;
    rig.dialogs.answer = {FileChoice::Chosen, dir.file("task.DKX")};
    const Outcome out = rig.run(L"UploadTask");
    EXPECT_TRUE(out.result);
    EXPECT_EQ(out.code, 0);
    ASSERT_EQ(rig.dialogs.asked.size(), 1u);
    EXPECT_EQ(rig.dialogs.asked[0].kind, "open");
    EXPECT_EQ(rig.dialogs.asked[0].filterList, "DKX,Q85");
    EXPECT_EQ(rig.tamsel.settings.TaskUploadFile, dir.file("task.DKX"));
    // The terminal holds certain bytes in another form than the file does, so the file's image is
    // converted before the comparison.
    EXPECT_EQ(rig.terminal.snapshot().taskImage, sim::taskFromFileForm(image));
    // The driver's own devices are not touched.
    EXPECT_TRUE(rig.tamsel.devices.empty());
    EXPECT_EQ(rig.tamsel.currentID, 0);
}

// A name ending in DKX or Q85, in either letter case, is kept. Otherwise ".DKX" is appended and
// nothing is replaced: "task.txt" becomes "task.txt.DKX".
TEST(Actions, DownloadTaskNamesTheFileWithATaskExtension) {
    const std::string image = "\x10\x10\x10task";
    const struct {
        const char* chosen;
        const char* written;
    } cases[] = {{"task.DKX", "task.DKX"}, {"task.q85", "task.q85"}, {"task.Q85", "task.Q85"},
                 {"task.dkx", "task.dkx"}, {"task", "task.DKX"},     {"task.txt", "task.txt.DKX"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        ScratchDir dir;
        sim::TerminalState state = sim::defaultState();
        state.taskImage = image;
        // The state is handed over here, so the image must be in it before the rig is built.
        ActionRig rig(state);
        rig.dialogs.answer = {FileChoice::Chosen, dir.file(c.chosen)};
        const Outcome out = rig.run(L"DownloadTask");
        EXPECT_TRUE(out.result);
        ASSERT_EQ(rig.dialogs.asked.size(), 1u);
        EXPECT_EQ(rig.dialogs.asked[0].kind, "save");
        EXPECT_EQ(rig.dialogs.asked[0].filterList, "DKX,Q85");
        // The setting keeps the name actually written, with any added extension, not the one the
        // dialog gave.
        EXPECT_EQ(rig.tamsel.settings.TaskDownloadFile, dir.file(c.written));
        EXPECT_EQ(readFile(dir.file(c.written)), expectedHeader("2105") + image);
    }
}

TEST(Actions, UploadFirmwareUsesTheTerminalFamily) {
    // A model-0 terminal takes firmware in pieces of 1024 characters: the
    // action's connection gets the model from the settings.
    ScratchDir dir;
    // 1501 characters with the final line feed. Text that lacks one would get it added during the
    // upload and change the length of the last piece.
    const std::string content = std::string(1500, 'F') + "\n";
    writeFile(dir.file("fw.SHX"), content);
    ActionRig rig;
    rig.tamsel.settings.DeviceModel = 0;
    rig.dialogs.answer = {FileChoice::Chosen, dir.file("fw.SHX")};
    const Outcome out = rig.run(L"UploadFirmware");
    EXPECT_TRUE(out.result);
    ASSERT_EQ(rig.dialogs.asked.size(), 1u);
    EXPECT_EQ(rig.dialogs.asked[0].filterList, "SHX");
    EXPECT_EQ(rig.tamsel.settings.FirmwareFile, dir.file("fw.SHX"));
    // Lengths of the data alone: the 5 taken off are "NPFW" and the sequence digit.
    std::vector<std::size_t> pieces;
    for (const auto& c : rig.commands())
        if (c.compare(0, 4, "NPFW") == 0) pieces.push_back(c.size() - 5);
    // 1501 characters split as 1024 + 477; with model 1, whose pieces are 2048 long, there would
    // be a single piece.
    EXPECT_EQ(pieces, (std::vector<std::size_t>{1024, 477}));
}

TEST(Actions, TransferErrorsComeFromTheTransfer) {
    ScratchDir dir;
    writeFile(dir.file("empty.SHX"), "");
    // A header with no image after it counts as an empty task, hence 212. The two "missing" files
    // are never created and give the can't-open codes 201 and 211.
    writeFile(dir.file("header.DKX"), expectedHeader("2105"));
    const struct {
        const wchar_t* action;
        const char* file;
        long code;
    } cases[] = {{L"UploadFirmware", "empty.SHX", 202},
                 {L"UploadFirmware", "missing.SHX", 201},
                 {L"UploadTask", "header.DKX", 212},
                 {L"UploadTask", "missing.DKX", 211}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ActionRig rig;
        rig.dialogs.answer = {FileChoice::Chosen, dir.file(c.file)};
        const Outcome out = rig.run(c.action);
        EXPECT_FALSE(out.result);
        EXPECT_EQ(out.code, c.code);
    }
}

TEST(Actions, RelayPortReachesTheRelayServer) {
    // "ZRC" names the relay: the action's connection needs the relay address
    // from the settings to open. A listening loopback socket is enough to open.
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    // The port stays zero, so bind() takes a free one and the test cannot clash with a port in
    // use.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // The system completes connections to a listening socket by itself, so the test needs no
    // accept() and no server thread.
    ASSERT_EQ(::listen(server, 4), 0);
    socklen_t length = sizeof(address);
    // Reads back the port that bind() picked; it is in network byte order, hence the ntohs()
    // below.
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);

    ActionRig rig;
    rig.tamsel.settings.COMPort = "ZRC";
    rig.tamsel.settings.RDPServerAddr = "127.0.0.1";
    rig.tamsel.settings.RDPServerPort = ntohs(address.sin_port);
    // Cancelling ends the action right after the connection opens, so the silent server never has
    // to answer a command.
    rig.dialogs.answer = {FileChoice::Cancelled, ""};
    const Outcome out = rig.run(L"UploadTask");
    EXPECT_FALSE(out.result);
    EXPECT_EQ(out.text, L"Отменено пользователем.");  // the connection opened, the dialog was asked
    EXPECT_EQ(rig.dialogs.asked.size(), 1u);
    ::close(server);
}

TEST(WqtTransfers, RunOnTheCurrentDevice) {
    ScratchDir dir;
    const std::string image = tasktest::sampleImage(4000);
    writeFile(dir.file("up.DKX"), expectedHeader("2105") + image);
    writeFile(dir.file("fw.SHX"), "line 1\nline 2");
    ActionRig rig;
    Tamsel& t = rig.tamsel;
    // Calls one transfer method with a path and returns its result with the error code read right
    // after it. The path is widened byte by byte, so it must be ASCII.
    auto call = [&](Variant (Tamsel::*method)(VariantParameters&), const std::string& path) {
        VariantParameters p;
        p.add(Variant(std::wstring(path.begin(), path.end())));
        const bool result = (t.*method)(p).getValue<bool>();
        VariantParameters e;
        e.add(Variant(std::wstring()));
        return std::make_pair(result, t.GetErrorDescription(e).getValue<long>());
    };

    // No current device yet.
    EXPECT_EQ(call(&Tamsel::WQTUploadTask, dir.file("up.DKX")), std::make_pair(false, 77L));
    // Without a current device the call is refused with code 77 and nothing goes out on the line.
    EXPECT_TRUE(rig.commands().empty());

    VariantParameters open;
    const std::string port = rig.pty.slavePath();
    open.add(Variant(std::wstring(port.begin(), port.end())));
    open.add(Variant(115200L));
    open.add(Variant(0L));
    open.add(Variant(0L));
    // From here on there is a current device, and the same upload that was refused above succeeds.
    ASSERT_TRUE(t.WQTOpenComStr(open).getValue<bool>());

    EXPECT_EQ(call(&Tamsel::WQTUploadTask, dir.file("up.DKX")), std::make_pair(true, 0L));
    EXPECT_EQ(rig.terminal.snapshot().taskImage, sim::taskFromFileForm(image));
    EXPECT_EQ(call(&Tamsel::WQTDownloadTask, dir.file("down.DKX")), std::make_pair(true, 0L));
    // The downloaded file equals the uploaded one, header included, so the conversion to the
    // terminal's form and back loses nothing.
    EXPECT_EQ(readFile(dir.file("down.DKX")), expectedHeader("2105") + image);
    EXPECT_EQ(call(&Tamsel::WQTUploadFirmware, dir.file("fw.SHX")), std::make_pair(true, 0L));
    // A failure after several successes: the code is that of the latest call, not the 0 left by
    // the one before.
    EXPECT_EQ(call(&Tamsel::WQTUploadTask, dir.file("missing.DKX")), std::make_pair(false, 211L));
}

}  // namespace
