// A Q4 DOS terminal on a pseudo-terminal: a thread reads the master side,
// answers through Q4Line and writes the answers back, optionally one byte at
// a time with a pause that emulates a line speed. The driver opens the slave
// path like a serial port.
#pragma once

#include "Q4Line.h"
#include "SimTerminal.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace sim {

class PtyTerminal {
public:
  struct Options {
    unsigned byteDelayUs = 0;     // pause after every answer byte (115200 baud: 87)
    unsigned answerDelayMs = 0;   // pause before an answer
    // The whole line at this speed (0: off), as on a real cable: a command's
    // bytes arrive one byte time apart once the line is free, and its answer
    // arrives its own byte times after the command's last byte.
    unsigned lineBaud = 0;
  };

  PtyTerminal(Terminal& terminal, Options options);
  ~PtyTerminal();  // stops the thread and closes the pty

  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  // False when no pty could be made (error() says why).
  bool start();
  void stop();
  const std::string& slavePath() const { return slavePath_; }
  const std::string& error() const { return error_; }
  Q4Line& line() { return line_; }

  // Microseconds per byte for a line speed (10 bits per byte).
  static unsigned byteDelayFor(unsigned baud) { return baud ? 10'000'000u / baud : 0; }

private:
  void run();
  void writeAnswer(const std::string& bytes);

  Terminal& terminal_;
  Options options_;
  Q4Line line_;
  int master_ = -1;
  int slaveKeep_ = -1;  // keeps the slave side alive between the driver's opens
  int wake_[2] = {-1, -1};
  std::chrono::steady_clock::time_point lineFree_{};  // lineBaud: when the line is idle again
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::string slavePath_;
  std::string error_;
};

}  // namespace sim
