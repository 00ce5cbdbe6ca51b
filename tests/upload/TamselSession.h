// libtamsel loaded as the host loads it, with the calls an upload needs:
// settings, Open, UploadTable in portions, GetLastError. Used by the upload
// tests, the upload benchmark and the demo program (no test framework here).
#pragma once

#include <string>
#include <vector>

#include "HostLoader.h"

namespace uploadtest {

using testhost::CallResult;
using testhost::HostValue;
using testhost::Text;

inline Text u16(const std::string& ascii) { return Text(ascii.begin(), ascii.end()); }

// UTF-8 to host text (the tests and the demo write their goods names in UTF-8).
inline Text fromUtf8(const std::string& s) {
    Text out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = c;
        std::size_t n = 1;
        if (c >= 0xF0) { cp = c & 0x07u; n = 4; }
        else if (c >= 0xE0) { cp = c & 0x0Fu; n = 3; }
        else if (c >= 0xC0) { cp = c & 0x1Fu; n = 2; }
        for (std::size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

struct LastError {
    long code = 0;
    Text text;
    std::string utf8() const { return testhost::toUtf8(text); }
};

class TamselSession {
public:
    explicit TamselSession(const std::string& libraryPath, const Text& locale = u"en_US")
        : library(libraryPath), component(library, u"Tamsel", memory, connection) {
        component.setLocale(locale);
    }
    TamselSession(const TamselSession&) = delete;
    TamselSession& operator=(const TamselSession&) = delete;

    CallResult call(const Text& method, const std::vector<HostValue>& params) {
        return component.call(method, params);
    }
    bool ok(const Text& method, const std::vector<HostValue>& params) { return call(method, params).result.flag; }

    bool set(const Text& key, const HostValue& value) {
        return ok(u"SetParameter", {HostValue::string(key), value});
    }
    bool setText(const Text& key, const std::string& utf8) { return set(key, HostValue::string(fromUtf8(utf8))); }
    bool setNumber(const Text& key, long value) { return set(key, HostValue::i4(static_cast<int32_t>(value))); }
    bool setFlag(const Text& key, bool value) { return set(key, HostValue::boolean(value)); }

    // Open with the current settings: the device ID, or -1.
    long open() {
        const CallResult result = call(u"Open", {HostValue::i4(-1)});
        return result.result.flag ? static_cast<long>(result.params.at(0).integer) : -1;
    }
    bool close(long id) { return ok(u"Close", {HostValue::i4(static_cast<int32_t>(id))}); }

    // One portion: mark "first", "regular" or "last".
    bool upload(long id, const Text& goodsXml, const Text& mark) {
        return ok(u"UploadTable", {HostValue::i4(static_cast<int32_t>(id)), HostValue::string(goodsXml),
                                   HostValue::string(mark)});
    }

    LastError lastError() {
        const CallResult result = call(u"GetLastError", {HostValue::empty()});
        return LastError{static_cast<long>(result.result.integer), result.params.empty() ? Text() : result.params[0].text};
    }

    testhost::MemoryLedger memory;
    testhost::RecordingConnection connection;
    testhost::AddInLibrary library;
    testhost::Component component;
};

// A goods XML portion of records [from, to): barcode, name, price, quantity.
// `name(i)` gives the UTF-8 name of record i.
template <class NameFn>
Text goodsXml(int from, int to, NameFn name) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Table FullLoad=\"true\">\n";
    for (int i = from; i < to; ++i) {
        char code[32];
        std::snprintf(code, sizeof code, "46%011d", i);
        xml += std::string("<Record BarCode=\"") + code + "\" Name=\"" + name(i) + "\" Price=\"" +
               std::to_string(i % 1000) + ".50\" Quantity=\"" + std::to_string(i % 97) + "\"/>\n";
    }
    xml += "</Table>\n";
    return fromUtf8(xml);
}

}  // namespace uploadtest
