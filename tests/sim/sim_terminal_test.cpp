// The simulated terminal in-process: its answers to Q4 commands, its record
// transfers, task and firmware transfers, LAN answers, the line framing with
// scripted faults, and the dump.
#include "LanDevice/LanRequest.h"
#include "Q4Line.h"
#include "RunLengthHex.h"
#include "SimTerminal.h"
#include "TestIo.h"

#include <gtest/gtest.h>

namespace {

using testio::bytes;

// The default state plus two records in database 1, two in document 1 and a fixed clock, so that
// counts and the time can be compared exactly.
sim::TerminalState seeded() {
  sim::TerminalState s = sim::defaultState();
  s.databases[1].records = {"4600000000001;Milk;55.50;10", "4600000000002;Bread;30.00;5"};
  s.documents[1].records = {"4600000000001;3", "4600000000002;1"};
  s.clock = "20240131235959";
  return s;
}

// One terminal takes the whole table in order. Refused commands must leave it unchanged, which the
// snapshot and the later record checks rely on.
TEST(SimTerminal, AnswersServiceCommands) {
  sim::Terminal t(seeded());
  const std::pair<const char*, const char*> cases[] = {
      {"PING", "ACKPING2105"},
      {"GDDB01", "ACK;GDDB01"},
      {"GDDB07", "ERR01"},  // not created
      {"GDDB11", "ERR04"},  // out of range
      {"GDDF", "ACK;GDDF"},
      {"GFDB01", "ACK4GFDB01"},
      {"GSDB01", "ACK00000013000140200003500800044006GSDB01"},
      {"GLDB01", "ACKRAMGLDB01"},
      {"GFMC", "ACK524288K"},
      {"GFMS", "ACK1048576K"},
      {"GSNU", "ACKQ4SIM0000001GSNU"},
      {"GSYT", "ACK20240131235959GSYT"},
      {"SSYT20241301000000", "ERR17"},
      {"SSYT2024", "ERR17"},
      {"GREC01", "ACK2GREC"},
      {"GREC02", "ACK0GREC"},
      {"GDFC01", "ACK2GDFC"},
      {"GDFC05", "ERR03"},
      {"GDFC21", "ERR02"},
      {"CDBF011", "ERR21"},  // the key field
      {"CDBF019", "ERR05"},
      {"PLBV0200", "ACK"},
      {"PLBV02", "ERR22"},
      {"GVER002", "ACK"},
      {"GVER001", "ERR31"},
      {"GVER003", "ERR32"},
      {"XXXX", "NAK"},
      {"", "NAK"},
      {"NGDB0", "ERR12"},  // no transfer open
      {"OPSD", "ACK"},
  };
  for (const auto& [command, answer] : cases) {
    SCOPED_TRACE(command);
    EXPECT_EQ(t.answerQ4(command), answer);
  }
  const auto s = t.snapshot();
  // Only "PLBV0200" was accepted; the refused "PLBV02" must not leave an entry.
  ASSERT_EQ(s.buzzer.size(), 1u);
  EXPECT_EQ(s.buzzer[0].b, 2);
  EXPECT_EQ(s.usbDiskSwitches, 1);

  EXPECT_EQ(t.answerQ4("SSYT20250102030405"), "ACK");
  EXPECT_EQ(t.answerQ4("GSYT"), "ACK20250102030405GSYT");
  EXPECT_EQ(t.answerQ4("CDBF012"), "ACK");
  // "CDBF012" is database 01, field 2: "Milk" is emptied in the record while its separators stay,
  // so the other fields keep their places.
  EXPECT_EQ(t.snapshot().databases[1].records[0], "4600000000001;;55.50;10");
  EXPECT_EQ(t.answerQ4("CLDB01"), "ACK");
  EXPECT_EQ(t.answerQ4("GREC01"), "ACK0GREC");

  t.modify([](sim::TerminalState& st) { st.version = 0; });
  EXPECT_EQ(t.answerQ4("PING"), "ACK");
}

// The last digit of a read command numbers the step. The digit just used repeats the last answer,
// the following one moves on, and another is refused without losing the place.
TEST(SimTerminal, ReadsDatabaseAndDocumentRecordByRecord) {
  sim::Terminal t(seeded());
  EXPECT_EQ(t.answerQ4("SGDB01"), "ACK");
  EXPECT_EQ(t.answerQ4("NGDB0"), "ACKNGDB04600000000001;Milk;55.50;10");
  // The same digit again (the answer was lost): the same record again.
  EXPECT_EQ(t.answerQ4("NGDB0"), "ACKNGDB04600000000001;Milk;55.50;10");
  // After digit 0 only 0 or 1 fits. The refusal keeps the transfer open, as "NGDB1" below still
  // gets the second record.
  EXPECT_EQ(t.answerQ4("NGDB5"), "ERR12");
  EXPECT_EQ(t.answerQ4("NGDF1"), "ERR11");  // another transfer is open
  EXPECT_EQ(t.answerQ4("NGDB1"), "ACKNGDB14600000000002;Bread;30.00;5");
  EXPECT_EQ(t.answerQ4("NGDB2"), "OVR");
  EXPECT_EQ(t.answerQ4("NGDB2"), "OVR");  // a lost "OVR" is repeated

  // A new start replaces the finished transfer, and the digits begin at 0 again.
  EXPECT_EQ(t.answerQ4("SGDF01"), "ACK");
  EXPECT_EQ(t.answerQ4("NGDF0"), "ACKNGDF04600000000001;3");
  EXPECT_EQ(t.answerQ4("NGDF1"), "ACKNGDF14600000000002;1");
  EXPECT_EQ(t.answerQ4("NGDF2"), "OVR");

  // An empty database: "OVR" at once; the digit wraps after 9.
  EXPECT_EQ(t.answerQ4("SGDB03"), "ACK");
  EXPECT_EQ(t.answerQ4("NGDB0"), "OVR");
  t.modify([](sim::TerminalState& s) {
    for (int i = 0; i < 11; ++i) s.databases[4].records.push_back("r" + std::to_string(i));
  });
  EXPECT_EQ(t.answerQ4("SGDB04"), "ACK");
  // Record r10 is asked for with digit 0, like r0. It is not taken for a repeat, because the last
  // digit used was 9.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(t.answerQ4("NGDB" + std::to_string(i % 10)), "ACKNGDB" + std::to_string(i % 10) + "r" + std::to_string(i));
  // r10 went out under digit 0, so 1 is the next step and finds no more records.
  EXPECT_EQ(t.answerQ4("NGDB1"), "OVR");
}

TEST(SimTerminal, StoresRecordsOfAnUpload) {
  sim::Terminal t(seeded());
  EXPECT_EQ(t.answerQ4("NPDB0a;b"), "ERR12");  // no upload open
  EXPECT_EQ(t.answerQ4("SPDB02"), "ACK");
  EXPECT_EQ(t.answerQ4("NPDB0111;Tea;10;1"), "ACK");
  EXPECT_EQ(t.answerQ4("NPDB0111;Tea;10;1"), "ACK");  // repeated after a lost answer: stored once
  // No record has the key 222 yet, so the update adds one. Both record commands share one run of
  // digits: 0, 1, 2.
  EXPECT_EQ(t.answerQ4("NUDB1222;Coffee"), "ACK");
  EXPECT_EQ(t.answerQ4("NUDB2111;Green tea;12;2"), "ACK");  // update by the key field
  // After digit 2 only 2 or 3 would fit. The upload stays open, so "NOVR" can still close it.
  EXPECT_EQ(t.answerQ4("NPDB9x"), "ERR12");                 // broken sequence
  EXPECT_EQ(t.answerQ4("NOVR"), "ACK");
  // The update replaced the record in place: 111 remains first, although its new text arrived
  // last.
  EXPECT_EQ(t.snapshot().databases[2].records, (std::vector<std::string>{"111;Green tea;12;2", "222;Coffee"}));

  EXPECT_EQ(t.answerQ4("SPDB02"), "ACK");
  EXPECT_EQ(t.answerQ4("NPDB0a;b;c;d;e"), "ERR08");  // more fields than the database has
  EXPECT_EQ(t.answerQ4("NPDB0a"), "ERR12");          // the refusal ended the upload

  t.modify([](sim::TerminalState& s) { s.strictFieldLengths = true; });
  EXPECT_EQ(t.answerQ4("SPDB02"), "ACK");
  // The first field has 14 characters, too long once field lengths are checked strictly.
  EXPECT_EQ(t.answerQ4("NPDB012345678901234;x"), "ERR07");
  t.modify([](sim::TerminalState& s) { s.freeMemory = 3; });
  EXPECT_EQ(t.answerQ4("SPDB02"), "ACK");
  // "abcd" needs more than the 3 bytes left; the strict length check is still on but does not
  // object to it.
  EXPECT_EQ(t.answerQ4("NPDB0abcd"), "ERR10");
}

// Sends a task as run-length text in numbered pieces, reads it back the same way and compares the
// decoded bytes, then checks the two ways in which closing an upload can fail.
TEST(SimTerminal, TaskUploadAndDownloadRoundTrip) {
  sim::Terminal t;
  EXPECT_EQ(t.answerQ4("SGTA"), "OVR");  // no task
  std::string image;
  // Mixes pairs of equal bytes with a changing third one. Over 3000 bytes that third one takes
  // every value from 0 to 255, zero and CR included.
  for (int i = 0; i < 3000; ++i) image.push_back(static_cast<char>(i % 3 ? 0x41 : i % 256));
  const std::string text = RunLengthHex::encode(image);
  // The announced size is that of the decoded image, not of the text that is sent.
  EXPECT_EQ(t.answerQ4("UPTA" + std::to_string(image.size())), "ACK");
  int digit = 0;
  // Pieces of 512 characters, with the digit going from 9 back to 0.
  for (std::size_t pos = 0; pos < text.size(); pos += 512, digit = (digit + 1) % 10)
    ASSERT_EQ(t.answerQ4("NPTA" + std::to_string(digit) + text.substr(pos, 512)), "ACK");
  EXPECT_EQ(t.answerQ4("OUTA"), "ACK");
  EXPECT_EQ(t.snapshot().taskImage, image);

  EXPECT_EQ(t.answerQ4("SGTA"), "ACK");
  std::string received;
  // The limit of 100 requests keeps the test from running forever if "OVR" never comes.
  for (int i = 0, d = 0; i < 100; ++i, d = (d + 1) % 10) {
    const std::string a = t.answerQ4("NGTA" + std::to_string(d));
    if (a == "OVR") break;
    ASSERT_EQ(a.substr(0, 8), "ACKNGTA" + std::to_string(d));
    // Drops the 8 characters of "ACKNGTA" and the digit; only the run-length text is collected.
    received += a.substr(8);
  }
  EXPECT_EQ(RunLengthHex::decode(received), image);

  // A size that does not match what came, and a text that is not whole groups.
  EXPECT_EQ(t.answerQ4("UPTA5"), "ACK");
  EXPECT_EQ(t.answerQ4("NPTA04101"), "ACK");
  // "4101" is a complete group, so the text is good and the refusal comes from the announced size
  // of 5 alone.
  EXPECT_EQ(t.answerQ4("OUTA"), "ERR12");
  EXPECT_EQ(t.answerQ4("UPTA1"), "ACK");
  EXPECT_EQ(t.answerQ4("NPTA0410"), "ACK");
  // "410" lacks the last character of its group, which is noticed only when the upload is closed.
  EXPECT_EQ(t.answerQ4("OUTA"), "ERR30");
}

TEST(SimTerminal, KeepsTheTaskSettingsInItsOwnForm) {
  // File offsets 18900, 18904 and 18929 of a task file (image offset = file offset - 12).
  std::string image(19100, '\0');
  image[18900 - 12] = 1;
  image[18904 - 12] = 0;
  image[18929 - 12] = 7;
  // Only certain settings change their value: 1 becomes 11, 0 becomes 1 and 7 becomes 55, while
  // the zero at 18901 stays 0.
  const std::string held = sim::taskFromFileForm(image);
  EXPECT_EQ(held[18900 - 12], 11);
  EXPECT_EQ(held[18904 - 12], 1);
  EXPECT_EQ(held[18929 - 12], 55);
  EXPECT_EQ(held[18901 - 12], 0);
  // An image too short to reach those offsets must come back unchanged.
  EXPECT_EQ(sim::taskFromFileForm("short"), "short");
}

TEST(SimTerminal, FirmwareUploadIsNotAnsweredAtTheEnd) {
  sim::Terminal t;
  EXPECT_EQ(t.answerQ4("UPFW12"), "ACK");
  EXPECT_EQ(t.answerQ4("NPFW0line one\n"), "ACK");
  EXPECT_EQ(t.answerQ4("NPFW1x\n"), "ACK");
  EXPECT_EQ(t.answerQ4("OUFW"), "");
  const auto s = t.snapshot();
  // The pieces add up to 9 + 2 = 11 bytes although 12 were announced. The firmware is kept and the
  // announced number stored as it came, whereas a task with a wrong size is refused.
  EXPECT_EQ(s.firmware, "line one\nx\n");
  EXPECT_EQ(s.firmwareSize, 12);
  EXPECT_EQ(s.firmwareUploads, 1);
}

TEST(SimTerminal, AnswersLanRequests) {
  sim::Terminal t(seeded());
  // The length is 0 unless given, for requests that carry no data.
  auto req = [](int cmd, int index, uint32_t length = 0) { return LANRequest::make(cmd, index, length); };
  EXPECT_EQ(t.answerLan(req(4, 0), ""), bytes({0xD3, 0x1C, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(t.snapshot().databases[1].records.empty());
  EXPECT_EQ(t.answerLan(req(4, 8), ""), bytes({0xD3, 0x1C, 12, 8, 0, 0, 0, 0}));
  EXPECT_EQ(t.answerLan(req(1, 1, 10), "a;b\nc;d\n\n"), bytes({0xD3, 0x1C, 0, 1, 0, 0, 0, 0}));
  // The empty line at the end of the data makes no record.
  EXPECT_EQ(t.snapshot().databases[2].records, (std::vector<std::string>{"a;b", "c;d"}));
  // Two records of 3 characters and an LF make the length 8; a closing header with length 0
  // follows.
  EXPECT_EQ(t.answerLan(req(2, 1), ""),
            bytes({0xD3, 0x1C, 0, 1, 8, 0, 0, 0}) + "a;b\nc;d\n" + bytes({0xD3, 0x1C, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(t.answerLan(req(2, 2), ""), bytes({0xD3, 0x1C, 12, 2, 0, 0, 0, 0}));  // no data
  // Index 0 means document 1 here. Each line has 16 bytes, so the length is 32.
  EXPECT_EQ(t.answerLan(req(7, 0), ""),
            bytes({0xD3, 0x1C, 0, 0, 32, 0, 0, 0}) + "4600000000001;3\n4600000000002;1\n" +
                bytes({0xD3, 0x1C, 0, 0, 0, 0, 0, 0}));
  // Command 8 takes the document number itself, so 1 is document 1 and 0 is out of range.
  EXPECT_EQ(t.answerLan(req(8, 1), ""), "ACK");  // clear document 1: a text answer
  EXPECT_EQ(t.answerLan(req(8, 9), ""), "ERR03");
  EXPECT_EQ(t.answerLan(req(8, 0), ""), "ERR02");
  EXPECT_EQ(t.answerLan(req(99, 0), ""), bytes({0xD3, 0x1C, 11, 0, 0, 0, 0, 0}));

  t.modify([](sim::TerminalState& s) { s.taskLoaded = false; });
  EXPECT_EQ(t.answerLan(req(1, 0, 2), "x\n"), bytes({0xD3, 0x1C, 10, 0, 0, 0, 0, 0}));
  t.modify([](sim::TerminalState& s) {
    s.taskLoaded = true;
    s.sdCardMode = true;
  });
  // In SD card mode a put comes as two blocks, and only the second is answered. The terminal has
  // to remember the first between the calls.
  EXPECT_EQ(t.answerLan(req(1, 0, 3), "IDX"), "");  // the data block follows
  EXPECT_EQ(t.answerLan(req(1, 0, 4), "DATA"), bytes({0xD3, 0x1C, 0, 0, 0, 0, 0, 0}));
  // The blocks are kept as they came, not split into records.
  EXPECT_EQ(t.snapshot().sdBlocks, (std::vector<std::string>{"IDX", "DATA"}));
}

TEST(SimTerminal, DumpLoadsBack) {
  sim::TerminalState s = seeded();
  // The dump is line by line, so a backslash and a line break inside a record have to be written
  // in a form that loads back as the same text.
  s.databases[3].records = {"back\\slash", "two\nlines"};
  s.databases[5].onSD = true;
  s.databases[5].delimiter = "|";
  // 300 equal bytes are more than a single byte can count, so a long run is covered too.
  s.taskImage = std::string(300, '\x07') + "abc";
  s.firmware = "fw\n";
  s.buzzer.push_back({1, 2, 0, 5});
  const sim::TerminalState back = sim::loadState(sim::dumpState(s));
  EXPECT_EQ(sim::dumpState(back), sim::dumpState(s));
  // Equal dump texts would not reveal a value that the dump leaves out, so some fields are also
  // compared with the original state.
  EXPECT_EQ(back.databases.at(3).records, s.databases.at(3).records);
  EXPECT_EQ(back.taskImage, s.taskImage);
  EXPECT_TRUE(back.databases.at(5).onSD);
  EXPECT_EQ(back.databases.at(5).delimiter, "|");
}

// --- the line: frames, checksum errors and scripted faults ---

std::string frame(const std::string& text) {
  // Builds a frame without the simulator's code: text, 16-bit byte sum with the low byte first,
  // CR. "PING" sums to 0x12E and ends in 2E 01 0D.
  std::string f = text;
  unsigned sum = 0;
  for (unsigned char c : text) sum += c;
  sum &= 0xFFFF;
  // CR ends a frame, so no checksum byte may be 0x0D. A sum of 0x10D is sent as 0x10E, and 0x0D20
  // as 0x0E20.
  if ((sum & 0xFF) == 0x0D) sum += 1;
  if (((sum >> 8) & 0xFF) == 0x0D) sum += 0x100;
  f.push_back(static_cast<char>(sum & 0xFF));
  f.push_back(static_cast<char>((sum >> 8) & 0xFF));
  f.push_back('\r');
  return f;
}

TEST(SimLine, AnswersTheKnownPingFrameByteByByte) {
  sim::Terminal t;
  sim::Q4Line line(t);
  const std::string ping = bytes({'P', 'I', 'N', 'G', 0x2E, 0x01, 0x0D});
  std::string out;
  // The line has to keep the incomplete frame between calls; the answers of all seven calls
  // together must be exactly one frame.
  for (char c : ping) out += line.feed(std::string(1, c));
  EXPECT_EQ(out, frame("ACKPING2105"));
  // Two frames in one write give two answers.
  EXPECT_EQ(line.feed(ping + frame("GSNU")), frame("ACKPING2105") + frame("ACKQ4SIM0000001GSNU"));
  // A damaged checksum is answered "ERR13".
  EXPECT_EQ(line.feed(bytes({'P', 'I', 'N', 'G', 0x2F, 0x01, 0x0D})), frame("ERR13"));
  const auto log = line.log();
  // One frame byte by byte, two in one write and one damaged make four exchanges; the damaged one
  // is logged too.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_FALSE(log[3].frameOk);
}

TEST(SimLine, ScriptedFaults) {
  sim::Terminal t;
  sim::Q4Line line(t);
  sim::Fault f;
  ASSERT_TRUE(sim::Fault::parse("nak:1:PING", f));
  line.addFault(f);
  ASSERT_TRUE(sim::Fault::parse("silence:2:GSNU", f));
  line.addFault(f);
  // An empty prefix matches any command, and 13 is the error number.
  ASSERT_TRUE(sim::Fault::parse("err:1::13", f));
  line.addFault(f);
  ASSERT_TRUE(sim::Fault::parse("badcrc:1:GFMC", f));
  line.addFault(f);
  EXPECT_FALSE(sim::Fault::parse("err:1:PING", f));  // err needs its number
  EXPECT_FALSE(sim::Fault::parse("loud:1", f));

  EXPECT_EQ(line.feed(frame("PING")), frame("NAK"));
  // The nak is used up and the silence applies only to "GSNU", so the first fault left that fits
  // "PING" is the one without a prefix.
  EXPECT_EQ(line.feed(frame("PING")), frame("ERR13"));  // the "any command" fault comes next
  EXPECT_EQ(line.feed(frame("PING")), frame("ACKPING2105"));
  EXPECT_EQ(line.feed(frame("GSNU")), "");
  EXPECT_EQ(line.feed(frame("GSNU")), "");
  EXPECT_EQ(line.feed(frame("GSNU")), frame("ACKQ4SIM0000001GSNU"));
  // Only the checksum is damaged: the text and the closing CR arrive intact, so a reader gets a
  // whole line that fails its check.
  const std::string bad = line.feed(frame("GFMC"));
  EXPECT_EQ(bad.substr(0, 10), "ACK524288K");
  EXPECT_EQ(bad.back(), '\r');
  EXPECT_NE(bad, frame("ACK524288K"));
  EXPECT_EQ(line.feed(frame("GFMC")), frame("ACK524288K"));

  // "OVR" breaks an upload off.
  ASSERT_TRUE(sim::Fault::parse("ovr:1:NPDB", f));
  line.addFault(f);
  EXPECT_EQ(line.feed(frame("SPDB01")), frame("ACK"));
  EXPECT_EQ(line.feed(frame("NPDB0a;b")), frame("OVR"));
  // The scripted "OVR" also closed the upload in the terminal, so the same record now meets the
  // error for no open transfer.
  EXPECT_EQ(line.feed(frame("NPDB0a;b")), frame("ERR12"));
}

}  // namespace
