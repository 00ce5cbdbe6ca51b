// The terminal packet and answer as pure functions, and the simulated
// terminal's side of them, against the byte examples of the protocol.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "TerminalPacket.h"
#include "WifiTerminal.h"

namespace {

using wqt::AnswerValue;
using wqt::PacketCheck;

const std::string S1 = "\x01";
const std::string S2 = "\x02";
const std::string CR = "\x0D";

std::vector<std::string> eight(std::vector<std::string> head) {
    head.resize(8);
    return head;
}

WQTData parsed(const std::string& bytes) {
    WQTData out;
    EXPECT_EQ(wqt::parseTerminalPacket(bytes.data(), bytes.size(), out), PacketCheck::accepted) << sim::printable(bytes);
    return out;
}

wqt::AnswerValues values(std::vector<AnswerValue> head) {
    wqt::AnswerValues out;
    for (auto& v : out)
        v = AnswerValue::clear();  // an omitted optional value arrives as Undefined
    for (std::size_t i = 0; i < head.size(); ++i)
        out[i] = head[i];
    return out;
}

std::string answerTo(WQTData packet, long saveMethod, const wqt::AnswerValues& v, const wqt::PassPart* pass = nullptr) {
    wqt::applyAnswerValues(packet, v);
    return wqt::buildTerminalAnswer(packet, saveMethod, pass);
}

// ---------------------------------------------------------------- parsing

TEST(TerminalPacket, QueryExampleParsesAndIsAnswered) {
    const std::string bytes = "Q100042" + S1 + "A123" + S2 + ";x;;y" + CR + CR;
    // The simulated terminal writes the same bytes.
    EXPECT_EQ(wqt::encodeTerminalPacket('Q', '1', "00042", "A123", ";", {"x", "", "y"}, 2), bytes);

    const WQTData p = parsed(bytes);
    EXPECT_EQ(p.shortCommand, "Q");
    EXPECT_EQ(p.command, "Query");
    EXPECT_EQ(p.digit, 1);
    EXPECT_EQ(p.number, 42);
    EXPECT_EQ(p.serial, "A123");
    EXPECT_EQ(p.delimiter, ";");
    EXPECT_EQ(p.fields, eight({"x", "", "y"}));

    const auto v = values({AnswerValue::of("x"), AnswerValue::of(""), AnswerValue::of("y")});
    EXPECT_EQ(answerTo(p, 1, v), "Q142" + S1 + "x;;y;;;;;" + CR);
    // Save method 2: "OK" when value 1 is not empty, "NO" when it is.
    EXPECT_EQ(answerTo(p, 2, values({AnswerValue::of("1")})), "Q142" + S1 + "OK" + CR);
    EXPECT_EQ(answerTo(p, 2, values({})), "Q142" + S1 + "NO" + CR);
    // A kept value leaves the terminal's own field.
    EXPECT_EQ(answerTo(p, 1, values({AnswerValue::keep(), AnswerValue::keep(), AnswerValue::of("z")})),
              "Q142" + S1 + "x;;z;;;;;" + CR);
}

TEST(TerminalPacket, EveryCommandAndItsBody) {
    struct Row {
        char letter;
        const char* full;
        long method;
        std::string body;
    };
    const Row rows[] = {
        {'M', "Make", 1, "a,b"},          {'Q', "Query", 1, "a,b,,,,,,"}, {'I', "Insert", 1, "OK"},
        {'U', "Update", 1, "OK"},         {'C', "Close", 1, "OK"},        {'M', "Make", 2, "OK"},
        {'Q', "Query", 7, "OK"},          {'C', "Close", 0, "OK"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(1, row.letter) + " method " + std::to_string(row.method));
        const WQTData p = parsed(wqt::encodeTerminalPacket(row.letter, '3', "7", "T", ",", {"a", "b"}));
        EXPECT_EQ(p.command, row.full);
        EXPECT_EQ(p.digit, 3);
        EXPECT_EQ(wqt::buildTerminalAnswer(p, row.method, nullptr), std::string(1, row.letter) + "37" + S1 + row.body + CR);
    }
}

TEST(TerminalPacket, OddLayouts) {
    // No 0x02: the letter is the delimiter and the whole packet is split after its first byte.
    WQTData p = parsed("Q1" + std::string("5") + S1 + "SNQaQb");
    EXPECT_EQ(p.serial, "SNQaQb");
    EXPECT_EQ(p.delimiter, "Q");
    EXPECT_EQ(p.fields, eight({"15" + S1 + "SN", "a", "b"}));

    // 0x02 as the last byte: no delimiter, eight empty fields; an M answer is
    // value 1 followed at once by value 2.
    p = parsed("M2" + std::string("9") + S1 + "SN" + S2 + CR);
    EXPECT_EQ(p.serial, "SN");
    EXPECT_EQ(p.delimiter, "");
    EXPECT_EQ(p.fields, eight({}));
    EXPECT_EQ(answerTo(p, 1, values({AnswerValue::of("v1"), AnswerValue::of("v2")})), "M29" + S1 + "v1v2" + CR);

    // No 0x01: the serial starts at byte 0; the number runs to the end of the packet.
    p = parsed("U712" + S2 + "|f1|f2");
    EXPECT_EQ(p.serial, "U712");
    EXPECT_EQ(p.number, 12);
    EXPECT_EQ(p.fields, eight({"f1", "f2"}));

    // More than eight fields are cut to eight; runs of delimiters keep empty fields.
    p = parsed(wqt::encodeTerminalPacket('Q', '0', "1", "S", ";", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    EXPECT_EQ(p.fields, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));

    // Zero bytes are data.
    const std::string withZero = std::string("Q10") + S1 + std::string("S\0N", 3) + S2 + std::string(";a\0b", 4);
    p = parsed(withZero);
    EXPECT_EQ(p.serial, std::string("S\0N", 3));
    EXPECT_EQ(p.fields[0], std::string("a\0b", 3));
}

TEST(TerminalPacket, NumberAndDigit) {
    struct Row {
        std::string number;
        int32_t expected;
    };
    const Row rows[] = {
        {"00042", 42},        {" \t-12abc", -12},  {"+7", 7},           {"", 0},
        {"abc", 0},           {"99999999999", INT32_MAX},               {"-99999999999", INT32_MIN},
        {"2147483647", INT32_MAX},                 {"-2147483648", INT32_MIN},
        {std::string("1\0" "2", 3), 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(sim::printable(row.number));
        EXPECT_EQ(parsed("Q1" + row.number + S1 + "SN" + S2 + ";a").number, row.expected);
    }
    // The digit is the byte's signed value minus '0'.
    EXPECT_EQ(parsed("Q" + std::string("\xFF") + "1" + S1 + "SN" + S2 + ";a").digit, -1 - 48);
    EXPECT_EQ(parsed("QA1" + S1 + "SN" + S2 + ";a").digit, 17);
    // 0x01 at byte 1: no number text.
    const WQTData p = parsed("Q" + S1 + "SNxx" + S2 + ";a");
    EXPECT_EQ(p.digit, 1 - 48);
    EXPECT_EQ(p.number, 0);
    EXPECT_EQ(wqt::buildTerminalAnswer(p, 1, nullptr).substr(0, 5), "Q-470");
}

TEST(TerminalPacket, DroppedChunks) {
    struct Row {
        std::string bytes;
        PacketCheck expected;
    };
    const Row rows[] = {
        {"", PacketCheck::tooShort},
        {"Q1" + S1 + "A", PacketCheck::tooShort},       // 4 bytes
        {"M" + CR + CR + CR + CR, PacketCheck::tooShort},  // one byte left without the 0x0D bytes
        {CR + CR + CR + CR + CR, PacketCheck::unknownCommand},
        {"X1" + S1 + "SN" + S2 + ";a", PacketCheck::unknownCommand},
        {"q1" + S1 + "SN" + S2 + ";a", PacketCheck::unknownCommand},
        {"Q1" + S1 + "A" + CR, PacketCheck::accepted},    // 5 bytes
        // A serial number or a field of at most 8191 bytes (a packet is no longer).
        {"Q1" + S1 + std::string(8191, 's') + S2 + ";a", PacketCheck::accepted},
        {"Q1" + S1 + "SN" + S2 + ";a;" + std::string(8191, 'f'), PacketCheck::accepted},
        {"Q1" + S1 + std::string(8192, 's') + S2 + ";a", PacketCheck::tooLong},
        {"Q1" + S1 + "SN" + S2 + ";" + std::string(8192, 'f') + ";b", PacketCheck::tooLong},
        {"Q1" + S1 + "SN" + S2 + ";a;;;;;;;" + std::string(64000, 'f'), PacketCheck::tooLong},  // field 8
        {"Q1" + S1 + "SN" + S2 + ";a;;;;;;;b;" + std::string(64000, 'f'), PacketCheck::accepted},  // beyond 8
        {"Q1" + S1 + "SN" + S2 + ";a;;;;;;;b;" + S1, PacketCheck::accepted},  // beyond field 8: not kept
        // Without a 0x02 the whole packet is split: field 1 holds its head.
        {"Q1" + S1 + "A" + CR, PacketCheck::accepted},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(sim::printable(row.bytes.substr(0, 40)));
        WQTData out;
        out.serial = "untouched";
        EXPECT_EQ(wqt::parseTerminalPacket(row.bytes.data(), row.bytes.size(), out), row.expected);
        if (row.expected != PacketCheck::accepted) {
            EXPECT_EQ(out.serial, "untouched");
        }
    }
}

// A serial number or a field keeps the terminal's bytes, 0x01 and 0x02
// among them: key codes of a form field's prefix or suffix (0x01 Ins, 0x02
// Del), a barcode between STX and ETX or in Code 39 Full ASCII, the 0x01 and
// the serial number that a 0x02 before the 0x01 leaves in the fields; a
// field's data may end like a head (capital, digit, digits) before its Ins,
// or its Ins and STX. Only another packet's head (letter, digit 0-9, number,
// 0x01) followed by its serial number and a 0x02 is refused, with the
// packet's 0x02: what two packets joined leave.
TEST(TerminalPacket, TextsKeepTheTerminalsMarksButNotAnotherPacketsHead) {
    struct Row {
        const char* what;
        std::string bytes;
        PacketCheck check;
        std::string command, serial;
        int32_t digit, number;
        std::vector<std::string> fields;
    };
    const std::string ins = S1, del = S2, stx = S2, etx = "\x03";
    const Row rows[] = {
        {"an Ins prefix", "Q11" + S1 + "K1" + S2 + ";" + ins + "4601234567890;7" + CR, PacketCheck::accepted, "Query",
         "K1", 1, 1, {ins + "4601234567890", "7"}},
        {"a Del suffix", "Q12" + S1 + "K1" + S2 + ";4601234567890" + del + ";7" + CR, PacketCheck::accepted,
         "Query", "K1", 1, 2, {"4601234567890" + del, "7"}},
        {"key codes alone", "Q13" + S1 + "K1" + S2 + ";" + S1 + S2 + ";" + S2 + S1 + S1 + CR,
         PacketCheck::accepted, "Query", "K1", 1, 3, {S1 + S2, S2 + S1 + S1}},
        {"a barcode between STX and ETX", "I15" + S1 + "SER2" + S2 + ";" + stx + "4601234567890" + etx + ";3" + CR,
         PacketCheck::accepted, "Insert", "SER2", 1, 5, {stx + "4601234567890" + etx, "3"}},
        {"a serial number holding a 0x01", "U13" + S1 + "K" + S1 + "1" + S2 + ";x" + CR, PacketCheck::accepted,
         "Update", "K" + S1 + "1", 1, 3, {"x"}},
        {"a 0x02 inside field 2", "Q1" + S1 + "SN" + S2 + ";a;b" + S2 + "c", PacketCheck::accepted, "Query", "SN", 1,
         0, {"a", "b" + S2 + "c"}},
        {"the 0x02 before the 0x01", "M7" + S2 + ";a;b" + S1 + "K1" + CR, PacketCheck::accepted, "Make", "K1", 7, 0,
         {"a", "b" + S1 + "K1"}},
        {"the 0x02 before the 0x01, one field", "I1" + S2 + ";a" + S1 + "SN", PacketCheck::accepted, "Insert", "SN",
         1, 0, {"a" + S1 + "SN"}},
        {"the 0x02 before the 0x01, a serial number holding a 0x02", "Q1" + S2 + ";a" + S1 + "K1" + S2 + "X",
         PacketCheck::accepted, "Query", "K1" + S2 + "X", 1, 0, {"a" + S1 + "K1" + S2 + "X"}},
        // Near a head, but none: no digit after the letter, no command
        // letter, no 0x01 after the number.
        {"no head", "Q14" + S1 + "K1" + S2 + ";I 5" + S1 + ";i5" + S1 + ";X5" + S1 + ";I5" + S2 + ";Q5 x" + S1 + CR,
         PacketCheck::accepted, "Query", "K1", 1, 4,
         {"I 5" + S1, "i5" + S1, "X5" + S1, "I5" + S2, "Q5 x" + S1}},
        {"the digit byte a letter, the number a space", "QI 5" + S1 + "SERQI3" + S2 + ";x" + CR,
         PacketCheck::accepted, "Query", "SERQI3", 'I' - '0', 5, {"x"}},
        {"a head beyond field 8: not kept", "Q15" + S1 + "K1" + S2 + ";a;;;;;;;b;I13" + S1 + "K1",
         PacketCheck::accepted, "Query", "K1", 1, 5, {"a", "", "", "", "", "", "", "b"}},
        {"no 0x02: field 1 holds the head's own 0x01", "Q16" + S1 + "K1" + CR, PacketCheck::accepted, "Query",
         "K1", 1, 6, {"16" + S1 + "K1"}},
        // A field that ends like a head before its suffix Ins, or a barcode
        // with a 0x01 after a capital and digits: no 0x02 after them.
        {"a code and its Ins suffix", "I11" + S1 + "K1" + S2 + ";PART-I15" + ins + ";Q1 7" + ins + ";MC12" + ins + CR,
         PacketCheck::accepted, "Insert", "K1", 1, 1, {"PART-I15" + ins, "Q1 7" + ins, "MC12" + ins}},
        {"prefix C, 1 and an Ins suffix; Ins on both sides", "I12" + S1 + "K1" + S2 + ";C1234" + ins + ";" + ins +
         "BIN-U7" + ins + CR, PacketCheck::accepted, "Insert", "K1", 1, 2, {"C1234" + ins, ins + "BIN-U7" + ins}},
        {"Full ASCII barcodes", "U13" + S1 + "K1" + S2 + ";LOTM2" + S1 + "001;I1" + S1 + "0;U9+12" + S1 + CR,
         PacketCheck::accepted, "Update", "K1", 1, 3, {"LOTM2" + S1 + "001", "I1" + S1 + "0", "U9+12" + S1}},
        {"the 0x02 before the 0x01, field 2 ending like a head", "M7" + S2 + ";a;SIZE-M1" + S1 + "K1" + CR,
         PacketCheck::accepted, "Make", "K1", 7, 0, {"a", "SIZE-M1" + S1 + "K1"}},
        {"a head whose 0x02 is in a later field", "Q18" + S1 + "K1" + S2 + ";I13" + S1 + ";" + S2 + CR,
         PacketCheck::accepted, "Query", "K1", 1, 8, {"I13" + S1, S2}},
        {"a head at the delimiter's place, no 0x02 after it", "Q19" + S1 + "K1" + S2 + "I1" + S1 + "aIb" + CR,
         PacketCheck::accepted, "Query", "K1", 1, 9, {"1" + S1 + "a", "b"}},
        // A suffix of Ins and STX after a code ending like a head, a prefix
        // "C", "1", Ins, STX: the 0x02 right after the head's 0x01 leaves no
        // room for another packet's serial number.
        {"codes ending like a head, then an Ins and STX suffix",
         "I121" + S1 + "K1" + S2 + ";PART-I15" + ins + stx + ";MC12" + ins + stx + ";7" + CR, PacketCheck::accepted,
         "Insert", "K1", 1, 21, {"PART-I15" + ins + stx, "MC12" + ins + stx, "7"}},
        {"prefix C, 1, Ins, STX, an EAN-13 and ETX", "I123" + S1 + "K1" + S2 + ";C1" + ins + stx + "4601234567890" +
         etx + ";3" + CR, PacketCheck::accepted, "Insert", "K1", 1, 23, {"C1" + ins + stx + "4601234567890" + etx, "3"}},
        {"Ins and STX on both sides of a code ending like a head",
         "Q124" + S1 + "K1" + S2 + ";C1" + ins + stx + "LOT-Q7" + ins + stx + CR, PacketCheck::accepted, "Query", "K1",
         1, 24, {"C1" + ins + stx + "LOT-Q7" + ins + stx}},
        // Two packets joined: the part of one (cut after 12 and after 20
        // bytes) and the head of the next.
        {"a head in the serial number",
         "Q11" + S1 + "SERIAL00I13" + S1 + "SERIAL0001" + S2 + ";4609999999999;7;" + CR, PacketCheck::joinedHead},
        {"a head in a field",
         "Q11" + S1 + "SERIAL0001" + S2 + ";4601I13" + S1 + "SERIAL0001" + S2 + ";4609999999999;7;" + CR,
         PacketCheck::joinedHead},
        {"a head with a one-byte serial number in a field", "Q12" + S1 + "K1" + S2 + ";abQ184" + S1 + "S" + S2 + "7" + CR,
         PacketCheck::joinedHead},
        {"a join after a code with an Ins and STX suffix in the same field",
         "Q13" + S1 + "K1" + S2 + ";MC12" + ins + stx + "Q184" + S1 + "SERJ2" + S2 + CR, PacketCheck::joinedHead},
        {"a head with a signed number in field 8", "Q17" + S1 + "K1" + S2 + ";;;;;;;;xM9 -42" + S1 + "K1" + S2 + ";y",
         PacketCheck::joinedHead},
        // A part cut right after its 0x02: the next packet's letter stands
        // at the delimiter's place.
        {"an Insert cut after its 0x02, then a Query", "I193" + S1 + "T" + S2 + "Q194" + S1 + "T30" + S2 + ";x;y" + CR,
         PacketCheck::joinedHead},
        {"an Update cut after its 0x02, then an Insert", "U195" + S1 + "T" + S2 + "I196" + S1 + "T30" + S2 + ";x" + CR,
         PacketCheck::joinedHead},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.what) + ": " + sim::printable(row.bytes));
        WQTData out;
        out.serial = "untouched";
        const PacketCheck check = wqt::parseTerminalPacket(row.bytes.data(), row.bytes.size(), out);
        EXPECT_EQ(check, row.check);
        if (check != PacketCheck::accepted) {
            EXPECT_EQ(out.serial, "untouched");
            continue;
        }
        if (row.check != PacketCheck::accepted)
            continue;
        EXPECT_EQ(out.command, row.command);
        EXPECT_EQ(out.serial, row.serial);
        EXPECT_EQ(out.digit, row.digit);
        EXPECT_EQ(out.number, row.number);
        EXPECT_EQ(out.fields, eight(row.fields));
    }
}

// Joins that are not refused (pellix.h and the README give them as examples
// of the rule): each is one packet with the part's command, digit and
// number; the head limit's edge is refused, and the rule of the delimiter's
// place refuses a record shaped like a join there.
TEST(TerminalPacket, JoinsThatComeAsOneEvent) {
    struct Row {
        const char* what;
        std::string bytes;
        PacketCheck check;
        std::string serial;
        int32_t number;
        std::vector<std::string> fields;
    };
    const std::string part = "Q11" + S1 + "K1" + S2 + ";x";
    const std::string next = "I15" + S1 + "SER" + S2 + ";a" + CR;
    const std::string digits62(62, '1');
    const Row rows[] = {
        {"a part cut inside its head", "Q12" + next, PacketCheck::accepted, "SER", 2, {"a"}},
        {"a next packet without a 0x02", part + "I15" + S1 + "SER;a" + CR, PacketCheck::accepted, "K1", 1,
         {"xI15" + S1 + "SER", "a"}},
        {"a next packet whose 0x02 comes before its 0x01", part + "I15" + S2 + ";a" + S1 + "SER" + CR,
         PacketCheck::accepted, "K1", 1, {"xI15" + S2, "a" + S1 + "SER"}},
        {"a next serial number holding the delimiter", part + "I15" + S1 + "S;R" + S2 + ";a" + CR,
         PacketCheck::accepted, "K1", 1, {"xI15" + S1 + "S", "R" + S2, "a"}},
        {"a next digit byte that is no digit", part + "IA5" + S1 + "SER" + S2 + ";a" + CR, PacketCheck::accepted,
         "K1", 1, {"xIA5" + S1 + "SER" + S2, "a"}},
        {"a next 0x01 at byte 64 of its head", part + "I1" + digits62 + S1 + "SER" + S2 + ";a" + CR,
         PacketCheck::accepted, "K1", 1, {"xI1" + digits62 + S1 + "SER" + S2, "a"}},
        {"a next 0x01 at byte 63 of its head: refused",
         part + "I1" + digits62.substr(1) + S1 + "SER" + S2 + ";a" + CR, PacketCheck::joinedHead},
        {"a part of 9 fields", "Q11" + S1 + "K1" + S2 + ";1;2;3;4;5;6;7;8;9" + next, PacketCheck::accepted, "K1", 1,
         {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"a next packet without a 0x01", part + "I15SER" + S2 + ";a" + CR, PacketCheck::accepted, "K1", 1,
         {"xI15SER" + S2, "a"}},
        {"a next head holding the delimiter 0x01", "Q11" + S1 + "K1" + S2 + S1 + "x" + next, PacketCheck::accepted,
         "K1", 1, {"xI15", "SER" + S2 + ";a"}},
        {"a next head holding the delimiter, a digit", "Q11" + S1 + "K1" + S2 + "5x" + next, PacketCheck::accepted,
         "K1", 1, {"xI1", S1 + "SER" + S2 + ";a"}},
        {"a next head holding the delimiter, a blank", "Q11" + S1 + "K1" + S2 + " xI 5" + S1 + "SER" + S2 + ";a" + CR,
         PacketCheck::accepted, "K1", 1, {"xI", "5" + S1 + "SER" + S2 + ";a"}},
        {"a next head holding the delimiter, a sign", "Q11" + S1 + "K1" + S2 + "-xI-5" + S1 + "SER" + S2 + ";a" + CR,
         PacketCheck::accepted, "K1", 1, {"xI", "5" + S1 + "SER" + S2 + ";a"}},
        {"a next head holding the delimiter, its letter", "Q11" + S1 + "K1" + S2 + "Ix" + next,
         PacketCheck::accepted, "K1", 1, {"x", "15" + S1 + "SER" + S2 + ";a"}},
        {"a part whose delimiter is 0x02", "Q11" + S1 + "K1" + S2 + S2 + "x" + next, PacketCheck::accepted, "K1", 1,
         {"xI15" + S1 + "SER", ";a"}},
        {"a part without a 0x01, cut before its 0x02", "Q11K1" + next, PacketCheck::accepted, "SER", 1, {"a"}},
        {"a part cut in its serial number: the next packet's bytes in it",
         "Q11" + S1 + "KI15" + S2 + ";a" + S1 + "SER" + CR, PacketCheck::accepted, "KI15", 1, {"a" + S1 + "SER"}},
        {"the delimiter's place: delimiter Q, field 1 5, 0x01, a 0x02 later",
         "I11" + S1 + "K1" + S2 + "Q5" + S1 + "xQ" + S2 + "y" + CR, PacketCheck::joinedHead},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.what) + ": " + sim::printable(row.bytes));
        WQTData out;
        ASSERT_EQ(wqt::parseTerminalPacket(row.bytes.data(), row.bytes.size(), out), row.check);
        if (row.check != PacketCheck::accepted)
            continue;
        EXPECT_EQ(out.command, "Query");
        EXPECT_EQ(out.digit, 1);
        EXPECT_EQ(out.number, row.number);
        EXPECT_EQ(out.serial, row.serial);
        EXPECT_EQ(out.fields, eight(row.fields));
    }
}

