// tam_win_rig: runs a Windows test program under Wine with the terminal
// simulators beside it, natively on Linux.
//
//   tam_win_rig --sims DIR [--artifacts DIR] [--private-network] [--rerun-emulated]
//               -- WINE-RUNNER PROGRAM.exe [ARGS...]
//
// The program finds the rig through the environment (TAM_RIG_PORT: a TCP port
// on 127.0.0.1; TAM_RIG_TMP: a folder of the rig, removed at the end) and
// asks it, one request line at a time:
//   start NAME ARGS...   starts the simulator program NAME (tam_sim_*) of DIR;
//                        answers "id N" and the program's announcement lines;
//                        a pseudo-terminal becomes a Wine COM port ("COM COMn")
//   dump N               the simulator's dump of what its terminal holds
//   stop N               ends it ("status S")
//   pty                  a bare pseudo-terminal as a Wine COM port: "id N",
//                        "COM COMn", "PTY path"; then
//   write N HEX          writes the bytes to its master side
//   read N COUNT MS      reads up to COUNT bytes within MS milliseconds (hex)
//   drain N              discards what the COM port side has written
//   watch N              starts counting the closes of the COM port's
//                        pseudo-terminal (a simulator's or a bare one)
//   closes N             the closes since "watch": "nowrite A write B" (opened
//                        for reading only / for writing)
//   tmp                  TAM_RIG_TMP
//   shot X Y W H NAME    a screenshot of that rectangle of the X screen (the
//                        Wine windows' screen coordinates) into the artifacts
//                        folder as NAME (letters, digits, '_', '-', ending in
//                        ".png"); answers the file's path
// Every answer is "OK <length>\n" or "ERR <length>\n" and that many bytes.
// What a connection started ends with it. The COM ports are links in the
// Wine prefix's dosdevices folder (com40 to com250, the first free one).
// With --private-network the rig, its simulators and the program run in a
// network namespace of their own in which only the loopback is up (and with a
// Wine server of their own, whose sockets are the program's): nothing they
// send can reach another network. Where namespaces cannot be made the rig
// says so and runs on the machine's loopback.
// With --rerun-emulated, where i386 programs run through the emulator
// (qemu-user), a GoogleTest program that fails, dies or stalls (nothing on its
// output for kStallSeconds) is run again for the tests that did not pass yet,
// at most kEmulatedRuns runs in all; the rig says which tests passed only when
// run again. Wine's i386 half under qemu-user now and then loses a reply of
// its server, crashes in its own code or stops moving; a test that fails in
// every run fails.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "GtestRuns.h"
#include "PtyPair.h"
#include "SimProcess.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kFirstCom = 40;
constexpr int kLastCom = 250;
constexpr int kStartTimeoutMs = 10000;
constexpr int kDumpTimeoutMs = 10000;
constexpr std::size_t kMaxRead = 1 << 20;

std::string g_simsDir;
std::string g_tmpDir;
std::string g_artifactsDir;
constexpr int kShotTimeoutMs = 20000;

std::string winePrefix() {
    if (const char* p = std::getenv("WINEPREFIX"); p && *p) return p;
    if (const char* p = std::getenv("TAM_WINEPREFIX"); p && *p) return p;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "/root") + "/.cache/tamsel-wine";
}

// A Wine COM port: a link dosdevices/comN -> the pseudo-terminal's slave.
class ComLink {
public:
    explicit ComLink(const std::string& target) {
        const fs::path folder = fs::path(winePrefix()) / "dosdevices";
        for (int n = kFirstCom; n <= kLastCom; ++n) {
            const fs::path link = folder / ("com" + std::to_string(n));
            if (::symlink(target.c_str(), link.c_str()) == 0) {
                path_ = link.string();
                number_ = n;
                return;
            }
            if (errno != EEXIST) break;
            // A link left by a rig that did not end cleanly: its terminal is gone.
            std::error_code ec;
            const fs::path old = fs::read_symlink(link, ec);
            if (!ec && !fs::exists(old, ec) && ::unlink(link.c_str()) == 0 &&
                ::symlink(target.c_str(), link.c_str()) == 0) {
                path_ = link.string();
                number_ = n;
                return;
            }
        }
    }
    ~ComLink() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    ComLink(const ComLink&) = delete;
    ComLink& operator=(const ComLink&) = delete;
    bool ok() const { return number_ > 0; }
    std::string name() const { return "COM" + std::to_string(number_); }

private:
    std::string path_;
    int number_ = 0;
};

