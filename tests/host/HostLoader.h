// The test host: loads an add-in library as the host does (dlopen on Linux,
// LoadLibraryW on Windows), obtains components through its three exports and
// drives them through their interface tables as a host built with another
// compiler does (HostSlots.h).
//
//   testhost::AddInLibrary library(SAMPLE_ADDIN_PATH);
//   testhost::MemoryLedger memory;
//   testhost::RecordingConnection connection;
//   testhost::Component component(library, u"Tamsel", memory, connection);
//   component.setLocale(u"ru_RU");
//   auto call = component.call(u"GetVersion", {});
//   EXPECT_TRUE(memory.clean());
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "HostObjects.h"

namespace testhost {

// One loaded add-in library; unloaded on destruction. An unload that has not
// returned within kUnloadLimitSeconds ends the program at once, with a line on
// stderr that names the library: a library that hangs at its end is named in
// seconds, not at the test's time-out.
class AddInLibrary {
public:
    // Throws std::runtime_error when the library or one of the three exports
    // cannot be found. On Windows a bare file name is looked up next to the program.
    static constexpr int kUnloadLimitSeconds = 60;

    explicit AddInLibrary(const std::string& path);
    ~AddInLibrary();
    AddInLibrary(const AddInLibrary&) = delete;
    AddInLibrary& operator=(const AddInLibrary&) = delete;

    // The library's own symbol, or null.
    void* symbol(const char* name) const;
    // The system's handle of the library (dlopen's, or the module handle).
    void* nativeHandle() const { return handle_; }
    // The test hook (name, value) of a test build of an add-in library
    // (TamselTestHook, QuorvinTestHook); throws std::runtime_error when the
    // library has none or refuses.
    void testHook(const char* name, const std::string& value) const;

    Text classNames() const;
    // GetClassObject into *object (which the caller sets, usually to null).
    long getClassObject(const host_char* name, BaseNativeAPI::IComponentBase** object) const;
    long destroyObject(BaseNativeAPI::IComponentBase** object) const;

private:
    std::string path_;
    void* handle_ = nullptr;
    GetClassNamesFn getClassNames_ = nullptr;
    GetClassObjectFn getClassObject_ = nullptr;
    DestroyObjectFn destroyObject_ = nullptr;
};

// The outcome of one CallAsFunc: its result, the result record and the
// parameter records as the component left them (strings copied out, then
// every block the component allocated freed through the ledger).
struct CallResult {
    bool ok = false;
    HostValue result;
    std::vector<HostValue> params;
    std::vector<bool> written;  // parameter record changed by the component
};

// One component obtained from a library and prepared as the host prepares
// it: GetClassObject, Init with the connection, setMemManager with the
// ledger. DestroyObject on destruction.
class Component {
public:
    Component(AddInLibrary& library, const Text& className, MemoryLedger& memory,
              BaseNativeAPI::IAddInDefBase& connection);
    ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    BaseNativeAPI::IComponentBase* object() const { return object_; }

    long info() const;
    // Done, as the host calls it before DestroyObject.
    void done() const;
    // RegisterExtensionAs; the name is copied and its block freed. Empty on failure.
    Text registeredName() const;
    void setLocale(const Text& locale) const;

    long methodCount() const;
    long findMethod(const Text& name) const;
    // GetMethodName; the name is copied and its block freed. `found` is false for null.
    Text methodName(long index, long alias, bool* found = nullptr) const;
    long paramCount(long method) const;

    long propertyCount() const;
    long findProp(const Text& name) const;
    Text propName(long index, long alias, bool* found = nullptr) const;
    bool getProp(long index, HostValue& value) const;
    bool setProp(long index, const HostValue& value) const;

    // CallAsFunc with exactly these parameters.
    CallResult call(long method, const std::vector<HostValue>& params) const;
    // CallAsFunc of the method found by name (English or Russian); fails the
    // call (ok false) when the name is unknown.
    CallResult call(const Text& method, const std::vector<HostValue>& params) const;

private:
    AddInLibrary& library_;
    MemoryLedger& memory_;
    BaseNativeAPI::IComponentBase* object_ = nullptr;
};

}  // namespace testhost
