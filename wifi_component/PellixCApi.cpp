// The component's C interface (include/pellix.h): each function builds the
// parameter list of the matching method of the Pellix object, calls it and
// turns the result into an integer. External mode: the object made here
// gives its events to the program's callback (or, on Windows, to a window),
// keeps each packet under its event id until the program answers it, and
// answers exactly that packet. No exception leaves an export: it becomes the
// object's last error.
#define PELLIX_BUILD
#include "include/pellix.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Pellix.h"
#include "PellixLog.h"
#include "addin/LibraryEnd.h"
#include "addin/StringConvert.h"

namespace {

// Set once the library has ended the program's objects (the keeper below is
// destroyed): every handle is dead from then on. A plain value, ready before
// any code runs and never destroyed.
std::atomic<bool> g_objectsEnded{false};

// The handle's object; null for null and once the library has ended.
Pellix* objectOf(PellixObject* handle) {
    return g_objectsEnded.load() ? nullptr : reinterpret_cast<Pellix*>(handle);
}

// ---------------------------------------------------------------- texts

// A program's text as the wide text the methods take; null is empty.
std::wstring wideOf(const wchar_t* text) { return text != nullptr ? std::wstring(text) : std::wstring(); }
std::wstring wideOf(const char* text) {
    return text != nullptr ? StringConvert::AnsiToUnicode(text) : std::wstring();
}

// A stored narrow text as the program receives it: the bytes unchanged, or
// the wide text they decode to ("" when they do not).
template <class Char>
std::basic_string<Char> outputOf(const std::string& stored);
template <>
std::string outputOf<char>(const std::string& stored) {
    return stored;
}
template <>
std::wstring outputOf<wchar_t>(const std::string& stored) {
    return StringConvert::AnsiToUnicode(stored);
}

// How large the program makes each text output (pellix.h): the texts the
// component keeps fit them whole.
static_assert(PELLIX_SERIAL_NUMBER_SIZE == wqt::kMaxText + 1 && PELLIX_FIELD_SIZE == wqt::kMaxText + 1,
              "a serial number or field the component keeps fits its buffer");
static_assert(PELLIX_EVENT_SIZE == sizeof "Insert", "the longest command name fits its buffer");

// The text and its terminator, at most `room` characters in all.
template <class Char>
void copyOut(const std::basic_string<Char>& text, Char* out, std::size_t room) {
    const std::size_t count = std::min(text.size(), room - 1);
    std::copy_n(text.data(), count, out);
    out[count] = Char(0);
}

// ---------------------------------------------------------------- calls

// Runs one call on the object; a null handle does nothing and gives 0. The
// last error is the call's: cleared first, it is 0 after a call that
// succeeded. An exception becomes the object's last error (111, or 666) and
// the call gives `onException`.
template <class Body>
int call(PellixObject* handle, Body&& body, int onException = PELLIX_OK) {
    Pellix* pellix = objectOf(handle);
    if (pellix == nullptr)
        return PELLIX_OK;
    try {
        pellix->clearLastError();
        return body(*pellix);
    } catch (...) {
        pellix->reportException();
        return onException;
    }
}

enum class EventText { command, serial, address };

// The text getters: the id is looked up first, then the buffer checked.
template <class Char>
int getEventText(PellixObject* handle, long eventId, Char* out, EventText which) {
    return call(handle, [&](Pellix& pellix) {
        std::string stored;
        std::size_t room = 0;
        switch (which) {
            case EventText::command:
                stored = pellix.getCommandByEvent(eventId);
                room = PELLIX_EVENT_SIZE;
                break;
            case EventText::serial:
                stored = pellix.getSerialNumberByEvent(eventId);
                room = PELLIX_SERIAL_NUMBER_SIZE;
                break;
            case EventText::address:
                stored = pellix.getAddrByEvent(eventId);
                room = PELLIX_ADDR_SIZE;
                break;
        }
        if (out == nullptr)
            return PELLIX_NULL_BUFFER;
        copyOut(outputOf<Char>(stored), out, room);
        return PELLIX_OK;
    });
}

template <class Char>
using FieldOutputs = std::array<Char*, wqt::kFieldCount>;

template <class Char>
int getData(PellixObject* handle, long eventId, long* digit, long* number, const FieldOutputs<Char>& fields) {
    return call(handle, [&](Pellix& pellix) {
        WQTData packet;
        const int found = pellix.getPacketByEvent(eventId, &packet);
        if (found != 0)
            return found;
        if (digit != nullptr)
            *digit = packet.digit;
        if (number != nullptr)
            *number = packet.number;
        for (std::size_t i = 0; i < wqt::kFieldCount; ++i) {
            if (fields[i] != nullptr)
                copyOut(outputOf<Char>(packet.fields[i]), fields[i], PELLIX_FIELD_SIZE);
        }
        return PELLIX_OK;
    });
}

// The answer to the event's own packet (never to a newer packet of the same
// terminal), then the packet is forgotten. Parameters as the host's
// AnswerWithPass takes them: the serial number, values 1 to 8 (no value for
// null: the terminal's field stays), the pass values (Undefined for null).
template <class Char>
int answer(PellixObject* handle, long eventId, const std::array<const Char*, wqt::kFieldCount>& values,
           const Char* pass1, const Char* pass2) {
    return call(handle, [&](Pellix& pellix) {
        WQTData packet;
        const bool stored = pellix.getPacketByEvent(eventId, &packet) == 0;
        std::vector<Variant> params;
        params.reserve(11);
        params.emplace_back(stored ? StringConvert::AnsiToUnicode(packet.serial) : std::wstring());
        for (const Char* value : values)
            params.push_back(value != nullptr ? Variant(wideOf(value)) : Variant());
        params.push_back(pass1 != nullptr ? Variant(wideOf(pass1)) : Variant(Undefined()));
        params.push_back(pass2 != nullptr ? Variant(wideOf(pass2)) : Variant(Undefined()));
        VariantParameters list(params);
        if (stored && !packet.serial.empty())
            pellix.answerPacket(packet, list);
        else
            pellix.AnswerFrom1CWithPass(list);  // no serial number: error 100, nothing sent
        pellix.dropPacketByEvent(eventId);
        return PELLIX_OK;
    });
}

template <class Char>
int queueText(PellixObject* handle, const Char* terminal, const Char* text, bool warning) {
    return call(handle, [&](Pellix& pellix) {
        VariantParameters params(std::vector<Variant>{Variant(wideOf(terminal)), Variant(wideOf(text))});
        if (warning)
            pellix.SendWarningToWQT(params);
        else
            pellix.SendMessageToWQT(params);
        return PELLIX_OK;
    });
}

// ---------------------------------------------------------------- the program's objects

// The objects the program made and has not destroyed. Those still here when
// the library is unloaded or the process ends are stopped and destroyed with
// the library, as the host's object is, so that none of their threads
// outlives what it uses: the keeper is made at the first pellixCreate, after
// everything the objects use (the debug log, the thread numbering, the
// reaper, the stream library), and is therefore destroyed before it. An
// object being destroyed (pellixDestroy, on a thread of the program or in
// its own callback on its event worker) is kept count of until its
// destruction is over: the library's end waits for it before anything it
// uses goes (a Windows unload, which holds the system loader's lock, at most
// as long as it waits for a thread), but for the destruction of the object
// whose callback ends the process: that one waits for the ending thread. At
// a process end whose other threads the system has already ended they are
// left to the system (addin/LibraryEnd.h), and so is the keeper's own state:
// the destruction of its condition (one never waited on) takes a lock of the
// threading library's that an ended thread may have held (a worker ended in
// its first wait, which makes its own condition under that lock), and it
// would wait for it without end.
class ProgramObjects {
public:
    static ProgramObjects& instance() {
        static ProgramObjects objects;
        return objects;
    }
    ProgramObjects() = default;
    ProgramObjects(const ProgramObjects&) = delete;
    ProgramObjects& operator=(const ProgramObjects&) = delete;
    ~ProgramObjects() {
        // A call that comes after this (from a destructor of the program's
        // that runs later at the end of the process) finds no object.
        g_objectsEnded = true;
        if (LibraryEnd::threadsGone()) {
            static_cast<void>(state_.release());
            return;
        }
        State& state = *state_;
        std::unordered_map<const Pellix*, std::unique_ptr<Pellix>> left;
        {
            std::lock_guard<std::mutex> hold(state.lock);
            left.swap(state.objects);
        }
        for (auto& entry : left)
            Pellix::destroy(std::move(entry.second));
        std::unique_lock<std::mutex> hold(state.lock);
        const auto over = [&state] {
            return std::all_of(state.destroying.begin(), state.destroying.end(), Pellix::onWorkerOf);
        };
        if (LibraryEnd::kind() == LibraryEnd::Kind::unload) {
            if (!state.destroyed.wait_for(hold, std::chrono::milliseconds(LibraryEnd::kUnloadWaitMs), over))
                pellixLog("pellixDestroy", '!', "An object's destruction did not end within %lu ms of the library's unload",
                          LibraryEnd::kUnloadWaitMs);
        } else {
            state.destroyed.wait(hold, over);
        }
    }

