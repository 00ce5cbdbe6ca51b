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

namespace {

constexpr std::string_view kAck = "ACK";

bool beginsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

AnswerKind classifyAnswer(std::string_view answer) {
  if (beginsWith(answer, kAck)) return AnswerKind::Ack;
  if (beginsWith(answer, "NAK")) return AnswerKind::Nak;
  if (beginsWith(answer, "ERR13")) return AnswerKind::CrcError;
  if (beginsWith(answer, "ERR")) return AnswerKind::Error;
  if (beginsWith(answer, "OVR")) return AnswerKind::Over;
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
  return !command.empty() && answer.size() >= kAck.size() + command.size() && answer.substr(0, kAck.size()) == kAck &&
         answer.substr(kAck.size(), command.size()) == command;
}

namespace {

constexpr std::size_t kName = 4;  // the letters of a command's name

// Where a command's "ACK" answers show the command.
enum class Echo {
  None,      // nowhere
  Leading,   // right after "ACK": the command's text (name and sequence digit)
  Trailing,  // at the end: the command's text, or its name alone
  Ping       // the name, right after "ACK" or at the end, the version on its other side
};
struct AnswerForm {
  Echo echo = Echo::None;
  std::size_t less = 0;  // the characters an answer that does not show the command drops from its data
};

constexpr std::string_view kRecordReads[] = {"NGDB", "NGDF", "NGTA"};
constexpr std::string_view kNumberedParams[] = {"GDDB", "GFDB", "GSDB", "GLDB"};
constexpr std::string_view kNumberedQueries[] = {"GDFC", "GREC"};
constexpr std::string_view kPlainQueries[] = {"GDDF", "GSNU", "GSYT"};
constexpr std::string_view kPing = "PING";
constexpr std::size_t kNumberedText = kName + 2;    // the name and a two-digit number
constexpr std::size_t kRecordReadText = kName + 1;  // the name and the sequence digit

bool isDigit(char c) { return c >= '0' && c <= '9'; }

template <std::size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

// A command whose answers end with its text or its name: its number follows
// the name.
bool numbered(std::string_view name) { return listed(kNumberedParams, name) || listed(kNumberedQueries, name); }

bool trailing(std::string_view name) { return numbered(name) || listed(kPlainQueries, name); }

AnswerForm formOf(std::string_view command) {
  const std::string_view name = command.substr(0, kName);
  if (listed(kRecordReads, name)) return {Echo::Leading, command.size()};
  // The data of a database parameter's answer is read less the whole
  // command; of a query's, less its name.
  if (listed(kNumberedParams, name)) return {Echo::Trailing, command.size()};
  if (trailing(name)) return {Echo::Trailing, kName};
  if (name == kPing) return {Echo::Ping, kName};
  return {};
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The characters at the end of an "ACK" answer that show a Trailing command:
// its whole text (with its number), else its name alone; 0 when it shows
// neither.
std::size_t trailingShown(std::string_view answer, std::string_view command) {
  const std::string_view data = answer.substr(kAck.size());
  if (command.size() > kName && endsWith(data, command)) return command.size();
  if (endsWith(data, command.substr(0, kName))) return kName;
  return 0;
}

bool shows(std::string_view answer, std::string_view command, const AnswerForm& form) {
  switch (form.echo) {
    case Echo::Leading: return echoesCommand(answer, command);
    case Echo::Trailing: return trailingShown(answer, command) > 0;
    case Echo::Ping: return beginsWith(answer.substr(kAck.size()), kPing) || endsWith(answer, kPing);
    case Echo::None: return false;
  }
  return false;
}

}  // namespace

std::string shownCommand(std::string_view answer) {
  if (!beginsWith(answer, kAck)) return std::string();
  const std::string_view data = answer.substr(kAck.size());
  if (data.size() >= kRecordReadText && listed(kRecordReads, data.substr(0, kName)) && isDigit(data[kName]))
    return std::string(data.substr(0, kRecordReadText));
  if (beginsWith(data, kPing)) return std::string(kPing);
  if (data.size() >= kNumberedText) {
    const std::string_view tail = data.substr(data.size() - kNumberedText);
    if (numbered(tail.substr(0, kName)) && isDigit(tail[kName]) && isDigit(tail[kName + 1]))
      return std::string(tail);
  }
  if (data.size() >= kName) {
    const std::string_view tail = data.substr(data.size() - kName);
    if (trailing(tail) || tail == kPing) return std::string(tail);
  }
  return std::string();
}

AnswerFit answerFit(std::string_view answer, std::string_view command) {
  const AnswerKind kind = classifyAnswer(answer);
  const AnswerForm form = formOf(command);
  if (kind == AnswerKind::Ack && shows(answer, command, form)) return AnswerFit::Own;
  // A query's or a database parameter's answer is its value with the
  // command, or its refusal ("ERR"): nothing else answers it.
  if (form.echo == Echo::Trailing) return isErr(kind) ? AnswerFit::Untold : AnswerFit::Other;
  if (kind != AnswerKind::Ack) return AnswerFit::Untold;
  // A record read's "ACK" shows it; any other command's names no other.
  if (form.echo == Echo::Leading) return AnswerFit::Other;
  return shownCommand(answer).empty() ? AnswerFit::Untold : AnswerFit::Other;
}

std::string answerValue(std::string_view answer, std::string_view command) {
  const AnswerForm form = formOf(command);
  if (form.echo == Echo::Trailing && classifyAnswer(answer) == AnswerKind::Ack) {
    if (const std::size_t shown = trailingShown(answer, command); shown > 0)
      return std::string(answer.substr(kAck.size(), answer.size() - kAck.size() - shown));
  }
  return answerData(answer, form.less);
}

}  // namespace Q4

std::string ToDigitText(unsigned long value) { return std::to_string(value); }

std::string ToTwoDigitText(long value) {
  std::string text = std::to_string(value);
  if (text.size() < 2) text.insert(0, 2 - text.size(), '0');
  return text;
}
