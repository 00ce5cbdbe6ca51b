// The RDP relay server on a loopback address, in front of one terminal:
// answers RDPRequest ping, database parameters and put; LANRequest requests
// sent on the relay connection (clears, gets and puts) are passed to the
// terminal, which answers them as a LAN terminal does.
#pragma once

#include "LanDevice/LanRequest.h"
#include "Net.h"
#include "RdpRequest.h"
#include "SimTerminal.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class RdpRelay {
public:
  struct Options {
    std::string address = "127.0.0.1";
    uint16_t port = 0;  // 0: any free port
  };

  RdpRelay(Terminal& terminal, Options options);
  ~RdpRelay();
  RdpRelay(const RdpRelay&) = delete;
  RdpRelay& operator=(const RdpRelay&) = delete;

  bool start();
  void stop();
  uint16_t port() const { return port_; }
  const std::string& error() const { return error_; }

  // Ping status: 0 reachable, 1 terminal not connected, 2 not in its cradle.
  void setPingStatus(int status) { pingStatus_ = status; }
  // Faults: no answers; answers that begin with other letters than "RDPC";
  // a put answered with this status (-1: the terminal's own).
  void setSilent(bool silent) { silent_ = silent; }
  void setWrongMagic(bool wrong) { wrongMagic_ = wrong; }
  void setForcedPutStatus(int status) { forcedPutStatus_ = status; }
  // Faults of the answers: each carries another command than its request's
  // (an answer to another request); a put is answered with "R" and 15 zero
  // bytes.
  void setOtherCommand(bool other) { otherCommand_ = other; }
  void setBarePutAnswer(bool bare) { barePutAnswer_ = bare; }

  std::vector<RDPRequest> requests() const;
  std::vector<LANRequest> lanRequests() const;  // the LANRequest headers passed on

private:
  void run();
  bool serve(int fd);
  bool answer(int fd, RDPRequest reply, const std::string& data = std::string());

  Terminal& terminal_;
  Options options_;
  int listen_ = -1;
  uint16_t port_ = 0;
  std::vector<int> clients_;
  net::Waker waker_;
  std::atomic<bool> stop_{false};
  std::atomic<int> pingStatus_{0};
  std::atomic<bool> silent_{false};
  std::atomic<bool> wrongMagic_{false};
  std::atomic<int> forcedPutStatus_{-1};
  std::atomic<bool> otherCommand_{false};
  std::atomic<bool> barePutAnswer_{false};
  mutable std::mutex mutex_;
  std::vector<RDPRequest> requests_;
  std::vector<LANRequest> lanRequests_;
  std::thread thread_;
  std::string error_;
};

}  // namespace sim
