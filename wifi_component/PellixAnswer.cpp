// Terminal packets in, answers and queued texts out: the server's data
// callback, the host's answers, the queued messages and warnings, and the
// reads of a terminal's packet (GetData, GetDataSN).
#include <string>
#include <vector>

#include "Pellix.h"
#include "PellixLog.h"
#include "addin/StringConvert.h"

namespace {

// Event ids count up from 1 for the life of the process.
AtomicNumber<long> messageIdCounter(0);

int32_t getNewMessageID() { return static_cast<int32_t>(++messageIdCounter); }

// Guard timers older than the guard are the same as none: they are pruned
// once a server has this many.
constexpr std::size_t kGuardTimersKept = 256;

std::string narrow(const std::wstring& text) { return StringConvert::UnicodeToLocale(text); }

// The host's value for a field: Undefined empties it, a text or a whole number
// replaces it, anything else (a fractional number, a bool, no value) keeps
// the terminal's own field.
wqt::AnswerValue answerValue(const Variant& value) {
    if (value.isUndefined())
        return wqt::AnswerValue::clear();
    if (value.isWString())
        return wqt::AnswerValue::of(narrow(value.getValue<std::wstring>()));
    if (value.isLong())
        return wqt::AnswerValue::of(std::to_string(value.getValue<long>()));
    return wqt::AnswerValue::keep();
}

std::string passText(const Variant& value, bool second) {
    if (value.isWString())
        return narrow(value.getValue<std::wstring>());
    if (value.isLong())
        return second ? wqt::passSecondText(value.getValue<long>()) : wqt::passFirstText(value.getValue<long>());
    return "0";
}

}  // namespace

// ---------------------------------------------------------------- receiving

// One read of a connection: its bytes go to the connection's framer, which
// hands over each whole packet (PacketFramer). Bytes without their 0x0D wait
// for the rest: at most the packet pause on a connection that has never sent
// a 0x0D, else until their 0x0D comes - or a packet that begins after they
// have waited the pause, which they are never joined to (onServerPass).
void Pellix::onDataReceived(ClientId client, const std::string& address, const char* data, int size) {
    if (data == nullptr || size <= 0)
        return;
    Connection& connection = connections[client];
    connection.address = address;
    connection.lastBytes = clockNow();
    connection.framer.feed(data, static_cast<std::size_t>(size),
                           [&](wqt::PacketFramer::Cut cut, const char* packet, std::size_t bytes) {
                               onCut(client, address, cut, packet, bytes);
                           });
    // The packet may have closed nothing: the connection is still known here.
    const auto it = connections.find(client);
    if (it != connections.end() && it->second.framer.waiting())
        unfinished.insert(client);
    else
        unfinished.erase(client);
}

void Pellix::onCut(ClientId client, const std::string& address, wqt::PacketFramer::Cut cut, const char* data,
                   std::size_t size) {
    switch (cut) {
        case wqt::PacketFramer::Cut::packet:
            onPacket(client, address, data, size);
            ++packetsTaken;
            break;
        case wqt::PacketFramer::Cut::tooLong:
            onPacketTooLong(address, size);
            break;
        case wqt::PacketFramer::Cut::abandoned: {
            PellixLines lines = linesAbout(address, 1, PELLIX_SOURCE("onDataReceived"));
            lines.add(PELLIX_SOURCE("onDataReceived"), '!',
                      "Packet of [%s] not finished: its %lu bytes waited past the pause and a new packet began. "
                      "Skip packet",
                      address.c_str(), static_cast<unsigned long>(size));
            lines.write();
            break;
        }
    }
}

// Bytes that waited the packet pause without their 0x0D: on a connection
// that has never sent a 0x0D they are a packet; on another they wait on, but
// what comes next is late (PacketFramer::paused). Once a second, the
// episodes of the log that are over are told.
//
// Waited means that the socket was found empty a pause after the last bytes:
// a pass reads every readable connection, and its wait began after the
// previous pass ended, so a connection that brought nothing in this pass had
// nothing more when the previous pass ended. Measured from then, never from
// now: a pass that took long (a busy machine, a peer sending much) leaves
// the rest of a packet in the socket, to be read by the next pass.
void Pellix::onServerPass() {
    const double now = clockNow();
    const double foundEmpty = lastPass;
    lastPass = now;
    if (now - lastEpisodeCheck >= 1) {
        lastEpisodeCheck = now;
        closeQuietEpisodes();
    }
    if (unfinished.empty())
        return;
    const double pause = packetPauseSeconds;
    std::vector<ClientId> due;
    for (const ClientId client : unfinished) {
        const auto it = connections.find(client);
        if (it == connections.end() || (foundEmpty > 0 && foundEmpty - it->second.lastBytes >= pause))
            due.push_back(client);
    }
    for (const ClientId client : due) {
        unfinished.erase(client);
        const auto it = connections.find(client);
        if (it == connections.end())
            continue;
        wqt::PacketFramer& framer = it->second.framer;
        if (!framer.pauseCuts()) {
            framer.paused();
            continue;
        }
        const std::string address = it->second.address;
        framer.flush([&](wqt::PacketFramer::Cut cut, const char* packet, std::size_t bytes) {
            onCut(client, address, cut, packet, bytes);
        });
    }
}

