/*
 * Lets tests running as Windows programs drive a helper on the Unix side over a loopback TCP
 * connection. Rig owns the socket and turns one text line into one length-prefixed answer;
 * Simulator and Line keep a reference to a Rig plus the id it gave them, and put that id in their
 * later requests, so the Rig must outlive both. SimState converts between the text form of a
 * terminal's state and its fields. The path helpers map Unix paths to drive Z:, and failures of
 * the rig or its environment surface as RigError.
 */
#include "WinRig.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace winrig {

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Converts in two passes, the first only measuring. Empty input returns early because
// MultiByteToWideChar treats a zero length as an error.
std::wstring wide(const std::string& utf8) {
    if (utf8.empty())
        return std::wstring();
    const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], count);
    return out;
}

// Doubles the backslash as well as encoding line breaks, so that unescape can tell a real line
// break from a backslash followed by the letter n.
std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// Reverses escape in one pass. A backslash before any character other than n or r yields that
// character, and a lone backslash at the very end is kept.
std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[++i];
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string toHex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps the shift within 0 to 15; a negative char would index before the
    // table.
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string fromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

// "key value" lines of an answer.
std::string field(const std::string& answer, const std::string& key) {
    std::istringstream in(answer);
    std::string line;
    while (std::getline(in, line)) {
        // The space is part of the comparison, so key "id" matches "id 7" but not "idle 7". The
        // first match wins, and no match gives an empty string.
        if (line.compare(0, key.size() + 1, key + " ") == 0)
            return line.substr(key.size() + 1);
    }
    return std::string();
}

struct WinsockStart {
    WinsockStart() {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
    }
};

}  // namespace

// Runs a program with stdout and stderr merged into one pipe and collects the output until the
// pipe closes or the limit passes. When the pipe or the process cannot be created, it returns
// early with the outcome's initial status.
ProgramRun runProgram(const std::string& programPath, const std::vector<std::string>& args, unsigned limitSeconds) {
    ProgramRun outcome;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return outcome;
    // Only the write end may reach the child, since handle inheritance is switched on for the
    // whole CreateProcessW call.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    const std::wstring program = wide(windowsPath(programPath));
    std::wstring line = L"\"" + program + L"\"";
    for (const std::string& a : args)
        line += L" \"" + wide(a) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // The parent has to drop its own copy of the write end; otherwise the pipe would never count
    // as broken and the loop below would run to the limit even after the program ended.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        outcome.output = "cannot start " + programPath;
        return outcome;
    }
    const DWORD deadline = GetTickCount() + limitSeconds * 1000;
    char buffer[4096];
    for (;;) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr))
            break;  // the program ended and its output is read
        if (waiting == 0) {
            // The signed difference stays correct when the tick count wraps past 32 bits: with a
            // deadline of 5 and a current tick of 0xFFFFFFFF it is -6, so time remains.
            if (static_cast<LONG>(GetTickCount() - deadline) >= 0)
                break;
            Sleep(10);
            continue;
        }
        DWORD got = 0;
        if (!ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) || got == 0)
            break;
        outcome.output.append(buffer, got);
    }
    DWORD status = 0;
    // A program that closed its output gets five more seconds to exit. One that has to be
    // terminated leaves outcome.status at its initial value.
    if (WaitForSingleObject(process.hProcess, 5000) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 1);
    else if (GetExitCodeProcess(process.hProcess, &status))
        outcome.status = status;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(readEnd);
    return outcome;
}

// Turns "/tmp/a" into "Z:\tmp\a"; the input should be absolute, because the drive is simply put in
// front.
std::string windowsPath(const std::string& unixPath) {
    std::string out = "Z:" + unixPath;
    for (char& c : out) {
        if (c == '/')
            c = '\\';
    }
    return out;
}

std::string rigTmp() {
    const std::string dir = env("TAM_RIG_TMP");
    if (dir.empty())
        throw RigError("TAM_RIG_TMP is not set: run the program through tam_win_rig");
    return dir;
}

