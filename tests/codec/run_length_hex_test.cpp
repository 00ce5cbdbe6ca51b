/*
 * Checks RunLengthHex, which writes each run of equal bytes as four hex digits, two for the value
 * and two for the run length, and reads such groups back. Fixed examples pin each direction before
 * the round trip.
 */
#include "RunLengthHex.h"

#include <gtest/gtest.h>

namespace {

TEST(RunLengthHex, EncodesTheKnownImages) {
  EXPECT_EQ(RunLengthHex::encode("abc"), "610162016301");
  EXPECT_EQ(RunLengthHex::encode(std::string("\0\0\0\0\xFF", 5)), "0004FF01");
  // A run length has one byte, so 600 splits into 255 + 255 + 90, or FF, FF, 5A.
  EXPECT_EQ(RunLengthHex::encode(std::string(600, 'z')), "7AFF7AFF7A5A");
  EXPECT_EQ(RunLengthHex::encode(std::string(255, '\x0F')), "0FFF");
  EXPECT_EQ(RunLengthHex::encode(std::string(256, '\x0F')), "0FFF0F01");
  EXPECT_EQ(RunLengthHex::encode("\xAB"), "AB01");
  EXPECT_EQ(RunLengthHex::encode(""), "");
  EXPECT_EQ(RunLengthHex::encode("\x01"), "0101");  // one byte of a 13-byte task file
}

TEST(RunLengthHex, DecodesWholeGroups) {
  EXPECT_EQ(RunLengthHex::decode("610162016301"), "abc");
  EXPECT_EQ(RunLengthHex::decode("0004ff01"), std::string("\0\0\0\0\xFF", 5));
  // Starts at 99 to show that decode sets it; group 6100 has run length 0, yields no byte and is
  // counted.
  std::size_t zeros = 99;
  EXPECT_EQ(RunLengthHex::decode("61006202", &zeros), "bb");
  EXPECT_EQ(zeros, 1u);
  EXPECT_EQ(RunLengthHex::decode("610"), "");     // incomplete group ignored
  EXPECT_EQ(RunLengthHex::decode("ZZ03"), std::string(3, '\0'));  // non-hex byte reads 0
}

TEST(RunLengthHex, RoundTripsMixedImages) {
  std::string image;
  for (int i = 0; i < 2000; ++i) image.push_back(static_cast<char>((i / 7) % 5 == 0 ? 0 : i & 0xFF));
  image += std::string(1000, '\x0D');
  EXPECT_EQ(RunLengthHex::decode(RunLengthHex::encode(image)), image);
}

}  // namespace
