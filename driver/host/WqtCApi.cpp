// The driver's C interface: the 60 exported WQT functions. Each one takes the
// driver's one object from the add-in registry, packs its arguments into a
// parameter list, calls the member function that the host's dispatcher calls
// for the host method of the same name, and turns the result and the out
// parameters back into C values: 0 or a value on success, minus the error code
// on failure. No exception leaves an export.
#define TAMSEL_WQT_BUILD
#include "driver/host/include/tamsel_wqt.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "addin/AddInManager.h"
#include "addin/DebugLogger.h"
#include "addin/StringConvert.h"
#include "addin/Variant.h"
#include "driver/device/Device.h"
#include "driver/host/DriverPlatform.h"
#include "driver/host/Tamsel.h"

namespace {

using Member = Variant (Tamsel::*)(VariantParameters&);

// The host's locale names that choose the message language.
const BaseNativeAPI::host_char kRussianLocale[] = {'r', 'u', 0};
const BaseNativeAPI::host_char kEnglishLocale[] = {'e', 'n', 0};

constexpr int kEnglishLangId = 1033;           // Windows language identifier of US English
constexpr std::size_t kFields = WQT_FIELDS;
constexpr std::size_t kMaxChars = WQT_MAX_TEXT - 1;  // characters before the terminator

// ---------------------------------------------------------------- the driver object

// The driver object. A C program that calls before any host registers the
// class here and gets Russian messages; after a host call the language stays
// as the host's locale set it.
Tamsel& GetAddIn() {
    AddInManager& manager = AddInManager::getSingleton();
    bool registeredHere = false;
    if (!manager.ready()) {
        manager.registerObject<Tamsel>();
        registeredHere = true;
    }
    Tamsel* object = manager.getObject<Tamsel>();
    if (object == nullptr)
        throw std::runtime_error("<driver object not available>");
    if (registeredHere)
        object->AddInObject<Tamsel>::SetLocale(kRussianLocale);  // the language only
    return *object;
}

long lastErrorCode(Tamsel& driver) {
    VariantParameters params;
    params.add(Variant());
    return driver.GetErrorDescription(params).getValue<long>();
}

// Stores an error of the C interface and returns its negated code.
long fail(Tamsel& driver, long code, const wchar_t* russian, const wchar_t* english) {
    driver.setError(code, russian, english);
    return -code;
}

// The error of the model gate; Russian in either language.
long WrongWQTModel(Tamsel& driver) {
    const wchar_t* text = L"Не поддерживается для данной модели терминала";
    return fail(driver, WQT_ERROR_WRONG_MODEL, text, text);
}

long nullPointer(Tamsel& driver) {
    return fail(driver, WQT_ERROR_NULL_POINTER, L"Передан нулевой указатель", L"Null pointer passed");
}

// Minus the last error code; an operation that failed without naming a reason
// still fails.
long failure(Tamsel& driver) {
    const long code = lastErrorCode(driver);
    if (code != 0)
        return -code;
    return fail(driver, WQT_ERROR_FAILED, L"Операция не выполнена", L"Operation failed");
}

// True when a DOS-only export must refuse: the current device is a LAN model.
bool refusedForModel(Tamsel& driver) { return driver.getCurrentDeviceModel() > 1; }

// Runs an export body; an exception in flight becomes the last error (111 with
// its text, 666 for anything else) and a negative result.
template <class Body>
long guarded(Body body) noexcept {
    long code = WQT_ERROR_UNKNOWN;
    std::wstring text = L"<unknown error>";
    try {
        return body();
    } catch (const std::exception& e) {
        code = WQT_ERROR_EXCEPTION;
        text.clear();
        for (const char* p = e.what(); p != nullptr && *p != 0; ++p)
            text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
    } catch (...) {
    }
    try {
        GetAddIn().setError(code, text, text);
    } catch (...) {
    }
    return -code;
}

// ---------------------------------------------------------------- parameter lists

// A list whose element i holds a copy of value i's content (or none).
VariantParameters makeVariantParameters8(const Variant (&values)[kFields]) {
    return VariantParameters(std::vector<Variant>(std::begin(values), std::end(values)));
}

VariantParameters makeVariantParameters1(const Variant& value) {
    return VariantParameters(std::vector<Variant>{value});
}

Variant number(int value) { return Variant(static_cast<long>(value)); }
Variant outZero() { return Variant(0L); }
Variant outEmpty() { return Variant(std::wstring()); }

// Narrow input text in the process locale; a text that does not decode is empty.
std::wstring fromNarrow(const char* text) { return StringConvert::AnsiToUnicode(text); }
// A narrow record field: the caller's text, or a field that a narrow read gave
// out in code page 1251 and that goes back (StringConvert::CallerTextToUnicode).
std::wstring fromNarrowField(const char* text) { return StringConvert::CallerTextToUnicode(text); }
std::wstring fromWide(const wchar_t* text) { return std::wstring(text); }

// Calls the member; true when it returned true.
bool call(Tamsel& driver, Member member, VariantParameters& params) {
    return (driver.*member)(params).getValue<bool>();
}

// ---------------------------------------------------------------- output texts

std::string toCaller(const std::wstring& text, char) { return StringConvert::UnicodeToAnsi(text); }
const std::wstring& toCaller(const std::wstring& text, wchar_t) { return text; }

// Whole-text rule: at most WQT_MAX_TEXT - 1 characters and a terminator.
template <class Char>
void copyWhole(Char* dest, const std::wstring& text) {
    const auto converted = toCaller(text, Char());
    const std::size_t n = std::min(converted.size(), kMaxChars);
    std::copy_n(converted.data(), n, dest);
    dest[n] = Char(0);
}

// Bounded rule: the first min(length, size) characters and nothing else.
template <class Char>
void copyBounded(Char* dest, unsigned int size, const std::wstring& text) {
    const auto converted = toCaller(text, Char());
    std::copy_n(converted.data(), std::min<std::size_t>(converted.size(), size), dest);
}

// ---------------------------------------------------------------- export shapes

// An export with no outputs: [args] -> 0 / -code.
long plainCall(Member member, bool gated, std::vector<Variant> args) {
    return guarded([&] {
        Tamsel& driver = GetAddIn();
        if (gated && refusedForModel(driver))
            return WrongWQTModel(driver);
        VariantParameters params(args);
        return call(driver, member, params) ? 0L : failure(driver);
    });
}

// An export whose value is the long in parameter `index`.
long valueCall(Member member, bool gated, std::vector<Variant> args, std::size_t index) {
    return guarded([&] {
        Tamsel& driver = GetAddIn();
        if (gated && refusedForModel(driver))
            return WrongWQTModel(driver);
        VariantParameters params(args);
        if (!call(driver, member, params))
            return failure(driver);
        return params[index].getValue<long>();
    });
}

// One text parameter handed to `copy` for the caller's buffer; a parameter
// without a text leaves the buffer untouched.
template <class Char, class Copy>
long textCall(Member member, Char* buffer, Copy copy) {
    return guarded([&] {
        Tamsel& driver = GetAddIn();
        if (buffer == nullptr)
            return nullPointer(driver);
        if (refusedForModel(driver))
            return WrongWQTModel(driver);
        VariantParameters params = makeVariantParameters1(Variant());
        if (!call(driver, member, params))
            return failure(driver);
        if (params[0].hasContent())
            copy(params[0].getValue<std::wstring>());
        return 0L;
    });
}

// One text parameter copied by the bounded rule (serial number, clock).
template <class Char>
long boundedTextCall(Member member, Char* buffer, unsigned int size) {
    return textCall(member, buffer, [&](const std::wstring& text) { copyBounded(buffer, size, text); });
}

// A record split into fields: the leading parameters that hold a text go to
// the buffers in order; the buffers after them are not touched.
template <class Char>
long readFieldsCall(Member member, Char* const (&buffers)[kFields]) {
    return guarded([&] {
        Tamsel& driver = GetAddIn();
        for (Char* buffer : buffers) {
            if (buffer == nullptr)
                return nullPointer(driver);
        }
        if (refusedForModel(driver))
            return WrongWQTModel(driver);
        const Variant none[kFields];
        VariantParameters params = makeVariantParameters8(none);
        if (!call(driver, member, params))
            return failure(driver);
        std::size_t k = 0;
        while (k < kFields && params[k].hasContent())
            ++k;
        // Read every text before writing any buffer: a bad value leaves all untouched.
        std::vector<std::wstring> fields;
        for (std::size_t i = 0; i < k; ++i)
            fields.push_back(params[i].getValue<std::wstring>());
        for (std::size_t i = 0; i < k; ++i)
            copyWhole(buffers[i], fields[i]);
        return 0L;
    });
}

// A record as one line.
template <class Char>
long readLineCall(Member member, Char* line) {
    return textCall(member, line, [&](const std::wstring& text) { copyWhole(line, text); });
}

// Eight field texts going in; a null or empty field is an empty text.
template <class Char, class Decode>
long putFieldsCall(Member member, const Char* const (&fields)[kFields], Decode decode) {
    return guarded([&] {
        Tamsel& driver = GetAddIn();
        if (refusedForModel(driver))
            return WrongWQTModel(driver);
        std::vector<Variant> args;
        for (const Char* field : fields)
            args.emplace_back(field == nullptr || field[0] == Char(0) ? std::wstring() : decode(field));
        VariantParameters params(args);
        return call(driver, member, params) ? 0L : failure(driver);
    });
}

// A transfer with a file path: [path] or [number, path].
template <class Char, class Decode>
long pathCall(Member member, bool gated, const int* numberArg, const Char* path, Decode decode) {
    return guarded([&] {
        Tamsel& driver = GetAddIn();
        if (path == nullptr)
            return nullPointer(driver);
        if (gated && refusedForModel(driver))
            return WrongWQTModel(driver);
        std::vector<Variant> args;
        if (numberArg != nullptr)
            args.push_back(number(*numberArg));
        args.emplace_back(decode(path));
        VariantParameters params(args);
        return call(driver, member, params) ? 0L : failure(driver);
    });
}

template <class Char>
long getErrorCall(Char* text) {
    return guarded([&] {
        Tamsel& driver = GetAddIn();
        if (text == nullptr)
            return -static_cast<long>(WQT_ERROR_NULL_POINTER);  // the stored error stays for a proper call
        VariantParameters params = makeVariantParameters1(outEmpty());
        const long code = driver.GetErrorDescription(params).getValue<long>();
        copyWhole(text, params[0].getValue<std::wstring>());
        return -code;
    });
}

template <class Char>
long comListCall(Char* buffer, unsigned int size) {
    return guarded([&] {
        Tamsel& driver = GetAddIn();
        if (buffer == nullptr)
            return nullPointer(driver);
        VariantParameters params = makeVariantParameters1(Variant());
        const bool ok = call(driver, &Tamsel::WQTGetComList, params);
        const long code = lastErrorCode(driver);
        if (code != 0)
            return -code;
        if (!ok)
            return failure(driver);
        const std::wstring list = params[0].hasContent() ? params[0].getValue<std::wstring>() : std::wstring();
        std::fill_n(buffer, size, Char(0));
        copyBounded(buffer, size, list);
        return 0L;
    });
}

template <class Char, class Decode>
long openComStrCall(const Char* portName, int speed, int irCradle, Decode decode) {
    return guarded([&] {
        Tamsel& driver = GetAddIn();
        if (portName == nullptr)
            return nullPointer(driver);
        VariantParameters params(std::vector<Variant>{decode(portName), number(speed), number(irCradle), outZero()});
        if (!call(driver, &Tamsel::WQTOpenComStr, params))
            return failure(driver);
        return params[3].getValue<long>();
    });
}

}  // namespace

