// The Q4 DOS command exchange (sendCommand), the RDP relay request
// (sendRDPCommand) and the sequence digit.
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "Device.h"
#include "DeviceLog.h"
#include "Q4Frame.h"
#include "RdpRequest.h"
#include "TerminalErrors.h"
#include "serial/Serial.h"
#include "LanDevice/tcp_client.h"

using Profiler = DeviceProfiler;

namespace {

constexpr std::size_t kMaxAnswerLine = 2048;  // longest answer line read
constexpr int kMaxEmptyWrites = 10;           // writes that wrote nothing before error 34
constexpr int kRdpAnswerWait = 5;             // seconds
constexpr auto kRdpPause = std::chrono::milliseconds(100);

std::string hexBytes(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        text.push_back(digits[c >> 4]);
        text.push_back(digits[c & 0x0F]);
    }
    return text;
}

// The answers of `next` never begin with "ACK" and `earlier`: another
// command of the same name and length (the record read with another sequence
// digit), whose answers, when they show their command, show `next`.
bool answersTellApart(const std::string& earlier, const std::string& next) {
    constexpr std::size_t kName = 4;
    return earlier != next && earlier.size() == next.size() && earlier.size() > kName &&
           earlier.compare(0, kName, next, 0, kName) == 0;
}

}  // namespace

void Device::addCRC(std::string& text) { Q4::addCRC(text); }

bool Device::checkAnswer(const std::string& text) { return Q4::checkAnswer(text); }

std::string Device::sequenceDigit() const { return ToDigitText(static_cast<unsigned long>(sequence)); }

void Device::advanceSequence() { sequence = (sequence + 1) % 10; }

bool Device::sendCommand(const std::string& command, std::string& answer, int tries, int resendEvery,
                         bool readAnswer) {
    const CommandOutcome outcome = exchangeCommand(command, answer, tries, resendEvery, readAnswer);
    recordNoAnswer(outcome);
    return outcome == CommandOutcome::Answered;
}

void Device::recordNoAnswer(CommandOutcome outcome) {
    switch (outcome) {
        case CommandOutcome::Silent:
        case CommandOutcome::NotUnderstood: recordTerminalError(TerminalErrors::NoAnswer); break;
        case CommandOutcome::OthersOnly: recordUnknownAnswer(); break;
        case CommandOutcome::Answered:
        case CommandOutcome::Failed: break;
    }
}

Device::LineKind Device::readAnswerLine(std::string& line, int& brokenStarts) {
    brokenStarts = 0;
    line.clear();
    std::string bytes;
    devLog("sendCommand", ' ', "Read data");
    const std::size_t n = port->readLine(bytes, kMaxAnswerLine - answerStart.size(), std::string(1, Q4::CR));
    devLog("sendCommand", ' ', "Readed %i bytes", static_cast<int>(n));
    if (bytes.empty()) return LineKind::Silent;
    if (bytes.back() != Q4::CR && answerStart.size() + bytes.size() < kMaxAnswerLine) {
        // The time-out cut the answer: a terminal (or the line, or this
        // thread) paused inside it. The rest is still to come.
        answerStart += bytes;
        devLog("sendCommand", '!', "Answer cut by the time-out, its rest awaited: [%s]", hexBytes(answerStart).c_str());
        return LineKind::Cut;
    }
    line = answerStart + bytes;
    if (!answerStart.empty() && !Q4::checkAnswer(line) && Q4::checkAnswer(bytes)) {
        devLog("sendCommand", '!', "Bytes before the answer were not its start: [%s]", hexBytes(answerStart).c_str());
        line = bytes;
        brokenStarts = 1;
    }
    answerStart.clear();
    return LineKind::Whole;
}

