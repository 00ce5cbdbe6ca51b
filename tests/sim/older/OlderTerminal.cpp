#include "OlderTerminal.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "device/OlderFrame.h"

namespace older {

bool Fault::parse(const std::string& text, Fault& out) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos || parts.size() == 3) {
            if (colon != std::string::npos)
                parts.push_back(text.substr(colon + 1));
            break;
        }
        start = colon + 1;
    }
    if (parts.size() < 2)
        return false;
    static const std::pair<const char*, Kind> kinds[] = {
        {"silence", Silence}, {"nak", Nak}, {"badcrc", BadChecksum}, {"answer", Answer}, {"garbage", Garbage},
        {"partial", Partial}, {"late", Late}};
    bool known = false;
    for (const auto& k : kinds) {
        if (parts[0] == k.first) {
            out.kind = k.second;
            known = true;
        }
    }
    out.count = std::atoi(parts[1].c_str());
    out.prefix = parts.size() > 2 ? parts[2] : std::string();
    out.word = parts.size() > 3 ? parts[3] : std::string();
    return known && out.count > 0 && ((out.kind != Answer && out.kind != Late) || !out.word.empty());
}

void OlderTerminal::addFault(const Fault& fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back(fault);
}

std::vector<Exchange> OlderTerminal::log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

std::vector<std::string> OlderTerminal::commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const Exchange& e : log_)
        out.push_back(e.command);
    return out;
}

void OlderTerminal::clearLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
}

TerminalState OlderTerminal::state() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

void OlderTerminal::setState(const TerminalState& state) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = state;
}

std::string OlderTerminal::command(const std::string& text) {
    unsigned lateMs = 0;
    std::string out = answer(text, lateMs);
    // The line's thread waits: what the host sends meanwhile waits its turn.
    if (lateMs != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
    return out;
}

std::string OlderTerminal::answer(const std::string& text, unsigned& lateMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    bool spoil = false;
    bool handled = false;
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (text.compare(0, it->prefix.size(), it->prefix) != 0)
            continue;
        const Fault f = *it;
        if (--it->count == 0)
            faults_.erase(it);
        switch (f.kind) {
        case Fault::Silence: handled = true; break;
        case Fault::Nak: out = "NAK\r", handled = true; break;
        case Fault::Answer: out = f.word + "\r", handled = true; break;
        case Fault::Garbage: out = std::string(300, 'x'), handled = true; break;
        case Fault::Partial: out = f.word.empty() ? std::string("x") : f.word, handled = true; break;
        case Fault::BadChecksum: spoil = true; break;
        case Fault::Late: lateMs = static_cast<unsigned>(std::atoi(f.word.c_str())); break;
        }
        break;
    }
    if (!handled)
        out = reply(text, spoil);
    if (log_.size() < 1000000)
        log_.push_back({text, out});
    return out;
}

std::vector<std::string>* OlderTerminal::table(char kind, int number) {
    if (kind == 'B' && number >= 1 && number <= 3)
        return &state_.databases[static_cast<std::size_t>(number - 1)];
    if (kind == 'F' && number >= 0 && number <= 9)
        return &state_.documents[static_cast<std::size_t>(number)];
    return nullptr;
}

std::string OlderTerminal::reply(const std::string& text, bool spoil) {
    auto is = [&](const char* p) { return text.compare(0, std::char_traits<char>::length(p), p) == 0; };
    auto number = [&](std::size_t at) { return text.size() > at ? text[at] - '0' : -1; };
    if (text == "PNG")
        return "ACK\r";
    if (text == "GFM")
        return std::to_string(state_.freeMemory) + "\r";
    if (text == "GSN")
        return state_.serial + "\r";
    if (text == "GST")
        return state_.clock + "\r";
    if (is("SST")) {
        if (text.size() != 17)
            return "ERR\r";
        state_.clock = text.substr(3);
        return "OK\r";
    }
    if (text == "GCS")
        return state_.stateText + "\r";
    if (is("GVD"))
        return state_.versionReply + "\r";
    if (is("GDC")) {
        std::vector<std::string>* t = table('F', number(3));
        return t ? std::to_string(t->size()) + "\r" : "NAK\r";
    }
    if (is("GRC")) {
        const int db = number(3);
        std::vector<std::string>* t = table('B', db);
        if (!t)
            return "NAK\r";
        return state_.defined[static_cast<std::size_t>(db - 1)] ? std::to_string(t->size()) + "\r" : "NTD\r";
    }
    if (is("CDF")) {
        const int db = number(3);
        const int field = number(4);
        std::vector<std::string>* t = table('B', db);
        if (!t)
            return "NAK\r";
        if (!state_.defined[static_cast<std::size_t>(db - 1)])
            return "NTD\r";
        if (field < 1 || field > 8)
            return "NTF\r";
        for (std::string& record : *t) {
            // Empties field `field` of every record.
            std::size_t start = 0;
            for (int f = 1; f < field && start != std::string::npos; ++f) {
                start = record.find(state_.separator, start);
                if (start != std::string::npos)
                    ++start;
            }
            if (start == std::string::npos || start > record.size())
                continue;
            const std::size_t end = record.find(state_.separator, start);
            record.erase(start, end == std::string::npos ? std::string::npos : end - start);
        }
        return "OK\r";
    }
    if (is("CDC")) {
        std::vector<std::string>* t = table('F', number(3));
        if (!t)
            return "NAK\r";
        t->clear();
        return "OK\r";
    }
    if (is("CDB")) {
        const int db = number(3);
        std::vector<std::string>* t = table('B', db);
        if (!t)
            return "NAK\r";
        if (!state_.defined[static_cast<std::size_t>(db - 1)])
            return "NTD\r";
        t->clear();
        return "OK\r";
    }
    if (text == "OVER") {
        uploadLastDigit_ = -1;
        loading_ = false;
        downloadTable_.clear();
        return "ACK\r";
    }
    if (is("UDB") || is("PDB"))
        return upload(text);
    if (is("GDB") || is("GDF") || text == "NAK")
        return download(text, spoil);
    return "ERR\r";
}

