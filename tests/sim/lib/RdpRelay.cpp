/*
 * Serves relay clients from one thread: run polls a wake descriptor, the listening socket and the
 * clients, and serve reads and answers a single request from a readable client. Requests are
 * recorded under mutex_ before they are carried out, so a test sees even those left unanswered.
 * The fault switches are atomics, which a test may change while the thread runs.
 */
#include "RdpRelay.h"

#include "LanDevice/LanRequest.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {
namespace {
// The length comes from the peer and sizes a buffer before the payload is read, so serve checks it
// against this bound first.
constexpr uint32_t RelayMaxPayload = 64u << 20;
constexpr int RelayRequestWaitMs = 10000;
constexpr std::size_t RelayMaxClients = 8;
}  // namespace

RdpRelay::RdpRelay(Terminal& terminal, Options options) : terminal_(terminal), options_(std::move(options)) {}
RdpRelay::~RdpRelay() { stop(); }

bool RdpRelay::start() {
  listen_ = net::listenTcp(options_.address, options_.port);
  if (listen_ < 0) {
    error_ = "TCP " + options_.address + ":" + std::to_string(options_.port) + ": " + std::strerror(errno);
    return false;
  }
  // Asked of the socket, because with port 0 the system chooses the number.
  port_ = net::boundPort(listen_);
  thread_ = std::thread([this] { run(); });
  return true;
}

// The thread uses clients_ and listen_ without a lock, so they are closed only after the join. A
// second call, such as the destructor's after an explicit stop, finds nothing left to join or
// close.
void RdpRelay::stop() {
  stop_ = true;
  waker_.wake();
  if (thread_.joinable()) thread_.join();
  for (int fd : clients_) ::close(fd);
  clients_.clear();
  if (listen_ >= 0) ::close(listen_);
  listen_ = -1;
}

std::vector<RDPRequest> RdpRelay::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<LANRequest> RdpRelay::lanRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lanRequests_;
}

// Applies the answer faults to its own copy of the reply. Silence counts as success. The bare-put
// test sees the command after otherCommand_ has shifted it, so with both set a put gets the
// shifted header.
bool RdpRelay::answer(int fd, RDPRequest reply, const std::string& data) {
  if (silent_) return true;
  if (wrongMagic_) reply.magic = {{'X', 'D', 'P', 'C'}};
  if (otherCommand_) reply.command = static_cast<uint16_t>(reply.command + 10);
  auto bytes = reply.encode();
  if (barePutAnswer_ && reply.command == RDPRequest::PutData) {
    bytes.fill(0);
    bytes[0] = 'R';
  }
  if (!net::writeAll(fd, bytes.data(), bytes.size())) return false;
  return data.empty() || net::writeAll(fd, data.data(), data.size());
}

bool RdpRelay::serve(int fd) {
  uint8_t head[RDPRequest::Size];
  // Four bytes are enough to tell the two protocols apart; their headers differ in length, so the
  // rest is read once the kind is known.
  if (net::readFull(fd, head, 4, RelayRequestWaitMs, waker_.fd()) != 4) return false;
  if (head[0] == 0xD3 && head[1] == 0x1C) {
    // A LANRequest on the relay connection goes to the terminal.
    if (net::readFull(fd, head + 4, 4, RelayRequestWaitMs, waker_.fd()) != 4) return false;
    const auto lan = LANRequest::decode(head, LANRequest::Size);
    if (lan->length > RelayMaxPayload) return false;
    std::string payload(lan->length, '\0');
    if (lan->length && net::readFull(fd, payload.data(), payload.size(), RelayRequestWaitMs, waker_.fd()) != payload.size())
      return false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lanRequests_.push_back(*lan);
    }
    // Checked after the payload has been read, so the next read starts at a new request.
    if (silent_) return true;
    const std::string a = terminal_.answerLan(*lan, payload);
    // An empty answer is valid: the first of two blocks in SD card mode gets none.
    return a.empty() || net::writeAll(fd, a.data(), a.size());
  }
  if (std::memcmp(head, "RDPC", 4) != 0) return false;
  if (net::readFull(fd, head + 4, 12, RelayRequestWaitMs, waker_.fd()) != 12) return false;
  const RDPRequest request = *RDPRequest::decode(head, sizeof head);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
  }
  RDPRequest reply = RDPRequest::make(request.command);
  switch (request.command) {
    case RDPRequest::Ping:
      reply.errCode = static_cast<uint16_t>(pingStatus_.load());
      return answer(fd, reply);
    case RDPRequest::DatabaseParams: {
      Database db;
      // For this command the length field carries the database number, not a payload size.
      if (!terminal_.dbParams(static_cast<int>(request.length), db)) {
        reply.errCode = 1;
        return answer(fd, reply);
      }
      const std::string docDelim = terminal_.snapshot().docDelimiter;
      RDPDatabaseParams p;
      p.dbDelimiter = db.delimiter.empty() ? '\0' : db.delimiter[0];
      // One-character document delimiter: byte 1 = 0, byte 2 the character;
      // two characters: bytes 1 and 2.
      if (docDelim.size() >= 2) p.docDelimiter = {docDelim[0], docDelim[1]};
      else p.docDelimiter = {'\0', docDelim.empty() ? '\0' : docDelim[0]};
      for (int i = 0; i < 8; ++i) p.fieldLength[i] = static_cast<int8_t>(i < db.fieldCount ? db.fieldLength[i] : 0);
      const auto block = p.encode();
      reply.length = RDPRequest::ParamsBlockSize;
      return answer(fd, reply, std::string(block.begin(), block.end()));
    }
    case RDPRequest::PutData: {
      if (request.length > RelayMaxPayload) return false;
      std::string data(request.length, '\0');
      if (request.length && net::readFull(fd, data.data(), data.size(), RelayRequestWaitMs, waker_.fd()) != data.size())
        return false;
      // Read once, so that the test and the use see the same value. A forced status still consumes
      // the data but stores nothing in the terminal. Otherwise errCode carries the database
      // number.
      const int forced = forcedPutStatus_;
      const int status = forced >= 0 ? forced : terminal_.putLines(request.errCode, data);
      reply.errCode = static_cast<uint16_t>(status);
      return answer(fd, reply);
    }
    default:
      reply.errCode = 11;
      return answer(fd, reply);
  }
}

void RdpRelay::run() {
  while (!stop_) {
    // Rebuilt each round because clients_ changes. The order matters: 0 is the waker, 1 the
    // listener, and clients start at 2, the index passed to serveRound.
    std::vector<pollfd> fds;
    fds.push_back({waker_.fd(), POLLIN, 0});
    fds.push_back({listen_, POLLIN, 0});
    for (int c : clients_) fds.push_back({c, POLLIN, 0});
    const int r = ::poll(fds.data(), fds.size(), 200);
    if (r <= 0) continue;
    if (fds[0].revents) break;
    clients_ = net::serveRound(fds, 2, fds[1], RelayMaxClients, [this](int c) { return serve(c); });
  }
}

}  // namespace sim
