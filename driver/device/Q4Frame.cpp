#include "Q4Frame.h"

namespace Q4 {

uint16_t checksum(std::string_view text) {
  unsigned sum = 0;
  for (unsigned char c : text) sum = (sum + c) & 0xFFFFu;
  if ((sum & 0xFFu) == 0x0Du) sum = (sum + 1u) & 0xFFFFu;
  if (((sum >> 8) & 0xFFu) == 0x0Du) sum = (sum + 0x100u) & 0xFFFFu;
  return static_cast<uint16_t>(sum);
}

void addCRC(std::string& text) {
  const uint16_t sum = checksum(text);
  text.push_back(static_cast<char>(sum & 0xFFu));
  text.push_back(static_cast<char>((sum >> 8) & 0xFFu));
  text.push_back(CR);
}

bool checkAnswer(std::string_view frame) {
  if (frame.size() < TrailerSize) return false;
  const uint16_t sum = checksum(frame.substr(0, frame.size() - TrailerSize));
  const std::size_t n = frame.size();
  return frame[n - 3] == static_cast<char>(sum & 0xFFu) && frame[n - 2] == static_cast<char>((sum >> 8) & 0xFFu) &&
         frame[n - 1] == CR;
}

std::optional<std::string> frameCommand(std::string_view text) {
  if (text.find(CR) != std::string_view::npos) return std::nullopt;
  std::string frame(text);
  addCRC(frame);
  return frame;
}

std::optional<std::string> unframe(std::string_view frame) {
  if (!checkAnswer(frame)) return std::nullopt;
  return std::string(frame.substr(0, frame.size() - TrailerSize));
}

AnswerKind classifyAnswer(std::string_view answer) {
  const auto begins = [&](std::string_view prefix) {
    return answer.substr(0, prefix.size()) == prefix;
  };
  if (begins("ACK")) return AnswerKind::Ack;
  if (begins("NAK")) return AnswerKind::Nak;
  if (begins("ERR13")) return AnswerKind::CrcError;
  if (begins("ERR")) return AnswerKind::Error;
  if (begins("OVR")) return AnswerKind::Over;
  return AnswerKind::Other;
}

bool isAck(std::string_view answer) { return classifyAnswer(answer) == AnswerKind::Ack; }

bool isErr(AnswerKind kind) { return kind == AnswerKind::Error || kind == AnswerKind::CrcError; }

bool isErr(std::string_view answer) { return isErr(classifyAnswer(answer)); }

bool isOvr(std::string_view answer) { return classifyAnswer(answer) == AnswerKind::Over; }

long errorNumber(std::string_view answer) {
  if (answer.substr(0, 3) != "ERR") return 0;
  const std::string_view digits = answer.substr(3, 2);
  long n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string answerData(std::string_view answer, std::size_t less) {
  if (answer.size() <= 3) return std::string();
  const std::string_view data = answer.substr(3);
  if (data.size() <= less) return std::string(data);
  return std::string(data.substr(0, data.size() - less));
}

bool echoesCommand(std::string_view answer, std::string_view command) {
  constexpr std::string_view kAck = "ACK";
  return !command.empty() && answer.size() >= kAck.size() + command.size() && answer.substr(0, kAck.size()) == kAck &&
         answer.substr(kAck.size(), command.size()) == command;
}

}  // namespace Q4

std::string ToDigitText(unsigned long value) { return std::to_string(value); }

std::string ToTwoDigitText(long value) {
  std::string text = std::to_string(value);
  if (text.size() < 2) text.insert(0, 2 - text.size(), '0');
  return text;
}
