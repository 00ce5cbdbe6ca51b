// Named, bounded access to the fixed-layout records inside task blocks. A
// record layout is a set of field descriptors (offset, width) named as the
// task file names its fields; a RecordView reads and writes them, so no editor
// code handles raw offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "FixedText.h"

namespace daskor {

// One byte.
struct ByteField {
    std::size_t offset;
};
// A little-endian 32-bit value.
struct U32Field {
    std::size_t offset;
};
// A text of at most `maxLength` characters in a field of `width` bytes, zero
// filled; a text that fills the whole width has no terminating zero.
struct TextField {
    std::size_t offset;
    std::size_t width;
    std::size_t maxLength;
};
// A byte per slot: slot n at base + n.
struct ByteColumn {
    std::size_t base;
    std::size_t slots;
};
// A text cell per slot: slot n at base + n * width.
struct TextColumn {
    std::size_t base;
    std::size_t width;
    std::size_t maxLength;
    std::size_t slots;
};

// The value a check box stores at OK: `stored` while the box shows it as it
// was (any value but 0 shows ticked), so a byte other than 0 and 1 from a task
// file stays; 1 or 0 once the box was switched.
template <class T>
constexpr T TickedValue(bool ticked, T stored) {
    return ticked == (stored != 0) ? stored : static_cast<T>(ticked ? 1 : 0);
}

constexpr bool fits(ByteField f, std::size_t size) { return f.offset < size; }
constexpr bool fits(U32Field f, std::size_t size) { return f.offset + 4 <= size; }
constexpr bool fits(TextField f, std::size_t size) { return f.maxLength <= f.width && f.offset + f.width <= size; }
constexpr bool fits(ByteColumn c, std::size_t size) { return c.base + c.slots <= size; }
constexpr bool fits(TextColumn c, std::size_t size) {
    return c.maxLength <= c.width && c.base + c.width * c.slots <= size;
}

inline std::uint32_t readU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline void writeU32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// A view of one record of `Size` bytes; it never owns the bytes.
template <std::size_t Size>
class RecordView {
public:
    static constexpr std::size_t kSize = Size;

    explicit RecordView(std::uint8_t* bytes) : p_(bytes) {}

    std::uint8_t* data() const { return p_; }

    std::uint8_t get(ByteField f) const { return p_[f.offset]; }
    void set(ByteField f, std::uint8_t v) const { p_[f.offset] = v; }

    std::uint32_t get(U32Field f) const { return readU32(p_ + f.offset); }
    void set(U32Field f, std::uint32_t v) const { writeU32(p_ + f.offset, v); }

    std::uint8_t get(ByteColumn c, std::size_t slot) const { return p_[c.base + checked(slot, c.slots)]; }
    void set(ByteColumn c, std::size_t slot, std::uint8_t v) const { p_[c.base + checked(slot, c.slots)] = v; }

    std::string_view text(TextField f) const { return fixedText(p_ + f.offset, f.width); }
    // Stores at most maxLength characters of `t`, the rest of the field zero.
    void setText(TextField f, std::string_view t) const {
        setFixedText(p_ + f.offset, f.width, t.substr(0, f.maxLength));
    }
    void clear(TextField f) const { std::memset(p_ + f.offset, 0, f.width); }
    // A text a box holds, stored as setText does; a box that shows the stored
    // text unchanged stores nothing, so a text that fills its field (one
    // character more than a text may be given) stays whole until it is edited.
    void setEditedText(TextField f, std::string_view t) const {
        if (t != text(f))
            setText(f, t);
    }

    std::string_view text(TextColumn c, std::size_t slot) const { return fixedText(cell(c, slot), c.width); }
    void setText(TextColumn c, std::size_t slot, std::string_view t) const {
        setFixedText(cell(c, slot), c.width, t.substr(0, c.maxLength));
    }
    void clear(TextColumn c, std::size_t slot) const { std::memset(cell(c, slot), 0, c.width); }
    void setEditedText(TextColumn c, std::size_t slot, std::string_view t) const {
        if (t != text(c, slot))
            setText(c, slot, t);
    }

    // Zero bytes from `offset`, `count` of them (bounded by the record).
    void zero(std::size_t offset, std::size_t count) const {
        if (offset >= Size)
            return;
        std::memset(p_ + offset, 0, count < Size - offset ? count : Size - offset);
    }

protected:
    static std::size_t checked(std::size_t slot, std::size_t slots) {
        if (slot >= slots)
            throw std::out_of_range("record slot " + std::to_string(slot));
        return slot;
    }
    std::uint8_t* cell(TextColumn c, std::size_t slot) const { return p_ + c.base + checked(slot, c.slots) * c.width; }

    std::uint8_t* p_;
};

// Record `index` of `count` records of `View::kSize` bytes starting at `block`.
template <class View>
View recordAt(std::uint8_t* block, std::size_t count, std::size_t index) {
    if (index >= count)
        throw std::out_of_range("record " + std::to_string(index));
    return View(block + index * View::kSize);
}

}  // namespace daskor