// Counts the closes of a file (inotify), by the way it was opened.
class CloseWatch {
public:
    explicit CloseWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0 && ::inotify_add_watch(fd_, path.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~CloseWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    CloseWatch(const CloseWatch&) = delete;
    CloseWatch& operator=(const CloseWatch&) = delete;
    bool ok() const { return fd_ >= 0; }
    std::string counts() {
        alignas(inotify_event) char events[8192];
        for (;;) {
            const ssize_t n = ::read(fd_, events, sizeof events);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                readOnly_ += (e->mask & IN_CLOSE_NOWRITE) != 0;
                forWriting_ += (e->mask & IN_CLOSE_WRITE) != 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return "nowrite " + std::to_string(readOnly_) + " write " + std::to_string(forWriting_);
    }

private:
    int fd_;
    int readOnly_ = 0;
    int forWriting_ = 0;
};

struct Item {
    std::unique_ptr<sim::SimProcess> process;
    std::unique_ptr<tamtest::PtyPair> pty;
    std::unique_ptr<ComLink> com;
    std::string slave;  // the pseudo-terminal behind the COM port
    std::unique_ptr<CloseWatch> watch;
};

std::string toHex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

bool fromHex(const std::string& hex, std::string& out) {
    if (hex.size() % 2) return false;
    out.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = hex.substr(i, 2);
        const long v = std::strtol(pair.c_str(), &end, 16);
        if (end != pair.c_str() + 2) return false;
        out.push_back(static_cast<char>(v));
    }
    return true;
}

bool sendAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t r = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += static_cast<std::size_t>(r);
    }
    return true;
}

class Session {
public:
    explicit Session(int fd) : fd_(fd) {}
    ~Session() { ::close(fd_); }

    void run() {
        std::string line;
        while (readLine(line)) {
            std::string answer;
            const bool ok = handle(line, answer);
            if (!sendAll(fd_, std::string(ok ? "OK " : "ERR ") + std::to_string(answer.size()) + "\n" + answer))
                break;
        }
        items_.clear();  // simulators stop, COM links go
    }

    void hangUp() { ::shutdown(fd_, SHUT_RDWR); }

private:
    bool readLine(std::string& line) {
        for (;;) {
            const std::size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return true;
            }
            char chunk[4096];
            const ssize_t r = ::recv(fd_, chunk, sizeof chunk, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            buffer_.append(chunk, static_cast<std::size_t>(r));
        }
    }

    Item* item(const std::string& idText) {
        const auto it = items_.find(std::atoi(idText.c_str()));
        return it == items_.end() ? nullptr : it->second.get();
    }

