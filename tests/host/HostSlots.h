// The component's interface tables as a host built with another compiler
// sees them: the object holds one table pointer per interface, one after the
// other, and the host calls slot k of a table with the interface pointer as
// the first argument. The slot numbers are written out by hand from the
// host's layout, not taken from our own declarations, so a shifted slot fails.
#pragma once

#include <cstring>

#include "hostapi/HostApi.h"

namespace testhost {
namespace slots {

#if defined(_WIN32)
#define HOST_CALL __stdcall
constexpr int kFirstMethodSlot = 1;  // MSVC: one slot for the destructor
#else
#define HOST_CALL
constexpr int kFirstMethodSlot = 2;  // GCC: complete and deleting destructors
#endif

using BaseNativeAPI::host_char;
using BaseNativeAPI::tVariant;

// Interface i of the object (0 init/done, 1 language extender, 2 locale).
inline void* interfaceOf(void* object, int i) { return static_cast<char*>(object) + i * sizeof(void*); }

template <class Fn>
Fn slot(void* iface, int method) {
    void** table = nullptr;
    std::memcpy(&table, iface, sizeof table);
    Fn fn;
    void* entry = table[kFirstMethodSlot + method];
    std::memcpy(&fn, &entry, sizeof fn);
    return fn;
}

// Method numbers within each interface, after the destructor slot(s).
enum InitDone { Init = 0, SetMemManager = 1, GetInfo = 2, Done = 3 };
enum LanguageExtender {
    RegisterExtensionAs = 0,
    GetNProps = 1,
    FindProp = 2,
    GetPropName = 3,
    GetPropVal = 4,
    SetPropVal = 5,
    IsPropReadable = 6,
    IsPropWritable = 7,
    GetNMethods = 8,
    FindMethod = 9,
    GetMethodName = 10,
    GetNParams = 11,
    GetParamDefValue = 12,
    HasRetVal = 13,
    CallAsProc = 14,
    CallAsFunc = 15,
};
enum Locale { SetLocale = 0 };

using InitFn = bool(HOST_CALL*)(void*, void*);
using LongFn = long(HOST_CALL*)(void*);
using VoidFn = void(HOST_CALL*)(void*);
using RegisterFn = bool(HOST_CALL*)(void*, host_char**);
using FindFn = long(HOST_CALL*)(void*, const host_char*);
using NameFn = const host_char*(HOST_CALL*)(void*, long, long);
using IndexBoolFn = bool(HOST_CALL*)(void*, long);
using IndexLongFn = long(HOST_CALL*)(void*, long);
using PropValFn = bool(HOST_CALL*)(void*, long, tVariant*);
using DefValueFn = bool(HOST_CALL*)(void*, long, long, tVariant*);
using ProcFn = bool(HOST_CALL*)(void*, long, tVariant*, long);
using FuncFn = bool(HOST_CALL*)(void*, long, tVariant*, tVariant*, long);
using LocaleFn = void(HOST_CALL*)(void*, const host_char*);

}  // namespace slots
}  // namespace testhost
