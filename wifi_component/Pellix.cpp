// The Pellix object: construction, the properties, Attach/Detach, the server's
// connection and error callbacks and the last error. Packets and answers are
// in PellixAnswer.cpp, the event worker in PellixEvents.cpp.
#include "Pellix.h"

#include <chrono>
#include <clocale>
#include <limits>
#include <sstream>
#include <thread>

#include "PellixLog.h"
#include "addin/LibraryEnd.h"
#include "addin/StringConvert.h"

namespace {

// The debug log is made when the library loads, before the class registry
// that owns the object: it is therefore destroyed after it, and the object's
// server and worker can still log while the library unloads.
DebugLoggerNameSpace::DebugLogger* const g_debugLog = DebugLoggerNameSpace::DebugLogger::getSingleton();

const char* const kBuildDate = __DATE__;
const char* const kBuildTime = __TIME__;

// The server takes an int; a long outside its range must not wrap into a
// valid port, so it becomes one the server refuses.
int serverPort(long port) {
    if (port < 0 || port > std::numeric_limits<int>::max())
        return -1;
    return static_cast<int>(port);
}

}  // namespace

// Worker threads that destroyed their own object from inside a call they
// ran: each returns from that call without touching anything else, and its
// thread is waited for here - by the next object made or destroyed, at the
// latest when the library is unloaded or the process ends - so that nothing
// of the component still runs when the library's code and data go. (A
// Windows unload ends them where they wait, Thread_win.cpp.) At a process end
// whose other threads the system has already ended, they are gone and are
// left to the system. A worker that ends the process from inside a call it
// runs (exit() in an event) runs the library's end itself: it cannot wait
// for its own thread, which is let go and ends with the process. A worker
// adds itself only at the end of its object's destruction: the end of the
// library waits for a destruction still in progress before it (the C
// program's objects, PellixCApi.cpp), and this list is walked only then.
class Pellix::Reaper {
public:
    // A worker ending its object adds itself while it runs: the list is
    // taken under the lock, again until no thread is left in it. With the
    // other threads gone the lock is not taken: one of them may have held it.
    ~Reaper() {
        if (LibraryEnd::threadsGone()) {
            for (StoppedWorker& worker : threads_)
                static_cast<void>(worker.thread.release());
            return;
        }
        for (;;) {
            std::vector<StoppedWorker> threads;
            {
                std::lock_guard<std::mutex> hold(lock_);
                threads.swap(threads_);
            }
            if (threads.empty())
                return;
            for (StoppedWorker& worker : threads) {
                if (worker.id == std::this_thread::get_id())
                    worker.thread->detach();  // the calling thread's own
                else
                    worker.thread->join();
            }
        }
    }
    static Reaper& instance() {
        static Reaper reaper;
        return reaper;
    }
    void add(std::unique_ptr<Thread> thread, std::thread::id id) {
        std::lock_guard<std::mutex> hold(lock_);
        threads_.push_back(StoppedWorker{std::move(thread), id});
    }
    // Waits for those that have ended; never for the calling thread.
    void joinEnded() {
        std::vector<StoppedWorker> threads;
        {
            std::lock_guard<std::mutex> hold(lock_);
            for (auto it = threads_.begin(); it != threads_.end();) {
                const bool mine = it->id == std::this_thread::get_id();
                if (mine || it->thread->joinable()) {
                    ++it;
                } else {
                    threads.push_back(std::move(*it));
                    it = threads_.erase(it);
                }
            }
        }
        for (StoppedWorker& worker : threads)
            worker.thread->join();
    }

private:
    std::mutex lock_;
    std::vector<StoppedWorker> threads_;
};

Pellix::Reaper& Pellix::reaper() { return Reaper::instance(); }

// Made when the library loads (before any object), so that it is destroyed
// after every object and waits for their threads before the library goes.
const bool Pellix::reaperMade = (Pellix::reaper(), true);

