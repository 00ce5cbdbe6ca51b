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
    // With its 0x02, no text holds a mark (a packet joined to the part of another).
    if (std::memchr(bytes, wqt::kFieldsMark, size) != nullptr) {
        check(packet.serial.find_first_of("\x01\x02") == std::string::npos);
        for (const std::string& field : packet.fields)
            check(field.find_first_of("\x01\x02") == std::string::npos);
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
