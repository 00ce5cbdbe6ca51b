// What the simulator programs share: the options every one takes, start-up
// (state file, parent-death signal) and the main loop that waits for signals:
// SIGUSR1 writes the dump of the terminal, SIGTERM, SIGINT and SIGHUP end the
// program (after a last dump), and so do the end of the parent process and
// the life-time limit.
#pragma once

#include "SimTerminal.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sim::program {

struct Common {
  std::string stateFile;  // --state FILE: start from this dump
  std::string dumpFile;   // --dump FILE: where dumps go (else stdout between DUMP BEGIN / DUMP END)
  int maxSeconds = 3600;  // --max-seconds N: the program ends after N seconds at the latest
};

// Takes the common options out of args (the rest stays). False with a message
// on a malformed option.
bool takeCommon(std::vector<std::string>& args, Common& common, std::string& message);

// The start every simulator program makes: with "--help" or "-h" among the
// arguments it prints `help` and CommonHelp and gives 0; else it takes the
// common options out of args and reads the initial state, printing
// "<program>: <message>" to stderr and giving 2 when either fails. nullopt:
// the program goes on.
std::optional<int> start(const char* program, const char* help, std::vector<std::string>& args, Common& common,
                         TerminalState& state);
// The same for a simulator with its own kind of state: --state is left in
// common.stateFile for the program to read.
std::optional<int> start(const char* program, const char* help, std::vector<std::string>& args, Common& common);

// Blocks the handled signals (call before any thread starts) and asks for
// SIGTERM when the parent ends.
void prepareSignals();

// The terminal state to start with: the state file, else the default terminal.
bool initialState(const Common& common, TerminalState& state, std::string& message);

// Prints a line to stdout and flushes it.
void say(const std::string& line);

// Waits for signals until the end; every SIGUSR1 writes dump(). Returns 0.
int runUntilSignal(const Common& common, const std::function<std::string()>& dump);

extern const char* const CommonHelp;

}  // namespace sim::program