void Pellix::onConnectionClose(ClientId client) {
    const auto it = connections.find(client);
    if (it == connections.end())
        return;
    if (it->second.framer.waiting())
        pellixLog(PELLIX_SOURCE("onDataReceived"), '!', "Connection of [%s] closed within a packet: skipped",
                  it->second.address.c_str());
    connections.erase(it);
    unfinished.erase(client);
    MutexLocker hold(terminalDataMutex);
    guardTimers.erase(client);
}

void Pellix::onPacketTooLong(const std::string& address, std::size_t size) {
    PellixLines lines = linesAbout(address, 1, PELLIX_SOURCE("onDataReceived"));
    lines.add(PELLIX_SOURCE("onDataReceived"), '!', "Packet of [%s] longer than %lu bytes (%lu or more). Skip packet",
              address.c_str(), static_cast<unsigned long>(wqt::kMaxPacket), static_cast<unsigned long>(size));
    lines.write();
}

void Pellix::onPacket(ClientId client, const std::string& address, const char* data, std::size_t size) {
    const char* const source = PELLIX_SOURCE("onDataReceived");
    // The lines of a packet draw on its peer's budget and are written once
    // the packet is queued.
    PellixLines lines = linesAbout(address, 16, source);
    lines.add(source, ' ', "Received data from [%lu][%s]", static_cast<unsigned long>(client), address.c_str());
    lines.add(source, ' ', "Data size: %lu bytes", static_cast<unsigned long>(size));
    WQTData packet;
    const wqt::PacketCheck check = wqt::parseTerminalPacket(data, size, packet);
    {
        MutexLocker hold(terminalDataMutex);
        // One packet per connection and second until it is answered; a
        // dropped packet still counts as the connection's last one.
        auto guard = guardTimers.find(client);
        if (guard != guardTimers.end() && guard->second.elapsed() < kGuardSeconds) {
            lines.add(source, ' ', "No answer for previous package at 1 second. Skip...");
            lines.write();
            return;
        }
        if (guard != guardTimers.end()) {
            guard->second.restart();
        } else {
            if (guardTimers.size() >= kGuardTimersKept) {
                for (auto it = guardTimers.begin(); it != guardTimers.end();)
                    it = it->second.elapsed() >= kGuardSeconds ? guardTimers.erase(it) : std::next(it);
            }
            guardTimers.emplace(client, Timer());
        }
    }
    if (check != wqt::PacketCheck::accepted) {
        if (check == wqt::PacketCheck::unknownCommand)
            lines.add(source, '!', "Unknown command. Skip packet");
        else if (check == wqt::PacketCheck::tooLong)
            lines.add(source, '!', "Serial number or field longer than %lu bytes. Skip packet",
                      static_cast<unsigned long>(wqt::kMaxText));
        else if (check == wqt::PacketCheck::joinedHead)
            lines.add(source, '!',
                      "Packet of [%s] holds a packet's head with a 0x02 after it, as two packets joined do. "
                      "Skip packet",
                      address.c_str());
        lines.write();
        return;
    }
    packet.address = address;
    packet.client = client;
    packet.serverRun = serverRun;

    lines.add(source, ' ', "Terminal: %s", packet.serial.c_str());
    lines.add(source, ' ', "Command: %s", packet.command.c_str());
    lines.add(source, ' ', "Fields:");
    for (std::size_t i = 0; i < wqt::kFieldCount; ++i)
        lines.add(source, ' ', "\tField%lu: [%s]", static_cast<unsigned long>(i + 1), packet.fields[i].c_str());

    packet.eventId = getNewMessageID();
    const double now = clockNow();
    const double wait = answerWaitSeconds;
    // A C program may look the packet up as soon as its callback comes.
    if (no1CMode) {
        std::vector<int32_t> forgotten;
        bool kept = false;
        {
            MutexLocker hold(eventIdMutex);
            kept = packetsByEvent.store(packet, now, wait, forgotten);
        }
        for (const int32_t id : forgotten)
            lines.add(source, '!', "Event %ld not answered: its packet is forgotten", static_cast<long>(id));
        if (!kept) {
            lines.write();
            logEpisode(source, "Too many packets not answered: packets skipped", address);
            return;
        }
        lines.add(source, ' ', "Store event ID: %lu", static_cast<unsigned long>(packet.eventId));
    }
    lines.add(source, ' ', "Store packet to queue");
    const int32_t eventId = packet.eventId;
    const std::string serial = packet.serial;
    std::vector<WQTData> dropped;
    wqt::EventQueue::Room room = wqt::EventQueue::Room::yes;
    {
        MutexLocker hold(queueMutex);
        room = eventsQueue.push(std::move(packet), dropped);
    }
    if (no1CMode && (room != wqt::EventQueue::Room::yes || !dropped.empty())) {
        MutexLocker hold(eventIdMutex);
        if (room != wqt::EventQueue::Room::yes)
            packetsByEvent.erase(eventId);
        for (const WQTData& gone : dropped)
            packetsByEvent.erase(gone.eventId);
    }
    if (room == wqt::EventQueue::Room::yes)
        wakeWorker();
    if (room == wqt::EventQueue::Room::terminalFull)
        lines.add(source, '!', "Too many packets of terminal [%s] wait: packet skipped", serial.c_str());
    lines.write();
    if (room == wqt::EventQueue::Room::full)
        logEpisode(source, "Events queue full: packets skipped", address);
    for (const WQTData& gone : dropped)
        logEpisode(source, "Events queue full: waiting packets skipped to make room for others", gone.address);
}