Pellix::Pellix() {
    reaper().joinEnded();
    // Narrow texts of terminals and C callers are in the environment's locale.
    std::setlocale(LC_ALL, "");
    DebugLoggerNameSpace::DebugLogger* log = g_debugLog;
    const std::string logName = StringConvert::UnicodeToLocale(registeredName()) + "_debug.log";
    log->outputToTempFile(logName.c_str());
    log->setEnabled(true);
    pellixLog(PELLIX_SOURCE("Pellix"), ' ', "Library version: [%s]", kVersion);
    pellixLog(PELLIX_SOURCE("Pellix"), ' ', "Build date: [%s %s]", kBuildDate, kBuildTime);
}

Pellix::~Pellix() {
    detach();
    // Destroyed by its own worker (from inside a callback): that thread is
    // left to the reaper; the workers stopped before it have ended or are
    // ending.
    std::vector<StoppedWorker> stopped;
    {
        MutexLocker hold(settingsMutex);
        stopped.swap(stoppedWorkers);
        if (workerThread)
            stopped.push_back(StoppedWorker{std::move(workerThread), std::thread::id()});
    }
    for (auto& worker : stopped) {
        if (worker.id == std::this_thread::get_id())
            reaper().add(std::move(worker.thread), worker.id);
        else
            worker.thread->join();
    }
    MutexLocker hold(terminalDataMutex);
    guardTimers.clear();
}

void Pellix::destroy(std::unique_ptr<Pellix> object) noexcept {
    reaper().joinEnded();
    if (!object)
        return;
    try {
        VariantParameters none;
        object->Detach(none);
    } catch (...) {
    }
    if (object->onOwnWorker())
        workerObjectGone = true;  // the worker returns from the callback without touching it
    object.reset();
}

// ---------------------------------------------------------------- last error

void Pellix::setLastError(long code, std::wstring text) {
    MutexLocker hold(errorMutex);
    AddInObject<Pellix>::setLastError(code, std::move(text));
}

long Pellix::lastErrorCode() const {
    MutexLocker hold(errorMutex);
    return AddInObject<Pellix>::lastErrorCode();
}

std::wstring Pellix::lastErrorText() const {
    MutexLocker hold(errorMutex);
    return AddInObject<Pellix>::lastErrorText();
}

// ---------------------------------------------------------------- simple methods

Variant Pellix::GetVersion(VariantParameters&) {
    const std::string version = kVersion;
    return Variant(std::wstring(version.begin(), version.end()));
}

Variant Pellix::PingWQT(VariantParameters&) { return Variant(false); }

// ---------------------------------------------------------------- start and stop

Variant Pellix::Attach(VariantParameters&) {
    MutexLocker hold(settingsMutex);
    return Variant(attachLocked());
}

bool Pellix::attachLocked() {
    if (onOwnWorker() && hostDetaches > 0) {
        pellixLog(PELLIX_SOURCE("Attach"), '!', "Not started: the object is being stopped");
        setLastError(TCPServer::kStartErrorCode, TCPServer::kStartErrorText);
        return false;
    }
    if (workerThread) {
        pellixLog(PELLIX_SOURCE("Attach"), ' ', "1C worker already working");
    } else {
        // The new worker runs while it is the one named here (it waits for
        // this lock before it looks): a worker stopped before it, still in a
        // call, never runs on because of it.
        workerThread = std::make_unique<Thread>(&Pellix::workerThreadFor1C, this);
        workerContinue = workerThread->getId();
    }
    if (!tcpServer) {
        tcpServer = std::make_unique<TCPServer>();
        tcpServer->setListenerClass(this);
    }
    if (tcpServer->isRunning()) {
        pellixLog(PELLIX_SOURCE("Attach"), ' ', "Restart server");
        pellixLog(PELLIX_SOURCE("Attach"), ' ', "Server port: %lu", static_cast<unsigned long>(port.load()));
        tcpServer->stop();
    }
    enabled = true;
    tcpServer->setPort(serverPort(port));
    // A new run of the server: no packet received before is answered.
    ++serverRun;
    return tcpServer->start();
}

