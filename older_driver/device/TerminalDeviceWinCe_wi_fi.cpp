/*
 * Sends, fetches and clears the terminal's tables over TCP, each request on a connection of its
 * own. A request takes its header from tableIndex, connects through connectFresh, puts a
 * ConnectionScope on the connection, sends the header and reads an answer header whose index and
 * status decide the result. sendFile streams the file between header and answer, while getFile
 * reads the data and a closing header after the answer. Address, port, table index and waits live
 * in the object, so they have to be set before a request starts.
 */
#include "TerminalDeviceWinCe_wi_fi.h"

#include <chrono>
#include <climits>
#include <string>
#include <vector>

#include "LanDevice/tcp_client.h"
#include "common/Common.h"

namespace {

// Closes the request's connection whatever way the request ends.
class ConnectionScope {
public:
    // Holds only a reference, so the client must outlive the scope. It is created right after
    // connectFresh succeeds, so that each later return closes the connection.
    explicit ConnectionScope(tcp_client& client) : client_(client) {}
    ~ConnectionScope() { client_.close(); }
    ConnectionScope(const ConnectionScope&) = delete;
    ConnectionScope& operator=(const ConnectionScope&) = delete;

private:
    tcp_client& client_;
};

}  // namespace

TerminalDeviceWinCe_wi_fi::TerminalDeviceWinCe_wi_fi(ToolsSource tools)
    : tools_(std::move(tools)), client(std::make_unique<tcp_client>()) {}

// Defined here because the header only forward-declares tcp_client, and unique_ptr needs the
// complete type to delete it. The qualified call names this class's closeComm, as virtual dispatch
// would not reach a derived override from a destructor anyway.
TerminalDeviceWinCe_wi_fi::~TerminalDeviceWinCe_wi_fi() { TerminalDeviceWinCe_wi_fi::closeComm(); }

void TerminalDeviceWinCe_wi_fi::setIpAddress(const std::wstring& text) { address = Common::Convert::WC2MB(text); }

// Serves as a range check too: sendFile calls it with length 0 before connecting and again once
// the file size is known.
std::optional<LANRequest> TerminalDeviceWinCe_wi_fi::putRequest(int k, std::uint32_t length) {
    if (k > 4)
        return std::nullopt;
    return LANRequest::make(LANRequest::PutData, k, length);
}

// Table number 13, for example, is stored by setDbIndex as 12 and becomes GetDocument with index
// 2. No value means that getFile stops before it connects.
std::optional<LANRequest> TerminalDeviceWinCe_wi_fi::fetchRequest(int k) {
    if (k >= 0 && k <= 9)
        return LANRequest::make(LANRequest::GetDatabase, k);
    if (k >= 10 && k <= 39)
        return LANRequest::make(LANRequest::GetDocument, k - 10);
    return std::nullopt;
}

// Gives a request for every index, so clearTable has no range check of its own. Index 9 is still a
// database; index 10 is document 0.
LANRequest TerminalDeviceWinCe_wi_fi::clearRequest(int k) {
    if (k < 10)
        return LANRequest::make(LANRequest::ClearDatabase, k);
    return LANRequest::make(LANRequest::ClearDocument, k - 10);
}

// An empty address fails without touching the network, and a connect wait of 0 or less becomes one
// second. With `track` false the connected flag keeps its former value, as in pingDevice and
// clearTable. The flag records the result of the last tracked attempt: ConnectionScope closes the
// client without changing it.
bool TerminalDeviceWinCe_wi_fi::connectFresh(bool track) {
    client->close();
    const bool ok = !address.empty() &&
                    client->connectWithin(address, port, std::chrono::seconds(waits_.connect > 0 ? waits_.connect : 1)) == 0;
    if (track)
        setConnected(ok);
    return ok;
}

// A partial send counts as a failure, since the terminal could not interpret a cut header.
bool TerminalDeviceWinCe_wi_fi::sendHeader(const LANRequest& header) {
    const auto bytes = header.encode();
    return client->send(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())) ==
           static_cast<int>(bytes.size());
}