// ---------------------------------------------------------------- framing

// What a framer hands over for bytes that come in the given reads, with the
// pause where a read is the text "<pause>" (as the component tells its
// framer: a flush before the connection's first 0x0D, else late bytes).
std::vector<std::string> framed(const std::vector<std::string>& reads) {
    std::vector<std::string> out;
    wqt::PacketFramer framer;
    const wqt::PacketFramer::Sink sink = [&](wqt::PacketFramer::Cut cut, const char* data, std::size_t size) {
        switch (cut) {
            case wqt::PacketFramer::Cut::packet:
                out.emplace_back(data, size);
                break;
            case wqt::PacketFramer::Cut::tooLong:
                out.push_back("<too long: " + std::to_string(size) + ">");
                break;
            case wqt::PacketFramer::Cut::abandoned:
                out.push_back("<abandoned: " + std::to_string(size) + ">");
                break;
        }
    };
    for (const std::string& read : reads) {
        if (read != "<pause>")
            framer.feed(read.data(), read.size(), sink);
        else if (framer.pauseCuts())
            framer.flush(sink);
        else
            framer.paused();
    }
    if (framer.waiting())
        out.push_back("<waiting>");
    return out;
}

// TCP decides where a read ends: a packet is whole up to its 0x0D bytes,
// however its bytes come; without a 0x0D it is taken after the pause.
TEST(PacketFramer, PacketsWholeWhateverTheReads) {
    const std::string p1 = "Q15" + S1 + "T1" + S2 + ";4601234567890";
    const std::string p2 = "Q16" + S1 + "T1" + S2 + ";x";
    const std::string big(8180, 'f');
    const std::string atLimit = "Q1" + S1 + "S" + S2 + ";" + std::string(8191 - 6, 'f');  // 8191 bytes
    struct Row {
        const char* what;
        std::vector<std::string> reads;
        std::vector<std::string> packets;
    };
    const std::vector<Row> rows = {
        {"one read", {p1 + CR}, {p1 + CR}},
        {"two segments", {p1.substr(0, 7), p1.substr(7) + CR}, {p1 + CR}},
        {"byte by byte", [&] {
             std::vector<std::string> r;
             for (char c : p1 + CR)
                 r.emplace_back(1, c);
             return r;
         }(),
         {p1 + CR}},
        {"its 0x0D bytes in a later read", {p1 + CR, CR + CR}, {p1 + CR}},
        {"two packets in one read", {p1 + CR + CR + p2 + CR}, {p1 + CR + CR, p2 + CR}},
        {"the second begun in the first's read", {p1 + CR + p2.substr(0, 3), p2.substr(3) + CR}, {p1 + CR, p2 + CR}},
        {"no 0x0D: taken after the pause", {p1.substr(0, 9), p1.substr(9), "<pause>"}, {p1}},
        {"no 0x0D, nothing after", {p1}, {"<waiting>"}},
        {"0x0D bytes alone", {CR + CR + CR + CR + CR}, {CR + CR + CR + CR + CR}},
        {"8191 bytes", {atLimit.substr(0, 5000), atLimit.substr(5000) + CR}, {atLimit + CR}},
        {"8192 bytes: refused, then the next", {atLimit + "f", "f" + CR + p2 + CR},
         {"<too long: 8192>", p2 + CR}},
        {"refused in one read", {atLimit + "ff" + CR + p2 + CR}, {"<too long: 8193>", p2 + CR}},
        {"a refused packet's rest is dropped up to its 0x0D",
         {"Q1" + S1 + "S" + S2 + ";" + big, big, big + CR, p2 + CR},
         {"<too long: 16366>", p2 + CR}},
        {"a refused packet ends with the pause too", {atLimit + atLimit, "<pause>", p2 + CR}, {"<too long: 16382>", p2 + CR}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(framed(row.reads), row.packets) << row.what;
}

// Once a connection has ended a packet with its 0x0D, the part of a packet
// that waited past the pause is joined to its rest however late it comes,
// and never to a packet that begins after the pause: the part is dropped
// (abandoned) and the new packet is taken whole. So for every cut of a
// packet, whether the late bytes come in one read or byte by byte.
TEST(PacketFramer, APartThatWaitedIsNeverJoinedToTheNextPacket) {
    const std::string first = "Q11" + S1 + "SERIAL0001" + S2 + ";4601234567890" + CR;
    const std::string part = "Q12" + S1 + "SERIAL0001" + S2 + ";4601234567891" + CR;
    const std::string insert = "I13" + S1 + "SERIAL0001" + S2 + ";4609999999999;7;" + CR;
    const auto bytes = [](const std::string& text) {
        std::vector<std::string> reads;
        for (char c : text)
            reads.emplace_back(1, c);
        return reads;
    };
    for (std::size_t cut = 1; cut + 1 < part.size(); ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        for (const bool byteByByte : {false, true}) {
            std::vector<std::string> reads{first, part.substr(0, cut), "<pause>"};
            const std::vector<std::string> late = byteByByte ? bytes(insert) : std::vector<std::string>{insert};
            reads.insert(reads.end(), late.begin(), late.end());
            EXPECT_EQ(framed(reads),
                      (std::vector<std::string>{first, "<abandoned: " + std::to_string(cut) + ">", insert}))
                << (byteByByte ? "byte by byte" : "one read");
            // The rest of its own packet is joined to it.
            reads.resize(3);
            const std::vector<std::string> rest =
                byteByByte ? bytes(part.substr(cut)) : std::vector<std::string>{part.substr(cut)};
            reads.insert(reads.end(), rest.begin(), rest.end());
            EXPECT_EQ(framed(reads), (std::vector<std::string>{first, part}));
        }
    }

    const std::string big(9000, 'f');
    struct Row {
        const char* what;
        std::vector<std::string> reads;
        std::vector<std::string> packets;
    };
    const std::vector<Row> rows = {
        {"the issue's cut after 20 bytes", {first, part.substr(0, 20), "<pause>", insert},
         {first, "<abandoned: 20>", insert}},
        {"no pause: TCP joined the part and the packet", {first, part.substr(0, 20) + insert},
         {first, part.substr(0, 20) + insert}},
        {"late bytes that tell only after another pause",
         {first, part.substr(0, 20), "<pause>", "I1", "<pause>", insert.substr(2)},
         {first, "<abandoned: 20>", insert}},
        {"late bytes that never tell: the rest, up to its 0x0D",
         {first, part.substr(0, 20), "<pause>", "I", CR}, {first, part.substr(0, 20) + "I" + CR}},
        // No digit 0-9 after the letter: the late bytes begin no packet, and
        // the Query that waited is whole.
        {"a letter and no digit after the pause: the rest",
         {first, "Q", "<pause>", "I 5" + S1 + "SERQI3" + S2 + ";x" + CR},
         {first, "QI 5" + S1 + "SERQI3" + S2 + ";x" + CR}},
        {"the same, byte by byte",
         {first, "Q", "<pause>", "I", " ", "5", S1, "S", "E", "R", "Q", "I", "3", S2, ";", "x", CR},
         {first, "QI 5" + S1 + "SERQI3" + S2 + ";x" + CR}},
        {"a letter and its digit after the pause: a packet",
         {first, "Q", "<pause>", "I5" + S1 + "SERQI3" + S2 + ";x" + CR},
         {first, "<abandoned: 1>", "I5" + S1 + "SERQI3" + S2 + ";x" + CR}},
        {"a packet begun after a refused packet's rest waited",
         {first, "Q14" + S1 + "S" + S2 + ";" + big, "<pause>", insert}, {first, "<too long: 9007>", insert}},
        {"the rest of a refused packet after the pause is dropped",
         {first, "Q14" + S1 + "S" + S2 + ";" + big, "<pause>", "fff" + CR, insert},
         {first, "<too long: 9007>", insert}},
        {"a connection that never sent a 0x0D: its part is a packet of its own",
         {part.substr(0, 20), "<pause>", insert}, {part.substr(0, 20), insert}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(framed(row.reads), row.packets) << row.what;
}

// Late bytes begin a packet when they hold its head: letter, digit 0-9,
// number text, 0x01.
TEST(PacketFramer, WhatBeginsAPacket) {
    using wqt::PacketStart;
    const struct {
        std::string bytes;
        PacketStart start;
    } rows[] = {
        {"", PacketStart::unknown},
        {"I", PacketStart::unknown},
        {"I1", PacketStart::unknown},
        {"I13", PacketStart::unknown},
        {"I13" + S1, PacketStart::begins},
        {"M1 \t-42" + S1 + "S", PacketStart::begins},
        {"Q" + S1, PacketStart::continues},  // the digit byte is no digit 0-9
        {"Q" + S1 + S1, PacketStart::continues},
        {"I 5" + S1, PacketStart::continues},
        {"IA5" + S1, PacketStart::continues},
        {"I\xFF" "5" + S1, PacketStart::continues},
        {"I5" + S1, PacketStart::begins},
        {"IAL0001" + S2, PacketStart::continues},  // the rest of a serial number
        {"4601", PacketStart::continues},
        {S1 + "SER", PacketStart::continues},
        {"X13" + S1, PacketStart::continues},
        {"i13" + S1, PacketStart::continues},
        {"Q1" + std::string(61, '0') + S1, PacketStart::begins},
        {"Q1" + std::string(62, '0'), PacketStart::continues},  // no head is that long
        {"Q1" + std::string(10, '0'), PacketStart::unknown},
    };
    for (const auto& row : rows)
        EXPECT_EQ(wqt::packetStart(row.bytes.data(), row.bytes.size()), row.start) << sim::printable(row.bytes);
}

// ---------------------------------------------------------------- answers

TEST(TerminalAnswer, PassPart) {
    const WQTData query = parsed(wqt::encodeTerminalPacket('Q', '1', "2", "S", ";", {"a"}));
    const WQTData make = parsed(wqt::encodeTerminalPacket('M', '1', "2", "S", ";", {"a"}));
    const WQTData update = parsed(wqt::encodeTerminalPacket('U', '1', "2", "S", ";", {"a"}));
    const wqt::PassPart pass{wqt::passFirstText(5), wqt::passSecondText(123)};
    EXPECT_EQ(wqt::buildTerminalAnswer(query, 1, &pass), "Q12" + S1 + "a;;;;;;;" + S1 + "512" + CR);
    EXPECT_EQ(wqt::buildTerminalAnswer(update, 1, &pass), "U12" + S1 + "OK" + S1 + "512" + CR);
    EXPECT_EQ(wqt::buildTerminalAnswer(make, 1, &pass), "M12" + S1 + "a;" + CR);  // no pass part for M

    struct Row {
        long value;
        const char* first;
        const char* second;
    };
    const Row rows[] = {{7, "7", "7"}, {42, "42", "42"}, {123, "123", "12"}, {-5, "-5", "-5"}, {-123, "-123", "-1"},
                        {0, "0", "0"}};
    for (const Row& row : rows) {
        EXPECT_EQ(wqt::passFirstText(row.value), row.first);
        EXPECT_EQ(wqt::passSecondText(row.value), row.second);
    }
}

TEST(TerminalAnswer, QueuedTextsAndTheTerminalsSplit) {
    EXPECT_EQ(wqt::queuedMessage("Hi"), "sHi" + CR);
    EXPECT_EQ(wqt::queuedWarning("Stop"), "wStop" + CR);
    const std::string bytes = "Q142" + S1 + "OK" + CR + wqt::queuedMessage("Hi") + wqt::queuedWarning("Stop");
    const sim::SplitAnswer split = sim::splitAnswer(bytes);
    EXPECT_EQ(split.answer, "Q142" + S1 + "OK" + CR);
    EXPECT_EQ(split.queued, (std::vector<std::string>{"sHi" + CR, "wStop" + CR}));
    EXPECT_EQ(sim::printable(split.answer), "Q142<01>OK<0D>");
}

}  // namespace
