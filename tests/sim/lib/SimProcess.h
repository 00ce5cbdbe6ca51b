// Starts a simulator program for a test and reads what it prints. The child
// ends when the test ends: the destructor sends SIGTERM (SIGKILL after a
// time-out), and the simulators also end when their parent ends.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace sim {

// How long a test waits for a line that a simulator program is to print (its
// start-up lines, a dump). The wait ends at once when the program ends, so
// this bounds only a program that hangs: a busy machine may take seconds to
// start one, an emulated one far longer.
constexpr int kLineWaitMs = 60000;

class SimProcess {
public:
  SimProcess() = default;
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  bool start(const std::string& program, const std::vector<std::string>& args);
  // The next line of the child's stdout (without LF); false on time-out or end.
  bool readLine(std::string& line, int timeoutMs);
  // Reads lines until one begins with prefix; false on time-out or end.
  bool waitFor(const std::string& prefix, std::string& line, int timeoutMs);
  // Lines up to "DUMP END" after a "DUMP BEGIN" (stdout dumps).
  bool readDump(std::string& text, int timeoutMs);
  void signal(int sig);
  // SIGTERM, then waits up to timeoutMs (SIGKILL afterwards); the exit status
  // as waitpid reports it, or -1.
  int terminate(int timeoutMs = 5000);
  pid_t pid() const { return pid_; }

private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace sim
