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
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Pellix.h"
#include "PellixLog.h"
#include "addin/StringConvert.h"

namespace {

Pellix* objectOf(PellixObject* handle) { return reinterpret_cast<Pellix*>(handle); }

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

// At most size - 1 characters and the terminator; size must be above 0.
template <class Char>
void copyOut(const std::basic_string<Char>& text, Char* out, std::size_t size) {
    const std::size_t count = std::min(text.size(), size - 1);
    std::copy_n(text.data(), count, out);
    out[count] = Char(0);
}

// ---------------------------------------------------------------- calls

// Runs one call on the object; a null handle does nothing and gives 0. An
// exception becomes the object's last error (111, or 666) and the call gives
// `onException`.
template <class Body>
int call(PellixObject* handle, Body&& body, int onException = PELLIX_OK) {
    Pellix* pellix = objectOf(handle);
    if (pellix == nullptr)
        return PELLIX_OK;
    try {
        return body(*pellix);
    } catch (...) {
        pellix->reportException();
        return onException;
    }
}

enum class EventText { command, serial, address };

// The text getters: the id is looked up first, then the buffer checked.
template <class Char>
int getEventText(PellixObject* handle, long eventId, Char* out, std::size_t size, EventText which) {
    return call(handle, [&](Pellix& pellix) {
        std::string stored;
        switch (which) {
            case EventText::command: stored = pellix.getCommandByEvent(eventId); break;
            case EventText::serial: stored = pellix.getSerialNumberByEvent(eventId); break;
            case EventText::address: stored = pellix.getAddrByEvent(eventId); break;
        }
        if (out == nullptr || size == 0)
            return PELLIX_NULL_BUFFER;
        copyOut(outputOf<Char>(stored), out, size);
        return PELLIX_OK;
    });
}

template <class Char>
struct FieldOutputs {
    std::array<Char*, wqt::kFieldCount> buffers;
    std::array<std::size_t, wqt::kFieldCount> sizes;
};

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
            if (fields.buffers[i] != nullptr && fields.sizes[i] > 0)
                copyOut(outputOf<Char>(packet.fields[i]), fields.buffers[i], fields.sizes[i]);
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

}  // namespace

// ---------------------------------------------------------------- the object and its server

PELLIX_API int pellixCreate(PellixObject** handle) {
    if (handle == nullptr)
        return PELLIX_NULL_BUFFER;
    *handle = nullptr;
    try {
        auto pellix = std::make_unique<Pellix>();
        pellix->setNo1CMode();
        *handle = reinterpret_cast<PellixObject*>(pellix.release());  // owned by the program until pellixDestroy
        return PELLIX_OK;
    } catch (...) {
        return PELLIX_NOT_STARTED;
    }
}

PELLIX_API int pellixDestroy(PellixObject* handle) {
    std::unique_ptr<Pellix> pellix(objectOf(handle));
    if (!pellix)
        return PELLIX_OK;
    try {
        VariantParameters none;
        pellix->Detach(none);
    } catch (...) {
    }
    return PELLIX_OK;
}

PELLIX_API int pellixStart(PellixObject* handle) {
    return call(
        handle,
        [](Pellix& pellix) {
            VariantParameters none;
            return pellix.Attach(none).getValue<bool>() ? PELLIX_OK : PELLIX_NOT_STARTED;
        },
        PELLIX_NOT_STARTED);
}

PELLIX_API int pellixStop(PellixObject* handle) {
    return call(handle, [](Pellix& pellix) {
        VariantParameters none;
        return pellix.Detach(none).getValue<bool>() ? PELLIX_OK : PELLIX_NOT_STARTED;
    });
}

