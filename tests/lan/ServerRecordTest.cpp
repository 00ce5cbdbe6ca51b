// The discovery probe and the 300-byte found-terminal record.
#include "LanDevice/server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Pins the bytes exchanged in the LAN search: the fixed 8-byte probe and the record a terminal
// answers with. encodeServer and decodeServer are checked against literal offsets as well as
// against each other, since a mistake made in both would survive a round trip. The remaining cases
// feed text and input that are too long, too short or null, all of which must end in terminated
// fields.
TEST(DiscoveryWire, ProbeIsALanRequestOfCommandThree) {
    const auto probe = discoveryProbe();
    const std::vector<std::uint8_t> expected{0xD3, 0x1C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(probe.begin(), probe.end()), expected);
}

TEST(DiscoveryWire, RecordLayoutRoundTrips) {
    server record{};
    record.port = 3000;
    copyServerText(record.ip, sizeof record.ip, "10.1.2.7");
    copyServerText(record.name, sizeof record.name, "Склад 1");
    copyServerText(record.serial, sizeof record.serial, "SN0001");
    const auto bytes = encodeServer(record);
    // The port is stored low byte first: 3000 is 0x0BB8, so B8 comes before 0B.
    EXPECT_EQ(bytes[0], 0xB8);
    EXPECT_EQ(bytes[1], 0x0B);
    EXPECT_EQ(bytes[2], 0x00);
    // The port takes 4 bytes, the address 20 and the name 255, which puts the texts at 4, 24 and
    // 279; the serial fills the last 21 of the 300.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[4])), "10.1.2.7");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[24])), "Склад 1");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[279])), "SN0001");

    const server back = decodeServer(bytes.data(), bytes.size());
    EXPECT_EQ(back.port, 3000);
    EXPECT_STREQ(back.ip, "10.1.2.7");
    EXPECT_STREQ(back.name, "Склад 1");
    EXPECT_STREQ(back.serial, "SN0001");
}

TEST(DiscoveryWire, DecodeTerminatesUnterminatedTextsAndZeroesMissingBytes) {
    // No zero byte anywhere, so each text fills its field to the end and decoding has to give up
    // the last character for the terminator.
    std::vector<std::uint8_t> full(kServerRecordSize, 'A');
    full[0] = 0xFF;
    full[1] = 0xFF;
    full[2] = 0xFF;
    full[3] = 0xFF;
    const server filled = decodeServer(full.data(), full.size());
    // The port is signed: four 0xFF bytes read as -1.
    EXPECT_EQ(filled.port, -1);
    EXPECT_EQ(std::strlen(filled.ip), kServerIpSize - 1);
    EXPECT_EQ(std::strlen(filled.name), kServerNameSize - 1);
    EXPECT_EQ(std::strlen(filled.serial), kServerSerialSize - 1);

    // A short answer: what it lacks reads as zero.
    const server shortOne = decodeServer(full.data(), 30);
    // Of the 30 bytes, 24 go to port and address, which leaves six letters for the name.
    EXPECT_EQ(std::string(shortOne.name), "AAAAAA");
    EXPECT_STREQ(shortOne.serial, "");
    // Longer input than a record is cut.
    std::vector<std::uint8_t> longer(400, 0);
    EXPECT_EQ(decodeServer(longer.data(), longer.size()).port, 0);
    EXPECT_EQ(decodeServer(nullptr, 0).port, 0);
}

TEST(DiscoveryWire, CopyTextIsCutToItsField) {
    char field[5];
    // Without this filling, a missing terminator could go unnoticed.
    std::memset(field, 'x', sizeof field);
    copyServerText(field, sizeof field, "123456789");
    EXPECT_STREQ(field, "1234");
    // A null source empties the field.
    copyServerText(field, sizeof field, nullptr);
    EXPECT_STREQ(field, "");
}