    Pellix* keep(std::unique_ptr<Pellix> object) {
        Pellix* const kept = object.get();
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->objects.emplace(kept, std::move(object));
        return kept;
    }
    // Destroys the object the keeper keeps for the handle (none for null, or
    // for an object destroyed before), counted as being destroyed until it is.
    void destroy(const Pellix* object) {
        std::unique_ptr<Pellix> taken;
        {
            std::lock_guard<std::mutex> hold(state_->lock);
            const auto it = state_->objects.find(object);
            if (it != state_->objects.end()) {
                taken = std::move(it->second);
                state_->objects.erase(it);
                state_->destroying.push_back(object);
            }
        }
        if (!taken) {
            Pellix::destroy(nullptr);  // the reaper's turn all the same
            return;
        }
        Pellix::destroy(std::move(taken));
        // Under the lock to the end: the library's end, once it sees no
        // destruction left, destroys the lock and the condition.
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->destroying.erase(std::find(state_->destroying.begin(), state_->destroying.end(), object));
        state_->destroyed.notify_all();
    }

private:
    struct State {
        std::mutex lock;
        std::unordered_map<const Pellix*, std::unique_ptr<Pellix>> objects;  // under lock
        std::vector<const Pellix*> destroying;  // objects being destroyed, under lock
        std::condition_variable destroyed;      // one of them is
    };
    std::unique_ptr<State> state_ = std::make_unique<State>();
};

}  // namespace

