// The platform side of Serial::Port. The base keeps the settings, the
// time-outs and the last error; each platform (and each test double) supplies
// the device operations.
#pragma once

#include "serial/Serial.h"

#include <mutex>

namespace Serial {

class Port::PortImpl {
public:
    PortImpl(const std::string& port, std::uint64_t baudrate, ByteSize_t bytesize, Parity_t parity,
             StopBits_t stopbits, FlowControl_t flowcontrol);
    virtual ~PortImpl();

    PortImpl(const PortImpl&) = delete;
    PortImpl& operator=(const PortImpl&) = delete;

    // Device operations.
    virtual void open() = 0;
    virtual void close() = 0;
    virtual std::size_t available() = 0;
    virtual bool waitReadable(std::uint32_t timeoutMs) = 0;
    virtual std::size_t read(std::uint8_t* buffer, std::size_t size) = 0;
    virtual std::size_t write(const std::uint8_t* data, std::size_t length) = 0;
    virtual void reconfigurePort() = 0;
    virtual void flush() = 0;
    virtual void flushInput() = 0;
    virtual void flushOutput() = 0;
    virtual void sendBreak(int duration) = 0;
    virtual void setBreak(bool level) = 0;
    virtual void setRTS(bool level) = 0;
    virtual void setDTR(bool level) = 0;
    virtual bool waitForChange() = 0;
    virtual bool getCTS() = 0;
    virtual bool getDSR() = 0;
    virtual bool getRI() = 0;
    virtual bool getCD() = 0;

    // Shared by every platform.
    bool isOpen() const { return isOpen_; }
    void waitByteTimes(std::uint64_t count);

    void setPort(const std::string& port) { port_ = port; }
    std::string getPort() const { return port_; }
    void setTimeout(const Timeout& timeout) { timeout_ = timeout; }
    Timeout getTimeout() const { return timeout_; }

    // Each setter stores; an open port is reconfigured at once.
    void setBaudrate(std::uint64_t baudrate);
    std::uint64_t getBaudrate() const { return baudrate_; }
    void setByteSize(ByteSize_t bytesize);
    ByteSize_t getByteSize() const { return bytesize_; }
    void setParity(Parity_t parity);
    Parity_t getParity() const { return parity_; }
    void setStopBits(StopBits_t stopbits);
    StopBits_t getStopBits() const { return stopbits_; }
    void setFlowControl(FlowControl_t flowcontrol);
    FlowControl_t getFlowControl() const { return flowcontrol_; }

    std::uint64_t getLastErrorCode() const { return lastErrorCode_; }
    std::string getLastErrorDescription() const { return lastErrorText_; }
    void setLastErrorCode(std::uint64_t code) { lastErrorCode_ = code; }
    void setLastErrorDescription(const std::string& text) { lastErrorText_ = text; }
    void setLastError(std::uint64_t code, const std::string& text);
    void resetLastError();

    // For callers that share one port between threads; the port itself takes no lock.
    void readLock() { readMutex_.lock(); }
    void readUnlock() { readMutex_.unlock(); }
    void writeLock() { writeMutex_.lock(); }
    void writeUnlock() { writeMutex_.unlock(); }

protected:
    std::string port_;
    bool isOpen_ = false;
    bool xonxoff_ = false;
    bool rtscts_ = false;
    Timeout timeout_;
    std::uint64_t baudrate_;
    std::uint32_t byteTimeNs_ = 0;
    Parity_t parity_;
    ByteSize_t bytesize_;
    StopBits_t stopbits_;
    FlowControl_t flowcontrol_;

private:
    std::uint64_t lastErrorCode_ = 0;
    std::string lastErrorText_;
    std::mutex readMutex_;
    std::mutex writeMutex_;
};

// The implementation of the platform this library is built for.
std::unique_ptr<Port::PortImpl> makePlatformPortImpl(const std::string& port, std::uint64_t baudrate,
                                                     ByteSize_t bytesize, Parity_t parity, StopBits_t stopbits,
                                                     FlowControl_t flowcontrol);

}  // namespace Serial
