/*
 * Builds the port list in two steps: raw registry and property bytes are collected for each device
 * of the Ports class, then turned into UTF-8 entries, and the redirected ports parsed from a
 * helper program's output are appended after them. The code that talks to the system is kept apart
 * from the code that converts and filters, and the two meet in the GetPortsList overload that
 * takes both sources. A failed read or a program that does not start gives an empty value and not
 * an error, so one bad device does not end the listing.
 */
#include "serial/win/PortsList_win.h"

#include <windows.h>

#include <setupapi.h>

#include <memory>

namespace Serial {
namespace win {

namespace {

// The Ports device class.
const GUID kPortsClass = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// HDEVINFO is a plain pointer type, so a unique_ptr to void can own it. There is no check for
// INVALID_HANDLE_VALUE here, so the caller must test for it before handing the list over.
struct DeviceListCloser {
    void operator()(void* list) const { SetupDiDestroyDeviceInfoList(static_cast<HDEVINFO>(list)); }
};

// Accepts both null and INVALID_HANDLE_VALUE as "no handle", since Windows calls differ in which
// one they return on failure.
struct HandleCloser {
    void operator()(void* handle) const {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            CloseHandle(static_cast<HANDLE>(handle));
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Opens the device's own registry key and reads its port name. A value longer than the buffer
// makes the query fail, so it is reported as not read and not as a cut-off name.
PortsClassDevice::Value registryValue(HDEVINFO list, SP_DEVINFO_DATA& device) {
    PortsClassDevice::Value value;
    const HKEY key = SetupDiOpenDevRegKey(list, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE)
        return value;
    std::uint8_t bytes[kPropertyBytes] = {};
    // Goes in as the buffer's capacity and comes back as the number of bytes stored.
    DWORD size = sizeof bytes;
    DWORD type = 0;
    if (RegQueryValueExW(key, L"PortName", nullptr, &type, bytes, &size) == ERROR_SUCCESS && size <= sizeof bytes) {
        value.read = true;
        value.bytes.assign(bytes, bytes + size);
    }
    RegCloseKey(key);
    return value;
}

PortsClassDevice::Value deviceProperty(HDEVINFO list, SP_DEVINFO_DATA& device, DWORD property) {
    PortsClassDevice::Value value;
    std::uint8_t bytes[kPropertyBytes] = {};
    DWORD needed = 0;
    // On success needed holds the property's size in bytes, and only that many are copied out of
    // the zeroed buffer.
    if (SetupDiGetDeviceRegistryPropertyW(list, &device, property, nullptr, bytes, sizeof bytes, &needed) &&
        needed <= sizeof bytes) {
        value.read = true;
        value.bytes.assign(bytes, bytes + needed);
    }
    return value;
}

// The first conversion call only measures and the second one fills. Because the length is passed
// explicitly, the count includes no terminator and the string needs no trimming. Empty text
// returns early because the conversion call treats a zero length as an error.
std::string utf8(const wchar_t* text, std::size_t length) {
    if (length == 0)
        return std::string();
    const int units = static_cast<int>(length);
    const int count = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
    if (count <= 0)
        return std::string();
    std::string out(static_cast<std::size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, units, &out[0], count, nullptr, nullptr);
    return out;
}

// Windows has no direct conversion between two byte encodings, so the text goes through UTF-16.
std::string oemToUtf8(const std::string& text) {
    if (text.empty())
        return std::string();
    const int bytes = static_cast<int>(text.size());
    const int count = MultiByteToWideChar(CP_OEMCP, 0, text.data(), bytes, nullptr, 0);
    if (count <= 0)
        return std::string();
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_OEMCP, 0, text.data(), bytes, &wide[0], count);
    return utf8(wide.data(), wide.size());
}

}  // namespace

std::vector<PortsClassDevice> systemPortsClass() {
    std::vector<PortsClassDevice> devices;
    const HDEVINFO raw = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (raw == INVALID_HANDLE_VALUE)
        return devices;
    const std::unique_ptr<void, DeviceListCloser> list(raw);
    SP_DEVINFO_DATA device{};
    // SetupAPI checks this size and refuses the structure when it is not set before the first
    // enumeration call.
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(raw, index, &device); ++index) {
        PortsClassDevice entry;
        entry.portName = registryValue(raw, device);
        entry.friendlyName = deviceProperty(raw, device, SPDRP_FRIENDLYNAME);
        entry.hardwareId = deviceProperty(raw, device, SPDRP_HARDWAREID);
        devices.push_back(std::move(entry));
    }
    return devices;
}

std::wstring systemChgportPath() {
    wchar_t folder[MAX_PATH + 1] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH + 1);
    // On success the length excludes the terminator; 0 means failure, and a value above MAX_PATH
    // means the folder did not fit and is the size required.
    if (length == 0 || length > MAX_PATH)
        return std::wstring();
    std::wstring path(folder, length);
    if (path.back() != L'\\')
        path += L'\\';
    return path + L"chgport.exe";
}

// Polls the pipe and does not block in a read, so that the time limit holds even when the program
// stays silent. The handles are owned by Handle objects, so each return path closes them.
std::string runProgramOutput(const std::wstring& program, unsigned long limitMs) {
    if (program.empty())
        return std::string();
    const DWORD started = GetTickCount();

    // The pipe's write end goes to the program (inherited), the read end stays here.
    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof inherit;
    inherit.bInheritHandle = TRUE;
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return std::string();
    Handle reader(readEnd);
    Handle writer(writeEnd);
    // Both pipe ends were created inheritable; this keeps the read end out of the started program.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdInput = nullptr;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    // CreateProcessW may write into the command line, so it needs a modifiable buffer. The quotes
    // keep a path with blanks together as one argument.
    std::wstring commandLine = L"\"" + program + L"\"";
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process))
        return std::string();
    Handle processHandle(process.hProcess);
    Handle threadHandle(process.hThread);
    writer.reset();  // the pipe ends when the program's copy closes

    std::string output;
    char chunk[4096];
    bool finished = false;
    for (;;) {
        // The unsigned difference stays right when the tick counter wraps: a start at 0xFFFFFFF0
        // and a reading of 0x10 give 0x20, or 32 ms.
        if (GetTickCount() - started >= limitMs)
            break;
        DWORD waiting = 0;
        if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr)) {
            finished = true;  // the program closed its end: everything is read
            break;
        }
        if (waiting > 0) {
            DWORD got = 0;
            // With 10000 bytes waiting, successive passes read 4096, 4096 and 1808.
            const DWORD want = waiting < sizeof chunk ? waiting : static_cast<DWORD>(sizeof chunk);
            if (!ReadFile(readEnd, chunk, want, &got, nullptr) || got == 0) {
                finished = true;
                break;
            }
            // Output is at most kChgportOutputLimit long, so this cannot underflow. Once room is 0
            // the pipe is still read and the bytes dropped, so the program does not stall on a
            // full pipe.
            const std::size_t room = kChgportOutputLimit - output.size();
            output.append(chunk, got < room ? got : room);
            continue;
        }
        // Nothing waiting: a short pause, shorter once the program has ended.
        if (WaitForSingleObject(process.hProcess, 5) == WAIT_OBJECT_0) {
            // Ended: its output is complete once the pipe is drained.
            DWORD left = 0;
            // Looks again because the program may have written between the first look and its end;
            // if bytes are left, the loop goes on to read them.
            if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &left, nullptr) || left == 0) {
                finished = true;
                break;
            }
        }
    }
    // A closed pipe does not prove that the process has ended, so that is checked separately.
    // Termination is asynchronous, hence the bounded wait after it.
    if (!finished || WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 1000);
    }
    return output;
}