Variant Pellix::Detach(VariantParameters&) {
    detach();
    return Variant(true);
}

// The server is stopped and deleted under settingsMutex: a start on another
// thread waits until it is gone, and then finds the connections forgotten
// and the process free for its own server (the server thread takes none of
// the object's locks that are held while settingsMutex is waited for). The
// worker ends with nothing held: it may be in a host call that calls back
// into the object. A worker stopped by a call it runs itself cannot be
// waited for there: it is kept, and waited for by the next Detach made on
// another thread (at the latest, the object's end).
void Pellix::detach() {
    std::unique_ptr<Thread> worker;
    const bool fromHost = !onOwnWorker();
    bool stoppedHere = false;
    bool stopping = false;
    {
        MutexLocker hold(settingsMutex);
        worker = std::move(workerThread);
        stopping = workerContinue.exchange(0) != 0;
        // A call on the worker stops it: it ends when the call returns. It is
        // kept where a Detach on another thread finds it from this moment on.
        if (worker && !fromHost && worker->getId() == ThisThread::getId()) {
            workerStoppedHere = true;
            stoppedHere = true;
            stoppedWorkers.push_back(StoppedWorker{std::move(worker), std::this_thread::get_id()});
        }
        if (fromHost)
            ++hostDetaches;
        if (std::unique_ptr<TCPServer> server = std::move(tcpServer)) {
            server->stop();
            server.reset();  // closes every connection
            forgetConnections();
        }
    }
    if (stopping)
        pellixLog(PELLIX_SOURCE("Detach"), ' ', "Stopping event worker");
    {
        std::lock_guard<std::mutex> hold(wakeMutex);
        wakeCondition.notify_all();
    }
    std::this_thread::yield();
    if (worker)
        worker->join();
    if (worker || stoppedHere)
        pellixLog(PELLIX_SOURCE("Detach"), ' ', "Destroy event worker");
    if (fromHost) {
        std::vector<StoppedWorker> stopped;
        {
            MutexLocker hold(settingsMutex);
            stopped.swap(stoppedWorkers);
        }
        for (auto& stoppedWorker : stopped)
            stoppedWorker.thread->join();
        MutexLocker hold(settingsMutex);
        --hostDetaches;
    }
}

// The ids of a deleted server's connections name the next server's
// connections: no guard timer may carry over (nor an answer: see serverRun).
// The server thread's own tables: no server thread runs here.
void Pellix::forgetConnections() {
    connections.clear();
    unfinished.clear();
    MutexLocker hold(terminalDataMutex);
    guardTimers.clear();
}

bool Pellix::serverRunning() const { return tcpServer && tcpServer->isRunning(); }

// ---------------------------------------------------------------- properties

void Pellix::SetEnabled(Variant value) {
    const bool on = value.getValue<bool>();
    MutexLocker hold(settingsMutex);
    enabled = on;
    pellixLog(PELLIX_SOURCE("SetEnabled"), ' ', "Enabled: %lu", static_cast<unsigned long>(on));
    if (!serverRunning() && on) {
        pellixLog(PELLIX_SOURCE("SetEnabled"), ' ', "Starting server...");
        attachLocked();
    }
}

Variant Pellix::GetEnabled() {
    MutexLocker hold(settingsMutex);
    return Variant(enabled.load());
}

Variant Pellix::GetResult() {
    MutexLocker hold(settingsMutex);
    return Variant(result);
}

Variant Pellix::GetResultDescription() {
    MutexLocker hold(settingsMutex);
    return Variant(StringConvert::Utf8ToUnicode(resultDescription));
}