std::string OlderTerminal::upload(const std::string& frame) {
    const OlderFrame::Upload u = OlderFrame::decodeUpload(frame);
    if (!u.ok)
        return "NAK\r";
    std::vector<std::string>* t = table('B', u.table);
    if (!t || !state_.defined[static_cast<std::size_t>(u.table - 1)])
        return "NTD\r";
    const std::string ack = "ACK" + std::to_string(u.sequenceDigit) + "\r";
    if (u.sequenceDigit == uploadLastDigit_)
        return ack;  // the host lost the ACK and sends the record again
    const int expected = (uploadLastDigit_ + 1) % 10;
    if (u.sequenceDigit != expected)
        return "ERR\r";
    if (!u.update && !loading_) {
        t->clear();
        loading_ = true;
    }
    if (u.update) {
        const std::string key = u.record.substr(0, u.record.find(state_.separator));
        bool replaced = false;
        for (std::string& r : *t) {
            if (r.substr(0, r.find(state_.separator)) == key) {
                r = u.record;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            if (t->size() >= state_.capacity)
                return "FULL\r";
            t->push_back(u.record);
        }
    } else {
        if (t->size() >= state_.capacity)
            return "FULL\r";
        t->push_back(u.record);
    }
    uploadLastDigit_ = u.sequenceDigit;
    return ack;
}

std::string OlderTerminal::download(const std::string& text, bool spoil) {
    auto spoiled = [&](std::string answer) {
        if (spoil && answer.size() >= 3)
            answer[answer.size() - 3] = static_cast<char>(answer[answer.size() - 3] ^ 0x01);
        return answer;
    };
    if (text == "NAK")
        return lastAnswer_.empty() ? std::string("ERR\r") : spoiled(lastAnswer_);
    if (text.size() < 5)
        return "ERR\r";
    const char kind = text[2];
    const int digit = text.back() - '0';
    const int number = std::atoi(text.substr(3, text.size() - 4).c_str());
    std::vector<std::string>* t = table(kind, number);
    if (!t)
        return "NTD\r";
    if (kind == 'B' && !state_.defined[static_cast<std::size_t>(number - 1)])
        return "NTD\r";
    const std::string name = text.substr(0, text.size() - 1);
    if (name != downloadTable_ || (digit != downloadLastDigit_ && digit != (downloadLastDigit_ + 1) % 10)) {
        downloadTable_ = name;  // a new download
        cursor_ = 0;
        downloadLastDigit_ = -1;
        lastAnswer_.clear();
    }
    if (digit == downloadLastDigit_ && !lastAnswer_.empty())
        return spoiled(lastAnswer_);
    if (cursor_ >= t->size()) {
        downloadTable_.clear();
        lastAnswer_.clear();
        downloadLastDigit_ = -1;
        return "OVER\r";
    }
    lastAnswer_ = OlderFrame::downloadAnswer(digit, (*t)[cursor_++]);
    downloadLastDigit_ = digit;
    return spoiled(lastAnswer_);
}

std::string OlderTerminal::printable(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 && c != '\t') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string OlderTerminal::dump() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::ostringstream out;
    for (std::size_t i = 0; i < 3; ++i) {
        out << "database " << i + 1 << (state_.defined[i] ? "" : " (not defined)") << ": "
            << state_.databases[i].size() << " records\n";
        for (const std::string& r : state_.databases[i])
            out << "  [" << printable(r) << "]\n";
    }
    for (std::size_t i = 0; i < 10; ++i) {
        if (state_.documents[i].empty())
            continue;
        out << "document " << i << ": " << state_.documents[i].size() << " records\n";
        for (const std::string& r : state_.documents[i])
            out << "  [" << printable(r) << "]\n";
    }
    out << "clock " << state_.clock << "\n";
    return out.str();
}

}  // namespace older
