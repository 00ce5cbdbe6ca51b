#include "LanDevice/srv_search.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

// The table of terminals found by the last search.
std::array<server, kSrvListSize> srv_list{};

namespace {

// How long the receiver waits for one answer before it looks at the stop flag.
constexpr std::chrono::milliseconds kReceiveSlice(100);
// Steps of the pause for late answers, between which a cancel is seen.
constexpr int kGraceStepMs = 20;

}  // namespace

SrvSearcher::SrvSearcher(PltTools::Itools* toolsObject) : tools(toolsObject), client(std::make_unique<tcp_client>()) {}

SrvSearcher::~SrvSearcher() = default;

bool SrvSearcher::parseIpStr(const std::string& address) {
    const std::size_t dot = address.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    netPrefix = address.substr(0, dot + 1);
    ownHost = 0;
    for (std::size_t i = dot + 1; i < address.size() && address[i] >= '0' && address[i] <= '9'; ++i) {
        ownHost = ownHost * 10 + (address[i] - '0');
        if (ownHost > 255)
            break;
    }
    return true;
}

int SrvSearcher::find(const std::string& localAddress, server* table, ProgressProc progress, std::size_t capacity) {
    records = table;
    recordsCapacity = capacity;
    progressCallback = progress;
    if (!parseIpStr(localAddress) || tools == nullptr || table == nullptr || capacity == 0 || threadsCount < 1 ||
        cancelled)
        return 0;
    if (!client->openDatagramSocket())
        return 0;
    if (tools->createMutex(&mutex, nullptr) != 0)
        return 0;
    if (tools->createEvent(&doneEvent, nullptr) != 0) {
        tools->destroyMutex(&mutex);
        return 0;
    }

    stop = false;
    finishedSenders = 0;
    foundCount = 0;
    sentCount = 0;
    expectedSenders = threadsCount;

    PltTools::ThreadHandle receiver = 0;
    if (tools->createThread(&SrvSearcher::RecvOutBack, this, &receiver) != 0) {
        tools->destroyEvent(&doneEvent);
        tools->destroyMutex(&mutex);
        return 0;
    }

    // Slices live until every sender has been joined.
    std::vector<_sender_slice> slices(static_cast<std::size_t>(threadsCount));
    std::vector<PltTools::ThreadHandle> senders;
    senders.reserve(slices.size());
    const int perSlice = hostsCountToSend / threadsCount;
    for (int j = 0; j < threadsCount; ++j) {
        _sender_slice& slice = slices[static_cast<std::size_t>(j)];
        slice.firstHost = startHost;
        slice.hostCount = j == threadsCount - 1 ? hostsCountToSend - perSlice * (threadsCount - 1) : perSlice;
        slice.ownHost = ownHost;
        slice.threadIndex = j;
        slice.netPrefix = netPrefix;
        slice.searcher = this;
        PltTools::ThreadHandle handle = 0;
        if (tools->createThread(&SrvSearcher::SendProc, &slice, &handle) != 0)
            break;
        senders.push_back(handle);
        startHost += slice.hostCount;
    }

    if (static_cast<int>(senders.size()) < threadsCount) {
        // Fewer senders run than planned: the last of those that did start
        // (or this thread, when they have all ended already) ends the wait.
        tools->lockMutex(&mutex, 0);
        expectedSenders = static_cast<int>(senders.size());
        if (finishedSenders == expectedSenders)
            tools->setEvent(&doneEvent);
        tools->releaseMutex(&mutex);
    }

    tools->waitEvent(&doneEvent, -1);
    for (int waited = 0; waited < gracePeriodMs && !cancelled; waited += kGraceStepMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kGraceStepMs, gracePeriodMs - waited)));

    stop = true;
    for (PltTools::ThreadHandle& handle : senders)
        tools->closeThread(&handle);
    tools->closeThread(&receiver);

    tools->destroyMutex(&mutex);
    tools->destroyEvent(&doneEvent);
    return foundCount;
}

void* SrvSearcher::SendProc(void* arg) {
    const _sender_slice* slice = static_cast<const _sender_slice*>(arg);
    slice->searcher->sendSlice(*slice);
    return nullptr;
}

void SrvSearcher::sendSlice(const _sender_slice& slice) {
    const auto probe = discoveryProbe();
    for (int i = 0; i < slice.hostCount && !stop && !cancelled; ++i) {
        const int host = slice.firstHost + i;
        if (host == slice.ownHost)
            continue;
        server to{};
        copyServerText(to.ip, kServerIpSize, (slice.netPrefix + std::to_string(host)).c_str());
        to.port = port;

        tools->lockMutex(&mutex, 0);
        client->sendTo(reinterpret_cast<const char*>(probe.data()), static_cast<int>(probe.size()), &to);
        if (progressCallback)
            progressCallback(tools);
        ++sentCount;
        tools->releaseMutex(&mutex);
    }

    tools->lockMutex(&mutex, 0);
    ++finishedSenders;
    if (finishedSenders == expectedSenders)
        tools->setEvent(&doneEvent);
    tools->releaseMutex(&mutex);
}

void* SrvSearcher::RecvOutBack(void* arg) {
    static_cast<SrvSearcher*>(arg)->receive();
    return nullptr;
}

void SrvSearcher::receive() {
    foundCount = 0;
    std::uint8_t reply[kServerRecordSize];
    while (!stop) {
        // Each answer is read into a clean buffer: a short one must not pick
        // up the name or serial of the one before.
        std::memset(reply, 0, sizeof reply);
        server from{};
        const int got = client->recvFromWithin(reinterpret_cast<char*>(reply), static_cast<int>(sizeof reply), &from,
                                               kReceiveSlice);
        if (got <= 0)
            continue;
        server answer = decodeServer(reply, static_cast<std::size_t>(got));
        if (dbLocationSink) {
            // The terminal puts its database locations into the first bytes
            // of the address field, which the sender's address replaces below.
            for (long kind = 0; kind < 3; ++kind)
                dbLocationSink(answer.serial, kind, static_cast<long>(static_cast<std::int8_t>(reply[4 + kind])));
        }
        copyServerText(answer.ip, kServerIpSize, from.ip);
        storeReply(answer);
    }
}

void SrvSearcher::storeReply(const server& reply) {
    for (int i = 0; i < foundCount; ++i) {
        if (std::strncmp(records[i].serial, reply.serial, kServerSerialSize) == 0) {
            records[i] = reply;
            return;
        }
    }
    if (static_cast<std::size_t>(foundCount) >= recordsCapacity)
        return;  // the table is full: later terminals are not kept
    records[foundCount++] = reply;
}
