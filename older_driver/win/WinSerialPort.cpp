/*
 * Drives a COM port through blocking Win32 calls. openCom keeps the settings it finds in saved_,
 * applies its own from settings_ and sets handle_ only when every step has worked; closeCom puts
 * the kept ones back. In between, a caller changes a field of the base class and then calls
 * changeSettings with the matching kind, which carries the field into settings_ and on to the
 * driver. Reads, writes and control lines use handle_ directly and need an open port.
 */
#include "WinSerialPort.h"

#include <string>

#include "common/Common.h"
#include "device/TerminalDevice.h"

namespace {

// Driver queues and the time-outs of an open port (milliseconds).
constexpr DWORD kQueueSize = 4096;
// In order: the gap allowed between two bytes, then per-byte and constant parts for reads, then
// the same two for writes. A read of 20 bytes may thus take 20 * 10 + 100 = 300 ms, but ends
// sooner once 30 ms pass between bytes.
constexpr COMMTIMEOUTS kTimeouts = {30, 10, 100, 10, 100};

// The DCB's size as the record's own first field gives it.
DWORD dcbLength() { return static_cast<DWORD>(sizeof(DCB)); }

// An unlisted speed is not an error: it gives 9600, the rate the port is opened with.
DWORD baudRate(int speed) {
    switch (speed) {
    case SPEED_1200: return CBR_1200;
    case SPEED_2400: return CBR_2400;
    case SPEED_4800: return CBR_4800;
    case SPEED_9600: return CBR_9600;
    case SPEED_19200: return CBR_19200;
    case SPEED_38400: return CBR_38400;
    case SPEED_57600: return CBR_57600;
    case SPEED_115200: return CBR_115200;
    case SPEED_230400: return CBR_256000;  // index 8: the Win32 rate of that place
    default: return CBR_9600;
    }
}

// The system's text of an error code, without the line end it comes with.
std::string systemText(DWORD code) {
    char text[256] = {};
    // Inserts are ignored because system messages may contain placeholders such as %1 and no
    // arguments are passed for them. A return of 0 means no text was found, and the number itself
    // is reported instead.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' '))
        text[--n] = 0;
    return n > 0 ? std::string(text, n) : "System error " + std::to_string(code);
}

}  // namespace

WinSerialPort::WinSerialPort(const char* portName) : SerialPort(portName) {}

// Uses closeAnyway because closeCom can return with the handle still open.
WinSerialPort::~WinSerialPort() { closeAnyway(); }

void WinSerialPort::closeAnyway() {
    closeCom();
    // A port whose settings could not be restored is closed all the same.
    if (handle_ != nullptr) {
        CloseHandle(handle_);
        handle_ = nullptr;
        opened = false;
    }
}

std::wstring WinSerialPort::devicePath(const char* portName) {
    // A null name is read as empty. A name that already starts with two backslashes is kept, and
    // any other gets the device prefix, without which Windows does not open ports from COM10
    // upwards by name.
    const std::wstring wide = Common::Convert::MB2WC(portName != nullptr ? portName : "");
    if (wide.compare(0, 2, L"\\\\") == 0)
        return wide;
    return L"\\\\.\\" + wide;
}

int WinSerialPort::failWithSystem(const char* format, DWORD code) { return fail(format, name, systemText(code).c_str()); }

int WinSerialPort::openCom() {
    // The port is opened without sharing, so a handle still held from an earlier call would make
    // the new open fail.
    closeAnyway();
    // make_unique zeroes the DCB, so flags not set below are off. Apart from the XON and XOFF
    // characters, the base class's fields are not read here: the port starts at 9600 baud, 8 data
    // bits, no parity and one stop bit, and other values need changeSettings after the open.
    settings_ = std::make_unique<DCB>();
    saved_ = std::make_unique<DCB>();
    DCB& dcb = *settings_;
    dcb.DCBlength = dcbLength();
    dcb.BaudRate = CBR_9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = 1;
    dcb.fTXContinueOnXoff = 1;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.XonLim = 512;
    dcb.XoffLim = 2048;
    dcb.XonChar = static_cast<char>(xonChar);
    dcb.XoffChar = static_cast<char>(xoffChar);
    saved_->DCBlength = dcbLength();

    const std::wstring path = devicePath(name);
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // The error code is taken before anything else runs, since later calls may overwrite it.
        const DWORD code = GetLastError();
        settings_.reset();
        saved_.reset();
        return failWithSystem("Can't open port %s. %s", code);
    }
    const char* step = nullptr;
    DWORD code = 0;
    COMMTIMEOUTS timeouts = kTimeouts;
    // The port's own settings must be read before SetCommState replaces them, or closeCom would
    // have nothing to restore. The conditions stop at the first failure, so GetLastError below
    // belongs to the call that failed.
    if (!GetCommState(h, saved_.get())) {
        step = "Can't read %s settings. %s";
    } else if (!SetCommState(h, settings_.get()) || !SetCommTimeouts(h, &timeouts) ||
               !SetupComm(h, kQueueSize, kQueueSize)) {
        step = "Can't change %s settings. %s";
    }
    if (step != nullptr) {
        // Fetched before CloseHandle, which may set an error code of its own.
        code = GetLastError();
        CloseHandle(h);
        settings_.reset();
        saved_.reset();
        return failWithSystem(step, code);
    }
    // Set only at this point, so a handle_ that is not null stands for a fully configured port.
    handle_ = h;
    opened = true;
    return 0;
}

