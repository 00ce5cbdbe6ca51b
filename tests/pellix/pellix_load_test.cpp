// The component's library under load and faults, driven as a C program drives
// it (the exported C functions, external mode) and as the host drives it:
// 10, 100 and 1,000 terminals; resets during answers; garbage and oversized
// packets; terminals that do not read; no descriptors left; the callback and
// the host refusing events; start, stop and port changes under traffic.
// Every terminal checks every answer it reads against its own request: an
// answer that reaches another terminal, or the same terminal for an older
// request, counts as wrong. Loopback only; every wait bounded; a watchdog
// ends a run that deadlocks.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "NetTestSupport.h"
#include "PellixRig.h"
#include "TerminalPacket.h"
#include "WifiTerminal.h"
#include "wifi_component/include/pellix.h"

namespace pellixtest {
namespace {

using Clock = std::chrono::steady_clock;

// Sanitizers and the emulated 32-bit build run the same cases on less traffic.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__) || defined(__i386__)
constexpr int kScale = 4;
#else
constexpr int kScale = 1;
#endif

std::string request(const std::string& serial, int number, const std::string& field) {
    return wqt::encodeTerminalPacket('Q', '1', std::to_string(number), serial, ";", {field});
}

// The answer every program and host of these tests gives: value 1 the
// terminal's serial number, value 2 its field 1 ("<serial>/<number>").
std::string expectedAnswer(const std::string& serial, int number) {
    return "Q1" + std::to_string(number) + S1 + serial + ";" + serial + "/" + std::to_string(number) + ";;;;;;" + CR;
}

// ---------------------------------------------------------------- the C interface

#define PELLIX_C_FUNCTIONS(X)                                                                                      \
    X(pellixCreate) X(pellixDestroy) X(pellixStart) X(pellixStop) X(pellixSetEventCallback) X(pellixGetLastError) \
    X(pellixGetSerialNumberA) X(pellixGetDataA) X(pellixAnswerA) X(pellixGetProperties) X(pellixSetProperties)

// The exported functions of the loaded library, typed by the header.
struct CApi {
    explicit CApi(const testhost::AddInLibrary& library) {
#define PELLIX_LOAD(name)                                                    \
    name = reinterpret_cast<decltype(name)>(library.symbol(#name));         \
    if (name == nullptr)                                                     \
        throw std::runtime_error("no export " #name);
        PELLIX_C_FUNCTIONS(PELLIX_LOAD)
#undef PELLIX_LOAD
    }
#define PELLIX_FIELD(name) decltype(&::name) name = nullptr;
    PELLIX_C_FUNCTIONS(PELLIX_FIELD)
#undef PELLIX_FIELD
};

// A C program on the library: its object, its callback and, for the events
// it does not answer inside the callback, a thread of its own that answers
// them. Answers are the usual one (expectedAnswer); a terminal whose serial
// number begins with `bigPrefix` gets a 256 KiB value 1 instead, from a
// second thread of the program (so that the others' answers never wait
// behind those however slow the machine).
class Program {
public:
    enum class Policy {
        inCallback,  // every event answered inside the callback
        mixed,       // even ids inside the callback, odd ones by the program's thread
        byThread,    // every event answered by the program's thread
        refuseOdd,   // odd ids left alone (the callback returns -1); even ones answered inside
        none,        // nothing answered: the test answers
    };

    Program(const CApi& api, Policy policy, long debug = 0) : api_(api), policy_(policy), debug_(debug) {
        EXPECT_EQ(api_.pellixCreate(&object_), PELLIX_OK);
        api_.pellixSetEventCallback(object_, &Program::onEvent, this);
        answerer_ = std::thread([this] { answerLoop(pending_); });
        bigAnswerer_ = std::thread([this] { answerLoop(pendingBig_); });
    }
    // The program's thread ends before the object goes.
    ~Program() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        answerer_.join();
        bigAnswerer_.join();
        destroy();
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    PellixObject* object() const { return object_; }

    // Starts the server on `port` (a free one when 0); true when it listens.
    bool start(int port = 0) {
        const auto startOn = [this](int p) {
            api_.pellixSetProperties(object_, p, 1, debug_);
            return api_.pellixStart(object_) == PELLIX_OK;
        };
        if (port != 0) {
            port_ = port;
            return startOn(port);
        }
        port_ = nettest::startOnFreePort(startOn);
        return port_ != 0;
    }
    int port() const { return port_; }
    void destroy() {
        if (object_ != nullptr)
            api_.pellixDestroy(object_);
        object_ = nullptr;
    }

    // The usual answer to the event (nothing for an id without a packet).
    void answer(long id) const {
        std::vector<char> serial(PELLIX_SERIAL_NUMBER_SIZE), field(PELLIX_FIELD_SIZE);
        api_.pellixGetSerialNumberA(object_, id, serial.data());
        api_.pellixGetDataA(object_, id, nullptr, nullptr, field.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr);
        std::string value1 = serial.data();
        if (!bigPrefix.empty() && value1.compare(0, bigPrefix.size(), bigPrefix) == 0)
            value1.assign(256 * 1024, 'b');
        api_.pellixAnswerA(object_, id, value1.c_str(), field.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr);
    }

    // Event ids in the order the callback had them.
    std::vector<long> ids() const {
        std::lock_guard<std::mutex> hold(lock_);
        return ids_;
    }
    bool waitEvents(std::size_t count, int timeoutMs = 30000) const {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return ids_.size() >= count; });
    }
    // Waits until the program's own answers (in the callback and on its
    // thread) are done: a terminal may read an answer before the call that
    // sent it has returned.
    bool waitAnswered(std::size_t count, int timeoutMs = 30000) const {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return answered_ >= count; });
    }
    // Wakes the callback the test holds with `hold`.
    void release() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // While set, the callback waits (at most 10 s) for release().
    void holdCallbacks() {
        std::lock_guard<std::mutex> hold(lock_);
        held_ = true;
    }

