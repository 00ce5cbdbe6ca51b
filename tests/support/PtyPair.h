// A pseudo-terminal pair standing in for a serial cable: the code under test
// opens the slave path like a serial device, the test works the master side.
#pragma once

#include <chrono>
#include <string>
#include <termios.h>

namespace tamtest {

class PtyPair {
public:
    // Opens the master and keeps one slave descriptor of its own open, so the
    // line stays up while the code under test opens and closes the slave.
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    int masterFd() const { return master_; }

    // The slave's attributes as seen from the master side.
    termios slaveAttributes() const;

    void writeMaster(const std::string& bytes);
    // Waits (at most `timeout`) until the slave side holds exactly `count`
    // bytes that no reader has taken yet: written bytes reach the slave a
    // moment after the write, passed on by a kernel thread, later still on a
    // busy machine. False when it never did.
    bool waitSlaveHolds(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Reads up to count bytes, waiting at most timeout for the whole lot.
    std::string readMaster(std::size_t count, std::chrono::milliseconds timeout);
    // Discards whatever the slave has written so far.
    void drainMaster();
    // Hangs up the line (an unplugged adapter): the slave then reports
    // readiness but gives no data.
    void closeMaster();

private:
    int master_ = -1;
    int slaveKeeper_ = -1;
    std::string slavePath_;
};

}  // namespace tamtest
