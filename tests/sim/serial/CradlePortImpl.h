// A serial port implementation whose far end is an IR cradle with a Q4
// terminal behind it: what the driver writes goes through the cradle at the
// port's current speed and RTS level; the terminal's answers come back
// through the cradle and are read by the port. Everything happens at once on
// the write, so a read finds the answer or nothing (as after a time-out).
#pragma once

#include "IrCradle.h"
#include "Q4Line.h"
#include "SimTerminal.h"
#include "serial/PortImpl.h"

#include <deque>
#include <memory>
#include <mutex>

namespace sim {

// The cradle and the terminal behind it, shared by the test and the port.
struct CradleRig {
  explicit CradleRig(uint32_t cradleSpeed = 115200) : cradle(cradleSpeed), line(terminal) {}
  Terminal terminal;
  IrCradle cradle;
  Q4Line line;
  std::mutex mutex;
  std::deque<uint8_t> toHost;
  bool rts = false;
  bool dtr = false;
};

class CradlePortImpl : public Serial::Port::PortImpl {
public:
  explicit CradlePortImpl(std::shared_ptr<CradleRig> rig, const std::string& port = "CRADLE0",
                          std::uint64_t baudrate = 115200);

  void open() override;
  void close() override { isOpen_ = false; }
  std::size_t available() override;
  bool waitReadable(std::uint32_t timeoutMs) override;
  std::size_t read(std::uint8_t* buffer, std::size_t size) override;
  std::size_t write(const std::uint8_t* data, std::size_t length) override;
  void reconfigurePort() override {}
  void flush() override {}
  void flushInput() override;
  void flushOutput() override {}
  void sendBreak(int) override {}
  void setBreak(bool) override {}
  void setRTS(bool level) override;
  void setDTR(bool level) override;
  bool waitForChange() override { return false; }
  bool getCTS() override { return false; }
  bool getDSR() override { return false; }
  bool getRI() override { return false; }
  bool getCD() override { return false; }

private:
  std::shared_ptr<CradleRig> rig_;
};

}  // namespace sim
