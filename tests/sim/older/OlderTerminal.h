// A DOS terminal with the older command protocol, as a state machine: it
// takes one command (the bytes before CR) and gives its reply (without CR).
// It holds three databases and ten documents of record texts (Windows-1251,
// fields joined by the separator, as they travel on the line), a serial
// number, a clock and a free-memory figure.
//
// Uploads: PDB loads a record (the first PDB of an upload empties the
// database), UDB replaces the record with the same first field or appends it;
// the answer is ACK + the frame's sequence digit, NAK for a frame whose
// checksum is wrong, ERR for a sequence digit out of turn, NTD for a database
// that is not defined, FULL when the database is full. A frame repeated after
// a lost ACK is acknowledged again and stored once. OVER ends an upload or a
// download.
//
// Downloads: GDB/GDF + number + sequence digit gives the next record (ISD +
// digit + record + checksum), the same record again for a repeated digit or
// NAK, OVER after the last record, NTD for a database that is not defined.
//
// Scripted faults hit the next matching commands (see Fault).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace older {

struct Fault {
    enum Kind {
        Silence,      // no reply, the command is not carried out
        Nak,          // "NAK", not carried out (the terminal saw a bad checksum)
        BadChecksum,  // carried out, the checksum of the record answer is spoiled
        Answer,       // `word` instead of the reply, not carried out (ERR, FULL, NTD, ERF0, ACK3 ...)
        Garbage,      // 300 bytes without CR
        Partial,      // `word` (else "x") without CR: a reply that breaks off
        Late          // carried out and answered after `word` milliseconds: a slow terminal
    };
    Kind kind = Silence;
    int count = 1;       // how many matching commands it hits
    std::string prefix;  // command prefix it applies to; empty: any
    std::string word;    // for Answer

    // "kind:count[:prefix[:word]]"; kind one of silence, nak, badcrc, answer, garbage, partial, late.
    static bool parse(const std::string& text, Fault& out);
};

struct TerminalState {
    std::array<std::vector<std::string>, 3> databases;
    std::array<bool, 3> defined{true, true, true};
    std::array<std::vector<std::string>, 10> documents;
    std::string serial = "QV7700123";
    std::string clock = "20240102030405";
    long freeMemory = 524288;
    std::string stateText = "READY";
    std::string versionReply = "ACK";  // reply to GVD: ACK, DLL or SHX
    std::size_t capacity = 200000;     // records a database holds before FULL
    char separator = '\t';             // splits the key of UDB
};

// One exchange as the terminal saw it.
struct Exchange {
    std::string command;  // bytes before CR
    std::string reply;    // bytes sent back (CR included); empty: none
};

class OlderTerminal {
public:
    explicit OlderTerminal(TerminalState state = TerminalState()) : state_(std::move(state)) {}

    // The reply to one command (CR included); empty for none.
    std::string command(const std::string& text);

    void addFault(const Fault& fault);
    std::vector<Exchange> log() const;
    std::vector<std::string> commands() const;
    void clearLog();

    TerminalState state() const;
    void setState(const TerminalState& state);
    // A readable dump of what the terminal holds.
    std::string dump() const;
    // Bytes below 0x20 (but TAB) as \xNN, so that a dump stays line by line.
    static std::string printable(const std::string& bytes);

private:
    std::string answer(const std::string& text, unsigned& lateMs);
    std::string reply(const std::string& text, bool spoilChecksum);
    std::string upload(const std::string& frame);
    std::string download(const std::string& text, bool spoilChecksum);
    std::vector<std::string>* table(char kind, int number);

    mutable std::mutex mutex_;
    TerminalState state_;
    std::deque<Fault> faults_;
    std::vector<Exchange> log_;
    // Upload session.
    int uploadLastDigit_ = -1;
    bool loading_ = false;
    // Download session.
    std::string downloadTable_;
    std::size_t cursor_ = 0;
    int downloadLastDigit_ = -1;
    std::string lastAnswer_;
};

}  // namespace older
