// Texts stored in fixed-width fields of task blocks. A text that fills its
// field has no terminating zero byte, so every read is bounded by the width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace daskor {

// The text of a field: its bytes up to the first zero byte, at most `width`.
inline std::string_view fixedText(const std::uint8_t* field, std::size_t width) {
    const void* end = std::memchr(field, 0, width);
    const std::size_t length = end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - field) : width;
    return {reinterpret_cast<const char*>(field), length};
}

// Stores a text into a field: at most `width` bytes, the rest zero.
inline void setFixedText(std::uint8_t* field, std::size_t width, std::string_view text) {
    const std::size_t n = text.size() < width ? text.size() : width;
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, width - n);
}

}  // namespace daskor