void Pellix::SetSaveMethod(Variant value) {
    const long method = value.getValue<long>();
    MutexLocker hold(settingsMutex);
    saveMethod = method;
    pellixLog(PELLIX_SOURCE("SetSaveMethod"), ' ', "Event mode: %lu", static_cast<unsigned long>(method));
}

Variant Pellix::GetSaveMethod() {
    MutexLocker hold(settingsMutex);
    return Variant(saveMethod.load());
}

// The port comes as a text: its leading decimal number, as a wide stream
// reads it (0 when it does not begin with one; the nearest limit of a long
// when out of range).
void Pellix::SetTCPPort(Variant value) {
    const std::wstring text = value.getValue<std::wstring>();
    long number = 0;
    std::wistringstream in(text);
    in >> number;
    MutexLocker hold(settingsMutex);
    port = number;
    pellixLog(PELLIX_SOURCE("SetTCPPort"), ' ', "Port: %lu", static_cast<unsigned long>(number));
    if (enabled) {
        pellixLog(PELLIX_SOURCE("SetTCPPort"), ' ', "Restart server...");
        attachLocked();
    }
}

Variant Pellix::GetTCPPort() {
    MutexLocker hold(settingsMutex);
    return Variant(port.load());
}

void Pellix::SetDebugMode(Variant value) {
    const long mode = value.getValue<long>();
    MutexLocker hold(settingsMutex);
    debugMode = mode;
    pellixLog(PELLIX_SOURCE("SetDebugMode"), ' ', "Debug mode: %lu", static_cast<unsigned long>(mode));
}

Variant Pellix::GetDebugMode() {
    MutexLocker hold(settingsMutex);
    return Variant(debugMode.load());
}

Variant Pellix::GetProperties(VariantParameters& params) {
    MutexLocker hold(settingsMutex);
    params[0] = port.load();
    params[1] = saveMethod.load();
    params[2] = debugMode.load();
    return Variant(true);
}

// Port, save method, debug mode, each stored once it is checked: the first
// value that is not a number ends the call with the values before it stored.
// Debug mode 0 switches the log off for the process. Nothing is restarted.
Variant Pellix::SetProperties(VariantParameters& params) {
    MutexLocker hold(settingsMutex);
    port = params[0].getValue<long>();
    saveMethod = params[1].getValue<long>();
    debugMode = params[2].getValue<long>();
    if (debugMode == 0)
        DebugLoggerNameSpace::DebugLogger::getSingleton()->setEnabled(false);
    pellixLog(PELLIX_SOURCE("SetProperties"), ' ', "New settings:");
    pellixLog(PELLIX_SOURCE("SetProperties"), ' ', "\tPort %lu", static_cast<unsigned long>(port.load()));
    pellixLog(PELLIX_SOURCE("SetProperties"), ' ', "\tEvent mode %lu", static_cast<unsigned long>(saveMethod.load()));
    pellixLog(PELLIX_SOURCE("SetProperties"), ' ', "\tDebug %lu", static_cast<unsigned long>(debugMode.load()));
    return Variant(true);
}

void Pellix::setLimits(const wqt::PacketLimits& packetLimits) {
    {
        MutexLocker hold(terminalDataMutex);
        lastPackets.setLimits(packetLimits);
    }
    {
        MutexLocker hold(queueMutex);
        eventsQueue.setLimits(packetLimits);
        limits = packetLimits;
    }
    MutexLocker hold(eventIdMutex);
    packetsByEvent.setLimits(packetLimits);
}

// ---------------------------------------------------------------- C interface

void Pellix::setNo1CMode() { no1CMode = true; }

void Pellix::setEventCallback(EventCallback callback, void* user) {
    MutexLocker hold(queueMutex);
    eventCallback = callback;
    callbackUser = user;
}

