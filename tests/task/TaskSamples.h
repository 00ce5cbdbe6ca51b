// DOS task files as the tests expect them, built independently from the
// file format's rules (no file system here: shared with the Windows suites).
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace tasktest {

// The header a task file downloaded from a terminal of this version starts
// with: the version's four digits, "RU004", three NUL bytes.
inline std::string expectedHeader(const char* fourDigits) {
    return std::string(fourDigits) + "RU004" + std::string(3, '\0');
}

// The file the download writes for a terminal that holds `image`: the header,
// then the image with the bytes at the fixed file offsets converted.
inline std::string expectedDownload(const char* fourDigits, const std::string& image) {
    std::string file = expectedHeader(fourDigits) + image;
    auto at = [&](std::size_t offset, auto convert) {
        if (offset < file.size()) file[offset] = static_cast<char>(convert(static_cast<unsigned char>(file[offset])));
    };
    const auto minusOne = [](unsigned char b) { return static_cast<unsigned char>(b - 1); };
    at(18900, [](unsigned char b) { return static_cast<unsigned char>(b == 11 ? 1 : 0); });
    for (std::size_t off : {18904, 18926, 18927, 18928}) at(off, minusOne);
    at(18929, [](unsigned char b) { return static_cast<unsigned char>(b - 48); });
    for (std::size_t off : {18930, 18931, 19014, 19036, 19037, 19038}) at(off, minusOne);
    return file;
}

// A task image of `size` bytes with runs of different lengths, a few long
// runs and single bytes, and file-form values at the converted offsets that
// come back unchanged after an upload and a download (18900 holds 0 or 1,
// 18929 a number below 10).
inline std::string sampleImage(std::size_t size) {
    std::string image;
    image.reserve(size);
    unsigned seed = 12345;
    while (image.size() < size) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t run = (seed >> 16) % 7 == 0 ? 300 + (seed >> 8) % 400 : 1 + (seed >> 20) % 3;
        image.append(std::min(run, size - image.size()), static_cast<char>((seed >> 12) & 0xFF));
    }
    auto set = [&](std::size_t fileOffset, unsigned char value) {
        if (fileOffset >= 12 && fileOffset - 12 < image.size()) image[fileOffset - 12] = static_cast<char>(value);
    };
    set(18900, 1);
    set(18904, 0x20);
    set(18929, 7);
    set(19038, 0xFE);
    return image;
}

}  // namespace tasktest
