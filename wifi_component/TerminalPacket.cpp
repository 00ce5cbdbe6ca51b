#include "TerminalPacket.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace wqt {

const char* const shortCommandNames[kCommandCount] = {"M", "Q", "I", "U", "C"};
const char* const fullCommandNames[kCommandCount] = {"Make", "Query", "Insert", "Update", "Close"};

namespace {

bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The decimal number at the start of `text` as strtol reads it with base 10,
// clamped to the 32-bit range; 0 without a digit. A zero byte ends it.
int32_t readNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && isCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value < limit)
            value = value * 10 + (text[i] - '0');
        if (value > limit)
            value = limit;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

bool isCommandLetter(char c) {
    for (const char* letter : shortCommandNames) {
        if (c == letter[0])
            return true;
    }
    return false;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a packet's head (letter, digit, number, 0x01) stands in the first
// `size` bytes of the text.
bool holdsHead(const char* text, std::size_t size) {
    for (std::size_t at = 0; at < size; ++at) {
        if (packetStart(text + at, size - at) == PacketStart::begins)
            return true;
    }
    return false;
}

// Whether another packet's head and serial number stand in a field: a head,
// then the first 0x02 after the head's 0x01 with at least one byte between
// (a serial number is never empty). A head with no 0x02 after it (a code
// ending in its suffix's Ins key code), or whose 0x01 the 0x02 follows at
// once (a code ending like a head before a suffix of Ins and STX, a prefix
// "C", "1", Ins, STX before a barcode), is the terminal's own data.
bool holdsHeadAndSerial(const std::string& field) {
    const std::size_t last = field.rfind(kFieldsMark);
    if (last == std::string::npos)
        return false;
    // A head holds no 0x02, so one that begins before the last 0x02 ends
    // before it too. `next`: the first 0x02 after the last head's 0x01
    // (heads come one after another, their 0x01s in order).
    std::size_t next = std::string::npos;
    for (std::size_t at = 0; at < last; ++at) {
        if (packetStart(field.data() + at, field.size() - at) != PacketStart::begins)
            continue;
        const std::size_t mark = field.find(kSerialMark, at);
        if (next == std::string::npos || next < mark)
            next = field.find(kFieldsMark, mark);
        if (next > mark + 1)
            return true;
    }
    return false;
}

}  // namespace

PacketCheck parseTerminalPacket(const char* data, std::size_t size, WQTData& out) {
    if (data == nullptr || size <= 4)
        return PacketCheck::tooShort;
    std::size_t length = size;
    while (length > 0 && data[length - 1] == kEnd)
        --length;
    const std::string packet(data, length);

    std::size_t command = kCommandCount;
    for (std::size_t i = 0; i < kCommandCount && !packet.empty(); ++i) {
        if (packet[0] == shortCommandNames[i][0]) {
            command = i;
            break;
        }
    }
    if (command == kCommandCount)
        return PacketCheck::unknownCommand;
    if (packet.size() < 2)
        return PacketCheck::tooShort;

    WQTData record;
    record.shortCommand = shortCommandNames[command];
    record.command = fullCommandNames[command];
    record.digit = static_cast<int32_t>(static_cast<signed char>(packet[1])) - '0';

    const std::size_t p1 = packet.find(kSerialMark);
    const std::size_t p2 = packet.find(kFieldsMark);

    const std::size_t numberEnd = p1 == std::string::npos ? packet.size() : p1;
    record.number = numberEnd > 2 ? readNumber(packet.substr(2, numberEnd - 2)) : 0;

    const std::size_t serialStart = p1 == std::string::npos ? 0 : p1 + 1;
    std::size_t serialEnd = packet.size();
    if (p2 != std::string::npos && (p1 == std::string::npos || p2 > p1))
        serialEnd = p2;
    record.serial = packet.substr(serialStart, serialEnd - serialStart);

    // The field text begins with the delimiter byte.
    std::string fieldText;
    if (p2 == std::string::npos) {
        record.delimiter = packet.substr(0, 1);
        fieldText = packet;
    } else {
        fieldText = packet.substr(p2 + 1);
        record.delimiter = fieldText.substr(0, 1);
    }

    std::vector<std::string> fields;
    if (!record.delimiter.empty()) {
        const char delimiter = record.delimiter[0];
        std::size_t start = 1;
        while (fields.size() < kFieldCount) {
            const std::size_t next = fieldText.find(delimiter, start);
            if (next == std::string::npos) {
                fields.push_back(fieldText.substr(start));
                break;
            }
            fields.push_back(fieldText.substr(start, next - start));
            start = next + 1;
        }
    }
    fields.resize(kFieldCount);
    if (record.serial.size() > kMaxText)
        return PacketCheck::tooLong;
    for (const std::string& field : fields) {
        if (field.size() > kMaxText)
            return PacketCheck::tooLong;
    }
    // 0x01 and 0x02 in a text are the terminal's own bytes. What two packets
    // joined leave, with the packet's 0x02, is the second one's head followed
    // by a 0x02: in the serial number (the packet's 0x02 ends it), at the
    // delimiter's place (the first part ended with its 0x02), or in a field
    // with the next packet's serial number and 0x02 after it there. (Without
    // a 0x02 the whole packet is the fields: field 1 holds the head's own
    // 0x01.)
    if (p2 != std::string::npos) {
        if (p1 != std::string::npos && p1 < p2 && holdsHead(record.serial.data(), record.serial.size()))
            return PacketCheck::joinedHead;
        if (p2 + 1 < packet.size() &&
            packetStart(packet.data() + p2 + 1, packet.size() - p2 - 1) == PacketStart::begins &&
            packet.find(kFieldsMark, p2 + 2) != std::string::npos)
            return PacketCheck::joinedHead;
        for (const std::string& field : fields) {
            if (holdsHeadAndSerial(field))
                return PacketCheck::joinedHead;
        }
    }
    record.fields = std::move(fields);

    record.eventId = out.eventId;
    record.address = std::move(out.address);
    record.client = out.client;
    record.serverRun = out.serverRun;
    out = std::move(record);
    return PacketCheck::accepted;
}

