// The Wi-Fi component's one host-visible object: it owns the TCP server and
// the event worker, keeps the settings, the per-terminal tables and the last
// error, turns each terminal packet into an external event of the host (or a
// call of a C program's callback) and sends the host's answers back.
//
// Threads and locks:
//   - the host's thread (or a C program's) runs the methods and properties;
//   - the server thread runs onConnectionAccept, onDataReceived, onError and
//     the other server callbacks, and alone uses the connections' framers
//     (another thread touches them only while no server runs, under
//     settingsMutex);
//   - the event worker delivers queued packets (PellixEvents.cpp).
//   settingsMutex      the properties, the server, the worker and the stopped workers;
//                      held while a setter (re)starts the server, while Detach stops and
//                      deletes it, and through each answer;
//   terminalDataMutex  lastPackets (with the awaited answers), guardTimers, msgStack;
//                      held through each answer and each GetData/GetDataSN;
//   queueMutex         eventsQueue, the limits, the callback, the window message;
//   eventIdMutex       packetsByEvent;
//   errorMutex         the last error (written by the server thread too);
//   logMutex           the log's budgets and episodes.
//   Order: settingsMutex before terminalDataMutex before queueMutex; the
//   worker holds none while it calls the host or the callback, so a host that
//   calls back in cannot deadlock. eventIdMutex and logMutex are taken alone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "LogThrottle.h"
#include "PacketStore.h"
#include "PellixLog.h"
#include "TCPServer.h"
#include "TerminalPacket.h"
#include "addin/AddInObject.h"
#include "addin/Thread.h"
#include "addin/Timer.h"

class Pellix final : public AddInObject<Pellix>, public TCPServerListener {
public:
    static constexpr const char* kVersion = "1.0.5.16";
    static constexpr long kDefaultPort = 1024;
    static constexpr double kGuardSeconds = 1.0;        // a connection's next packet waits for an answer this long
    static constexpr double kAnswerWaitSeconds = 10.0;  // a terminal's next event waits this long for the host's answer
    // A packet without its 0x0D is taken after this pause (before a
    // connection's first 0x0D), or is never joined to a packet begun after it.
    static constexpr double kPacketPauseSeconds = 0.5;
    static constexpr int kWorkerWaitMs = 100;           // longest wait of the worker between attempts
    static constexpr long kNoSerialError = 100;
    static constexpr const wchar_t* kNoSerialText = L"Не указан серийный номер терминала";
    static constexpr long kSocketError = 1050;
    // An answer refused for room: too much output waits unsent for its
    // connection, or for its address, or in all (HeldOutput.h).
    static constexpr long kAnswerRefusedError = 1051;
    static constexpr const wchar_t* kAnswerRefusedText =
        L"Ответ терминалу не отправлен: слишком много данных ждут отправки";

    // The C program's event callback: its user pointer and the event id.
    using EventCallback = int (*)(void* user, void* eventId);

    Pellix();
    ~Pellix() override;
    // Stops the object and frees it, also from inside one of its own
    // deliveries (a C program's callback, on its event worker): the worker
    // then returns from the callback without touching anything of the
    // component, and its thread is waited for by the next object made or
    // destroyed, or when the library is unloaded or the process ends.
    static void destroy(std::unique_ptr<Pellix> object) noexcept;
    Pellix(const Pellix&) = delete;
    Pellix& operator=(const Pellix&) = delete;

    static std::wstring registeredName() { return L"Pellix"; }
    // The 12 methods and 6 properties in host order.
    static void getMetadata(ClassMetadata<Pellix>& metadata);

    // ---- host methods (index and English name)
    Variant GetVersion(VariantParameters& params);            // 0 GetVersion
    Variant Attach(VariantParameters& params);                // 1 Attach
    Variant Detach(VariantParameters& params);                // 2 Detach
    Variant PingWQT(VariantParameters& params);               // 3 Ping
    Variant AnswerFrom1C(VariantParameters& params);          // 4 Answer, 5 AnswerWithPass
    Variant GetData(VariantParameters& params);               // 6 GetData
    Variant GetDataSN(VariantParameters& params);             // 7 GetDataSN
    Variant GetProperties(VariantParameters& params);         // 8 GetProperties
    Variant SetProperties(VariantParameters& params);         // 9 SetProperties
    Variant SendMessageToWQT(VariantParameters& params);      // 10 SendMessage
    Variant SendWarningToWQT(VariantParameters& params);      // 11 SendWarning
    // The answer to a terminal named by serial number (parameter 0): values 1
    // to 8, and with exactly 11 parameters the two pass values. True when the
    // answer was handed to the terminal's connection.
    Variant AnswerFrom1CWithPass(VariantParameters& params);

