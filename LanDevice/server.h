// Wire formats of the LAN discovery: the probe and the 300-byte record in
// which a terminal answers it (also the form of one found terminal in srv_list).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr std::size_t kServerRecordSize = 300;
constexpr std::size_t kSrvListSize = 255;
constexpr std::size_t kServerIpSize = 20;
constexpr std::size_t kServerNameSize = 255;
constexpr std::size_t kServerSerialSize = 21;
constexpr std::size_t kDiscoveryProbeSize = 8;

// One found terminal; also the address argument of tcp_client::sendTo and
// tcp_client::recvFrom. Texts are NUL-terminated within their fields.
struct server {
    std::int32_t port;                // the terminal's TCP port; as an address, the UDP port (0 = default)
    char ip[kServerIpSize];           // IPv4 dotted text; as an address, empty means broadcast
    char name[kServerNameSize];       // name of the terminal
    char serial[kServerSerialSize];   // serial number text: the key of the table
};
static_assert(sizeof(server) == kServerRecordSize, "server is the 300-byte discovery record");

// The table of terminals found by the last search (chooser, getDeviceSerial).
extern std::array<server, kSrvListSize> srv_list;

// The probe: a LAN request header with command 3, index 0 and length 0
// (D3 1C 03 00 00 00 00 00).
std::array<std::uint8_t, kDiscoveryProbeSize> discoveryProbe();

// Record <-> wire bytes: port little-endian at 0, ip at 4, name at 24, serial at 279.
std::array<std::uint8_t, kServerRecordSize> encodeServer(const server& record);
// Reads length bytes (at most 300; missing bytes count as zero) and
// terminates each text within its field.
server decodeServer(const std::uint8_t* data, std::size_t length);

// Copies text into a fixed text field, cut to fit and always terminated.
void copyServerText(char* field, std::size_t fieldSize, const char* text);