// The buffer is zeroed first, so bytes that did not arrive read as 0. A negative result from recv
// becomes 0, which lets callers test for 0 alone and cast the count to an unsigned size.
int TerminalDeviceWinCe_wi_fi::readAnswer(int seconds, AnswerBytes& bytes) {
    bytes.fill(0);
    const int received = client->recv(reinterpret_cast<char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr,
                                      seconds > 0 ? seconds : 1);
    return received > 0 ? received : 0;
}

// Call it after readAnswer gave 0 and before the ConnectionScope ends, because it tells a late
// answer from a lost connection by whether the client is still connected. A client error not
// listed here leaves the device's error as it was.
void TerminalDeviceWinCe_wi_fi::errHandler() {
    if (client->isConnected()) {
        setError(DeviceError::kServerTimeout);  // the connection stands, the answer did not come in time
        return;
    }
    switch (client->getLastError()) {
    case tcp_client::errNoSocket:
    case tcp_client::errBadAddressOrNotConnected:
    case tcp_client::errNoDatagramSocket: setError(DeviceError::kNoServer); break;
    case tcp_client::errNoDatagram: setError(DeviceError::kServerTimeout); break;
    case tcp_client::errNone: setError(DeviceError::kNoDataToSend); break;
    default: break;
    }
}

void TerminalDeviceWinCe_wi_fi::statusError(std::uint8_t status) {
    switch (status) {
    case LANRequest::NoTask: setError(DeviceError::kNoTask); break;
    case LANRequest::TerminalError: setError(DeviceError::kFileReadFailed); break;
    case LANRequest::Done:
    // Done comes here only from getFile, when the terminal reports success but announces no usable
    // length.
    case LANRequest::NoSuchData: setError(DeviceError::kNoLanData); break;
    default: setError(DeviceError::kUnknownDataFormat); break;
    }
}

// clearTable returns this result directly; sendFile and getFile ignore it and return their own
// failure value, 0.
int TerminalDeviceWinCe_wi_fi::otherRequestAnswered(const LANRequest& request, const LANRequest& answer) {
    return termDevice().failNamed(DeviceError::kAnswerNotForRequest,
                                  "Ответ терминала на запрос с индексом " + std::to_string(answer.index) +
                                      ", а запрошен индекс " + std::to_string(request.index) + "!");
}

int TerminalDeviceWinCe_wi_fi::initComm() {
    // Checked before connecting, so that absent settings are reported as such and not as a failed
    // connection.
    if (address.empty() || port == 0)
        return fail(DeviceError::kNoAddress);
    if (!connectFresh(true))
        return fail(DeviceError::kCantConnect);
    return 0;
}

int TerminalDeviceWinCe_wi_fi::closeComm() {
    client->close();
    setConnected(false);
    return 0;
}

int TerminalDeviceWinCe_wi_fi::pingDevice() {
    // Drops a connection that initComm may have left open, since connectFresh closes the client
    // first.
    if (!connectFresh(false))
        return fail(DeviceError::kCantConnect);
    client->close();
    return 0;
}

int TerminalDeviceWinCe_wi_fi::clearTable(int) {
    const LANRequest request = clearRequest(tableIndex);
    if (!connectFresh(false))
        return fail(DeviceError::kCantConnect);
    ConnectionScope scope(*client);
    if (!sendHeader(request))
        return fail(DeviceError::kTransferFailed);
    AnswerBytes bytes;
    const int received = readAnswer(waits_.answer, bytes);
    if (received == 0) {
        errHandler();
        return -1;
    }
    const auto answer = LANRequest::decode(bytes.data(), static_cast<std::size_t>(received));
    if (!answer || !answer->hasMagic())
        return fail(DeviceError::kUnknownDataFormat);
    if (!answer->answers(request))
        return otherRequestAnswered(request, *answer);
    // In an answer the command field carries the status.
    if (answer->command != LANRequest::Done) {
        statusError(answer->command);
        return -1;
    }
    return 0;
}