// ---------------------------------------------------------------- framing

PacketStart packetStart(const char* data, std::size_t size) {
    if (size == 0)
        return PacketStart::unknown;
    if (!isCommandLetter(data[0]))
        return PacketStart::continues;
    if (size < 2)
        return PacketStart::unknown;
    if (!isDigit(data[1]))
        return PacketStart::continues;
    // The number text as the parse reads it: white space, a sign, digits.
    std::size_t at = 2;
    while (at < size && isCSpace(data[at]))
        ++at;
    if (at < size && (data[at] == '+' || data[at] == '-'))
        ++at;
    while (at < size && isDigit(data[at]))
        ++at;
    if (at >= kHeadLimit)
        return PacketStart::continues;
    if (at == size)
        return PacketStart::unknown;
    return data[at] == kSerialMark ? PacketStart::begins : PacketStart::continues;
}

void PacketFramer::release() {
    std::string().swap(pending_);
    lateAt_ = kNotLate;
    lateAfterRefused_ = false;
}

void PacketFramer::paused() {
    if (!waiting() || pauseCuts() || lateAt_ != kNotLate)
        return;  // (late bytes that do not tell yet keep the pause they came after)
    if (dropping_) {
        // The refused packet's rest may be over: what comes next tells.
        dropping_ = false;
        lateAfterRefused_ = true;
    }
    lateAt_ = pending_.size();
}

void PacketFramer::settleLate(const char* data, std::size_t size, bool ends, const Sink& sink) {
    std::string late = pending_.substr(lateAt_);
    late.append(data, std::min(size, kHeadLimit));
    const PacketStart start = packetStart(late.data(), late.size());
    if (start == PacketStart::unknown && !ends)
        return;
    if (start == PacketStart::begins) {
        // What waited is never joined to a packet begun after the pause.
        if (lateAt_ > 0)
            sink(Cut::abandoned, nullptr, lateAt_);
        pending_.erase(0, lateAt_);
    } else if (lateAfterRefused_) {
        // Still the refused packet's rest: dropped up to its 0x0D.
        std::string().swap(pending_);
        dropping_ = true;
    }
    lateAt_ = kNotLate;
    lateAfterRefused_ = false;
}

void PacketFramer::take(const char* data, std::size_t size, const Sink& sink) {
    if (dropping_ || size == 0)
        return;
    // Late bytes that do not tell yet whether they begin a packet are fewer
    // than kHeadLimit: they wait unbounded until they tell.
    if (lateAt_ == kNotLate && pending_.size() + size > kMaxPacket) {
        const std::size_t seen = pending_.size() + size;
        release();
        dropping_ = true;
        sink(Cut::tooLong, nullptr, seen);
        return;
    }
    pending_.append(data, size);
}