    bool handle(const std::string& line, std::string& answer) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        if (words.empty()) {
            answer = "empty request";
            return false;
        }
        const std::string& verb = words[0];
        if (verb == "tmp") {
            answer = g_tmpDir;
            return true;
        }
        if (verb == "start" && words.size() >= 2) return start(words, answer);
        if (verb == "shot" && words.size() == 6) return shot(words, answer);
        if (verb == "pty") return pty(answer);
        if (words.size() < 2) {
            answer = "missing arguments";
            return false;
        }
        Item* target = item(words[1]);
        if (target == nullptr) {
            answer = "no such item";
            return false;
        }
        if (verb == "dump" && target->process) {
            target->process->signal(SIGUSR1);
            if (!target->process->readDump(answer, kDumpTimeoutMs)) {
                answer = "no dump";
                return false;
            }
            return true;
        }
        if (verb == "stop") {
            const int status = target->process ? target->process->terminate() : 0;
            items_.erase(std::atoi(words[1].c_str()));
            answer = "status " + std::to_string(status);
            return true;
        }
        if (verb == "write" && target->pty && words.size() == 3) {
            std::string bytes;
            if (!fromHex(words[2], bytes)) {
                answer = "bad hex";
                return false;
            }
            target->pty->writeMaster(bytes);
            return true;
        }
        if (verb == "read" && target->pty && words.size() == 4) {
            const std::size_t count = std::min<std::size_t>(std::strtoul(words[2].c_str(), nullptr, 10), kMaxRead);
            answer = toHex(target->pty->readMaster(count, std::chrono::milliseconds(std::atoi(words[3].c_str()))));
            return true;
        }
        if (verb == "drain" && target->pty) {
            target->pty->drainMaster();
            return true;
        }
        if (verb == "watch" && !target->slave.empty()) {
            target->watch = std::make_unique<CloseWatch>(target->slave);
            if (!target->watch->ok()) {
                answer = "cannot watch " + target->slave;
                return false;
            }
            return true;
        }
        if (verb == "closes" && target->watch) {
            answer = target->watch->counts();
            return true;
        }
        answer = "unknown request: " + verb;
        return false;
    }

    bool start(const std::vector<std::string>& words, std::string& answer) {
        const std::string& name = words[1];
        if (name.rfind("tam_sim_", 0) != 0 || name.find('/') != std::string::npos) {
            answer = "not a simulator: " + name;
            return false;
        }
        auto entry = std::make_unique<Item>();
        entry->process = std::make_unique<sim::SimProcess>();
        const std::vector<std::string> args(words.begin() + 2, words.end());
        if (!entry->process->start(g_simsDir + "/" + name, args)) {
            answer = "cannot start " + name;
            return false;
        }
        std::string lines;
        std::string line;
        for (;;) {
            if (!entry->process->readLine(line, kStartTimeoutMs)) {
                answer = name + " did not become ready";
                return false;
            }
            if (line == "READY") break;
            lines += line + "\n";
            if (line.rfind("PTY ", 0) == 0) {
                entry->slave = line.substr(4);
                entry->com = std::make_unique<ComLink>(entry->slave);
                if (!entry->com->ok()) {
                    answer = "no free Wine COM port";
                    return false;
                }
                lines += "COM " + entry->com->name() + "\n";
            }
        }
        const int id = next_++;
        items_[id] = std::move(entry);
        answer = "id " + std::to_string(id) + "\n" + lines;
        return true;
    }

    // ImageMagick's import cuts the rectangle out of the X screen.
    static bool shot(const std::vector<std::string>& words, std::string& answer) {
        int box[4] = {};
        for (int i = 0; i < 4; ++i) {
            char* end = nullptr;
            const long v = std::strtol(words[static_cast<std::size_t>(i) + 1].c_str(), &end, 10);
            if (*end != '\0' || v < 0 || v > 100000 || (i >= 2 && v == 0)) {
                answer = "bad rectangle";
                return false;
            }
            box[i] = static_cast<int>(v);
        }
        const std::string& name = words[5];
        const bool nameOk = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0 &&
                            name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.") ==
                                std::string::npos &&
                            name.find("..") == std::string::npos;
        if (!nameOk || g_artifactsDir.empty() || std::getenv("DISPLAY") == nullptr) {
            answer = "no screenshot: name, artifacts folder or display missing";
            return false;
        }
        std::error_code ec;
        fs::create_directories(g_artifactsDir, ec);
        const std::string path = g_artifactsDir + "/" + name;
        const std::string crop = std::to_string(box[2]) + "x" + std::to_string(box[3]) + "+" + std::to_string(box[0]) +
                                 "+" + std::to_string(box[1]);
        std::vector<std::string> args = {"import", "-window", "root", "-crop", crop, "+repage", path};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, "import", nullptr, nullptr, argv.data(), environ) != 0) {
            answer = "cannot run import";
            return false;
        }
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShotTimeoutMs);
        for (;;) {
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) break;
            if (r < 0 && errno != EINTR) {
                answer = "import vanished";
                return false;
            }
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                answer = "import took too long";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            answer = "import failed";
            return false;
        }
        answer = path;
        return true;
    }

    bool pty(std::string& answer) {
        auto entry = std::make_unique<Item>();
        entry->pty = std::make_unique<tamtest::PtyPair>();
        entry->slave = entry->pty->slavePath();
        entry->com = std::make_unique<ComLink>(entry->slave);
        if (!entry->com->ok()) {
            answer = "no free Wine COM port";
            return false;
        }
        const int id = next_++;
        answer = "id " + std::to_string(id) + "\nCOM " + entry->com->name() + "\nPTY " + entry->pty->slavePath() + "\n";
        items_[id] = std::move(entry);
        return true;
    }

    int fd_;
    std::string buffer_;
    std::map<int, std::unique_ptr<Item>> items_;
    int next_ = 1;
};

