// DOS task files and firmware text: the pure pieces of the task and firmware
// transfer (Device::uploadTask, Device::downloadTask, Device::uploadFirmware).
//
// A DOS task file (extensions DKX and Q85) is a 12-byte header followed by the
// task image: the header text "nnnnRU004" with the terminal's version number
// in place of "nnnn", then three NUL bytes. The image travels as run-length
// hex text (RunLengthHex.h) in "NPTA" and "NGTA". A downloaded image keeps a
// few bytes in the terminal's own form; the download converts them at fixed
// file offsets (patchDownloaded).
//
// Firmware files (extension SHX) travel as their text lines, each followed by
// one line feed, in "NPFW".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "TerminalErrors.h"

namespace DosTaskFile {

// Bytes before the task image in a task file.
constexpr std::size_t HeaderSize = 12;
// Characters of the version number at the start of the header.
constexpr std::size_t VersionWidth = 4;

// The 12-byte header for a terminal version number. The version is written as
// exactly four decimal digits so the image always starts at offset 12: a
// shorter number is filled with '0' on the left (7 gives "0007"), a longer one
// keeps its last four digits, a negative one gives "0000".
std::string header(long version);

// True when the version's own decimal text is four digits (the header then
// holds it unchanged).
bool versionFits(long version);

// Converts the bytes the terminal keeps in its own form, in place, at these
// file offsets (header included), in increasing offset order:
//   18900: 1 when the byte is 11, else 0;
//   18904, 18926..18928, 18930, 18931, 19014, 19036..19038: the byte minus 1;
//   18929: the byte minus 48 (an ASCII digit becomes its number).
// Arithmetic is on 8-bit bytes (0 minus 1 gives 255). Offsets past the end of
// the file are left alone.
void patchDownloaded(std::string& file);

// The firmware text sent to the terminal for a firmware file's content: every
// line followed by one line feed (a last line without one gets it; an empty
// content gives an empty text).
std::string firmwareText(std::string_view content);

// Cuts a text into the pieces of one command each: `whole` pieces of `length`
// characters, and the leftover characters after them (possibly none).
struct Pieces {
    std::size_t whole = 0;
    std::size_t leftover = 0;
};
Pieces cut(std::size_t textLength, std::size_t length);

}  // namespace DosTaskFile

// Driver error codes of the task and firmware transfer (the terminal's own
// numbers, 33 and 0 come from TerminalErrors.h).
namespace TaskError {
constexpr long CantOpenFirmware = 201;  // "Can't open firmware file"
constexpr long FirmwareEmpty = 202;     // "Firmware file empty"
constexpr long CantOpenTask = 211;      // "Can't open task file" (also: the downloaded task cannot be written)
constexpr long TaskEmpty = 212;         // "Task file empty"
constexpr long TaskTooLarge = 213;      // the terminal's task would be larger than kMaxTaskImage
constexpr long UnknownAnswer = TerminalErrors::UnknownAnswerCode;  // with text 0 of the terminal error table
}  // namespace TaskError
