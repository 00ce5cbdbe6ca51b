// The table of one host-visible class: its registered name, its methods and
// its properties. The index of an entry is the host's method or property
// number, so entries keep the order in which they were added.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "StringConvert.h"
#include "Variant.h"

template <class T>
class ClassMetadata {
public:
    using Method = Variant (T::*)(VariantParameters&);
    using Setter = void (T::*)(Variant);
    using Getter = Variant (T::*)();

    // Access flags of a property.
    enum Access : int { Readable = 1, Writable = 2, ReadWrite = 3 };

    struct Function {
        HostString name;       // English
        HostString localName;  // Russian
        long paramCount;
        long optionalCount;    // trailing parameters the host may omit
        Method method;
    };

    struct Property {
        HostString name;       // English
        HostString localName;  // Russian
        int access;            // bit 0 readable, bit 1 writable
        Setter setter;         // null for a read-only property
        Getter getter;
    };

    explicit ClassMetadata(const std::wstring& className) : name_(ConvertToPlatform(className)) {}

    void addFunction(const std::wstring& name, const std::wstring& localName, long paramCount, Method method,
                     long optionalCount = 0) {
        functions_.push_back({ConvertToPlatform(name), ConvertToPlatform(localName), paramCount, optionalCount, method});
    }

    void addProperty(const std::wstring& name, const std::wstring& localName, Setter setter, Getter getter,
                     int access) {
        properties_.push_back({ConvertToPlatform(name), ConvertToPlatform(localName), access, setter, getter});
    }

    const HostString& name() const { return name_; }
    const std::vector<Function>& functions() const { return functions_; }
    const std::vector<Property>& properties() const { return properties_; }

private:
    HostString name_;
    std::vector<Function> functions_;
    std::vector<Property> properties_;
};