    std::string bigPrefix;

private:
    static int onEvent(void* user, void* event) {
        auto* self = static_cast<Program*>(user);
        const long id = static_cast<long>(reinterpret_cast<intptr_t>(event));
        const bool big = self->isBig(id);
        bool inCallback = false;
        {
            std::unique_lock<std::mutex> hold(self->lock_);
            self->ids_.push_back(id);
            self->changed_.notify_all();
            self->changed_.wait_for(hold, std::chrono::seconds(10), [&] { return !self->held_; });
            switch (self->policy_) {
                case Policy::inCallback: inCallback = true; break;
                case Policy::mixed: inCallback = id % 2 == 0; break;
                case Policy::refuseOdd:
                    if (id % 2 != 0)
                        return -1;
                    inCallback = true;
                    break;
                case Policy::byThread: break;
                case Policy::none: return 0;
            }
            if (!inCallback) {
                (big ? self->pendingBig_ : self->pending_).push_back(id);
                self->changed_.notify_all();
            }
        }
        if (inCallback) {
            self->answer(id);
            self->answerDone();
        }
        return 0;
    }
    void answerDone() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            ++answered_;
        }
        changed_.notify_all();
    }

    bool isBig(long id) const {
        if (bigPrefix.empty())
            return false;
        std::vector<char> serial(PELLIX_SERIAL_NUMBER_SIZE);
        api_.pellixGetSerialNumberA(object_, id, serial.data());
        return std::string(serial.data()).compare(0, bigPrefix.size(), bigPrefix) == 0;
    }

    void answerLoop(std::deque<long>& pending) {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            changed_.wait(hold, [&] { return stopping_ || !pending.empty(); });
            if (stopping_)
                return;
            const long id = pending.front();
            pending.pop_front();
            hold.unlock();
            answer(id);
            hold.lock();
            ++answered_;
            changed_.notify_all();
        }
    }

    const CApi& api_;
    const Policy policy_;
    const long debug_;
    PellixObject* object_ = nullptr;
    int port_ = 0;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<long> ids_;
    std::deque<long> pending_;
    std::deque<long> pendingBig_;
    std::size_t answered_ = 0;
    bool held_ = false;
    bool stopping_ = false;
    std::thread answerer_;
    std::thread bigAnswerer_;
};

// Destroys a test's own object when the test ends, however it ends: an
// object left behind by a failed assertion would keep the process's one
// server from the tests after it, and its threads would outlive the library.
class DestroyAtEnd {
public:
    DestroyAtEnd(const CApi& api, PellixObject* object) : api_(api), object_(object) {}
    ~DestroyAtEnd() { api_.pellixDestroy(object_); }
    DestroyAtEnd(const DestroyAtEnd&) = delete;
    DestroyAtEnd& operator=(const DestroyAtEnd&) = delete;

private:
    const CApi& api_;
    PellixObject* const object_;
};

// ---------------------------------------------------------------- terminals

// Many terminals on one thread: each connects, sends request 1, 2, ... (each
// after the answer to the one before) and checks every answer against its
// own request. A terminal whose connection closes, or whose answer does not
// come within `answerWaitMs`, connects anew (when `reconnect`) and goes on
// with its next request; answers to abandoned requests must never arrive.
class Swarm {
public:
    struct Options {
        std::string prefix = "S";
        int terminals = 10;
        int requests = 5;  // per terminal; 0: until stop()
        bool reconnect = false;
        int answerWaitMs = 30000;
        std::function<int()> port;
    };
    struct Result {
        long answered = 0;
        long wrong = 0;
        long abandoned = 0;  // requests given up (connection gone or no answer in time)
        long finished = 0;   // terminals that made all their requests
        std::vector<std::string> samples;  // a few wrong answers
    };

    explicit Swarm(Options options) : options_(std::move(options)) {
        thread_ = std::thread([this] { run(); });
    }
    ~Swarm() { stop(); }
    Swarm(const Swarm&) = delete;
    Swarm& operator=(const Swarm&) = delete;

    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // Waits until every terminal made all its requests (or the time passes).
    bool waitFinished(int timeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done_ && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done_;
    }
    long answered() const { return answeredNow_; }
    const Result& result() const { return result_; }  // after stop()

private:
    struct Terminal {
        std::string serial;
        int fd = -1;
        int number = 0;  // the request in flight (or last made)
        bool waiting = false;
        bool finished = false;
        Clock::time_point sentAt;
        std::string in;
    };

    void abandon(Terminal& t) {
        nettest::resetClose(t.fd);
        t.fd = -1;
        t.in.clear();
        if (t.waiting)
            ++result_.abandoned;
        t.waiting = false;
        if (!options_.reconnect)
            t.finished = true;  // counted as not finished
    }