// Closing a closed port succeeds. If the old settings cannot be restored, it returns -1 with the
// handle and both DCBs kept, so the call can be repeated or closeAnyway can finish the job.
int WinSerialPort::closeCom() {
    if (handle_ == nullptr)
        return 0;
    if (saved_ && !SetCommState(handle_, saved_.get()))
        return -1;
    if (!CloseHandle(handle_))
        return failWithSystem("Can't close %s. %s", GetLastError());
    handle_ = nullptr;
    opened = false;
    settings_.reset();
    saved_.reset();
    return 0;
}

int WinSerialPort::applySettings() {
    if (!SetCommState(handle_, settings_.get()))
        return failWithSystem("Can't change %s settings. %s", GetLastError());
    return 0;
}

// Takes the new value from the base class's field for the given kind, so that field must be set
// before the call. The other settings come from settings_, which holds what was last accepted, not
// from the driver.
int WinSerialPort::changeSettings(ESettings kind) {
    if (handle_ == nullptr || !settings_)
        return fail("Port is not opened");
    DCB& dcb = *settings_;
    // Kept for the rollback at the end. The invalid values refused inside the switch return before
    // the DCB is changed and need none.
    const DCB before = dcb;
    switch (kind) {
    case CHAR_SIZE:
        if (charSize < 5 || charSize > 8)
            return fail("Invalid character size");
        dcb.ByteSize = static_cast<BYTE>(charSize);
        break;
    // The value 3 is a code for one and a half stop bits, not a count.
    case STOP_BITS:
        if (stopbits == 1)
            dcb.StopBits = ONESTOPBIT;
        else if (stopbits == 2)
            dcb.StopBits = TWOSTOPBITS;
        else if (stopbits == 3)
            dcb.StopBits = ONE5STOPBITS;
        else
            return fail("Invalid stopbits count");
        break;
    case SPEED:
        dcb.BaudRate = baudRate(speed);
        break;
    case PARITY:
        if (parity == PAR_NONE) {
            dcb.Parity = NOPARITY;
            dcb.fParity = 0;
        } else if (parity >= PAR_ODD && parity <= PAR_SPACE) {
            // The cast needs the PAR_ constants from odd to space to have the same numbers as the
            // Win32 ones. fParity has to be set as well, or the driver would not check the parity
            // of incoming bytes.
            dcb.Parity = static_cast<BYTE>(parity);  // ODDPARITY .. SPACEPARITY
            dcb.fParity = 1;
        }
        break;
    case FLOW_CONTROL:
        // Each mode also switches the other's flags off, so going from hardware to software
        // control leaves no handshake on DTR, RTS, CTS or DSR.
        if (flowCtl == FLOW_NONE || flowCtl == FLOW_SOFTWARE) {
            dcb.fDtrControl = DTR_CONTROL_DISABLE;
            dcb.fRtsControl = RTS_CONTROL_DISABLE;
            dcb.fOutxDsrFlow = 0;
            dcb.fOutxCtsFlow = 0;
            dcb.fOutX = dcb.fInX = flowCtl == FLOW_SOFTWARE ? 1 : 0;
        } else if (flowCtl == FLOW_HARDWARE) {
            dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
            dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
            dcb.fOutxDsrFlow = 1;
            dcb.fOutxCtsFlow = 1;
            dcb.fOutX = 0;
            dcb.fInX = 0;
        }
        break;
    case XON_CHAR:
        dcb.XonChar = static_cast<char>(xonChar);
        break;
    case XOFF_CHAR:
        dcb.XoffChar = static_cast<char>(xoffChar);
        break;
    // Time-outs are not part of the DCB, hence the return without applySettings. The current ones
    // are read first so that only the constant part changes: with readTimeout at 500, a read of 20
    // bytes may take 20 * 10 + 500 = 700 ms.
    case READ_TIMEOUT:
    case WRITE_TIMEOUT: {
        COMMTIMEOUTS timeouts{};
        if (!GetCommTimeouts(handle_, &timeouts))
            return failWithSystem("Can't change %s settings. %s", GetLastError());
        if (kind == READ_TIMEOUT)
            timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(readTimeout);
        else
            timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(writeTimeout);
        if (!SetCommTimeouts(handle_, &timeouts))
            return failWithSystem("Can't change %s settings. %s", GetLastError());
        return 0;
    }
    case DCD:
        dcb.fDsrSensitivity = dcdIgnored ? 0 : 1;
        break;
    case ERRORS:
        dcb.fAbortOnError = 0;
        break;
    case RECEIVE_MODE:
    default:
        break;
    }
    // When the driver refuses, settings_ goes back to the earlier values. Otherwise the refused
    // value would be sent again with the next change and make that fail too.
    if (applySettings() != 0) {
        dcb = before;
        return -1;
    }
    return 0;
}