// ---------------------------------------------------------------- answering

Variant Pellix::AnswerFrom1C(VariantParameters& params) { return AnswerFrom1CWithPass(params); }

// The answer is built from the packet of the terminal's event that the host
// has (lastPackets), never from a newer one still waiting in the queue.
Variant Pellix::AnswerFrom1CWithPass(VariantParameters& params) {
    const std::string serial = narrow(params[0].getValue<std::wstring>());
    if (serial.empty()) {
        pellixLog(PELLIX_SOURCE("AnswerFrom1CWithPass"), '!', "Serial number empty! 1C wtf?");
        setLastError(kNoSerialError, kNoSerialText);
        return Variant(false);
    }
    PellixLines lines;
    bool sent = false;
    {
        MutexLocker settings(settingsMutex);
        MutexLocker hold(terminalDataMutex);
        const WQTData* stored = lastPackets.find(serial);
        if (stored == nullptr)
            return Variant(false);
        const WQTData packet = *stored;
        lines = linesAbout(packet.address, 16, PELLIX_SOURCE("AnswerFrom1CWithPass"));
        sent = answerLocked(packet, params, lines);
        // The host has answered the terminal's event: its next one may go out.
        lastPackets.answered(packet.serial, packet.eventId);
    }
    afterAnswer(lines);
    return Variant(sent);
}

bool Pellix::answerPacket(const WQTData& packet, VariantParameters& params) {
    PellixLines lines = linesAbout(packet.address, 16, PELLIX_SOURCE("AnswerFrom1CWithPass"));
    bool sent = false;
    {
        MutexLocker settings(settingsMutex);
        MutexLocker hold(terminalDataMutex);
        sent = answerLocked(packet, params, lines);
    }
    afterAnswer(lines);
    return sent;
}

// The answer wakes the worker for the next queued packet; then its lines are
// written.
void Pellix::afterAnswer(PellixLines& lines) {
    wakeWorker();
    lines.write();
}

