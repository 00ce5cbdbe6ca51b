/*
 * Runs a child program with its stdout on a pipe and reads that output line by line against
 * deadlines. start fills pid_ and out_, readLine feeds waitFor and readDump from buffer_, and
 * terminate ends the child and resets both. Bytes read beyond a line stay in buffer_ for the next
 * call, so calls consume the output in order.
 */
#include "SimProcess.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sim {

SimProcess::~SimProcess() { terminate(); }

bool SimProcess::start(const std::string& program, const std::vector<std::string>& args) {
  int fds[2];
  // With O_CLOEXEC the child keeps only the stdout copy that dup2 makes, not the two original
  // descriptors.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of all, which must stay unchanged until the spawn.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  // The parent then gives up its write end too; while that stayed open, a read would not see the
  // end of the child's output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    pid_ = -1;
    return false;
  }
  out_ = fds[0];
  return true;
}

// Lines already in the buffer are returned even when the time is up or the child has ended. An
// unfinished line without LF is not handed out.
bool SimProcess::readLine(std::string& line, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (out_ < 0 || left.count() <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

// One deadline covers all the lines together. Lines that don't match are dropped and can't be read
// again.
bool SimProcess::waitFor(const std::string& prefix, std::string& line, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (int guard = 0; guard < 100000; ++guard) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !readLine(line, static_cast<int>(left.count()))) return false;
    if (line.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

// The time-out applies to the wait for the start mark and then afresh to each line, so a long dump
// may take longer in all.
bool SimProcess::readDump(std::string& text, int timeoutMs) {
  std::string line;
  if (!waitFor("DUMP BEGIN", line, timeoutMs)) return false;
  text.clear();
  for (int guard = 0; guard < 1000000; ++guard) {
    if (!readLine(line, timeoutMs)) return false;
    if (line == "DUMP END") return true;
    text += line + "\n";
  }
  return false;
}

void SimProcess::signal(int sig) {
  // kill with pid -1 would signal every process the caller may signal, and 0 its own group.
  if (pid_ > 0) ::kill(pid_, sig);
}

// Resets pid_, so a later call, such as the destructor's, returns -1 at once. Output that arrives
// during the wait is read and dropped.
int SimProcess::terminate(int timeoutMs) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool done = false;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      done = true;
      break;
    }
    // Keep reading the child's output so that it never blocks on a full pipe.
    std::string ignored;
    readLine(ignored, 20);
  }
  if (!done) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    status = -1;
  }
  pid_ = -1;
  if (out_ >= 0) ::close(out_);
  out_ = -1;
  return status;
}

}  // namespace sim
