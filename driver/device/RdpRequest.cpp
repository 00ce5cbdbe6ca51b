/*
 * Converts the relay's request and its database parameter block between structs and fixed-size
 * byte arrays. Numbers are written and read byte by byte with shifts, so the result depends
 * neither on the host's byte order nor on struct padding. Each decode mirrors its encode, and the
 * offsets in both must change together.
 */
#include "RdpRequest.h"

namespace {
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFFu);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFFu);
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to 32 bits before shifting; a plain p[3] would be promoted to int, and a
// value of 128 or more shifted by 24 would reach the sign bit.
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
}  // namespace

// decode accepts any four bytes here, so a caller that needs a genuine header must ask this
// afterwards.
bool RDPRequest::hasMagic() const {
  return magic[0] == 'R' && magic[1] == 'D' && magic[2] == 'P' && magic[3] == 'C';
}

RDPRequest RDPRequest::make(uint16_t command_, uint16_t errCode_, uint32_t length_) {
  RDPRequest r;
  r.command = command_;
  r.errCode = errCode_;
  r.length = length_;
  return r;
}

std::array<uint8_t, RDPRequest::Size> RDPRequest::encode() const {
  std::array<uint8_t, Size> b{};
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(magic[i]);
  put16(&b[4], command);
  put16(&b[6], errCode);
  put32(&b[8], length);
  put32(&b[12], reserved);
  return b;
}

std::optional<RDPRequest> RDPRequest::decode(const uint8_t* bytes, std::size_t count) {
  // Bytes beyond the first 16 are ignored, so a longer buffer may be passed.
  if (bytes == nullptr || count < Size) return std::nullopt;
  RDPRequest r;
  for (int i = 0; i < 4; ++i) r.magic[i] = static_cast<char>(bytes[i]);
  r.command = get16(bytes + 4);
  r.errCode = get16(bytes + 6);
  r.length = get32(bytes + 8);
  r.reserved = get32(bytes + 12);
  return r;
}

std::array<uint8_t, RDPRequest::ParamsBlockSize> RDPDatabaseParams::encode() const {
  std::array<uint8_t, RDPRequest::ParamsBlockSize> b{};
  b[0] = static_cast<uint8_t>(dbDelimiter);
  b[1] = static_cast<uint8_t>(docDelimiter[0]);
  b[2] = static_cast<uint8_t>(docDelimiter[1]);
  for (int i = 0; i < 8; ++i) b[3 + i] = static_cast<uint8_t>(fieldLength[i]);
  return b;
}

std::optional<RDPDatabaseParams> RDPDatabaseParams::decode(const uint8_t* bytes, std::size_t count) {
  if (bytes == nullptr || count < RDPRequest::ParamsBlockSize) return std::nullopt;
  RDPDatabaseParams p;
  p.dbDelimiter = static_cast<char>(bytes[0]);
  p.docDelimiter = {static_cast<char>(bytes[1]), static_cast<char>(bytes[2])};
  // The byte is reinterpreted as signed: 0xFF becomes -1, and encode turns it back into 0xFF.
  for (int i = 0; i < 8; ++i) p.fieldLength[i] = static_cast<int8_t>(bytes[3 + i]);
  return p;
}
