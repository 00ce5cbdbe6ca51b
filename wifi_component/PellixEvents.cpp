// The event worker: it delivers queued packets one at a time, as external
// events of the host or, for a C program (external mode), as calls of its
// callback; and the lookups of the packets a C program reads by event id.
//
// The worker waits on a condition variable for a wake-up (each accepted
// packet, each answer; counted, so that none is lost) and makes one attempt
// per wake-up; 100 ms is only its longest wait, after which it retries an
// event the host refused. It copies the packet it delivers,
// releases every lock, then calls the host or the callback.
//
// Host mode: one delivery per wake-up; a terminal's next event waits until
// the host has answered the previous one (at most kAnswerWaitSeconds), so
// that the host's answer is built from the event it is handling. Events of
// other terminals pass a waiting one. External mode: the events go to the
// callback one after another, in arrival order.
#include <chrono>
#include <string>
#include <thread>

#include "Pellix.h"
#include "PellixLog.h"
#include "PellixWindowMessage.h"
#include "addin/StringConvert.h"

thread_local bool Pellix::onWorkerThread = false;
thread_local bool Pellix::workerStoppedHere = false;

void Pellix::workerThreadFor1C(void* object) { static_cast<Pellix*>(object)->runWorker(); }

void Pellix::wakeWorker() {
    {
        std::lock_guard<std::mutex> hold(wakeMutex);
        if (eventsPending < kMaxPendingWakeUps)
            ++eventsPending;
    }
    wakeCondition.notify_one();
}

// One attempt per wake-up: the wake-ups are counted, so none is lost while
// an attempt runs.
void Pellix::runWorker() {
    onWorkerThread = true;
    workerThreadId = std::this_thread::get_id();
    bool retry = false;
    // A worker stopped from inside one of its own calls (Detach in a host
    // event, pellixStop in a callback) ends when that call returns, also when
    // the call started a new worker.
    while (workerContinue && !workerStoppedHere) {
        {
            std::unique_lock<std::mutex> hold(wakeMutex);
            wakeCondition.wait_for(hold, std::chrono::milliseconds(kWorkerWaitMs),
                                   [this] { return eventsPending > 0 || !workerContinue; });
            if (!workerContinue)
                break;
            if (eventsPending == 0 && !retry)
                continue;
            // One attempt at a time: a worker started by a call of the one
            // before waits until that one's attempt is over.
            wakeCondition.wait(hold, [this] { return !attemptRunning || !workerContinue; });
            if (!workerContinue)
                break;
            attemptRunning = true;
            if (eventsPending > 0)
                --eventsPending;
        }
        pellixLog(PELLIX_SOURCE("workerThreadFor1C"), ' ', "Update events");
        const Attempt next = updateEventsQueue();
        {
            std::lock_guard<std::mutex> hold(wakeMutex);
            attemptRunning = false;
        }
        wakeCondition.notify_all();
        retry = next == Attempt::retry;
        if (next == Attempt::again)
            wakeWorker();
    }
}

Pellix::Attempt Pellix::updateEventsQueue() { return no1CMode ? deliverToCallback() : deliverToHost(); }

Pellix::Attempt Pellix::deliverToHost() {
    const char* const source = PELLIX_SOURCE("updateEventsQueue");
    WQTData head;
    {
        MutexLocker hold(queueMutex);
        if (eventsQueue.empty()) {
            pellixLog(source, ' ', "Events queue empty");
            return Attempt::wait;
        }
        pellixLog(source, ' ', "Event queue has %lu items", static_cast<unsigned long>(eventsQueue.size()));
        const double wait = answerWaitSeconds;
        auto next = eventsQueue.end();
        for (auto it = eventsQueue.begin(); it != eventsQueue.end(); ++it) {
            const auto awaited = awaitingAnswer.find(it->serial);
            if (awaited == awaitingAnswer.end() || awaited->second.since.elapsed() >= wait) {
                next = it;
                break;
            }
        }
        if (next == eventsQueue.end()) {
            pellixLog(source, ' ', "Every queued terminal waits for an answer");
            return Attempt::retry;
        }
        head = *next;
        awaitingAnswer[head.serial] = AwaitedAnswer{head.eventId, Timer()};
    }

    // The host reads the packet by serial number (GetData) and answers it,
    // possibly before ExternalEvent returns.
    WQTData previous;
    bool hadPrevious = false;
    {
        MutexLocker hold(terminalDataMutex);
        auto stored = lastPackets.find(head.serial);
        if (stored != lastPackets.end()) {
            previous = std::move(stored->second);
            hadPrevious = true;
            stored->second = head;
        } else {
            lastPackets.emplace(head.serial, head);
        }
    }

    std::wstring eventSource;
    std::wstring message;
    std::wstring data;
    const long method = saveMethod;
    if (method == 1) {
        eventSource = registeredName();
        message = StringConvert::Utf8ToUnicode(head.command);
        data = StringConvert::Utf8ToUnicode(head.serial);
    } else if (method == 2) {
        eventSource = registeredName();
        message = StringConvert::Utf8ToUnicode("Scanner_" + head.serial);
        data = StringConvert::Utf8ToUnicode(head.fields[0]);
    }
    if (sendExternalEvent(eventSource, message, data)) {
        pellixLog(source, ' ', "Command sended to 1C");
        MutexLocker hold(queueMutex);
        for (auto it = eventsQueue.begin(); it != eventsQueue.end(); ++it) {
            if (it->eventId == head.eventId) {
                eventsQueue.erase(it);
                break;
            }
        }
        return Attempt::wait;
    }

    // Refused (or no host connection): the event stays where it is and the
    // terminal's packet is the one the host had before.
    pellixLog(source, '!', "1C is busy, stop sanding");
    {
        MutexLocker hold(terminalDataMutex);
        auto stored = lastPackets.find(head.serial);
        if (stored != lastPackets.end() && stored->second.eventId == head.eventId) {
            if (hadPrevious)
                stored->second = std::move(previous);
            else
                lastPackets.erase(stored);
        }
    }
    {
        MutexLocker hold(queueMutex);
        const auto awaited = awaitingAnswer.find(head.serial);
        if (awaited != awaitingAnswer.end() && awaited->second.eventId == head.eventId)
            awaitingAnswer.erase(awaited);
    }
    return Attempt::retry;
}

