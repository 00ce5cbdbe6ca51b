/*
 * Plays one terminal in memory. Q4 commands pass through dispatch, which answers queries at once
 * or opens a transfer that numbered follow-up commands carry on; LAN requests and relay puts work
 * on the same state_. At most one Q4 transfer is open, described by transfer_, its number, the
 * expected digit and the last command. The public entry points take mutex_, and the private
 * helpers rely on it being held. dumpState and loadState turn the state into text and back.
 */
#include "SimTerminal.h"

#include "RunLengthHex.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

namespace sim {
namespace {

// Empty text counts as no number, so callers can convert what passes without a further check.
bool allDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The decimal number that follows the command letters; -1 when there is none.
long numberArg(const std::string& cmd, std::size_t from = 4, std::size_t count = std::string::npos) {
  // For "GREC07", from 4 and count 2 give 7; "GREC" alone gives -1. Nine digits at most keep the
  // value within a 32-bit long.
  const std::string digits = cmd.size() > from ? cmd.substr(from, count) : std::string();
  if (!allDigits(digits) || digits.size() > 9) return -1;
  return std::stol(digits);
}

// Error numbers have at least two digits: 4 gives "ERR04", 12 gives "ERR12".
std::string err(int n) {
  std::string s = "ERR";
  if (n < 10) s += '0';
  return s + std::to_string(n);
}

// An answer has the layout of a request, with the status in place of the command.
std::string header(uint8_t status, uint8_t index, uint32_t length) {
  const auto b = LANRequest::make(status, index, length).encode();
  return std::string(b.begin(), b.end());
}

// Plain lowercase hex, two digits a byte.
std::string hexText(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string fromHexText(const std::string& text) {
  // Setting bit 0x20 makes letters lowercase, so both cases are read: 'F' becomes 'f' and gives
  // 15. The text must be hex already; a single digit left at the end is ignored.
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out += static_cast<char>((nibble(text[i]) << 4) | nibble(text[i + 1]));
  return out;
}

// Empty lines are dropped, and a last line without LF still counts: "a\n\nb" gives "a" and "b". A
// CR before the LF stays in the line.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Unlike splitLines, this keeps empty fields, because their position matters: "7;;x" gives three.
// Without a delimiter the whole record is one field; a search for empty text would match at the
// same place again and again.
std::vector<std::string> splitFields(const std::string& record, const std::string& delimiter) {
  std::vector<std::string> fields;
  if (delimiter.empty()) return {record};
  std::size_t start = 0;
  for (int guard = 0; guard < 4096; ++guard) {
    const std::size_t end = record.find(delimiter, start);
    if (end == std::string::npos) {
      fields.push_back(record.substr(start));
      break;
    }
    fields.push_back(record.substr(start, end - start));
    start = end + delimiter.size();
  }
  return fields;
}

// Expects year, month, day, hour, minute and second as 14 digits, such as "20240131235959". The
// day is checked against 31 only, whatever the month.
bool validClock(const std::string& t) {
  if (t.size() != 14 || !allDigits(t)) return false;
  const int month = std::stoi(t.substr(4, 2)), day = std::stoi(t.substr(6, 2));
  const int hour = std::stoi(t.substr(8, 2)), minute = std::stoi(t.substr(10, 2));
  const int second = std::stoi(t.substr(12, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour < 24 && minute < 60 && second < 60;
}

// Dumps hold one item per line, so line ends inside a value are written as two characters, and the
// backslash is doubled to keep the way back unambiguous.
std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

// Reverses escape. A backslash before any other character yields that character; one at the very
// end stays.
std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char n = s[++i];
      out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Image offsets (file offset - 12) of the bytes the terminal keeps in its own form.
constexpr std::size_t TaskHeader = 12;
constexpr std::size_t PlusOne[] = {18904, 18926, 18927, 18928, 18930, 18931, 19014, 19036, 19037, 19038};

}  // namespace

// With the same nonempty delimiter this puts back what splitFields took apart, empty fields
// included.
std::string joinFields(const std::vector<std::string>& fields, const std::string& delimiter) {
  std::string record;
  for (std::size_t i = 0; i < fields.size(); ++i) record += (i ? delimiter : "") + fields[i];
  return record;
}

// The last line gets its end too; no lines give empty text.
std::string joinLines(const std::vector<std::string>& lines, const char* lineEnd) {
  std::string out;
  for (const auto& l : lines) out += l + lineEnd;
  return out;
}

TerminalState defaultState() {
  TerminalState s;
  for (int n = 1; n <= 5; ++n) s.databases[n] = Database{};
  for (int n = 1; n <= 3; ++n) s.documents[n] = Document{};
  return s;
}

// Changes an uploaded image, passed without its 12-byte header, into the form the terminal keeps.
// Offsets are those of the file: 18904 is index 18892 of the image. Bytes beyond a short image are
// skipped.
std::string taskFromFileForm(std::string image) {
  auto at = [&](std::size_t fileOffset) -> char* {
    const std::size_t i = fileOffset - TaskHeader;
    return i < image.size() ? &image[i] : nullptr;
  };
  // Only a 1 is changed, to 11; other values stay.
  if (char* b = at(18900)) *b = (*b == 1) ? 11 : *b;
  for (std::size_t off : PlusOne)
    if (char* b = at(off)) *b = static_cast<char>(static_cast<unsigned char>(*b) + 1);
  if (char* b = at(18929)) *b = static_cast<char>(static_cast<unsigned char>(*b) + 48);
  return image;
}

Terminal::Terminal() : state_(defaultState()) {}
Terminal::Terminal(TerminalState state) : state_(std::move(state)) {}

TerminalState Terminal::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

void Terminal::setState(TerminalState state) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = std::move(state);
  // An open transfer holds a position and a number that belong to the old state, so it must not go
  // on with the new one.
  transfer_ = Transfer::None;
}

// Must not lock here: snapshot takes the mutex, which can't be locked twice by one thread. The
// text is built from the copy, after the lock is released.
std::string Terminal::dump() const { return dumpState(snapshot()); }

void Terminal::breakTransfer() {
  std::lock_guard<std::mutex> lock(mutex_);
  transfer_ = Transfer::None;
}

std::string Terminal::answerQ4(const std::string& command) {
  std::lock_guard<std::mutex> lock(mutex_);
  return dispatch(command);
}

// Lets the card's disk come and go in a mount table file. "OPSD" adds the card's lines and the
// next other command removes them; repeats change nothing. Q4Line calls this for each well-formed
// frame before it looks for faults, so a command that then gets no answer still moves the card.
void Terminal::commandArrived(const std::string& command) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool show = command.compare(0, 4, "OPSD") == 0;
  if (show == cardShown_ || state_.cardMountTable.empty()) return;
  cardShown_ = show;
  // cardShown_ has been reset although the lines remain, so the next "OPSD" rewrites the table.
  // That adds no duplicates, since the card's old lines are filtered out before they are appended
  // again.
  if (!show && state_.cardStaysMounted) return;
  const std::vector<std::string> card = splitLines(state_.cardMountLine);  // a card of several partitions
  std::string kept;
  {
    std::ifstream in(state_.cardMountTable, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
      if (std::find(card.begin(), card.end(), line) == card.end()) kept += line + "\n";
  }
  if (show)
    for (const std::string& line : card) kept += line + "\n";
  // The table changes in one step, as the system's does: a reader never sees
  // it emptied or half written (a disk that vanished for a moment would come
  // back as a disk shown anew).
  const std::string part = state_.cardMountTable + ".new";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << kept;
  }
  std::rename(part.c_str(), state_.cardMountTable.c_str());
}

// Counts the records in the database file on the mounted card from its size. The record length is
// two bytes at 276, low byte first, and data starts at 1024. A file of 1324 bytes with length 50
// holds 300 / 50 = 6 records. A missing file reads as empty and gives 0.
long Terminal::cardRecordCount(int number) const {
  // The card's folder is the mount point of its (first) line in the mount table.
  std::istringstream line(state_.cardMountLine);
  std::string device, root;
  line >> device >> root;
  char name[32];
  std::snprintf(name, sizeof name, "/DK/DBF/DBF%02d.DB0", number % 100);
  std::ifstream file(root + name, std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  constexpr std::size_t LengthAt = 276, DataAt = 1024;
  if (image.size() <= DataAt) return 0;
  const std::size_t length = static_cast<unsigned char>(image[LengthAt]) |
                             static_cast<std::size_t>(static_cast<unsigned char>(image[LengthAt + 1])) << 8;
  return length == 0 ? 0 : static_cast<long>((image.size() - DataAt) / length);
}

// A clock set by the state or by SSYT stands still: it is returned unchanged until it is set
// again. Without one, the machine's local time is used.
std::string Terminal::clockText() const {
  if (!state_.clock.empty()) return state_.clock;
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return buf;
}

// The first four characters select the command and the next two are read as a number where one is
// needed. A missing number is -1 and fails the range checks below. These checks must come before
// state_.databases[n] or state_.documents[n], since indexing a map creates an entry that isn't
// there.
std::string Terminal::dispatch(const std::string& cmd) {
  const std::string name = cmd.substr(0, 4);
  const long nn = numberArg(cmd, 4, 2);

  // Checks shared by the commands that name a database or a document.
  auto dbCheck = [&](long n) -> std::string {
    // Out of range and not present are different errors: database 11 gives ERR04, while a missing
    // database 7 gives ERR01. Documents use ERR02 and ERR03 in the same way.
    if (n < 1 || n > 10) return err(4);
    if (!state_.databases.count(static_cast<int>(n))) return err(1);
    return {};
  };
  auto docCheck = [&](long n) -> std::string {
    if (n < 1 || n > 20) return err(2);
    if (!state_.documents.count(static_cast<int>(n))) return err(3);
    return {};
  };

  // Chooses what some answers repeat. For five records, "GREC07" gets "ACK5GREC07" with the whole
  // echo and "ACK5GREC" with the name only. PING also changes its order: version 12 gives
  // "ACK12PING" or "ACKPING12".
  const bool whole = state_.echo == Echo::Whole;
  if (name == "PING") {
    if (state_.version <= 0) return "ACK";
    const std::string version = std::to_string(state_.version);
    return whole ? "ACK" + version + "PING" : "ACKPING" + version;
  }
  if (name == "GDDB") {
    if (auto e = dbCheck(nn); !e.empty()) return e;
    return "ACK" + state_.databases[static_cast<int>(nn)].delimiter + cmd;
  }
  if (name == "GDDF") return "ACK" + state_.docDelimiter + "GDDF";
  if (name == "GFDB") {
    if (auto e = dbCheck(nn); !e.empty()) return e;
    return "ACK" + std::to_string(state_.databases[static_cast<int>(nn)].fieldCount) + cmd;
  }
  if (name == "GSDB") {
    if (auto e = dbCheck(nn); !e.empty()) return e;
    const Database& db = state_.databases[static_cast<int>(nn)];
    // Each field gives eight digits: its start in the record, five wide, and its length, three
    // wide. Starts count the delimiters: lengths 10 and 20 with a one-character delimiter give
    // "00000010" and "00011020".
    std::string groups;
    long pos = 0;
    for (int i = 0; i < db.fieldCount && i < 8; ++i) {
      char g[16];
      std::snprintf(g, sizeof g, "%05ld%03d", pos % 100000, db.fieldLength[i] % 1000);
      groups += g;
      pos += db.fieldLength[i] + static_cast<long>(db.delimiter.size());
    }
    return "ACK" + groups + cmd;
  }
  if (name == "GLDB") {
    if (auto e = dbCheck(nn); !e.empty()) return e;
    return std::string("ACK") + (state_.databases[static_cast<int>(nn)].onSD ? "SD" : "RAM") + cmd;
  }
  if (name == "GFMC") return "ACK" + std::to_string(state_.freeMemory) + "K";
  if (name == "GFMS") {
    // A negative amount stands for a card that can't be asked; zero is a normal answer.
    if (state_.freeMemorySD < 0) return err(18);
    return "ACK" + std::to_string(state_.freeMemorySD) + "K";
  }
  if (name == "GSNU") return "ACK" + state_.serial + "GSNU";
  if (name == "GSYT") return "ACK" + clockText() + "GSYT";
  if (name == "SSYT") {
    const std::string t = cmd.substr(4);
    if (!validClock(t)) return err(17);
    state_.clock = t;
    return "ACK";
  }
  if (name == "GDFC") {
    if (auto e = docCheck(nn); !e.empty()) return e;
    const Document& doc = state_.documents[static_cast<int>(nn)];
    // A count set in the state wins over the real one, so a test can announce a number that
    // differs from the records sent.
    const long count = doc.countAnswer >= 0 ? doc.countAnswer : static_cast<long>(doc.records.size());
    return "ACK" + std::to_string(count) + (whole ? cmd : name);
  }
  if (name == "GREC") {
    if (auto e = dbCheck(nn); !e.empty()) return e;
    const Database& db = state_.databases[static_cast<int>(nn)];
    // Three sources in order of rank: the count set in the state, the file on the card for a
    // database kept there, and the records in memory.
    long count = static_cast<long>(db.records.size());
    if (db.countAnswer >= 0) count = db.countAnswer;
    else if (db.onSD && !state_.cardMountLine.empty()) count = cardRecordCount(static_cast<int>(nn));
    return "ACK" + std::to_string(count) + (whole ? cmd : name);
  }
  if (name == "CLDB") {
    if (auto e = dbCheck(nn); !e.empty()) return e;
    state_.databases[static_cast<int>(nn)].records.clear();
    return "ACK";
  }
  if (name == "CLDF") {
    if (auto e = docCheck(nn); !e.empty()) return e;
    state_.documents[static_cast<int>(nn)].records.clear();
    return "ACK";
  }
  if (name == "CDBF") {
    if (auto e = dbCheck(nn); !e.empty()) return e;
    Database& db = state_.databases[static_cast<int>(nn)];
    // "CDBF0203" empties field 3 of database 2.
    const long field = numberArg(cmd, 6);
    if (field < 1 || field > 8 || field > db.fieldCount) return err(5);
    if (field == 1) return err(21);  // the key field
    for (auto& r : db.records) {
      auto fields = splitFields(r, db.delimiter);
      // Only the content goes and the delimiters stay, so later fields keep their places: field 2
      // of "a;b;c" leaves "a;;c". Records with fewer fields are unchanged.
      if (static_cast<long>(fields.size()) >= field) fields[static_cast<std::size_t>(field - 1)].clear();
      r = joinFields(fields, db.delimiter);
    }
    return "ACK";
  }
  if (name == "SGDB") {
    if (auto e = dbCheck(nn); !e.empty()) return e;
    return startTransfer(Transfer::ReadDB, static_cast<int>(nn));
  }
  if (name == "SGDF") {
    if (auto e = docCheck(nn); !e.empty()) return e;
    return startTransfer(Transfer::ReadDoc, static_cast<int>(nn));
  }
  if (name == "SPDB") {
    if (auto e = dbCheck(nn); !e.empty()) return e;
    return startTransfer(Transfer::PutDB, static_cast<int>(nn));
  }
  if (name == "NGDB" || name == "NGDF") return readNext(cmd, name == "NGDF");
  if (name == "NPDB" || name == "NUDB") return putRecord(cmd, name == "NUDB");
  if (name == "NOVR") {
    transfer_ = Transfer::None;
    return "ACK";
  }
  if (name == "PLBV") {
    const std::string args = cmd.substr(4);
    if (args.size() != 4 || !allDigits(args)) return err(22);
    state_.buzzer.push_back({args[0] - '0', args[1] - '0', args[2] - '0', args[3] - '0'});
    return "ACK";
  }
  if (name == "GVER") {
    const long v = numberArg(cmd, 4);
    if (v < 0) return "NAK";
    // ERR31 says that the terminal's protocol is newer than the host's, ERR32 that it is older.
    if (state_.protocolVersion > v) return err(31);
    if (state_.protocolVersion < v) return err(32);
    return "ACK";
  }
  if (name == "OPSD") {
    // Only counts; commandArrived has already changed the mount table.
    ++state_.usbDiskSwitches;
    return "ACK";
  }
  if (name == "UPTA" || name == "UPFW") {
    const long size = numberArg(cmd, 4);
    if (size < 0) return "NAK";
    if (name == "UPTA" && size == 0) return err(30);
    std::string a = startTransfer(name == "UPTA" ? Transfer::PutTask : Transfer::PutFirmware, 0);
    // Set after startTransfer for the chunks that follow. OUTA compares this size with the decoded
    // task; OUFW stores it beside the firmware without comparing.
    announcedSize_ = size;
    incoming_.clear();
    return a;
  }
  if (name == "NPTA" || name == "NPFW") return putChunk(cmd, name == "NPTA");
  if (name == "OUTA") return endTask();
  if (name == "OUFW") {
    if (transfer_ == Transfer::PutFirmware) {
      state_.firmware = incoming_;
      state_.firmwareSize = announcedSize_;
      ++state_.firmwareUploads;
      transfer_ = Transfer::None;
    }
    return {};  // the terminal installs the firmware and restarts: no answer
  }
  if (name == "SGTA") {
    // Without a task the answer is "OVR" at once and no transfer is opened.
    if (state_.taskImage.empty()) return "OVR";
    std::string a = startTransfer(Transfer::GetTask, 0);
    // For this transfer incoming_ holds outgoing text: the whole task is encoded once, and
    // taskChunk cuts pieces from it.
    incoming_ = RunLengthHex::encode(state_.taskImage);
    return a;
  }
  if (name == "NGTA") return taskChunk(cmd);
  return "NAK";
}

// Starting a transfer drops whichever one was open. The memory of the last command must go too, or
// the first command of the new transfer could be taken for a repeat of the old one. -1 matches no
// digit.
std::string Terminal::startTransfer(Transfer kind, int number) {
  transfer_ = kind;
  transferNumber_ = number;
  expectedDigit_ = 0;
  lastDigit_ = -1;
  readIndex_ = 0;
  lastSent_.clear();
  lastCommand_.clear();
  return "ACK";
}

// Sends one record per command. The digit runs from 0 to 9 and starts over: "NGDB0" gets the first
// record, "NGDB9" the tenth and "NGDB0" the eleventh. A wrong digit gets ERR12 and leaves the
// transfer where it was.
std::string Terminal::readNext(const std::string& cmd, bool document) {
  const Transfer wanted = document ? Transfer::ReadDoc : Transfer::ReadDB;
  const long digit = numberArg(cmd, 4, 1);
  // Must come before the transfer check: after the final "OVR" no transfer is open, and a host
  // that lost that answer would get ERR12.
  if (cmd == lastCommand_ && !lastSent_.empty()) return lastSent_;  // the answer was lost: send it again
  if (transfer_ == Transfer::None) return err(12);
  if (transfer_ != wanted) return err(11);
  if (digit != expectedDigit_ || cmd.size() != 5) return err(12);
  // Noted only once accepted, so a refused command can't be mistaken for a repeat later.
  lastCommand_ = cmd;
  const std::vector<std::string>& records = document ? state_.documents[transferNumber_].records
                                                     : state_.databases[transferNumber_].records;
  if (readIndex_ >= records.size()) {
    lastDigit_ = static_cast<int>(digit);
    lastSent_ = "OVR";
    transfer_ = Transfer::None;
    return lastSent_;
  }
  lastSent_ = "ACK" + cmd + records[readIndex_++];
  lastDigit_ = static_cast<int>(digit);
  expectedDigit_ = (expectedDigit_ + 1) % 10;
  return lastSent_;
}

namespace {
// The key field (the first one) of a record, without copying it.
std::string_view keyField(const std::string& record, const std::string& delimiter) {
  if (delimiter.empty()) return record;
  // Without a delimiter in the record, find gives npos and the whole record is the key. The view
  // points into record, which must outlive it.
  return std::string_view(record).substr(0, record.find(delimiter));
}
}  // namespace

// An update replaces the first record with the same key as a whole and is appended when there is
// none. A plain put appends without looking, so keys may occur more than once.
void Terminal::storeRecord(Database& db, const std::string& record, bool update) {
  if (update) {
    const std::string_view key = keyField(record, db.delimiter);
    for (auto& r : db.records) {
      if (keyField(r, db.delimiter) == key) {
        r = record;
        return;
      }
    }
  }
  db.records.push_back(record);
}

// Takes one record per command: the name, a digit, then the record. A wrong digit leaves the
// transfer open for another try, while a record that doesn't fit the database or the memory ends
// it.
std::string Terminal::putRecord(const std::string& cmd, bool update) {
  if (transfer_ == Transfer::None) return err(12);
  if (transfer_ != Transfer::PutDB) return err(11);
  if (cmd.size() < 5) return err(12);
  const long digit = numberArg(cmd, 4, 1);
  // Here lastSent_ holds the last accepted command, not an answer. Digit and text must both match;
  // the repeat is acknowledged without storing the record twice.
  if (digit == lastDigit_ && cmd == lastSent_) return "ACK";  // repeated after a lost answer
  if (digit != expectedDigit_) return err(12);
  Database& db = state_.databases[transferNumber_];
  const std::string record = cmd.substr(5);
  const auto fields = splitFields(record, db.delimiter);
  if (static_cast<int>(fields.size()) > db.fieldCount) {
    transfer_ = Transfer::None;
    return err(8);
  }
  if (state_.strictFieldLengths) {
    for (std::size_t i = 0; i < fields.size() && i < 8; ++i) {
      if (static_cast<int>(fields[i].size()) > db.fieldLength[i]) {
        transfer_ = Transfer::None;
        return err(7);
      }
    }
  }
  // Memory is charged by the length of the record, and an update that replaces a record costs as
  // much as a new one.
  if (state_.freeMemory < static_cast<long>(record.size())) {
    transfer_ = Transfer::None;
    return err(10);
  }
  state_.freeMemory -= static_cast<long>(record.size());
  storeRecord(db, record, update);
  lastDigit_ = static_cast<int>(digit);
  lastSent_ = cmd;
  expectedDigit_ = (expectedDigit_ + 1) % 10;
  return "ACK";
}

// Collects an uploaded task or firmware in incoming_, with the same digit and repeat rules as
// putRecord. The text is not examined here; a task is decoded when OUTA arrives.
std::string Terminal::putChunk(const std::string& cmd, bool task) {
  const Transfer wanted = task ? Transfer::PutTask : Transfer::PutFirmware;
  if (transfer_ == Transfer::None) return err(12);
  if (transfer_ != wanted || cmd.size() < 5) return err(11);
  const long digit = numberArg(cmd, 4, 1);
  if (digit == lastDigit_ && cmd == lastSent_) return "ACK";
  if (digit != expectedDigit_) return err(12);
  incoming_ += cmd.substr(5);
  lastDigit_ = static_cast<int>(digit);
  lastSent_ = cmd;
  expectedDigit_ = (expectedDigit_ + 1) % 10;
  return "ACK";
}

std::string Terminal::endTask() {
  if (transfer_ != Transfer::PutTask) return err(12);
  // Closed before the checks, so after a failed one the host has to begin again with UPTA.
  transfer_ = Transfer::None;
  if (incoming_.size() % 4 != 0) return err(30);
  const std::string image = RunLengthHex::decode(incoming_);
  if (static_cast<long>(image.size()) != announcedSize_) return err(12);
  // Stored in the terminal's own form, so a later SGTA gives back different values at the
  // converted bytes than were uploaded.
  state_.taskImage = taskFromFileForm(image);
  return "ACK";
}

// Works like readNext, except that readIndex_ counts characters of the encoded text, not records.
// The last piece may be shorter; the index then passes the end, and the next command gets "OVR".
std::string Terminal::taskChunk(const std::string& cmd) {
  if (cmd == lastCommand_ && !lastSent_.empty()) return lastSent_;  // the answer was lost: send it again
  if (transfer_ == Transfer::None) return err(12);
  if (transfer_ != Transfer::GetTask) return err(11);
  const long digit = numberArg(cmd, 4, 1);
  if (digit != expectedDigit_ || cmd.size() != 5) return err(12);
  lastCommand_ = cmd;
  lastDigit_ = static_cast<int>(digit);
  if (readIndex_ >= incoming_.size()) {
    transfer_ = Transfer::None;
    lastSent_ = "OVR";
    return lastSent_;
  }
  lastSent_ = "ACK" + cmd + incoming_.substr(readIndex_, TaskChunk);
  readIndex_ += TaskChunk;
  expectedDigit_ = (expectedDigit_ + 1) % 10;
  return lastSent_;
}

// Answers one LAN request with all the bytes to send back, or with empty text when nothing is to
// be sent. The index counts from 0 for databases, so index 0 is database 1. Apart from CopyTask,
// which brings a task, most data requests are refused while no task is loaded.
std::string Terminal::answerLan(const LANRequest& request, const std::string& payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint8_t index = request.index;
  switch (request.command) {
    case LANRequest::PutData: {
      if (!state_.taskLoaded) return header(LANRequest::NoTask, index, 0);
      auto it = state_.databases.find(index + 1);
      if (it == state_.databases.end()) return header(LANRequest::NoSuchData, index, 0);
      if (state_.sdCardMode) {
        state_.sdBlocks.push_back(payload);
        // Blocks come in pairs and the flag flips with each: the first sets it and stays
        // unanswered, the second clears it and is answered for both.
        sdIndexPending_ = !sdIndexPending_;
        if (sdIndexPending_) return {};  // the data block follows; one answer for both
        return header(LANRequest::Done, index, 0);
      }
      for (auto& line : splitLines(payload)) {
        // splitLines cuts at LF only, so the CR of a CR LF line end is taken off here. The lines
        // are added to the records already there.
        if (state_.exchangeFiles && !line.empty() && line.back() == '\r') line.pop_back();
        it->second.records.push_back(line);
      }
      return header(LANRequest::Done, index, 0);
    }
    case LANRequest::GetDatabase:
    case LANRequest::GetDocument: {
      if (!state_.taskLoaded) return header(LANRequest::NoTask, index, 0);
      const std::vector<std::string>* records = nullptr;
      if (request.command == LANRequest::GetDatabase) {
        auto it = state_.databases.find(index + 1);
        if (it != state_.databases.end()) records = &it->second.records;
      } else {
        auto it = state_.documents.find(index + 1);
        if (it != state_.documents.end()) records = &it->second.records;
      }
      // An empty list is answered like a missing one.
      if (records == nullptr || records->empty()) return header(LANRequest::NoSuchData, index, 0);
      // The CE/Android software's exchange files end their lines in CR LF.
      const std::string data = joinLines(*records, state_.exchangeFiles ? "\r\n" : "\n");
      // The first header gives the size of the data, and a second one with length 0 closes the
      // answer. Records "ab" and "c" make 5 bytes with LF and 7 with CR LF.
      return header(LANRequest::Done, index, static_cast<uint32_t>(data.size())) + data +
             header(LANRequest::Done, index, 0);
    }
    case LANRequest::CopyTask: {
      // A 20-byte name block (the name and its zero, or 20 characters), then the file.
      if (payload.size() <= 20) return header(LANRequest::TerminalError, index, 0);
      const std::string block = payload.substr(0, 20);
      // Without a zero, find gives npos and the name is all 20 characters.
      state_.lanTaskName = block.substr(0, block.find('\0'));
      state_.lanTask = payload.substr(20);
      state_.taskLoaded = true;
      return header(LANRequest::Done, index, 0);
    }
    case LANRequest::ClearDatabase: {
      if (!state_.taskLoaded) return header(LANRequest::NoTask, index, 0);
      auto it = state_.databases.find(index + 1);
      if (it == state_.databases.end()) return header(LANRequest::NoSuchData, index, 0);
      it->second.records.clear();
      return header(LANRequest::Done, index, 0);
    }
    case LANRequest::ClearDocument: {
      // The two kinds of terminal number documents differently. With exchange files, index 2 means
      // document 3, as for databases; without them the index is the document number itself.
      if (state_.exchangeFiles) {
        if (!state_.taskLoaded) return header(LANRequest::NoTask, index, 0);
        auto it = state_.documents.find(index + 1);
        if (it == state_.documents.end()) return header(LANRequest::NoSuchData, index, 0);
        it->second.records.clear();
        return header(LANRequest::Done, index, 0);
      }
      // Answered with a text, not a header.
      if (index < 1 || index > 20) return err(2);
      auto it = state_.documents.find(index);
      if (it == state_.documents.end()) return err(3);
      it->second.records.clear();
      return "ACK";
    }
    default:
      return header(LANRequest::TerminalError, index, 0);
  }
}

bool Terminal::dbParams(int number, Database& out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = state_.databases.find(number);
  if (it == state_.databases.end()) return false;
  out = it->second;
  return true;
}

// Returns the status that the relay puts into errCode: 0 for stored, 4 for a number out of range,
// 1 for a database that doesn't exist. Lines are appended without the task, length and memory
// checks of the other ways in.
int Terminal::putLines(int number, const std::string& lines) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (number < 1 || number > 10) return 4;
  auto it = state_.databases.find(number);
  if (it == state_.databases.end()) return 1;
  for (auto& line : splitLines(lines)) it->second.records.push_back(line);
  return 0;
}

// Writes the text that loadState reads: one key and value per line, then each database and
// document followed by its records. Values that may contain line ends are escaped or encoded.
std::string dumpState(const TerminalState& s) {
  std::ostringstream o;
  o << "serial=" << escape(s.serial) << "\n"
    << "version=" << s.version << "\n"
    << "echo=" << (s.echo == Echo::Whole ? "whole" : "name") << "\n"
    << "protocolVersion=" << s.protocolVersion << "\n"
    << "freeMemory=" << s.freeMemory << "\n"
    << "freeMemorySD=" << s.freeMemorySD << "\n"
    << "clock=" << s.clock << "\n"
    << "docDelimiter=" << escape(s.docDelimiter) << "\n"
    << "taskLoaded=" << s.taskLoaded << "\n"
    << "sdCardMode=" << s.sdCardMode << "\n"
    << "exchangeFiles=" << s.exchangeFiles << "\n"
    << "strictFieldLengths=" << s.strictFieldLengths << "\n"
    << "task=" << RunLengthHex::encode(s.taskImage) << "\n"
    << "lanTaskName=" << escape(s.lanTaskName) << "\n"
    << "lanTask=" << hexText(s.lanTask) << "\n"
    << "firmwareSize=" << s.firmwareSize << "\n"
    << "firmwareUploads=" << s.firmwareUploads << "\n"
    << "firmware=" << escape(s.firmware) << "\n"
    << "usbDiskSwitches=" << s.usbDiskSwitches << "\n"
    << "cardMountTable=" << escape(s.cardMountTable) << "\n"
    << "cardMountLine=" << escape(s.cardMountLine) << "\n"
    << "cardStaysMounted=" << (s.cardStaysMounted ? 1 : 0) << "\n";
  for (const auto& b : s.buzzer) o << "buzzer=" << b.a << b.b << b.c << b.d << "\n";
  for (const auto& blk : s.sdBlocks) o << "sdBlock=" << RunLengthHex::encode(blk) << "\n";
  for (const auto& [n, db] : s.databases) {
    o << "db " << n << " fields=" << db.fieldCount << " lengths=";
    for (int i = 0; i < 8; ++i) o << (i ? "," : "") << db.fieldLength[i];
    // The delimiter comes last because it may itself be a space; loadState takes everything after
    // " delim=".
    o << " onSD=" << db.onSD << " count=" << db.countAnswer << " delim=" << escape(db.delimiter) << "\n";
    for (const auto& r : db.records) o << "rec " << n << " " << escape(r) << "\n";
  }
  for (const auto& [n, doc] : s.documents) {
    o << "doc " << n;
    if (doc.countAnswer >= 0) o << " count=" << doc.countAnswer;
    o << "\n";
    for (const auto& r : doc.records) o << "docrec " << n << " " << escape(r) << "\n";
  }
  return o.str();
}

// Reads a dump, or a text written by hand in the same form. Unknown lines are ignored, and keys
// that don't appear keep the values of a new TerminalState.
TerminalState loadState(const std::string& text) {
  TerminalState s;
  std::istringstream in(text);
  std::string line;
  for (int guard = 0; guard < 10'000'000 && std::getline(in, line); ++guard) {
    auto value = [&](const char* key) -> const char* {
      const std::size_t n = std::char_traits<char>::length(key);
      // Matches at the start of the line, and the "=" belongs to the key, so "freeMemory=" doesn't
      // take a "freeMemorySD=" line. The result points into line and is valid until the next line
      // is read.
      return line.compare(0, n, key) == 0 ? line.c_str() + n : nullptr;
    };
    if (auto v = value("serial=")) s.serial = unescape(v);
    else if (auto v1 = value("version=")) s.version = std::atoi(v1);
    else if (auto ec = value("echo=")) s.echo = std::string(ec) == "whole" ? Echo::Whole : Echo::Name;
    else if (auto v2 = value("protocolVersion=")) s.protocolVersion = std::atoi(v2);
    else if (auto v3 = value("freeMemory=")) s.freeMemory = std::atol(v3);
    else if (auto v4 = value("freeMemorySD=")) s.freeMemorySD = std::atol(v4);
    else if (auto v5 = value("clock=")) s.clock = v5;
    else if (auto v6 = value("docDelimiter=")) s.docDelimiter = unescape(v6);
    else if (auto v7 = value("taskLoaded=")) s.taskLoaded = std::atoi(v7) != 0;
    else if (auto v8 = value("sdCardMode=")) s.sdCardMode = std::atoi(v8) != 0;
    else if (auto v9 = value("strictFieldLengths=")) s.strictFieldLengths = std::atoi(v9) != 0;
    else if (auto vx = value("exchangeFiles=")) s.exchangeFiles = std::atoi(vx) != 0;
    else if (auto va = value("task=")) s.taskImage = RunLengthHex::decode(va);
    else if (auto vn = value("lanTaskName=")) s.lanTaskName = unescape(vn);
    else if (auto vt = value("lanTask=")) s.lanTask = fromHexText(vt);
    else if (auto vb = value("firmwareSize=")) s.firmwareSize = std::atol(vb);
    else if (auto vc = value("firmwareUploads=")) s.firmwareUploads = std::atoi(vc);
    else if (auto vd = value("firmware=")) s.firmware = unescape(vd);
    else if (auto ve = value("usbDiskSwitches=")) s.usbDiskSwitches = std::atoi(ve);
    else if (auto vm = value("cardMountTable=")) s.cardMountTable = unescape(vm);
    else if (auto vl = value("cardMountLine=")) s.cardMountLine = unescape(vl);
    else if (auto vs = value("cardStaysMounted=")) s.cardStaysMounted = std::atoi(vs) != 0;
    else if (auto vf = value("buzzer=")) {
      const std::string d = vf;
      // One digit for each of the four values; a line of another length is skipped.
      if (d.size() == 4) s.buzzer.push_back({d[0] - '0', d[1] - '0', d[2] - '0', d[3] - '0'});
    } else if (auto vg = value("sdBlock=")) s.sdBlocks.push_back(RunLengthHex::decode(vg));
    else if (auto vh = value("db ")) {
      std::istringstream f(vh);
      int n = 0;
      f >> n;
      Database db;
      db.fieldLength.fill(0);
      std::string item;
      while (f >> item) {
        if (item.rfind("fields=", 0) == 0) db.fieldCount = std::atoi(item.c_str() + 7);
        else if (item.rfind("onSD=", 0) == 0) db.onSD = std::atoi(item.c_str() + 5) != 0;
        else if (item.rfind("count=", 0) == 0) db.countAnswer = std::atol(item.c_str() + 6);
        else if (item.rfind("lengths=", 0) == 0) {
          std::istringstream l(item.substr(8));
          std::string len;
          for (int i = 0; i < 8 && std::getline(l, len, ','); ++i) db.fieldLength[i] = std::atoi(len.c_str());
        }
      }
      // Taken from the whole line, because reading word by word would lose a delimiter that is a
      // space.
      const std::size_t d = line.find(" delim=");
      if (d != std::string::npos) db.delimiter = unescape(line.substr(d + 7));
      // Replaces the entry as a whole, records included, so a "db" line must come before its "rec"
      // lines.
      s.databases[n] = db;
    } else if (auto vi = value("rec ")) {
      char* end = nullptr;
      const long n = std::strtol(vi, &end, 10);
      // Just one space is skipped, so spaces at the start of a record survive. A record whose
      // database has no "db" line creates the entry.
      if (end && *end == ' ') s.databases[static_cast<int>(n)].records.push_back(unescape(end + 1));
    } else if (auto vj = value("docrec ")) {
      char* end = nullptr;
      const long n = std::strtol(vj, &end, 10);
      if (end && *end == ' ') s.documents[static_cast<int>(n)].records.push_back(unescape(end + 1));
    } else if (auto vk = value("doc ")) {
      // Unlike a "db" line, this keeps records read earlier. Without a count the entry still comes
      // into being, as an empty document.
      Document& doc = s.documents[std::atoi(vk)];
      if (const char* count = std::strstr(vk, " count=")) doc.countAnswer = std::atol(count + 7);
    }
  }
  return s;
}

}  // namespace sim
