// The Wi-Fi terminals' wire formats: the terminal packet (one request, one
// received chunk) and the terminal answer, as small pure functions that the
// component, its tests, the fuzzer and the simulated terminal share.
//
// Terminal packet, after its trailing 0x0D bytes:
//   letter (M Q I U C), digit character, number text, 0x01, serial number,
//   0x02, delimiter byte, 8 fields separated by the delimiter.
// Terminal answer:
//   letter, digit and number as decimal texts, 0x01, body, [0x01, pass value 1,
//   pass value 2], 0x0D, then the texts queued for the terminal ("s" + text +
//   0x0D for a message, "w" + text + 0x0D for a warning).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One received terminal request.
struct WQTData {
    int32_t digit = 0;          // code of packet byte 1 (signed) minus '0'
    int32_t number = 0;         // decimal number from packet byte 2 on
    int32_t eventId = 0;        // given when the packet is queued
    std::string serial;         // terminal serial number
    std::string shortCommand;   // the command letter as received
    std::string command;        // its full name ("Query")
    std::string delimiter;      // field delimiter, 0 or 1 byte
    std::vector<std::string> fields = std::vector<std::string>(8);  // always 8
    std::string address;        // peer IPv4 address text
    std::uintptr_t client = 0;  // the connection it came on (the server's client id)
    uint32_t serverRun = 0;     // the start of the server that received it
};

namespace wqt {

constexpr std::size_t kFieldCount = 8;
constexpr char kSerialMark = 0x01;  // before the serial number; before the answer body and the pass part
constexpr char kFieldsMark = 0x02;  // before the delimiter and the fields
constexpr char kEnd = 0x0D;         // ends a packet, an answer and each queued text
constexpr std::size_t kCommandCount = 5;
// Bytes a packet may have before its final 0x0D bytes (so no serial number
// or field is longer); a longer packet is refused whole.
constexpr std::size_t kMaxPacket = 8191;
// Bytes a serial number or a field may have; a packet with a longer one is refused.
constexpr std::size_t kMaxText = kMaxPacket;
// The command letters and their full names, in the same order.
extern const char* const shortCommandNames[kCommandCount];  // "M", "Q", "I", "U", "C"
extern const char* const fullCommandNames[kCommandCount];   // "Make", "Query", "Insert", "Update", "Close"

// What became of one received chunk.
enum class PacketCheck {
    accepted,        // `out` holds the request (all but eventId, address, client, serverRun)
    tooShort,        // 4 bytes or fewer, or fewer than 2 left without the 0x0D bytes: dropped silently
    unknownCommand,  // no command letter first: dropped with a message
    tooLong,         // a serial number or a field longer than kMaxText: dropped with a message
    joinedHead,      // with its 0x02, another packet's head and a 0x02 after it (see below): dropped with a message
};

// Parses one chunk. Only `accepted` fills `out` (its eventId, address, client and
// serverRun are left alone), so no text it keeps is longer than kMaxText. The
// number reads as strtol does (white space, sign, digits, clamped to the
// 32-bit range); a missing 0x01 starts the serial at byte 0; a missing 0x02
// makes the letter the delimiter and splits the whole packet (field 1 then
// holds the head with its 0x01); a 0x02 before the 0x01 leaves the 0x01 and
// the serial number in the fields. A serial number or a field keeps the
// terminal's bytes, 0x01 and 0x02 included (key codes of a field's prefix or
// suffix, a barcode between STX and ETX). What two packets joined leave is
// refused: in a packet with its 0x02, another packet's head (packetStart)
// followed by a 0x02, that is in the serial number when the packet's 0x02
// ends it, at the delimiter's place with another 0x02 after it, or in a
// kept field with the next packet's serial number (at least one byte) and
// its 0x02 after it in that field. A head in a field with no 0x02 after it
// there (a code ending in an Ins key code), or whose 0x01 the next 0x02
// follows at once (a suffix of Ins and STX), is the terminal's data.
PacketCheck parseTerminalPacket(const char* data, std::size_t size, WQTData& out);

// Whether bytes begin a packet of their own (the bytes that came after a
// pause, or a text of a packet): a command letter, a digit 0-9, the number
// text (white space, a sign, digits) and the 0x01 within kHeadLimit bytes.
enum class PacketStart {
    begins,     // they begin a packet
    continues,  // they cannot begin one: they are the rest of the packet before them
    unknown,    // too few bytes yet to tell
};
constexpr std::size_t kHeadLimit = 64;  // the 0x01 of a packet comes before this byte
PacketStart packetStart(const char* data, std::size_t size);

// One connection's bytes cut into packets, as TCP may split or join what a
// terminal wrote. A packet ends with its 0x0D bytes: the bytes up to the
// first 0x0D and every 0x0D right after it (also one that comes in a later
// read) are one packet. Bytes without a 0x0D wait for the rest. On a
// connection that has never sent a 0x0D, when nothing more comes for a short
// while (the owner's timer) they are taken as a packet as they are (flush), so
// a terminal that sends no 0x0D is still served; once a connection has sent a
// 0x0D its bytes wait for their 0x0D however late the rest comes
// (pauseCuts), but never for a new packet: when bytes that came after such a
// pause (paused) begin a packet (packetStart), what waited is dropped
// (abandoned) and the new packet is taken on its own. A packet longer than
// kMaxPacket bytes before its 0x0D is refused whole: its bytes are dropped up
// to its 0x0D (or the pause, or a packet begun after a pause), and the bytes
// after it begin the next packet. At most kMaxPacket bytes wait per
// connection (and the few bytes after a pause that do not tell yet whether
// they begin a packet, fewer than kHeadLimit).
class PacketFramer {
public:
    enum class Cut {
        packet,     // `data`/`size`: the packet with its 0x0D bytes (none after a flush)
        tooLong,    // a packet longer than kMaxPacket: refused (`size` the bytes seen so far)
        abandoned,  // a packet never finished: `size` bytes that waited past the pause, dropped
                    // for the packet that began after them
    };
    using Sink = std::function<void(Cut cut, const char* data, std::size_t size)>;

