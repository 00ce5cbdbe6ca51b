// A task in memory: the 99 fixed-size blocks that the task file stores back to
// back, owned by one Task object.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace daskor {

// The blocks in file order. Every member is a byte array, so the structure has
// no padding and its bytes are the task file image.
struct TaskBlocks {
#define DASKOR_TASK_BLOCK(member, name, offset, size) std::uint8_t member[size];
#include "TaskBlocks.def"
#undef DASKOR_TASK_BLOCK
};

constexpr std::size_t kTaskFileSize = 135916;
constexpr std::size_t kTaskBlockCount = 99;

static_assert(sizeof(TaskBlocks) == kTaskFileSize, "the task file is 135916 bytes");
static_assert(alignof(TaskBlocks) == 1, "task blocks are plain bytes");
#define DASKOR_TASK_BLOCK(member, name, offset, size)                                    \
    static_assert(offsetof(TaskBlocks, member) == (offset), "offset of " #member);        \
    static_assert(sizeof(TaskBlocks::member) == (size), "size of " #member);
#include "TaskBlocks.def"
#undef DASKOR_TASK_BLOCK

// One row of the block layout.
struct TaskBlockInfo {
    std::string_view name;  // empty for the reserved block
    std::size_t offset;
    std::size_t size;
};

constexpr std::array<TaskBlockInfo, kTaskBlockCount> kTaskBlockLayout{{
#define DASKOR_TASK_BLOCK(member, name, offset, size) {name, offset, size},
#include "TaskBlocks.def"
#undef DASKOR_TASK_BLOCK
}};

class Task {
public:
    Task();

    // Every block back to zero bytes, as at program start.
    void reset();

    TaskBlocks blocks;

    std::uint8_t* image() { return reinterpret_cast<std::uint8_t*>(&blocks); }
    const std::uint8_t* image() const { return reinterpret_cast<const std::uint8_t*>(&blocks); }

    // Storage of block `index` (0-based, file order).
    std::uint8_t* block(std::size_t index) { return image() + kTaskBlockLayout.at(index).offset; }
    const std::uint8_t* block(std::size_t index) const { return image() + kTaskBlockLayout.at(index).offset; }
};

}  // namespace daskor
