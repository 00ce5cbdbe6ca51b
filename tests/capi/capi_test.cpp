// Runs the C program tamsel_capi_check against libtamsel, one scenario per
// process: without a terminal, with two simulated DOS terminals on ptys, and
// with a simulated LAN terminal on loopback. The simulators run here; the C
// program reaches them only through the driver's exported functions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "LanTerminal.h"
#include "PtyTerminal.h"
#include "SimTerminal.h"

extern char** environ;

namespace {

struct Outcome {
    int status = -1;  // exit status, or -1 when the program did not end by itself
    std::string output;
};

// Runs the check program with these arguments; its output is collected until
// it ends (killed after `limitSeconds`).
Outcome runCheck(const std::vector<std::string>& args, int limitSeconds = 120) {
    Outcome outcome;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return outcome;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    std::vector<std::string> all{TAMSEL_CAPI_CHECK, TAMSEL_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, TAMSEL_CAPI_CHECK, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        outcome.output = "cannot start " TAMSEL_CAPI_CHECK;
        return outcome;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            ended = true;
            break;
        }
        outcome.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (!ended)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (ended && WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    return outcome;
}

void expectPassed(const Outcome& outcome) {
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("CHECKS "), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find(" FAILED 0"), std::string::npos) << outcome.output;
}

sim::TerminalState capiState() {
    sim::TerminalState state = sim::defaultState();
    state.serial = "Q4SIM-CAPI-07";
    state.clock = "20260102030405";
    state.freeMemory = 1234;
    state.freeMemorySD = 5678;
    state.docDelimiter = "|";
    state.documents[1].records = {"4600000000011|7|3", "4600000000028|x|5|7"};
    state.documents[2].records = {"a", "b", "c"};
    state.databases[1].records = {"1;one;10;1"};
    state.databases[2].delimiter = ",";
    state.databases[2].fieldCount = 3;
    state.databases[2].fieldLength = {{10, 5, 7, 0, 0, 0, 0, 0}};
    state.databases[2].records = {"k1,n1,v1", "k2,n2,v2"};
    return state;
}

TEST(CInterface, WithoutTerminal) { expectPassed(runCheck({"basic"})); }

TEST(CInterface, DosTerminalsOnSerialLines) {
    sim::Terminal first(capiState());
    sim::TerminalState onCard = capiState();
    onCard.databases[2].onSD = true;
    sim::Terminal second(onCard);
    sim::PtyTerminal pty1(first, sim::PtyTerminal::Options{});
    sim::PtyTerminal pty2(second, sim::PtyTerminal::Options{});
    ASSERT_TRUE(pty1.start()) << pty1.error();
    ASSERT_TRUE(pty2.start()) << pty2.error();

    expectPassed(runCheck({"serial", pty1.slavePath(), pty2.slavePath()}));

    // What reached the terminal that the program worked with.
    const sim::TerminalState state = first.snapshot();
    ASSERT_EQ(state.buzzer.size(), 1u);
    EXPECT_EQ(state.buzzer[0].a, 1);
    EXPECT_EQ(state.buzzer[0].b, 2);
    EXPECT_EQ(state.buzzer[0].c, 1);
    EXPECT_EQ(state.buzzer[0].d, 3);
    // Null and empty fields are empty; empty fields at the end are left out.
    EXPECT_EQ(state.databases.at(3).records, (std::vector<std::string>{"p1;u1", "p2;u2"}));
    EXPECT_TRUE(state.documents.at(2).records.empty());
    EXPECT_TRUE(state.databases.at(1).records.empty());
    // The second terminal was only asked about itself and its databases.
    EXPECT_TRUE(second.snapshot().buzzer.empty());
    EXPECT_EQ(second.snapshot().documents.at(2).records.size(), 3u);
}

TEST(CInterface, LanTerminal) {
    sim::Terminal terminal(capiState());
    sim::LanTerminal lan(terminal, sim::LanTerminal::Options::freePortNoDiscovery());
    ASSERT_TRUE(lan.start()) << lan.error();

    expectPassed(runCheck({"lan", "127.0.0.1", std::to_string(lan.tcpPort())}));
}

}  // namespace
