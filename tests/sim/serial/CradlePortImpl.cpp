/*
 * Carries a port's writes through a simulated cradle to a terminal and queues what comes back for
 * the next read. The whole exchange runs inside the write, under the rig's mutex, with the baud
 * rate and RTS level in force at that moment. Speed and RTS therefore have to be set before the
 * bytes they apply to are written.
 */
#include "CradlePortImpl.h"

namespace sim {

CradlePortImpl::CradlePortImpl(std::shared_ptr<CradleRig> rig, const std::string& port, std::uint64_t baudrate)
    : PortImpl(port, baudrate, Serial::eightbits, Serial::parityNone, Serial::stopBitsOne, Serial::flowControlNone),
      rig_(std::move(rig)) {}

void CradlePortImpl::open() {
  if (port_.empty()) {
    setLastError(Serial::kErrorOwnRefusal, "Port name empty!");
    return;
  }
  resetLastError();
  isOpen_ = true;
}

std::size_t CradlePortImpl::available() {
  std::lock_guard<std::mutex> lock(rig_->mutex);
  return rig_->toHost.size();
}

// The time-out is ignored, since waiting would bring nothing that the last write has not queued.
// The mutex must not be held here: available() locks it, and std::mutex is not recursive.
bool CradlePortImpl::waitReadable(std::uint32_t) { return isOpen_ && available() > 0; }

std::size_t CradlePortImpl::read(std::uint8_t* buffer, std::size_t size) {
  if (!isOpen_) return 0;
  std::lock_guard<std::mutex> lock(rig_->mutex);
  std::size_t n = 0;
  while (n < size && !rig_->toHost.empty()) {
    buffer[n++] = rig_->toHost.front();
    rig_->toHost.pop_front();
  }
  return n;
}

std::size_t CradlePortImpl::write(const std::uint8_t* data, std::size_t length) {
  if (!isOpen_) return 0;
  std::lock_guard<std::mutex> lock(rig_->mutex);
  const uint32_t speed = static_cast<uint32_t>(baudrate_);
  const auto out = rig_->cradle.fromHost(speed, rig_->rts, std::string(reinterpret_cast<const char*>(data), length));
  std::string back = out.toHost;
  // The terminal's answer returns at the same speed, after any bytes the cradle itself sent back.
  if (!out.toTerminal.empty()) back += rig_->cradle.fromTerminal(speed, rig_->line.feed(out.toTerminal));
  rig_->toHost.insert(rig_->toHost.end(), back.begin(), back.end());
  // Reports the full length even if the cradle ignored the bytes, as a real line gives no sign
  // that nobody listened.
  return length;
}

void CradlePortImpl::flushInput() {
  std::lock_guard<std::mutex> lock(rig_->mutex);
  rig_->toHost.clear();
}

void CradlePortImpl::setRTS(bool level) {
  std::lock_guard<std::mutex> lock(rig_->mutex);
  rig_->rts = level;
}

void CradlePortImpl::setDTR(bool level) {
  std::lock_guard<std::mutex> lock(rig_->mutex);
  rig_->dtr = level;
}

}  // namespace sim
