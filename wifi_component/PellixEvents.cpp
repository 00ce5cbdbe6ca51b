// The event worker: it delivers queued packets one at a time, as external
// events of the host or, for a C program (external mode), as calls of its
// callback; and the lookups of the packets a C program reads by event id.
//
// The worker waits on a condition variable for a wake-up (each accepted
// packet, each answer) or for the time its last attempt named: it tries
// again at once while events remain that may go out, when the first answer
// wait of a queued terminal ends, and 100 ms after the host refused an event.
// It copies the packet it delivers, releases every lock, then calls the host
// or the callback. A call that destroys the object (pellixDestroy in the
// callback) leaves the worker nothing to do but return: it touches nothing
// of the component after it.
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
thread_local bool Pellix::workerObjectGone = false;

void Pellix::workerThreadFor1C(void* object) {
    static_cast<Pellix*>(object)->runWorker();
    // Nothing more here: the object may be gone (destroyed by a call the
    // worker ran), and the process may be ending.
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
    const ThreadId self = ThisThread::getId();
    {
        // Attach names this worker under the lock before it lets it go.
        MutexLocker hold(settingsMutex);
    }
    const auto running = [&] { return workerContinue == self; };
    Attempt next = Attempt::onWakeUp();
    Clock::time_point dueAt = Clock::now();
    // A worker stopped from inside one of its own calls (Detach in a host
    // event, pellixStop in a callback) ends when that call returns, also when
    // the call started a new worker.
    while (!workerStoppedHere && running()) {
        {
            std::unique_lock<std::mutex> hold(wakeMutex);
            const auto ready = [&] {
                return eventsPending || !running() ||
                       (next.next != Attempt::Next::onWakeUp && Clock::now() >= dueAt);
            };
            // The wait is cut to 100 ms only to look at the stop flag again.
            const Clock::time_point limit = Clock::now() + std::chrono::milliseconds(kWorkerWaitMs);
            const bool timed = next.next != Attempt::Next::onWakeUp && dueAt < limit;
            wakeCondition.wait_until(hold, timed ? dueAt : limit, ready);
            if (!running())
                break;
            if (!ready())
                continue;
            // One attempt at a time: a worker started by a call of the one
            // before waits until that one's attempt is over.
            wakeCondition.wait(hold, [&] { return !attemptRunning || !running(); });
            if (!running())
                break;
            attemptRunning = true;
            eventsPending = false;
        }
        next = updateEventsQueue();
        // The call destroyed the object: nothing of it is touched any more.
        if (workerObjectGone)
            return;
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
    WQTData previous;
    bool hadPrevious = false;
    std::vector<std::string> forgotten;
    PellixLines lines;
    const double wait = answerWaitSeconds;
    {
        MutexLocker terminals(terminalDataMutex);
        MutexLocker hold(queueMutex);
        if (eventsQueue.empty()) {
            lines = linesAbout(std::string(), 2, source);
            lines.add(PELLIX_SOURCE("workerThreadFor1C"), ' ', "Update events");
            lines.add(source, ' ', "Events queue empty");
            lines.write();
            return Attempt::onWakeUp();
        }
        // The first packet whose terminal awaits no answer goes out.
        const double now = clockNow();
        auto next = eventsQueue.end();
        double firstWaitEnds = wait;  // seconds until the first of the waits ends
        for (auto it = eventsQueue.begin(); it != eventsQueue.end(); ++it) {
            const double left = lastPackets.awaitedFor(it->serial, now, wait);
            if (left <= 0) {
                next = it;
                break;
            }
            firstWaitEnds = std::min(firstWaitEnds, left);
        }
        if (next == eventsQueue.end()) {
            lines = linesAbout(std::string(), 2, source);
            lines.add(PELLIX_SOURCE("workerThreadFor1C"), ' ', "Update events");
            lines.add(source, ' ', "Every queued terminal waits for an answer");
            lines.write();
            return Attempt::after(firstWaitEnds);
        }
        head = *next;
        lines = linesAbout(head.address, 4, source);
        lines.add(PELLIX_SOURCE("workerThreadFor1C"), ' ', "Update events");
        lines.add(source, ' ', "Event queue has %lu items", static_cast<unsigned long>(eventsQueue.size()));
        // The host reads the packet by serial number (GetData) and answers
        // it, possibly before ExternalEvent returns; the terminal's next event
        // waits for that answer. No room for a new terminal: the packet is
        // skipped (its terminal gets no answer and sends it again).
        hadPrevious = lastPackets.find(head.serial) != nullptr;
        if (!lastPackets.store(head, now, wait, forgotten, &previous)) {
            eventsQueue.erase(next);
            lines.write();
            logEpisode(source, "Too many terminals: packets of new terminals skipped", head.address);
            return eventsQueue.empty() ? Attempt::onWakeUp() : Attempt::now();
        }
        eventsQueue.setDelivering(head.eventId);
    }
    for (const std::string& serial : forgotten)
        lines.add(source, '!', "Too many terminals: the last packet of [%s] is forgotten", serial.c_str());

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
        if (workerObjectGone)
            return Attempt::onWakeUp();
        lines.add(source, ' ', "Command sended to 1C");
        bool empty = false;
        {
            MutexLocker hold(queueMutex);
            eventsQueue.setDelivering(0);
            eventsQueue.eraseEvent(head.eventId);
            empty = eventsQueue.empty();
        }
        lines.write();
        // What is left is looked at at once: it may go out now, or the
        // attempt finds when it may.
        return empty ? Attempt::onWakeUp() : Attempt::now();
    }
    if (workerObjectGone)
        return Attempt::onWakeUp();

    // Refused (or no host connection): the event stays where it is and the
    // terminal's packet is the one the host had before.
    lines.add(source, '!', "1C is busy, stop sanding");
    {
        MutexLocker terminals(terminalDataMutex);
        lastPackets.restore(head, hadPrevious ? &previous : nullptr);
    }
    {
        MutexLocker hold(queueMutex);
        eventsQueue.setDelivering(0);
    }
    lines.write();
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
    PellixLines lines;
    {
        MutexLocker hold(queueMutex);
        if (eventsQueue.empty()) {
            lines = linesAbout(std::string(), 2, source);
            lines.add(PELLIX_SOURCE("workerThreadFor1C"), ' ', "Update events");
            lines.add(source, ' ', "Events queue empty");
            lines.write();
            return Attempt::onWakeUp();
        }
        head = eventsQueue.front();
        callback = eventCallback;
        user = callbackUser;
        message = windowMessage;
        lines = linesAbout(head.address, 5, source);
        lines.add(PELLIX_SOURCE("workerThreadFor1C"), ' ', "Update events");
        lines.add(source, ' ', "Generate external event");
        if (callback != nullptr || message.mode)
            eventsQueue.setDelivering(head.eventId);
    }
    lines.add(source, ' ', "callback: %p", reinterpret_cast<void*>(callback));
    if (callback == nullptr && !message.mode) {
        lines.write();
        return Attempt::after(kWorkerWaitMs / 1000.0);
    }
    {
        // From now on the program handles the packet's event.
        MutexLocker hold(eventIdMutex);
        packetsByEvent.markDelivered(head.eventId, clockNow());
    }
    // The id widened to a pointer-sized value with its sign.
    const intptr_t eventId = static_cast<intptr_t>(head.eventId);
    if (callback != nullptr) {
        lines.add(source, ' ', "Calling callback function");
        lines.write();
        callback(user, reinterpret_cast<void*>(eventId));
        // The callback may have destroyed the object: then nothing of it is touched.
        if (workerObjectGone)
            return Attempt::onWakeUp();
    } else {
        // Removed whether or not the window takes it; the packet stays
        // readable by its id.
        lines.add(source, ' ', "Sending Windows message");
        if (!postEventMessage(message.window, message.id, eventId, message.param))
            lines.add(source, '!', "The window does not take the message");
        lines.write();
    }
    MutexLocker hold(queueMutex);
    eventsQueue.setDelivering(0);
    if (!eventsQueue.empty() && eventsQueue.front().eventId == head.eventId)
        eventsQueue.pop_front();
    return Attempt::now();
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
