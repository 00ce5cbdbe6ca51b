/*
 * Hosts the component's library inside a test program and turns its raw method calls into short
 * helpers. A start goes through nettest::startOnFreePort, and an attempt counts only when it
 * reports success and the connection recorded no new error. Calls go out with their parameter
 * lists filled up to a fixed length per method. The choice of /tmp is made during static
 * initialisation, so it is settled before a test can load the library or read the log.
 */
#include "PellixRig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "OwnTmp.h"
#include "server_ports.h"

namespace pellixtest {

namespace {

// Before any thread: another test program that makes the object at the same
// time (another build's, or another run's) would write the same file.
const bool g_ownTmp = [] {
    std::string why;
    if (testhost::useOwnTmp(why))
        return true;
    std::fprintf(stderr, "the machine's /tmp is used (%s): the tests that read the debug log are skipped\n",
                 why.c_str());
    return false;
}();

}  // namespace

bool hasOwnTmp() { return g_ownTmp; }

bool logShows(const std::string& text) {
    // The file is opened afresh and read whole each time, so lines added since the last look are
    // found. A log that cannot be opened reads as empty and the wait goes on.
    return nettest::eventually([&] {
        std::ifstream in("/tmp/Pellix_debug.log", std::ios::binary);
        std::ostringstream log;
        log << in.rdbuf();
        return log.str().find(text) != std::string::npos;
    });
}

PellixHost::PellixHost()
    : library_(std::make_unique<testhost::AddInLibrary>(PELLIX_PATH)),
      component_(std::make_unique<testhost::Component>(*library_, u"Pellix", memory, connection)) {}

PellixHost::~PellixHost() {
    // The component's code lives in the library, so it has to be released first.
    component_.reset();
    library_.reset();  // the object goes with the library: its server and worker stop
    EXPECT_TRUE(memory.clean()) << memory.report();
}

HostValue PellixHost::prop(long index) const {
    HostValue value;
    EXPECT_TRUE(component_->getProp(index, value)) << index;
    return value;
}

bool PellixHost::start() {
    const auto attach = [this](int port) {
        if (!setPortProp(port))
            return false;
        // Both the call itself and the value it returns must say success.
        const CallResult attached = call(kAttach, {});
        return attached.ok && attached.result == HostValue::boolean(true);
    };
    // A successful search stores its port too, so a second start() attaches to the same port and
    // does not search again.
    if (port_ != 0)
        return attach(port_);
    port_ = startOn(attach);
    return port_ != 0;
}

int PellixHost::startOn(const std::function<bool(int port)>& start) {
    return nettest::startOnFreePort([&](int port) {
        const std::size_t before = connection.errorsSnapshot().size();
        if (start(port) && connection.errorsSnapshot().size() == before)
            return true;
        // Errors are dropped only when the port proves taken; after any other failure they stay
        // for the test to see.
        if (net_port_in_use(port))
            connection.forgetErrorsAfter(before);
        return false;
    });
}

CallResult PellixHost::answer(const Text& serial, const std::vector<HostValue>& values) const {
    std::vector<HostValue> params{text(serial)};
    params.insert(params.end(), values.begin(), values.end());
    // Nine is the serial number and eight values: two given values leave six omitted ones. Values
    // beyond the eighth would be cut off.
    params.resize(9, omitted());
    return call(kAnswer, params);
}

CallResult PellixHost::answerWithPass(const Text& serial, std::vector<HostValue> values, const HostValue& pass1,
                                      const HostValue& pass2) const {
    // Padding comes before the pass values are added, which keeps them in the last two of the
    // eleven places however few values are given.
    values.resize(8, omitted());
    std::vector<HostValue> params{text(serial)};
    params.insert(params.end(), values.begin(), values.end());
    params.push_back(pass1);
    params.push_back(pass2);
    return call(kAnswerWithPass, params);
}

CallResult PellixHost::getData(const Text& serial) const {
    std::vector<HostValue> params{text(serial)};
    params.resize(11, HostValue::empty());
    return call(kGetData, params);
}

testhost::RecordingConnection::Event PellixHost::event(std::size_t index) const {
    const auto events = connection.eventsSnapshot();
    if (index >= events.size())
        throw std::out_of_range("no event " + std::to_string(index));
    return events[index];
}

std::unique_ptr<sim::WifiTerminal> connectTerminal(const PellixHost& host, const std::string& serial) {
    auto terminal = std::make_unique<sim::WifiTerminal>(serial);
    // EXPECT_TRUE marks the failure but does not stop the test, so the caller still gets a
    // terminal, though not a connected one.
    EXPECT_TRUE(terminal->connect(host.port())) << "port " << host.port();
    return terminal;
}

}  // namespace pellixtest
