/*
 * Loads an add-in library, resolves its three exports and drives the components it creates by
 * calling straight through their interface tables. Two small platform layers hide LoadLibraryW and
 * dlopen behind the same three functions, and AddInLibrary builds on them. Component takes its
 * object from the library, so the library has to outlive it, and each method looks up the
 * interface it needs, calls one slot and copies the answer into host types. Blocks that the
 * component allocated for names and values go back through the MemoryLedger, after their contents
 * have been copied.
 */
#include "HostLoader.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "HostSlots.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace testhost {

namespace {

#if defined(_WIN32)
void* openLibrary(const std::string& path, std::string& error) {
    std::wstring wide(path.begin(), path.end());  // paths here are ASCII
    HMODULE module = LoadLibraryW(wide.c_str());
    if (module == nullptr)
        error = "LoadLibraryW failed with " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(module);
}
void* findSymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void closeLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
// RTLD_NOW resolves the library's undefined functions at load, so a missing one fails here with a
// message and not in the middle of a test. RTLD_LOCAL keeps its symbols from satisfying those of
// libraries loaded later.
void* openLibrary(const std::string& path, std::string& error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror may return null, and a std::string must not be built from null, hence the
        // fallback text.
        const char* text = dlerror();
        error = text != nullptr ? text : "dlopen failed";
    }
    return handle;
}
void* findSymbol(void* handle, const char* name) { return dlsym(handle, name); }
void closeLibrary(void* handle) { dlclose(handle); }
#endif

// Ends the program at once, from any thread, whatever another thread holds
// (on Windows an unload holds the loader's lock, which an ordinary exit needs).
[[noreturn]] void endNow(int status) {
#if defined(_WIN32)
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
#endif
    // _Exit runs no atexit handlers and no static destructors, so a caller has to flush whatever
    // it wants seen first, as closeWithin does with stderr.
    std::_Exit(status);
}

// Unloads the library; a program whose unload has not returned within the
// limit is ended, with the library named. The watch runs before the unload
// begins (on Windows a thread cannot begin while an unload holds the
// loader's lock).
void closeWithin(void* handle, const std::string& path, int seconds) {
    std::mutex lock;
    std::condition_variable changed;
    bool watching = false;
    bool closed = false;
    // The thread captures the locals of closeWithin by reference, so it must be joined before they
    // go out of scope.
    std::thread watch([&] {
        std::unique_lock<std::mutex> hold(lock);
        watching = true;
        changed.notify_all();
        // Waiting releases the mutex, and the predicate is checked again after each wake-up, so a
        // spurious one does not end the program. The result is false only when `closed` is still
        // unset at the limit.
        if (!changed.wait_for(hold, std::chrono::seconds(seconds), [&] { return closed; })) {
            std::fprintf(stderr, "FAIL: unloading %s did not end within %d s\n", path.c_str(), seconds);
            std::fflush(stderr);
            endNow(124);
        }
    });
    {
        // `watching` is set under the mutex, which the watch gives up only inside wait_for. Once
        // this wait returns, the watch is therefore already timing, and the unload can begin.
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return watching; });
    }
    // The mutex is not held here; otherwise the watch could not take it back at the limit to
    // report the hang.
    closeLibrary(handle);
    {
        // Setting the flag under the mutex keeps the watch from testing it, missing the change and
        // then sleeping through the notification.
        std::lock_guard<std::mutex> hold(lock);
        closed = true;
    }
    changed.notify_all();
    watch.join();
}

template <class Fn>
Fn exported(void* handle, const char* name) {
    // Fn cannot be deduced from the arguments, so the caller names it; nothing checks that it
    // matches the real signature of the export.
    void* address = findSymbol(handle, name);
    if (address == nullptr)
        throw std::runtime_error(std::string("the add-in does not export ") + name);
    Fn fn;
    // The address is copied bytewise because C++ does not guarantee a cast from an object pointer
    // to a function pointer.
    std::memcpy(&fn, &address, sizeof fn);
    return fn;
}

}  // namespace

// ---------------------------------------------------------------- library