// External mode: the head goes to the callback, or (Windows) is posted to the
// program's window; the next one follows as soon as that returns.
Pellix::Attempt Pellix::deliverToCallback() {
    const char* const source = PELLIX_SOURCE("updateEventsQueue");
    WQTData head;
    EventCallback callback = nullptr;
    void* user = nullptr;
    WindowMessage message;
    {
        MutexLocker hold(queueMutex);
        if (eventsQueue.empty()) {
            pellixLog(source, ' ', "Events queue empty");
            return Attempt::wait;
        }
        pellixLog(source, ' ', "Generate external event");
        head = eventsQueue.front();
        callback = eventCallback;
        user = callbackUser;
        message = windowMessage;
    }
    pellixLog(source, ' ', "callback: %p", reinterpret_cast<void*>(callback));
    if (callback == nullptr && !message.mode)
        return Attempt::retry;
    {
        MutexLocker hold(terminalDataMutex);
        lastPackets[head.serial] = head;
    }
    // The id widened to a pointer-sized value with its sign.
    const intptr_t eventId = static_cast<intptr_t>(head.eventId);
    if (callback != nullptr) {
        pellixLog(source, ' ', "Calling callback function");
        callback(user, reinterpret_cast<void*>(eventId));
    } else {
        // Removed whether or not the window takes it; the packet stays
        // readable by its id.
        pellixLog(source, ' ', "Sending Windows message");
        if (!postEventMessage(message.window, message.id, eventId, message.param))
            pellixLog(source, '!', "The window does not take the message");
    }
    MutexLocker hold(queueMutex);
    if (!eventsQueue.empty() && eventsQueue.front().eventId == head.eventId)
        eventsQueue.pop_front();
    return Attempt::again;
}

// The host has answered the terminal's event: its next one may go out.
void Pellix::releaseAwaitedAnswer(const WQTData& packet) {
    MutexLocker hold(queueMutex);
    const auto awaited = awaitingAnswer.find(packet.serial);
    if (awaited != awaitingAnswer.end() && awaited->second.eventId == packet.eventId)
        awaitingAnswer.erase(awaited);
}

// ---------------------------------------------------------------- lookups by event id

std::string Pellix::getSerialNumberByEvent(long eventId) {
    MutexLocker hold(eventIdMutex);
    const auto it = packetsByEvent.find(eventId);
    return it == packetsByEvent.end() ? std::string() : it->second.serial;
}

std::string Pellix::getAddrByEvent(long eventId) {
    MutexLocker hold(eventIdMutex);
    const auto it = packetsByEvent.find(eventId);
    return it == packetsByEvent.end() ? std::string() : it->second.address;
}

std::string Pellix::getCommandByEvent(long eventId) {
    MutexLocker hold(eventIdMutex);
    const auto it = packetsByEvent.find(eventId);
    return it == packetsByEvent.end() ? std::string() : it->second.command;
}

int Pellix::getPacketByEvent(long eventId, WQTData* packet) {
    MutexLocker hold(eventIdMutex);
    const auto it = packetsByEvent.find(eventId);
    if (it == packetsByEvent.end())
        return -5;
    if (packet != nullptr)
        *packet = it->second;
    return 0;
}

void Pellix::dropPacketByEvent(long eventId) {
    MutexLocker hold(eventIdMutex);
    packetsByEvent.erase(eventId);
}
