// The bytes a Device puts on the serial line, read on the far side of a
// pseudo-terminal: frames, checksums, resends and refusals.
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "DeviceTestSupport.h"
#include "PtyPair.h"
#include "Q4Frame.h"
#include "TestIo.h"

namespace {

using namespace std::chrono_literals;
using devtest::RecordingOwner;

using testio::bytes;

// Gives the text as it stands on the wire: followed by its byte sum, low byte first, and CR, so
// three bytes longer. The far side's reads below rest on this: 7 bytes for PING, 11 for PLBV0200.
std::string framed(std::string text) {
    Q4::addCRC(text);
    return text;
}

std::size_t count(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// The test itself plays the terminal: it holds the master end of the pseudo-terminal while the
// device opens the slave end, so nothing answers unless a test writes an answer.
class FrameTest : public ::testing::Test {
protected:
    FrameTest() {
        device.setOwner(&owner);
        device.setModel(1);
        device.setPort(pty.slavePath(), 115200, devtest::kTimeoutMs);
    }

    // Everything the device has written so far.
    std::string wire() { return pty.readMaster(1 << 16, 200ms); }

    tamtest::PtyPair pty;
    RecordingOwner owner;
    Device device;
};

TEST_F(FrameTest, CommandFramesOnTheWire) {
    struct Case {
        const char* name;
        std::string text;
        std::string frame;
    };
    // CR ends a frame, so neither sum byte may be one. P, I, N and & add up to 80 + 73 + 78 + 38 =
    // 269 = 0x010D; 27 braces and 0x14 make 27 * 123 + 20 = 3341 = 0x0D0D.
    const Case cases[] = {
        {"PING: byte sum 302", "PING", bytes({'P', 'I', 'N', 'G', 0x2E, 0x01, 0x0D})},
        {"empty command", "", bytes({0x00, 0x00, 0x0D})},
        {"sum 269: low byte CR becomes 0x0E", "PIN&", bytes({'P', 'I', 'N', '&', 0x0E, 0x01, 0x0D})},
        {"sum 0x0D0D: both bytes become 0x0E", std::string(27, '{') + '\x14',
         std::string(27, '{') + bytes({0x14, 0x0E, 0x0E, 0x0D})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A command sent without waiting for its answer records no error
        // and leaves the caller's answer text alone.
        std::string answer;
        EXPECT_TRUE(device.sendCommand(c.text, answer, 1, 1, false));
        EXPECT_EQ(wire(), c.frame);
        EXPECT_EQ(answer, "");
        EXPECT_EQ(owner.errors, 0);
    }
    // A text that would pass for a framed answer must come back whole, with its sum and CR not cut
    // off.
    std::string framedAnswer = framed("ACK");
    EXPECT_TRUE(device.sendCommand("OUFW", framedAnswer, 1, 1, false));
    EXPECT_EQ(framedAnswer, framed("ACK"));
    EXPECT_EQ(wire(), framed("OUFW"));
}

TEST_F(FrameTest, TextsHoldingACarriageReturnAreRefusedAndNothingIsSent) {
    std::string answer;
    EXPECT_FALSE(device.sendCommand("SSYT2024\r0101", answer, 100, 20, true));
    EXPECT_EQ(owner.lastCode, DeviceError::CarriageReturn);
    EXPECT_EQ(owner.lastEnglish, L"Text for the terminal contains a carriage return (CR)");
    EXPECT_EQ(owner.lastRussian, L"Текст для терминала содержит символ перевода строки (CR)");
    EXPECT_EQ(wire(), "");
}

TEST_F(FrameTest, TimeTextMustBeFourteenDigits) {
    // One digit short, one too many, and texts with other characters. The one with a CR has the
    // right length of 14 and still gets the date error, so setTime checks the format before
    // sendCommand can refuse the CR.
    const std::string bad[] = {"2024010112000",   "202401011200000", "2024-01-01 12:0", "20240101\r20000",
                               "",                "2024010112000a"};
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        owner.clear();
        EXPECT_FALSE(device.setTime(text));
        EXPECT_EQ(owner.lastCode, 17);
        EXPECT_EQ(owner.lastEnglish, L"Invalid format of date/time: YYYYMMDDHHMMSS");
        EXPECT_EQ(owner.lastRussian, L"Неверный формат даты/времени: ГГГГММДДччммсс");
    }
    EXPECT_EQ(wire(), "");
}

// Silent terminal: the command goes out again after every resendEvery-th
// silent read, and never more often than the reads allow.
TEST_F(FrameTest, SilentTerminalResendsOnScheduleThenNoAnswer) {
    struct Case {
        int tries, resendEvery;
        std::size_t writes;
    };
    // The writes are the first one plus one after each full run of resendEvery silent reads, as
    // long as a read is left: 1 + (tries - 1) / resendEvery. For 10/3 they follow reads 3, 6 and
    // 9, so 4 in all; for 5/5 no read is left after the fifth, so 1. An interval of 0 acts as 1.
    const Case cases[] = {{5, 5, 1}, {10, 3, 4}, {100, 20, 5}, {3, 1, 3}, {4, 0, 4}};
    // Each silent read costs the whole time-out: the row with 100 reads takes about 2 s at 20 ms
    // and would take 200 s at the fixture's 2000 ms.
    device.setPort(pty.slavePath(), 115200, devtest::kSilentTimeoutMs);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tries << "/" << c.resendEvery);
        owner.clear();
        std::string answer = "stale";
        EXPECT_FALSE(device.sendCommand("GSNU", answer, c.tries, c.resendEvery, true));
        EXPECT_EQ(count(wire(), framed("GSNU")), c.writes);
        EXPECT_EQ(answer, "");
        EXPECT_EQ(owner.lastCode, 33);
        EXPECT_EQ(owner.lastEnglish, L"No answer from terminal");
        EXPECT_EQ(owner.lastRussian, L"Нет ответа от терминала");
    }
}