    void run() {
        std::vector<Terminal> terminals(static_cast<std::size_t>(options_.terminals));
        for (std::size_t i = 0; i < terminals.size(); ++i)
            terminals[i].serial = options_.prefix + std::to_string(i);
        std::vector<pollfd> polls;
        std::vector<std::size_t> owners;
        char buffer[4096];
        while (!stop_) {
            long unfinished = 0;
            polls.clear();
            owners.clear();
            for (std::size_t i = 0; i < terminals.size(); ++i) {
                Terminal& t = terminals[i];
                if (t.finished)
                    continue;
                ++unfinished;
                if (t.fd < 0) {
                    t.fd = nettest::connectLoopback(options_.port());
                    if (t.fd < 0)
                        continue;
                }
                if (!t.waiting) {
                    ++t.number;
                    t.in.clear();
                    if (!nettest::sendAll(t.fd, request(t.serial, t.number, t.serial + "/" + std::to_string(t.number)),
                                          2000)) {
                        abandon(t);
                        continue;
                    }
                    t.waiting = true;
                    t.sentAt = Clock::now();
                } else if (Clock::now() - t.sentAt > std::chrono::milliseconds(options_.answerWaitMs)) {
                    abandon(t);
                    continue;
                }
                polls.push_back(pollfd{t.fd, POLLIN, 0});
                owners.push_back(i);
            }
            if (unfinished == 0) {
                done_ = true;
                break;
            }
            if (polls.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if (::poll(polls.data(), polls.size(), 10) <= 0)
                continue;
            for (std::size_t k = 0; k < polls.size(); ++k) {
                if (polls[k].revents == 0)
                    continue;
                Terminal& t = terminals[owners[k]];
                const ssize_t got = ::recv(t.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    abandon(t);
                    continue;
                }
                if (got < 0)
                    continue;
                t.in.append(buffer, static_cast<std::size_t>(got));
                std::size_t end;
                while ((end = t.in.find(wqt::kEnd)) != std::string::npos) {
                    const std::string answer = t.in.substr(0, end + 1);
                    t.in.erase(0, end + 1);
                    if (!t.waiting || answer != expectedAnswer(t.serial, t.number)) {
                        ++result_.wrong;
                        if (result_.samples.size() < 5)
                            result_.samples.push_back(t.serial + " #" + std::to_string(t.number) + " got " +
                                                      sim::printable(answer));
                        continue;
                    }
                    ++result_.answered;
                    ++answeredNow_;
                    t.waiting = false;
                    if (options_.requests > 0 && t.number >= options_.requests) {
                        t.finished = true;
                        ++result_.finished;
                    }
                }
            }
        }
        for (Terminal& t : terminals) {
            if (t.fd >= 0)
                ::close(t.fd);
        }
    }

    Options options_;
    Result result_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::atomic<long> answeredNow_{0};
    std::thread thread_;
};

void expectClean(const Swarm::Result& r) {
    EXPECT_EQ(r.wrong, 0);
    for (const std::string& sample : r.samples)
        ADD_FAILURE() << "wrong answer: " << sample;
}

// Terminals "<prefix><n>" that make `requests` requests each on the port
// `port` gives.
Swarm::Options swarmOf(std::string prefix, int terminals, int requests, std::function<int()> port) {
    Swarm::Options options;
    options.prefix = std::move(prefix);
    options.terminals = terminals;
    options.requests = requests;
    options.port = std::move(port);
    return options;
}

// Terminals that send until stopped, wait `answerWaitMs` for each answer and
// connect again whenever the server goes.
Swarm::Options reconnectingSwarmOf(std::string prefix, int terminals, int answerWaitMs, std::function<int()> port) {
    Swarm::Options options = swarmOf(std::move(prefix), terminals, 0, std::move(port));
    options.reconnect = true;
    options.answerWaitMs = answerWaitMs;
    return options;
}

// Stops the swarm: every terminal got only its own answers and made all its
// requests.
void expectAllFinished(Swarm& swarm, long terminals) {
    swarm.stop();
    expectClean(swarm.result());
    EXPECT_EQ(swarm.result().finished, terminals);
}

// ---------------------------------------------------------------- fixtures

class ExternalMode : public ::testing::Test {
protected:
    ExternalMode() : library(PELLIX_PATH), api(library) {}

    nettest::Watchdog watchdog{"pellix load test", 240};
    testhost::AddInLibrary library;
    CApi api;
};

class Terminals : public ExternalMode, public ::testing::WithParamInterface<int> {};

// ---------------------------------------------------------------- many terminals

// Every terminal gets its own answers: half of them answered inside the
// callback, half by the program's thread; every packet is forgotten after
// its answer.
TEST_P(Terminals, EachGetsItsOwnAnswers) {
#if defined(__i386__)
    const int count = GetParam() / (GetParam() >= 1000 ? 4 : 1);  // emulated here: kept small
#else
    const int count = GetParam();
#endif
    const int requests = std::max(2, (count >= 1000 ? 2 : count >= 100 ? 5 : 20) / kScale);
    nettest::raiseDescriptorLimit(2L * count + 256);
    Program program(api, Program::Policy::mixed);
    ASSERT_TRUE(program.start());
    Swarm swarm(swarmOf("S", count, requests, [&] { return program.port(); }));
    EXPECT_TRUE(swarm.waitFinished(120000)) << swarm.answered() << " answers";
    expectAllFinished(swarm, count);
    const Swarm::Result& r = swarm.result();
    EXPECT_EQ(r.abandoned, 0);
    EXPECT_EQ(r.answered, static_cast<long>(count) * requests);
    const std::vector<long> ids = program.ids();
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(count) * requests);
    for (std::size_t i = 1; i < ids.size(); ++i)
        ASSERT_LT(ids[i - 1], ids[i]) << "events out of order";
    EXPECT_TRUE(program.waitAnswered(ids.size()));
    for (const long id : ids)
        ASSERT_EQ(api.pellixGetDataA(program.object(), id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr),
                  PELLIX_NO_PACKET);
}

INSTANTIATE_TEST_SUITE_P(Counts, Terminals, ::testing::Values(10, 100, 1000));

// ---------------------------------------------------------------- resets

