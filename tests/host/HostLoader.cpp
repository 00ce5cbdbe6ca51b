#include "HostLoader.h"

#include <cstring>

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
void* openLibrary(const std::string& path, std::string& error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = dlerror();
        error = text != nullptr ? text : "dlopen failed";
    }
    return handle;
}
void* findSymbol(void* handle, const char* name) { return dlsym(handle, name); }
void closeLibrary(void* handle) { dlclose(handle); }
#endif

template <class Fn>
Fn exported(void* handle, const char* name) {
    void* address = findSymbol(handle, name);
    if (address == nullptr)
        throw std::runtime_error(std::string("the add-in does not export ") + name);
    Fn fn;
    std::memcpy(&fn, &address, sizeof fn);
    return fn;
}

}  // namespace

// ---------------------------------------------------------------- library

AddInLibrary::AddInLibrary(const std::string& path) {
    std::string error;
    handle_ = openLibrary(path, error);
    if (handle_ == nullptr)
        throw std::runtime_error("cannot load " + path + ": " + error);
    try {
        getClassNames_ = exported<GetClassNamesFn>(handle_, "GetClassNames");
        getClassObject_ = exported<GetClassObjectFn>(handle_, "GetClassObject");
        destroyObject_ = exported<DestroyObjectFn>(handle_, "DestroyObject");
    } catch (...) {
        closeLibrary(handle_);
        throw;
    }
}

AddInLibrary::~AddInLibrary() { closeLibrary(handle_); }

void* AddInLibrary::symbol(const char* name) const { return findSymbol(handle_, name); }

void AddInLibrary::testHook(const char* name, const std::string& value) const {
    using HookFn = int (*)(const char*, const char*);
    void* address = symbol("TamselTestHook");
    HookFn hook = nullptr;
    std::memcpy(&hook, &address, sizeof hook);
    if (hook == nullptr) throw std::runtime_error("the library has no TamselTestHook");
    if (hook(name, value.c_str()) != 0) throw std::runtime_error(std::string("TamselTestHook refused ") + name);
}

Text AddInLibrary::classNames() const { return fromHost(getClassNames_()); }

long AddInLibrary::getClassObject(const host_char* name, BaseNativeAPI::IComponentBase** object) const {
    return getClassObject_(name, object);
}

long AddInLibrary::destroyObject(BaseNativeAPI::IComponentBase** object) const { return destroyObject_(object); }

// ---------------------------------------------------------------- component

Component::Component(AddInLibrary& library, const Text& className, MemoryLedger& memory,
                     RecordingConnection& connection)
    : library_(library), memory_(memory) {
    const auto name = toHost(className);
    if (library_.getClassObject(name.c_str(), &object_) != 1 || object_ == nullptr)
        throw std::runtime_error("GetClassObject refused " + toUtf8(className));
    if (!object_->Init(&connection) || !object_->setMemManager(&memory)) {
        library_.destroyObject(&object_);
        throw std::runtime_error("the component refused Init or setMemManager");
    }
}

Component::~Component() {
    if (object_ != nullptr)
        library_.destroyObject(&object_);
}

long Component::info() const { return object_->GetInfo(); }

namespace {

// Copies a host text the component allocated, then frees its block.
Text takeText(const host_char* text, MemoryLedger& memory, bool* found) {
    if (found != nullptr)
        *found = text != nullptr;
    if (text == nullptr)
        return Text();
    Text copy = fromHost(text);
    void* block = const_cast<host_char*>(text);
    memory.FreeMemory(&block);
    return copy;
}

}  // namespace

Text Component::registeredName() const {
    host_char* name = nullptr;
    if (!object_->RegisterExtensionAs(&name))
        return Text();
    return takeText(name, memory_, nullptr);
}

void Component::setLocale(const Text& locale) const {
    const auto text = toHost(locale);
    object_->SetLocale(text.c_str());
}

long Component::methodCount() const { return object_->GetNMethods(); }

long Component::findMethod(const Text& name) const {
    const auto text = toHost(name);
    return object_->FindMethod(text.c_str());
}

Text Component::methodName(long index, long alias, bool* found) const {
    return takeText(object_->GetMethodName(index, alias), memory_, found);
}

long Component::paramCount(long method) const { return object_->GetNParams(method); }

long Component::propertyCount() const { return object_->GetNProps(); }

long Component::findProp(const Text& name) const {
    const auto text = toHost(name);
    return object_->FindProp(text.c_str());
}

Text Component::propName(long index, long alias, bool* found) const {
    return takeText(object_->GetPropName(index, alias), memory_, found);
}

bool Component::getProp(long index, HostValue& value) const {
    HostRecords record({HostValue::empty()});
    const bool ok = object_->GetPropVal(index, record.data());
    value = HostValue::read(record[0]);
    record.release(memory_);
    return ok;
}

bool Component::setProp(long index, const HostValue& value) const {
    HostRecords record({value});
    const bool ok = object_->SetPropVal(index, record.data());
    record.release(memory_);
    return ok;
}

CallResult Component::call(long method, const std::vector<HostValue>& params) const {
    CallResult out;
    HostRecords records(params);
    HostRecords result({HostValue::empty()});
    out.ok = object_->CallAsFunc(method, result.data(), records.data(), static_cast<long>(records.size()));
    out.result = HostValue::read(result[0]);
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
    if (index < 0)
        return CallResult();
    return call(index, params);
}

}  // namespace testhost
