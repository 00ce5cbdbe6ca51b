// Serial lines of the terminal link: settings, time-outs, the port front and
// the list of serial ports present on the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace Serial {

// Time-outs in milliseconds. The total time-out of a read of n bytes is
// n * readMultiplier + readConstant, of a write n * writeMultiplier + writeConstant.
struct Timeout {
    static constexpr std::uint32_t kNoInterByteLimit = 0xFFFFFFFFu;

    std::uint32_t interByte = 0;       // longest pause inside an incomplete read
    std::uint32_t readConstant = 0;    // also the wait of Port::waitReadable()
    std::uint32_t readMultiplier = 0;
    std::uint32_t writeConstant = 0;
    std::uint32_t writeMultiplier = 0;
};

enum ByteSize_t : std::int32_t { fivebits = 5, sixbits = 6, sevenbits = 7, eightbits = 8 };
enum Parity_t : std::int32_t { parityNone = 0, parityOdd = 1, parityEven = 2, parityMark = 3, paritySpace = 4 };
enum StopBits_t : std::int32_t { stopBitsOne = 1, stopBitsTwo = 2, stopBitsOneAndHalf = 3 };
enum FlowControl_t : std::int32_t { flowControlNone = 0, flowControlSoftware = 1, flowControlHardware = 2 };

// Error code of the port's own refusals (no name, not open).
constexpr std::uint64_t kErrorOwnRefusal = 335;
// Error code of a port that another program (or another Port) holds; the
// terminal connection shows its "already open or in use" text for it.
constexpr std::uint64_t kErrorPortInUse = 5;

// Deadline on the monotonic clock.
class MillisecondTimer {
public:
    explicit MillisecondTimer(std::uint32_t ms);
    // Milliseconds left; 0 or negative once expired.
    std::int64_t remaining() const;
    static timespec timespec_now();

private:
    timespec expiry_{};
};

timespec timespec_from_ms(std::uint32_t ms);

// Nanoseconds to transmit one character; 0 for a rate of 0.
std::uint32_t byteTimeNs(std::uint64_t baudrate, ByteSize_t bytesize, Parity_t parity, StopBits_t stopbits);

class Port {
public:
    class PortImpl;

    // Opens at once when the name is not empty.
    Port(const std::string& port = std::string(), std::uint32_t baudrate = 9600, Timeout timeout = Timeout(),
         ByteSize_t bytesize = eightbits, Parity_t parity = parityNone, StopBits_t stopbits = stopBitsOne,
         FlowControl_t flowcontrol = flowControlNone);
    // Runs over a given implementation (another platform, or a test double).
    explicit Port(std::unique_ptr<PortImpl> impl, Timeout timeout = Timeout());
    virtual ~Port();

    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    void open();
    void close();
    bool isOpen() const;
    std::size_t available();
    bool waitReadable();
    void waitByteTimes(std::uint64_t count);

    std::size_t read(std::uint8_t* buffer, std::size_t size);
    std::size_t read(std::vector<std::uint8_t>& buffer, std::size_t size = 1);
    std::size_t read(std::string& buffer, std::size_t size = 1);
    std::string read(std::size_t size = 1);

    std::size_t readLine(std::string& buffer, std::size_t size = 65536, const std::string& eol = "\n");
    std::string readLine(std::size_t size = 65536, const std::string& eol = "\n");
    std::vector<std::string> readLines(std::size_t size = 65536, const std::string& eol = "\n");

    std::size_t write(const std::string& data);
    std::size_t write(const std::vector<std::uint8_t>& data);
    std::size_t write(const std::uint8_t* data, std::size_t size);

    void setPort(const std::string& port);
    std::string getPort() const;

    void setTimeout(const Timeout& timeout);
    Timeout getTimeout() const;

    void setBaudrate(std::uint32_t baudrate);
    std::uint32_t getBaudrate() const;
    void setByteSize(ByteSize_t bytesize);
    ByteSize_t getByteSize() const;
    void setParity(Parity_t parity);
    Parity_t getParity() const;
    void setStopBits(StopBits_t stopbits);
    StopBits_t getStopBits() const;
    void setFlowControl(FlowControl_t flowcontrol);
    FlowControl_t getFlowControl() const;

    void flush();
    void flushInput();
    void flushOutput();
    void sendBreak(int duration);
    void setBreak(bool level = true);
    void setRTS(bool level = true);
    void setDTR(bool level = true);
    bool waitForChange();
    bool getCTS();
    bool getDSR();
    bool getRI();
    bool getCD();

    std::uint64_t getLastErrorCode() const;
    std::string getLastErrorDescription() const;
    void resetLastError();

private:
    std::size_t readInternal(std::uint8_t* buffer, std::size_t size);
    std::size_t writeInternal(const std::uint8_t* data, std::size_t size);

    std::unique_ptr<PortImpl> impl_;
};

// One serial port found on the host.
struct PortInfo {
    std::string port;         // device path, e.g. /dev/ttyUSB0
    std::string description;  // USB texts, else the device's base name
    std::string hardwareId;   // "USB VID:PID=..." or the first line of the device's id file
};

// Where the lister looks; tests point both at a tree made in a temporary folder.
struct PortsRoots {
    std::string dev = "/dev";
    std::string sysClassTty = "/sys/class/tty";
};

std::vector<PortInfo> GetPortsList();
std::vector<PortInfo> GetPortsList(const PortsRoots& roots);

}  // namespace Serial