// ---------------------------------------------------------------- the object and its server

PELLIX_API int PELLIX_CALL pellixCreate(PellixObject** handle) {
    if (handle == nullptr)
        return PELLIX_NULL_BUFFER;
    *handle = nullptr;
    if (g_objectsEnded.load())
        return PELLIX_NOT_STARTED;
    try {
        auto pellix = std::make_unique<Pellix>();
        pellix->setNo1CMode();
        // The program's until pellixDestroy, or until the library ends.
        *handle = reinterpret_cast<PellixObject*>(ProgramObjects::instance().keep(std::move(pellix)));
        return PELLIX_OK;
    } catch (...) {
        return PELLIX_NOT_STARTED;
    }
}

PELLIX_API int PELLIX_CALL pellixDestroy(PellixObject* handle) {
    if (!g_objectsEnded.load())
        ProgramObjects::instance().destroy(objectOf(handle));
    return PELLIX_OK;
}

PELLIX_API int PELLIX_CALL pellixStart(PellixObject* handle) {
    return call(
        handle,
        [](Pellix& pellix) {
            VariantParameters none;
            return pellix.Attach(none).getValue<bool>() ? PELLIX_OK : PELLIX_NOT_STARTED;
        },
        PELLIX_NOT_STARTED);
}

PELLIX_API int PELLIX_CALL pellixStop(PellixObject* handle) {
    return call(handle, [](Pellix& pellix) {
        VariantParameters none;
        return pellix.Detach(none).getValue<bool>() ? PELLIX_OK : PELLIX_NOT_STARTED;
    });
}

PELLIX_API int PELLIX_CALL pellixSetEventCallback(PellixObject* handle, PellixEventCallback callback, void* user) {
    return call(handle, [&](Pellix& pellix) {
        if (callback == nullptr) {
            pellixLog("pellixSetEventCallback", ' ', "callback is null");
            return PELLIX_OK;
        }
        pellixLog("pellixSetEventCallback", ' ', "callback setted: %p", reinterpret_cast<void*>(callback));
        pellix.setEventCallback(callback, user);
        return PELLIX_OK;
    });
}

PELLIX_API long PELLIX_CALL pellixGetLastError(PellixObject* handle) {
    const Pellix* pellix = objectOf(handle);
    return pellix != nullptr ? pellix->lastErrorCode() : 0;
}

// ---------------------------------------------------------------- one event's packet

PELLIX_API int PELLIX_CALL pellixGetEvent(PellixObject* handle, long eventId, wchar_t* out) {
    return getEventText(handle, eventId, out, EventText::command);
}

PELLIX_API int PELLIX_CALL pellixGetEventA(PellixObject* handle, long eventId, char* out) {
    return getEventText(handle, eventId, out, EventText::command);
}

PELLIX_API int PELLIX_CALL pellixGetSerialNumber(PellixObject* handle, long eventId, wchar_t* out) {
    return getEventText(handle, eventId, out, EventText::serial);
}

