#include "TcpRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/tcp.h>  // TCP_INFO with the counts of segments sent
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

namespace tamtest {
namespace {

constexpr std::size_t kLanHeader = 8;
constexpr std::size_t kRdpHeader = 16;
constexpr std::uint32_t kMaxData = 64u << 20;  // the most a request or answer may announce
constexpr std::size_t kCutAt = 4;              // a cut answer's first part

std::uint32_t le32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

unsigned le16(const std::string& b, std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(b[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}

bool isLanHeader(const std::string& b) {
    return b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xD3 && static_cast<unsigned char>(b[1]) == 0x1C;
}

// What the relay knows of a request: its name and the shape of its answer.
struct Request {
    std::string name;
    bool lan = false;
    unsigned command = 0;
};

void writeAll(int fd, const std::string& bytes, int flags = 0) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | flags);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the other side went: what is left is dropped
        at += static_cast<std::size_t>(n);
    }
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// What a connection's socket has sent so far, by its own counts.
struct Sent {
    bool known = false;
    std::uint32_t segments = 0;      // every segment, an acknowledgement or an end alone too
    std::uint32_t dataSegments = 0;  // those that carried bytes
    std::uint32_t unsent = 0;        // bytes (and the end) written but not sent yet
};

Sent sentOn(int fd) {
    tcp_info info{};
    socklen_t size = sizeof info;
    Sent s;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_data_segs_out) + sizeof info.tcpi_data_segs_out)
        return s;
    s.known = true;
    s.segments = info.tcpi_segs_out;
    s.dataSegments = info.tcpi_data_segs_out;
    s.unsent = info.tcpi_notsent_bytes;
    return s;
}

// The system sends bytes held back (MSG_MORE) on its own at the earliest
// after its least retransmission time (200 ms); a thread that took less than
// half that from the write to the end cannot have been overtaken by it.
constexpr std::chrono::milliseconds kHeldSurely{100};

}  // namespace

TcpRelay::TcpRelay(std::uint16_t terminalPort, Rule rule) : rule_(std::move(rule)), terminalPort_(terminalPort) {
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at = loopback(0);
    socklen_t size = sizeof at;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listen_, 8) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        error_ = std::string("listen: ") + std::strerror(errno);
        return;
    }
    port_ = ntohs(at.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

TcpRelay::~TcpRelay() {
    stop();
    for (int fd : {listen_, stopPipe_[0], stopPipe_[1]})
        if (fd >= 0) ::close(fd);
}

void TcpRelay::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) return;
        stop_ = true;
    }
    stopped_.notify_all();
    markerTaken_.notify_all();
    if (stopPipe_[1] >= 0) {
        const char c = 0;
        (void)!::write(stopPipe_[1], &c, 1);
    }
    if (acceptThread_.joinable()) acceptThread_.join();
    // The accept thread has ended: no thread is added any more.
    for (std::thread& t : threads_) t.join();
}

std::string TcpRelay::ruleAppliedTo() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return appliedTo_;
}

int TcpRelay::ruleAppliedAt() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return appliedAt_;
}

std::vector<std::string> TcpRelay::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

int TcpRelay::connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

int TcpRelay::connectionsSoFar() {
    // The connection's own port is known before it is made, so that the
    // accept thread tells it from the driver's whenever it comes.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in own = loopback(0);
    socklen_t size = sizeof own;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &size) != 0) {
        ::close(fd);
        return -1;
    }
    const std::uint16_t marker = ntohs(own.sin_port);
    std::unique_lock<std::mutex> lock(mutex_);
    markers_.push_back(marker);
    lock.unlock();
    const sockaddr_in to = loopback(port_);
    const bool made = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    lock.lock();
    const auto waiting = [this, marker] { return std::find(markers_.begin(), markers_.end(), marker) != markers_.end(); };
    const bool taken =
        made && markerTaken_.wait_for(lock, std::chrono::seconds(10), [&] { return stop_ || !waiting(); }) && !stop_;
    if (waiting()) markers_.erase(std::find(markers_.begin(), markers_.end(), marker));
    const int count = taken ? connections_ : -1;
    lock.unlock();
    ::close(fd);
    return count;
}