int TerminalDeviceWinCe_wi_fi::chooseDevice(std::wstring& chosenAddress, int& chosenPort) {
    PltTools::Itools* tools = tools_ ? tools_() : nullptr;
    if (tools == nullptr)
        return 0;
    // The interface list is fetched only while its first entry is empty; later calls reuse it. The
    // size passed is in bytes, not entries.
    if (net_iface[0].ip[0] == 0)
        tools->GetNetInterfaces(net_iface.data(), static_cast<int>(sizeof net_iface));
    int iface = interfaceIndex;
    const int row = tools->chooseDev(chosenAddress, chosenPort, iface);
    // Stored whatever row came back, so the next call starts from the interface this one ended
    // with.
    interfaceIndex = iface;
    return row;
}

int TerminalDeviceWinCe_wi_fi::sendFile(const std::string& localPath, const std::wstring&) {
    // Length 0 is a placeholder here: only the index matters, and a bad one is refused before any
    // connection is made.
    if (!putRequest(tableIndex, 0)) {
        setError(DeviceError::kBadLanTable);
        return 0;
    }
    if (!connectFresh(true)) {
        setError(DeviceError::kPortNotOpen);
        return 0;
    }
    ConnectionScope scope(*client);
    ExchangeFile file(localPath, ExchangeFile::Mode::Read);
    if (!file.ok()) {
        setError(DeviceError::kExchangeFileMissing);
        return 0;
    }
    const std::int64_t size = file.size();
    // Returns 0 without setting an error, so an empty file differs from a failure only by the
    // error state.
    if (size == 0)
        return 0;  // nothing to send
    if (size < 0) {
        setError(DeviceError::kFileReadFailed);
        return 0;
    }
    // The length field of the header has 32 bits: 4294967295 bytes still fit, one more would wrap
    // to 0.
    if (size > static_cast<std::int64_t>(UINT32_MAX)) {
        setError(DeviceError::kDataTooLong);
        return 0;
    }
    // The value is certain to exist, because the same index passed the check at the top and the
    // length plays no part in it.
    const LANRequest request = *putRequest(tableIndex, static_cast<std::uint32_t>(size));
    if (!sendHeader(request)) {
        setError(DeviceError::kTransferFailed);
        return 0;
    }
    std::vector<char> block(kBlockSize);
    std::int64_t sent = 0;
    for (;;) {
        // A file of 20000 bytes goes out as blocks of 8192, 8192 and 3616 bytes; the next read
        // gives 0 and ends the loop.
        const long n = file.read(block.data(), block.size());
        if (n < 0) {
            setError(DeviceError::kFileReadFailed);
            return 0;
        }
        if (n == 0)
            break;
        if (client->send(block.data(), static_cast<int>(n)) != static_cast<int>(n)) {
            setError(DeviceError::kTransferFailed);
            return 0;
        }
        sent += n;
    }
    // The answer to this put says whether the terminal took the file; a
    // refusal (any status but 0) sets no error of its own (finish tells).
    AnswerBytes bytes;
    const int received = readAnswer(waits_.putAnswer, bytes);
    if (received == 0) {
        errHandler();
        return 0;
    }
    const auto answer = LANRequest::decode(bytes.data(), static_cast<std::size_t>(received));
    // The index is compared only when the answer decodes and has the magic; any other answer is
    // judged by its status byte below.
    if (answer && answer->hasMagic() && !answer->answers(request)) {
        otherRequestAnswered(request, *answer);
        return 0;
    }
    // Byte 2 is the status, so at least three bytes must have come. The length test is needed
    // because the zeroed buffer could otherwise pass for a status of 0.
    if (received < 3 || bytes[2] != LANRequest::Done)
        return 0;
    // The count is 64-bit but the result is an int: 3000000000 bytes sent are returned as
    // 2147483647.
    return sent > INT_MAX ? INT_MAX : static_cast<int>(sent);
}