struct Server {
    int listener = -1;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::vector<std::shared_ptr<Session>> sessions;
    std::vector<std::thread> threads;

    void acceptLoop() {
        while (!stopping) {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) {
                if (errno == EINTR) continue;
                break;
            }
            auto session = std::make_shared<Session>(fd);
            std::lock_guard<std::mutex> lock(mutex);
            sessions.push_back(session);
            threads.emplace_back([session] { session->run(); });
        }
    }

    void stop() {
        stopping = true;
        ::shutdown(listener, SHUT_RDWR);
        ::close(listener);
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& s : sessions) s->hangUp();
        for (auto& t : threads) t.join();
        threads.clear();
        sessions.clear();
    }
};

int usage() {
    std::fprintf(stderr,
                 "usage: tam_win_rig --sims DIR [--artifacts DIR] [--private-network] [--rerun-emulated] -- "
                 "WINE-RUNNER PROGRAM [ARGS...]\n");
    return 2;
}

bool writeProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// Enters new user, network and mount namespaces (the caller's user becomes
// root there), brings the loopback up and hides the Wine servers of the
// outside, whose sockets would live in the outer network. Entered, Refused
// (and why) when the system does not allow it: nothing has changed then; or
// Broken (and why) when a step after entering failed: the rig is in
// namespaces it cannot use and cannot leave.
enum class PrivateNetwork { Entered, Refused, Broken };

PrivateNetwork enterPrivateNetwork(std::string& why) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0) {
        why = std::string("unshare: ") + std::strerror(errno);
        return PrivateNetwork::Refused;
    }
    writeProcFile("/proc/self/setgroups", "deny");
    if (!writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
        why = "cannot map the user";
        return PrivateNetwork::Broken;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = std::string("mount: ") + std::strerror(errno);
        return PrivateNetwork::Broken;
    }
    // Wine finds its server under /tmp/.wine-<uid>; inside, the uid is 0.
    const char* wineDir = "/tmp/.wine-0";
    ::mkdir(wineDir, 0700);
    if (::mount("tmpfs", wineDir, "tmpfs", 0, "mode=0700") != 0) {
        why = std::string("mount tmpfs: ") + std::strerror(errno);
        return PrivateNetwork::Broken;
    }
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP | IFF_RUNNING, ::ioctl(s, SIOCSIFFLAGS, &request) == 0);
    if (s >= 0) ::close(s);
    if (!up) {
        why = std::string("loopback: ") + std::strerror(errno);
        return PrivateNetwork::Broken;
    }
    return PrivateNetwork::Entered;
}

constexpr int kEmulatedRuns = 3;
constexpr int kStallSeconds = 150;

