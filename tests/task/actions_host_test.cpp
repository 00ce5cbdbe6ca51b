// The additional actions in libtamsel loaded as the host loads it: the host
// sets the port, asks for the actions and runs them; the file comes from the
// answer that the test build of the library takes through its test hook.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "HostLoader.h"
#include "PtyTerminal.h"
#include "SimTerminal.h"
#include "TaskTestSupport.h"

namespace {

using testhost::HostValue;
using testhost::Text;
using tasktest::expectedHeader;
using tasktest::readFile;
using tasktest::ScratchDir;
using tasktest::writeFile;

// Copies each byte into one UTF-16 unit without decoding it, so the input has to be ASCII, as the
// pty path is.
Text hostText(const std::string& ascii) { return Text(ascii.begin(), ascii.end()); }

// The dialog answer for the calls made while it lives.
class DialogAnswer {
public:
    DialogAnswer(const testhost::AddInLibrary& library, const std::string& path) : library_(library) {
        library_.testHook("file-dialog-answer", path);
    }
    ~DialogAnswer() { library_.testHook("file-dialog-answer", ""); }

private:
    // Held by reference, so the library must outlive this object. An answer local to a test body
    // is destroyed before the fixture's members, which keeps that order.
    const testhost::AddInLibrary& library_;
};

class ActionsHost : public ::testing::Test {
protected:
    ActionsHost()
        : terminal(sim::defaultState()),
          pty(terminal, sim::PtyTerminal::Options{}),
          library(TAMSEL_PATH),
          component(library, u"Tamsel", memory, connection) {}
    // The destructor body runs before the members are destroyed, so the ledger is checked while
    // the component still exists.
    ~ActionsHost() override { EXPECT_TRUE(memory.clean()) << memory.report(); }

    void SetUp() override {
        // The pty has to start first, since its slave path becomes the COMPort value. ASSERT
        // macros return from the enclosing function, which a constructor does not allow.
        ASSERT_TRUE(pty.start()) << pty.error();
        set(u"COMPort", HostValue::string(hostText(pty.slavePath())));
        set(u"BaudRate", HostValue::i4(115200));
        set(u"DeviceModel", HostValue::i4(1));
    }

    // ok tells that the call went through, the flag is the method's own answer. A failed ASSERT
    // leaves only this helper; its caller goes on.
    void set(const Text& key, const HostValue& value) {
        const auto call = component.call(u"SetParameter", {HostValue::string(key), value});
        ASSERT_TRUE(call.ok);
        ASSERT_TRUE(call.result.flag);
    }

    // Runs the action; its result and the last error code.
    std::pair<bool, long> run(const Text& action) {
        const auto call = component.call(u"ВыполнитьДополнительноеДействие", {HostValue::string(action)});
        EXPECT_TRUE(call.ok);
        // Read straight after the action, so that the code belongs to it. A failed action is still
        // a call that went through: ok is true and the flag false.
        const auto error = component.call(u"GetLastError", {HostValue::empty()});
        return {call.result.flag, static_cast<long>(error.result.integer)};
    }

    // Built in this order and destroyed in reverse: the pty uses the terminal, and the component
    // uses the library, the ledger and the connection.
    sim::Terminal terminal;
    sim::PtyTerminal pty;
    testhost::AddInLibrary library;
    testhost::MemoryLedger memory;
    testhost::RecordingConnection connection;
    testhost::Component component;
};

TEST_F(ActionsHost, ActionsListReachesTheHost) {
    const auto call = component.call(u"GetAdditionalActions", {HostValue::empty()});
    ASSERT_TRUE(call.ok);
    EXPECT_TRUE(call.result.flag);
    ASSERT_EQ(call.params[0].type, BaseNativeAPI::VTYPE_PWSTR);
    EXPECT_EQ(call.params[0].text,
              u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
              u"<Actions>\n"
              u"\t<Action Name=\"UploadTask\" Caption=\"Загрузить задачу в ТСД\"/>\n"
              u"\t<Action Name=\"DownloadTask\" Caption=\"Выгрузить задачу из ТСД\"/>\n"
              u"\t<Action Name=\"UploadFirmware\" Caption=\"Загрузить прошивку в ТСД\"/>\n"
              u"</Actions>\n");
}

TEST_F(ActionsHost, UploadTaskPickedThroughTheDialog) {
    ScratchDir dir;
    const std::string image = tasktest::sampleImage(20000);
    writeFile(dir.file("task.Q85"), expectedHeader("2105") + image);
    DialogAnswer answer(library, dir.file("task.Q85"));
    const auto [result, code] = run(u"UploadTask");
    EXPECT_TRUE(result);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(terminal.snapshot().taskImage, sim::taskFromFileForm(image));
}

TEST_F(ActionsHost, DownloadTaskIntoTheNamedFile) {
    terminal.modify([](sim::TerminalState& s) { s.taskImage = "held by the terminal"; });
    ScratchDir dir;
    // The chosen name has no extension, yet the file is read back as "back.DKX": the action adds
    // it.
    DialogAnswer answer(library, dir.file("back"));
    const auto [result, code] = run(u"DownloadTask");
    EXPECT_TRUE(result);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readFile(dir.file("back.DKX")), expectedHeader("2105") + "held by the terminal");
}

TEST_F(ActionsHost, TransferErrorReachesTheHost) {
    ScratchDir dir;
    // Nothing creates this file, so the dialog gives a path and the upload then fails to open it.
    DialogAnswer answer(library, dir.file("missing.DKX"));
    const auto [result, code] = run(u"UploadTask");
    EXPECT_FALSE(result);
    EXPECT_EQ(code, 211);
}

}  // namespace
