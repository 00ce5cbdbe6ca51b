// SHA-1 (FIPS 180-1) and the digest text of task files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace daskor {

class Sha1 {
public:
    Sha1();
    void update(const void* data, std::size_t size);
    // The five 32-bit words of the digest; the object is spent afterwards.
    std::array<std::uint32_t, 5> finish();

private:
    void compress(const std::uint8_t* block);

    std::array<std::uint32_t, 5> h_;
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0;  // bytes fed so far
};

// The digest text: the five words printed with "%X" (upper-case hexadecimal
// without leading zeros) and joined, 5 to 40 characters.
std::string digestText(const std::array<std::uint32_t, 5>& words);

}  // namespace daskor
