// A terminal that speaks the text-command exchange: it connects to the PC's
// server (on 127.0.0.0/8 only) and drives the dialogue of bare ASCII words,
// one word per send, waiting for each answer before the next word. Builds on
// POSIX sockets and on Winsock, so the Windows suites run it in-process.
//
// Download (the terminal sends an item):
//   CONNECT -> GETTASK | GETDATA, GETSOURCE -> SETSOURCE<kind>,
//   GETNUM -> SETSOURCENUM<number>, READYTOSEND -> SENDMEFILENAME,
//   SETFILE -> READY, SET -> FILEGET, <file name> -> SENDME,
//   <piece> -> SENDME ..., STOPDATA (the PC closes the connection).
// Upload (the terminal receives a file):
//   CONNECT -> SENDTASK | SENDDATA, GETSOURCE -> SETSOURCE<kind>,
//   GETNUM -> SETSOURCENUM<number>, GETFILENAME -> <name>, SETFILE -> READY,
//   SET -> FILEGET, READY -> <piece> ... READY -> STOPDATA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace sim::textcmd {

// Starts the socket library where one is needed (Winsock); safe to call often.
bool startSockets();

// One connection of the terminal to the PC.
class Link {
public:
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Connects to `address` (a 127.0.0.0/8 address) within `timeoutMs`;
    // null on failure.
    static std::unique_ptr<Link> open(const std::string& address, std::uint16_t port, int timeoutMs = 5000);

    // One send call with exactly these bytes.
    bool send(std::string_view bytes);
    enum class Got { message, closed, timeout };
    // The bytes of one receive call (at most `max`).
    Got receive(std::string& message, int timeoutMs, std::size_t max = 65535);
    // Waits until the PC closes the connection; false after the time-out.
    bool waitClosed(int timeoutMs);
    // Drops the connection with a reset instead of an orderly close.
    void reset();
    // Closes the connection in order.
    void close();

private:
    explicit Link(std::intptr_t socket) : socket_(socket) {}
    std::intptr_t socket_;
};

// The record of one dialogue: every message in both directions, in order,
// the terminal's prefixed with "> " and the PC's with "< ".
using Transcript = std::vector<std::string>;

struct ItemResult {
    bool ok = false;            // the whole dialogue ran as expected
    std::string failure;        // what went wrong otherwise
    std::string itemWord;       // "GETTASK" or "GETDATA"
    int kind = -1, number = -1; // from SETSOURCE / SETSOURCENUM
    bool nameRefused = false;   // the PC closed the connection after the file name
    Transcript transcript;
};

// How the terminal ends an item after its pieces.
enum class ItemEnding {
    stopData,   // "STOPDATA": the item is whole (the PC closes the connection)
    errorBase,  // "ERRORBASE": the terminal gives the item up (the PC closes the connection)
    reset,      // the connection drops with a reset
    close,      // the terminal closes the connection in order
};

// What the terminal sends of one item.
struct ItemToSend {
    std::string fileName;
    std::vector<std::string> pieces;
    bool errorBase = false;     // answer "ERRORBASE" instead of sending the file
    int pauseMs = 0;            // a slow terminal: pause before each word
    ItemEnding ending = ItemEnding::stopData;
};

// Runs the download dialogue of one item on `link`.
ItemResult SendItem(Link& link, const ItemToSend& item, int timeoutMs = 60000);

// What the PC asked for in each dialogue: the item word, the kind and the number.
using ItemAsked = std::tuple<std::string, int, int>;
std::vector<ItemAsked> AskedFor(const std::vector<ItemResult>& results);

struct FileResult {
    bool ok = false;
    std::string failure;
    std::string sourceWord;     // "SENDTASK" or "SENDDATA"
    int kind = -1, number = -1;
    std::string fileName;
    std::string data;
    std::vector<std::size_t> pieceSizes;
    Transcript transcript;
};

struct ReceiveOptions {
    bool errorBase = false;        // answer "ERRORBASE" after GETNUM
    std::size_t stopAfterPieces = 0;  // > 0: reset the connection after that many pieces
};

// Runs the upload dialogue on `link`: the terminal receives one file.
FileResult ReceiveFile(Link& link, const ReceiveOptions& options = {}, int timeoutMs = 60000);

}  // namespace sim::textcmd