bool TcpRelay::closeOutrun() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closeOutrun_;
}

bool TcpRelay::stopping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
}

bool TcpRelay::wait(std::chrono::milliseconds pause) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !stopped_.wait_for(lock, pause, [this] { return stop_; });
}

bool TcpRelay::pauseOn(int driver, std::chrono::milliseconds pause) {
    using std::chrono::steady_clock;
    const steady_clock::time_point end = steady_clock::now() + pause;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - steady_clock::now());
        if (left.count() <= 0) return !stopping();
        pollfd fds[2] = {{driver, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count() + 1, INT_MAX)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return wait(left);
        if (fds[1].revents != 0) return false;
        if (fds[0].revents == 0) continue;
        char byte = 0;
        const ssize_t n = ::recv(driver, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return false;  // the driver closed its end
        // The driver's next request waits: the pause runs its whole length.
        return wait(std::chrono::duration_cast<std::chrono::milliseconds>(end - steady_clock::now()));
    }
}

bool TcpRelay::closeWithAnswer(int driver, const std::string& answer) {
    // The answer is held back (MSG_MORE) until the end that follows at once
    // joins its last bytes. Vouched for only where both show it: this
    // thread went from the write to the end in less time than the system
    // holds such bytes, and every segment the socket sent from just before
    // the end until just after it carried bytes, the end sent too (an end
    // alone would be a segment without bytes; an acknowledgement in that
    // moment makes it undecided, never vouched).
    const auto start = std::chrono::steady_clock::now();
    writeAll(driver, answer, MSG_MORE);
    const Sent before = sentOn(driver);
    ::shutdown(driver, SHUT_WR);
    const Sent after = sentOn(driver);
    const bool inTime = std::chrono::steady_clock::now() - start < kHeldSurely;
    return inTime && before.known && after.known && after.unsent == 0 && after.dataSegments != before.dataSegments &&
           after.segments - before.segments == after.dataSegments - before.dataSegments;
}

void TcpRelay::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listen_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0 || stopping()) return;
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const int driver = ::accept4(listen_, reinterpret_cast<sockaddr*>(&from), &size, SOCK_CLOEXEC);
        if (driver < 0) continue;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto marker = std::find(markers_.begin(), markers_.end(), ntohs(from.sin_port));
            if (marker != markers_.end()) {
                // connectionsSoFar()'s own: every connection before it is taken.
                markers_.erase(marker);
                markerTaken_.notify_all();
                ::close(driver);
                continue;
            }
        }
        const int terminal = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in to = loopback(terminalPort_);
        if (terminal < 0 || ::connect(terminal, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            if (terminal >= 0) ::close(terminal);
            ::close(driver);
            continue;
        }
        const int one = 1;
        ::setsockopt(driver, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard<std::mutex> lock(mutex_);
        ++connections_;
        threads_.emplace_back([this, driver, terminal] { relay(driver, terminal); });
    }
}

