/*
 * Turns the host's byte stream into answers. feed gathers bytes until CR and hands each frame to
 * answerFrame, which checks it, looks for a scripted fault that matches, and otherwise asks the
 * terminal. Pending bytes, faults, the log and the held-back copy share one mutex, so a test can
 * script faults or read the log while another thread feeds the line.
 */
#include "Q4Line.h"

#include "Q4Frame.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace sim {

// Cuts at the first three colons, so the fourth part takes whatever is left. "late:2:GREC:500"
// gives kind Late, count 2, prefix "GREC" and number 500. An unknown kind returns false before out
// is touched; the checks at the end fail after out has been filled.
bool Fault::parse(const std::string& text, Fault& out) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t end = i < 3 ? text.find(':', start) : std::string::npos;
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  static const std::pair<const char*, Kind> kinds[] = {{"silence", Silence}, {"nak", Nak}, {"badcrc", BadChecksum},
                                                       {"err", Err},         {"ovr", Ovr}, {"garbage", Garbage},
                                                       {"late", Late},       {"twice", Twice}};
  bool found = false;
  for (const auto& [name, kind] : kinds) {
    if (parts[0] == name) {
      out.kind = kind;
      found = true;
    }
  }
  if (!found) return false;
  // An absent or empty count means 1. Text that is no number becomes 0 and fails the check below.
  out.count = parts.size() > 1 && !parts[1].empty() ? std::atoi(parts[1].c_str()) : 1;
  out.prefix = parts.size() > 2 ? parts[2] : std::string();
  out.number = parts.size() > 3 ? std::atoi(parts[3].c_str()) : 0;
  return out.count > 0 && ((out.kind != Err && out.kind != Late) || parts.size() > 3);
}

void Q4Line::addFault(const Fault& fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.push_back(fault);
}

void Q4Line::clearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

std::vector<Exchange> Q4Line::log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

std::vector<std::string> Q4Line::commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  out.reserve(log_.size());
  for (const auto& ex : log_) out.push_back(ex.command);
  return out;
}

void Q4Line::clearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

std::string Q4Line::feed(const std::string& bytes) {
  std::string out;
  // Gathered under the lock but slept after it is released, so that addFault and log on other
  // threads don't wait for a slow answer. Several late frames in one call add up.
  unsigned lateMs = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (char c : bytes) {
      pending_.push_back(c);
      // The two checksum bytes are never CR, so the first CR after at least
      // three bytes ends the frame; a lone CR is noise.
      if (c == Q4::CR) {
        if (pending_.size() >= Q4::TrailerSize) out += answerFrame(pending_, lateMs);
        pending_.clear();
      } else if (pending_.size() > MaxFrame) {
        pending_.clear();
      }
    }
  }
  // A slow terminal: the line's thread waits, and what the host sends
  // meanwhile waits its turn.
  if (lateMs != 0) std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
  return out;
}

// Runs with mutex_ held by feed. A frame that fails its check is logged and answered here; it
// neither reaches the terminal nor uses up a fault.
std::string Q4Line::answerFrame(const std::string& frame, unsigned& lateMs) {
  Exchange ex;
  // The copy of an answer given twice goes first.
  std::string copy;
  // The swap empties repeat_, so the copy goes out once, even when this command is itself met with
  // silence.
  copy.swap(repeat_);
  const auto text = Q4::unframe(frame);
  if (!text) {
    ex.command = frame;
    ex.frameOk = false;
    ex.answer = "ERR13";
    log_.push_back(ex);
    std::string a = ex.answer;
    Q4::addCRC(a);
    return copy + a;
  }
  ex.command = *text;
  terminal_.commandArrived(ex.command);

  // The first fault in script order that matches decides. One that still has commands to let
  // through counts this one off and ends the search, so later faults don't see it: with after 2
  // and count 1, the third matching command is hit.
  Fault* fault = nullptr;
  for (auto& f : faults_) {
    if (f.count > 0 && ex.command.compare(0, f.prefix.size(), f.prefix) == 0) {
      if (f.after > 0) {
        --f.after;
        break;
      }
      fault = &f;
      break;
    }
  }
  Fault::Kind kind = Fault::Silence;
  int number = 0;
  const bool faulty = fault != nullptr;
  if (faulty) {
    // Copied out first, because the fault lives in the deque and is erased when its count reaches
    // 0.
    kind = fault->kind;
    number = fault->number;
    if (--fault->count == 0) {
      for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (&*it == fault) {
          faults_.erase(it);
          break;
        }
      }
    }
  }

  std::string reply;
  if (!faulty) {
    ex.answer = terminal_.answerQ4(ex.command);
    if (!ex.answer.empty()) {
      reply = ex.answer;
      Q4::addCRC(reply);
    }
  } else {
    switch (kind) {
      case Fault::Silence:
        break;
      case Fault::Nak:
        ex.answer = "NAK";
        break;
      case Fault::Err: {
        ex.answer = "ERR";
        if (number < 10) ex.answer += '0';
        ex.answer += std::to_string(number);
        break;
      }
      case Fault::Ovr:
        terminal_.breakTransfer();
        ex.answer = "OVR";
        break;
      case Fault::BadChecksum:
        ex.answer = terminal_.answerQ4(ex.command);
        if (ex.answer.empty()) ex.answer = "ACK";
        reply = ex.answer;
        Q4::addCRC(reply);
        // Size minus 3 is the first checksum byte, in front of the second one and CR. A byte 0x57
        // would turn into 0x0D, a CR that ends the frame too early, so 0x0C is sent instead.
        reply[reply.size() - 3] = static_cast<char>(reply[reply.size() - 3] ^ 0x5A);
        if (reply[reply.size() - 3] == Q4::CR) reply[reply.size() - 3] = 0x0C;
        break;
      case Fault::Garbage:
        reply = "\x01\x02garbage";
        ex.answer = reply;
        break;
      case Fault::Late:
        ex.answer = terminal_.answerQ4(ex.command);
        lateMs += static_cast<unsigned>(number);
        break;
      case Fault::Twice:
        ex.answer = terminal_.answerQ4(ex.command);
        break;
    }
    // Garbage and BadChecksum have already filled reply and must not be framed again.
    if (reply.empty() && !ex.answer.empty()) {
      reply = ex.answer;
      Q4::addCRC(reply);
    }
    if (kind == Fault::Twice) repeat_ = reply;
  }
  log_.push_back(ex);
  return copy + reply;
}

}  // namespace sim
