// Drives the stream event library in a test: passes until a condition holds
// (bounded in time), and listeners that record what they were told.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dyad.h"

namespace dyadtest {

// An echo server: every received chunk goes back on the same stream
// (echoAccept is the listener of the accepting stream).
inline void echoData(dyad_Event* e) { dyad_write(e->stream, e->data, e->size); }
inline void echoAccept(dyad_Event* e) { dyad_addListener(e->remote, DYAD_EVENT_DATA, &echoData, nullptr); }

// One event as a listener saw it.
struct Seen {
    int type;
    dyad_Stream* stream;
    dyad_Stream* remote;
    std::string msg;
    std::string data;
};

// Records every event of the types it is attached for.
struct Recorder {
    std::vector<Seen> seen;

    static void callback(dyad_Event* e) {
        auto* self = static_cast<Recorder*>(e->udata);
        self->seen.push_back({e->type, e->stream, e->remote, e->msg != nullptr ? e->msg : "",
                              e->data != nullptr ? std::string(e->data, static_cast<std::size_t>(e->size)) : ""});
    }
    void attach(dyad_Stream* s, std::initializer_list<int> types) {
        for (int t : types)
            dyad_addListener(s, t, &Recorder::callback, this);
    }
    std::size_t count(int type) const {
        std::size_t n = 0;
        for (const Seen& s : seen)
            n += s.type == type ? 1 : 0;
        return n;
    }
    std::vector<Seen> of(int type) const {
        std::vector<Seen> out;
        for (const Seen& s : seen) {
            if (s.type == type)
                out.push_back(s);
        }
        return out;
    }
    // The bytes of every data (or line) event, joined.
    std::string joined(int type = DYAD_EVENT_DATA) const {
        std::string out;
        for (const Seen& s : seen) {
            if (s.type == type)
                out += s.data;
        }
        return out;
    }
};

// Passes of dyad_update until `done` holds or `seconds` have passed.
inline bool pumpUntil(const std::function<bool()>& done, double seconds = 20) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        dyad_update();
    }
    return true;
}

inline void pumpPasses(int passes) {
    for (int i = 0; i < passes; ++i)
        dyad_update();
}

// A stream listening on 127.0.0.1 at a free port.
inline dyad_Stream* listenOnLoopback(int backlog = 256) {
    dyad_Stream* s = dyad_newStream();
    if (dyad_listenEx(s, "127.0.0.1", 0, 1, backlog) != 0)
        return nullptr;
    return s;
}

// Every test starts and ends with an empty library. The shutdown at the end
// still calls listeners (close, destroy): what they record into is kept here
// and outlives it.
class Fresh {
public:
    Fresh() {
        dyad_init();
        dyad_setUpdateTimeout(0.01);
        dyad_setTickInterval(1.0);
    }
    ~Fresh() { dyad_shutdown(); }
    Fresh(const Fresh&) = delete;
    Fresh& operator=(const Fresh&) = delete;

    template <class T, class... Args>
    T& keep(Args&&... args) {
        auto kept = std::make_shared<T>(std::forward<Args>(args)...);
        kept_.push_back(kept);
        return *kept;
    }

private:
    std::vector<std::shared_ptr<void>> kept_;
};

}  // namespace dyadtest
