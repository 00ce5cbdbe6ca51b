// The C program of the C interface (tests/capi/capi_check.c, built for
// Windows) drives tamsel_d_x86_64.dll, one scenario per process: without a
// terminal, with two simulated DOS terminals on Wine COM ports, and with a
// simulated LAN terminal on 127.0.0.1. The rig runs the simulators; the C
// program reaches them only through the DLL's exported functions.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "WinRig.h"

namespace {

using winrig::Rig;
using winrig::SimState;
using winrig::Simulator;

struct Outcome {
    DWORD status = 0xFFFFFFFF;
    std::string output;
};

std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Runs the check program with these arguments and collects its output (it is
// stopped after `limitSeconds`).
Outcome runCheck(const std::vector<std::string>& args, DWORD limitSeconds = 120) {
    Outcome outcome;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return outcome;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    const std::wstring program = wide(winrig::windowsPath(TAM_CAPI_CHECK));
    std::wstring line = L"\"" + program + L"\" \"" + wide(winrig::windowsPath(TAM_TAMSEL_DLL)) + L"\"";
    for (const std::string& a : args)
        line += L" \"" + wide(a) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        outcome.output = "cannot start the check program";
        return outcome;
    }
    const DWORD deadline = GetTickCount() + limitSeconds * 1000;
    char buffer[4096];
    for (;;) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr))
            break;  // the program ended and its output is read
        if (waiting == 0) {
            if (static_cast<LONG>(GetTickCount() - deadline) >= 0)
                break;
            Sleep(10);
            continue;
        }
        DWORD got = 0;
        if (!ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) || got == 0)
            break;
        outcome.output.append(buffer, got);
    }
    if (WaitForSingleObject(process.hProcess, 5000) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 1);
    else
        GetExitCodeProcess(process.hProcess, &outcome.status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(readEnd);
    return outcome;
}

void expectPassed(const Outcome& outcome) {
    EXPECT_EQ(outcome.status, 0u) << outcome.output;
    EXPECT_NE(outcome.output.find("CHECKS "), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find(" FAILED 0"), std::string::npos) << outcome.output;
}

SimState capiState() {
    SimState s = SimState::defaults();
    s.values["serial"] = "Q4SIM-CAPI-07";
    s.values["clock"] = "20260102030405";
    s.values["freeMemory"] = "1234";
    s.values["freeMemorySD"] = "5678";
    s.values["docDelimiter"] = "|";
    s.documents[1] = {"4600000000011|7|3", "4600000000028|x|5|7"};
    s.documents[2] = {"a", "b", "c"};
    s.databases[1].records = {"1;one;10;1"};
    s.databases[2].delimiter = ",";
    s.databases[2].fieldCount = 3;
    s.databases[2].lengths = {10, 5, 7, 0, 0, 0, 0, 0};
    s.databases[2].records = {"k1,n1,v1", "k2,n2,v2"};
    return s;
}

TEST(CInterface, WithoutTerminal) { expectPassed(runCheck({"basic"})); }

TEST(CInterface, DosTerminalsOnComPorts) {
    Rig rig;
    SimState onCard = capiState();
    onCard.databases[2].onSD = true;
    Simulator first(rig, "tam_sim_q4", {"--state", capiState().file("capi1.state")});
    Simulator second(rig, "tam_sim_q4", {"--state", onCard.file("capi2.state")});

    expectPassed(runCheck({"serial", first.comPort(), second.comPort()}));

    // What reached the terminal that the program worked with.
    const std::string dump = first.dump();
    EXPECT_NE(dump.find("buzzer=1213\n"), std::string::npos) << dump;
    const SimState state = SimState::parse(dump);
    EXPECT_EQ(state.databases.at(3).records, (std::vector<std::string>{"p1;u1", "p2;u2"}));
    EXPECT_TRUE(state.documents.at(2).empty());
    EXPECT_TRUE(state.databases.at(1).records.empty());
    // The second terminal was only asked about itself and its databases.
    const SimState other = SimState::parse(second.dump());
    EXPECT_EQ(second.dump().find("buzzer="), std::string::npos);
    EXPECT_EQ(other.documents.at(2).size(), 3u);
}

TEST(CInterface, LanTerminal) {
    Rig rig;
    Simulator lan(rig, "tam_sim_lan", {"--port", "0", "--no-discovery", "--state", capiState().file("capilan.state")});
    expectPassed(runCheck({"lan", "127.0.0.1", std::to_string(lan.tcpPort())}));
}

}  // namespace
