/*
 * Converts the LAN header between its fields and its 8 bytes on the wire, one byte at a time by
 * shifts, so neither the host's byte order nor struct padding affects the result.
 */
#include "LanRequest.h"

LANRequest LANRequest::make(long command_, long index_, uint32_t length_) {
  LANRequest r;
  r.command = static_cast<uint8_t>(command_ & 0xFF);
  r.index = static_cast<uint8_t>(index_ & 0xFF);
  r.length = length_;
  return r;
}

std::array<uint8_t, LANRequest::Size> LANRequest::encode() const {
  return {static_cast<uint8_t>(magic & 0xFFu), static_cast<uint8_t>(magic >> 8), command, index,
          static_cast<uint8_t>(length & 0xFFu), static_cast<uint8_t>((length >> 8) & 0xFFu),
          static_cast<uint8_t>((length >> 16) & 0xFFu), static_cast<uint8_t>((length >> 24) & 0xFFu)};
}

std::optional<LANRequest> LANRequest::decode(const uint8_t* bytes, std::size_t count) {
  if (bytes == nullptr || count < Size) return std::nullopt;
  LANRequest r;
  r.magic = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  r.command = bytes[2];
  r.index = bytes[3];
  // Widened before shifting: as int, a last byte of 0x80 or more would reach the sign bit. Bytes
  // 00 01 00 00 give 256.
  r.length = static_cast<uint32_t>(bytes[4]) | (static_cast<uint32_t>(bytes[5]) << 8) |
             (static_cast<uint32_t>(bytes[6]) << 16) | (static_cast<uint32_t>(bytes[7]) << 24);
  return r;
}

bool LANRequest::closesData(const uint8_t* bytes, std::size_t count) {
  // Null or short input decodes to nullopt, hence the test before the magic is read.
  const std::optional<LANRequest> closing = decode(bytes, count);
  return closing && closing->hasMagic();
}
