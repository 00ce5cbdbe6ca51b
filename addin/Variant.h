// Values exchanged with the host: Variant (one value), VariantParameters (the
// parameters of one call) and the two conversions from and to the host's value
// record, extractVariant and packVariant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "StringConvert.h"
#include "hostapi/HostApi.h"

// No value (the host's empty value).
class Undefined {};
inline bool operator==(const Undefined&, const Undefined&) { return true; }

// Bytes handed to the host as binary data.
struct BinaryData {
    std::vector<uint8_t> bytes;
};

class Variant {
public:
    // Thrown by getValue when the content has another type.
    class BadCast : public std::exception {
    public:
        const char* what() const noexcept override;
    };

    // One typed value. Contents are polymorphic so that each can pack itself
    // into a host record.
    class Content {
    public:
        virtual ~Content() = default;
        virtual const std::type_info& type() const = 0;
        virtual std::unique_ptr<Content> clone() const = 0;
        virtual void packTo1CVariant(BaseNativeAPI::tVariant* out, BaseNativeAPI::IMemoryManager* memory) const = 0;
    };

    // The instances: long, double, bool, Undefined, std::wstring, std::string, BinaryData.
    template <class T>
    class ConcreteContent final : public Content {
    public:
        explicit ConcreteContent(T v) : value(std::move(v)) {}
        const std::type_info& type() const override { return typeid(T); }
        std::unique_ptr<Content> clone() const override { return std::make_unique<ConcreteContent<T>>(value); }
        void packTo1CVariant(BaseNativeAPI::tVariant* out, BaseNativeAPI::IMemoryManager* memory) const override;
        T value;
    };

    Variant() = default;
    Variant(long v) : content_(make(v)) {}
    Variant(int v) : content_(make(static_cast<long>(v))) {}
    Variant(double v) : content_(make(v)) {}
    Variant(bool v) : content_(make(v)) {}
    Variant(Undefined v) : content_(make(v)) {}
    Variant(std::wstring v) : content_(make(std::move(v))) {}
    Variant(const wchar_t* v) : content_(make(std::wstring(v))) {}
    Variant(std::string v) : content_(make(std::move(v))) {}
    Variant(const char* v) : content_(make(std::string(v))) {}
    Variant(BinaryData v) : content_(make(std::move(v))) {}
    // Takes over a content (null = no content).
    explicit Variant(std::unique_ptr<Content> content) : content_(std::move(content)) {}

    Variant(const Variant& other) : content_(other.content_ ? other.content_->clone() : nullptr) {}
    Variant(Variant&&) noexcept = default;
    Variant& operator=(const Variant& other) {
        if (this != &other)
            content_ = other.content_ ? other.content_->clone() : nullptr;
        return *this;
    }
    Variant& operator=(Variant&&) noexcept = default;
    ~Variant() = default;

    // Assigning a value always makes a new content object, even for an equal
    // value: the call dispatcher sees the parameter as replaced.
    Variant& operator=(long v) { return replace(make(v)); }
    Variant& operator=(int v) { return replace(make(static_cast<long>(v))); }
    Variant& operator=(double v) { return replace(make(v)); }
    Variant& operator=(bool v) { return replace(make(v)); }
    Variant& operator=(Undefined v) { return replace(make(v)); }
    Variant& operator=(std::wstring v) { return replace(make(std::move(v))); }
    Variant& operator=(const wchar_t* v) { return replace(make(std::wstring(v))); }
    Variant& operator=(std::string v) { return replace(make(std::move(v))); }
    Variant& operator=(const char* v) { return replace(make(std::string(v))); }
    Variant& operator=(BinaryData v) { return replace(make(std::move(v))); }

    // A copy of the value when the content is exactly of type T; no conversion
    // is ever made. Throws BadCast otherwise (and when there is no content).
    template <class T>
    T getValue() const {
        // ConcreteContent is final: the cast succeeds for exactly type T.
        const auto* held = dynamic_cast<const ConcreteContent<T>*>(content_.get());
        if (held == nullptr)
            throw BadCast();
        return held->value;
    }

