/*
 * Runs one background thread that polls a wake-up pipe, the TCP listener, the UDP socket and the
 * accepted connections. Each TCP request passes through serve, which reads header and data,
 * records the header, asks the Terminal for the answer and hands it to sendAnswer, where the
 * faults distort it. Probes take a separate path through answerProbe. Fault settings are atomics
 * and the request list has a mutex, because other threads touch them while the loop runs; sockets
 * and connections belong to the thread until stop() has joined it.
 */
#include "LanTerminal.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <netinet/tcp.h>

#include <algorithm>
#include <chrono>

namespace sim {
namespace {
// 64 MiB. The length comes from the peer, so serve checks it against this before allocating the
// buffer.
constexpr uint32_t MaxPayload = 64u << 20;
// Applies to each read separately: the header and the data get up to 10 s each.
constexpr int RequestWaitMs = 10000;
constexpr std::size_t MaxClients = 8;
}  // namespace

std::string foundTerminalRecord(const TerminalState& state, uint16_t tcpPort, const std::string& name) {
  std::string rec(FoundRecordSize, '\0');
  const uint32_t port = tcpPort;
  // Lowest byte first: port 3000 is 0x0BB8 and becomes B8 0B 00 00.
  for (int i = 0; i < 4; ++i) rec[static_cast<std::size_t>(i)] = static_cast<char>((port >> (8 * i)) & 0xFFu);
  for (int db = 1; db <= 3; ++db) {
    auto it = state.databases.find(db);
    // A database missing from the state is reported as 1, like one in memory.
    rec[4 + static_cast<std::size_t>(db - 1)] = (it != state.databases.end() && it->second.onSD) ? 2 : 1;
  }
  // Cut to 254 of 255 bytes, and the serial below to 20 of 21, so the zero fill always leaves a
  // closing NUL.
  std::memcpy(&rec[24], name.data(), std::min<std::size_t>(name.size(), 254));
  std::memcpy(&rec[279], state.serial.data(), std::min<std::size_t>(state.serial.size(), 20));
  return rec;
}

LanTerminal::LanTerminal(Terminal& terminal, Options options) : terminal_(terminal), options_(std::move(options)) {}

LanTerminal::~LanTerminal() { stop(); }

bool LanTerminal::start() {
  listen_ = net::listenTcp(options_.address, options_.port);
  if (listen_ < 0) {
    error_ = "TCP " + options_.address + ":" + std::to_string(options_.port) + ": " + std::strerror(errno);
    return false;
  }
  // Both port numbers are stored before the thread starts, as answerProbe reads tcpPort_ there
  // without a lock.
  tcpPort_ = net::boundPort(listen_);
  if (options_.discovery) {
    // With port 0 the system picks the UDP port on its own, so it need not be the TCP port plus
    // one.
    const uint16_t want = options_.port ? static_cast<uint16_t>(options_.port + 1) : 0;
    udp_ = net::bindUdp(options_.address, want);
    if (udp_ < 0) {
      error_ = "UDP " + options_.address + ":" + std::to_string(want) + ": " + std::strerror(errno);
      return false;
    }
    udpPort_ = net::boundPort(udp_);
  }
  thread_ = std::thread([this] { run(); });
  return true;
}

// The thread must be joined before anything is closed, since it uses these descriptors without a
// lock. A second call, such as the destructor's after an explicit stop(), finds nothing left to
// join or close.
void LanTerminal::stop() {
  stop_ = true;
  waker_.wake();
  if (thread_.joinable()) thread_.join();
  for (int fd : clients_) ::close(fd);
  clients_.clear();
  if (listen_ >= 0) ::close(listen_);
  if (udp_ >= 0) ::close(udp_);
  listen_ = udp_ = -1;
}

std::vector<LANRequest> LanTerminal::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void LanTerminal::answerProbe() {
  uint8_t buf[512];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  const ssize_t n = ::recvfrom(udp_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n <= 0) return;
  const auto probe = LANRequest::decode(buf, static_cast<std::size_t>(n));
  if (!probe || !probe->hasMagic() || probe->command != LANRequest::Discovery) return;
  // Counted before the silent check, so a silent terminal still shows that it was probed.
  ++probes_;
  if (silent_) return;
  // Answers go back only to loopback senders.
  if ((ntohl(from.sin_addr.s_addr) >> 24) != 127) return;
  const std::string rec = foundTerminalRecord(terminal_.snapshot(), tcpPort_, options_.name);
  ::sendto(udp_, rec.data(), rec.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
}

// Handles one request per call; true keeps the connection open for the next one.
bool LanTerminal::serve(int fd) {
  uint8_t head[LANRequest::Size];
  if (net::readFull(fd, head, sizeof head, RequestWaitMs, waker_.fd()) != sizeof head) return false;
  const auto request = LANRequest::decode(head, sizeof head);
  if (!request->hasMagic() || request->length > MaxPayload) return false;
  std::string payload(request->length, '\0');
  // Half is rounded down: 9 announced bytes mean 4 are read. The request is not recorded, since
  // this returns before the list is reached.
  if (fault_ == Fault::DropMidPut && request->length > 0) {
    net::readFull(fd, payload.data(), payload.size() / 2, RequestWaitMs, waker_.fd());
    return false;
  }
  if (request->length &&
      net::readFull(fd, payload.data(), payload.size(), RequestWaitMs, waker_.fd()) != payload.size())
    return false;
  {
    // Recorded once the data is complete but before the silent check, so unanswered requests are
    // listed as well.
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(*request);
  }
  if (silent_) return true;
  std::string answer = terminal_.answerLan(*request, payload);
  const int forced = forcedStatus_;
  // Only an answer that starts with the header byte 0xD3 is changed. It shrinks to a single header
  // with the status in byte 2 and a zero length in bytes 4 to 7, so no data follows.
  if (forced >= 0 && answer.size() >= LANRequest::Size && static_cast<uint8_t>(answer[0]) == 0xD3) {
    answer = answer.substr(0, LANRequest::Size);
    answer[2] = static_cast<char>(forced);
    answer[4] = answer[5] = answer[6] = answer[7] = 0;
  }
  // An empty answer sends nothing and keeps the connection.
  return answer.empty() || sendAnswer(fd, std::move(answer), *request);
}

std::optional<LanTerminal::Fault> LanTerminal::faultNamed(const std::string& name) {
  if (name == "short-answer") return Fault::ShortAnswer;
  if (name == "bad-closing-header") return Fault::BadClosingHeader;
  if (name == "drop-mid-get") return Fault::DropMidGet;
  if (name == "drop-mid-put") return Fault::DropMidPut;
  if (name == "split-segments") return Fault::SplitSegments;
  if (name == "error-with-text") return Fault::ErrorWithText;
  if (name == "other-index") return Fault::OtherIndex;
  if (name == "short-length") return Fault::ShortLength;
  if (name == "huge-length") return Fault::HugeLength;
  return std::nullopt;
}

// Takes the answer by value because most faults edit it in place. The offsets rely on the layout
// header, data, closing header, so the data is the size less two headers. A fault that does not
// fit the answer breaks out, and the answer goes out unchanged.
bool LanTerminal::sendAnswer(int fd, std::string answer, const LANRequest& request) {
  const bool header = answer.size() >= LANRequest::Size && static_cast<uint8_t>(answer[0]) == 0xD3;
  const bool database = header && request.command == LANRequest::GetDatabase &&
                        answer.size() > 2 * LANRequest::Size;
  const bool get = header && (request.command == LANRequest::GetDatabase || request.command == LANRequest::GetDocument);
  auto headerBytes = [](uint8_t status, uint8_t index, uint32_t length) {
    const auto b = LANRequest::make(status, index, length).encode();
    return std::string(b.begin(), b.end());
  };
  switch (fault_.load()) {
    case Fault::ErrorWithText: {
      if (!get) break;
      // "Ошибка терминала: база занята" in code page 1251.
      const std::string text =
          "\xCE\xF8\xE8\xE1\xEA\xE0 \xF2\xE5\xF0\xEC\xE8\xED\xE0\xEB\xE0: \xE1\xE0\xE7\xE0 "
          "\xE7\xE0\xED\xFF\xF2\xE0";
      answer = headerBytes(LANRequest::TerminalError, request.index, static_cast<uint32_t>(text.size())) + text +
               headerBytes(LANRequest::TerminalError, request.index, 0);
      break;
    }
    case Fault::OtherIndex:
      if (!header) break;
      // The index is one byte and wraps: 253 becomes 2. The closing header gets the same value, so
      // the two still agree with each other.
      answer[3] = static_cast<char>(request.index + 5);
      if (answer.size() >= 2 * LANRequest::Size) answer[answer.size() - LANRequest::Size + 3] = answer[3];
      break;
    case Fault::ShortLength: {
      if (!get || answer.size() <= 2 * LANRequest::Size) break;
      // With 100 data bytes the header announces 50, yet all 100 and the closing header are still
      // sent.
      const uint32_t half = static_cast<uint32_t>((answer.size() - 2 * LANRequest::Size) / 2);
      const std::string announced = headerBytes(static_cast<uint8_t>(answer[2]), request.index, half);
      answer.replace(0, LANRequest::Size, announced);
      break;
    }
    case Fault::HugeLength:
      if (!get || answer.size() <= 2 * LANRequest::Size) break;
      answer.replace(0, LANRequest::Size, headerBytes(static_cast<uint8_t>(answer[2]), request.index, 0xFFFFFFFFu));
      break;
    case Fault::ShortAnswer:
      if (!header) break;
      net::writeAll(fd, answer.data(), 3);
      return false;
    case Fault::BadClosingHeader:
      // Clears only the first byte of the closing header; the data before it stays whole.
      if (database) answer[answer.size() - LANRequest::Size] = 0x00;
      break;
    case Fault::DropMidGet:
      if (!database) break;
      // Sends the header and half of the data; returning false then makes serveRound close the
      // connection.
      net::writeAll(fd, answer.data(), LANRequest::Size + (answer.size() - 2 * LANRequest::Size) / 2);
      return false;
    case Fault::SplitSegments: {
      // Pieces of a few bytes, each its own segment.
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // Used in rotation, 1531 bytes per round. The first cuts fall after bytes 1, 4 and 11, so a
      // reader cannot count on getting a header in one read.
      static constexpr std::size_t sizes[] = {1, 3, 7, 2, 13, 5, 1500};
      std::size_t at = 0;
      for (std::size_t i = 0; at < answer.size(); ++i) {
        const std::size_t n = std::min(sizes[i % std::size(sizes)], answer.size() - at);
        if (!net::writeAll(fd, answer.data() + at, n)) return false;
        at += n;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return true;
    }
    // DropMidPut has already acted in serve, so here it sends normally, as None does.
    default:
      break;
  }
  return net::writeAll(fd, answer.data(), answer.size());
}

void LanTerminal::run() {
  while (!stop_) {
    std::vector<pollfd> fds;
    fds.push_back({waker_.fd(), POLLIN, 0});
    fds.push_back({listen_, POLLIN, 0});
    // Keeps slot 2 even without discovery, because poll() ignores a negative descriptor.
    // Connections therefore start at index 3, the value given to serveRound.
    fds.push_back({udp_, static_cast<short>(udp_ >= 0 ? POLLIN : 0), 0});
    for (int c : clients_) fds.push_back({c, POLLIN, 0});
    const int r = ::poll(fds.data(), fds.size(), 200);
    if (r <= 0) continue;
    if (fds[0].revents) break;
    if (udp_ >= 0 && (fds[2].revents & POLLIN)) answerProbe();
    // Serves the ready connections one after another on this thread, so serve needs no lock for
    // clients_.
    clients_ = net::serveRound(fds, 3, fds[1], MaxClients, [this](int c) { return serve(c); });
  }
}

}  // namespace sim