Device::CommandOutcome Device::exchangeCommand(const std::string& command, std::string& answer, int tries,
                                               int resendEvery, bool readAnswer) {
    Profiler profiler("sendCommand");
    devLog("sendCommand", ' ', "Command: [%s]", command.c_str());

    // A CR inside the text would end the frame early: the terminal would take
    // the rest for a second command. Such a text is refused before anything
    // is opened or sent.
    const std::optional<std::string> frame = Q4::frameCommand(command);
    if (!frame) {
        devLog("sendCommand", 'E', "Command text holds a carriage return; not sent");
        recordError(DeviceError::CarriageReturn, L"Текст для терминала содержит символ перевода строки (CR)",
                    L"Text for the terminal contains a carriage return (CR)");
        return CommandOutcome::Failed;
    }

    // Connection: once, or up to connectRetries attempts 1 s apart. A line
    // opened anew owes nothing of what was sent before it closed.
    if (!port->isOpen()) {
        owedAnswers = OwedAnswers{};
        answerStart.clear();
    }
    if (connectRetries <= 1) {
        if (!openPort()) return CommandOutcome::Failed;
    } else {
        bool opened = false;
        for (int64_t attempt = 0; attempt < connectRetries && !opened; ++attempt) {
            WaitSerialPort(1);
            opened = openPort();
            if (!opened) closePort();
        }
        if (!opened) return CommandOutcome::Failed;
        connectRetries = 1;
    }

    if (readAnswer) answer.clear();
    if (resendEvery < 1) resendEvery = 1;
    // The answers still owed to the command before: when they show their
    // command and this one is the next of its name, they are told apart as
    // they come (`earlierOwed` of them at most). Otherwise they are read off
    // now, and whatever still waits on the line (the late answer of a command
    // sent without reading it) belongs to an earlier exchange: taken for this
    // command's answer it would shift every answer after it by one.
    const OwedAnswers earlier = owedAnswers;
    int earlierOwed = 0;
    if (earlier.count > 0 && readAnswer && answersTellApart(earlier.command, command)) {
        earlierOwed = earlier.count;
        owedAnswers = OwedAnswers{};
    } else {
        readOffOwedAnswers();
        port->flushInput();
        answerStart.clear();
    }

    bool answered = false;
    int naks = 0;          // answers "NAK"
    int otherAnswers = 0;  // answers "ERR13"
    int readOff = 0;       // whole answers that were another command's
    int reads = 0;
    int owed = 0;  // sends not answered yet
    bool write = true;
    // A line that answered a send: the command before's, while it may still
    // be answered and nothing tells the line apart (garbled, "NAK", "ERR13",
    // for which this command goes again and so owes one more); else this
    // command's. An answer taken as this command's settles the rest (the
    // terminal answers in order).
    const auto lineAnswered = [&](bool untold) {
        if (untold && earlierOwed > 0) {
            --earlierOwed;
            return;
        }
        if (!untold) earlierOwed = 0;
        if (owed > 0) --owed;
    };
    while (tries >= 1) {
        if (write) {
            ++owed;
            const std::string& data = *frame;
            std::size_t written = 0;
            int emptyWrites = 0;
            devLog("sendCommand", ' ', "Write data");
            while (written < data.size()) {
                const std::size_t n = port->write(reinterpret_cast<const uint8_t*>(data.data()) + written,
                                                  data.size() - written);
                devLog("sendCommand", ' ', "Written %i bytes of %i", static_cast<int>(n),
                       static_cast<int>(data.size() - written));
                if (n == 0) {
                    if (++emptyWrites >= kMaxEmptyWrites) {
                        recordTerminalError(TerminalErrors::CantSend);
                        return CommandOutcome::Failed;
                    }
                    continue;
                }
                written += n;
            }
        }
        if (!readAnswer) return CommandOutcome::Answered;  // the caller does not wait for an answer

        int brokenStarts = 0;
        const LineKind line = readAnswerLine(answer, brokenStarts);
        ++reads;
        if (line == LineKind::Silent) {
            write = reads % resendEvery == 0;
        } else if (line == LineKind::Cut) {
            write = true;  // sent again at once; its answer is owed after this one
        } else {
            for (int i = 0; i < brokenStarts; ++i) lineAnswered(true);
            if (!Q4::checkAnswer(answer)) {
                devLog("sendCommand", '!', "Answer CRC error");
                devLog("sendCommand", '!', "RAW answer: [%s]", hexBytes(answer).c_str());
                lineAnswered(true);
                answer.clear();
                write = true;
            } else {
                devLog("sendCommand", ' ', "Answer CRC correct");
                const std::string text = answer.substr(0, answer.size() - Q4::TrailerSize);
                const Q4::AnswerKind kind = Q4::classifyAnswer(text);
                if (kind == Q4::AnswerKind::CrcError) {
                    devLog("sendCommand", '!', "CRC error in terminal. Skip...");
                    devLog("sendCommand", '!', "Answer: [%s]", text.c_str());
                    lineAnswered(true);
                    answer.clear();
                    write = true;
                    ++otherAnswers;
                } else if (kind == Q4::AnswerKind::Nak) {
                    devLog("sendCommand", '!', "Terminal dont known command");
                    lineAnswered(true);
                    answer.clear();
                    write = true;
                    ++naks;
                } else if (Q4::answerFit(text, command) == Q4::AnswerFit::Other) {
                    // Another command's answer (a late one, or one given
                    // twice), or an "ACK" that does not show this command
                    // where its answers do: read off. This command's own is
                    // still to come; its resend schedule goes on, for as
                    // many such answers as it has reads.
                    devLog("sendCommand", '!', "Answer that is not this command's read off: [%s]", text.c_str());
                    write = false;
                    if (earlierOwed > 0 && Q4::answerFit(text, earlier.command) == Q4::AnswerFit::Own) {
                        --earlierOwed;
                    } else if (Q4::shownCommand(text).empty()) {
                        // It names no command ("OVR" where a value was
                        // asked): it answered a send, this command's or
                        // one the command before still owed. When no send
                        // of this command is left unanswered, nothing more
                        // comes for them: it goes again at once.
                        lineAnswered(true);
                        write = owed == 0;
                    }
                    if (++readOff <= tries) --reads;
                    answer.clear();
                } else {
                    lineAnswered(false);
                    answered = true;
                    break;
                }
            }
        }
        if (reads >= tries) break;
    }

    if (answered) {
        if (owed > 0) {
            if (Q4::echoesCommand(answer, command))
                owedAnswers = OwedAnswers{owed, command, resendEvery};
            else
                readOffLateAnswers(owed, resendEvery);
        }
        answer.resize(answer.size() - Q4::TrailerSize);
        devLog("sendCommand", ' ', "Answer: [%s]", answer.c_str());
        return CommandOutcome::Answered;
    }
    answer.clear();
    if (readOff > 0) return CommandOutcome::OthersOnly;
    return naks > 0 && otherAnswers == 0 ? CommandOutcome::NotUnderstood : CommandOutcome::Silent;
}

