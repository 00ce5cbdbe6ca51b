// tamsel_d_x86_64.dll loaded as the host loads it (the test host's
// hand-laid interface tables), with the calls the Windows suites make over
// and over: settings, Open, uploads and downloads, the last error.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "HostLoader.h"
#include "WinRig.h"

namespace windll {

using testhost::CallResult;
using testhost::HostValue;
using testhost::Text;

// Serial timeout of the tests' devices (ms).
constexpr long kDelayMs = 50;

// The DLL as the Windows program finds it.
inline std::string dllPath() { return winrig::windowsPath(TAM_TAMSEL_DLL); }
// Its test build (tests/host/tamsel_hooks), which takes TamselTestHook.
inline std::string testHooksDllPath() { return winrig::windowsPath(TAM_TAMSEL_TESTHOOKS_DLL); }

inline Text u16(const std::string& ascii) { return Text(ascii.begin(), ascii.end()); }
// Host text of a wide text (Windows: UTF-16 already).
inline Text host(const std::wstring& text) { return Text(text.begin(), text.end()); }
inline std::wstring wide(const Text& text) { return std::wstring(text.begin(), text.end()); }

struct LastError {
    long code = 0;
    std::wstring text;
};

class Driver {
public:
    explicit Driver(const Text& locale = u"en_US", const std::string& path = dllPath())
        : library(path), component(library, u"Tamsel", memory, connection) {
        component.setLocale(locale);
    }
    ~Driver() { EXPECT_TRUE(memory.clean()) << memory.report(); }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    CallResult call(const Text& method, const std::vector<HostValue>& params) {
        CallResult result = component.call(method, params);
        EXPECT_TRUE(result.ok) << testhost::toUtf8(method);
        return result;
    }
    bool ok(const Text& method, const std::vector<HostValue>& params = {}) { return call(method, params).result.flag; }

    void set(const std::string& key, const HostValue& value) {
        EXPECT_TRUE(call(u"SetParameter", {HostValue::string(u16(key)), value}).result.flag) << key;
    }
    void setNumber(const std::string& key, long value) { set(key, HostValue::i4(static_cast<int32_t>(value))); }
    void setText(const std::string& key, const std::string& ascii) { set(key, HostValue::string(u16(ascii))); }
    void setFlag(const std::string& key, bool value) { set(key, HostValue::boolean(value)); }

    // Open with the current settings: the new ID, or -1.
    long open() {
        const CallResult r = call(u"Open", {HostValue::i4(-1)});
        return r.result.flag ? static_cast<long>(r.params[0].integer) : -1;
    }
    bool close(long id) { return ok(u"Close", {HostValue::i4(static_cast<int32_t>(id))}); }
    // One portion of goods XML: mark "first", "regular" or "last".
    bool upload(long id, const std::wstring& goodsXml, const std::string& mark) {
        return ok(u"UploadTable", {HostValue::i4(static_cast<int32_t>(id)), HostValue::string(host(goodsXml)),
                                   HostValue::string(u16(mark))});
    }
    // DownloadTable: true and the table XML, or false.
    bool download(long id, std::string& xml) {
        const CallResult r = call(u"DownloadTable", {HostValue::i4(static_cast<int32_t>(id)), HostValue::empty()});
        if (!r.result.flag)
            return false;
        xml = r.params[1].bytes;
        return true;
    }
    // WQTOpenComStr: the new ID, or -1.
    long openCom(const std::string& port) {
        const CallResult r = call(u"WQTOpenComStr", {HostValue::string(u16(port)), HostValue::i4(115200),
                                                     HostValue::i4(0), HostValue::i4(-1)});
        return r.result.flag ? static_cast<long>(r.params[3].integer) : -1;
    }
    // A WQT method of one text (a file path).
    bool withPath(const Text& method, const std::wstring& path) { return ok(method, {HostValue::string(host(path))}); }

    // A setting of unattended runs (the test build only): "mount-table",
    // "file-dialog-answer"; an empty value restores the library's own.
    void hook(const char* name, const std::string& value) { library.testHook(name, value); }

    LastError lastError() {
        const CallResult r = call(u"GetLastError", {HostValue::empty()});
        return LastError{static_cast<long>(r.result.integer), wide(r.params.at(0).text)};
    }

    void configureSerial(const std::string& com) {
        setNumber("DeviceModel", 1);
        setText("COMPort", com);
        setNumber("Delay", kDelayMs);
    }
    void configureLan(int port) {
        setNumber("DeviceModel", 2);
        setText("LANIPAddr", "127.0.0.1");
        setNumber("LANTCPPort", port);
        setNumber("LANDelimeterDB", ';');
        setNumber("LANDelimeterDF", ';');
    }
    void configureRelay(int port) {
        setNumber("DeviceModel", 1);
        setText("COMPort", "ZRC");
        setText("RDPServerAddr", "127.0.0.1");
        setNumber("RDPServerPort", port);
    }

    testhost::MemoryLedger memory;
    testhost::RecordingConnection connection;
    testhost::AddInLibrary library;
    testhost::Component component;
};

}  // namespace windll
