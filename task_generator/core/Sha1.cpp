/*
 * Computes a SHA-1 digest over data that arrives in pieces of any size. update gathers bytes into
 * 64-byte blocks and hands each full block to compress, which folds it into the five words of h_;
 * buffer_ holds the incomplete rest between calls. finish pads through update itself and returns
 * the state, and digestText turns those words into text.
 */
#include "Sha1.h"

#include <cstdio>
#include <cstring>

namespace daskor {

namespace {

std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

Sha1::Sha1() : h_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u} {}

void Sha1::compress(const std::uint8_t* block) {
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = (std::uint32_t(block[4 * t]) << 24) | (std::uint32_t(block[4 * t + 1]) << 16) |
               (std::uint32_t(block[4 * t + 2]) << 8) | std::uint32_t(block[4 * t + 3]);
    // Each further word mixes four earlier ones, so the first 16 must be filled before this loop.
    for (int t = 16; t < 80; ++t)
        w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
    for (int t = 0; t < 80; ++t) {
        std::uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const std::uint32_t temp = rotl(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = temp;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
}

void Sha1::update(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    length_ += size;
    // Top up a partial block first. With 60 bytes held and 10 given, 4 complete the block and 6
    // stay for later.
    if (buffered_ > 0) {
        const std::size_t n = size < 64 - buffered_ ? size : 64 - buffered_;
        std::memcpy(buffer_.data() + buffered_, p, n);
        buffered_ += n;
        p += n;
        size -= n;
        if (buffered_ < 64)
            return;
        compress(buffer_.data());
        buffered_ = 0;
    }
    for (; size >= 64; p += 64, size -= 64)
        compress(p);
    std::memcpy(buffer_.data(), p, size);
    buffered_ = size;
}

std::array<std::uint32_t, 5> Sha1::finish() {
    // Take the length before padding, because update also counts the padding bytes.
    const std::uint64_t bits = length_ * 8;
    const std::uint8_t pad = 0x80;
    update(&pad, 1);
    const std::uint8_t zero[64] = {};
    // Zeros bring the fill to 56, leaving 8 bytes for the length. After a fill of 60, 120 - 60 =
    // 60 zeros run into a second block.
    update(zero, buffered_ <= 56 ? 56 - buffered_ : 120 - buffered_);
    std::uint8_t tail[8];
    for (int i = 0; i < 8; ++i)
        tail[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    update(tail, 8);
    return h_;
}

std::string digestText(const std::array<std::uint32_t, 5>& words) {
    std::string text;
    for (std::uint32_t word : words) {
        char piece[9];
        std::snprintf(piece, sizeof piece, "%X", static_cast<unsigned>(word));
        text += piece;
    }
    return text;
}

}  // namespace daskor