// A terminal resets while its answer is being made and comes back on a new
// connection with a new request: the answer to the old request must not
// reach the new connection, only the answer to the new one does.
TEST_F(ExternalMode, AnswerToAResetConnectionGoesNowhere) {
    Program program(api, Program::Policy::none);
    ASSERT_TRUE(program.start());
    sim::WifiTerminal first("R1");
    ASSERT_TRUE(first.connect(program.port()));
    ASSERT_TRUE(first.send(request("R1", 1, "R1/1")));
    ASSERT_TRUE(program.waitEvents(1));
    first.reset();
    sim::WifiTerminal again("R1");
    ASSERT_TRUE(again.connect(program.port()));
    ASSERT_TRUE(again.send(request("R1", 2, "R1/2")));
    ASSERT_TRUE(program.waitEvents(2));
    const std::vector<long> ids = program.ids();
    program.answer(ids[0]);  // the request of the connection that is gone
    program.answer(ids[1]);
    EXPECT_EQ(again.readAnswer(), expectedAnswer("R1", 2));
    EXPECT_EQ(again.readAvailable(200), "");
}

// Terminals that reset at random moments (before, during and after their
// answers) beside working ones; the working ones get their own answers.
TEST_F(ExternalMode, ResetsDuringAnswers) {
    Program program(api, Program::Policy::mixed, 1);  // with the debug log, as programs run it
    ASSERT_TRUE(program.start());
    std::atomic<bool> stop{false};
    std::thread resetting([&] {
        std::mt19937 random(7);
        int round = 0;
        while (!stop) {
            const std::string serial = "X" + std::to_string(round % 8);
            sim::WifiTerminal t(serial);
            if (t.connect(program.port(), 1000)) {
                t.send(request(serial, round, serial + "/" + std::to_string(round)));
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
                t.reset();
            }
            ++round;
        }
    });
    const Swarm::Options options = swarmOf("G", 20, 30 / kScale, [&] { return program.port(); });
    Swarm swarm(options);
    EXPECT_TRUE(swarm.waitFinished(120000));
    stop = true;
    resetting.join();
    expectAllFinished(swarm, 20);
}

// ---------------------------------------------------------------- garbage and oversized packets

TEST_F(ExternalMode, GarbageAndOversizedPackets) {
    Program program(api, Program::Policy::byThread);
    ASSERT_TRUE(program.start());
    const Swarm::Options options = swarmOf("W", 5, 40 / kScale, [&] { return program.port(); });
    Swarm swarm(options);

    std::mt19937 random(11);
    for (int round = 0; round < 40 / kScale; ++round) {
        sim::WifiTerminal bad("BAD");
        ASSERT_TRUE(bad.connect(program.port()));
        switch (round % 5) {
            case 0: {  // no command letter
                std::string junk(200 + random() % 4000, '\0');
                for (char& c : junk)
                    c = static_cast<char>(random());
                junk[0] = 'z';
                bad.send(junk);
                break;
            }
            case 1:  // too short
                bad.send("Q1\r");
                break;
            case 2: {  // one packet of 100 kB: chunks of at most 8191 bytes
                const std::string big = wqt::encodeTerminalPacket(
                    'Q', '1', "1", "BIG" + std::string(9000, 's'), ";", {std::string(50000, 'f'), std::string(50000, 'g')});
                bad.send(big);
                break;
            }
            case 3:  // control bytes and no separators
                bad.send(std::string("U\x01\x01\x02\x02\x02\x01\r\r\r", 10));
                break;
            case 4:  // bytes that are no text in the locale
                bad.send(request("BAD\xFF\xFE", 1, "\xC3\x28\xA0\xA1"));
                break;
        }
        if (round % 2 == 0)
            bad.reset();
    }
    EXPECT_TRUE(swarm.waitFinished(120000));
    expectAllFinished(swarm, 5);
}

// ---------------------------------------------------------------- slow readers

