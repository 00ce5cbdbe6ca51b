#include "ReaderParams.h"

#include <cstring>
#include <initializer_list>

namespace daskor {

namespace {

// Defaults from `first` on, one value per byte.
void put(ReaderParamArray& a, std::size_t first, std::initializer_list<std::uint8_t> values) {
    for (std::uint8_t v : values)
        a.at(first++) = v;
}

void setDefaultParamArray(ReaderParamArray& a) {
    a.fill(0);
    put(a, 0, {7});
    // 1D laser/CCD reader
    put(a, 1, {1, 0, 0, 1, 0});           // Code 39
    put(a, 6, {0, 1});                    // Italian Pharmacode
    put(a, 8, {0, 1});                    // French Pharmacode
    put(a, 10, {1, 0, 0, 1, 1, 127, 1});  // Industrial 25
    put(a, 17, {1, 1, 0, 1, 1, 126, 1});  // Interleave 25
    put(a, 24, {0, 2, 0, 1, 1, 127, 1});  // Matrix 25
    put(a, 31, {1, 0});                   // Codabar
    put(a, 33, {0, 0, 1, 1, 127, 0});     // MSI
    put(a, 39, {0, 0, 1});                // Plessey
    put(a, 42, {1, 0, 0, 1, 0, 0});       // UPC-E
    put(a, 48, {1, 1, 0, 0, 0});          // EAN-8
    put(a, 53, {1, 0, 0, 1, 0, 0, 1, 1, 1});  // EAN-13 and UPC-A
    put(a, 62, {0, 0});                   // Telepen
    put(a, 64, {0, 1, 1, 1});             // RSS14
    put(a, 68, {0, 1, 1, 1});             // RSS14 Limited
    put(a, 72, {0, 1});                   // RSS14 Expanded
    put(a, 74, {1, 1, 1, 0});             // Code 93, Code 128, EAN-128
    put(a, 78, {6, 3, 0, 0});             // scan mode, time-out, redundancy, negative
    // 1D long-range reader
    put(a, 101, {1, 1, 0, 1, 1, 0, 0, 10, 1, 1, 1, 1, 1, 1});
    put(a, 120, {1, 1, 1, 1, 0});
    put(a, 137, {1});
    put(a, 161, {1, 1, 1, 0, 30, 10, 0});
    // 2D reader
    put(a, 191, {1, 1, 0, 1, 1, 0, 0, 10, 1, 1, 1, 1, 1, 1});
    put(a, 210, {1, 1, 1, 1, 0});
    put(a, 233, {1});
    put(a, 257, {1, 1, 1, 1, 1, 1, 1, 1});  // postal codes
    put(a, 265, {1, 1, 1, 0});              // RSS
    put(a, 272, {1, 0, 1, 0, 0, 1, 1, 1, 2, 0, 0, 99, 6, 1, 1, 1});
    // RFID reader
    put(a, 311, {1, 0, 0, ',', 0, 0, 0, 0, 127});
    // common
    put(a, 320, {3});
    put(a, 341, {7});
    put(a, 347, {1, 1});
}

}  // namespace

void SetDefaultReaderParams(ReaderSettings& reader, Task& task) {
    setDefaultParamArray(reader.params);
    reader.type4 = ReaderType4Record{};
    std::uint8_t* settings = task.blocks.g_Settings;
    settings[kReaderTypeByte] = 1;
    settings[kCodeIdOnByte] = 0;
    std::memset(settings + kCodeIdFirstByte, 0, kCodeIdEntries * kCodeIdEntrySize);
}

}  // namespace daskor
