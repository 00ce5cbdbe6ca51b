// The Wi-Fi component's library loaded as the host loads it, with the helpers
// its tests share: method and property numbers, a started server on a free
// loopback port, answers with the optional values omitted as the host omits
// them, and waits for the host's events.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "HostLoader.h"
#include "NetTestSupport.h"
#include "WifiTerminal.h"

namespace pellixtest {

using testhost::CallResult;
using testhost::HostValue;
using testhost::Text;

enum Method : long {
    kGetVersion = 0,
    kAttach,
    kDetach,
    kPing,
    kAnswer,
    kAnswerWithPass,
    kGetData,
    kGetDataSN,
    kGetProperties,
    kSetProperties,
    kSendMessage,
    kSendWarning,
};

enum Property : long { kEnabled = 0, kResult, kResultDescription, kSaveMethod, kPort, kDebug };

const std::string S1 = "\x01";
const std::string S2 = "\x02";
const std::string CR = "\x0D";

// An omitted optional parameter, as the host passes it.
inline HostValue omitted() { return HostValue::error(); }
inline HostValue text(const Text& t) { return HostValue::string(t); }
inline HostValue bytes(const std::string& b) { return HostValue::byteString(b); }

class PellixHost {
public:
    PellixHost();
    ~PellixHost();
    PellixHost(const PellixHost&) = delete;
    PellixHost& operator=(const PellixHost&) = delete;

    testhost::Component& component() { return *component_; }
    BaseNativeAPI::IComponentBase* object() { return component_->object(); }

    CallResult call(long method, const std::vector<HostValue>& params) const { return component_->call(method, params); }
    bool setProp(long index, const HostValue& value) const { return component_->setProp(index, value); }
    HostValue prop(long index) const;

    // Sets Port to a free port (as a text) and attaches (the port set with
    // usePort, if any); true when the server runs.
    bool start();
    // Starts the server by `start` (it sets the port it is given, as a text,
    // and starts the server there) on a port of nettest::startOnFreePort:
    // started when `start` gives true and no error came to the host. What a
    // start on a port that another program took reported is forgotten. The
    // port, or 0.
    int startOn(const std::function<bool(int port)>& start);
    bool setPortProp(int port) const { return setProp(kPort, text(testhost::fromWide(std::to_wstring(port)))); }
    int port() const { return port_; }
    void usePort(int port) { port_ = port; }

    // Answer: the serial number, then the given values; the rest omitted.
    CallResult answer(const Text& serial, const std::vector<HostValue>& values = {}) const;
    // AnswerWithPass: the values (padded with omitted ones to 8) and the two pass values.
    CallResult answerWithPass(const Text& serial, std::vector<HostValue> values, const HostValue& pass1,
                              const HostValue& pass2) const;
    CallResult getData(const Text& serial) const;
    CallResult sendMessage(const Text& serial, const Text& message) const {
        return call(kSendMessage, {text(serial), text(message)});
    }

    // Waits until `count` events came (10 s at most).
    bool waitEvents(std::size_t count, int timeoutMs = 10000) const { return connection.waitForEvents(count, timeoutMs); }
    testhost::RecordingConnection::Event event(std::size_t index) const;

    // Declared before the library: they outlive the component's threads,
    // which end when the library is unloaded.
    testhost::MemoryLedger memory;
    testhost::RecordingConnection connection;

private:
    std::unique_ptr<testhost::AddInLibrary> library_;
    std::unique_ptr<testhost::Component> component_;
    int port_ = 0;
};

// A terminal connected to the host's port (fails the test when it cannot).
std::unique_ptr<sim::WifiTerminal> connectTerminal(const PellixHost& host, const std::string& serial);

// The component's debug log, /tmp/Pellix_debug.log, is the one sign a host
// has that the server thread has taken a packet in (queued it and woken the
// event worker) before the packet's event comes: the server thread writes
// the packet's lines ("...][onDataReceived]: Terminal: <serial>") after
// that. Every program that makes the object writes that file and empties it:
// a program of these tests takes a /tmp of its own as it starts (before any
// thread). False where the system gives it none (the reason on stderr).
bool hasOwnTmp();
// Waits (10 s at most) until the log holds the text.
bool logShows(const std::string& text);

}  // namespace pellixtest