std::string valueText(const PortsClassDevice::Value& value) {
    if (!value.read)
        return std::string();
    std::wstring text;
    // The low byte comes first: 43 00 4F 00 4D 00 33 00 00 00 gives "COM3". An odd last byte is
    // ignored.
    for (std::size_t i = 0; i + 1 < value.bytes.size(); i += 2) {
        const wchar_t unit = static_cast<wchar_t>(value.bytes[i] | (value.bytes[i + 1] << 8));
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return utf8(text.data(), text.size());
}

std::vector<PortInfo> portsFromClass(const std::vector<PortsClassDevice>& devices) {
    std::vector<PortInfo> list;
    for (const PortsClassDevice& device : devices) {
        // Only an unread name drops the device; an unread friendly name or hardware id just leaves
        // that text empty.
        if (!device.portName.read)
            continue;
        const std::string port = valueText(device.portName);
        if (port.find("LPT") != std::string::npos)
            continue;  // a printer port
        list.push_back(PortInfo{port, valueText(device.friendlyName), valueText(device.hardwareId)});
    }
    return list;
}

void appendRdpPorts(std::vector<PortInfo>& list, const std::string& chgportOutput) {
    std::size_t start = 0;
    while (start < chgportOutput.size()) {
        std::size_t end = chgportOutput.find('\n', start);
        if (end == std::string::npos)
            end = chgportOutput.size();
        std::string line = chgportOutput.substr(start, end - start);
        // For a last line without a newline this lands past the end of the text, which ends the
        // loop.
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.find("Rdp") == std::string::npos)
            continue;
        const std::size_t blank = line.find(' ');
        // The line "COM3 = \Device\RdpDrPort" gives port "COM3" with the whole line as its
        // description.
        list.push_back(PortInfo{blank == std::string::npos ? line : line.substr(0, blank), line, "RDP"});
    }
}

std::vector<PortInfo> GetPortsList(const PortsClassSource& portsClass, const RdpPortsSource& rdpPorts) {
    // Either source may be an empty function, which is tested first because calling one would
    // throw.
    std::vector<PortInfo> list = portsFromClass(portsClass ? portsClass() : std::vector<PortsClassDevice>());
    if (rdpPorts)
        appendRdpPorts(list, oemToUtf8(rdpPorts()));
    return list;
}

}  // namespace win

std::vector<PortInfo> GetPortsList() {
    return win::GetPortsList(win::systemPortsClass,
                             [] { return win::runProgramOutput(win::systemChgportPath(), win::kChgportLimitMs); });
}

}  // namespace Serial
