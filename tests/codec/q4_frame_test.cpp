// Q4 DOS frames against the byte examples the terminals are known to send and accept.
#include "Q4Frame.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

TEST(Q4Frame, PingFrameIsByteExact) {
  std::string ping = "PING";
  Q4::addCRC(ping);
  EXPECT_EQ(ping, bytes({'P', 'I', 'N', 'G', 0x2E, 0x01, 0x0D}));
  EXPECT_EQ(Q4::checksum("PING"), 302);
}

struct ChecksumCase {
  const char* name;
  std::string text;
  int low;
  int high;
};

TEST(Q4Frame, ChecksumBytesAreNeverCR) {
  const ChecksumCase cases[] = {
      {"empty text", "", 0x00, 0x00},
      {"sum 269: low byte 0x0D raised", bytes({0xFF, 0x0E}), 0x0E, 0x01},
      {"sum 0x0D0D: both bytes raised", std::string(13, '\xFF') + bytes({0x1A}), 0x0E, 0x0E},
      {"sum 0x0D01: high byte raised", std::string(13, '\xFF') + bytes({0x0E}), 0x01, 0x0E},
      {"sum taken modulo 65536", std::string(300, '\xFF'), 0xD4, 0x2A},
      {"bytes taken unsigned", bytes({0x80, 0x80}), 0x00, 0x01},
      {"ACK", "ACK", (0x41 + 0x43 + 0x4B) & 0xFF, (0x41 + 0x43 + 0x4B) >> 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string framed = c.text;
    Q4::addCRC(framed);
    ASSERT_EQ(framed.size(), c.text.size() + 3);
    EXPECT_EQ(framed.substr(0, c.text.size()), c.text);
    EXPECT_EQ(static_cast<unsigned char>(framed[c.text.size()]), c.low);
    EXPECT_EQ(static_cast<unsigned char>(framed[c.text.size() + 1]), c.high);
    EXPECT_EQ(framed.back(), '\x0D');
    EXPECT_TRUE(Q4::checkAnswer(framed));
  }
}

TEST(Q4Frame, CheckAnswerRejectsShortAndDamagedFrames) {
  EXPECT_FALSE(Q4::checkAnswer(""));
  EXPECT_FALSE(Q4::checkAnswer(bytes({0x00, 0x0D})));
  EXPECT_TRUE(Q4::checkAnswer(bytes({0x00, 0x00, 0x0D})));

  std::string ack = "ACK";
  Q4::addCRC(ack);
  EXPECT_TRUE(Q4::checkAnswer(ack));

  std::string badSum = ack;
  badSum[3] = static_cast<char>(badSum[3] + 1);
  EXPECT_FALSE(Q4::checkAnswer(badSum));
  std::string noCr = ack;
  noCr.back() = '\x0A';
  EXPECT_FALSE(Q4::checkAnswer(noCr));
  std::string damagedText = ack;
  damagedText[0] = 'B';
  EXPECT_FALSE(Q4::checkAnswer(damagedText));

  EXPECT_EQ(Q4::unframe(ack), std::optional<std::string>("ACK"));
  EXPECT_EQ(Q4::unframe(badSum), std::nullopt);
}

TEST(Q4Frame, FrameCommandRefusesTextWithCR) {
  EXPECT_EQ(Q4::frameCommand("GSNU"), std::optional<std::string>(std::string("GSNU") + bytes({0x3D, 0x01, 0x0D})));
  // A CR inside a field would end the frame and start a second command.
  EXPECT_EQ(Q4::frameCommand("NPDB0abc\rCLDB01"), std::nullopt);
  EXPECT_EQ(Q4::frameCommand("\r"), std::nullopt);
  // Other control bytes (LF included) are ordinary text bytes.
  EXPECT_TRUE(Q4::frameCommand("NPDB0a\nb").has_value());
}

TEST(Q4Frame, ClassifiesAnswers) {
  using K = Q4::AnswerKind;
  const std::pair<const char*, K> cases[] = {
      {"ACK", K::Ack},           {"ACK;GDDB01", K::Ack}, {"NAK", K::Nak},     {"ERR13", K::CrcError},
      {"ERR04", K::Error},       {"ERR1", K::Error},     {"ERR", K::Error},   {"OVR", K::Over},
      {"", K::Other},            {"AC", K::Other},       {"ack", K::Other},   {"PINGACK", K::Other},
  };
  for (const auto& [answer, kind] : cases) {
    SCOPED_TRACE(answer);
    EXPECT_EQ(Q4::classifyAnswer(answer), kind);
    // The shorthands agree with the classification; "ERR13" counts as an error.
    EXPECT_EQ(Q4::isAck(answer), kind == K::Ack);
    EXPECT_EQ(Q4::isErr(answer), kind == K::Error || kind == K::CrcError);
    EXPECT_EQ(Q4::isOvr(answer), kind == K::Over);
  }
}

TEST(Q4Frame, ErrorNumberReadsTwoLeadingDigits) {
  const std::pair<const char*, long> cases[] = {
      {"ERR04", 4}, {"ERR13", 13}, {"ERR47", 47}, {"ERR123", 12}, {"ERR4", 4},
      {"ERR4x", 4}, {"ERR", 0},    {"ERRxx", 0},  {"ACK12", 0},   {"ERR99", 99},
  };
  for (const auto& [answer, number] : cases) {
    SCOPED_TRACE(answer);
    EXPECT_EQ(Q4::errorNumber(answer), number);
  }
}

TEST(Q4Frame, AnswerDataDropsTrailingCharacters) {
  EXPECT_EQ(Q4::answerData("ACK;GDDB01", 6), ";");
  EXPECT_EQ(Q4::answerData("ACK|GDDF", 4), "|");
  EXPECT_EQ(Q4::answerData("ACKabc", 0), "abc");
  // Data of n characters or fewer is kept whole.
  EXPECT_EQ(Q4::answerData("ACKab", 4), "ab");
  EXPECT_EQ(Q4::answerData("ACK", 4), "");
  EXPECT_EQ(Q4::answerData("AC", 1), "");
}

// Which answers a command takes: those that show it; those that name
// another command are read off; the rest where nothing tells them apart.
TEST(Q4Frame, AnswersAreTakenOnlyByTheirCommand) {
  using Q4::AnswerFit;
  const struct {
    const char* answer;
    const char* command;
    AnswerFit fit;
    const char* value;  // answerValue, for the answers taken (nullptr: not checked)
  } cases[] = {
      {"ACK;GDDB01", "GDDB01", AnswerFit::Own, ";"},
      {"ACKGDDB01", "GDDB01", AnswerFit::Own, ""},  // an empty value, not the command
      {"ACK;GDDB02", "GDDB01", AnswerFit::Other, nullptr},  // another database's
      {"ACK;", "GDDB01", AnswerFit::Other, nullptr},
      {"ACK", "GDDF", AnswerFit::Other, nullptr},
      {"ACKPING2105", "GDDF", AnswerFit::Other, nullptr},
      {"OVR", "GREC01", AnswerFit::Other, nullptr},
      {"ERR04", "GREC05", AnswerFit::Untold, nullptr},
      {"ACK12GDFC", "GREC01", AnswerFit::Other, nullptr},
      {"ACK12GREC", "GREC01", AnswerFit::Own, "12"},
      {"ACKQ4-000123GSNU", "GSNU", AnswerFit::Own, "Q4-000123"},
      {"ACKNGDF0D1;GSNU", "GSNU", AnswerFit::Own, "NGDF0D1;"},  // a value ending as another's would
      {"ACKNGDF0D1;GSNU", "NGDF0", AnswerFit::Own, nullptr},
      {"ACKNGDF0D1;1", "NGDF1", AnswerFit::Other, nullptr},  // the record before
      {"ACK", "NGDF1", AnswerFit::Other, nullptr},
      {"OVR", "NGDF1", AnswerFit::Untold, nullptr},
      {"ACKNGTA3ABCD", "NGTA3", AnswerFit::Own, nullptr},
      {"ACKPING2105", "PING", AnswerFit::Own, nullptr},
      {"ACK", "PING", AnswerFit::Untold, nullptr},
      {"ACK;GDDF", "PING", AnswerFit::Other, nullptr},
      {"ACK", "SGDF01", AnswerFit::Untold, nullptr},
      {"OVR", "SPDB03", AnswerFit::Untold, nullptr},
      {"ACKNGDB1r", "SGDB01", AnswerFit::Other, nullptr},
      {"ACKPING2105", "NOVR", AnswerFit::Other, nullptr},
      {"ACK524288K", "CLDB01", AnswerFit::Untold, nullptr},
      // A count or a database parameter shows its command by its name alone
      // or whole, with its number; PING its name before or after the version.
      {"ACK2GREC02", "GREC02", AnswerFit::Own, "2"},
      {"ACK12GDFC01", "GDFC01", AnswerFit::Own, "12"},
      {"ACK4GFDB", "GFDB01", AnswerFit::Own, "4"},
      {"ACKSDGLDB", "GLDB01", AnswerFit::Own, "SD"},
      {"ACK;GDDB", "GDDB01", AnswerFit::Own, ";"},
      {"ACK2105PING", "PING", AnswerFit::Own, nullptr},
      // The same answers show their command to any other.
      {"ACK2GREC02", "SGDB01", AnswerFit::Other, nullptr},
      {"ACK2GREC02", "PING", AnswerFit::Other, nullptr},
      {"ACK12GDFC01", "NOVR", AnswerFit::Other, nullptr},
      {"ACK;GDDB", "PING", AnswerFit::Other, nullptr},
      {"ACK2105PING", "SGDF01", AnswerFit::Other, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + " to " + c.command);
    EXPECT_EQ(Q4::answerFit(c.answer, c.command), c.fit);
    if (c.value != nullptr) {
      EXPECT_EQ(Q4::answerValue(c.answer, c.command), c.value);
    }
  }
  EXPECT_EQ(Q4::answerValue("ACKGDDB01", "GDDB01"), "");
}

TEST(Q4Frame, NumberTexts) {
  EXPECT_EQ(ToDigitText(0), "0");
  EXPECT_EQ(ToDigitText(9), "9");
  EXPECT_EQ(ToDigitText(4096), "4096");
  EXPECT_EQ(ToTwoDigitText(0), "00");
  EXPECT_EQ(ToTwoDigitText(5), "05");
  EXPECT_EQ(ToTwoDigitText(12), "12");
  EXPECT_EQ(ToTwoDigitText(100), "100");
  EXPECT_EQ(ToTwoDigitText(-5), "-5");
}

}  // namespace