AddInLibrary::AddInLibrary(const std::string& path) : path_(path) {
    std::string error;
    handle_ = openLibrary(path, error);
    if (handle_ == nullptr)
        throw std::runtime_error("cannot load " + path + ": " + error);
    try {
        getClassNames_ = exported<GetClassNamesFn>(handle_, "GetClassNames");
        getClassObject_ = exported<GetClassObjectFn>(handle_, "GetClassObject");
        destroyObject_ = exported<DestroyObjectFn>(handle_, "DestroyObject");
    } catch (...) {
        // A constructor that throws never gets its destructor run, so the library has to be closed
        // here before the error goes on.
        closeLibrary(handle_);
        throw;
    }
}

// The handle is never null here, since the constructor throws when loading fails.
AddInLibrary::~AddInLibrary() { closeWithin(handle_, path_, kUnloadLimitSeconds); }

void* AddInLibrary::symbol(const char* name) const { return findSymbol(handle_, name); }

void AddInLibrary::testHook(const char* name, const std::string& value) const {
    using HookFn = int (*)(const char*, const char*);
    // The test build of each add-in library has its own hook.
    void* address = symbol("TamselTestHook");
    // The second name is tried only when the first is absent. If both are, the null address
    // becomes a null hook and the call throws; a hook that returns anything but 0 counts as a
    // refusal.
    if (address == nullptr) address = symbol("QuorvinTestHook");
    HookFn hook = nullptr;
    std::memcpy(&hook, &address, sizeof hook);
    if (hook == nullptr) throw std::runtime_error("the library has no test hook");
    if (hook(name, value.c_str()) != 0) throw std::runtime_error(std::string("the test hook refused ") + name);
}

Text AddInLibrary::classNames() const { return fromHost(getClassNames_()); }

long AddInLibrary::getClassObject(const host_char* name, BaseNativeAPI::IComponentBase** object) const {
    return getClassObject_(name, object);
}

long AddInLibrary::destroyObject(BaseNativeAPI::IComponentBase** object) const { return destroyObject_(object); }

// ---------------------------------------------------------------- component
//
// Every call goes through the hand-laid tables of HostSlots.h, as a host
// built with another compiler makes it.

namespace {

using namespace slots;

struct Tables {
    void* initDone;
    void* extender;
    void* locale;
};

// The numbers select the interfaces within the object: 0 for initDone, 1 for extender, 2 for
// locale. A slot call passes the same interface pointer again as its first argument, in the place
// of `this`.
Tables tablesOf(BaseNativeAPI::IComponentBase* object) {
    void* raw = object;
    return Tables{interfaceOf(raw, 0), interfaceOf(raw, 1), interfaceOf(raw, 2)};
}

}  // namespace

Component::Component(AddInLibrary& library, const Text& className, MemoryLedger& memory,
                     BaseNativeAPI::IAddInDefBase& connection)
    : library_(library), memory_(memory) {
    const auto name = toHost(className);
    // Both signs of success are needed: a return value of exactly 1 and a pointer that is no
    // longer null.
    if (library_.getClassObject(name.c_str(), &object_) != 1 || object_ == nullptr)
        throw std::runtime_error("GetClassObject refused " + toUtf8(className));
    const Tables t = tablesOf(object_);
    // Init comes first, and when it returns false the || skips SetMemManager. Either refusal
    // destroys the object here, because ~Component does not run after a throw.
    if (!slot<InitFn>(t.initDone, Init)(t.initDone, &connection) ||
        !slot<InitFn>(t.initDone, SetMemManager)(t.initDone, &memory)) {
        library_.destroyObject(&object_);
        throw std::runtime_error("the component refused Init or setMemManager");
    }
}

// Only DestroyObject is called; a test that wants Done before it calls done() itself.
Component::~Component() {
    if (object_ != nullptr)
        library_.destroyObject(&object_);
}

long Component::info() const {
    const Tables t = tablesOf(object_);
    return slot<LongFn>(t.initDone, GetInfo)(t.initDone);
}

void Component::done() const {
    const Tables t = tablesOf(object_);
    slot<VoidFn>(t.initDone, Done)(t.initDone);
}