// ==================================================================== exports

extern "C" {

// ---- errors and language

WQT_API long WQTGetError(char* text) { return getErrorCall(text); }
WQT_API long WQTGetErrorW(wchar_t* text) { return getErrorCall(text); }

WQT_API void WQTSetLang(int lang) {
    guarded([&] {
        // The message language only: the C program's own locale stays as it is.
        GetAddIn().AddInObject<Tamsel>::SetLocale(lang == kEnglishLangId ? kEnglishLocale : kRussianLocale);
        return 0L;
    });
}

WQT_API void WQTEnableDebugLog(int enable) {
    guarded([&] {
        GetAddIn().enableDebugLog(enable != 0);
        return 0L;
    });
}

// ---- opening and choosing

WQT_API long WQTGetComList(char* buffer, unsigned int size) { return comListCall(buffer, size); }
WQT_API long WQTGetComListW(wchar_t* buffer, unsigned int size) { return comListCall(buffer, size); }

WQT_API long WQTLanConnect(int chooser, const char* address, int port) {
    return guarded([&] {
        Tamsel& driver = GetAddIn();
        if (address == nullptr)
            return nullPointer(driver);
        VariantParameters params(std::vector<Variant>{number(chooser), fromNarrow(address), number(port), outZero()});
        if (!call(driver, &Tamsel::WQTLanConnect, params))
            return failure(driver);
        return params[3].getValue<long>();
    });
}

WQT_API long WQTOpenCom(int port, int speed, int irCradle) {
    return valueCall(&Tamsel::WQTOpenCom, false, {number(port), number(speed), number(irCradle), outZero()}, 3);
}

WQT_API long WQTOpenComStr(const char* portName, int speed, int irCradle) {
    return openComStrCall(portName, speed, irCradle, fromNarrow);
}
WQT_API long WQTOpenComStrW(const wchar_t* portName, int speed, int irCradle) {
    return openComStrCall(portName, speed, irCradle, fromWide);
}

WQT_API long WQTCloseCom(void) { return plainCall(&Tamsel::WQTCloseCom, false, {}); }
WQT_API long WQTChooseWQT(int id) { return plainCall(&Tamsel::WQTChooseWQT, false, {number(id)}); }
WQT_API long WQTGetIDWQT(void) { return valueCall(&Tamsel::WQTGetIDWQT, false, {outZero()}, 0); }

// ---- queries

WQT_API long WQTPingWQT(void) { return plainCall(&Tamsel::WQTPingWQT, false, {}); }
WQT_API long WQTPingIRCradle(void) { return plainCall(&Tamsel::WQTPingIRCradle, true, {}); }
WQT_API long WQTGetFreeMemory(void) { return valueCall(&Tamsel::WQTGetFreeMemory, true, {outZero()}, 0); }
WQT_API long WQTGetFreeMemorySD(void) { return valueCall(&Tamsel::WQTGetFreeMemorySD, true, {Variant()}, 0); }

WQT_API long WQTGetSerialNumber(char* buffer, unsigned int size) {
    return boundedTextCall(&Tamsel::WQTGetSerialNumber, buffer, size);
}
WQT_API long WQTGetSerialNumberW(wchar_t* buffer, unsigned int size) {
    return boundedTextCall(&Tamsel::WQTGetSerialNumber, buffer, size);
}
WQT_API long WQTGetTime(char* buffer, unsigned int size) { return boundedTextCall(&Tamsel::WQTGetTime, buffer, size); }
WQT_API long WQTGetTimeW(wchar_t* buffer, unsigned int size) {
    return boundedTextCall(&Tamsel::WQTGetTime, buffer, size);
}

WQT_API long WQTUpdateTime(void) { return plainCall(&Tamsel::WQTUpdateTime, true, {}); }
WQT_API long WQTGetDataCount(int document) {
    return valueCall(&Tamsel::WQTGetDataCount, true, {number(document), Variant()}, 1);
}
WQT_API long WQTGetRecordsCount(int database) {
    return valueCall(&Tamsel::WQTGetRecordsCount, true, {number(database), Variant()}, 1);
}

WQT_API long WQTGetBaseLocation(int database) {
    return guarded([&] {
        Tamsel& driver = GetAddIn();
        if (refusedForModel(driver))
            return WrongWQTModel(driver);
        VariantParameters params(std::vector<Variant>{number(database), Variant()});
        if (!call(driver, &Tamsel::WQTIsDBOnSD, params))
            return failure(driver);
        return params[1].getValue<bool>() ? 1L : 0L;
    });
}

WQT_API long WQTGetFieldsLength(int database, int* lengths) {
    return guarded([&] {
        Tamsel& driver = GetAddIn();
        if (lengths == nullptr)
            return nullPointer(driver);
        if (refusedForModel(driver))
            return WrongWQTModel(driver);
        // The lengths of the database asked for, read from the terminal.
        std::vector<Variant> args{number(database)};
        args.resize(1 + kFields);
        VariantParameters params(args);
        if (!call(driver, &Tamsel::WQTGetFieldsLengths, params))
            return failure(driver);
        int read[kFields];
        for (std::size_t i = 0; i < kFields; ++i)
            read[i] = static_cast<int>(params[i + 1].getValue<long>());
        std::copy_n(read, kFields, lengths);
        return 0L;
    });
}

WQT_API long WQTGetDBParams(int database, int* positions, int* lengths, char* delimiter) {
    return guarded([&] {
        Tamsel& driver = GetAddIn();
        if (positions == nullptr || lengths == nullptr || delimiter == nullptr)
            return nullPointer(driver);
        driver.clearLastError();
        if (refusedForModel(driver)) {
            WrongWQTModel(driver);
            return -1L;
        }
        Device* device = nullptr;
        if (!driver.getCurrentDevice(device, false))
            return -1L;  // error 77 stays
        const long target = device->getDBDest();
        device->setDBDest(database);
        int32_t pos[kFields] = {};
        int32_t len[kFields] = {};
        device->getFieldsPos(pos);
        device->getFieldsLength(len);
        std::string text;
        device->getDBDelimiter(text);
        device->setDBDest(target);
        std::copy_n(pos, kFields, positions);
        std::copy_n(len, kFields, lengths);
        if (!text.empty())
            delimiter[0] = text[0];
        if (text.size() > 1)
            delimiter[1] = text[1];
        return 0L;
    });
}

WQT_API long WQTGetDelimiterData(char* first, char* second) {
    return guarded([&] {
        Tamsel& driver = GetAddIn();
        if (first == nullptr || second == nullptr)
            return nullPointer(driver);
        if (refusedForModel(driver))
            return WrongWQTModel(driver);
        VariantParameters params = makeVariantParameters1(outEmpty());
        if (!call(driver, &Tamsel::WQTGetDelimiterData, params))
            return failure(driver);
        const std::string text = StringConvert::UnicodeToAnsi(params[0].getValue<std::wstring>());
        if (!text.empty())
            *first = text[0];
        if (text.size() > 1)
            *second = text[1];
        return 0L;
    });
}

// ---- clearing

WQT_API long WQTClearDoc(int document) {
    if (DriverPlatform::kExtraLogLines)
        DebugLoggerNameSpace::DebugLogger::getSingleton()->message("WQTClearDoc", ' ', "%s",
                                                                   "proishodit vizoc WQT Clear Doc v C API");
    return plainCall(&Tamsel::WQTClearDoc, true, {number(document)});
}
WQT_API long WQTClearDB(int database) { return plainCall(&Tamsel::WQTClearDB, false, {number(database)}); }

// ---- record exchange

WQT_API long WQTStartReadData(int document) {
    return plainCall(&Tamsel::WQTStartReadData, true, {number(document)});
}

WQT_API long WQTReadData(char* f1, char* f2, char* f3, char* f4, char* f5, char* f6, char* f7, char* f8) {
    char* const fields[kFields] = {f1, f2, f3, f4, f5, f6, f7, f8};
    return readFieldsCall(&Tamsel::WQTReadData, fields);
}
WQT_API long WQTReadDataW(wchar_t* f1, wchar_t* f2, wchar_t* f3, wchar_t* f4, wchar_t* f5, wchar_t* f6,
                          wchar_t* f7, wchar_t* f8) {
    wchar_t* const fields[kFields] = {f1, f2, f3, f4, f5, f6, f7, f8};
    return readFieldsCall(&Tamsel::WQTReadData, fields);
}

WQT_API long WQTReadDataEx(char* line) { return readLineCall(&Tamsel::WQTReadDataEx, line); }
WQT_API long WQTReadDataExW(wchar_t* line) { return readLineCall(&Tamsel::WQTReadDataEx, line); }

WQT_API long WQTStartReadRecord(int database) {
    return plainCall(&Tamsel::WQTStartReadRecord, true, {number(database)});
}

WQT_API long WQTReadRecord(char* f1, char* f2, char* f3, char* f4, char* f5, char* f6, char* f7, char* f8) {
    char* const fields[kFields] = {f1, f2, f3, f4, f5, f6, f7, f8};
    return readFieldsCall(&Tamsel::WQTReadRecord, fields);
}
WQT_API long WQTReadRecordW(wchar_t* f1, wchar_t* f2, wchar_t* f3, wchar_t* f4, wchar_t* f5, wchar_t* f6,
                            wchar_t* f7, wchar_t* f8) {
    wchar_t* const fields[kFields] = {f1, f2, f3, f4, f5, f6, f7, f8};
    return readFieldsCall(&Tamsel::WQTReadRecord, fields);
}

WQT_API long WQTStartPutRecord(int database) {
    return plainCall(&Tamsel::WQTStartPutRecord, true, {number(database)});
}

WQT_API long WQTPutRecord(const char* f1, const char* f2, const char* f3, const char* f4, const char* f5,
                          const char* f6, const char* f7, const char* f8) {
    const char* const fields[kFields] = {f1, f2, f3, f4, f5, f6, f7, f8};
    return putFieldsCall(&Tamsel::WQTPutRecord, fields, fromNarrowField);
}
WQT_API long WQTPutRecordW(const wchar_t* f1, const wchar_t* f2, const wchar_t* f3, const wchar_t* f4,
                           const wchar_t* f5, const wchar_t* f6, const wchar_t* f7, const wchar_t* f8) {
    const wchar_t* const fields[kFields] = {f1, f2, f3, f4, f5, f6, f7, f8};
    return putFieldsCall(&Tamsel::WQTPutRecord, fields, fromWide);
}
WQT_API long WQTUpdateRecord(const char* f1, const char* f2, const char* f3, const char* f4, const char* f5,
                             const char* f6, const char* f7, const char* f8) {
    const char* const fields[kFields] = {f1, f2, f3, f4, f5, f6, f7, f8};
    return putFieldsCall(&Tamsel::WQTUpdateRecord, fields, fromNarrowField);
}
WQT_API long WQTUpdateRecordW(const wchar_t* f1, const wchar_t* f2, const wchar_t* f3, const wchar_t* f4,
                              const wchar_t* f5, const wchar_t* f6, const wchar_t* f7, const wchar_t* f8) {
    const wchar_t* const fields[kFields] = {f1, f2, f3, f4, f5, f6, f7, f8};
    return putFieldsCall(&Tamsel::WQTUpdateRecord, fields, fromWide);
}

WQT_API long WQTFinish(void) { return plainCall(&Tamsel::WQTFinish, true, {}); }
WQT_API long WQTCheckVersion(void) { return plainCall(&Tamsel::WQTCheckVersion, true, {}); }

// ---- files, tasks, firmware

WQT_API long WQTUploadFirmware(const char* path) {
    return pathCall(&Tamsel::WQTUploadFirmware, true, nullptr, path, fromNarrow);
}
WQT_API long WQTUploadFirmwareW(const wchar_t* path) {
    return pathCall(&Tamsel::WQTUploadFirmware, true, nullptr, path, fromWide);
}
WQT_API long WQTUploadTask(const char* path) { return pathCall(&Tamsel::WQTUploadTask, true, nullptr, path, fromNarrow); }
WQT_API long WQTUploadTaskW(const wchar_t* path) {
    return pathCall(&Tamsel::WQTUploadTask, true, nullptr, path, fromWide);
}
WQT_API long WQTDownloadTask(const char* path) {
    return pathCall(&Tamsel::WQTDownloadTask, true, nullptr, path, fromNarrow);
}
WQT_API long WQTDownloadTaskW(const wchar_t* path) {
    return pathCall(&Tamsel::WQTDownloadTask, true, nullptr, path, fromWide);
}

WQT_API long WQTFileToBase(int database, const char* path) {
    return pathCall(&Tamsel::WQTFileToBase, false, &database, path, fromNarrow);
}
WQT_API long WQTFileToBaseW(int database, const wchar_t* path) {
    return pathCall(&Tamsel::WQTFileToBase, false, &database, path, fromWide);
}
WQT_API long WQTFileToBaseUpd(int database, const char* path) {
    return pathCall(&Tamsel::WQTFileToBaseUpd, false, &database, path, fromNarrow);
}
WQT_API long WQTFileToBaseUpdW(int database, const wchar_t* path) {
    return pathCall(&Tamsel::WQTFileToBaseUpd, false, &database, path, fromWide);
}
WQT_API long WQTBaseToFile(int database, const char* path) {
    return pathCall(&Tamsel::WQTBaseToFile, false, &database, path, fromNarrow);
}
WQT_API long WQTBaseToFileW(int database, const wchar_t* path) {
    return pathCall(&Tamsel::WQTBaseToFile, false, &database, path, fromWide);
}
WQT_API long WQTDocToFile(int document, const char* path) {
    return pathCall(&Tamsel::WQTDocToFile, false, &document, path, fromNarrow);
}
WQT_API long WQTDocToFileW(int document, const wchar_t* path) {
    return pathCall(&Tamsel::WQTDocToFile, false, &document, path, fromWide);
}

WQT_API long WQTPlayNotification(int value1, int value2, int value3, int value4) {
    return plainCall(&Tamsel::WQTPlayNotification, true,
                     {number(value1), number(value2), number(value3), number(value4)});
}

}  // extern "C"
