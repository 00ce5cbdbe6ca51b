// LANRequest: the 8-byte header that begins every request to a LAN terminal
// and every answer from it (TCP), and the UDP discovery probe.
// Little-endian: magic 0x1CD3 (bytes D3 1C), command or status byte, index
// byte, 32-bit length of the data that follows the header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

struct LANRequest {
  static constexpr uint16_t Magic = 0x1CD3;
  static constexpr std::size_t Size = 8;

  // Requests (the `command` byte of a request).
  enum Command : uint8_t {
    PutData = 1,        // store the records that follow; index = database - 1
    GetDatabase = 2,    // send a database; index = database - 1
    Discovery = 3,      // UDP probe; index 0
    ClearDatabase = 4,  // clear a database (also sent for documents)
    CopyTask = 5,       // the task generator's task copy: a 20-byte name block, then the task file
    GetDocument = 7,    // send a document; index = document - 1
    ClearDocument = 8   // clear document; index = the caller's number
  };
  // Answers (the same byte holds the status).
  enum Status : uint8_t {
    Done = 0,
    NoTask = 10,         // no task is loaded on the terminal
    TerminalError = 11,  // error on the terminal side
    NoSuchData = 12      // put: no such database; get: no data to send
  };

  uint16_t magic = Magic;
  uint8_t command = 0;  // command of a request, status of an answer
  uint8_t index = 0;
  uint32_t length = 0;

  bool hasMagic() const { return magic == Magic; }
  // Whether this answer header answers `request`: the magic and the index
  // asked for (an answer with another index is one to another request,
  // answered late, and its data are not what was asked for). The status
  // byte is the caller's to read.
  bool answers(const LANRequest& request) const { return hasMagic() && index == request.index; }
  // Whether `count` bytes read after an answer's data are the header that
  // closes them (8 bytes with the magic): anything else in its place means
  // the answer's header announced fewer bytes than the terminal sent.
  static bool closesData(const uint8_t* bytes, std::size_t count);

  // A request with the magic; numbers are cut to their low 8 bits.
  static LANRequest make(long command, long index, uint32_t length = 0);

  std::array<uint8_t, Size> encode() const;
  // nullopt when fewer than 8 bytes are given; the magic is not checked.
  static std::optional<LANRequest> decode(const uint8_t* bytes, std::size_t count);
};
