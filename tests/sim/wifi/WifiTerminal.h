// A simulated Wi-Fi data collection terminal: one TCP connection to the
// component on 127.0.0.1, requests written as terminal packets, answers read
// up to their 0x0D and the queued texts after them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace sim {

// An answer as the terminal reads it: the answer itself (up to and with its
// first 0x0D), then each queued text ("s..." or "w...", each with its 0x0D).
struct SplitAnswer {
    std::string answer;
    std::vector<std::string> queued;
};
SplitAnswer splitAnswer(const std::string& bytes);

// Control bytes of a packet or answer shown as <01>, <02>, <0D>.
std::string printable(const std::string& bytes);

class WifiTerminal {
public:
    // `from`: the loopback address the terminal connects from (127.0.0.0/8),
    // so that tests can have terminals of distinct peers.
    explicit WifiTerminal(std::string serial, std::string from = "127.0.0.1");
    ~WifiTerminal();
    WifiTerminal(const WifiTerminal&) = delete;
    WifiTerminal& operator=(const WifiTerminal&) = delete;

    // Connects to 127.0.0.1:port from its own address (blocking, bounded);
    // false on failure.
    bool connect(int port, int timeoutMs = 5000);
    void close();
    // Closes with a reset instead of an orderly close.
    void reset();
    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& serial() const { return serial_; }

    // Writes the bytes as one packet; false when the connection is gone.
    bool send(const std::string& bytes);
    // A request of this terminal: letter, digit, number text, its serial
    // number, the fields joined by the delimiter, one 0x0D.
    bool request(char letter, char digit, const std::string& number, const std::vector<std::string>& fields,
                 const std::string& delimiter = ";");

    // Waits until an answer and `queued` texts after it have come (or the
    // time passes: then what came, possibly nothing) and takes them.
    std::string readAnswer(std::size_t queued = 0, int timeoutMs = 5000);
    // What comes within `waitMs` (to see that nothing came).
    std::string readAvailable(int waitMs);
    // True when the component closed the connection within `timeoutMs`.
    bool waitForClose(int timeoutMs);

private:
    bool fill(int timeoutMs);  // one read into buffer_; false on time-out or close

    std::string serial_;
    std::string from_;
    int fd_ = -1;
    std::string buffer_;  // bytes read and not yet taken
    bool peerClosed_ = false;
};

}  // namespace sim