PELLIX_API int pellixSetEventCallback(PellixObject* handle, PellixEventCallback callback, void* user) {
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

PELLIX_API long pellixGetLastError(PellixObject* handle) {
    const Pellix* pellix = objectOf(handle);
    return pellix != nullptr ? pellix->lastErrorCode() : 0;
}

// ---------------------------------------------------------------- one event's packet

PELLIX_API int pellixGetEvent(PellixObject* handle, long eventId, wchar_t* out, size_t size) {
    return getEventText(handle, eventId, out, size, EventText::command);
}

PELLIX_API int pellixGetEventA(PellixObject* handle, long eventId, char* out, size_t size) {
    return getEventText(handle, eventId, out, size, EventText::command);
}

PELLIX_API int pellixGetSerialNumber(PellixObject* handle, long eventId, wchar_t* out, size_t size) {
    return getEventText(handle, eventId, out, size, EventText::serial);
}

PELLIX_API int pellixGetSerialNumberA(PellixObject* handle, long eventId, char* out, size_t size) {
    return getEventText(handle, eventId, out, size, EventText::serial);
}

PELLIX_API int pellixGetAddr(PellixObject* handle, long eventId, wchar_t* out, size_t size) {
    return getEventText(handle, eventId, out, size, EventText::address);
}

PELLIX_API int pellixGetAddrA(PellixObject* handle, long eventId, char* out, size_t size) {
    return getEventText(handle, eventId, out, size, EventText::address);
}

PELLIX_API int pellixGetData(PellixObject* handle, long eventId, long* digit, long* number, wchar_t* field1,
                             size_t size1, wchar_t* field2, size_t size2, wchar_t* field3, size_t size3,
                             wchar_t* field4, size_t size4, wchar_t* field5, size_t size5, wchar_t* field6,
                             size_t size6, wchar_t* field7, size_t size7, wchar_t* field8, size_t size8) {
    const FieldOutputs<wchar_t> fields{{field1, field2, field3, field4, field5, field6, field7, field8},
                                       {size1, size2, size3, size4, size5, size6, size7, size8}};
    return getData(handle, eventId, digit, number, fields);
}

PELLIX_API int pellixGetDataA(PellixObject* handle, long eventId, long* digit, long* number, char* field1,
                              size_t size1, char* field2, size_t size2, char* field3, size_t size3, char* field4,
                              size_t size4, char* field5, size_t size5, char* field6, size_t size6, char* field7,
                              size_t size7, char* field8, size_t size8) {
    const FieldOutputs<char> fields{{field1, field2, field3, field4, field5, field6, field7, field8},
                                    {size1, size2, size3, size4, size5, size6, size7, size8}};
    return getData(handle, eventId, digit, number, fields);
}

// ---------------------------------------------------------------- answers and texts for terminals

PELLIX_API int pellixAnswer(PellixObject* handle, long eventId, const wchar_t* value1, const wchar_t* value2,
                            const wchar_t* value3, const wchar_t* value4, const wchar_t* value5,
                            const wchar_t* value6, const wchar_t* value7, const wchar_t* value8,
                            const wchar_t* pass1, const wchar_t* pass2) {
    return answer<wchar_t>(handle, eventId, {value1, value2, value3, value4, value5, value6, value7, value8}, pass1,
                           pass2);
}

PELLIX_API int pellixAnswerA(PellixObject* handle, long eventId, const char* value1, const char* value2,
                             const char* value3, const char* value4, const char* value5, const char* value6,
                             const char* value7, const char* value8, const char* pass1, const char* pass2) {
    return answer<char>(handle, eventId, {value1, value2, value3, value4, value5, value6, value7, value8}, pass1,
                        pass2);
}

PELLIX_API int pellixSendMessage(PellixObject* handle, const wchar_t* terminal, const wchar_t* message) {
    return queueText(handle, terminal, message, false);
}

PELLIX_API int pellixSendMessageA(PellixObject* handle, const char* terminal, const char* message) {
    return queueText(handle, terminal, message, false);
}

PELLIX_API int pellixSendWarning(PellixObject* handle, const wchar_t* terminal, const wchar_t* warning) {
    return queueText(handle, terminal, warning, true);
}

PELLIX_API int pellixSendWarningA(PellixObject* handle, const char* terminal, const char* warning) {
    return queueText(handle, terminal, warning, true);
}

// ---------------------------------------------------------------- settings

PELLIX_API int pellixGetProperties(PellixObject* handle, long* port, long* mode, long* debug) {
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

PELLIX_API int pellixSetProperties(PellixObject* handle, long port, long mode, long debug) {
    return call(handle, [&](Pellix& pellix) {
        VariantParameters params(std::vector<Variant>{Variant(port), Variant(mode), Variant(debug)});
        pellix.SetProperties(params);
        return PELLIX_OK;
    });
}

#if defined(_WIN32)
PELLIX_API int pellixSetEventMessage(PellixObject* handle, HWND window, int messageId, LPARAM lParam) {
    return call(handle, [&](Pellix& pellix) {
        pellix.setWindowsMessageEvent(window, messageId, static_cast<intptr_t>(lParam));
        return PELLIX_OK;
    });
}
#endif