// Whether i386 programs run through the emulator: as the test command says
// (TAM_I386_MODE), or else as binfmt_misc has it.
bool i386Emulated() {
    if (const char* mode = std::getenv("TAM_I386_MODE"); mode && *mode) return std::strcmp(mode, "emulated") == 0;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/sys/fs/binfmt_misc", ec)) {
        std::FILE* f = std::fopen(entry.path().c_str(), "r");
        if (f == nullptr) continue;
        char line[512];
        bool enabled = false, qemu = false;
        while (std::fgets(line, sizeof line, f) != nullptr) {
            if (std::strncmp(line, "enabled", 7) == 0) enabled = true;
            if (std::strncmp(line, "interpreter ", 12) == 0 && std::strstr(line, "qemu-i386") != nullptr) qemu = true;
        }
        std::fclose(f);
        if (enabled && qemu) return true;
    }
    return false;
}

struct ProgramEnd {
    int rc = 1;
    int signal = 0;        // the host signal it died of, 0 when none
    bool stalled = false;  // killed after kStallSeconds without output
    rig::GtestRun tests;
};

// Runs the program with its standard output passed on line by line and read
// as a GoogleTest program's; with `stallSeconds` above 0 a program silent
// that long is killed.
ProgramEnd runProgram(const std::vector<std::string>& args, int stallSeconds) {
    ProgramEnd end;
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        std::perror("tam_win_rig: pipe");
        return end;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        std::fprintf(stderr, "tam_win_rig: cannot start the program: %s\n", std::strerror(spawned));
        return end;
    }
    using Clock = std::chrono::steady_clock;
    Clock::time_point heard = Clock::now();
    std::string pending;
    int status = 0;
    bool exited = false;
    Clock::time_point exitedAt;
    const auto passOn = [&](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        end.tests.onLine(line);
    };
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, 500);
        if (ready > 0) {
            char buffer[4096];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
            if (n > 0) {
                heard = Clock::now();
                pending.append(buffer, static_cast<std::size_t>(n));
                for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                    passOn(std::string_view(pending).substr(0, nl + 1));
                    pending.erase(0, nl + 1);
                }
            }
        }
        // A process the program started can keep the pipe open after it
        // ended: what it wrote is read for a moment longer, then no more.
        if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            exitedAt = Clock::now();
        }
        if (exited && ready <= 0 && Clock::now() - exitedAt > std::chrono::seconds(2)) break;
        if (!exited && !end.stalled && stallSeconds > 0 && Clock::now() - heard > std::chrono::seconds(stallSeconds)) {
            std::fprintf(stderr, "tam_win_rig: nothing from the program for %d s (in %s): it is ended\n", stallSeconds,
                         end.tests.running().empty() ? "no test" : end.tests.running().c_str());
            ::kill(pid, SIGKILL);
            end.stalled = true;
        }
    }
    ::close(out[0]);
    if (!pending.empty()) passOn(pending + "\n");
    if (!exited) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    end.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + end.signal;
    return end;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Runs the program; with `rerun`, the tests that did not pass run again
