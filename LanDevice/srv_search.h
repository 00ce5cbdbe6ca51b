// LAN search: probes every other host of the local /24 network from several
// sender threads and collects the terminals' answers in a receiver thread.
#pragma once

#include "LanDevice/Itools.h"
#include "LanDevice/server.h"
#include "LanDevice/tcp_client.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class SrvSearcher;

// The argument of one sender thread.
struct _sender_slice {
    int firstHost = 0;
    int hostCount = 0;
    int ownHost = 0;
    int threadIndex = 0;
    std::string netPrefix;
    SrvSearcher* searcher = nullptr;
};

class SrvSearcher {
public:
    // Called on the receiver thread for every answer with the answer's serial
    // text, the kind (0, 1, 2) and the database location the terminal gave for it.
    using DbLocationSink = PltTools::Itools::DbLocationSink;
    using ProgressProc = int (*)(void*);

    explicit SrvSearcher(PltTools::Itools* tools);
    ~SrvSearcher();
    SrvSearcher(const SrvSearcher&) = delete;
    SrvSearcher& operator=(const SrvSearcher&) = delete;

    void setThreadsCount(int count) { threadsCount = count; }
    void setHostsCountToSend(int count) { hostsCountToSend = count; }
    void setStartHost(int host) { startHost = host; }
    void setPort(int udpPort) { port = udpPort; }
    void setDbLocationSink(DbLocationSink sink) { dbLocationSink = std::move(sink); }
    // Pause after the last probe for late answers (1 s).
    void setGracePeriodMs(int ms) { gracePeriodMs = ms; }
    // Ends a running find early, from any thread: the senders stop after the
    // probe they are sending and the pause for late answers is cut short.
    // A searcher once cancelled finds nothing more.
    void cancel() { cancelled = true; }

    // Splits a dotted address into the prefix up to its last dot and the host number after it.
    bool parseIpStr(const std::string& address);

    // One sweep from the local address; fills records (at most capacity of
    // them) and returns the number of terminals found, 0 when it can't start.
    int find(const std::string& localAddress, server* records, ProgressProc progress,
             std::size_t capacity = kSrvListSize);

    static void* SendProc(void* slice);
    static void* RecvOutBack(void* searcher);

    int getSentCount() const { return sentCount; }
    const std::string& getNetPrefix() const { return netPrefix; }
    int getOwnHost() const { return ownHost; }

private:
    void sendSlice(const _sender_slice& slice);
    void receive();
    void storeReply(const server& reply);

    PltTools::Itools* tools;
    std::unique_ptr<tcp_client> client;
    int threadsCount = 1;
    int finishedSenders = 0;
    int expectedSenders = 0;
    int foundCount = 0;
    int ownHost = 0;
    int sentCount = 0;
    int hostsCountToSend = 253;
    int startHost = 1;
    int port = 0;
    int gracePeriodMs = 1000;
    std::atomic<bool> stop{false};
    std::atomic<bool> cancelled{false};
    std::string netPrefix;
    PltTools::MutexHandle mutex{};
    PltTools::EventHandle doneEvent{};
    server* records = nullptr;
    std::size_t recordsCapacity = 0;
    ProgressProc progressCallback = nullptr;
    DbLocationSink dbLocationSink;
};
