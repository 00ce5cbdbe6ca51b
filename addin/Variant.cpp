/*
 * Moves values between Variant contents and the host's records. Inbound, extractVariant picks a
 * content class by the record's type code; outbound, packVariant calls the content's own
 * packTo1CVariant, which fills the matching field and sets the type code. Text and bytes are
 * copied into blocks from the host's memory manager, each with a terminating zero that the
 * reported length leaves out. The packers allocate before they touch the record, so a failed
 * allocation leaves it as it was.
 */
#include "Variant.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

using BaseNativeAPI::host_char;
using BaseNativeAPI::IMemoryManager;
using BaseNativeAPI::tVariant;

const char* Variant::BadCast::what() const noexcept { return "Bad cast. Check arguments type!"; }

namespace {

// Sizes and lengths go to the host as 32-bit counts.
bool fits32(unsigned long long n) { return n <= 0xFFFFFFFEull; }

// A block of `bytes` bytes from the host; std::bad_alloc when there is no
// memory manager, it refuses, or the size does not fit its parameter.
void* allocateForHost(IMemoryManager* memory, std::size_t bytes) {
    // Checked before the cast below, which could otherwise cut a large size down to a small block.
    if (memory == nullptr || !fits32(bytes))
        throw std::bad_alloc();
    void* block = nullptr;
    // Success reported with a null block counts as a refusal too.
    if (!memory->AllocMemory(&block, static_cast<unsigned long>(bytes)) || block == nullptr)
        throw std::bad_alloc();
    return block;
}

// n bytes followed by a zero byte in host memory.
char* bytesToHost(IMemoryManager* memory, const void* data, std::size_t n) {
    // The sum is made in unsigned long long, so it cannot wrap where size_t has 32 bits; n + 1 is
    // safe to compute afterwards.
    if (!fits32(n + 1ull))
        throw std::bad_alloc();
    auto* block = static_cast<char*>(allocateForHost(memory, n + 1));
    // An empty vector may have a null data pointer, which memcpy must not get even for zero bytes.
    // Empty input still yields a one-byte block holding the zero.
    if (n != 0)
        std::memcpy(block, data, n);
    block[n] = 0;
    return block;
}

}  // namespace

host_char* copyToHostMemory(IMemoryManager* memory, const HostString& text) {
    try {
        if (!fits32(2ull * text.size() + 2))
            return nullptr;
        auto* block = static_cast<host_char*>(allocateForHost(memory, (text.size() + 1) * sizeof(host_char)));
        std::copy(text.begin(), text.end(), block);
        block[text.size()] = 0;
        return block;
    } catch (const std::bad_alloc&) {
        // Failure becomes a null result here, whereas the packers let std::bad_alloc pass to their
        // caller.
        return nullptr;
    }
}

template <>
void Variant::ConcreteContent<long>::packTo1CVariant(tVariant* out, IMemoryManager*) const {
    // The host field has 32 bits, so only the low 32 bits go out: -1 stays -1, but where long has
    // 64 bits, 4294967297 goes out as 1.
    out->lVal = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(value) & 0xFFFFFFFFul));
    out->vt = BaseNativeAPI::VTYPE_I4;
}

template <>
void Variant::ConcreteContent<double>::packTo1CVariant(tVariant* out, IMemoryManager*) const {
    out->dblVal = value;
    out->vt = BaseNativeAPI::VTYPE_R8;
}

template <>
void Variant::ConcreteContent<bool>::packTo1CVariant(tVariant* out, IMemoryManager*) const {
    out->bVal = value;
    out->vt = BaseNativeAPI::VTYPE_BOOL;
}

template <>
void Variant::ConcreteContent<Undefined>::packTo1CVariant(tVariant* out, IMemoryManager*) const {
    // Only the type code is set; the value fields keep whatever they held.
    out->vt = BaseNativeAPI::VTYPE_EMPTY;
}

