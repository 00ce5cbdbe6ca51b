// LANRequest and RDPRequest headers against the byte examples of the terminal link.
#include "LanDevice/LanRequest.h"
#include "RdpRequest.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Turns the fixed arrays from encode() into vectors, so EXPECT_EQ can compare them with the
// expected byte lists; the 8-byte form serves LANRequest, the 16-byte one RDPRequest.
std::vector<uint8_t> vec(const std::array<uint8_t, 8>& a) { return {a.begin(), a.end()}; }
std::vector<uint8_t> vec(const std::array<uint8_t, 16>& a) { return {a.begin(), a.end()}; }

TEST(LANRequest, EncodesTheKnownRequests) {
  struct Case {
    const char* name;
    LANRequest request;
    std::vector<uint8_t> bytes;
  };
  // Byte 2 carries the command, byte 3 the index and bytes 4 to 7 the length, low byte first: 1000
  // is 0x3E8, so E8 03 00 00. Databases count from 0 on the wire (database 5 sends 4), and dbDest
  // 103 sends 103 - 101 = 2 under the same command, while ClearDocument sends its number
  // unchanged.
  const Case cases[] = {
      {"clear database 5", LANRequest::make(LANRequest::ClearDatabase, 5 - 1),
       {0xD3, 0x1C, 0x04, 0x04, 0, 0, 0, 0}},
      {"clear document 3 (dbDest 103)", LANRequest::make(LANRequest::ClearDatabase, 103 - 101),
       {0xD3, 0x1C, 0x04, 0x02, 0, 0, 0, 0}},
      {"clear document by number 3", LANRequest::make(LANRequest::ClearDocument, 3),
       {0xD3, 0x1C, 0x08, 0x03, 0, 0, 0, 0}},
      {"put 1000 bytes into database 2", LANRequest::make(LANRequest::PutData, 2 - 1, 1000),
       {0xD3, 0x1C, 0x01, 0x01, 0xE8, 0x03, 0x00, 0x00}},
      {"discovery probe", LANRequest::make(LANRequest::Discovery, 0),
       {0xD3, 0x1C, 0x03, 0x00, 0, 0, 0, 0}},
      {"index cut to its low byte", LANRequest::make(LANRequest::ClearDocument, 0x1203),
       {0xD3, 0x1C, 0x08, 0x03, 0, 0, 0, 0}},
      {"all four length bytes", LANRequest::make(LANRequest::PutData, 0, 0x04030201u),
       {0xD3, 0x1C, 0x01, 0x00, 0x01, 0x02, 0x03, 0x04}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vec(c.request.encode()), c.bytes);
    const auto back = LANRequest::decode(c.bytes.data(), c.bytes.size());
    // ASSERT leaves the test here, so the empty optional is not dereferenced below.
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->magic, LANRequest::Magic);
    EXPECT_EQ(back->command, c.request.command);
    // For index 0x1203 only 0x03 comes back, so this holds only if the request itself already
    // keeps the cut value.
    EXPECT_EQ(back->index, c.request.index);
    EXPECT_EQ(back->length, c.request.length);
  }
}

// Decoding checks the size and the pointer but not the magic: the swapped bytes 1C D3 still give a
// request, and callers must ask hasMagic() themselves.
TEST(LANRequest, DecodesAnswers) {
  const uint8_t ok[] = {0xD3, 0x1C, 0x00, 0x00, 0, 0, 0, 0};
  const uint8_t refused[] = {0xD3, 0x1C, 0x0B, 0x00, 0, 0, 0, 0};
  const uint8_t foreign[] = {0x1C, 0xD3, 0x00, 0x00, 0, 0, 0, 0};
  auto a = LANRequest::decode(ok, sizeof ok);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->hasMagic());
  EXPECT_EQ(a->command, LANRequest::Done);
  auto b = LANRequest::decode(refused, sizeof refused);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->command, LANRequest::TerminalError);
  auto c = LANRequest::decode(foreign, sizeof foreign);
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->hasMagic());
  EXPECT_FALSE(LANRequest::decode(ok, 7));
  EXPECT_FALSE(LANRequest::decode(nullptr, 8));
}

TEST(RDPRequest, EncodesTheRelayRequests) {
  struct Case {
    const char* name;
    RDPRequest request;
    std::vector<uint8_t> bytes;
  };
  // After the four letters come the command at byte 4, errCode at byte 6 and length at byte 8.
  // PutData carries its database number in the errCode field, whereas DatabaseParams leaves that 0
  // and puts the database number in length.
  const Case cases[] = {
      {"ping", RDPRequest::make(RDPRequest::Ping),
       {'R', 'D', 'P', 'C', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"database parameters of database 3", RDPRequest::make(RDPRequest::DatabaseParams, 0, 3),
       {'R', 'D', 'P', 'C', 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}},
      {"put 1000 bytes into database 2", RDPRequest::make(RDPRequest::PutData, 2, 1000),
       {'R', 'D', 'P', 'C', 3, 0, 2, 0, 0xE8, 0x03, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vec(c.request.encode()), c.bytes);
    const auto back = RDPRequest::decode(c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->hasMagic());
    EXPECT_EQ(back->command, c.request.command);
    EXPECT_EQ(back->errCode, c.request.errCode);
    EXPECT_EQ(back->length, c.request.length);
  }
}

TEST(RDPRequest, DecodesAnswersAndTheParameterBlock) {
  const uint8_t status35[] = {'R', 'D', 'P', 'C', 3, 0, 35, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  auto a = RDPRequest::decode(status35, sizeof status35);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->errCode, 35);
  EXPECT_EQ(a->reserved, 0xFFFFFFFFu);
  // The twelve bytes not listed are zero, so only the first letter differs from the expected tag.
  const uint8_t wrong[16] = {'X', 'D', 'P', 'C'};
  auto w = RDPRequest::decode(wrong, sizeof wrong);
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->hasMagic());
  EXPECT_FALSE(RDPRequest::decode(status35, 15));

  // Field lengths start at byte 3, so fieldLength[3] is byte 6 and fieldLength[7] the last of the
  // 11 bytes; ten bytes are therefore refused.
  const uint8_t block[] = {';', '|', 0, 13, 20, 8, 6, 0, 0, 0, 0xFF};
  auto p = RDPDatabaseParams::decode(block, sizeof block);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->dbDelimiter, ';');
  EXPECT_EQ(p->docDelimiter[0], '|');
  EXPECT_EQ(p->fieldLength[0], 13);
  EXPECT_EQ(p->fieldLength[3], 6);
  EXPECT_EQ(p->fieldLength[7], -1);  // signed bytes
  const auto again = p->encode();
  EXPECT_TRUE(std::equal(again.begin(), again.end(), block));
  EXPECT_FALSE(RDPDatabaseParams::decode(block, 10));
}

}  // namespace
