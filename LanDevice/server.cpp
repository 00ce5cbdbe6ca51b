/*
 * Converts the server struct to and from its wire bytes, builds the discovery probe and fills
 * fixed text fields. Encoding and decoding share one set of offsets, so a layout change reaches
 * both.
 */
#include "LanDevice/server.h"

#include <cstring>

namespace {

// Each offset is the end of the field before it: 4 + 20 = 24, 24 + 255 = 279, and 279 + 21 = 300
// fills the record exactly.
constexpr std::size_t kIpOffset = 4;
constexpr std::size_t kNameOffset = kIpOffset + kServerIpSize;
constexpr std::size_t kSerialOffset = kNameOffset + kServerNameSize;

void copyField(char* field, std::size_t fieldSize, const std::uint8_t* src) {
    std::memcpy(field, src, fieldSize);
    // The last byte is given up for the terminator, so a 20-byte ip field keeps at most 19
    // characters from the wire.
    field[fieldSize - 1] = '\0';
}

}  // namespace

std::array<std::uint8_t, kDiscoveryProbeSize> discoveryProbe() {
    return {0xD3, 0x1C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00};
}

std::array<std::uint8_t, kServerRecordSize> encodeServer(const server& record) {
    std::array<std::uint8_t, kServerRecordSize> out{};
    const std::uint32_t port = static_cast<std::uint32_t>(record.port);
    // Shifting makes the byte order independent of the host: port 3000 (0x0BB8) gives B8 0B 00 00.
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(port >> (8 * i));
    std::memcpy(&out[kIpOffset], record.ip, kServerIpSize);
    std::memcpy(&out[kNameOffset], record.name, kServerNameSize);
    std::memcpy(&out[kSerialOffset], record.serial, kServerSerialSize);
    return out;
}

server decodeServer(const std::uint8_t* data, std::size_t length) {
    // Starts zeroed, so fields beyond a short input decode as port 0 or empty text.
    std::array<std::uint8_t, kServerRecordSize> raw{};
    if (data != nullptr)
        std::memcpy(raw.data(), data, length < raw.size() ? length : raw.size());
    server record{};
    std::uint32_t port = 0;
    for (std::size_t i = 0; i < 4; ++i)
        port |= static_cast<std::uint32_t>(raw[i]) << (8 * i);
    record.port = static_cast<std::int32_t>(port);
    copyField(record.ip, kServerIpSize, &raw[kIpOffset]);
    copyField(record.name, kServerNameSize, &raw[kNameOffset]);
    copyField(record.serial, kServerSerialSize, &raw[kSerialOffset]);
    return record;
}

void copyServerText(char* field, std::size_t fieldSize, const char* text) {
    if (fieldSize == 0)
        return;
    // Searching at most fieldSize - 1 bytes leaves room for the terminator that the zero fill
    // below writes.
    const std::size_t len = text ? strnlen(text, fieldSize - 1) : 0;
    if (len)
        std::memcpy(field, text, len);
    std::memset(field + len, 0, fieldSize - len);
}
