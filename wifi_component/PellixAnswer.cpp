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

void Pellix::onDataReceived(ClientId client, const std::string& address, const char* data, int size) {
    pellixLog(PELLIX_SOURCE("onDataReceived"), ' ', "Received data from [%lu][%s]", static_cast<unsigned long>(client),
              address.c_str());
    pellixLog(PELLIX_SOURCE("onDataReceived"), ' ', "Data size: %lu bytes",
              static_cast<unsigned long>(size > 0 ? size : 0));
    WQTData packet;
    const wqt::PacketCheck check =
        wqt::parseTerminalPacket(data, size > 0 ? static_cast<std::size_t>(size) : 0, packet);
    {
        MutexLocker hold(terminalDataMutex);
        // One packet per connection and second until it is answered; a
        // dropped packet still counts as the connection's last one.
        auto guard = guardTimers.find(client);
        if (guard != guardTimers.end() && guard->second.elapsed() < kGuardSeconds) {
            pellixLog(PELLIX_SOURCE("onDataReceived"), ' ', "No answer for previous package at 1 second. Skip...");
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
    clearLastError();
    if (check == wqt::PacketCheck::tooShort)
        return;
    if (check == wqt::PacketCheck::unknownCommand) {
        pellixLog(PELLIX_SOURCE("onDataReceived"), '!', "Unknown command. Skip packet");
        return;
    }
    if (check == wqt::PacketCheck::tooLong) {
        pellixLog(PELLIX_SOURCE("onDataReceived"), '!', "Serial number or field longer than %lu bytes. Skip packet",
                  static_cast<unsigned long>(wqt::kMaxText));
        return;
    }
    packet.address = address;
    packet.client = client;
    packet.serverRun = serverRun;

    pellixLog(PELLIX_SOURCE("onDataReceived"), ' ', "Terminal: %s", packet.serial.c_str());
    pellixLog(PELLIX_SOURCE("onDataReceived"), ' ', "Command: %s", packet.command.c_str());
    pellixLog(PELLIX_SOURCE("onDataReceived"), ' ', "Fields:");
    for (std::size_t i = 0; i < wqt::kFieldCount; ++i)
        pellixLog(PELLIX_SOURCE("onDataReceived"), ' ', "\tField%lu: [%s]", static_cast<unsigned long>(i + 1),
                  packet.fields[i].c_str());

    // Only this thread adds to the queue: room found here is there below.
    wqt::EventQueue::Room room = wqt::EventQueue::Room::yes;
    {
        MutexLocker hold(queueMutex);
        room = eventsQueue.roomFor(packet);
    }
    if (room != wqt::EventQueue::Room::yes) {
        if (room == wqt::EventQueue::Room::terminalFull)
            pellixLog(PELLIX_SOURCE("onDataReceived"), '!', "Too many packets of terminal [%s] wait: packet skipped",
                      packet.serial.c_str());
        else
            pellixLog(PELLIX_SOURCE("onDataReceived"), '!', "Events queue full: packet of [%s] skipped",
                      packet.serial.c_str());
        return;
    }

    packet.eventId = getNewMessageID();
    // A C program may look the packet up as soon as its callback comes.
    if (no1CMode) {
        pellixLog(PELLIX_SOURCE("onDataReceived"), ' ', "Store event ID: %lu",
                  static_cast<unsigned long>(packet.eventId));
        std::vector<int32_t> forgotten;
        {
            MutexLocker hold(eventIdMutex);
            forgotten = packetsByEvent.store(packet);
        }
        for (const int32_t id : forgotten)
            pellixLog(PELLIX_SOURCE("onDataReceived"), '!', "Event %ld not answered: its packet is forgotten",
                      static_cast<long>(id));
    }
    pellixLog(PELLIX_SOURCE("onDataReceived"), ' ', "Store packet to queue");
    {
        MutexLocker hold(queueMutex);
        eventsQueue.push(std::move(packet));
    }
    wakeWorker();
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
    WQTData packet;
    bool sent = false;
    {
        MutexLocker settings(settingsMutex);
        MutexLocker hold(terminalDataMutex);
        const WQTData* stored = lastPackets.find(serial);
        if (stored == nullptr)
            return Variant(false);
        packet = *stored;
        sent = answerLocked(packet, params);
    }
    afterAnswer(packet);
    return Variant(sent);
}

bool Pellix::answerPacket(const WQTData& packet, VariantParameters& params) {
    bool sent = false;
    {
        MutexLocker settings(settingsMutex);
        MutexLocker hold(terminalDataMutex);
        sent = answerLocked(packet, params);
    }
    afterAnswer(packet);
    return sent;
}

// The host has answered the packet's event: the terminal's next event may go
// out, and the answer wakes the worker for the next queued packet.
void Pellix::afterAnswer(const WQTData& packet) {
    releaseAwaitedAnswer(packet);
    wakeWorker();
}

bool Pellix::answerLocked(const WQTData& packet, VariantParameters& params) {
    const char* const source = PELLIX_SOURCE("AnswerFrom1CWithPass");
    WQTData answered = packet;
    pellixLog(source, ' ', "Answer for command [%s]", answered.command.c_str());
    wqt::AnswerValues values;
    for (std::size_t i = 1; i <= wqt::kFieldCount && i < params.size(); ++i)
        values[i - 1] = answerValue(params[i]);
    wqt::applyAnswerValues(answered, values);
    for (std::size_t i = 0; i < wqt::kFieldCount; ++i)
        pellixLog(source, ' ', "Field%lu [%s]", static_cast<unsigned long>(i + 1), answered.fields[i].c_str());

    pellixLog(source, ' ', "Generating answer for terminal...");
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
    bool sent = false;
    if (tcpServer && tcpServer->isConnected(client)) {
        pellixLog(source, ' ', "Sending data to terminal");
        pellixLog(source, ' ', "answer: [%s]", bytes.c_str());
        sent = tcpServer->sendToClient(client, bytes.data(), static_cast<int>(bytes.size()));
        if (!sent)
            pellixLog(source, '!', "Terminal [%s] does not take the answer", answered.serial.c_str());
    } else {
        pellixLog(source, '!', "Terminal [%s] disconnected", answered.serial.c_str());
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
    MutexLocker hold(terminalDataMutex);
    const WQTData* stored = lastPackets.find(serial);
    if (stored == nullptr) {
        if (withSerial)
            pellixLog(source, '!', "Data not found");
        return Variant(false);
    }
    const WQTData& packet = *stored;
    pellixLog(source, ' ', "Data from terminal [%s]", serial.c_str());
    std::size_t at = 1;
    if (withSerial)
        params[at++] = packet.serial;
    params[at++] = static_cast<long>(packet.digit);
    params[at++] = static_cast<long>(packet.number);
    for (std::size_t i = 0; i < wqt::kFieldCount; ++i) {
        params[at + i] = packet.fields[i];
        pellixLog(source, ' ', "Field%lu [%s]", static_cast<unsigned long>(withSerial ? i + 1 : i),
                  packet.fields[i].c_str());
    }
    return Variant(true);
}
