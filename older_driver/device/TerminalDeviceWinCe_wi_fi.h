// A Windows CE or Android terminal over the LAN: the exchange files of
// TerminalDeviceWinCe travel over TCP to and from the terminal software, one
// LANRequest exchange per connection. The terminal is addressed by its IPv4
// address and TCP port, each table by its number (the terminal-side file
// names are not sent). Also a ping, the clearing of a table and the choice of
// a terminal found on the LAN.
//
// Table index k = table number - 1 (setDbIndex) selects request and index byte:
//
//   k         fetch (getFile)         clear (clearTable)        send (sendFile)
//   0..4      2 get database, k       4 clear, k                1 put, k
//   5..9      2, k                    4, k                      error 60
//   10..39    7 get document, k - 10  8 clear document, k - 10  error 60
//   below 0   error 60                4, low byte of k          1, low byte of k
//   40 and up error 60                8, low byte of k - 10     error 60
//
// Requests (header: magic, command, index byte, length; LanDevice/LanRequest.h):
//   put    header (command 1, length = file size) + the file; answer: a header
//          whose status byte is 0 when the terminal took the file;
//   fetch  header (command 2 or 7, length 0); answer: a header with the length
//          of the file (0 with status 10, 11 or 12 when there is none), the
//          file, an 8-byte closing header;
//   clear  header (command 4 or 8, length 0); answer: a header with status 0.
// Every answer header must carry the index of its request (else error 64);
// a fetch fails on any status but 0, whatever length its header gives, and
// on data that the closing header does not follow where the length said
// (error 65), so nothing is taken, nor cleared, after a fetch not whole.
// Every request opens its own connection and closes it before it returns.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "LanDevice/Itools.h"
#include "LanDevice/LanRequest.h"
#include "TerminalDeviceWinCe.h"

class tcp_client;

class TerminalDeviceWinCe_wi_fi : public TerminalDeviceWinCe {
public:
    // Time limits of the answers, in seconds.
    struct Waits {
        int connect = 10;     // a connection to the terminal
        int answer = 30;      // answer header of a fetch or a clear
        int piece = 5;        // every piece of a fetched file and its closing header
        int putAnswer = 120;  // answer to a put (the terminal stores the file first)
    };
    // The largest file a terminal may announce.
    static constexpr std::uint32_t kMaxPayload = std::uint32_t(256) << 20;
    static constexpr std::size_t kBlockSize = 8192;

    // Where the terminal chooser comes from (the process's platform tools by default).
    using ToolsSource = std::function<PltTools::Itools*()>;

    explicit TerminalDeviceWinCe_wi_fi(ToolsSource tools = GetTools);
    ~TerminalDeviceWinCe_wi_fi() override;

    void setIpAddress(const std::wstring& text) override;
    void setIpPort(int value) override { port = value; }
    // Table index = number - 1.
    void setDbIndex(int number) override { tableIndex = number - 1; }
    void setNetIfaceIndex(unsigned index) override { interfaceIndex = static_cast<int>(index); }
    int getNetIfaceIndex() override { return interfaceIndex; }
    void setNetIfaceName(const std::string& name) override { interfaceName = name; }
    std::string getNetIfaceName() override { return interfaceName; }

    // 0 when the terminal takes a connection (error 54 without address or
    // port, 62 when it does not).
    int initComm() override;
    // Always false: the owner's check-and-restore of a connection before each
    // operation leaves this device alone.
    bool isInitComm() const override { return false; }
    int closeComm() override;
    // 0 when a connection to the terminal can be made (closed again at once); else error 62.
    int pingDevice() override;
    // Clears the table of the table index on the terminal (the argument has no effect).
    int clearTable(int table) override;
    // The terminal chooser: the chosen row (0 or more) with its address and
    // port, or -1 when none was chosen; 0 without platform tools.
    int chooseDevice(std::wstring& address, int& port) override;

    // Put: the number of bytes sent, 0 on failure.
    int sendFile(const std::string& localPath, const std::wstring& terminalName) override;
    // Fetch into the local file: 1, or 0 on failure.
    int getFile(const std::wstring& terminalName, const std::string& localPath) override;

    void setWaits(const Waits& waits) { waits_ = waits; }
    const std::string& ipAddress() const { return address; }
    int ipPort() const { return port; }
    int getDbIndex() const { return tableIndex; }

    // The request headers of a table index (no value: error 60).
    static std::optional<LANRequest> putRequest(int tableIndex, std::uint32_t length);
    static std::optional<LANRequest> fetchRequest(int tableIndex);
    static LANRequest clearRequest(int tableIndex);

private:
    // A new connection to the terminal (an open one is closed first); sets
    // the connected flag when `track` is set.
    bool connectFresh(bool track);
    bool sendHeader(const LANRequest& header);
    // Up to 8 bytes of an answer header within the wait (at least a second);
    // the count received, 0 when none came.
    using AnswerBytes = std::array<std::uint8_t, LANRequest::Size>;
    int readAnswer(int seconds, AnswerBytes& bytes);
    // The error for an answer that did not come (the client's last error).
    void errHandler();
    // The error for an answer with this status (0: no data).
    void statusError(std::uint8_t status);
    // An answer to another request (another index): error 64 naming both
    // indexes, -1.
    int otherRequestAnswered(const LANRequest& request, const LANRequest& answer);

    ToolsSource tools_;
    std::unique_ptr<tcp_client> client;
    std::string address;
    int port = 0;
    int tableIndex = 0;
    int interfaceIndex = -1;
    std::string interfaceName;
    Waits waits_;
};
