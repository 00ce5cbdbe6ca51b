/*
 * Converts between the host's value records and the framework's Variant. Reading turns a record
 * into a Variant once; the type tests and conversions then work on that copy and give an empty
 * result, not an error, for a type they do not take. Writing goes the other way and reports a
 * refused allocation as false.
 */
#include "HostValues.h"

#include <cmath>
#include <new>
#include <stdexcept>

namespace QuorvinHost {

Variant readValue(const BaseNativeAPI::tVariant* record) {
    if (record == nullptr)
        return Variant(Undefined());
    try {
        return Variant(extractVariant(record));
    } catch (const std::runtime_error&) {
        return Variant(Undefined());
    }
}

bool isString(const Variant& value) { return value.isWString(); }

std::wstring textOf(const Variant& value) { return value.isWString() ? value.getValue<std::wstring>() : std::wstring(); }

std::optional<std::int32_t> integerOf(const Variant& value) {
    if (value.isLong()) {
        const long v = value.getValue<long>();
        if (v >= INT32_MIN && v <= INT32_MAX)
            return static_cast<std::int32_t>(v);
        return std::nullopt;
    }
    if (value.holds<double>()) {
        const double v = value.getValue<double>();
        // 3.0 gives 3, while 3.5, NaN and 3e9 give nothing; the range test comes before the cast,
        // which is undefined outside it.
        if (std::isfinite(v) && std::trunc(v) == v && v >= INT32_MIN && v <= INT32_MAX)
            return static_cast<std::int32_t>(v);
    }
    return std::nullopt;
}

SettingValue settingOf(const Variant& value) {
    if (value.isWString())
        return SettingValue::ofString(value.getValue<std::wstring>());
    if (value.holds<bool>())
        return SettingValue::ofBoolean(value.getValue<bool>());
    if (const auto n = integerOf(value))
        return SettingValue::ofInteger(*n);
    // Also reached by numbers integerOf refuses, such as 2.5.
    return SettingValue();
}

bool writeValue(BaseNativeAPI::tVariant* record, const Variant& value, BaseNativeAPI::IMemoryManager* memory) {
    if (record == nullptr)
        return false;
    try {
        packVariant(value, record, memory);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace QuorvinHost