    // ---- host properties
    void SetEnabled(Variant value);
    Variant GetEnabled();
    Variant GetResult();
    Variant GetResultDescription();
    void SetSaveMethod(Variant value);
    Variant GetSaveMethod();
    void SetTCPPort(Variant value);  // a text; its leading decimal number
    Variant GetTCPPort();
    void SetDebugMode(Variant value);
    Variant GetDebugMode();

    // ---- for the C interface
    void setNo1CMode();
    void setEventCallback(EventCallback callback, void* user);
    // Windows: each event is posted to the window instead, unless a callback
    // is set. Nothing on Linux.
    void setWindowsMessageEvent(void* window, int messageId, intptr_t lParam);
    TCPServer* getTCPServer() { return tcpServer.get(); }
    bool IsWorkerContinue() const { return workerContinue != 0; }
    // True on the event worker of `object` (the thread that delivers its
    // events); the pointer is only compared.
    static bool onWorkerOf(const Pellix* object) { return workerOf == object; }
    // Lookups of the packets kept by event id (external mode): copies; the
    // empty text (or -5) for an id without a packet.
    std::string getSerialNumberByEvent(long eventId);
    std::string getAddrByEvent(long eventId);
    std::string getCommandByEvent(long eventId);
    int getPacketByEvent(long eventId, WQTData* packet);
    void dropPacketByEvent(long eventId);
    // The answer to one given packet, built from it alone (parameters as for
    // AnswerFrom1CWithPass; parameter 0 is not read). True when handed to the
    // terminal's connection.
    bool answerPacket(const WQTData& packet, VariantParameters& params);

    // ---- the last error; the server thread writes it too, so it is locked.
    // The framework's exception handling comes here as well.
    void setLastError(long code, std::wstring text);
    void clearLastError() { setLastError(0, std::wstring()); }
    long lastErrorCode() const;
    std::wstring lastErrorText() const;
    // Inside a catch block: the exception in flight becomes the last error.
    void reportException() noexcept { handleExternalException(); }

    // How long a terminal's next event waits for the answer to its previous
    // one; as long a delivered packet counts as handled (never forgotten for room).
    void setAnswerWait(double seconds) { answerWaitSeconds = seconds; }
    // How long bytes without a 0x0D wait for the rest of their packet.
    void setPacketPause(double seconds) { packetPauseSeconds = seconds; }
    // What terminals can make the object keep (PacketStore.h).
    void setLimits(const wqt::PacketLimits& limits);
    // Packets the server has handed over whole so far, each once it has been
    // queued or refused.
    std::size_t packetsTakenIn() const { return packetsTaken; }

    // ---- TCPServerListener (server thread)
    void onConnectionAccept(ClientId client, const std::string& address) override;
    void onDataReceived(ClientId client, const std::string& address, const char* data, int size) override;
    void onError(const std::string& message) override;
    void setServerError(long code, const std::wstring& text) override;
    void onConnectionClose(ClientId client) override;
    void onServerPass() override;
    bool holdsUnansweredPacket(ClientId client) override;

private:
    // When the worker makes its next delivery attempt without a wake-up:
    // only on a wake-up, at once, or after `seconds`.
    struct Attempt {
        enum class Next { onWakeUp, now, after } next;
        double seconds;
        static Attempt onWakeUp() { return {Next::onWakeUp, 0}; }
        static Attempt now() { return {Next::now, 0}; }
        static Attempt after(double seconds) { return {Next::after, seconds}; }
    };
    // One connection as the server thread sees it: the packet it is sending.
    struct Connection {
        wqt::PacketFramer framer;
        std::string address;
        double lastBytes = 0;
    };

    bool attachLocked();  // Attach with settingsMutex held
    void detach();
    bool serverRunning() const;
    void forgetConnections();

    // Receiving (PellixAnswer.cpp): one whole packet of a connection.
    void onCut(ClientId client, const std::string& address, wqt::PacketFramer::Cut cut, const char* data,
               std::size_t size);
    void onPacket(ClientId client, const std::string& address, const char* data, std::size_t size);
    void onPacketTooLong(const std::string& address, std::size_t size);

    // Answering (PellixAnswer.cpp): the answer with settingsMutex and
    // terminalDataMutex held (its lines kept for later); then what follows
    // it, with no lock held.
    bool answerLocked(const WQTData& packet, VariantParameters& params, PellixLines& lines);
    void afterAnswer(PellixLines& lines);
    Variant queueText(VariantParameters& params, bool warning);
    Variant getDataOf(VariantParameters& params, bool withSerial);

