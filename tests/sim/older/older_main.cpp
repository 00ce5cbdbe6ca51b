// tam_sim_older: an older DOS terminal (three-letter command protocol) on a
// pseudo-terminal.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "OlderPty.h"
#include "SimProgram.h"

namespace {
const char* const Help =
    "Usage: tam_sim_older [options]\n"
    "A simulated older DOS terminal on a pseudo-terminal. Prints \"PORT <name>\" (the slave path\n"
    "without /dev/, the name the driver's port takes), \"PTY <slave path>\" and \"READY\".\n"
    "  --fault KIND:COUNT[:PREFIX[:WORD]]  scripted fault for the next COUNT commands that begin\n"
    "                      with PREFIX (empty: any); KIND: silence (no reply), nak (NAK), badcrc\n"
    "                      (record answer with a wrong checksum), answer (reply WORD instead, e.g.\n"
    "                      ERR, FULL, NTD, ERF0, ACK3), garbage (300 bytes without CR), partial\n"
    "                      (WORD, else x, without CR: a reply that breaks off), late (carried out\n"
    "                      and answered after WORD milliseconds: a slow terminal).\n"
    "                      Repeatable; applied in order.\n"
    "  --baud N            emulate a line of N bit/s in both directions\n"
    "  --cradle N          the terminal sits in an IR cradle listening at N bit/s\n"
    "  --cradle-silent     the cradle never answers\n"
    "  --serial TEXT       serial number; --version-reply ACK|DLL|SHX reply to the version check\n"
    "  --undefined N       database N (1..3) is not defined\n"
    "  --state FILE        start with records: lines \"B<n> <record>\" (database n) or\n"
    "                      \"F<n> <record>\" (document n), the record as its line bytes\n";

bool loadState(const std::string& file, older::TerminalState& state) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() < 3 || line[2] != ' ') continue;
        const int n = line[1] - '0';
        if (line[0] == 'B' && n >= 1 && n <= 3) state.databases[static_cast<std::size_t>(n - 1)].push_back(line.substr(3));
        if (line[0] == 'F' && n >= 0 && n <= 9) state.documents[static_cast<std::size_t>(n)].push_back(line.substr(3));
    }
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    sim::program::Common common;
    if (const auto rc = sim::program::start("tam_sim_older", Help, args, common)) return *rc;
    older::TerminalState state;
    if (!common.stateFile.empty() && !loadState(common.stateFile, state)) {
        std::fprintf(stderr, "tam_sim_older: can't read %s\n", common.stateFile.c_str());
        return 2;
    }
    unsigned baud = 0;
    unsigned cradle = 0;
    bool cradleSilent = false;
    std::vector<older::Fault> faults;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        const std::string v = hasValue ? args[i + 1] : std::string();
        if (a == "--cradle-silent") {
            cradleSilent = true;
            continue;
        }
        if (a == "--fault" && hasValue) {
            older::Fault f;
            if (!older::Fault::parse(v, f)) {
                std::fprintf(stderr, "tam_sim_older: bad fault '%s'\n", v.c_str());
                return 2;
            }
            faults.push_back(f);
        } else if (a == "--baud" && hasValue) {
            baud = static_cast<unsigned>(std::atoi(v.c_str()));
        } else if (a == "--cradle" && hasValue) {
            cradle = static_cast<unsigned>(std::atoi(v.c_str()));
        } else if (a == "--serial" && hasValue) {
            state.serial = v;
        } else if (a == "--version-reply" && hasValue) {
            state.versionReply = v;
        } else if (a == "--undefined" && hasValue) {
            const int n = std::atoi(v.c_str());
            if (n >= 1 && n <= 3) state.defined[static_cast<std::size_t>(n - 1)] = false;
        } else {
            std::fprintf(stderr, "tam_sim_older: unknown option '%s' (see --help)\n", a.c_str());
            return 2;
        }
        ++i;
    }
    if (cradleSilent && cradle == 0) cradle = 115200;

    sim::program::prepareSignals();
    older::OlderTerminal terminal(state);
    for (const auto& f : faults) terminal.addFault(f);
    older::OlderPty pty(terminal, baud);
    if (cradle != 0) pty.line().setCradle(cradle, cradleSilent);
    sim::program::say("PORT " + pty.portName());
    sim::program::say("PTY " + pty.slavePath());
    sim::program::say("READY");
    const int rc = sim::program::runUntilSignal(common, [&] {
        std::string text = terminal.dump();
        for (const auto& ex : terminal.log()) text += "exchange [" + older::OlderTerminal::printable(ex.command) + "] -> [" +
                                 older::OlderTerminal::printable(ex.reply) + "]\n";
        return text;
    });
    pty.stop();
    return rc;
}
