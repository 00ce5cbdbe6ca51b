// The host values the older driver's component reads and writes: empty, a
// 32-bit integer, a boolean and a string, on the framework's Variant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Variant.h"
#include "hostapi/HostApi.h"
#include "settings/QuorvinSettings.h"

namespace QuorvinHost {

// The value of a host record; a type the component does not read (and a null
// record) gives an empty value.
Variant readValue(const BaseNativeAPI::tVariant* record);

bool isString(const Variant& value);
// The text of a string value; empty for any other type.
std::wstring textOf(const Variant& value);
// An integer value (16- or 32-bit, or a whole number the host sent as a real
// within the 32-bit range); nothing for any other value.
std::optional<std::int32_t> integerOf(const Variant& value);
// The value as a setting takes it.
SettingValue settingOf(const Variant& value);

// Writes a value into a host record (a string in a block from the host's
// memory manager); false, with the record unchanged, when the manager is
// missing or refuses.
bool writeValue(BaseNativeAPI::tVariant* record, const Variant& value, BaseNativeAPI::IMemoryManager* memory);

}  // namespace QuorvinHost
