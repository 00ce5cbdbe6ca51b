// GS1 codes as the host sees them: a raw GS1 code read by a terminal's scanner
// (application identifiers, each followed by its data; variable-length data
// ended by the group separator GS, byte 0x1D) becomes its human-readable form,
// every identifier in parentheses before its data: "(01)...(10)ABC(21)XYZ".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Exchange {

// The group separator that ends variable-length data in a raw code.
constexpr char kGS1GroupSeparator = '\x1D';

// One application identifier of the table.
struct GS1_AI {
    char ai[5] = {};            // the identifier's digits (2 to 4), zero-terminated
    std::uint8_t aiLength = 0;  // number of digits
    std::uint64_t length = 0;   // fixed: exact data length; variable: largest data length
    bool variable = false;      // data ends at a GS or at `length` characters

    constexpr std::string_view id() const { return std::string_view(ai, aiLength); }
};

constexpr std::size_t kGS1TableSize = 627;

// The driver's table of application identifiers, in its fixed order. It is a
// constant of the program (made at compile time); no identifier in it is the
// beginning of another one.
const std::array<GS1_AI, kGS1TableSize>& gs1Table();

// The human-readable text of a raw GS1 code, or the empty string when the
// code holds an identifier that the table does not know (at its start or
// after any field). Data bytes are copied as they are.
std::string GS1ToHRI(std::string_view raw);

// The barcode as the host is to see it (the code of Device::barcodeEnc):
// unchanged unless the GS1 switch is on, the barcode has at least
// `minGS1Length` bytes (compared as an unsigned count, so a negative minimum
// converts nothing) and does not begin with "(" (already human-readable); then
// its GS1ToHRI text when that is not empty, else the barcode unchanged.
std::string barcodeEnc(std::string_view barcode, bool parseGS1, std::int64_t minGS1Length);

}  // namespace Exchange