namespace {

// Copies a host text the component allocated, then frees its block.
Text takeText(const host_char* text, MemoryLedger& memory, bool* found) {
    // Set before the early return, so a caller can tell a null name from an empty one, which both
    // come back as empty text.
    if (found != nullptr)
        *found = text != nullptr;
    if (text == nullptr)
        return Text();
    Text copy = fromHost(text);
    void* block = const_cast<host_char*>(text);
    // The copy must be made before this call. A block that the ledger did not hand out is not
    // freed but counted as a bad free.
    memory.FreeMemory(&block);
    return copy;
}

}  // namespace

Text Component::registeredName() const {
    host_char* name = nullptr;
    const Tables t = tablesOf(object_);
    if (!slot<RegisterFn>(t.extender, RegisterExtensionAs)(t.extender, &name))
        return Text();
    return takeText(name, memory_, nullptr);
}

// The converted text lives only until this method returns, so the component can rely on the
// pointer just for the length of the call.
void Component::setLocale(const Text& locale) const {
    const auto text = toHost(locale);
    const Tables t = tablesOf(object_);
    slot<LocaleFn>(t.locale, SetLocale)(t.locale, text.c_str());
}

long Component::methodCount() const {
    const Tables t = tablesOf(object_);
    return slot<LongFn>(t.extender, GetNMethods)(t.extender);
}

long Component::findMethod(const Text& name) const {
    const auto text = toHost(name);
    const Tables t = tablesOf(object_);
    return slot<FindFn>(t.extender, FindMethod)(t.extender, text.c_str());
}

Text Component::methodName(long index, long alias, bool* found) const {
    const Tables t = tablesOf(object_);
    return takeText(slot<NameFn>(t.extender, GetMethodName)(t.extender, index, alias), memory_, found);
}

long Component::paramCount(long method) const {
    const Tables t = tablesOf(object_);
    return slot<IndexLongFn>(t.extender, GetNParams)(t.extender, method);
}

long Component::propertyCount() const {
    const Tables t = tablesOf(object_);
    return slot<LongFn>(t.extender, GetNProps)(t.extender);
}

long Component::findProp(const Text& name) const {
    const auto text = toHost(name);
    const Tables t = tablesOf(object_);
    return slot<FindFn>(t.extender, FindProp)(t.extender, text.c_str());
}

Text Component::propName(long index, long alias, bool* found) const {
    const Tables t = tablesOf(object_);
    return takeText(slot<NameFn>(t.extender, GetPropName)(t.extender, index, alias), memory_, found);
}

bool Component::getProp(long index, HostValue& value) const {
    HostRecords record({HostValue::empty()});
    const Tables t = tablesOf(object_);
    const bool ok = slot<PropValFn>(t.extender, GetPropVal)(t.extender, index, record.data());
    // The value is read before release, which frees the component's string and nulls its pointer.
    // It is assigned even when the call fails; an untouched record then gives an empty value.
    value = HostValue::read(record[0]);
    record.release(memory_);
    return ok;
}

bool Component::setProp(long index, const HostValue& value) const {
    HostRecords record({value});
    const Tables t = tablesOf(object_);
    const bool ok = slot<PropValFn>(t.extender, SetPropVal)(t.extender, index, record.data());
    record.release(memory_);
    return ok;
}

CallResult Component::call(long method, const std::vector<HostValue>& params) const {
    CallResult out;
    HostRecords records(params);
    HostRecords result({HostValue::empty()});
    const Tables t = tablesOf(object_);
    out.ok = slot<FuncFn>(t.extender, CallAsFunc)(t.extender, method, result.data(), records.data(),
                                                   static_cast<long>(records.size()));
    out.result = HostValue::read(result[0]);
    // Values and change marks are taken before release, which frees the strings and resets the
    // marks. If the component changes only the second of three records, `written` becomes false,
    // true, false.
    for (std::size_t i = 0; i < records.size(); ++i) {
        out.params.push_back(HostValue::read(records[i]));
        out.written.push_back(records.written(i));
    }
    records.release(memory_);
    result.release(memory_);
    return out;
}

CallResult Component::call(const Text& method, const std::vector<HostValue>& params) const {
    const long index = findMethod(method);
    // A negative index means the name is unknown; CallAsFunc is then not called, and the default
    // result has ok false.
    if (index < 0)
        return CallResult();
    return call(index, params);
}

}  // namespace testhost
