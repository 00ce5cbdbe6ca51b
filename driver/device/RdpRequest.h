// RDPRequest: the 16-byte request and answer of the RDP relay server.
// Little-endian: "RDPC", 16-bit command, 16-bit errCode (request: 0, or the
// target database for a put; answer: the status), 32-bit length (database
// number for command 2, data length for command 3), 32-bit reserved.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

struct RDPRequest {
  static constexpr std::size_t Size = 16;

  enum Command : uint16_t {
    Ping = 1,            // status 0 reachable, 1 not connected, 2 not in cradle
    DatabaseParams = 2,  // answer length 11, then the 11-byte parameter block
    PutData = 3          // the records follow the 16 bytes
  };
  // Status of a ping answer.
  enum PingStatus : uint16_t { Reachable = 0, NotConnected = 1, NotInCradle = 2 };
  // Size of the parameter block that follows a command-2 answer.
  static constexpr std::size_t ParamsBlockSize = 11;

  std::array<char, 4> magic{{'R', 'D', 'P', 'C'}};
  uint16_t command = 0;
  uint16_t errCode = 0;
  uint32_t length = 0;
  uint32_t reserved = 0;

  bool hasMagic() const;

  static RDPRequest make(uint16_t command, uint16_t errCode = 0, uint32_t length = 0);

  std::array<uint8_t, Size> encode() const;
  // nullopt when fewer than 16 bytes are given; the magic is not checked.
  static std::optional<RDPRequest> decode(const uint8_t* bytes, std::size_t count);
};

// The 11-byte database parameter block of the relay: byte 0 the database
// field delimiter, bytes 1 and 2 the document delimiter, bytes 3..10 the
// lengths of fields 1..8 as signed bytes.
struct RDPDatabaseParams {
  char dbDelimiter = 0;
  std::array<char, 2> docDelimiter{{0, 0}};
  std::array<int8_t, 8> fieldLength{};

  std::array<uint8_t, RDPRequest::ParamsBlockSize> encode() const;
  static std::optional<RDPDatabaseParams> decode(const uint8_t* bytes, std::size_t count);
};