int TerminalDeviceWinCe_wi_fi::getFile(const std::wstring&, const std::string& localPath) {
    const auto request = fetchRequest(tableIndex);
    if (!request) {
        setError(DeviceError::kBadLanTable);
        return 0;
    }
    if (!connectFresh(true)) {
        setError(DeviceError::kPortNotOpen);
        return 0;
    }
    ConnectionScope scope(*client);
    // Opened only after the connection stands, so an unreachable terminal leaves the local path
    // untouched.
    ExchangeFile file(localPath, ExchangeFile::Mode::CreateNew);
    if (!file.ok()) {
        setError(DeviceError::kBadPath);
        return 0;
    }
    if (!sendHeader(*request)) {
        setError(DeviceError::kTransferFailed);
        return 0;
    }
    AnswerBytes bytes;
    const int received = readAnswer(waits_.answer, bytes);
    if (received == 0) {
        errHandler();
        return 0;
    }
    const auto answer = LANRequest::decode(bytes.data(), static_cast<std::size_t>(received));
    if (!answer || !answer->hasMagic()) {
        setError(DeviceError::kUnknownDataFormat);
        return 0;
    }
    if (!answer->answers(*request)) {
        otherRequestAnswered(*request, *answer);
        return 0;
    }
    // A status other than 0 fails the fetch whatever follows it: the data it
    // may carry are the terminal's words about it, no table.
    if (answer->command != LANRequest::Done || static_cast<std::int32_t>(answer->length) <= 0) {
        // Reached with status Done as well, when the length is 0 or negative as a signed number,
        // as 0x80000000 is; the error is then kNoLanData.
        statusError(answer->command);
        return 0;
    }
    // The limit is 268435456 bytes, and a length equal to it is accepted.
    if (answer->length > kMaxPayload) {
        setError(DeviceError::kUnknownDataFormat);
        return 0;
    }
    const std::uint32_t length = answer->length;
    std::vector<char> block(kBlockSize);
    std::uint32_t got = 0;
    while (got < length) {
        const std::uint32_t missing = length - got;
        // Never asks for more than the announced data, or the read would swallow the closing
        // header. For 10000 bytes it asks for at most 8192, and at the end only for what remains.
        const int want = static_cast<int>(missing < kBlockSize ? missing : kBlockSize);
        // May return fewer bytes than asked for. The wait applies to each piece, so a whole
        // transfer can take much longer than waits_.piece.
        const int n = client->recvSome(block.data(), want, nullptr, waits_.piece > 0 ? waits_.piece : 1);
        if (n < 0) {
            setError(DeviceError::kTerminalSideError);
            return 0;
        }
        if (n == 0)
            break;
        if (!file.writeAll(block.data(), static_cast<std::size_t>(n))) {
            setError(DeviceError::kFileWriteFailed);
            return 0;
        }
        got += static_cast<std::uint32_t>(n);
    }
    if (got < length) {
        // The file broke off: the connection closed, or a piece did not come in time.
        setError(client->isConnected() ? DeviceError::kServerTimeout : DeviceError::kTerminalSideError);
        return 0;
    }
    AnswerBytes closing;
    // The count may be 0; closesData then gets an empty header, so an absent one and a wrong one
    // are judged by the same test.
    const int closed = readAnswer(waits_.piece, closing);
    if (!LANRequest::closesData(closing.data(), static_cast<std::size_t>(closed))) {
        termDevice().failNamed(DeviceError::kDataNotClosed,
                               "Терминал объявил " + std::to_string(length) +
                                   " байт данных, но после них нет заключительного заголовка!");
        return 0;
    }
    // Closed explicitly so that a failure on closing fails the fetch instead of passing unnoticed.
    if (!file.close()) {
        setError(DeviceError::kFileWriteFailed);
        return 0;
    }
    return 1;
}
