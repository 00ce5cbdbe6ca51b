// The simulated terminal: what a Corvane terminal holds (databases 1..5 with
// their field layouts, documents, clock, memory, serial number, version, task
// image, firmware, SD-card mode) and how it answers the Q4 DOS commands, the
// LANRequest requests and the requests its RDP relay passes on.
//
// Every public member locks the terminal, so a server thread can answer while
// a test inspects or changes the state.
#pragma once

#include "LanDevice/LanRequest.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

struct Database {
  int fieldCount = 4;
  std::array<int, 8> fieldLength{{13, 20, 8, 6, 0, 0, 0, 0}};
  std::string delimiter = ";";
  bool onSD = false;                 // "GLDB" answers "SD"
  std::vector<std::string> records;  // one record per entry, fields joined by the delimiter
  // "GREC" answers this count when it is 0 or more (a terminal that
  // miscounts, or one that counts its memory for a database on its card:
  // 0); -1: the records it holds (those of its card's DBFnn.DB0 when the
  // database is on the card and the card is given).
  long countAnswer = -1;
};

struct Document {
  std::vector<std::string> records;  // fields joined by the document delimiter
  long countAnswer = -1;             // "GDFC" answers this count when it is 0 or more
};

// A buzzer call as the terminal received it ("PLBV" and four digits).
struct BuzzerCall {
  int a, b, c, d;
};

// Where the answers show the command they answer, of the forms a terminal
// may use: a count ("GREC", "GDFC") by its name alone or as the whole
// command with its number; the version after "PING" or before it.
enum class Echo {
  Name,  // "ACK2GREC", "ACK2GDFC", "ACKPING2105"
  Whole  // "ACK2GREC01", "ACK2GDFC01", "ACK2105PING"
};

struct TerminalState {
  std::string serial = "Q4SIM0000001";
  int version = 2105;                 // sent with "PING" after "ACK"; 0: a plain "ACK"
  Echo echo = Echo::Name;             // the form of the count and PING answers
  int protocolVersion = 2;            // compared with "GVER" nnn
  long freeMemory = 524288;           // "GFMC"
  long freeMemorySD = 1048576;        // "GFMS"
  std::string clock;                  // 14 digits; empty: the host's local time
  std::string docDelimiter = ";";     // "GDDF"
  bool taskLoaded = true;             // LAN: status 10 when false
  bool sdCardMode = false;            // LAN put: an index block comes before the data block
  // The terminal software that the older driver serves (Windows CE/Android,
  // exchange files): a put brings an exchange file whose lines end with CR LF,
  // and a document is cleared by its index counted from 0 with a header answer.
  bool exchangeFiles = false;
  bool strictFieldLengths = false;    // records with a longer field are refused (ERR07)
  std::map<int, Database> databases;  // numbers 1..10 may exist; 1..5 by default
  std::map<int, Document> documents;  // numbers 1..20 may exist
  std::string taskImage;              // as the terminal holds it
  std::string lanTaskName;            // LAN request 5: the name block's name
  std::string lanTask;                // LAN request 5: the task file as it came
  std::string firmware;               // the last firmware text received
  long firmwareSize = 0;              // as announced by "UPFW"
  int firmwareUploads = 0;
  int usbDiskSwitches = 0;            // "OPSD" received
  std::vector<BuzzerCall> buzzer;
  std::vector<std::string> sdBlocks;  // LAN puts in SD-card mode: index block, data block, ...
  // The host's mount table in which the terminal shows its SD card as a disk
  // while it is in disk mode, from "OPSD" (answered or not) to its next
  // command: the lines of `cardMountLine` are added to the file
  // `cardMountTable` and taken out again. Empty: the card is never shown.
  std::string cardMountTable;
  std::string cardMountLine;
  // The host keeps the card mounted when the terminal leaves disk mode (as
  // some systems do): its lines stay in the table once added.
  bool cardStaysMounted = false;
};

// The default terminal: databases 1..5 (4 fields of 13, 20, 8, 6 characters,
// delimiter ";"), documents 1..3 empty.
TerminalState defaultState();

// A record as the terminal holds it: its fields joined by the delimiter.
std::string joinFields(const std::vector<std::string>& fields, const std::string& delimiter);
// The lines of a text file, each ended by `lineEnd`.
std::string joinLines(const std::vector<std::string>& lines, const char* lineEnd = "\n");

// The answer text to one Q4 command (without checksum and CR). An empty
// result means the terminal sends nothing (e.g. after "OUFW").
class Terminal {
public:
  Terminal();
  explicit Terminal(TerminalState state);

  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // --- Q4 DOS commands ---
  std::string answerQ4(const std::string& command);
  // Every command that reached the terminal, whether it answers or not: the
  // command after "OPSD" ends the disk mode.
  void commandArrived(const std::string& command);
  // The Q4 transfer in progress ends ("OVR" sent by the terminal, or a reset).
  void breakTransfer();

  // --- LAN requests: the bytes of the whole answer (header, data, trailer) ---
  std::string answerLan(const LANRequest& request, const std::string& payload);

  // --- RDP relay side: database parameter block and put ---
  // False when the database does not exist.
  bool dbParams(int number, Database& out) const;
  // Status for the relay answer: 0 stored, else a terminal error number.
  int putLines(int number, const std::string& lines);

  // --- inspection and control ---
  TerminalState snapshot() const;
  void setState(TerminalState state);
  template <class F>
  void modify(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    f(state_);
  }
  // Text dump of everything the terminal holds (see dumpState).
  std::string dump() const;

  // Chunk of run-length hex text per "NGTA" answer (a multiple of 4).
  static constexpr std::size_t TaskChunk = 1024;

private:
  enum class Transfer { None, ReadDB, ReadDoc, PutDB, PutTask, PutFirmware, GetTask };

  std::string dispatch(const std::string& cmd);
  std::string startTransfer(Transfer kind, int number);
  std::string readNext(const std::string& cmd, bool document);
  std::string putRecord(const std::string& cmd, bool update);
  std::string taskChunk(const std::string& cmd);
  std::string putChunk(const std::string& cmd, bool task);
  std::string endTask();
  void storeRecord(Database& db, const std::string& record, bool update);
  std::string clockText() const;
  // Records of database `number`'s file DBFnn.DB0 on the terminal's card.
  long cardRecordCount(int number) const;

  mutable std::mutex mutex_;
  TerminalState state_;

  Transfer transfer_ = Transfer::None;
  int transferNumber_ = 0;
  int expectedDigit_ = 0;        // digit of the next record command
  int lastDigit_ = -1;           // digit of the last accepted one (a repeat is not stored twice)
  std::size_t readIndex_ = 0;    // next record (or task chunk) to send
  std::string lastSent_;         // answer of the last accepted record command
  std::string lastCommand_;      // that command (a repeat gets the same answer)
  std::string incoming_;         // task or firmware text received so far
  long announcedSize_ = 0;
  bool sdIndexPending_ = false;  // LAN SD-card mode: the index block came, the data block follows
  bool cardShown_ = false;       // the card's line is in the mount table
};

// Text form of a terminal state (one item per line; records escaped with \\ and \n);
// loadState reads it back. Unknown lines are ignored.
std::string dumpState(const TerminalState& state);
TerminalState loadState(const std::string& text);

// Task image conversion of the terminal: the bytes the host's task file
// carries at these image offsets are kept in the terminal's own form.
std::string taskFromFileForm(std::string image);

}  // namespace sim