// (see --rerun-emulated above).
int runTests(const std::vector<std::string>& child, bool rerun) {
    if (!rerun) {
        // A program Wine runs never dies of a host signal for a fault of its
        // own: Wine turns the program's faults into exceptions and exit codes.
        // A segmentation fault of the Wine process itself is the emulator's:
        // the program is run once more, and says so; a second one fails.
        ProgramEnd end = runProgram(child, 0);
        if (end.signal != SIGSEGV) return end.rc;
        std::fprintf(stderr, "tam_win_rig: Wine itself ended by a segmentation fault (the emulator's, not a "
                             "test's result): the program runs once more\n");
        return runProgram(child, 0).rc;
    }
    std::vector<std::string> args = child;
    std::vector<std::string> passed, failedBefore, passedAgain;
    for (int run = 1;; ++run) {
        const ProgramEnd end = runProgram(args, kStallSeconds);
        for (const std::string& name : end.tests.passed()) {
            passed.push_back(name);
            if (std::find(failedBefore.begin(), failedBefore.end(), name) != failedBefore.end())
                passedAgain.push_back(name);
        }
        if (end.rc == 0 && !end.stalled) {
            if (!passedAgain.empty())
                std::fprintf(stderr, "tam_win_rig: passed only when run again under the emulator: %s\n",
                             joined(passedAgain).c_str());
            return 0;
        }
        std::vector<std::string> notPassed = end.tests.failed();
        if (!end.tests.running().empty()) notPassed.push_back(end.tests.running());
        const std::string how = end.stalled       ? "stalled"
                                : end.signal != 0 ? "died of signal " + std::to_string(end.signal)
                                : end.tests.finished() ? "failed"
                                                       : "ended early (code " + std::to_string(end.rc) + ")";
        if (run == kEmulatedRuns) {
            std::fprintf(stderr, "tam_win_rig: run %d of %d %s%s%s: the program fails\n", run, kEmulatedRuns,
                         how.c_str(), notPassed.empty() ? "" : " in ", joined(notPassed).c_str());
            return end.rc != 0 ? end.rc : 1;
        }
        std::fprintf(stderr, "tam_win_rig: run %d of %d under the emulator %s%s%s: the tests not passed yet run again\n",
                     run, kEmulatedRuns, how.c_str(), notPassed.empty() ? "" : " in ", joined(notPassed).c_str());
        for (const std::string& name : notPassed)
            if (std::find(failedBefore.begin(), failedBefore.end(), name) == failedBefore.end())
                failedBefore.push_back(name);
        args = rig::ArgsWithout(child, passed);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> child;
    bool privateNetwork = false;
    bool rerunEmulated = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--private-network") {
            privateNetwork = true;
        } else if (a == "--rerun-emulated") {
            rerunEmulated = true;
        } else if (a == "--sims" && i + 1 < argc) {
            g_simsDir = argv[++i];
        } else if (a == "--artifacts" && i + 1 < argc) {
            g_artifactsDir = argv[++i];
        } else if (a == "--") {
            child.assign(argv + i + 1, argv + argc);
            break;
        } else {
            return usage();
        }
    }
    if (g_simsDir.empty() || child.empty()) return usage();
    std::signal(SIGPIPE, SIG_IGN);
    if (privateNetwork) {
        std::string why;
        switch (enterPrivateNetwork(why)) {
        case PrivateNetwork::Entered:
            ::setenv("TAM_PRIVATE_NETWORK", "1", 1);
            break;
        case PrivateNetwork::Refused:
            std::fprintf(stderr, "tam_win_rig: no network namespace of its own (%s): on the machine's loopback\n",
                         why.c_str());
            break;
        case PrivateNetwork::Broken:
            std::fprintf(stderr, "tam_win_rig: the network namespace of its own is unusable (%s)\n", why.c_str());
            return 1;
        }
    }

    char tmpl[] = "/tmp/tam_win_rig.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
        std::perror("tam_win_rig: mkdtemp");
        return 1;
    }
    g_tmpDir = tmpl;

    Server server;
    server.listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (server.listener < 0 || ::bind(server.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server.listener, 16) != 0 ||
        ::getsockname(server.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("tam_win_rig: listen");
        return 1;
    }
    const std::string port = std::to_string(ntohs(address.sin_port));
    ::setenv("TAM_RIG_PORT", port.c_str(), 1);
    ::setenv("TAM_RIG_TMP", g_tmpDir.c_str(), 1);
    std::thread acceptor([&server] { server.acceptLoop(); });

    const int rc = runTests(child, rerunEmulated && i386Emulated());

    server.stop();
    acceptor.join();
    std::error_code ec;
    fs::remove_all(g_tmpDir, ec);
    return rc;
}
