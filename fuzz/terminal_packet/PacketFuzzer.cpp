// Parses arbitrary bytes as a terminal packet and answers what was accepted
// with values taken from the same bytes, in every form of the answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TerminalPacket.h"

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

// A packet's head from some byte of the text on: a command letter, a digit
// 0-9, white space, a sign, digits, and the 0x01 before byte 64 of it.
bool holdsHead(const std::string& text) {
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t start = 0; start + 2 < text.size(); ++start) {
        if (std::strchr("MQIUC", text[start]) == nullptr || text[start] == '\0' || !digit(text[start + 1]))
            continue;
        std::size_t at = start + 2;
        while (at < text.size() && space(text[at]))
            ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        while (at < text.size() && digit(text[at]))
            ++at;
        if (at < text.size() && at - start < 64 && text[at] == wqt::kSerialMark)
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    WQTData packet;
    packet.address = "127.0.0.1";
    const wqt::PacketCheck result = wqt::parseTerminalPacket(bytes, size, packet);
    if (result != wqt::PacketCheck::accepted) {
        check(packet.address == "127.0.0.1" && packet.serial.empty());
        return 0;
    }
    check(size > 4);
    check(packet.fields.size() == wqt::kFieldCount);
    check(packet.delimiter.size() <= 1);
    check(packet.shortCommand.size() == 1 && packet.shortCommand[0] == bytes[0]);
    check(packet.serial.size() <= size);
    check(packet.address == "127.0.0.1");
    check(packet.serial.size() <= wqt::kMaxText);
    std::size_t fieldBytes = 0;
    for (const std::string& field : packet.fields) {
        check(field.size() <= wqt::kMaxText);
        fieldBytes += field.size();
    }
    check(fieldBytes < size);
    // With its 0x02, no text holds another packet's head (two packets
    // joined); 0x01 and 0x02 themselves are the terminal's bytes.
    if (std::memchr(bytes, wqt::kFieldsMark, size) != nullptr) {
        check(!holdsHead(packet.serial));
        for (const std::string& field : packet.fields)
            check(!holdsHead(field));
    }

    // Values from the packet's own bytes: kept, cleared or replaced in turn.
    wqt::AnswerValues values;
    for (std::size_t i = 0; i < wqt::kFieldCount; ++i) {
        const unsigned char pick = static_cast<unsigned char>(bytes[i % size]);
        if (pick % 3 == 1)
            values[i] = wqt::AnswerValue::clear();
        else if (pick % 3 == 2)
            values[i] = wqt::AnswerValue::of(packet.serial.substr(0, pick % 17));
    }
    WQTData answered = packet;
    wqt::applyAnswerValues(answered, values);
    const wqt::PassPart pass{wqt::passFirstText(static_cast<long>(size)), wqt::passSecondText(-static_cast<long>(size))};
    for (long method : {0L, 1L, 2L}) {
        for (const wqt::PassPart* p : {static_cast<const wqt::PassPart*>(nullptr), &pass}) {
            const std::string answer = wqt::buildTerminalAnswer(answered, method, p);
            const std::string head =
                answered.shortCommand + std::to_string(answered.digit) + std::to_string(answered.number) + wqt::kSerialMark;
            check(answer.compare(0, head.size(), head) == 0);
            check(!answer.empty() && answer.back() == wqt::kEnd);
            const std::string body = wqt::answerBody(answered, method);
            check(answer.compare(head.size(), body.size(), body) == 0);
        }
    }
    return 0;
}