// A command sent again after a silence is answered once per send by a
// terminal that was only slow: the answers owed to the earlier sends come
// after the one taken, and the next command would take the first of them for
// its own. Where nothing tells them from the next command's answers, each is
// given as long as the silence before a resend lasted; the first such
// silence ends it (the terminal never got that send).
void Device::readOffOwedAnswers() {
    const OwedAnswers earlier = owedAnswers;
    owedAnswers = OwedAnswers{};
    if (earlier.count > 0 && port->isOpen()) readOffLateAnswers(earlier.count, earlier.resendEvery);
}

void Device::readOffLateAnswers(int owed, int resendEvery) {
    // A read cut by the time-out is a silence too: an answer is given as
    // many reads as the silence before a resend, whole or in parts.
    int quietReads = 0;
    while (owed > 0 && quietReads < resendEvery) {
        std::string late;
        int brokenStarts = 0;
        if (readAnswerLine(late, brokenStarts) != LineKind::Whole) {
            ++quietReads;
            continue;
        }
        devLog("sendCommand", '!', "Late answer to an earlier send of the command read off: [%s]",
               hexBytes(late).c_str());
        owed -= 1 + brokenStarts;
        quietReads = 0;
    }
}

std::size_t Device::tcpReceive(uint8_t* buffer, std::size_t size, int seconds) {
    // The client gathers the whole size within the time-out, or less when
    // the time runs out or the peer closes.
    const int n = tcpClient->recv(reinterpret_cast<char*>(buffer), static_cast<int>(size), nullptr, seconds);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool Device::sendRDPCommand(const RDPRequest& request, RDPRequest& answer, bool wait) {
    Profiler profiler("sendRDPCommand");
    devLog("sendRDPCommand", ' ', "Send RDP Command %d", static_cast<int>(request.command));
    devLog("sendRDPCommand", ' ', "Send RDP ErrCode %d", static_cast<int>(request.errCode));
    devLog("sendRDPCommand", ' ', "Struct size: %llu", static_cast<unsigned long long>(RDPRequest::Size));
    // A connection closed by an earlier request that gave up is opened anew
    // (a failed opening records why); a device the host closed sends nothing.
    if (!connectionForRequest()) {
        if (!tcpOpened) recordTerminalError(TerminalErrors::CantSend);
        return false;
    }

    const auto bytes = request.encode();
    if (tcpClient->send(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr) !=
        static_cast<int>(bytes.size())) {
        dropLanConnection("sendRDPCommand", "Can't send the request");
        recordError(DeviceError::RdpServer, L"Нет ответа от RDP сервера", L"No answer from RDP server");
        return false;
    }
    if (!wait) return true;
    std::this_thread::sleep_for(kRdpPause);

    std::array<uint8_t, RDPRequest::Size> reply{};
    const std::size_t got = tcpReceive(reply.data(), reply.size(), kRdpAnswerWait);
    if (got < reply.size()) {
        dropLanConnection("sendRDPCommand", "No whole answer");
        recordError(DeviceError::RdpServer, L"Нет ответа от RDP сервера", L"No answer from RDP server");
        return false;
    }
    // The answer to this request: the relay's magic and the request's command.
    const std::optional<RDPRequest> decoded = RDPRequest::decode(reply.data(), reply.size());
    if (!decoded || !decoded->hasMagic() || decoded->command != request.command) {
        // The relay's answer to another request: this request's own may
        // still come, and goes with the connection. An answer without the
        // relay's magic is the relay's own, wrong one: the connection stays.
        if (decoded && decoded->hasMagic()) dropLanConnection("sendRDPCommand", "Another request's answer");
        recordError(DeviceError::RdpServer, L"Неверный ответ от RDP сервера", L"Wrong answer from RDP server");
        return false;
    }
    answer = *decoded;
    devLog("sendRDPCommand", ' ', "Resived RDP Command %d", static_cast<int>(answer.command));
    devLog("sendRDPCommand", ' ', "Resived RDP ErrCode %d", static_cast<int>(answer.errCode));
    return true;
}