    // Bytes received on the connection; each packet completed goes to `sink`,
    // in order (the data of a packet is valid during the call only).
    void feed(const char* data, std::size_t size, const Sink& sink);
    // No more bytes came for the pause, on a connection that has never sent a
    // 0x0D: what waits is a packet as it is (a refused packet's rest is over).
    void flush(const Sink& sink);
    // No more bytes came for the pause, on a connection that has sent a 0x0D:
    // what waits is kept for its rest, but the bytes that come next are late.
    void paused();
    // Bytes wait for the rest of their packet (or a refused packet is being dropped).
    bool waiting() const { return !pending_.empty() || dropping_; }
    // The pause may end what waits: no 0x0D has come on the connection yet.
    bool pauseCuts() const { return !sawEnd_; }

private:
    static constexpr std::size_t kNotLate = static_cast<std::size_t>(-1);
    void take(const char* data, std::size_t size, const Sink& sink);
    // Bytes after a pause: whether they begin a packet decides what becomes
    // of the bytes before them. `ends`: a 0x0D follows them.
    void settleLate(const char* data, std::size_t size, bool ends, const Sink& sink);
    void release();

    std::string pending_;   // the packet begun, without a 0x0D yet
    bool dropping_ = false;  // the rest of a refused packet is dropped up to its 0x0D
    bool afterEnd_ = false;  // a packet has just ended: 0x0D bytes that follow are its own
    bool sawEnd_ = false;    // a 0x0D has come: the terminal ends its packets
    // The bytes of pending_ from here on came after a pause, and do not tell
    // yet whether they begin a packet (kNotLate: none such).
    std::size_t lateAt_ = kNotLate;
    bool lateAfterRefused_ = false;  // before them, a refused packet's rest was being dropped
};

// The terminal's side: the bytes of a packet as a terminal sends it (digit
// and number as given, so that odd forms can be written), with `trailingEnds`
// 0x0D bytes at the end. An empty delimiter writes nothing after the 0x02.
std::string encodeTerminalPacket(char letter, char digit, const std::string& number, const std::string& serial,
                                 const std::string& delimiter, const std::vector<std::string>& fields,
                                 int trailingEnds = 1);

// The host's value for one field of the answer.
struct AnswerValue {
    enum class Kind { keep, clear, text };
    Kind kind = Kind::keep;  // keep: the terminal's own field stays
    std::string text;

    static AnswerValue keep() { return {Kind::keep, {}}; }
    static AnswerValue clear() { return {Kind::clear, {}}; }
    static AnswerValue of(std::string t) { return {Kind::text, std::move(t)}; }
};
using AnswerValues = std::array<AnswerValue, kFieldCount>;

// The pass part of an answer: the two texts after the body.
struct PassPart {
    std::string first;
    std::string second;
};

// Field i of the packet after the host's value i.
void applyAnswerValues(WQTData& packet, const AnswerValues& values);

// The answer body: with save method 1 "M" gives value 1, delimiter, value 2;
// "Q" all 8 values joined by the delimiter; every other case "OK" when value
// 1 is not empty, else "NO".
std::string answerBody(const WQTData& packet, long saveMethod);

// True for the commands whose answer may carry a pass part ("Q", "U", "I").
bool takesPassPart(const WQTData& packet);

// The whole answer to `packet` (values already applied), without the queued
// texts; the pass part only when given and the command takes one.
std::string buildTerminalAnswer(const WQTData& packet, long saveMethod, const PassPart* pass);

// Pass value texts of a number: the first value its decimal text, the second
// the first two characters of it (7 -> "7", 123 -> "12", -5 -> "-5").
std::string passFirstText(long value);
std::string passSecondText(long value);

// Texts queued for a terminal's next answer.
std::string queuedMessage(const std::string& text);  // "s" + text + 0x0D
std::string queuedWarning(const std::string& text);  // "w" + text + 0x0D

}  // namespace wqt
