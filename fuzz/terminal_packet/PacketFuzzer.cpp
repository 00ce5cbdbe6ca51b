// Parses arbitrary bytes as a terminal packet and answers what was accepted
// with values taken from the same bytes, in every form of the answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "TerminalPacket.h"

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

// A packet's head (the parser's own packetStart, tested on its own) at byte
// `start` of the text, ending within its first `size` bytes.
bool headAt(const std::string& text, std::size_t start, std::size_t size) {
    return start < size && wqt::packetStart(text.data() + start, size - start) == wqt::PacketStart::begins;
}

bool holdsHead(const std::string& text, std::size_t size) {
    for (std::size_t start = 0; start < size; ++start) {
        if (headAt(text, start, size))
            return true;
    }
    return false;
}

// Another packet's head and serial number in a field: a head, then the
// first 0x02 after its 0x01 with at least one byte between.
bool holdsHeadAndSerial(const std::string& field) {
    for (std::size_t start = 0; start < field.size(); ++start) {
        if (!headAt(field, start, field.size()))
            continue;
        const std::size_t mark = field.find(wqt::kSerialMark, start);
        const std::size_t next = field.find(wqt::kFieldsMark, mark);
        if (next != std::string::npos && next > mark + 1)
            return true;
    }
    return false;
}

// Two packets joined: with the packet's first 0x02, another packet's head
// followed by a 0x02, in a serial number that the 0x02 ends, at the
// delimiter's place with a 0x02 after it, or in one of the 8 kept fields
// with a serial number and a 0x02 after it. 0x01 and 0x02 themselves, and a
// head in a field with no 0x02 after it or with a 0x02 right after its
// 0x01, are the terminal's bytes.
bool joined(const char* bytes, std::size_t size) {
    std::string whole(bytes, size);
    while (!whole.empty() && whole.back() == wqt::kEnd)
        whole.pop_back();
    const std::size_t p1 = whole.find(wqt::kSerialMark), p2 = whole.find(wqt::kFieldsMark);
    if (p2 == std::string::npos)
        return false;
    if (p1 < p2 && holdsHead(whole.substr(p1 + 1, p2 - p1 - 1), p2 - p1 - 1))
        return true;
    if (whole.find(wqt::kFieldsMark, p2 + 1) != std::string::npos && headAt(whole, p2 + 1, whole.size()))
        return true;
    if (p2 + 1 >= whole.size())
        return false;
    const char delimiter = whole[p2 + 1];
    std::size_t start = p2 + 2;
    for (std::size_t kept = 0; kept < wqt::kFieldCount; ++kept) {
        const std::size_t next = whole.find(delimiter, start);
        const std::string field = whole.substr(start, next == std::string::npos ? std::string::npos : next - start);
        if (holdsHeadAndSerial(field))
            return true;
        if (next == std::string::npos)
            break;
        start = next + 1;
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
        // Refused as joined only when it is (and served when not, below).
        if (result == wqt::PacketCheck::joinedHead)
            check(joined(bytes, size));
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
    check(!joined(bytes, size));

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
