// The terminal's end of a Q4 DOS serial line: collects bytes up to CR, checks
// the frame's checksum (a bad one is answered "ERR13"), lets the terminal
// answer and frames the answer. Scripted faults replace or spoil answers.
#pragma once

#include "SimTerminal.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

struct Fault {
  enum Kind {
    Silence,      // the command is lost: not carried out, no answer
    Nak,          // answered "NAK", not carried out
    BadChecksum,  // carried out, the answer's checksum is spoiled
    Err,          // answered "ERR" + number, not carried out (13: the terminal saw a checksum error)
    Ovr,          // answered "OVR": the terminal breaks off the transfer
    Garbage,      // answered with bytes without CR (the host's read times out)
    Late,         // carried out and answered after `number` milliseconds: a slow terminal
    Twice         // carried out and answered; the same answer comes again in front of the
                  // answer to the next command (a line that gave it twice)
  };
  Kind kind = Silence;
  int count = 1;       // how many matching commands it hits
  std::string prefix;  // command text prefix it applies to; empty: any command
  int number = 0;      // for Err; milliseconds for Late
  int after = 0;       // matching commands that pass untouched first

  // "kind:count[:prefix[:number]]", kind one of silence, nak, badcrc, err, ovr, garbage, late, twice.
  static bool parse(const std::string& text, Fault& out);
};

// A fault of `kind` hitting `count` commands that start with `prefix`.
inline Fault fault(Fault::Kind kind, int count, const std::string& prefix = std::string(), int number = 0) {
  Fault f;
  f.after = 0;
  f.kind = kind;
  f.count = count;
  f.prefix = prefix;
  f.number = number;
  return f;
}

// One exchange as the line saw it.
struct Exchange {
  std::string command;  // text without checksum and CR; raw bytes when the frame was bad
  bool frameOk = true;
  std::string answer;   // answer text sent (without checksum and CR); empty: none
};

class Q4Line {
public:
  explicit Q4Line(Terminal& terminal) : terminal_(terminal) {}

  // Bytes from the host; returns the bytes the terminal sends back.
  std::string feed(const std::string& bytes);

  void addFault(const Fault& fault);
  void clearFaults();
  std::vector<Exchange> log() const;
  // The command texts of the log, in order.
  std::vector<std::string> commands() const;
  void clearLog();

  // A command of more bytes than this without CR is dropped (noise on the line).
  static constexpr std::size_t MaxFrame = 65536;

private:
  std::string answerFrame(const std::string& frame, unsigned& lateMs);

  Terminal& terminal_;
  mutable std::mutex mutex_;
  std::string pending_;
  std::deque<Fault> faults_;
  std::string repeat_;  // an answer given twice: its copy, sent before the next answer
  std::vector<Exchange> log_;
};

}  // namespace sim