int WinSerialPort::escape(DWORD function) {
    if (!EscapeCommFunction(handle_, function)) {
        const DWORD code = GetLastError();
        // A port without modem lines has none to set.
        if (code != ERROR_NOT_SUPPORTED || handle_ == nullptr)
            return failWithSystem("Can't set %s lines. %s", code);
    }
    return 0;
}

// Sets both lines to match the bits: with LINE_RTS alone, RTS goes on and DTR goes off. If RTS
// fails, DTR is left as it was.
int WinSerialPort::setControlLinesState(int bits) {
    if (escape((bits & LINE_RTS) != 0 ? SETRTS : CLRRTS) != 0)
        return -1;
    return escape((bits & LINE_DTR) != 0 ? SETDTR : CLRDTR);
}

// The result is the Windows modem status mask, which covers the input lines CTS, DSR, ring and
// carrier detect, not the RTS and DTR outputs set by the other methods.
int WinSerialPort::getControlLinesState() {
    DWORD status = 0;
    if (!GetCommModemStatus(handle_, &status))
        return failWithSystem("Can't get %s lines state. %s", GetLastError());
    return static_cast<int>(status);
}

// Only raises the lines named in bits; a line left out keeps its state, unlike in
// setControlLinesState.
int WinSerialPort::setControlLines(int bits) {
    if ((bits & LINE_RTS) != 0 && escape(SETRTS) != 0)
        return -1;
    if ((bits & LINE_DTR) != 0 && escape(SETDTR) != 0)
        return -1;
    return 0;
}

int WinSerialPort::clearControlLines(int bits) {
    if ((bits & LINE_RTS) != 0 && escape(CLRRTS) != 0)
        return -1;
    if ((bits & LINE_DTR) != 0 && escape(CLRDTR) != 0)
        return -1;
    return 0;
}

// Bit 1 stands for the receive side and bit 2 for the transmit side, so 3 flushes both. The abort
// flags also end reads or writes still pending.
int WinSerialPort::flushBuffers(int which) {
    DWORD flags = 0;
    if ((which & 1) != 0)
        flags |= PURGE_RXABORT | PURGE_RXCLEAR;
    if ((which & 2) != 0)
        flags |= PURGE_TXABORT | PURGE_TXCLEAR;
    if (!PurgeComm(handle_, flags))
        return failWithSystem("Can't flush %s buffers. %s", GetLastError());
    return 0;
}

std::ptrdiff_t WinSerialPort::readByte(std::uint8_t& out) { return readData(&out, 1); }

// Returns the number of bytes read, which may be less than size, or 0 when the time-out passes
// without data; neither counts as an error.
std::ptrdiff_t WinSerialPort::readData(void* buffer, std::size_t size) {
    DWORD errors = 0;
    ClearCommError(handle_, &errors, nullptr);
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, static_cast<DWORD>(size), &got, nullptr))
        return fail("Read error. %s", systemText(GetLastError()).c_str());
    return static_cast<std::ptrdiff_t>(got);
}

// The write is synchronous, so the address of the parameter stays valid until it has finished.
std::ptrdiff_t WinSerialPort::writeByte(std::uint8_t value) { return writeData(&value, 1); }

// A write time-out can end the call early without an error, so the returned count has to be
// compared with size.
std::ptrdiff_t WinSerialPort::writeData(const void* buffer, std::size_t size) {
    DWORD errors = 0;
    ClearCommError(handle_, &errors, nullptr);
    DWORD written = 0;
    if (!WriteFile(handle_, buffer, static_cast<DWORD>(size), &written, nullptr))
        return fail("Write error. %s", systemText(GetLastError()).c_str());
    return static_cast<std::ptrdiff_t>(written);
}

// win/PlatformSerialPort.cpp defines the same function, so a program can link only one of the two;
// with this one, devices get a port that really opens.
std::unique_ptr<SerialPort> makePlatformSerialPort(const char* name) { return std::make_unique<WinSerialPort>(name); }