// The counter gives each call in this process a different suffix, even across threads, such as
// "logs1" then "logs2". The Unix form is returned, so convert it with windowsPath before using it
// with the file helpers here.
std::string newFolder(const std::string& name) {
    static std::atomic<int> counter{0};
    const std::string path = rigTmp() + "/" + name + std::to_string(++counter);
    CreateDirectoryW(wide(windowsPath(path)).c_str(), nullptr);
    return path;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(std::filesystem::path(wide(path)), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw RigError("cannot write " + path);
}

// Takes the path as given, without windowsPath. A file that cannot be opened reads as an empty
// string, the same as an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(std::filesystem::path(wide(path)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path) {
    return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// ---------------------------------------------------------------- rig connection

Rig::Rig() : socket_(static_cast<std::uintptr_t>(INVALID_SOCKET)) {
    // A function-local static starts Winsock once per process, before the first socket call.
    static WinsockStart winsock;
    const std::string port = env("TAM_RIG_PORT");
    if (port.empty())
        throw RigError("TAM_RIG_PORT is not set: run the program through tam_win_rig");
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(std::atoi(port.c_str())));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s == INVALID_SOCKET || ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        // The destructor does not run when a constructor throws, so the socket is closed here.
        if (s != INVALID_SOCKET)
            closesocket(s);
        throw RigError("cannot reach the rig on port " + port);
    }
    socket_ = static_cast<std::uintptr_t>(s);
}

Rig::~Rig() { closesocket(static_cast<SOCKET>(socket_)); }

// Sends one line and waits for a head such as "OK 5" followed by exactly that many bytes, here
// perhaps "id 3" and its line break. The line must hold no line break of its own, as that ends the
// request.
std::string Rig::request(const std::string& line) {
    const SOCKET s = static_cast<SOCKET>(socket_);
    const std::string out = line + "\n";
    if (::send(s, out.data(), static_cast<int>(out.size()), 0) != static_cast<int>(out.size()))
        throw RigError("rig connection lost");
    auto fill = [&] {
        char chunk[8192];
        const int r = ::recv(s, chunk, sizeof chunk, 0);
        if (r <= 0)
            throw RigError("rig connection lost");
        buffer_.append(chunk, static_cast<std::size_t>(r));
    };
    while (buffer_.find('\n') == std::string::npos)
        fill();
    const std::size_t nl = buffer_.find('\n');
    const std::string head = buffer_.substr(0, nl);
    // Bytes received beyond the head stay in buffer_ and count towards the body.
    buffer_.erase(0, nl + 1);
    const bool ok = head.compare(0, 3, "OK ") == 0;
    const std::size_t length = std::strtoul(head.c_str() + (ok ? 3 : 4), nullptr, 10);
    while (buffer_.size() < length)
        fill();
    std::string answer = buffer_.substr(0, length);
    buffer_.erase(0, length);
    // Thrown only after the body has been taken out of buffer_, so the next request on this
    // connection starts at a fresh head.
    if (!ok)
        throw RigError("rig refused \"" + line + "\": " + answer);
    return answer;
}

std::string Rig::screenshot(int x, int y, int width, int height, const std::string& name) {
    return request("shot " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " " +
                   std::to_string(height) + " " + name);
}

// ---------------------------------------------------------------- simulators

Simulator::Simulator(Rig& rig, const std::string& program, const std::vector<std::string>& args) : rig_(rig) {
    std::string line = "start " + program;
    for (const std::string& a : args)
        line += " " + a;
    const std::string answer = rig_.request(line);
    id_ = std::atoi(field(answer, "id").c_str());
    com_ = field(answer, "COM");
    std::istringstream lan(field(answer, "LAN"));
    std::string address;
    lan >> address >> tcpPort_ >> udpPort_;
    // With no TCP port from the LAN line, the port comes from the RDP line, which supplies no UDP
    // port.
    if (tcpPort_ == 0) {
        std::istringstream rdp(field(answer, "RDP"));
        rdp >> address >> tcpPort_;
    }
}

// stop can throw RigError, and an exception leaving a destructor would end the test program.
Simulator::~Simulator() {
    try {
        stop();
    } catch (...) {
    }
}

std::string Simulator::dump() { return rig_.request("dump " + std::to_string(id_)); }

void Simulator::watchCloses() { rig_.request("watch " + std::to_string(id_)); }

std::string Simulator::closes() { return rig_.request("closes " + std::to_string(id_)); }

// A zero id marks a simulator already stopped, so the destructor sends nothing after an explicit
// stop. The id is cleared only once the request succeeds.
int Simulator::stop() {
    if (id_ == 0)
        return -1;
    const std::string answer = rig_.request("stop " + std::to_string(id_));
    id_ = 0;
    return std::atoi(field(answer, "status").c_str());
}

Line::Line(Rig& rig) : rig_(rig) {
    const std::string answer = rig_.request("pty");
    id_ = std::atoi(field(answer, "id").c_str());
    com_ = field(answer, "COM");
}