    // True when the content is exactly of type T; false without content.
    template <class T>
    bool holds() const {
        return content_ && content_->type() == typeid(T);
    }

    // Type tests of the three contents a setter or a C caller tells apart;
    // a Variant without content answers false to each.
    bool isWString() const { return holds<std::wstring>(); }
    bool isLong() const { return holds<long>(); }
    bool isUndefined() const { return holds<Undefined>(); }

    bool hasContent() const { return content_ != nullptr; }
    // The content object itself; its address tells whether it was replaced.
    const Content* content() const { return content_.get(); }

private:
    template <class T>
    static std::unique_ptr<Content> make(T v) {
        return std::make_unique<ConcreteContent<T>>(std::move(v));
    }
    Variant& replace(std::unique_ptr<Content> fresh) {
        content_ = std::move(fresh);  // the new content exists before the old one goes
        return *this;
    }

    std::unique_ptr<Content> content_;
};

// Each content type packs itself (Variant.cpp).
template <>
void Variant::ConcreteContent<long>::packTo1CVariant(BaseNativeAPI::tVariant*, BaseNativeAPI::IMemoryManager*) const;
template <>
void Variant::ConcreteContent<double>::packTo1CVariant(BaseNativeAPI::tVariant*, BaseNativeAPI::IMemoryManager*) const;
template <>
void Variant::ConcreteContent<bool>::packTo1CVariant(BaseNativeAPI::tVariant*, BaseNativeAPI::IMemoryManager*) const;
template <>
void Variant::ConcreteContent<Undefined>::packTo1CVariant(BaseNativeAPI::tVariant*, BaseNativeAPI::IMemoryManager*) const;
template <>
void Variant::ConcreteContent<std::wstring>::packTo1CVariant(BaseNativeAPI::tVariant*, BaseNativeAPI::IMemoryManager*) const;
template <>
void Variant::ConcreteContent<std::string>::packTo1CVariant(BaseNativeAPI::tVariant*, BaseNativeAPI::IMemoryManager*) const;
template <>
void Variant::ConcreteContent<BinaryData>::packTo1CVariant(BaseNativeAPI::tVariant*, BaseNativeAPI::IMemoryManager*) const;

// The parameters of one host call in host order. Each keeps the address of the
// content it started with; a parameter whose content was replaced counts as
// changed and goes back to the host.
class VariantParameters {
public:
    struct VariantWithInitialContent {
        explicit VariantWithInitialContent(Variant v) : value(std::move(v)), initial(value.content()) {}
        bool changed() const { return value.content() != initial; }
        Variant value;
        const Variant::Content* initial;  // compared only, never dereferenced
    };

    VariantParameters() = default;
    // Parameters of a call made without the host (the C interface): each value
    // copied, none changed yet.
    explicit VariantParameters(const std::vector<Variant>& values);

    void add(Variant value) { items_.emplace_back(std::move(value)); }
    std::size_t size() const { return items_.size(); }
    Variant& operator[](std::size_t i) { return items_.at(i).value; }
    const Variant& operator[](std::size_t i) const { return items_.at(i).value; }
    bool changed(std::size_t i) const { return items_.at(i).changed(); }

private:
    std::vector<VariantWithInitialContent> items_;
};

// A new content for a host value, by its type code: empty and error give
// Undefined; 16- and 32-bit signed and 8-bit unsigned integers give long; both
// reals give double; bool; a UTF-16 string gives std::wstring unit by unit.
// Any other type throws std::runtime_error("<unsupported variant type>").
std::unique_ptr<Variant::Content> extractVariant(const BaseNativeAPI::tVariant* value);

// Writes the value into the host record (strings and bytes in memory from the
// host's memory manager; std::bad_alloc when it refuses or is missing). A
// Variant without content leaves the record untouched.
void packVariant(const Variant& value, BaseNativeAPI::tVariant* out, BaseNativeAPI::IMemoryManager* memory);

// A copy of a host text with its terminating zero in host memory (2n + 2
// bytes), or null without a memory manager or when it refuses.
BaseNativeAPI::host_char* copyToHostMemory(BaseNativeAPI::IMemoryManager* memory, const HostString& text);