bool Pellix::answerLocked(const WQTData& packet, VariantParameters& params, PellixLines& lines) {
    const char* const source = PELLIX_SOURCE("AnswerFrom1CWithPass");
    WQTData answered = packet;
    lines.add(source, ' ', "Answer for command [%s]", answered.command.c_str());
    wqt::AnswerValues values;
    for (std::size_t i = 1; i <= wqt::kFieldCount && i < params.size(); ++i)
        values[i - 1] = answerValue(params[i]);
    wqt::applyAnswerValues(answered, values);
    for (std::size_t i = 0; i < wqt::kFieldCount; ++i)
        lines.add(source, ' ', "Field%lu [%s]", static_cast<unsigned long>(i + 1), answered.fields[i].c_str());

    lines.add(source, ' ', "Generating answer for terminal...");
    wqt::PassPart pass;
    const bool withPass = params.size() == 11 && !params[9].isUndefined() && !params[10].isUndefined();
    if (withPass) {
        pass.first = passText(params[9], false);
        pass.second = passText(params[10], true);
    }
    std::string bytes = wqt::buildTerminalAnswer(answered, saveMethod, withPass ? &pass : nullptr);

    // The terminal's queued texts ride on the answer and are kept until it is sent.
    const auto queued = msgStack.find(answered.serial);
    if (queued != msgStack.end())
        bytes += queued->second;

    // The answer goes back on the connection the packet came on, and only
    // while that is open and served by the run of the server that received
    // the packet: a terminal that has come back on another connection waits
    // there for the answer to its newer packet, not to this one.
    const ClientId client = packet.serverRun == serverRun ? packet.client : 0;
    const TCPServer::Sent outcome =
        tcpServer ? tcpServer->send(client, bytes.data(), static_cast<int>(bytes.size())) : TCPServer::Sent::closed;
    const bool sent = outcome == TCPServer::Sent::yes;
    if (outcome == TCPServer::Sent::closed) {
        lines.add(source, '!', "Terminal [%s] disconnected", answered.serial.c_str());
    } else {
        lines.add(source, ' ', "Sending data to terminal");
        lines.add(source, ' ', "answer: [%s]", bytes.c_str());
    }
    if (outcome == TCPServer::Sent::noRoom) {
        // The host has false and this line; a C program the last error.
        lines.add(source, '!', "Terminal [%s] of [%s] does not take the answer: too much output waiting",
                  answered.serial.c_str(), packet.address.c_str());
        setLastError(kAnswerRefusedError, kAnswerRefusedText);
    }
    if (sent) {
        if (queued != msgStack.end())
            msgStack.erase(queued);
        guardTimers.erase(client);  // the terminal's next packet passes at once
    }
    return sent;
}

// ---------------------------------------------------------------- queued texts

Variant Pellix::SendMessageToWQT(VariantParameters& params) { return queueText(params, false); }

Variant Pellix::SendWarningToWQT(VariantParameters& params) { return queueText(params, true); }

// The text waits for the next answer to its own terminal.
Variant Pellix::queueText(VariantParameters& params, bool warning) {
    const char* const source = warning ? PELLIX_SOURCE("SendWarningToWQT") : PELLIX_SOURCE("SendMessageToWQT");
    const std::string serial = narrow(params[0].getValue<std::wstring>());
    const std::string text = narrow(params[1].getValue<std::wstring>());
    pellixLog(source, ' ', warning ? "Warning: [%s]" : "Message from 1C: [%s]", text.c_str());
    if (serial.empty()) {
        pellixLog(source, '!', "Serial number empty! 1C wtf?");
        setLastError(kNoSerialError, kNoSerialText);
        return Variant(false);
    }
    MutexLocker hold(terminalDataMutex);
    msgStack[serial] += warning ? wqt::queuedWarning(text) : wqt::queuedMessage(text);
    return Variant(true);
}

// ---------------------------------------------------------------- reading a packet

Variant Pellix::GetData(VariantParameters& params) { return getDataOf(params, false); }

Variant Pellix::GetDataSN(VariantParameters& params) { return getDataOf(params, true); }

// GetData: digit, number, fields 1 to 8 in parameters 1 to 10; GetDataSN the
// serial number first, then the same in parameters 2 to 11.
Variant Pellix::getDataOf(VariantParameters& params, bool withSerial) {
    const char* const source = withSerial ? PELLIX_SOURCE("GetDataSN") : PELLIX_SOURCE("GetData");
    const std::string serial = narrow(params[0].getValue<std::wstring>());
    PellixLines lines;
    {
        MutexLocker hold(terminalDataMutex);
        const WQTData* stored = lastPackets.find(serial);
        if (stored == nullptr) {
            if (withSerial)
                pellixLog(source, '!', "Data not found");
            return Variant(false);
        }
        const WQTData& packet = *stored;
        // The lines draw on the budget of the packet's peer, and are written
        // once the terminals' lock is released.
        lines = linesAbout(packet.address, 1 + wqt::kFieldCount, source);
        lines.add(source, ' ', "Data from terminal [%s]", serial.c_str());
        std::size_t at = 1;
        if (withSerial)
            params[at++] = packet.serial;
        params[at++] = static_cast<long>(packet.digit);
        params[at++] = static_cast<long>(packet.number);
        for (std::size_t i = 0; i < wqt::kFieldCount; ++i) {
            params[at + i] = packet.fields[i];
            lines.add(source, ' ', "Field%lu [%s]", static_cast<unsigned long>(withSerial ? i + 1 : i),
                      packet.fields[i].c_str());
        }
    }
    lines.write();
    return Variant(true);
}
