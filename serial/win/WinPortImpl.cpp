/*
 * Drives a COM port through blocking Win32 calls. open stores the handle and then has
 * reconfigurePort write the line settings, which in turn calls applyTimeouts; read and write call
 * applyTimeouts again before each transfer. handle_ and isOpen_ are the state shared by the
 * methods: the transfer, queue and modem-line calls return 0, false or nothing while isOpen_ is
 * false. Failed opens, transfers and settings calls do not throw but are kept through
 * setLastError.
 */
#include "serial/win/WinPortImpl.h"

#include <windows.h>

namespace Serial {

namespace {

// Four characters once the escapes are read, which is the length the prefix comparisons below rely
// on. CreateFileW needs this device prefix for COM10 and above.
const wchar_t kDevicePrefix[] = L"\\\\.\\";

HANDLE asHandle(void* handle) { return static_cast<HANDLE>(handle); }

bool sameTimeouts(const Timeout& a, const Timeout& b) {
    return a.interByte == b.interByte && a.readConstant == b.readConstant && a.readMultiplier == b.readMultiplier &&
           a.writeConstant == b.writeConstant && a.writeMultiplier == b.writeMultiplier;
}

// The front's narrow name, each byte widened to one character.
std::wstring widened(const std::string& name) {
    std::wstring out;
    out.reserve(name.size());
    // Going through unsigned char keeps bytes above 0x7F positive: 0xE9 becomes 0x00E9, where a
    // signed char would be sign-extended to 0xFFE9.
    for (char c : name)
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::wstring prefixPortName(const std::wstring& name) {
    // compare clamps its range to the name's length, so a name shorter than four characters, even
    // an empty one, just compares unequal.
    if (name.compare(0, 4, kDevicePrefix) == 0)
        return name;
    return kDevicePrefix + name;
}

// The invalid handle matters before the first open: reconfigurePort tests it and returns without
// touching the system.
WinPortImpl::WinPortImpl(const std::string& port, std::uint64_t baudrate, ByteSize_t bytesize, Parity_t parity,
                         StopBits_t stopbits, FlowControl_t flowcontrol)
    : PortImpl(port, baudrate, bytesize, parity, stopbits, flowcontrol), handle_(INVALID_HANDLE_VALUE) {}

// Inside a destructor the virtual call resolves to this class's own close.
WinPortImpl::~WinPortImpl() { close(); }

// The code is stored as a number and also ends the text, so a prefix brings its own separator:
// "Error setting timeouts: " with 87 gives "Error setting timeouts: 87".
void WinPortImpl::recordSystemError(const char* prefix, unsigned long code) {
    setLastError(code, std::string(prefix) + std::to_string(code));
}

void WinPortImpl::open() {
    if (port_.empty()) {
        setLastError(kErrorNoPortName, "Port not specified!");
        return;
    }
    // Opening an open port changes nothing, not even the last error, which is reset only below.
    if (isOpen_)
        return;
    resetLastError();
    SetLastError(0);

    const std::wstring path = prefixPortName(widened(port_));
    // Share mode 0 makes the port exclusive to this handle, and OPEN_EXISTING is required for
    // devices. Without FILE_FLAG_OVERLAPPED the handle is synchronous, which is why the later
    // calls can pass a null OVERLAPPED.
    const HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Fetched before anything else runs, since later calls could overwrite the thread's error
        // code.
        const DWORD code = GetLastError();
        handle_ = INVALID_HANDLE_VALUE;
        if (code == ERROR_FILE_NOT_FOUND) {
            // The name in the text is the one the caller gave, without the prefix.
            std::string shown = port_;
            if (shown.compare(0, 4, "\\\\.\\") == 0)
                shown.erase(0, 4);
            setLastError(kErrorPortMissing, "Specified port \"" + shown + "\" does not exist (errno: " +
                                                std::to_string(code) + ").");
        } else {
            recordSystemError("Unknown error opening the serial port: ", code);
        }
        return;
    }
    // The handle has to be stored before reconfigurePort runs, because that returns at once on an
    // invalid one.
    handle_ = handle;
    // applied_ may describe an earlier handle, so it must not count for this one.
    timeoutsApplied_ = false;
    reconfigurePort();
    isOpen_ = true;
}

void WinPortImpl::reconfigurePort() {
    if (asHandle(handle_) == INVALID_HANDLE_VALUE)
        return;
    DCB dcb{};
    // Win32 expects the structure's size to be filled in before the structure is used.
    dcb.DCBlength = sizeof dcb;
    // The current state is read first so that the DCB fields not assigned below keep the values
    // the port already has.
    if (!GetCommState(asHandle(handle_), &dcb))
        recordSystemError("Error getting the serial port state: ", GetLastError());

    dcb.BaudRate = static_cast<DWORD>(baudrate_);  // every rate, standard or not, as it is
    switch (bytesize_) {
    case fivebits: dcb.ByteSize = 5; break;
    case sixbits: dcb.ByteSize = 6; break;
    case sevenbits: dcb.ByteSize = 7; break;
    default: dcb.ByteSize = 8; break;
    }
    switch (stopbits_) {
    case stopBitsTwo: dcb.StopBits = TWOSTOPBITS; break;
    case stopBitsOneAndHalf: dcb.StopBits = ONE5STOPBITS; break;
    default: dcb.StopBits = ONESTOPBIT; break;
    }
    switch (parity_) {
    case parityOdd: dcb.Parity = ODDPARITY; break;
    case parityEven: dcb.Parity = EVENPARITY; break;
    case parityMark: dcb.Parity = MARKPARITY; break;
    case paritySpace: dcb.Parity = SPACEPARITY; break;
    default: dcb.Parity = NOPARITY; break;
    }
    // Each handled mode sets both directions of XON/XOFF and both halves of RTS/CTS, so nothing of
    // the previous mode remains, and xonxoff_ and rtscts_ are kept in step with the DCB.
    switch (flowcontrol_) {
    case flowControlNone:
        dcb.fOutxCtsFlow = FALSE;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        xonxoff_ = rtscts_ = false;
        break;
    case flowControlSoftware:
        dcb.fOutxCtsFlow = FALSE;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        dcb.fOutX = TRUE;
        dcb.fInX = TRUE;
        xonxoff_ = true;
        rtscts_ = false;
        break;
    case flowControlHardware:
        dcb.fOutxCtsFlow = TRUE;
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        xonxoff_ = false;
        rtscts_ = true;
        break;
    default: break;  // the port keeps what it had
    }
    // Windows supports only binary mode for serial ports.
    dcb.fBinary = TRUE;
    if (!SetCommState(asHandle(handle_), &dcb))
        recordSystemError("Error setting serial port settings: ", GetLastError());

    // Clearing the flag gets applyTimeouts past its shortcut, so the system call is made even when
    // the values are unchanged.
    timeoutsApplied_ = false;
    applyTimeouts();
    byteTimeNs_ = byteTimeNs(baudrate_, bytesize_, parity_, stopbits_);
}

// Skips the system call when the port already has the stored values, which keeps the check before
// every transfer cheap.
bool WinPortImpl::applyTimeouts() {
    if (timeoutsApplied_ && sameTimeouts(applied_, timeout_))
        return true;
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = timeout_.interByte;
    t.ReadTotalTimeoutConstant = timeout_.readConstant;
    t.ReadTotalTimeoutMultiplier = timeout_.readMultiplier;
    t.WriteTotalTimeoutConstant = timeout_.writeConstant;
    t.WriteTotalTimeoutMultiplier = timeout_.writeMultiplier;
    if (!SetCommTimeouts(asHandle(handle_), &t)) {
        recordSystemError("Error setting timeouts: ", GetLastError());
        return false;
    }
    // Remembered only after success: following a refusal applied_ still differs or the flag is
    // still false, so the next transfer tries again.
    applied_ = timeout_;
    timeoutsApplied_ = true;
    return true;
}

// Calling it on a port that is not open only marks the handle invalid, so an explicit close
// followed by the destructor closes the handle once.
void WinPortImpl::close() {
    if (isOpen_ && asHandle(handle_) != INVALID_HANDLE_VALUE) {
        if (CloseHandle(asHandle(handle_)))
            handle_ = INVALID_HANDLE_VALUE;
        else
            recordSystemError("Error while closing serial port: ", GetLastError());
    } else if (!isOpen_) {
        handle_ = INVALID_HANDLE_VALUE;
    }
    isOpen_ = false;
}

std::size_t WinPortImpl::available() {
    if (!isOpen_)
        return 0;
    DWORD errors = 0;
    COMSTAT status{};
    // ClearCommError also resets the port's error flags; only the count of received but unread
    // bytes is used here.
    if (!ClearCommError(asHandle(handle_), &errors, &status)) {
        recordSystemError("Error while checking status of the serial port: ", GetLastError());
        return 0;
    }
    return status.cbInQue;
}

bool WinPortImpl::waitReadable(std::uint32_t) { return false; }

// Blocks until the request is filled or the port's time-outs end it, so the result can be smaller
// than size, including 0 without any error.
std::size_t WinPortImpl::read(std::uint8_t* buffer, std::size_t size) {
    if (!isOpen_) {
        setLastError(kErrorOwnRefusal, "Port is not open!");
        return 0;
    }
    if (size == 0)
        return 0;
    applyTimeouts();
    DWORD got = 0;
    // ReadFile counts in a DWORD, so a large request is capped: 3000000000 bytes asks for
    // 2147483647. The caller sees a short count and can ask for the rest.
    const DWORD wanted = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(size);
    if (!ReadFile(asHandle(handle_), buffer, wanted, &got, nullptr)) {
        recordSystemError("Error while reading from the serial port: ", GetLastError());
        return got;
    }
    return got;
}

std::size_t WinPortImpl::write(const std::uint8_t* data, std::size_t length) {
    if (!isOpen_) {
        setLastError(kErrorOwnRefusal, "Port is not open!");
        return 0;
    }
    if (length == 0)
        return 0;
    applyTimeouts();
    DWORD put = 0;
    // Same cap as in read; the returned count tells the caller how much of the data was taken.
    const DWORD wanted = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(length);
    if (!WriteFile(asHandle(handle_), data, wanted, &put, nullptr)) {
        recordSystemError("Error while writing to the serial port: ", GetLastError());
        return put;
    }
    return put;
}

void WinPortImpl::flush() {
    if (isOpen_)
        FlushFileBuffers(asHandle(handle_));
}

void WinPortImpl::flushInput() {
    if (isOpen_)
        PurgeComm(asHandle(handle_), PURGE_RXABORT | PURGE_RXCLEAR);
}

void WinPortImpl::flushOutput() {
    if (isOpen_)
        FlushFileBuffers(asHandle(handle_));
}

void WinPortImpl::sendBreak(int) {}

// Common path of the break, RTS and DTR setters. A closed port gives false without recording an
// error, while a refused call records the system's code.
bool WinPortImpl::escape(unsigned long function) {
    if (!isOpen_)
        return false;
    if (!EscapeCommFunction(asHandle(handle_), function)) {
        const DWORD code = GetLastError();
        setLastError(code, "EscapeCommFunction failed: " + std::to_string(code));
        return false;
    }
    return true;
}

void WinPortImpl::setBreak(bool level) { escape(level ? SETBREAK : CLRBREAK); }
void WinPortImpl::setRTS(bool level) { escape(level ? SETRTS : CLRRTS); }
void WinPortImpl::setDTR(bool level) { escape(level ? SETDTR : CLRDTR); }

// Blocks until CTS, DSR, ring or carrier changes; the time-outs do not limit it, as they cover
// only reads and writes. The event itself is dropped, so the caller finds out which line changed
// through the getters.
bool WinPortImpl::waitForChange() {
    if (!isOpen_)
        return false;
    if (!SetCommMask(asHandle(handle_), EV_CTS | EV_DSR | EV_RING | EV_RLSD))
        return false;
    DWORD event = 0;
    return WaitCommEvent(asHandle(handle_), &event, nullptr) != 0;
}

// False can mean that the line is off, that the port is closed or that the query failed; the
// getters below do not tell these apart.
bool WinPortImpl::modemStatus(unsigned long bit) {
    if (!isOpen_)
        return false;
    DWORD status = 0;
    if (!GetCommModemStatus(asHandle(handle_), &status))
        return false;
    return (status & bit) != 0;
}

bool WinPortImpl::getCTS() { return modemStatus(MS_CTS_ON); }
bool WinPortImpl::getDSR() { return modemStatus(MS_DSR_ON); }
bool WinPortImpl::getRI() { return modemStatus(MS_RING_ON); }
bool WinPortImpl::getCD() { return modemStatus(MS_RLSD_ON); }

std::unique_ptr<Port::PortImpl> makePlatformPortImpl(const std::string& port, std::uint64_t baudrate,
                                                     ByteSize_t bytesize, Parity_t parity, StopBits_t stopbits,
                                                     FlowControl_t flowcontrol) {
    // Only constructs the object; the caller still has to call open.
    return std::make_unique<WinPortImpl>(port, baudrate, bytesize, parity, stopbits, flowcontrol);
}

}  // namespace Serial
