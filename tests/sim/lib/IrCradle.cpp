/*
 * Steps through the host's command bytes one at a time, keeping its place between calls so a
 * command may arrive split, and gates the data both ways by the link speed that command sets.
 */
#include "IrCradle.h"

namespace sim {

uint32_t IrCradle::speedOfCode(char code) {
  switch (code) {
    case '2': return 9600;
    case '3': return 19200;
    case '4': return 38400;
    case '5': return 57600;
    case '6': return 115200;
    default: return 0;
  }
}

IrCradle::Output IrCradle::fromHost(uint32_t speed, bool rts, const std::string& bytes) {
  Output out;
  if (rts) {
    // Data mode: the terminal hears the host only at the link speed.
    if (linkSpeed_ != 0 && speed == linkSpeed_) out.toTerminal = bytes;
    return out;
  }
  for (char c : bytes) {
    // Recorded before the speed check, so probes at a foreign speed are listed too.
    if (c == '\x0F') probes_.push_back(speed);
    if (speed != ownSpeed_) continue;  // noise at a foreign speed
    switch (mode_) {
      case Mode::Idle:
        if (c == '\x0F') out.toHost.push_back('\x0F');
        else if (c == '\x07') mode_ = Mode::SpeedCode;
        break;
      case Mode::SpeedCode:
        chosen_ = speedOfCode(c);
        mode_ = chosen_ != 0 ? Mode::Commit : Mode::Idle;
        break;
      case Mode::Commit:
        // Any other byte drops the chosen speed and leaves the link as it was.
        if (c == 'Q') {
          linkSpeed_ = chosen_;
          ++configurations_;
        }
        mode_ = Mode::Idle;
        break;
    }
  }
  return out;
}

std::string IrCradle::fromTerminal(uint32_t speed, const std::string& bytes) const {
  if (linkSpeed_ == 0 || speed != linkSpeed_) return {};
  return bytes;
}

}  // namespace sim