Line::~Line() {
    try {
        rig_.request("stop " + std::to_string(id_));
    } catch (...) {
    }
}

// Hex keeps line breaks and other raw bytes out of the one-line request: "PING\r" travels as
// 50494E470D.
void Line::write(const std::string& bytes) { rig_.request("write " + std::to_string(id_) + " " + toHex(bytes)); }

std::string Line::read(std::size_t count, int timeoutMs) {
    return fromHex(rig_.request("read " + std::to_string(id_) + " " + std::to_string(count) + " " +
                                std::to_string(timeoutMs)));
}

void Line::drain() { rig_.request("drain " + std::to_string(id_)); }

// ---------------------------------------------------------------- terminal state

SimState SimState::defaults() {
    SimState s;
    for (int n = 1; n <= 5; ++n)
        s.databases[n] = SimDatabase{};
    // Indexing alone creates the entry, so documents 1 to 3 exist with no records.
    for (int n = 1; n <= 3; ++n)
        s.documents[n];
    return s;
}

// Reads the format that text writes, choosing by the prefix of each line; anything without a known
// prefix is split at its first equals sign, so a value may contain more of them.
SimState SimState::parse(const std::string& dump) {
    SimState s;
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 3, "db ") == 0) {
            std::istringstream f(line.substr(3));
            int n = 0;
            f >> n;
            SimDatabase db;
            std::string item;
            while (f >> item) {
                if (item.compare(0, 7, "fields=") == 0)
                    db.fieldCount = std::atoi(item.c_str() + 7);
                else if (item.compare(0, 5, "onSD=") == 0)
                    db.onSD = std::atoi(item.c_str() + 5) != 0;
                else if (item.compare(0, 8, "lengths=") == 0) {
                    std::istringstream l(item.substr(8));
                    std::string len;
                    // At most eight lengths are taken; a shorter list leaves the remaining ones at
                    // their defaults.
                    for (int i = 0; i < 8 && std::getline(l, len, ','); ++i)
                        db.lengths[static_cast<std::size_t>(i)] = std::atoi(len.c_str());
                }
            }
            // The delimiter is cut from the whole line because the word loop above would split it
            // at spaces. It therefore has to be the last item.
            const std::size_t d = line.find(" delim=");
            if (d != std::string::npos)
                db.delimiter = unescape(line.substr(d + 7));
            // Replaces the whole entry, including records, so a database's "db" line must come
            // before its "rec" lines.
            s.databases[n] = db;
        } else if (line.compare(0, 4, "rec ") == 0) {
            char* end = nullptr;
            const long n = std::strtol(line.c_str() + 4, &end, 10);
            // Skips exactly one space, which preserves any leading spaces of the record itself.
            if (end != nullptr && *end == ' ')
                s.databases[static_cast<int>(n)].records.push_back(unescape(end + 1));
        } else if (line.compare(0, 7, "docrec ") == 0) {
            char* end = nullptr;
            const long n = std::strtol(line.c_str() + 7, &end, 10);
            if (end != nullptr && *end == ' ')
                s.documents[static_cast<int>(n)].push_back(unescape(end + 1));
        } else if (line.compare(0, 4, "doc ") == 0) {
            s.documents[std::atoi(line.c_str() + 4)];
        } else {
            const std::size_t eq = line.find('=');
            if (eq != std::string::npos)
                s.values[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return s;
}

std::string SimState::text() const {
    std::ostringstream o;
    for (const auto& [key, value] : values)
        o << key << "=" << value << "\n";
    for (const auto& [n, db] : databases) {
        o << "db " << n << " fields=" << db.fieldCount << " lengths=";
        // Writes eight columns whatever the size of lengths, filling absent ones with 0.
        for (std::size_t i = 0; i < 8; ++i)
            o << (i ? "," : "") << (i < db.lengths.size() ? db.lengths[i] : 0);
        o << " onSD=" << (db.onSD ? 1 : 0) << " delim=" << escape(db.delimiter) << "\n";
        for (const std::string& r : db.records)
            o << "rec " << n << " " << escape(r) << "\n";
    }
    for (const auto& [n, records] : documents) {
        o << "doc " << n << "\n";
        for (const std::string& r : records)
            o << "docrec " << n << " " << escape(r) << "\n";
    }
    return o.str();
}

// Writes through the Z: path but returns the Unix one. A second call with the same name overwrites
// the first file.
std::string SimState::file(const std::string& name) const {
    const std::string path = rigTmp() + "/" + name;
    writeFile(windowsPath(path), text());
    return path;
}

}  // namespace winrig
