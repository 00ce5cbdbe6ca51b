// libtamsel loaded as the host loads it, with the calls the registry and WQT
// suites make over and over: a setting, a method by name, the last error.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostLoader.h"

namespace rig {

using testhost::CallResult;
using testhost::HostValue;
using testhost::Text;

// Serial timeout of the tests' devices (ms): short, so that silent reads stay cheap.
constexpr int kDelayMs = 20;

inline std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

struct LastError {
    long code = 0;
    Text text;
};

class TamselHost {
public:
    TamselHost() : library(TAMSEL_PATH), component(library, u"Tamsel", memory, connection) {}
    ~TamselHost() { EXPECT_TRUE(memory.clean()) << memory.report(); }
    TamselHost(const TamselHost&) = delete;
    TamselHost& operator=(const TamselHost&) = delete;

    // The method's call; the host-side call itself must go through.
    CallResult call(const Text& method, const std::vector<HostValue>& params) {
        CallResult result = component.call(method, params);
        EXPECT_TRUE(result.ok) << testhost::toUtf8(method);
        return result;
    }
    // The bool the method returned.
    bool ok(const Text& method, const std::vector<HostValue>& params = {}) {
        const CallResult result = call(method, params);
        EXPECT_EQ(result.result.type, BaseNativeAPI::VTYPE_BOOL) << testhost::toUtf8(method);
        return result.result.flag;
    }
    void set(const Text& key, const HostValue& value) {
        const CallResult result = call(u"SetParameter", {HostValue::string(key), value});
        EXPECT_TRUE(result.result.flag) << testhost::toUtf8(key);
    }
    void setText(const Text& key, const std::string& value) { set(key, HostValue::string(u16(value))); }
    void setNumber(const Text& key, long value) { set(key, HostValue::i4(static_cast<int32_t>(value))); }

    // Open with the current settings: the new ID, or -1 when it failed.
    long open() {
        const CallResult result = call(u"Open", {HostValue::i4(-1)});
        if (!result.result.flag)
            return -1;
        return static_cast<long>(result.params[0].integer);
    }
    // WQTOpenComStr on a port name: the new ID, or -1.
    long openComStr(const std::string& port) {
        const CallResult result =
            call(u"WQTOpenComStr", {HostValue::string(u16(port)), HostValue::i4(115200), HostValue::i4(0),
                                     HostValue::i4(-1)});
        if (!result.result.flag)
            return -1;
        return static_cast<long>(result.params[3].integer);
    }

    LastError lastError() {
        const CallResult result = call(u"GetLastError", {HostValue::empty()});
        return LastError{static_cast<long>(result.result.integer), result.params.at(0).text};
    }

    // A DOS terminal on the serial line `port`, as the host configures one.
    void configureSerial(const std::string& port, long model = 1) {
        setNumber(u"DeviceModel", model);
        setText(u"COMPort", port);
        setNumber(u"Delay", kDelayMs);
    }

    testhost::AddInLibrary library;
    testhost::MemoryLedger memory;
    testhost::RecordingConnection connection;
    testhost::Component component;
};

}  // namespace rig
