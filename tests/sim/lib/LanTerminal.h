// A LAN terminal on a loopback address: LANRequest requests over TCP (default
// port 3000) and the UDP discovery probe on the TCP port plus one, answered
// with the 300-byte found-terminal record.
//
// Found-terminal record (little-endian): offset 0 the TCP port (32-bit),
// 4 a 20-byte address field, 24 the name (255 bytes, NUL-terminated),
// 279 the serial number (21 bytes, NUL-terminated). The terminal leaves the
// address to the receiver (it takes the sender's address) and puts into the
// first three bytes of that field where it keeps databases 1, 2 and 3:
// 1 in memory, 2 on its SD card.
#pragma once

#include "LanDevice/LanRequest.h"
#include "Net.h"
#include "SimTerminal.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sim {

constexpr std::size_t FoundRecordSize = 300;

// The discovery reply the terminal sends.
std::string foundTerminalRecord(const TerminalState& state, uint16_t tcpPort, const std::string& name);

class LanTerminal {
public:
  struct Options {
    std::string address = "127.0.0.1";
    uint16_t port = 3000;  // 0: any free port (the UDP port is then also free-chosen)
    std::string name = "Q4 LAN terminal";
    bool discovery = true;

    // The terminal most tests want: a free loopback port, no discovery answers.
    static Options freePortNoDiscovery() {
      Options o;
      o.port = 0;
      o.discovery = false;
      return o;
    }
  };

  LanTerminal(Terminal& terminal, Options options);
  ~LanTerminal();
  LanTerminal(const LanTerminal&) = delete;
  LanTerminal& operator=(const LanTerminal&) = delete;

  bool start();  // false: error() says why
  void stop();

  uint16_t tcpPort() const { return tcpPort_; }
  uint16_t udpPort() const { return udpPort_; }
  const std::string& error() const { return error_; }

  // Faults: no answer at all; or every header answer carries this status (-1: none).
  void setSilent(bool silent) { silent_ = silent; }
  void setForcedStatus(int status) { forcedStatus_ = status; }

  // Faults of the line, one at a time.
  enum class Fault {
    None,
    ShortAnswer,       // an answer header ends after 3 bytes and the connection closes
    BadClosingHeader,  // a database sent back ends with a header without the magic
    DropMidGet,        // a database sent back stops half-way and the connection closes
    DropMidPut,        // half of a request's data is read, then the connection closes
    SplitSegments,     // every answer goes out in small pieces
    ErrorWithText,     // a get is answered with status 11 and the terminal's text about it as the data
    OtherIndex,        // every answer header carries the index of another request (the one asked + 5)
    ShortLength,       // a get's answer header announces half of the data that follow it
    HugeLength         // a get's answer header announces 4 GiB - 1 bytes, more than a driver takes
  };
  void setFault(Fault fault) { fault_ = fault; }
  // "short-answer", "bad-closing-header", "drop-mid-get", "drop-mid-put",
  // "split-segments", "error-with-text", "other-index", "short-length",
  // "huge-length";
  // nullopt for another name.
  static std::optional<Fault> faultNamed(const std::string& name);

  std::vector<LANRequest> requests() const;  // every request header received over TCP
  int probes() const { return probes_; }

private:
  void run();
  bool serve(int fd);  // false: close the connection
  bool sendAnswer(int fd, std::string answer, const LANRequest& request);
  void answerProbe();

  Terminal& terminal_;
  Options options_;
  int listen_ = -1;
  int udp_ = -1;
  uint16_t tcpPort_ = 0;
  uint16_t udpPort_ = 0;
  std::vector<int> clients_;
  net::Waker waker_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> silent_{false};
  std::atomic<int> forcedStatus_{-1};
  std::atomic<Fault> fault_{Fault::None};
  std::atomic<int> probes_{0};
  mutable std::mutex mutex_;
  std::vector<LANRequest> requests_;
  std::thread thread_;
  std::string error_;
};

}  // namespace sim
