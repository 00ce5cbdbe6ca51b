// Barcode reader settings: the 401-byte reader-parameter array (stored in the
// task as g_ReaderParam), the reader fields of g_Settings and the record of the
// fourth reader family, which lives only in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Task.h"

namespace daskor {

constexpr std::size_t kReaderParamSize = 401;
static_assert(sizeof(TaskBlocks::g_ReaderParam) == kReaderParamSize, "g_ReaderParam mirrors the reader-parameter array");

using ReaderParamArray = std::array<std::uint8_t, kReaderParamSize>;

// Bytes of the reader-parameter array that the task writer sets.
constexpr std::size_t kReaderCodeByte = 0;
constexpr std::size_t kReaderCodeCopyByte = 341;
constexpr std::size_t kGoodReadSoundByte = 342;  // gsGoodRead
constexpr std::size_t kWarningBeepCopyByte = 343;
constexpr std::size_t kVibratorOnByte = 344;
constexpr std::size_t kVibratorDurationCopyByte = 345;

// Reader fields of g_Settings.
constexpr std::size_t kReaderTypeByte = 2;  // ReaderType: 1..4, plus 10 with the RFID reader
constexpr std::size_t kCodeIdOnByte = 3;    // bCodeID
constexpr std::size_t kCodeIdFirstByte = 4; // CodeID: 30 entries of 2 bytes
constexpr std::size_t kCodeIdEntries = 30;
constexpr std::size_t kCodeIdEntrySize = 2;

// Settings of the fourth reader family (ReaderType 4). The member
// initialisers are the defaults; fields marked unedited keep theirs.
struct ReaderType4Record {
    struct Range8 {
        std::uint8_t enabled, minimum, maximum;
    };
    struct Range16 {
        std::uint8_t enabled;
        std::uint16_t minimum, maximum;
    };

    struct {
        std::uint8_t scanMode = 0;  // 0 Standard, 1 Advanced Linear, 2 Quick Omni
        std::uint8_t timeoutSeconds = 8;
    } reader;
    struct {
        std::uint8_t enabled = 1, transmitStartStop = 0, verifyChecksum = 0, transmitChecksum = 1, fullAscii = 0;
    } code39;
    struct {
        std::uint8_t enabled = 0, unedited1 = 0, minimum = 4, maximum = 80, unedited2 = 0, transmitChecksum = 0;
    } code11;
    struct {
        std::uint8_t enabled = 1, transmitChecksum = 1, addOn2 = 0, addOn5 = 0, unedited = 0;
    } ean8;
    struct {
        std::uint8_t enabled = 1, unedited1 = 0, unedited2 = 0, transmitChecksum = 1, addOn2 = 0, addOn5 = 0,
                     transmitUpcaSystemNumber = 1, transmitUpcaChecksum = 1, unedited3 = 1;
    } ean13;
    struct {
        std::uint8_t enabled = 1, convertToUpca = 0, transmitSystemNumber = 0, transmitChecksum = 1, addOn2 = 0,
                     addOn5 = 0;
    } upce;
    Range8 code128{1, 0, 80};
    Range8 code93{1, 1, 80};
    Range8 code49{0, 1, 81};
    Range16 dataMatrix{1, 1, 1500};
    Range8 plessey{0, 4, 48};
    struct {
        std::uint8_t enabled = 0, mode = 0, minimum = 1, maximum = 60;  // mode: 1 original, 0 AIM
    } telepen;
    Range8 rss{0, 4, 74};
    struct {
        std::uint8_t enabled = 0, minimum = 4, maximum = 48, transmitChecksum = 0;
    } msi;
    struct {
        std::uint8_t enabled = 1, minimum = 2, maximum = 60, transmitStartStop = 0, verifyChecksum = 0,
                     transmitChecksum = 1;
    } codabar;
    std::uint8_t isbt128 = 0;
    struct {
        std::uint8_t enabled = 0, transmitChecksum = 1;
    } postnet;
    std::uint8_t kixPost = 1;
    Range16 composite{0, 1, 300};
    Range16 codablock{0, 0, 2048};
    Range16 aztec{1, 1, 3750};
    Range16 qrCode{1, 1, 3500};
    Range8 maxicode{1, 1, 150};
    Range16 microPdf417{1, 1, 366};
    Range16 pdf417{1, 1, 2750};
    std::uint8_t koreaPost = 1;
    Range8 chinaPost{1, 4, 80};
    std::uint8_t trioptic = 0;
    std::uint8_t code32 = 0;
    Range8 code16k{0, 1, 160};
    struct {
        std::uint8_t enabled = 0, minimum = 4, maximum = 48, decoding = 0;  // 0 disabled, 1 Limited A, 2 Limited B
    } posicode;
    std::uint8_t usps4cb = 0;
    std::uint8_t couponCode = 0;
    Range8 iata25{0, 4, 80};
    std::uint8_t tcifLinkedCode39 = 0;
    struct {
        std::uint8_t enabled = 1, verifyChecksum = 1;
    } planetCode;
    std::uint8_t britishPost = 1;
    std::uint8_t canadianPost = 1;
    std::uint8_t australianPost = 1;
    std::uint8_t japanesePost = 0;
    Range8 strt25{0, 4, 48};
    std::uint8_t idtag = 0;
    struct {
        std::uint8_t enabled = 0, minimum = 4, maximum = 80, unedited = 0, verifyChecksum = 0, transmitChecksum = 1;
    } interleaved25;
};

// The reader settings that are edited outside the task blocks.
struct ReaderSettings {
    ReaderParamArray params{};
    ReaderType4Record type4;
};

// Writes every default: the whole array, the type-4 record, and ReaderType 1,
// bCodeID 0 and the 60 CodeID bytes 0 in g_Settings.
void SetDefaultReaderParams(ReaderSettings& reader, Task& task);

}  // namespace daskor