void TcpRelay::relay(int driver, int terminal) {
    // Reads exactly `count` bytes of `fd` onto `into`; false when it closed
    // first or the relay stops.
    const auto read = [this](int fd, std::string& into, std::size_t count) {
        while (count > 0) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (fds[1].revents != 0) return false;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, count < sizeof buffer ? count : sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            into.append(buffer, static_cast<std::size_t>(n));
            count -= static_cast<std::size_t>(n);
        }
        return true;
    };

    for (;;) {
        // The driver's request, whole.
        std::string bytes;
        if (!read(driver, bytes, 4)) break;
        Request request;
        if (isLanHeader(bytes)) {
            if (!read(driver, bytes, kLanHeader - 4)) break;
            const std::uint32_t length = le32(bytes, 4);
            if (length > kMaxData || !read(driver, bytes, length)) break;
            request.lan = true;
            request.command = static_cast<unsigned char>(bytes[2]);
            const unsigned index = static_cast<unsigned char>(bytes[3]);
            switch (request.command) {
                case 1: request.name = "put database " + std::to_string(index + 1); break;
                case 2: request.name = "get database " + std::to_string(index + 1); break;
                case 4: request.name = "clear database " + std::to_string(index + 1); break;
                case 7: request.name = "get document " + std::to_string(index + 1); break;
                case 8: request.name = "clear document " + std::to_string(index); break;
                default: request.name = "LAN request " + std::to_string(request.command); break;
            }
        } else if (bytes == "RDPC") {
            if (!read(driver, bytes, kRdpHeader - 4)) break;
            request.command = le16(bytes, 4);
            const std::uint32_t length = le32(bytes, 8);
            switch (request.command) {
                case 1: request.name = "relay ping"; break;
                case 2: request.name = "relay parameters " + std::to_string(length); break;
                case 3:
                    request.name = "relay put " + std::to_string(le16(bytes, 6));
                    if (length > kMaxData || !read(driver, bytes, length)) request.name.clear();
                    break;
                default: request.name = "relay request " + std::to_string(request.command); break;
            }
        }
        if (request.name.empty()) break;  // no whole request of either protocol
        Rule::Kind kind = Rule::Pass;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request.name);
            const bool named = rule_.request.empty() || request.name == rule_.request;
            if (rule_.kind != Rule::Pass && named && (rule_.place == Rule::kEvery || matching_++ == rule_.place)) {
                kind = rule_.kind;
                if (appliedAt_ < 0) {
                    appliedTo_ = request.name;
                    appliedAt_ = static_cast<int>(requests_.size()) - 1;
                }
            }
        }
        writeAll(terminal, bytes);

        // The terminal's answer, whole.
        std::string answer;
        if (request.lan) {
            if (!read(terminal, answer, 3)) break;
            if (isLanHeader(answer)) {
                if (!read(terminal, answer, kLanHeader - 3)) break;
                const std::uint32_t length = le32(answer, 4);
                const bool get = request.command == 2 || request.command == 7;
                if (length > kMaxData || (length > 0 && !read(terminal, answer, length + (get ? kLanHeader : 0))))
                    break;
            } else if (answer == "ERR" && !read(terminal, answer, 2)) {
                break;
            }
        } else {
            if (!read(terminal, answer, kRdpHeader)) break;
            const std::uint32_t length = le32(answer, 8);
            if (request.command == 2 && (length > kMaxData || !read(terminal, answer, length))) break;
        }

        switch (kind) {
            case Rule::Pass: writeAll(driver, answer); break;
            case Rule::Delay:
                if (!pauseOn(driver, rule_.pause)) break;
                writeAll(driver, answer);
                break;
            case Rule::Cut:
                writeAll(driver, answer.substr(0, kCutAt));
                if (!pauseOn(driver, rule_.pause)) break;
                writeAll(driver, answer.substr(kCutAt));
                break;
            case Rule::Double: writeAll(driver, answer + answer); break;
            case Rule::OneMore: writeAll(driver, answer + std::string(1, '\0')); break;
            case Rule::Close: {
                const bool vouched = closeWithAnswer(driver, answer);
                // What the driver does with the connection after the answer:
                // sends on it, or closes its end. Read before the relay's
                // stop is obeyed.
                bool sentAfter = false;
                bool ended = false;
                while (!ended) {
                    pollfd fds[2] = {{driver, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
                    if (::poll(fds, 2, -1) < 0) {
                        if (errno == EINTR) continue;
                        break;
                    }
                    if (fds[0].revents != 0) {
                        char buffer[256];
                        const ssize_t n = ::recv(driver, buffer, sizeof buffer, MSG_DONTWAIT);
                        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
                        if (n > 0) sentAfter = true;
                        else ended = true;  // the driver closed its end
                    } else if (fds[1].revents != 0) {
                        break;
                    }
                }
                if (!vouched && (sentAfter || !ended)) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    closeOutrun_ = true;
                }
                break;
            }
        }
        if (kind == Rule::Close || stopping()) break;
    }
    ::close(driver);
    ::close(terminal);
}

}  // namespace tamtest
