// The process-wide registry of host-visible classes: one creator per
// registered class name, each making the class's one object on first request.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "LibraryEnd.h"
#include "StringConvert.h"
#include "hostapi/HostApi.h"

class _AbstractCreator {
public:
    virtual ~_AbstractCreator() = default;
    // The class's one object, made on the first call.
    virtual BaseNativeAPI::IComponentBase* create() = 0;
};

template <class T>
class _ObjectCreator final : public _AbstractCreator {
public:
    _ObjectCreator() = default;
    _ObjectCreator(const _ObjectCreator&) = delete;
    _ObjectCreator& operator=(const _ObjectCreator&) = delete;
    // The object goes with the library, but for one end: when the process
    // ends after the system has ended its other threads where they stood,
    // what the object's threads held stays held and its destruction could
    // wait for ever; the object is then left to the system with the rest of
    // the process (LibraryEnd.h).
    ~_ObjectCreator() override {
        if (LibraryEnd::threadsGone())
            static_cast<void>(object_.release());
    }

    // An exception from T's constructor propagates and leaves the creator empty.
    BaseNativeAPI::IComponentBase* create() override {
        if (!object_)
            object_ = std::make_unique<T>();
        return object_.get();
    }

private:
    std::unique_ptr<T> object_;
};

class AddInManager {
public:
    // The registry of this library, made on first use and destroyed (with
    // every object) when the library is unloaded or the process ends.
    static AddInManager& getSingleton();

    AddInManager() = default;
    AddInManager(const AddInManager&) = delete;
    AddInManager& operator=(const AddInManager&) = delete;

    // True when at least one class is registered.
    bool ready() const { return !creators_.empty(); }

    // Registers T under T::registeredName(); a second registration of the same
    // name changes nothing.
    template <class T>
    void registerObject() {
        const std::wstring name = T::registeredName();
        if (creators_.count(name) == 0)
            creators_.emplace(name, std::make_unique<_ObjectCreator<T>>());
    }

    // The registered names in map order joined by "|", as host text. The
    // pointer stays valid until the next call.
    const BaseNativeAPI::host_char* getClassNames();

    // The class's one object; null for an unregistered name (exact, case-sensitive).
    BaseNativeAPI::IComponentBase* getObject(const std::wstring& name);
    BaseNativeAPI::IComponentBase* getObject(const BaseNativeAPI::host_char* name);

    // The one object of T (the C interface reaches its object this way).
    template <class T>
    T* getObject() {
        return static_cast<T*>(getObject(T::registeredName()));
    }

private:
    std::map<std::wstring, std::unique_ptr<_AbstractCreator>> creators_;
    HostString classNames_;
};

// Supplied by each add-in library: registers its host-visible classes.
void InitAddIns(AddInManager& manager);
