// The event worker: it delivers queued packets one at a time, as external
// events of the host or, for a C program (external mode), as calls of its
// callback; and the lookups of the packets a C program reads by event id.
//
// The worker waits on a condition variable for a wake-up (each accepted
// packet, each answer) or for the time its last attempt named: it tries
// again at once while events remain that may go out, when the first answer
// wait of a queued terminal ends, and 100 ms after the host refused an event.
// It copies the packet it delivers, releases every lock, then calls the host
// or the callback.
//
// Host mode: a terminal's next event waits until the host has answered the
// previous one (at most kAnswerWaitSeconds), so that the host's answer is
// built from the event it is handling. Events of other terminals pass a
// waiting one, and the waiting one goes out as soon as its wait is over,
// whatever else comes. External mode: the events go to the callback one after
// another, in arrival order.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Pellix.h"
#include "PellixLog.h"
#include "PellixWindowMessage.h"
#include "addin/StringConvert.h"

thread_local const Pellix* Pellix::workerOf = nullptr;
thread_local bool Pellix::workerStoppedHere = false;
thread_local Pellix* Pellix::freeAfterWorker = nullptr;

void Pellix::workerThreadFor1C(void* object) {
    auto* self = static_cast<Pellix*>(object);
    self->runWorker();
    // The program destroyed the object from inside a callback this worker ran.
    if (freeAfterWorker == self) {
        freeAfterWorker = nullptr;
        delete self;
    }
}

void Pellix::wakeWorker() {
    {
        std::lock_guard<std::mutex> hold(wakeMutex);
        eventsPending = true;
    }
    wakeCondition.notify_all();
}

void Pellix::runWorker() {
    using Clock = std::chrono::steady_clock;
    workerOf = this;
    workerThreadId = std::this_thread::get_id();
    Attempt next = Attempt::onWakeUp();
    Clock::time_point dueAt = Clock::now();
    // A worker stopped from inside one of its own calls (Detach in a host
    // event, pellixStop in a callback) ends when that call returns, also when
    // the call started a new worker.
    while (workerContinue && !workerStoppedHere) {
        {
            std::unique_lock<std::mutex> hold(wakeMutex);
            const auto ready = [&] {
                return eventsPending || !workerContinue ||
                       (next.next != Attempt::Next::onWakeUp && Clock::now() >= dueAt);
            };
            // The wait is cut to 100 ms only to look at the stop flag again.
            const Clock::time_point limit = Clock::now() + std::chrono::milliseconds(kWorkerWaitMs);
            const bool timed = next.next != Attempt::Next::onWakeUp && dueAt < limit;
            wakeCondition.wait_until(hold, timed ? dueAt : limit, ready);
            if (!workerContinue)
                break;
            if (!ready())
                continue;
            // One attempt at a time: a worker started by a call of the one
            // before waits until that one's attempt is over.
            wakeCondition.wait(hold, [this] { return !attemptRunning || !workerContinue; });
            if (!workerContinue)
                break;
            attemptRunning = true;
            eventsPending = false;
        }
        pellixLog(PELLIX_SOURCE("workerThreadFor1C"), ' ', "Update events");
        next = updateEventsQueue();
        dueAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(next.seconds));
        {
            std::lock_guard<std::mutex> hold(wakeMutex);
            attemptRunning = false;
        }
        wakeCondition.notify_all();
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
            return Attempt::onWakeUp();
        }
        pellixLog(source, ' ', "Event queue has %lu items", static_cast<unsigned long>(eventsQueue.size()));
        const double wait = answerWaitSeconds;
        auto next = eventsQueue.end();
        double firstWaitEnds = wait;  // seconds until the first of the waits ends
        for (auto it = eventsQueue.begin(); it != eventsQueue.end(); ++it) {
            const auto awaited = awaitingAnswer.find(it->serial);
            const double left = awaited == awaitingAnswer.end() ? 0 : wait - awaited->second.since.elapsed();
            if (left <= 0) {
                next = it;
                break;
            }
            firstWaitEnds = std::min(firstWaitEnds, left);
        }
        if (next == eventsQueue.end()) {
            pellixLog(source, ' ', "Every queued terminal waits for an answer");
            return Attempt::after(firstWaitEnds);
        }
        head = *next;
        awaitAnswer(head, wait);
    }

    // The host reads the packet by serial number (GetData) and answers it,
    // possibly before ExternalEvent returns.
    WQTData previous;
    const bool hadPrevious = storeLastPacket(head, &previous);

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
        // What is left is looked at at once: it may go out now, or the
        // attempt finds when it may.
        return eventsQueue.empty() ? Attempt::onWakeUp() : Attempt::now();
    }

    // Refused (or no host connection): the event stays where it is and the
    // terminal's packet is the one the host had before.
    pellixLog(source, '!', "1C is busy, stop sanding");
    restoreLastPacket(head, hadPrevious ? &previous : nullptr);
    {
        MutexLocker hold(queueMutex);
        const auto awaited = awaitingAnswer.find(head.serial);
        if (awaited != awaitingAnswer.end() && awaited->second.eventId == head.eventId)
            eraseAwaited(awaited);
    }
    return Attempt::after(kWorkerWaitMs / 1000.0);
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
            return Attempt::onWakeUp();
        }
        pellixLog(source, ' ', "Generate external event");
        head = eventsQueue.front();
        callback = eventCallback;
        user = callbackUser;
        message = windowMessage;
    }
    pellixLog(source, ' ', "callback: %p", reinterpret_cast<void*>(callback));
    if (callback == nullptr && !message.mode)
        return Attempt::after(kWorkerWaitMs / 1000.0);
    storeLastPacket(head);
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
    return Attempt::now();
}