PELLIX_API int PELLIX_CALL pellixGetSerialNumberA(PellixObject* handle, long eventId, char* out) {
    return getEventText(handle, eventId, out, EventText::serial);
}

PELLIX_API int PELLIX_CALL pellixGetAddr(PellixObject* handle, long eventId, wchar_t* out) {
    return getEventText(handle, eventId, out, EventText::address);
}

PELLIX_API int PELLIX_CALL pellixGetAddrA(PellixObject* handle, long eventId, char* out) {
    return getEventText(handle, eventId, out, EventText::address);
}

PELLIX_API int PELLIX_CALL pellixGetData(PellixObject* handle, long eventId, long* digit, long* number,
                                         wchar_t* field1, wchar_t* field2, wchar_t* field3, wchar_t* field4,
                                         wchar_t* field5, wchar_t* field6, wchar_t* field7, wchar_t* field8) {
    return getData<wchar_t>(handle, eventId, digit, number,
                            {field1, field2, field3, field4, field5, field6, field7, field8});
}

PELLIX_API int PELLIX_CALL pellixGetDataA(PellixObject* handle, long eventId, long* digit, long* number,
                                          char* field1, char* field2, char* field3, char* field4, char* field5,
                                          char* field6, char* field7, char* field8) {
    return getData<char>(handle, eventId, digit, number,
                         {field1, field2, field3, field4, field5, field6, field7, field8});
}

// ---------------------------------------------------------------- answers and texts for terminals

PELLIX_API int PELLIX_CALL pellixAnswer(PellixObject* handle, long eventId, const wchar_t* value1,
                                        const wchar_t* value2, const wchar_t* value3, const wchar_t* value4,
                                        const wchar_t* value5, const wchar_t* value6, const wchar_t* value7,
                                        const wchar_t* value8, const wchar_t* pass1, const wchar_t* pass2) {
    return answer<wchar_t>(handle, eventId, {value1, value2, value3, value4, value5, value6, value7, value8}, pass1,
                           pass2);
}

PELLIX_API int PELLIX_CALL pellixAnswerA(PellixObject* handle, long eventId, const char* value1, const char* value2,
                                         const char* value3, const char* value4, const char* value5,
                                         const char* value6, const char* value7, const char* value8,
                                         const char* pass1, const char* pass2) {
    return answer<char>(handle, eventId, {value1, value2, value3, value4, value5, value6, value7, value8}, pass1,
                        pass2);
}

PELLIX_API int PELLIX_CALL pellixSendMessage(PellixObject* handle, const wchar_t* terminal, const wchar_t* message) {
    return queueText(handle, terminal, message, false);
}

PELLIX_API int PELLIX_CALL pellixSendMessageA(PellixObject* handle, const char* terminal, const char* message) {
    return queueText(handle, terminal, message, false);
}

PELLIX_API int PELLIX_CALL pellixSendWarning(PellixObject* handle, const wchar_t* terminal, const wchar_t* warning) {
    return queueText(handle, terminal, warning, true);
}

PELLIX_API int PELLIX_CALL pellixSendWarningA(PellixObject* handle, const char* terminal, const char* warning) {
    return queueText(handle, terminal, warning, true);
}

// ---------------------------------------------------------------- settings

PELLIX_API int PELLIX_CALL pellixGetProperties(PellixObject* handle, long* port, long* mode, long* debug) {
    return call(handle, [&](Pellix& pellix) {
        VariantParameters params(std::vector<Variant>(3));
        pellix.GetProperties(params);
        long* const outputs[] = {port, mode, debug};
        for (std::size_t i = 0; i < 3; ++i) {
            if (outputs[i] != nullptr)
                *outputs[i] = params[i].getValue<long>();
        }
        return PELLIX_OK;
    });
}

PELLIX_API int PELLIX_CALL pellixSetProperties(PellixObject* handle, long port, long mode, long debug) {
    return call(handle, [&](Pellix& pellix) {
        VariantParameters params(std::vector<Variant>{Variant(port), Variant(mode), Variant(debug)});
        pellix.SetProperties(params);
        return PELLIX_OK;
    });
}

#if defined(_WIN32)
PELLIX_API int PELLIX_CALL pellixSetEventMessage(PellixObject* handle, HWND window, int messageId, LPARAM lParam) {
    return call(handle, [&](Pellix& pellix) {
        pellix.setWindowsMessageEvent(window, messageId, static_cast<intptr_t>(lParam));
        return PELLIX_OK;
    });
}
#endif
