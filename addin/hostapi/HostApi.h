// Binary interface between an add-in library and the 1C:Enterprise host
// (its "Native API"): the host character, the value record, the component
// interfaces the add-in implements and the host objects it calls.
//
// These declarations must match the host byte for byte on every target:
// record sizes are checked below, slot orders by the tests that call the
// component through a hand-laid table of function pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#if defined(_WIN32)
#define ADDIN_API __stdcall
#define ADDIN_EXPORT extern "C" __declspec(dllexport)
#else
#define ADDIN_API
#define ADDIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace BaseNativeAPI {

// One UTF-16 code unit. On Windows the host uses wchar_t (2 bytes there); on
// Linux a 16-bit type of its own (wchar_t is 4 bytes on Linux).
#if defined(_WIN32)
using host_char = wchar_t;
#else
using host_char = char16_t;
#endif
static_assert(sizeof(host_char) == 2, "host characters are UTF-16 code units");

using TYPEVAR = uint16_t;

// Type codes of the value record.
enum VarType : TYPEVAR {
    VTYPE_EMPTY = 0,
    VTYPE_NULL = 1,
    VTYPE_I2 = 2,
    VTYPE_I4 = 3,
    VTYPE_R4 = 4,
    VTYPE_R8 = 5,
    VTYPE_DATE = 6,
    VTYPE_TM = 7,
    VTYPE_PSTR = 8,
    VTYPE_INTERFACE = 9,
    VTYPE_ERROR = 10,
    VTYPE_BOOL = 11,
    VTYPE_VARIANT = 12,
    VTYPE_I1 = 13,
    VTYPE_UI1 = 14,
    VTYPE_UI2 = 15,
    VTYPE_UI4 = 16,
    VTYPE_I8 = 17,
    VTYPE_UI8 = 18,
    VTYPE_INT = 19,
    VTYPE_UINT = 20,
    VTYPE_HRESULT = 21,
    VTYPE_PWSTR = 22,
    VTYPE_BLOB = 23,
    VTYPE_CLSID = 24,
};
constexpr TYPEVAR VTYPE_VECTOR = 0x1000;
constexpr TYPEVAR VTYPE_ARRAY = 0x2000;
constexpr TYPEVAR VTYPE_BYREF = 0x4000;
constexpr TYPEVAR VTYPE_TYPEMASK = 0x0FFF;

struct HostGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

struct _tVariant;

// The host's value record: a union of the value members, the element count and
// the type code.
struct _tVariant {
    union {
        int8_t i8Val;
        int16_t shortVal;
        int32_t lVal;
        int intVal;
        unsigned int uintVal;
        int64_t llVal;
        uint8_t ui8Val;
        uint16_t ushortVal;
        uint32_t ulVal;
        uint64_t ullVal;
        long errCode;
        long hRes;
        float fltVal;
        double dblVal;
        bool bVal;
        char chVal;
        wchar_t wchVal;
        double date;
        HostGuid IDVal;
        _tVariant* pvarVal;
        struct tm tmVal;
        struct {
            void* pInterfaceVal;
            HostGuid InterfaceID;
        } interfaceVal;
        struct {
            char* pstrVal;
            uint32_t strLen;  // bytes
        } strVal;
        struct {
            host_char* pwstrVal;
            uint32_t wstrLen;  // UTF-16 units, without the terminator
        } wstrVal;
    };
    uint32_t cbElements;
    TYPEVAR vt;
};
using tVariant = _tVariant;

#if defined(_WIN32) && defined(_WIN64)
static_assert(sizeof(tVariant) == 48, "value record: Windows x86-64");
#elif defined(_WIN32)
static_assert(sizeof(tVariant) == 48, "value record: Windows x86");
static_assert(alignof(double) == 8 && alignof(int64_t) == 8, "MSVC layout");
#elif defined(__x86_64__)
static_assert(sizeof(tVariant) == 64, "value record: Linux x86-64");
#elif defined(__i386__)
static_assert(sizeof(tVariant) == 52, "value record: Linux x86");
#endif
// The element count and the type code follow the union directly.
static_assert(offsetof(tVariant, vt) == offsetof(tVariant, cbElements) + 4, "type code follows the element count");
#if defined(_WIN32)
static_assert(offsetof(tVariant, cbElements) == 40, "union of the value members: 40 bytes on Windows");
#elif defined(__x86_64__)
static_assert(offsetof(tVariant, cbElements) == 56, "union of the value members: 56 bytes on Linux x86-64");
#elif defined(__i386__)
static_assert(offsetof(tVariant, cbElements) == 44, "union of the value members: 44 bytes on Linux x86");
#endif

// Error-report kinds for IAddInDefBase::AddError.
enum ErrorKind : unsigned short {
    ADDIN_E_NONE = 1000,
    ADDIN_E_ORDINARY = 1001,
    ADDIN_E_ATTENTION = 1002,
    ADDIN_E_IMPORTANT = 1003,
    ADDIN_E_VERY_IMPORTANT = 1004,
    ADDIN_E_INFO = 1005,
    ADDIN_E_FAIL = 1006,
    ADDIN_E_MSGBOX_ATTENTION = 1007,
    ADDIN_E_MSGBOX_INFO = 1008,
    ADDIN_E_MSGBOX_FAIL = 1009,
};

// Slot 0 of every interface table. GCC hosts (Linux) lay a virtual destructor
// out as two slots; MSVC hosts (Windows) as one. A MinGW build therefore
// declares one placeholder slot there and never deletes through an interface.
#if defined(_WIN32)
#define ADDIN_INTERFACE_SLOT0(Name) \
    virtual void ADDIN_API slot0_##Name() {}