#if defined(_WIN32)
void Pellix::setWindowsMessageEvent(void* window, int messageId, intptr_t lParam) {
    MutexLocker hold(queueMutex);
    windowMessage = WindowMessage{true, window, messageId, lParam};
}
#else
void Pellix::setWindowsMessageEvent(void*, int, intptr_t) {}
#endif

// ---------------------------------------------------------------- server callbacks

// A terminal's connection leaves the host's last error alone.
void Pellix::onConnectionAccept(ClientId client, const std::string& address) {
    PellixLines lines = linesAbout(address, 1, PELLIX_SOURCE("onConnectionAccept"));
    lines.add(PELLIX_SOURCE("onConnectionAccept"), ' ', "New client [%lu][%s]", static_cast<unsigned long>(client),
              address.c_str());
    lines.write();
}

// A connection is never closed to make room while a packet of it waits for
// its answer: still arriving, queued, or delivered and awaited.
bool Pellix::holdsUnansweredPacket(ClientId client) {
    // Bytes of a packet still arriving: for the pause after the last of them
    // (a connection holding part of a packet for longer may give way).
    const double now = clockNow();
    const auto it = connections.find(client);
    if (it != connections.end() && it->second.framer.waiting() && now - it->second.lastBytes < packetPauseSeconds)
        return true;
    const double wait = answerWaitSeconds;
    {
        MutexLocker hold(terminalDataMutex);
        if (lastPackets.holds(client, now, wait))
            return true;
    }
    {
        MutexLocker hold(queueMutex);
        if (eventsQueue.holds(client))
            return true;
    }
    MutexLocker hold(eventIdMutex);
    return packetsByEvent.holds(client, now, wait);
}

void Pellix::onError(const std::string& message) {
    const std::wstring text = StringConvert::Utf8ToUnicode(message);
    setLastError(kSocketError, text);
    sendError(text, kSocketError);
}

void Pellix::setServerError(long code, const std::wstring& text) { setLastError(code, text); }

// ---------------------------------------------------------------- the debug log

double Pellix::clockNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

PellixLines Pellix::linesAbout(const std::string& peer, std::size_t count, const char* source) {
    if (!pellixLogOn())
        return PellixLines(false);
    wqt::LogBudget::Verdict verdict;
    {
        std::lock_guard<std::mutex> hold(logMutex);
        verdict = logBudget.take(peer, count, clockNow());
    }
    PellixLines lines(verdict.write || verdict.held > 0 || verdict.holdsBack);
    // Lines about no peer: the event worker's own.
    const char* const about = peer.empty() ? "event worker" : peer.c_str();
    if (verdict.held > 0)
        lines.add(source, '!', "%lu lines about [%s] not written", static_cast<unsigned long>(verdict.held), about);
    if (verdict.holdsBack)
        lines.add(source, '!', "Too many lines about [%s]: held back while it goes on", about);
    if (!verdict.write) {
        lines.write();
        return PellixLines(false);
    }
    return lines;
}

void Pellix::logEpisode(const char* source, const std::string& what, const std::string& peer) {
    closeQuietEpisodes();
    bool opens = false;
    {
        std::lock_guard<std::mutex> hold(logMutex);
        opens = episodes.occur(what + '\x1f' + peer, clockNow());
    }
    if (opens)
        pellixLog(source, '!', "%s (from [%s])", what.c_str(), peer.c_str());
}

void Pellix::closeQuietEpisodes() {
    std::vector<std::pair<std::string, std::size_t>> closed;
    {
        std::lock_guard<std::mutex> hold(logMutex);
        if (episodes.empty())
            return;
        closed = episodes.closeQuiet(clockNow());
    }
    for (const auto& episode : closed) {
        const std::size_t split = episode.first.find('\x1f');
        pellixLog(PELLIX_SOURCE("onDataReceived"), '!', "%s (from [%s]): %lu times in all",
                  episode.first.substr(0, split).c_str(), episode.first.substr(split + 1).c_str(),
                  static_cast<unsigned long>(episode.second));
    }
}