void PacketFramer::feed(const char* data, std::size_t size, const Sink& sink) {
    std::size_t at = 0;
    while (at < size) {
        if (afterEnd_) {
            while (at < size && data[at] == kEnd)
                ++at;
            if (at == size)
                return;
            afterEnd_ = false;
        }
        const void* found = std::memchr(data + at, kEnd, size - at);
        const std::size_t end =
            found == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(found) - data);
        if (lateAt_ != kNotLate)
            settleLate(data + at, end - at, found != nullptr, sink);
        if (found == nullptr) {
            take(data + at, size - at, sink);
            return;
        }
        std::size_t next = end;
        while (next < size && data[next] == kEnd)
            ++next;
        const std::size_t body = end - at;
        afterEnd_ = true;
        sawEnd_ = true;
        if (dropping_) {
            dropping_ = false;
        } else if (pending_.size() + body > kMaxPacket) {
            const std::size_t seen = pending_.size() + body;
            release();
            sink(Cut::tooLong, nullptr, seen);
        } else if (pending_.empty()) {
            sink(Cut::packet, data + at, next - at);  // whole in this read: no copy
        } else {
            pending_.append(data + at, next - at);
            std::string packet;
            packet.swap(pending_);
            sink(Cut::packet, packet.data(), packet.size());
        }
        at = next;
    }
}

void PacketFramer::flush(const Sink& sink) {
    afterEnd_ = false;
    lateAt_ = kNotLate;
    lateAfterRefused_ = false;
    if (dropping_) {
        dropping_ = false;
        return;
    }
    if (pending_.empty())
        return;
    std::string packet;
    packet.swap(pending_);
    sink(Cut::packet, packet.data(), packet.size());
}

// ---------------------------------------------------------------- encoding

std::string encodeTerminalPacket(char letter, char digit, const std::string& number, const std::string& serial,
                                 const std::string& delimiter, const std::vector<std::string>& fields,
                                 int trailingEnds) {
    std::string out;
    out += letter;
    out += digit;
    out += number;
    out += kSerialMark;
    out += serial;
    out += kFieldsMark;
    out += delimiter;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += delimiter;
        out += fields[i];
    }
    out.append(static_cast<std::size_t>(trailingEnds > 0 ? trailingEnds : 0), kEnd);
    return out;
}

void applyAnswerValues(WQTData& packet, const AnswerValues& values) {
    packet.fields.resize(kFieldCount);
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        switch (values[i].kind) {
        case AnswerValue::Kind::keep:
            break;
        case AnswerValue::Kind::clear:
            packet.fields[i].clear();
            break;
        case AnswerValue::Kind::text:
            packet.fields[i] = values[i].text;
            break;
        }
    }
}

std::string answerBody(const WQTData& packet, long saveMethod) {
    const std::vector<std::string>& f = packet.fields;
    const std::string first = f.empty() ? std::string() : f[0];
    if (saveMethod == 1 && packet.shortCommand == "M")
        return first + packet.delimiter + (f.size() > 1 ? f[1] : std::string());
    if (saveMethod == 1 && packet.shortCommand == "Q") {
        std::string body;
        for (std::size_t i = 0; i < kFieldCount; ++i) {
            if (i > 0)
                body += packet.delimiter;
            if (i < f.size())
                body += f[i];
        }
        return body;
    }
    return first.empty() ? "NO" : "OK";
}

bool takesPassPart(const WQTData& packet) {
    return packet.shortCommand == "Q" || packet.shortCommand == "U" || packet.shortCommand == "I";
}

std::string buildTerminalAnswer(const WQTData& packet, long saveMethod, const PassPart* pass) {
    std::string out = packet.shortCommand;
    out += std::to_string(packet.digit);
    out += std::to_string(packet.number);
    out += kSerialMark;
    out += answerBody(packet, saveMethod);
    if (pass != nullptr && takesPassPart(packet)) {
        out += kSerialMark;
        out += pass->first;
        out += pass->second;
    }
    out += kEnd;
    return out;
}

std::string passFirstText(long value) { return std::to_string(value); }

std::string passSecondText(long value) { return std::to_string(value).substr(0, 2); }

std::string queuedMessage(const std::string& text) { return "s" + text + kEnd; }

std::string queuedWarning(const std::string& text) { return "w" + text + kEnd; }

}  // namespace wqt
