/*
 * Builds and checks the frames exchanged with a terminal, as pure functions on byte strings.
 * uploadFrame and decodeUpload mirror each other, as do downloadAnswer and the pair downloadPart
 * and downloadSumMatches, so a change to one side must be made on the other. Uploads carry the
 * high byte of the sum first, downloads the low byte. A sequence digit ties a reply to its request
 * through uploadMark, downloadMark and answersWhole.
 */
#include "OlderFrame.h"

#include <charconv>
#include <cstdio>

namespace OlderFrame {

// Adds the bytes modulo 65536. The unsigned cast matters where char is signed: 0xE0 must count as
// 224, not -32. `start` brings in a byte that is not part of the string.
std::uint16_t sum(const std::string& bytes, std::uint16_t start) {
    std::uint32_t s = start;
    for (char c : bytes)
        s += static_cast<unsigned char>(c);
    return static_cast<std::uint16_t>(s);
}

std::string uploadFrame(bool update, int table, int sequenceDigit, const std::string& record) {
    std::string frame = update ? "UDB" : "PDB";
    frame.push_back(static_cast<char>('0' + table % 10));
    frame.push_back(static_cast<char>('0' + sequenceDigit % 10));
    frame += record;
    // The sum skips the three letters but covers both digits: table 1, digit 2 and record "A;"
    // give 49 + 50 + 65 + 59 = 223, so 0x00 and then 0xDF go through lineByte.
    const std::uint16_t s = sum(frame.substr(3));
    frame.push_back(static_cast<char>(lineByte(static_cast<std::uint8_t>(s >> 8))));
    frame.push_back(static_cast<char>(lineByte(static_cast<std::uint8_t>(s & 0xFF))));
    frame.push_back('\r');
    return frame;
}

std::string joinRecord(const std::array<std::string, 8>& fields, char separator) {
    std::string record;
    for (const std::string& f : fields) {
        // A carriage return ends a frame, so one inside a field becomes a blank.
        for (char c : f)
            record.push_back(c == '\r' ? ' ' : c);
        record.push_back(separator);
    }
    // Empty fields at the end are dropped, those in between stay: "A", "", "B" and five empty ones
    // give "A;;B;" with ';'. Eight empty fields leave a single separator.
    const std::size_t end = record.find_last_not_of(separator);
    record.erase(end == std::string::npos ? 0 : end + 1);
    record.push_back(separator);
    return record;
}

std::string downloadRequest(const char* prefix, int number, int sequenceDigit) {
    char text[32];
    // Number and digit are joined without a delimiter: 12 and 3 give "123". Prefix, digits and the
    // carriage return must fit in 31 characters.
    std::snprintf(text, sizeof text, "%s%d%d\r", prefix, number, sequenceDigit % 10);
    return text;
}

std::string downloadAnswer(int sequenceDigit, const std::string& record) {
    std::string answer = "ISD";
    const char digit = static_cast<char>('0' + sequenceDigit % 10);
    answer.push_back(digit);
    answer += record;
    const std::uint16_t s = sum(record, static_cast<std::uint8_t>(digit));
    answer.push_back(static_cast<char>(lineByte(static_cast<std::uint8_t>(s & 0xFF))));
    answer.push_back(static_cast<char>(lineByte(static_cast<std::uint8_t>(s >> 8))));
    answer.push_back('\r');
    return answer;
}

bool hasWord(const std::string& reply, const char* word) {
    // The length limit keeps a longer reply, such as a record that happens to contain the word,
    // from passing as a status.
    return reply.size() < 8 && reply.find(word) != std::string::npos;
}

const char* firstWord(const std::string& reply, const std::vector<const char*>& words) {
    for (const char* word : words) {
        if (hasWord(reply, word))
            return word;
    }
    return nullptr;
}

std::optional<int> replyNumber(const std::string& reply) {
    const std::size_t first = reply.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::nullopt;
    const char* begin = reply.data() + first;
    const char* end = reply.data() + reply.find_last_not_of(' ') + 1;
    // "+5" reads as 5, while "+-5" and a lone "+" keep their plus and fail below.
    if (*begin == '+' && end - begin > 1 && begin[1] != '-')
        ++begin;  // from_chars takes no plus sign
    int value = 0;
    const std::from_chars_result read = std::from_chars(begin, end, value);
    // Rejects numbers beyond int and text left over: " 42 " gives 42, "42x" nothing.
    if (read.ec != std::errc() || read.ptr != end)
        return std::nullopt;
    return value;
}

std::string uploadMark(int sequenceDigit) { return "ACK" + std::to_string(sequenceDigit % 10); }

std::string downloadMark(int sequenceDigit) { return "ISD" + std::to_string(sequenceDigit % 10); }

bool carriesMark(const std::string& reply, const std::string& mark) {
    constexpr std::size_t kWord = 3;
    if (mark.size() != kWord + 1)
        return false;
    if (mark.compare(0, kWord, "ISD") == 0) {
        // A download reply may be long, so hasWord does not suit it. The first "ISD" decides; a
        // matching mark further on, inside the record, does not count.
        const std::size_t at = reply.find("ISD");
        return at != std::string::npos && reply.compare(at, mark.size(), mark) == 0;
    }
    return hasWord(reply, mark.c_str());
}

bool answersWhole(const std::string& reply, const std::string& mark) {
    if (!carriesMark(reply, mark))
        return false;
    // An ACK has no sum to check. For a download, find(mark) lands on the first "ISD", as
    // carriesMark has just established.
    return mark.compare(0, 3, "ISD") != 0 || downloadSumMatches(downloadPart(reply, reply.find(mark)));
}

std::string downloadPart(const std::string& reply, std::size_t at) {
    // Skips "ISD" but keeps the digit, which the sum needs. `at` must be the position of a found
    // "ISD", as substr throws when the start lies past the end.
    std::string part = reply.substr(at + 3, kMaxReply - 1);
    for (char& c : part) {
        if (c == '\r')
            c = 0;
    }
    return part;
}

bool downloadSumMatches(const std::string& part) {
    if (part.size() < 3)
        return false;
    // The last two bytes are taken as the sum, so the closing carriage return must already be off.
    // The shortest part is a digit and two sum bytes, with an empty record.
    const std::uint16_t s = sum(part.substr(1, part.size() - 3), static_cast<unsigned char>(part[0]));
    return static_cast<std::uint8_t>(part[part.size() - 2]) == lineByte(static_cast<std::uint8_t>(s & 0xFF)) &&
           static_cast<std::uint8_t>(part[part.size() - 1]) == lineByte(static_cast<std::uint8_t>(s >> 8));
}

Upload decodeUpload(const std::string& frame) {
    Upload u;
    if (frame.size() < 7 || (frame.compare(0, 3, "UDB") != 0 && frame.compare(0, 3, "PDB") != 0))
        return u;
    if (frame[3] < '0' || frame[3] > '9' || frame[4] < '0' || frame[4] > '9')
        return u;
    u.update = frame[0] == 'U';
    u.table = frame[3] - '0';
    u.sequenceDigit = frame[4] - '0';
    // Expects the frame without its carriage return: 7 is three letters, two digits and two sum
    // bytes. For "A;" the frame has 9 bytes, which leaves 2 for the record.
    u.record = frame.substr(5, frame.size() - 7);
    const std::uint16_t s = sum(frame.substr(3, frame.size() - 5));
    // The other members are already filled in when the sum differs, so ok has to be looked at
    // first.
    u.ok = static_cast<std::uint8_t>(frame[frame.size() - 2]) == lineByte(static_cast<std::uint8_t>(s >> 8)) &&
           static_cast<std::uint8_t>(frame[frame.size() - 1]) == lineByte(static_cast<std::uint8_t>(s & 0xFF));
    return u;
}

}  // namespace OlderFrame
