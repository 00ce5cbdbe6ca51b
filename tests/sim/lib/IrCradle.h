// The IR cradle between a serial port and a terminal. With RTS off the cradle
// listens for its own commands, and only at its own line speed: 0x0F is
// answered with 0x0F (presence), 0x07 followed by a speed code ('2' 9600,
// '3' 19200, '4' 38400, '5' 57600, '6' 115200) and 'Q' switches the link to
// the terminal to that speed. With RTS on, bytes sent at the link speed pass
// to the terminal and its answers come back; at any other speed the cradle
// sees noise and passes nothing.
//
// A pure state machine: a fake serial port feeds it (speed, RTS, bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class IrCradle {
public:
  explicit IrCradle(uint32_t ownSpeed = 115200) : ownSpeed_(ownSpeed) {}

  struct Output {
    std::string toHost;      // bytes the cradle sends back to the serial port
    std::string toTerminal;  // bytes passed on to the terminal
  };

  // Bytes the host wrote while its port ran at `speed` with RTS at `rts`.
  Output fromHost(uint32_t speed, bool rts, const std::string& bytes);
  // Bytes the terminal sent; what reaches a host reading at `speed`.
  std::string fromTerminal(uint32_t speed, const std::string& bytes) const;

  // Inspection.
  uint32_t ownSpeed() const { return ownSpeed_; }
  uint32_t linkSpeed() const { return linkSpeed_; }  // 0 until configured with 'Q'
  bool configured() const { return linkSpeed_ != 0; }
  const std::vector<uint32_t>& probes() const { return probes_; }  // speeds of every 0x0F seen
  int configurations() const { return configurations_; }

  static uint32_t speedOfCode(char code);  // 0 for an unknown code

private:
  enum class Mode { Idle, SpeedCode, Commit };

  uint32_t ownSpeed_;
  uint32_t linkSpeed_ = 0;
  uint32_t chosen_ = 0;
  Mode mode_ = Mode::Idle;
  std::vector<uint32_t> probes_;
  int configurations_ = 0;
};

}  // namespace sim