#define ADDIN_INTERFACE_PROTECTED_DTOR(Name) \
protected:                                   \
    ~Name() = default;                       \
public:
#else
#define ADDIN_INTERFACE_SLOT0(Name) \
    virtual ~Name() = default;
#define ADDIN_INTERFACE_PROTECTED_DTOR(Name)
#endif

// Host memory manager: every string or block handed to the host comes from it.
class IMemoryManager {
public:
    ADDIN_INTERFACE_SLOT0(IMemoryManager)
    virtual bool ADDIN_API AllocMemory(void** pMemory, unsigned long ulCountByte) = 0;
    virtual void ADDIN_API FreeMemory(void** pMemory) = 0;
    ADDIN_INTERFACE_PROTECTED_DTOR(IMemoryManager)
};

// Host connection given to Init.
class IAddInDefBase {
public:
    ADDIN_INTERFACE_SLOT0(IAddInDefBase)
    virtual bool ADDIN_API AddError(unsigned short wcode, const host_char* source, const host_char* descr,
                                    long scode) = 0;
    virtual bool ADDIN_API Read(host_char* wszPropName, tVariant* pVal, long* pErrCode, host_char** errDescriptor) = 0;
    virtual bool ADDIN_API Write(host_char* wszPropName, tVariant* pVar) = 0;
    virtual bool ADDIN_API RegisterProfileAs(host_char* wszProfileName) = 0;
    virtual bool ADDIN_API SetEventBufferDepth(long lDepth) = 0;
    virtual long ADDIN_API GetEventBufferDepth() = 0;
    virtual bool ADDIN_API ExternalEvent(host_char* wszSource, host_char* wszMessage, host_char* wszData) = 0;
    virtual void ADDIN_API CleanEventBuffer() = 0;
    virtual bool ADDIN_API SetStatusLine(host_char* wszStatusLine) = 0;
    virtual void ADDIN_API ResetStatusLine() = 0;
    ADDIN_INTERFACE_PROTECTED_DTOR(IAddInDefBase)
};

// The three interfaces of a component object, in this base order.
class IInitDoneBase {
public:
    ADDIN_INTERFACE_SLOT0(IInitDoneBase)
    virtual bool ADDIN_API Init(void* disp) = 0;
    virtual bool ADDIN_API setMemManager(void* mem) = 0;
    virtual long ADDIN_API GetInfo() = 0;
    virtual void ADDIN_API Done() = 0;
    ADDIN_INTERFACE_PROTECTED_DTOR(IInitDoneBase)
};

class ILanguageExtenderBase {
public:
    ADDIN_INTERFACE_SLOT0(ILanguageExtenderBase)
    virtual bool ADDIN_API RegisterExtensionAs(host_char** wsExtensionName) = 0;
    virtual long ADDIN_API GetNProps() = 0;
    virtual long ADDIN_API FindProp(const host_char* wsPropName) = 0;
    virtual const host_char* ADDIN_API GetPropName(long lPropNum, long lPropAlias) = 0;
    virtual bool ADDIN_API GetPropVal(const long lPropNum, tVariant* pvarPropVal) = 0;
    virtual bool ADDIN_API SetPropVal(const long lPropNum, tVariant* varPropVal) = 0;
    virtual bool ADDIN_API IsPropReadable(const long lPropNum) = 0;
    virtual bool ADDIN_API IsPropWritable(const long lPropNum) = 0;
    virtual long ADDIN_API GetNMethods() = 0;
    virtual long ADDIN_API FindMethod(const host_char* wsMethodName) = 0;
    virtual const host_char* ADDIN_API GetMethodName(const long lMethodNum, const long lMethodAlias) = 0;
    virtual long ADDIN_API GetNParams(const long lMethodNum) = 0;
    virtual bool ADDIN_API GetParamDefValue(const long lMethodNum, const long lParamNum, tVariant* pvarParamDefValue) = 0;
    virtual bool ADDIN_API HasRetVal(const long lMethodNum) = 0;
    virtual bool ADDIN_API CallAsProc(const long lMethodNum, tVariant* paParams, const long lSizeArray) = 0;
    virtual bool ADDIN_API CallAsFunc(const long lMethodNum, tVariant* pvarRetValue, tVariant* paParams,
                                      const long lSizeArray) = 0;
    ADDIN_INTERFACE_PROTECTED_DTOR(ILanguageExtenderBase)
};

class LocaleBase {
public:
    ADDIN_INTERFACE_SLOT0(LocaleBase)
    virtual void ADDIN_API SetLocale(const host_char* loc) = 0;
    ADDIN_INTERFACE_PROTECTED_DTOR(LocaleBase)
};

class IComponentBase : public IInitDoneBase, public ILanguageExtenderBase, public LocaleBase {
public:
#if !defined(_WIN32)
    ~IComponentBase() override = default;
#else
protected:
    ~IComponentBase() = default;
public:
#endif
};

// Slot numbers of the primary table (IInitDoneBase part) and the secondary
// tables, counted from the first method after the destructor slot(s).
#if defined(_WIN32)
constexpr int kDestructorSlots = 1;
#else
constexpr int kDestructorSlots = 2;
#endif

}  // namespace BaseNativeAPI

// The three exports of every add-in library (C linkage, default calling convention).
using GetClassNamesFn = const BaseNativeAPI::host_char* (*)();
using GetClassObjectFn = long (*)(const BaseNativeAPI::host_char* name, BaseNativeAPI::IComponentBase** out);
using DestroyObjectFn = long (*)(BaseNativeAPI::IComponentBase** out);