// Terminals that never read while their answers pile up (256 KiB each): the
// server keeps serving the others.
TEST_F(ExternalMode, TerminalsThatDoNotRead) {
    Program program(api, Program::Policy::byThread);
    program.bigPrefix = "SLOW";
    ASSERT_TRUE(program.start());
    std::vector<std::unique_ptr<sim::WifiTerminal>> slow;
    for (int i = 0; i < 4; ++i) {
        slow.push_back(std::make_unique<sim::WifiTerminal>("SLOW" + std::to_string(i)));
        ASSERT_TRUE(slow.back()->connect(program.port()));
    }
    std::atomic<bool> stop{false};
    std::thread flooding([&] {
        int number = 0;
        while (!stop) {
            ++number;
            for (auto& t : slow)
                t->send(request(t->serial(), number, "x"));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // The others begin once the slow ones have had answers of 3 MiB that
    // they do not read.
    EXPECT_TRUE(program.waitAnswered(12, 60000));
    const Swarm::Options options = swarmOf("F", 10, 30 / kScale, [&] { return program.port(); });
    Swarm swarm(options);
    EXPECT_TRUE(swarm.waitFinished(120000));
    stop = true;
    flooding.join();
    expectAllFinished(swarm, 10);
    EXPECT_GT(program.ids().size(), 10u * options.requests);  // the slow ones were served too
}

// ---------------------------------------------------------------- a flooding peer

// One peer (127.0.0.66) sending 15-byte packets back to back on one
// connection, keeping its socket full, until stopped (or 200 s have passed);
// it reads and drops what comes back.
class Flood {
public:
    explicit Flood(int port) : thread_([this, port] { run(port); }) {}
    ~Flood() { stop(); }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

    // Waits until the server has the flood's bytes coming (false: it never did).
    bool waitUnderWay() const {
        return nettest::eventually([&] { return sent_ > 1000000 || ended_; }, 30) && !ended_;
    }
    // The flood has gone on without a break (the server never closed it).
    bool going() const { return !ended_; }
    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    void run(int port) {
        const std::string one = wqt::encodeTerminalPacket('Q', '1', "1", "X66", ";", {"abcde"});
        std::string block;
        while (block.size() < 60000)
            block += one;
        const int fd = nettest::connectLoopback(port, "127.0.0.66");
        std::size_t at = 0;
        char drop[4096];
        const auto until = Clock::now() + std::chrono::seconds(200);
        while (fd >= 0 && !stop_ && Clock::now() < until) {
            pollfd p{fd, POLLIN | POLLOUT, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            if (p.revents & POLLIN) {
                const ssize_t got = ::recv(fd, drop, sizeof drop, MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
                    break;
            }
            if (p.revents & POLLOUT) {
                const ssize_t sent = ::send(fd, block.data() + at, block.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (sent < 0 && errno != EAGAIN && errno != EINTR)
                    break;
                if (sent > 0) {
                    at = (at + static_cast<std::size_t>(sent)) % block.size();
                    sent_ += sent;
                }
            }
        }
        ended_ = !stop_;
        if (fd >= 0)
            ::close(fd);
        else
            ended_ = true;
    }

    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    std::atomic<long long> sent_{0};
    std::thread thread_;
};

// A peer that keeps its socket full shuts no terminal out: while it floods,
// ten terminals on 127.0.0.1 make three requests each, one after another,
// and every one is answered (each wait 20 s at most).
TEST_F(ExternalMode, AFloodingPeerShutsNoTerminalOut) {
    Program program(api, Program::Policy::inCallback);
    ASSERT_TRUE(program.start());
    Flood flood(program.port());
    ASSERT_TRUE(flood.waitUnderWay());
    Swarm::Options options = swarmOf("H", 10, 3, [&] { return program.port(); });
    options.answerWaitMs = 20000;
    Swarm swarm(options);
    EXPECT_TRUE(swarm.waitFinished(120000)) << swarm.answered() << " answers";
    EXPECT_TRUE(flood.going()) << "the flood ended before the terminals were done";
    flood.stop();
    expectAllFinished(swarm, 10);
    EXPECT_EQ(swarm.result().abandoned, 0);
    EXPECT_EQ(swarm.result().answered, 30);
}

// Under the same flood, a terminal that has ended a packet with its 0x0D
// sends its next packet in two parts 2 s apart: the packet is taken whole
// and answered once.
TEST_F(ExternalMode, SplitPacketUnderAFloodIsTakenWhole) {
    Program program(api, Program::Policy::inCallback);
    ASSERT_TRUE(program.start());
    Flood flood(program.port());
    ASSERT_TRUE(flood.waitUnderWay());
    sim::WifiTerminal t("SERIAL0001");
    ASSERT_TRUE(t.connect(program.port()));
    ASSERT_TRUE(t.send(request("SERIAL0001", 1, "SERIAL0001/1")));
    EXPECT_EQ(t.readAnswer(0, 20000), expectedAnswer("SERIAL0001", 1));
    const std::string bytes = request("SERIAL0001", 2, "SERIAL0001/2");
    ASSERT_TRUE(t.send(bytes.substr(0, 8)));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(t.send(bytes.substr(8)));
    EXPECT_EQ(t.readAnswer(0, 20000), expectedAnswer("SERIAL0001", 2));
    EXPECT_EQ(t.readAvailable(500), "");
    EXPECT_TRUE(flood.going());
}

// ---------------------------------------------------------------- descriptors

// No descriptor left for accepting: some terminals are served, the others'
// connections are accepted and closed at once (the backlog does not stall)
// and, connecting again once descriptors are free, are served; nothing spins
// or breaks.
TEST_F(ExternalMode, NoDescriptorsLeft) {
    Program program(api, Program::Policy::inCallback);
    ASSERT_TRUE(program.start());
    // UBSan checks the type of an object it has not met before by reading its
    // memory through a pipe of its own, which cannot be made while no
    // descriptor is left (and it then reports a sound object as a wrong one).
    // One whole exchange with this library, made while descriptors are free,
    // meets every object the exchanges below meet.
    {
        const int fd = nettest::connectLoopback(program.port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(nettest::sendAll(fd, request("D-", 1, "D-/1")));
        EXPECT_EQ(nettest::readFor(fd, expectedAnswer("D-", 1).size()), expectedAnswer("D-", 1));
        nettest::closeFd(fd);
    }
    constexpr int kTerminals = 30;
    // The terminals' sockets exist before the limit falls.
    std::vector<int> sockets;
    for (int i = 0; i < kTerminals; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockets.push_back(fd);
    }
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(nettest::openDescriptorCount() + 8);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(program.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int connected = 0;
    for (int fd : sockets)
        connected += ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        const std::string serial = "D" + std::to_string(i);
        nettest::sendAll(sockets[i], request(serial, 1, serial + "/1"));
    }
    // While the limit holds, each is answered or refused (its connection
    // closed), none left waiting.
    int answered = 0;
    int refused = 0;
    enum class State { waiting, served, closed };
    std::vector<State> state(sockets.size(), State::waiting);
    const auto collect = [&](int waitMs) {
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            if (state[i] != State::waiting)
                continue;
            const std::string serial = "D" + std::to_string(i);
            pollfd p{sockets[i], POLLIN, 0};
            if (::poll(&p, 1, waitMs) <= 0)
                continue;
            const std::string got = nettest::readFor(sockets[i], expectedAnswer(serial, 1).size(), 1000);
            if (got.empty()) {
                state[i] = State::closed;
                ++refused;
                continue;
            }
            EXPECT_EQ(got, expectedAnswer(serial, 1));
            state[i] = State::served;
            ++answered;
        }
    };
    const auto lowUntil = Clock::now() + std::chrono::seconds(30);
    do
        collect(20);
    while (answered + refused < connected && Clock::now() < lowUntil);
    const int whileLow = answered;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(connected, kTerminals);
    EXPECT_EQ(answered + refused, connected) << "connections left waiting in the backlog";
    EXPECT_GT(whileLow, 0) << "nothing answered while no descriptors were left";
    EXPECT_GT(refused, 0) << "nothing refused while no descriptors were left";
    // The refused ones connect again and are served.
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        if (state[i] != State::closed)
            continue;
        const std::string serial = "D" + std::to_string(i);
        ::close(sockets[i]);
        sockets[i] = nettest::connectLoopback(program.port());
        ASSERT_GE(sockets[i], 0);
        ASSERT_TRUE(nettest::sendAll(sockets[i], request(serial, 1, serial + "/1")));
        EXPECT_EQ(nettest::readFor(sockets[i], expectedAnswer(serial, 1).size()), expectedAnswer(serial, 1)) << serial;
    }
    for (int fd : sockets)
        ::close(fd);
}

// ---------------------------------------------------------------- refused events

// A callback that leaves every odd event alone: the next event still comes as
// soon as it returns, the ones left stay readable by id and are answered
// later; without a callback the packets wait.
TEST_F(ExternalMode, CallbackThatLeavesEventsAlone) {
    Program program(api, Program::Policy::refuseOdd);
    ASSERT_TRUE(program.start());
    const Swarm::Options options = swarmOf("C", 20, 10 / kScale + 1, [&] { return program.port(); });
    Swarm swarm(options);
    // The odd ones wait for the test's answers.
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    std::size_t seen = 0;
    while (!swarm.waitFinished(10) && Clock::now() < deadline) {
        const std::vector<long> ids = program.ids();
        for (; seen < ids.size(); ++seen) {
            if (ids[seen] % 2 != 0) {
                char serial[PELLIX_SERIAL_NUMBER_SIZE];
                ASSERT_EQ(api.pellixGetSerialNumberA(program.object(), ids[seen], serial), PELLIX_OK);
                EXPECT_EQ(serial[0], 'C');
                program.answer(ids[seen]);
            }
        }
    }
    expectAllFinished(swarm, 20);
}

// ---------------------------------------------------------------- lifecycle

// Start, stop, port changes, callbacks replaced and objects made anew while
// terminals keep sending; the terminals reconnect as they must.
TEST_F(ExternalMode, StartStopAndPortChangesUnderTraffic) {
    std::atomic<int> port{0};
    auto program = std::make_unique<Program>(api, Program::Policy::mixed);
    ASSERT_TRUE(program->start());
    port = program->port();
    const Swarm::Options options = reconnectingSwarmOf("Y", 30, 3000, [&] { return port.load(); });
    Swarm swarm(options);
    for (int cycle = 0; cycle < 12 / (kScale > 1 ? 2 : 1); ++cycle) {
        const long before = swarm.answered();
        switch (cycle % 4) {
            case 0:  // stop, start
                EXPECT_EQ(api.pellixStop(program->object()), PELLIX_OK);
                EXPECT_EQ(api.pellixStart(program->object()), PELLIX_OK);
                break;
            case 1:  // a new port, then a restart on it
                ASSERT_TRUE(program->start());
                port = program->port();
                break;
            case 2:  // start while running restarts the server
                EXPECT_EQ(api.pellixStart(program->object()), PELLIX_OK);
                break;
            case 3:  // a new object
                program.reset();
                program = std::make_unique<Program>(api, cycle % 8 == 3 ? Program::Policy::byThread
                                                                         : Program::Policy::inCallback);
                ASSERT_TRUE(program->start());
                port = program->port();
                break;
        }
        // Traffic flows again after each change.
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (swarm.answered() < before + 20 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(swarm.answered(), before + 20) << "cycle " << cycle;
    }
    swarm.stop();
    program.reset();
    expectClean(swarm.result());
}

// A program that stops and starts the server from inside its callback: the
// worker that ran that callback ends, and the callbacks never overlap.
TEST_F(ExternalMode, RestartFromInsideTheCallback) {
    struct Context {
        const CApi* api = nullptr;
        PellixObject* object = nullptr;
        std::atomic<int> inside{0};
        std::atomic<int> overlaps{0};
        std::atomic<int> calls{0};
    } context;
    context.api = &api;
    ASSERT_EQ(api.pellixCreate(&context.object), PELLIX_OK);
    const DestroyAtEnd destroy(api, context.object);
    const auto callback = [](void* user, void* event) -> int {
        auto* c = static_cast<Context*>(user);
        if (c->inside++ > 0)
            ++c->overlaps;
        const long id = static_cast<long>(reinterpret_cast<intptr_t>(event));
        if (++c->calls % 5 == 1) {  // now and then a restart first
            c->api->pellixStop(c->object);
            c->api->pellixStart(c->object);
        }
        std::vector<char> serial(PELLIX_SERIAL_NUMBER_SIZE), field(PELLIX_FIELD_SIZE);
        c->api->pellixGetSerialNumberA(c->object, id, serial.data());
        c->api->pellixGetDataA(c->object, id, nullptr, nullptr, field.data(), nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // long enough to overlap with a second worker
        c->api->pellixAnswerA(c->object, id, serial.data(), field.data(), nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr);
        --c->inside;
        return 0;
    };
    api.pellixSetEventCallback(context.object, callback, &context);
    const int port = nettest::startOnFreePort([&](int p) {
        api.pellixSetProperties(context.object, p, 1, 0);
        return api.pellixStart(context.object) == PELLIX_OK;
    });
    ASSERT_NE(port, 0);
    // A restart closes nothing, but the packets before it go unanswered.
    const Swarm::Options options = reconnectingSwarmOf("Q", 10, 2000, [port] { return port; });
    Swarm swarm(options);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (context.calls < 60 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    swarm.stop();
    EXPECT_GE(context.calls, 60);
    EXPECT_EQ(context.overlaps, 0);
    expectClean(swarm.result());
}

// A start made by a callback while the program stops the object on its own
// thread starts nothing: the stop leaves no server listening (and no worker)
// behind, also when the callback starts again after the stop took the server.
TEST_F(ExternalMode, StartFromACallbackDuringAStopStartsNothing) {
    struct Context {
        const CApi* api = nullptr;
        PellixObject* object = nullptr;
        std::atomic<int> calls{0};
        std::atomic<bool> inCallback{false};
        std::atomic<bool> stopping{false};
        std::atomic<int> startResult{PELLIX_OK};
        std::atomic<bool> serverGone{false};
        int terminal = -1;  // the connection the packet came on
    } context;
    context.api = &api;
    ASSERT_EQ(api.pellixCreate(&context.object), PELLIX_OK);
    const DestroyAtEnd destroy(api, context.object);
    const auto callback = [](void* user, void*) -> int {
        auto* c = static_cast<Context*>(user);
        if (c->calls++ > 0)
            return 0;
        c->inCallback = true;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!c->stopping && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Once the stop has taken the server (its connections closed), it
        // waits for this call.
        c->serverGone = nettest::waitForClose(c->terminal, 10000);
        c->startResult = c->api->pellixStart(c->object);
        return 0;
    };
    api.pellixSetEventCallback(context.object, callback, &context);
    const int port = nettest::startOnFreePort([&](int p) {
        api.pellixSetProperties(context.object, p, 1, 0);
        return api.pellixStart(context.object) == PELLIX_OK;
    });
    ASSERT_NE(port, 0);
    const int fd = nettest::connectLoopback(port);
    ASSERT_GE(fd, 0);
    context.terminal = fd;
    ASSERT_TRUE(nettest::sendAll(fd, request("D1", 1, "D1/1")));
    ASSERT_TRUE(nettest::eventually([&] { return context.inCallback.load(); }));
    context.stopping = true;
    EXPECT_EQ(api.pellixStop(context.object), PELLIX_OK);
    EXPECT_TRUE(context.serverGone) << "the stop closed no connection";
    EXPECT_NE(context.startResult, PELLIX_OK) << "a callback restarted the object its program was stopping";
    const int after = nettest::connectLoopback(port);
    EXPECT_LT(after, 0) << "a server listens after the stop";
    if (after >= 0)
        nettest::closeFd(after);
    nettest::closeFd(fd);
}

// The callback stops the object now and then while two other threads of the
// program stop and start it at random, terminals sending all the while:
// every start made on those threads starts the server and its worker (a stop
// made on another thread, or in the callback, is over by then and stops
// nothing the start made), every terminal gets only its own answers, and the
// object serves again at the end. Under the thread sanitizer nothing of
// the object is touched by two threads without a lock between them.
TEST_F(ExternalMode, StopsInTheCallbackAgainstStartsOnAnotherThread) {
    struct Context {
        const CApi* api = nullptr;
        PellixObject* object = nullptr;
        std::atomic<int> calls{0};
        std::atomic<int> stops{0};
    } context;
    context.api = &api;
    ASSERT_EQ(api.pellixCreate(&context.object), PELLIX_OK);
    const DestroyAtEnd destroy(api, context.object);
    const auto callback = [](void* user, void* event) -> int {
        auto* c = static_cast<Context*>(user);
        const long id = static_cast<long>(reinterpret_cast<intptr_t>(event));
        if (++c->calls % 100 == 0) {
            ++c->stops;
            c->api->pellixStop(c->object);
            return 0;
        }
        std::vector<char> serial(PELLIX_SERIAL_NUMBER_SIZE), field(PELLIX_FIELD_SIZE);
        c->api->pellixGetSerialNumberA(c->object, id, serial.data());
        c->api->pellixGetDataA(c->object, id, nullptr, nullptr, field.data(), nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr);
        c->api->pellixAnswerA(c->object, id, serial.data(), field.data(), nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr);
        return 0;
    };
    api.pellixSetEventCallback(context.object, callback, &context);
    const int port = nettest::startOnFreePort([&](int p) {
        api.pellixSetProperties(context.object, p, 1, 0);
        return api.pellixStart(context.object) == PELLIX_OK;
    });
    ASSERT_NE(port, 0);
    const Swarm::Options options = reconnectingSwarmOf("T", 8, 500, [port] { return port; });
    Swarm swarm(options);
    std::atomic<bool> stop{false};
    std::atomic<int> starts{0};
    std::atomic<int> failedStarts{0};
    const auto stopAndStart = [&](unsigned seed) {
        std::mt19937 random(seed);
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
            if (random() % 3 == 0) {
                api.pellixStop(context.object);
            } else {
                ++starts;
                if (api.pellixStart(context.object) != PELLIX_OK)
                    ++failedStarts;
            }
        }
    };
    std::thread other(stopAndStart, 58u);
    std::thread another(stopAndStart, 85u);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    other.join();
    another.join();
    swarm.stop();
    EXPECT_GT(starts, 0);
    EXPECT_EQ(failedStarts, 0) << "of " << starts << " starts (" << context.stops << " stops in the callback)";
    expectClean(swarm.result());

    // The object serves again.
    context.calls = 1;
    ASSERT_EQ(api.pellixStart(context.object), PELLIX_OK);
    sim::WifiTerminal last("T-last");
    ASSERT_TRUE(last.connect(port));
    ASSERT_TRUE(last.send(request("T-last", 1, "T-last/1")));
    EXPECT_EQ(last.readAnswer(), expectedAnswer("T-last", 1));
}

// ---------------------------------------------------------------- host mode

class HostMode : public ::testing::Test {
protected:
    nettest::Watchdog watchdog{"pellix load test (host)", 240};
    PellixHost host;
};

// The host answers every event it takes (GetData, then Answer), one call at
// a time on its own thread, as the platform does; between events `between`
// runs on that thread (property changes, Attach, Detach).
class HostLoop {
public:
    HostLoop(PellixHost& host, std::function<void()> between = nullptr) : host_(host), between_(std::move(between)) {
        thread_ = std::thread([this] { run(); });
    }
    ~HostLoop() { stop(); }
    HostLoop(const HostLoop&) = delete;
    HostLoop& operator=(const HostLoop&) = delete;
    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    void run() {
        std::size_t seen = 0;
        while (!stop_) {
            if (between_)
                between_();
            if (!host_.waitEvents(seen + 1, 20))
                continue;
            const Text serial = host_.event(seen++).data;
            const CallResult data = host_.getData(serial);
            if (data.result != HostValue::boolean(true))
                continue;
            const std::string field = data.params[3].bytes;
            host_.answer(serial, {text(serial), text(Text(field.begin(), field.end()))});
        }
    }

    PellixHost& host_;
    std::function<void()> between_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The host refuses events now and then (its event buffer full): every third
// offer, whenever it comes. Each refused event is offered again, and every
// terminal gets its own answers.
TEST_F(HostMode, HostThatRefusesEvents) {
    host.connection.refuseEveryOffer(3);
    ASSERT_TRUE(host.start());
    HostLoop loop(host);
    const Swarm::Options options = swarmOf("H", 30, 3, [&] { return host.port(); });
    Swarm swarm(options);
    EXPECT_TRUE(swarm.waitFinished(120000)) << swarm.answered() << " answers";
    expectAllFinished(swarm, options.terminals);
    loop.stop();
    host.connection.refuseEveryOffer(0);
    EXPECT_GT(host.connection.refusedEvents(), 0u);  // the third of 90 offers or more
}

// The host answers a terminal's event after the terminal reset and came back
// with a new request: that answer must not reach the new connection.
TEST_F(HostMode, AnswerToAResetConnectionGoesNowhere) {
    if (!hasOwnTmp())
        GTEST_SKIP() << "the debug log, which shows the new packet taken in before the answer, is shared";
    ASSERT_TRUE(host.start());
    sim::WifiTerminal first("R2");
    ASSERT_TRUE(first.connect(host.port()));
    ASSERT_TRUE(first.send(request("R2", 1, "R2/1")));
    ASSERT_TRUE(host.waitEvents(1));
    first.reset();
    sim::WifiTerminal again("R2");
    ASSERT_TRUE(again.connect(host.port()));
    ASSERT_TRUE(again.send(request("R2", 2, "R2/2")));
    ASSERT_TRUE(logShows("][onDataReceived]: \tField1: [R2/2]\n")) << "the new packet is not in";
    host.getData(u"R2");
    host.answer(u"R2", {text(u"R2"), text(u"R2/1")});  // the event the host has: request 1
    ASSERT_TRUE(host.waitEvents(2));
    host.answer(u"R2", {text(u"R2"), text(u"R2/2")});
    EXPECT_EQ(again.readAnswer(), expectedAnswer("R2", 2));
    EXPECT_EQ(again.readAvailable(200), "");
}

// Attach, Detach, Enabled and Port changes on the host's thread while
// terminals keep sending.
TEST_F(HostMode, AttachDetachEnabledAndPortUnderTraffic) {
    ASSERT_TRUE(host.start());
    std::atomic<int> port{host.port()};
    std::atomic<int> step{0};
    std::atomic<long> answeredAtStep{0};
    const Swarm::Options options = reconnectingSwarmOf("V", 30, 3000, [&] { return port.load(); });
    Swarm swarm(options);
    const int steps = 12 / (kScale > 1 ? 2 : 1);
    HostLoop loop(host, [&] {
        // The next change once traffic flowed since the last one.
        if (step >= steps || swarm.answered() < answeredAtStep + 20)
            return;
        switch (step % 4) {
            case 0:
                host.call(kDetach, {});
                host.setProp(kEnabled, HostValue::boolean(true));  // starts the server again
                break;
            case 1: {
                const int next = host.startOn([&](int p) { return host.setPortProp(p); });  // restarts on it
                EXPECT_NE(next, 0);
                port = next;
                break;
            }
            case 2:
                host.setProp(kEnabled, HostValue::boolean(false));
                host.call(kAttach, {});
                break;
            case 3:
                host.call(kDetach, {});
                host.call(kAttach, {});
                break;
        }
        answeredAtStep = swarm.answered();
        ++step;
    });
    const auto deadline = Clock::now() + std::chrono::seconds(150);
    while (Clock::now() < deadline && (step < steps || swarm.answered() < answeredAtStep + 20))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(step, steps);
    EXPECT_GE(swarm.answered(), answeredAtStep + 20);
    swarm.stop();
    loop.stop();
    expectClean(swarm.result());
}

}  // namespace
}  // namespace pellixtest