    // Event delivery (PellixEvents.cpp).
    static void workerThreadFor1C(void* object);
    void runWorker();
    Attempt updateEventsQueue();
    Attempt deliverToHost();
    Attempt deliverToCallback();
    void wakeWorker();

    // The debug log (Pellix.cpp). Lines about one peer draw on its budget:
    // the lines to write about it now (none when it is held back).
    PellixLines linesAbout(const std::string& peer, std::size_t count, const char* source);
    // A failure of a bound (level "!"): logged once per episode of `what`
    // and `peer`, with the number of times when the episode is over.
    void logEpisode(const char* source, const std::string& what, const std::string& peer);
    void closeQuietEpisodes();
    static double clockNow();  // seconds on a clock that only moves forward

    std::atomic<bool> no1CMode{false};
    std::unique_ptr<TCPServer> tcpServer;
    // Counts the starts of the server. A packet is answered only on a
    // connection of the run that received it: a restart keeps the open
    // connections but forgets what came before it, and a new server gives
    // out the old server's client ids again.
    std::atomic<uint32_t> serverRun{0};
    Mutex queueMutex;
    Mutex terminalDataMutex;
    Mutex eventIdMutex;
    Mutex settingsMutex;
    mutable Mutex errorMutex;
    std::unique_ptr<Thread> workerThread;
    std::atomic<bool> enabled{false};
    long result = 0;
    std::string resultDescription;
    std::atomic<long> saveMethod{1};
    std::atomic<long> port{kDefaultPort};
    std::atomic<long> debugMode{1};

    wqt::KnownTerminals lastPackets;                  // serial -> packet of its last event given out (host mode)
    std::map<ClientId, Timer> guardTimers;            // connection -> time of its last accepted packet
    std::map<std::string, std::string> msgStack;      // serial -> texts waiting for its next answer
    wqt::UnansweredPackets packetsByEvent;            // event id -> packet (external mode)
    wqt::EventQueue eventsQueue;                      // packets waiting for delivery
    wqt::PacketLimits limits;      // under queueMutex
    std::atomic<double> answerWaitSeconds{kAnswerWaitSeconds};
    std::atomic<double> packetPauseSeconds{kPacketPauseSeconds};

    std::atomic<std::size_t> packetsTaken{0};

    // The server thread's own.
    std::unordered_map<ClientId, Connection> connections;
    std::unordered_set<ClientId> unfinished;  // connections with bytes waiting for the rest of their packet
    double lastEpisodeCheck = 0;
    double lastPass = 0;  // when the previous server pass ended (0: none yet)

    std::mutex logMutex;
    wqt::LogBudget logBudget;  // under logMutex
    wqt::Episodes episodes;    // under logMutex

    // Which worker is to continue: its thread number (0: none). Each worker
    // runs while it is the one named, so that a worker stopped on one thread
    // never runs on because another thread started the next, and a stop
    // never ends the worker a later start made.
    std::atomic<ThreadId> workerContinue{0};
    static thread_local const Pellix* workerOf;  // the object whose event worker this thread is
    static thread_local bool workerStoppedHere;  // this worker thread was stopped by a call it ran
    static thread_local bool workerObjectGone;   // a call this worker ran destroyed its object
    bool onOwnWorker() const { return onWorkerOf(this); }
    // A worker stopped by a call it ran, with the thread it runs on.
    struct StoppedWorker {
        std::unique_ptr<Thread> thread;
        std::thread::id id;
    };
    std::vector<StoppedWorker> stoppedWorkers;  // under settingsMutex
    class Reaper;
    static Reaper& reaper();
    static const bool reaperMade;
    // Detach calls running on threads other than a worker; under settingsMutex.
    // A worker's call cannot start the server while one runs: what it started
    // would escape that Detach (and the object's end).
    int hostDetaches = 0;
    EventCallback eventCallback = nullptr;  // under queueMutex
    void* callbackUser = nullptr;           // under queueMutex
    // Window-message delivery (Windows), under queueMutex.
    struct WindowMessage {
        bool mode = false;
        void* window = nullptr;
        int32_t id = 0;
        intptr_t param = 0;
    };
    WindowMessage windowMessage;

    // The worker's wake-up: set by each accepted packet and each answer,
    // cleared when an attempt begins (so one that comes during the attempt
    // brings another).
    std::mutex wakeMutex;
    std::condition_variable wakeCondition;
    bool eventsPending = false;   // under wakeMutex
    bool attemptRunning = false;  // a worker is delivering, under wakeMutex
};
