// The older driver's Windows build under Wine: its serial port on a Wine COM
// port that the rig links to a pseudo-terminal, the COM port scan, the
// temporary folder and module names, the DLL's entry point, quorvin.dll
// driven by the test host over a COM port to the simulated older terminal
// (tam_sim_older, run natively by the rig), and the C program of the C
// interface driving the DLL.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostLoader.h"
#include "LanDevice/win/WinTools.h"
#include "QuorvinGoods.h"
#include "WinRig.h"
#include "common/Common.h"
#include "device/TerminalDevice.h"
#include "serial/FindWQT.h"
#include "win/WinSerialPort.h"

namespace {

using testhost::CallResult;
using testhost::HostValue;
using testhost::Text;
using winrig::Rig;
using winrig::Simulator;

std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }
Text u16(const std::string& ascii) { return Text(ascii.begin(), ascii.end()); }

// The settings the port has now, read through a handle of its own.
bool portState(const std::string& com, DCB& dcb) {
    const HANDLE h = CreateFileW(WinSerialPort::devicePath(com.c_str()).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    dcb = DCB{};
    dcb.DCBlength = sizeof dcb;
    const bool ok = GetCommState(h, &dcb) != 0;
    CloseHandle(h);
    return ok;
}

bool setPortState(const std::string& com, DCB dcb) {
    const HANDLE h = CreateFileW(WinSerialPort::devicePath(com.c_str()).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = SetCommState(h, &dcb) != 0;
    CloseHandle(h);
    return ok;
}

// ---------------------------------------------------------------- WinSerialPort

TEST(QuorvinWinSerialPort, MissingPortAndClosedPort) {
    WinSerialPort port("COM238");
    EXPECT_EQ(port.openCom(), -1);
    EXPECT_EQ(std::string(port.getLastErrorDesc()).rfind("Can't open port COM238. ", 0), 0u) << port.getLastErrorDesc();
    EXPECT_FALSE(port.isOpened());
    EXPECT_EQ(port.closeCom(), 0);
    EXPECT_EQ(port.settings(), nullptr);
    EXPECT_EQ(port.setCharSize(8), -1);
    EXPECT_STREQ(port.getLastErrorDesc(), "Port is not opened");
}

TEST(QuorvinWinSerialPort, OpenAppliesItsSettingsAndCloseRestoresThePorts) {
    Rig rig;
    winrig::Line line(rig);
    // The port's own settings (a pseudo-terminal keeps 8 data bits and no parity).
    DCB before{};
    ASSERT_TRUE(portState(line.comPort(), before));
    before.BaudRate = CBR_19200;
    before.StopBits = TWOSTOPBITS;
    before.XonChar = 0x05;
    ASSERT_TRUE(setPortState(line.comPort(), before));
    ASSERT_TRUE(portState(line.comPort(), before));
    ASSERT_EQ(before.BaudRate, 19200u);

    {
        WinSerialPort port(line.comPort().c_str());
        ASSERT_EQ(port.openCom(), 0) << port.getLastErrorDesc();
        EXPECT_TRUE(port.isOpened());
        const DCB& s = *port.settings();
        EXPECT_EQ(s.BaudRate, 9600u);
        EXPECT_EQ(s.ByteSize, 8);
        EXPECT_EQ(s.Parity, NOPARITY);
        EXPECT_EQ(s.StopBits, ONESTOPBIT);
        EXPECT_EQ(s.fBinary, 1u);
        EXPECT_EQ(s.fTXContinueOnXoff, 1u);
        EXPECT_EQ(s.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
        EXPECT_EQ(s.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
        EXPECT_EQ(s.XonLim, 512);
        EXPECT_EQ(s.XoffLim, 2048);
        EXPECT_EQ(s.XonChar, 17);
        EXPECT_EQ(s.XoffChar, 19);
        EXPECT_EQ(port.savedSettings()->BaudRate, 19200u);

        // Opening an open port opens it again.
        ASSERT_EQ(port.openCom(), 0) << port.getLastErrorDesc();
        EXPECT_EQ(port.savedSettings()->BaudRate, 19200u);
        EXPECT_EQ(port.closeCom(), 0);
        EXPECT_FALSE(port.isOpened());
        EXPECT_EQ(port.closeCom(), 0);
    }
    DCB after{};
    ASSERT_TRUE(portState(line.comPort(), after));
    EXPECT_EQ(after.BaudRate, 19200u);
    EXPECT_EQ(after.StopBits, before.StopBits);
    EXPECT_EQ(after.XonChar, before.XonChar);
}

TEST(QuorvinWinSerialPort, SettingsOfAnOpenPort) {
    Rig rig;
    winrig::Line line(rig);
    WinSerialPort port(line.comPort().c_str());
    ASSERT_EQ(port.openCom(), 0) << port.getLastErrorDesc();

    EXPECT_EQ(port.setCharSize(9), -1);
    EXPECT_STREQ(port.getLastErrorDesc(), "Invalid character size");
    EXPECT_EQ(port.settings()->ByteSize, 8);
    // A pseudo-terminal keeps 8 data bits: the port refuses 7, and the record
    // still holds what the port has.
    EXPECT_EQ(port.setCharSize(7), -1);
    EXPECT_EQ(std::string(port.getLastErrorDesc()).rfind("Can't change " + line.comPort() + " settings. ", 0), 0u)
        << port.getLastErrorDesc();
    EXPECT_EQ(port.settings()->ByteSize, 8);
    EXPECT_EQ(port.setCharSize(8), 0) << port.getLastErrorDesc();

    EXPECT_EQ(port.setStopbits(4), -1);
    EXPECT_STREQ(port.getLastErrorDesc(), "Invalid stopbits count");
    EXPECT_EQ(port.setStopbits(2), 0) << port.getLastErrorDesc();
    EXPECT_EQ(port.settings()->StopBits, TWOSTOPBITS);
    EXPECT_EQ(port.setStopbits(3), 0) << port.getLastErrorDesc();  // one and a half
    EXPECT_EQ(port.settings()->StopBits, ONE5STOPBITS);
    EXPECT_EQ(port.setStopbits(1), 0) << port.getLastErrorDesc();
    EXPECT_EQ(port.settings()->StopBits, ONESTOPBIT);

    EXPECT_EQ(port.setSpeed(SPEED_57600), 0) << port.getLastErrorDesc();
    EXPECT_EQ(port.settings()->BaudRate, 57600u);
    EXPECT_EQ(port.setSpeed(SPEED_230400), 0) << port.getLastErrorDesc();  // index 8: 256000 bit/s
    EXPECT_EQ(port.settings()->BaudRate, 256000u);
    EXPECT_EQ(port.setSpeed(static_cast<ESpeed>(9)), 0) << port.getLastErrorDesc();
    EXPECT_EQ(port.settings()->BaudRate, 9600u);

    // The modem lines of a port that has none: set without effect.
    EXPECT_EQ(port.setControlLines(LINE_DTR | LINE_RTS), 0) << port.getLastErrorDesc();
    EXPECT_EQ(port.clearControlLines(LINE_RTS), 0) << port.getLastErrorDesc();
    EXPECT_EQ(port.setControlLinesState(LINE_DTR), 0) << port.getLastErrorDesc();

    EXPECT_EQ(port.setParity(PAR_ODD), 0) << port.getLastErrorDesc();
    EXPECT_EQ(port.settings()->Parity, ODDPARITY);
    EXPECT_EQ(port.settings()->fParity, 1u);
    EXPECT_EQ(port.setParity(PAR_NONE), 0);
    EXPECT_EQ(port.settings()->fParity, 0u);

    EXPECT_EQ(port.setFlowCtl(FLOW_SOFTWARE), 0) << port.getLastErrorDesc();
    EXPECT_EQ(port.settings()->fOutX, 1u);
    EXPECT_EQ(port.setFlowCtl(FLOW_NONE), 0);
    EXPECT_EQ(port.settings()->fOutX, 0u);
    EXPECT_EQ(port.setXonChar(0x0B), 0) << port.getLastErrorDesc();
    EXPECT_EQ(port.setXoffChar(0x0D), 0) << port.getLastErrorDesc();
    EXPECT_EQ(port.settings()->XonChar, 0x0B);
    EXPECT_EQ(port.settings()->XoffChar, 0x0D);
    EXPECT_EQ(port.ignoreDcd(false), 0);
    EXPECT_EQ(port.settings()->fDsrSensitivity, 1u);
    EXPECT_EQ(port.ignoreDcd(true), 0);
    EXPECT_EQ(port.settings()->fDsrSensitivity, 0u);
    EXPECT_EQ(port.ignoreErrors(true), 0);
    EXPECT_EQ(port.settings()->fAbortOnError, 0u);
    EXPECT_EQ(port.setReadTimeout(200), 0) << port.getLastErrorDesc();
    EXPECT_EQ(port.setWriteTimeout(300), 0) << port.getLastErrorDesc();
}

TEST(QuorvinWinSerialPort, BytesBothWaysAndFlushing) {
    Rig rig;
    winrig::Line line(rig);
    WinSerialPort port(line.comPort().c_str());
    ASSERT_EQ(port.openCom(), 0) << port.getLastErrorDesc();
    EXPECT_EQ(port.writeData("PING\r", 5), 5);
    EXPECT_EQ(line.read(5, 2000), "PING\r");
    EXPECT_EQ(port.writeByte('Q'), 1);
    EXPECT_EQ(line.read(1, 2000), "Q");

    line.write("ACK\r");
    char reply[4] = {};
    std::ptrdiff_t got = 0;
    for (int i = 0; i < 50 && got < 4; ++i) {
        const std::ptrdiff_t n = port.readData(reply + got, static_cast<std::size_t>(4 - got));
        ASSERT_GE(n, 0) << port.getLastErrorDesc();
        got += n;
    }
    EXPECT_EQ(std::string(reply, 4), "ACK\r");

    // Nothing comes: the read ends with nothing once its time-outs elapse.
    std::uint8_t byte = 0;
    EXPECT_EQ(port.readByte(byte), 0);

    // What waits in the receive queue goes with flushBuffers(1), and with 3.
    for (int which : {1, 3}) {
        line.write("stale");
        COMSTAT status{};
        DWORD errors = 0;
        for (int i = 0; i < 300 && status.cbInQue < 5; ++i) {
            Sleep(10);
            ASSERT_TRUE(ClearCommError(port.handle(), &errors, &status));
        }
        ASSERT_EQ(status.cbInQue, 5u);
        EXPECT_EQ(port.flushBuffers(which), 0) << port.getLastErrorDesc();
        EXPECT_EQ(port.readByte(byte), 0) << which;
    }
    EXPECT_EQ(port.flushBuffers(2), 0) << port.getLastErrorDesc();
}

// ---------------------------------------------------------------- the exchange's priority

namespace {

// A port on which a terminal answers every command at once with `reply` (or
// a read fails); it notes the calling thread's priority at every write and read.
class PriorityPort : public SerialPort {
public:
    int openCom() override {
        opened = true;
        return 0;
    }
    int closeCom() override {
        opened = false;
        return 0;
    }
    int changeSettings(ESettings) override { return 0; }
    int setControlLines(int) override { return 0; }
    int flushBuffers(int) override { return 0; }
    std::ptrdiff_t writeData(const void*, std::size_t size) override {
        note();
        pending = reply;
        return static_cast<std::ptrdiff_t>(size);
    }
    std::ptrdiff_t readByte(std::uint8_t& out) override {
        note();
        if (failRead)
            return -1;
        if (pending.empty())
            return 0;
        out = static_cast<std::uint8_t>(pending[0]);
        pending.erase(0, 1);
        return 1;
    }

    std::string reply = "ACK\r";
    bool failRead = false;
    std::vector<int> seen;  // the thread's priority at each write and read

private:
    void note() { seen.push_back(GetThreadPriority(GetCurrentThread())); }
    std::string pending;
};

}  // namespace

// The exchange with a DOS terminal runs at time-critical priority from the
// command's write to the end of the reply, and the thread has its own
// priority back afterwards, also after a failed exchange.
TEST(QuorvinDosExchange, TimeCriticalWhileTheTerminalAnswers) {
    PriorityPort* port = nullptr;
    TerminalDevice device([&](const char*) {
        auto p = std::make_unique<PriorityPort>();
        port = p.get();
        return p;
    });
    device.setPort("COM9");
    ASSERT_EQ(device.initComm(), 0);
    ASSERT_NE(port, nullptr);
    const HANDLE self = GetCurrentThread();
    const int own = GetThreadPriority(self);
    ASSERT_TRUE(SetThreadPriority(self, THREAD_PRIORITY_BELOW_NORMAL));

    const struct {
        const char* what;
        bool failRead;
        int result;
    } cases[] = {{"an answered ping", false, 0}, {"a failed read", true, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        port->seen.clear();
        port->failRead = c.failRead;
        EXPECT_EQ(device.pingDevice(), c.result);
        ASSERT_FALSE(port->seen.empty());
        for (int p : port->seen)
            EXPECT_EQ(p, THREAD_PRIORITY_TIME_CRITICAL);
        EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_BELOW_NORMAL);
    }
    SetThreadPriority(self, own);
}

// ---------------------------------------------------------------- COM port scan

// A probe that hangs holds the scan up for its time limit only; the port
// counts as one that does not answer (it is listed). The other answers
// decide as the system's error codes say. The limit (5 s) is far beyond what
// a busy machine takes to run a probe that returns at once: one that took
// longer would list a port that is not there.
TEST(QuorvinFindWQT, ProbeResultsAndATimeLimitPerPort) {
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(release, nullptr);
    const ComProbe probe = [release](unsigned n) -> unsigned long {
        switch (n) {
        case 1: return 0;
        case 3:
            WaitForSingleObject(release, 60000);  // hangs until the test lets it go
            return ERROR_FILE_NOT_FOUND;
        case 4: return ERROR_ACCESS_DENIED;
        case 5: return ERROR_SHARING_VIOLATION;
        case 6: return ERROR_GEN_FAILURE;
        case 7: return ERROR_SEM_TIMEOUT;
        case 8: return ERROR_PATH_NOT_FOUND;
        case 200: return 0;
        default: return ERROR_FILE_NOT_FOUND;
        }
    };
    std::vector<std::string> list{"stale"};
    auto scan = std::async(std::launch::async,
                           [&] { return FindWQT(list, probe, std::chrono::seconds(5)); });
    const bool ended = scan.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    SetEvent(release);
    ASSERT_TRUE(ended) << "the scan waited for the hanging port";
    EXPECT_TRUE(scan.get());
    EXPECT_EQ(list, (std::vector<std::string>{"COM1", "COM3", "COM4", "COM5", "COM6", "COM7", "COM200"}));
    CloseHandle(release);

    EXPECT_FALSE(FindWQT(list, [](unsigned) -> unsigned long { return ERROR_FILE_NOT_FOUND; },
                         std::chrono::seconds(5)));
    EXPECT_TRUE(list.empty());
}

// The terminal's COM port is listed; the scan never opened it for writing.
TEST(QuorvinFindWQT, ListsTheComPortWithoutOpeningItForWriting) {
    Rig rig;
    Simulator terminal(rig, "tam_sim_older");
    terminal.watchCloses();
    std::vector<std::string> list;
    EXPECT_TRUE(FindWQT(list));
    EXPECT_NE(std::find(list.begin(), list.end(), terminal.comPort()), list.end()) << terminal.comPort();
    const std::string closes = terminal.closes();
    EXPECT_NE(closes.find(" write 0"), std::string::npos) << closes;
    // The probe opened it (for reading only) and closed it again.
    EXPECT_EQ(closes.rfind("nowrite 0", 0), std::string::npos) << closes;
    EXPECT_EQ(probeComPort(238), static_cast<unsigned long>(ERROR_FILE_NOT_FOUND));

    // A port that another program holds open is listed as well.
    WinSerialPort held(terminal.comPort().c_str());
    ASSERT_EQ(held.openCom(), 0) << held.getLastErrorDesc();
    EXPECT_TRUE(FindWQT(list));
    EXPECT_NE(std::find(list.begin(), list.end(), terminal.comPort()), list.end()) << terminal.comPort();
}

// ---------------------------------------------------------------- platform pieces

TEST(QuorvinWinPlatform, TempDirectoryWithoutItsTrailingBackslash) {
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, path);
    ASSERT_GT(n, 1u);
    ASSERT_EQ(path[n - 1], L'\\');
    EXPECT_EQ(Common::GetTempDirectory(), Common::Convert::WC2MB(std::wstring(path, n - 1)));
}

TEST(QuorvinWinPlatform, ModuleNameInOneBuffer) {
    WinTools tools;
    char program[MAX_PATH + 1] = {};
    const DWORD programLength = GetModuleFileNameA(nullptr, program, sizeof program);
    char system[MAX_PATH + 1] = {};
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const DWORD systemLength = GetModuleFileNameA(kernel, system, sizeof system);
    ASSERT_GT(programLength, systemLength) << program << " / " << system;

    char buffer[MAX_PATH + 16];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(tools.GetModuleName(nullptr, buffer, MAX_PATH + 1), static_cast<long>(programLength));
    EXPECT_STREQ(buffer, program);
    EXPECT_EQ(tools.GetModuleName(kernel, buffer, MAX_PATH + 1), static_cast<long>(systemLength));
    EXPECT_STREQ(buffer, system);  // nothing of the longer name is left

    // A small buffer takes what fits and a terminator; the result is the
    // length the system reported for the name cut to the buffer.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(tools.GetModuleName(kernel, buffer, 8), 8);
    EXPECT_EQ(std::string(buffer), std::string(system, 7));
    EXPECT_EQ(buffer[8], 'x');
}

// ---------------------------------------------------------------- the DLL

std::string dll() { return winrig::windowsPath(QUORVIN_DLL); }

// The entry point keeps the module handle of the DLL (the test build of the
// library tells whether it names the DLL's own file).
TEST(QuorvinDll, EntryPointKeepsTheModuleHandle) {
    const HMODULE library = LoadLibraryW(wide(winrig::windowsPath(QUORVIN_TEST_DLL)).c_str());
    ASSERT_NE(library, nullptr);
    using Hook = int (*)(const char*, const char*);
    Hook hook = nullptr;
    const FARPROC address = GetProcAddress(library, "QuorvinTestHook");
    std::memcpy(&hook, &address, sizeof hook);
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(hook("dll-module", "quorvin_testhooks.dll"), 0);
    EXPECT_EQ(hook("dll-module", "quorvin.dll"), -1);
    FreeLibrary(library);

    // The shipped DLL has no such hook, nor any name of one.
    const HMODULE shipped = LoadLibraryW(wide(dll()).c_str());
    ASSERT_NE(shipped, nullptr);
    EXPECT_EQ(GetProcAddress(shipped, "QuorvinTestHook"), nullptr);
    FreeLibrary(shipped);
    const std::string image = winrig::readFile(dll());
    ASSERT_FALSE(image.empty());
    for (const char* name : {"QUORVIN_", "QuorvinTestHook", "dll-module"})
        EXPECT_EQ(image.find(name), std::string::npos) << name;
}

// The host's road: the goods table to the DOS terminal over a COM port and back.
TEST(QuorvinDll, GoodsTableOverAComPort) {
    Rig rig;
    Simulator terminal(rig, "tam_sim_older");
    ASSERT_EQ(terminal.comPort().rfind("COM", 0), 0u);

    testhost::AddInLibrary library(dll());
    testhost::MemoryLedger memory;
    testhost::RecordingConnection connection;
    {
        testhost::Component component(library, u"CAddInNative", memory, connection);
        auto ok = [&](const Text& method, const std::vector<HostValue>& params) {
            const CallResult r = component.call(method, params);
            return r.ok && r.result.type == BaseNativeAPI::VTYPE_BOOL && r.result.flag;
        };
        auto set = [&](const Text& key, const HostValue& value) {
            return ok(u"SetParameter", {HostValue::string(key), value});
        };
        auto lastError = [&] {
            const CallResult r = component.call(u"GetLastError", {HostValue::empty()});
            return testhost::toUtf8(r.params.empty() ? Text() : r.params[0].text);
        };
        const CallResult page = component.call(u"GetParameters", {HostValue::empty()});
        ASSERT_TRUE(page.ok);
        const Text key = u16(terminal.comPort().substr(3));
        EXPECT_NE(page.params[0].text.find(u"<Item Value=\"" + key + u"\">" + u16(terminal.comPort()) + u"</Item>"),
                  Text::npos);
        ASSERT_TRUE(set(u"Model", HostValue::string(u"1")));
        ASSERT_TRUE(set(u"Port", HostValue::string(key)));
        ASSERT_TRUE(set(u"IR", HostValue::boolean(false)));
        ASSERT_TRUE(set(u"Baudrate", HostValue::i4(1)));
        ASSERT_TRUE(set(u"Destination", HostValue::i4(1)));
        ASSERT_TRUE(set(u"Source", HostValue::i4(1)));
        ASSERT_TRUE(set(u"ClearAfterDownload", HostValue::boolean(false)));
        const CallResult opened = component.call(u"Open", {HostValue::empty()});
        ASSERT_TRUE(opened.ok && opened.result.flag) << lastError();
        const Text id = opened.params[0].text;

        ASSERT_TRUE(ok(u"UploadTable", {HostValue::string(id), HostValue::string(qvhost::portion(0, 3)),
                                        HostValue::string(u"first")}))
            << lastError();
        ASSERT_TRUE(ok(u"UploadTable", {HostValue::string(id), HostValue::string(qvhost::portion(3, 5)),
                                        HostValue::string(u"last")}))
            << lastError();
        const std::string dump = terminal.dump();
        EXPECT_NE(dump.find("database 1: 5 records"), std::string::npos) << dump;

        const CallResult down = component.call(u"DownloadTable", {HostValue::string(id), HostValue::empty()});
        ASSERT_TRUE(down.ok && down.result.flag) << lastError();
        EXPECT_EQ(down.params[1].text, qvhost::tableXml(qvhost::kGoods));

        const CallResult serial = component.call(u"GetSerialNumber", {HostValue::string(id), HostValue::empty()});
        EXPECT_EQ(serial.params[1].text, Text(u"QV7700123"));
        EXPECT_TRUE(ok(u"Close", {HostValue::string(id)}));
    }
    EXPECT_TRUE(memory.clean()) << memory.report();
}

// ---------------------------------------------------------------- the C program

// Runs the C check program with these arguments and collects its output.
winrig::ProgramRun runCheck(const std::vector<std::string>& args) {
    std::vector<std::string> line{dll()};
    line.insert(line.end(), args.begin(), args.end());
    return winrig::runProgram(QUORVIN_CAPI_CHECK, line, 240);
}

// Every scenario of the C program in one Windows process: without a
// terminal, with the simulated DOS terminal on a COM port, with a second one
// that sends the longest texts and longer ones (and files with longer lines
// than a record can have), one with scripted faults, one whose counts
// differ from its records or are refused, one that takes text
// files (and none of a file with a line of more than eight fields), the port
// names.
TEST(QuorvinCInterface, WithoutTerminalWithADosTerminalAndThePortNames) {
    Rig rig;
    const std::string state = winrig::rigTmp() + "/older_capi.txt";
    winrig::writeFile(winrig::windowsPath(state), "B1 4601234567890\t\xCC\xEE\xEB\xEE\xEA\xEE\t89.90\n"
                                                  "B1 short\n"
                                                  "F0 4600000000001\t3\n"
                                                  "F0 a\t\tc\n");
    Simulator terminal(rig, "tam_sim_older", {"--serial", "QVCAPI-000042", "--state", state});
    const std::string folder = winrig::newFolder("capi");
    winrig::writeFile(winrig::windowsPath(folder + "/upload.txt"), "u1\tone\r\nu2\ttwo\r\n");
    const std::string longState = winrig::rigTmp() + "/older_capi_long.txt";
    winrig::writeFile(winrig::windowsPath(longState),
                      "B1 " + std::string(254, 'R') + "\nB2 " + std::string(300, 'r') + "\n");
    for (const std::size_t n : {300, 8192, 64000})
        winrig::writeFile(winrig::windowsPath(folder + "/long" + std::to_string(n) + ".txt"),
                          std::string(n, 'L') + "\r\nnext\r\n");
    Simulator longTexts(rig, "tam_sim_older",
                        {"--serial", std::string(260, 'S'), "--state", longState, "--fault",
                         "answer:1:GCS:" + std::string(260, 'T'), "--fault", "garbage:1:GST"});
    // Records whose values would split, downloads that break off (see the
    // C program's header for what it expects).
    const std::string transferState = winrig::rigTmp() + "/older_capi_transfers.txt";
    std::string records;
    for (int i = 1; i <= 5; ++i)
        records += "B1 r" + std::to_string(i) + "\ta\nF0 d" + std::to_string(i) + "\n";
    winrig::writeFile(winrig::windowsPath(transferState), records);
    Simulator transfers(rig, "tam_sim_older",
                        {"--state", transferState, "--undefined", "2", "--fault", "answer:1:GDB12:ERR", "--fault",
                         "answer:1:GDF02:OVER", "--fault", "answer:1:GDF03:OVER", "--fault", "silence:10:GRC3"});
    // Counts that differ from the records sent or are refused, and a record
    // of ten fields.
    const std::string countState = winrig::rigTmp() + "/older_capi_counts.txt";
    winrig::writeFile(winrig::windowsPath(countState),
                      "B1 a\tb\nB1 1\t2\t3\t4\t5\t6\t7\t8\tNINTH\tTENTH\nB1 c\nB2 x\n"
                      "F0 d1\nF0 d2\nF0 d3\nF0 d4\nF0 d5\n");
    Simulator counts(rig, "tam_sim_older",
                     {"--state", countState, "--fault", "answer:1:GDC0:3", "--fault", "answer:1:GDC0:7", "--fault",
                      "answer:1:GDC0:NAK", "--fault", "answer:1:GRC2:NAK", "--fault", "answer:1:GRC2:ERR"});
    // Text files with lines of up to eight fields and of more.
    Simulator lines(rig, "tam_sim_older");

    const winrig::ProgramRun outcome =
        runCheck({"basic", "serial", terminal.comPort(), winrig::windowsPath(folder), "long", longTexts.comPort(),
                  winrig::windowsPath(folder), "transfers", transfers.comPort(), winrig::windowsPath(folder),
                  "counts", counts.comPort(), winrig::windowsPath(folder), "lanfiles", winrig::windowsPath(folder), "filelines", lines.comPort(), winrig::windowsPath(folder),
                  "ports", terminal.comPort()});
    EXPECT_EQ(outcome.status, 0u) << outcome.output;
    EXPECT_NE(outcome.output.find("CHECKS "), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find(" FAILED 0"), std::string::npos) << outcome.output;

    const std::string dump = terminal.dump();
    EXPECT_NE(dump.find("database 2: 2 records\n  [k1\tv1\t]\n  [k2\t\tw2\t]\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("database 3: 2 records\n  [u1\t]\n  [u2\t]\n"), std::string::npos) << dump;
    EXPECT_EQ(winrig::readFile(winrig::windowsPath(folder + "/doc0.txt")), "4600000000001\t3\r\na\t\tc\r\n");
    const std::string transferDump = transfers.dump();
    EXPECT_NE(transferDump.find("database 3: 1 records\n  [k3\ta b\t]\n"), std::string::npos) << transferDump;
    EXPECT_NE(transferDump.find("document 0: 5 records"), std::string::npos) << transferDump;
    const std::string countDump = counts.dump();
    EXPECT_NE(countDump.find("database 1: 3 records"), std::string::npos) << countDump;
    EXPECT_NE(countDump.find("document 0: 5 records"), std::string::npos) << countDump;
    // Only the file whose lines all fit a record reached the terminal, byte for byte.
    const std::string linesDump = lines.dump();
    EXPECT_NE(linesDump.find("database 1: 4 records\n  [1\t2\t3\t4\t5\t6\t7\t8]\n  [k\t\t\t\t\t\t\tz]\n"
                             "  [\tb\t\t\t]\n  [m\tn\to\tp\tq\tr\ts\tt\t\t\t]\n"),
              std::string::npos)
        << linesDump;
}

}  // namespace