TEST_F(FrameTest, NoReadsAllowedMeansNoAnswer) {
    std::string answer;
    EXPECT_FALSE(device.sendCommand("GSNU", answer, 0, 1, true));
    EXPECT_EQ(owner.lastCode, 33);
}

// The far side answers NAK first and ACK to the repeated command.
TEST_F(FrameTest, NakThenAckGivesTheAck) {
    ASSERT_TRUE(device.openPort());
    auto far = std::async(std::launch::async, [&] {
        std::string got = pty.readMaster(7, 2s);
        pty.writeMaster(framed("NAK"));
        got += pty.readMaster(7, 2s);
        pty.writeMaster(framed("ACKPING0203"));
        return got;
    });
    std::string answer;
    // Five reads with a resend after five would send only once to a silent terminal, so the second
    // PING is due to the NAK.
    EXPECT_TRUE(device.sendCommand("PING", answer, 5, 5, true));
    EXPECT_EQ(answer, "ACKPING0203");
    EXPECT_EQ(far.get(), framed("PING") + framed("PING"));
    EXPECT_EQ(owner.errors, 0);
}

TEST_F(FrameTest, AnAnswerLeftOnTheLineIsNotTakenForTheNextOne) {
    ASSERT_TRUE(device.openPort());
    // A command sent without waiting for its answer ("OPSD" of an upload):
    // the terminal's late "ACK" stays on the line.
    std::string ignored;
    EXPECT_TRUE(device.sendCommand("OPSD", ignored, 1, 1, false));
    EXPECT_EQ(pty.readMaster(7, 2s), framed("OPSD"));
    pty.writeMaster(framed("ACKOPSD"));
    // Until it has reached the device's end of the line.
    const std::size_t late = framed("ACKOPSD").size();
    // Without this wait of up to 2 s the late answer might arrive only once GSNU is under way, and
    // the test would not cover bytes that were there before it.
    for (int i = 0; i < 400 && device.serialPort().available() < late; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(device.serialPort().available(), late);

    auto far = std::async(std::launch::async, [&] {
        std::string got = pty.readMaster(7, 2s);
        pty.writeMaster(framed("ACKQ4-000123GSNU"));
        return got;
    });
    std::string answer;
    EXPECT_TRUE(device.sendCommand("GSNU", answer, 5, 5, true));
    // Had the old bytes been taken for the answer, this would be ACKOPSD.
    EXPECT_EQ(answer, "ACKQ4-000123GSNU");
    EXPECT_EQ(far.get(), framed("GSNU"));
}

TEST_F(FrameTest, BuzzerValuesOutOfRangeBecomeZero) {
    ASSERT_TRUE(device.openPort());
    auto far = std::async(std::launch::async, [&] {
        std::string got = pty.readMaster(11, 2s);
        pty.writeMaster(framed("ACK"));
        return got;
    });
    // Each value takes one digit: 7, 9 and -1 become 0 and 2 stays, which gives 0200.
    EXPECT_TRUE(device.buzzer(7, 2, 9, -1));
    EXPECT_EQ(far.get(), framed("PLBV0200"));
}

}  // namespace
