/*
 * Carries a simulator program from its arguments to its exit. start strips the shared options and
 * loads the state, prepareSignals blocks the signals and notes the parent, and runUntilSignal then
 * takes those signals one at a time and writes dumps. prepareSignals must run before
 * runUntilSignal, which compares the current parent with the one noted there.
 */
#include "SimProgram.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <unistd.h>

namespace sim::program {

const char* const CommonHelp =
    "  --state FILE        start from a terminal dump (the format the dump writes)\n"
    "  --dump FILE         write dumps to FILE (else to stdout between DUMP BEGIN/DUMP END)\n"
    "  --max-seconds N     end after N seconds at the latest (default 3600)\n"
    "Signals: SIGUSR1 dumps the terminal; SIGTERM/SIGINT/SIGHUP end the program after a last dump.\n"
    "The program also ends when its parent process ends.\n";

// Options it doesn't know are kept in order for the program itself. args is replaced only on
// success; common may already hold earlier values when a later option fails.
bool takeCommon(std::vector<std::string>& args, Common& common, std::string& message) {
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto next = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        message = a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--state") {
      if (!next(common.stateFile)) return false;
    } else if (a == "--dump") {
      if (!next(common.dumpFile)) return false;
    } else if (a == "--max-seconds") {
      if (!next(v)) return false;
      common.maxSeconds = std::atoi(v.c_str());
      if (common.maxSeconds <= 0) {
        message = "--max-seconds needs a positive number";
        return false;
      }
    } else {
      rest.push_back(a);
    }
  }
  args = rest;
  return true;
}

namespace {
// Blocking and waiting use the same set: sigtimedwait takes only signals that are blocked, and a
// signal outside the set would act in its default way.
sigset_t handledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) sigaddset(&set, s);
  return set;
}
pid_t parentAtStart = 0;
}  // namespace

void prepareSignals() {
  const sigset_t set = handledSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // A write to a closed pipe or socket then fails with an error instead of ending the program.
  std::signal(SIGPIPE, SIG_IGN);
  parentAtStart = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // SIGTERM is blocked by now, so it stays pending until runUntilSignal collects it, and the last
  // dump is still written.
  if (getppid() != parentAtStart) raise(SIGTERM);  // the parent ended before prctl
}

bool initialState(const Common& common, TerminalState& state, std::string& message) {
  if (common.stateFile.empty()) {
    state = defaultState();
    return true;
  }
  std::ifstream in(common.stateFile, std::ios::binary);
  if (!in) {
    message = "can't read " + common.stateFile;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  state = loadState(text.str());
  return true;
}

std::optional<int> start(const char* program, const char* help, std::vector<std::string>& args, Common& common) {
  // Help is looked for first, so it wins even over a malformed option.
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(help, stdout);
      std::fputs(CommonHelp, stdout);
      return 0;
    }
  }
  std::string message;
  if (!takeCommon(args, common, message)) {
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    return 2;
  }
  return std::nullopt;
}

std::optional<int> start(const char* program, const char* help, std::vector<std::string>& args, Common& common,
                         TerminalState& state) {
  // Tests whether there is a value, not whether it is nonzero: the 0 for help ends the program
  // too.
  if (const auto rc = start(program, help, args, common)) return rc;
  std::string message;
  if (!initialState(common, state, message)) {
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    return 2;
  }
  return std::nullopt;
}

// stdout on a pipe is buffered in blocks, so without the flush a waiting reader would not get the
// line.
void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

namespace {
void writeDump(const Common& common, const std::string& text) {
  if (common.dumpFile.empty()) {
    say("DUMP BEGIN");
    std::fputs(text.c_str(), stdout);
    say("DUMP END");
    return;
  }
  // Written beside the target and renamed, so a reader finds the old dump or the new one, not a
  // part. "DUMPED" is printed after the rename as the sign to read it.
  const std::string tmp = common.dumpFile + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::rename(tmp.c_str(), common.dumpFile.c_str());
  say("DUMPED " + common.dumpFile);
}
}  // namespace

// The wait returns at least every 200 ms to check the time limit and the parent. A SIGUSR1 dumps
// and carries on; every other way out of the loop leads to the last dump and "BYE".
int runUntilSignal(const Common& common, const std::function<std::string()>& dump) {
  const sigset_t set = handledSignals();
  const std::time_t end = std::time(nullptr) + common.maxSeconds;
  while (std::time(nullptr) < end) {
    timespec wait{0, 200 * 1000 * 1000};
    const int sig = sigtimedwait(&set, nullptr, &wait);
    if (sig == SIGUSR1) {
      writeDump(common, dump());
      continue;
    }
    if (sig == SIGTERM || sig == SIGINT || sig == SIGHUP) break;
    // A process whose parent has ended is given another parent, so the number changes.
    if (getppid() != parentAtStart) break;
  }
  writeDump(common, dump());
  say("BYE");
  return 0;
}

}  // namespace sim::program