// The terminal's last packet given out is this one (true when it replaces
// one, moved to `previous` when given); the terminals forgotten to make room
// are logged.
bool Pellix::storeLastPacket(const WQTData& packet, WQTData* previous) {
    std::vector<std::string> forgotten;
    bool replaced = false;
    {
        MutexLocker hold(terminalDataMutex);
        replaced = lastPackets.find(packet.serial) != nullptr;
        forgotten = lastPackets.store(packet, previous);
    }
    logForgottenTerminals(forgotten);
    return replaced;
}

// The host refused `refused`: the terminal's packet is again the one it had
// before (none when `previous` is null), in one step, unless a newer one was
// stored meanwhile.
void Pellix::restoreLastPacket(const WQTData& refused, const WQTData* previous) {
    std::vector<std::string> forgotten;
    {
        MutexLocker hold(terminalDataMutex);
        const WQTData* stored = lastPackets.find(refused.serial);
        if (stored == nullptr || stored->eventId != refused.eventId)
            return;
        if (previous != nullptr)
            forgotten = lastPackets.store(*previous);
        else
            lastPackets.erase(refused.serial);
    }
    logForgottenTerminals(forgotten);
}

void Pellix::logForgottenTerminals(const std::vector<std::string>& serials) {
    for (const std::string& serial : serials)
        pellixLog(PELLIX_SOURCE("updateEventsQueue"), '!', "Too many terminals: the last packet of [%s] is forgotten",
                  serial.c_str());
}

// Under queueMutex: the terminal's next event waits for the answer to this
// one. Waits that are over are the same as none and go when there are too
// many; when there are still too many, the oldest end early.
void Pellix::awaitAnswer(const WQTData& packet, double wait) {
    const auto placed = awaitingAnswer.emplace(packet.serial, AwaitedAnswer{packet.eventId, Timer()});
    if (placed.second)
        awaitedBytes += packet.serial.size();
    else
        placed.first->second = AwaitedAnswer{packet.eventId, Timer()};
    const auto tooMany = [&](std::size_t count, std::size_t bytes) {
        return awaitingAnswer.size() > count || awaitedBytes > bytes;
    };
    if (!tooMany(limits.terminals, limits.terminalBytes))
        return;
    for (auto it = awaitingAnswer.begin(); it != awaitingAnswer.end();)
        it = it->second.since.elapsed() >= wait ? eraseAwaited(it) : std::next(it);
    // A quarter below the bounds, so that this is done once in many events.
    const std::size_t keepCount = limits.terminals - limits.terminals / 4;
    const std::size_t keepBytes = limits.terminalBytes - limits.terminalBytes / 4;
    if (!tooMany(keepCount, keepBytes))
        return;
    std::vector<std::pair<double, std::string>> byAge;
    byAge.reserve(awaitingAnswer.size());
    for (const auto& awaited : awaitingAnswer)
        byAge.emplace_back(awaited.second.since.elapsed(), awaited.first);
    std::sort(byAge.begin(), byAge.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::size_t ended = 0;
    for (const auto& oldest : byAge) {
        if (!tooMany(keepCount, keepBytes) || oldest.second == packet.serial)
            break;
        eraseAwaited(awaitingAnswer.find(oldest.second));
        ++ended;
    }
    pellixLog(PELLIX_SOURCE("updateEventsQueue"), '!', "Too many terminals wait for answers: %lu waits ended early",
              static_cast<unsigned long>(ended));
}

Pellix::AwaitedMap::iterator Pellix::eraseAwaited(AwaitedMap::iterator at) {
    awaitedBytes -= at->first.size();
    return awaitingAnswer.erase(at);
}

// The host has answered the terminal's event: its next one may go out.
void Pellix::releaseAwaitedAnswer(const WQTData& packet) {
    MutexLocker hold(queueMutex);
    const auto awaited = awaitingAnswer.find(packet.serial);
    if (awaited != awaitingAnswer.end() && awaited->second.eventId == packet.eventId)
        eraseAwaited(awaited);
}

// ---------------------------------------------------------------- lookups by event id

std::string Pellix::getSerialNumberByEvent(long eventId) {
    MutexLocker hold(eventIdMutex);
    const WQTData* packet = packetsByEvent.find(eventId);
    return packet == nullptr ? std::string() : packet->serial;
}

std::string Pellix::getAddrByEvent(long eventId) {
    MutexLocker hold(eventIdMutex);
    const WQTData* packet = packetsByEvent.find(eventId);
    return packet == nullptr ? std::string() : packet->address;
}

std::string Pellix::getCommandByEvent(long eventId) {
    MutexLocker hold(eventIdMutex);
    const WQTData* packet = packetsByEvent.find(eventId);
    return packet == nullptr ? std::string() : packet->command;
}

int Pellix::getPacketByEvent(long eventId, WQTData* packet) {
    MutexLocker hold(eventIdMutex);
    const WQTData* stored = packetsByEvent.find(eventId);
    if (stored == nullptr)
        return -5;
    if (packet != nullptr)
        *packet = *stored;
    return 0;
}

void Pellix::dropPacketByEvent(long eventId) {
    MutexLocker hold(eventIdMutex);
    packetsByEvent.erase(eventId);
}