template <>
void Variant::ConcreteContent<std::wstring>::packTo1CVariant(tVariant* out, IMemoryManager* memory) const {
    if (!fits32(2ull * value.size() + 2))
        throw std::bad_alloc();
    const HostString text = ConvertToPlatform(value);
    // Size and length come from the converted text, not from value, as the conversion may change
    // the number of units. Three units take 8 bytes and are reported as length 3.
    auto* block = static_cast<host_char*>(allocateForHost(memory, (text.size() + 1) * sizeof(host_char)));
    std::copy(text.begin(), text.end(), block);
    block[text.size()] = 0;
    out->wstrVal.pwstrVal = block;
    out->wstrVal.wstrLen = static_cast<uint32_t>(text.size());
    out->vt = BaseNativeAPI::VTYPE_PWSTR;
}

template <>
void Variant::ConcreteContent<std::string>::packTo1CVariant(tVariant* out, IMemoryManager* memory) const {
    out->strVal.pstrVal = bytesToHost(memory, value.data(), value.size());
    out->strVal.strLen = static_cast<uint32_t>(value.size());
    out->vt = BaseNativeAPI::VTYPE_PSTR;
}

template <>
void Variant::ConcreteContent<BinaryData>::packTo1CVariant(tVariant* out, IMemoryManager* memory) const {
    out->strVal.pstrVal = bytesToHost(memory, value.bytes.data(), value.bytes.size());
    out->strVal.strLen = static_cast<uint32_t>(value.bytes.size());
    out->vt = BaseNativeAPI::VTYPE_BLOB;
}

VariantParameters::VariantParameters(const std::vector<Variant>& values) {
    items_.reserve(values.size());
    for (const Variant& v : values)
        items_.emplace_back(v);
}

std::unique_ptr<Variant::Content> extractVariant(const tVariant* value) {
    if (value == nullptr)
        throw std::runtime_error("<unsupported variant type>");
    switch (value->vt) {
        case BaseNativeAPI::VTYPE_EMPTY:
        case BaseNativeAPI::VTYPE_ERROR:
            return std::make_unique<Variant::ConcreteContent<Undefined>>(Undefined());
        // The integer codes all widen to long, so a reader asks for long whatever width the host
        // sent; asking for double would throw BadCast.
        case BaseNativeAPI::VTYPE_I2:
            return std::make_unique<Variant::ConcreteContent<long>>(static_cast<long>(value->shortVal));
        case BaseNativeAPI::VTYPE_I4:
            return std::make_unique<Variant::ConcreteContent<long>>(static_cast<long>(value->lVal));
        case BaseNativeAPI::VTYPE_UI1:
            return std::make_unique<Variant::ConcreteContent<long>>(static_cast<long>(value->ui8Val));
        case BaseNativeAPI::VTYPE_R4:
            return std::make_unique<Variant::ConcreteContent<double>>(static_cast<double>(value->fltVal));
        case BaseNativeAPI::VTYPE_R8:
            return std::make_unique<Variant::ConcreteContent<double>>(value->dblVal);
        case BaseNativeAPI::VTYPE_BOOL:
            return std::make_unique<Variant::ConcreteContent<bool>>(value->bVal);
        case BaseNativeAPI::VTYPE_PWSTR: {
            const uint32_t n = value->wstrVal.wstrLen;
            const host_char* p = value->wstrVal.pwstrVal;
            // A null pointer with length 0 is accepted and gives an empty string.
            if (p == nullptr && n != 0)
                throw std::runtime_error("<null string value>");
            std::wstring text;
            text.reserve(n);
            // The length field sets the end, so zeros inside the text are kept. Going through
            // uint16_t prevents sign extension, and a surrogate pair stays two elements: U+1F600
            // arrives as 0xD83D, 0xDE00.
            for (uint32_t i = 0; i < n; ++i)
                text.push_back(static_cast<wchar_t>(static_cast<uint16_t>(p[i])));
            return std::make_unique<Variant::ConcreteContent<std::wstring>>(std::move(text));
        }
        // Byte strings and binary data end up here as well: they can be packed for the host but
        // not read from it.
        default:
            throw std::runtime_error("<unsupported variant type>");
    }
}

void packVariant(const Variant& value, tVariant* out, IMemoryManager* memory) {
    const Variant::Content* content = value.content();
    // Tested before out, so a Variant without content is accepted even with a null record.
    if (content == nullptr)
        return;
    if (out == nullptr)
        throw std::invalid_argument("<no host value to fill>");
    content->packTo1CVariant(out, memory);
}
