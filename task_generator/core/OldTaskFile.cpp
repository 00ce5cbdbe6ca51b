/*
 * Reads two older task file layouts by way of tables: header rows, repeated records and tail rows
 * are expanded into one list of fields in file order, each with its place in the task image.
 * TaskFileOld registers that list when it is built, so a load puts the bytes straight into the
 * current task blocks, and afterLoad then recodes in place the values whose coding changed. Field
 * order, registration numbers and the stored conversions have to stay in step. A separate step,
 * also driven by tables, spreads packed reader settings over the reader-parameter array, by the
 * converted reader type and by which source bytes were loaded.
 */
#include "OldTaskFile.h"

#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "FormRecord.h"
#include "LookupRecord.h"
#include "MenuRecord.h"
#include "SettingsBlocks.h"

namespace daskor {

namespace {

// Gives a block as its byte offset in TaskBlocks, so the tables can hold destinations as plain
// compile-time numbers and add record and field distances to them.
#define DASKOR_AT(block) offsetof(TaskBlocks, block)

// A field of a record of the old layout, or `repeat` fields `step` bytes
// apart: read at record start + offset (+ i x step), written to the
// destination block at record k's place + destination (+ i x destinationStep).
struct OldRecordRow {
    const char* name;  // "%d" takes i
    std::int32_t offset;
    std::int32_t size;
    std::size_t block;       // destination block in the task image
    // The record size for records kept whole; 1 gathers one byte of each record into an array, and
    // 0 sends all records to the same byte.
    std::size_t recordStep;  // destination distance of record k + 1 from record k
    std::size_t destination;
    OldConvert convert;
    std::int32_t repeat;
    std::int32_t step;
    // Differs from `step` where the task keeps longer elements. Menu items lie 21 bytes apart in
    // the file and 31 in the task, so item 2 is read at 22 + 42 = 64 and stored at 32 + 62 = 94 of
    // its record.
    std::size_t destinationStep;
};

// Fixes the block and the record distance, so that a row states places within one record only. The
// defaults describe a single field that needs no conversion.
constexpr OldRecordRow menuRow(const char* name, std::int32_t offset, std::int32_t size, std::size_t destination,
                               OldConvert convert = OldConvert::none, std::int32_t repeat = 1, std::int32_t step = 0,
                               std::size_t destinationStep = 0) {
    return {name, offset, size, DASKOR_AT(g_Menu), kMenuRecordSize, destination, convert, repeat, step,
            destinationStep};
}
constexpr OldRecordRow formRow(const char* name, std::int32_t offset, std::int32_t size, std::size_t destination,
                               OldConvert convert = OldConvert::none, std::int32_t repeat = 1, std::int32_t step = 0,
                               std::size_t destinationStep = 0) {
    return {name, offset, size, DASKOR_AT(g_Form), kFormRecordSize, destination, convert, repeat, step,
            destinationStep};
}
// Takes no conversion and no repeat; the two lookup fields that go to other blocks are written out
// as full rows instead.
constexpr OldRecordRow lookupRow(const char* name, std::int32_t offset, std::int32_t size, std::size_t destination) {
    return {name, offset, size, DASKOR_AT(g_Lookup), kLookupRecordSize, destination, OldConvert::none, 1, 0, 0};
}

struct OldRecordSet {
    std::int32_t first;   // file offset of record 0
    // May be larger than the end of the last listed field: the form fields end at byte 1022 of
    // 1215, and the rest of the record is skipped on load.
    std::int32_t stride;  // file distance between records
    std::int32_t count;
    const OldRecordRow* rows;
    std::size_t rowCount;
};

// ---------------------------------------------------------------- the old layout

// Menus: 10 records of 10 items from byte 36.
constexpr OldRecordRow kMenuRows[] = {
    menuRow("bShowPrompt", 0, 1, 0),
    menuRow("zPrompt[21]", 1, 21, 1),
    menuRow("zItem[%d][21]", 22, 21, 32, OldConvert::none, 10, 21, 31),
    menuRow("Esc", 232, 1, 497, OldConvert::target),
    menuRow("Next [10]", 233, 10, 498, OldConvert::target),
    menuRow("bSavePrompt", 243, 1, 513),
    menuRow("bSaveItem", 244, 1, 514),
    menuRow("nTotal", 246, 1, 515),
    menuRow("_y", 247, 1, 516),
};

// Forms: 10 records of 8 fields from byte 3536.
constexpr OldRecordRow kFormRows[] = {
    formRow("Esc", 0, 1, 0, OldConvert::target),
    formRow("Next", 1, 1, 1, OldConvert::target),
    formRow("TimeStamp.Stamp", 2, 1, 5),
    formRow("TimeStamp.SeparateDateTime", 3, 1, 6),
    formRow("TimeStamp.Year", 4, 1, 7),
    formRow("TimeStamp.YearFormat", 5, 1, 8),
    formRow("TimeStamp.Month", 6, 1, 9),
    formRow("TimeStamp.Day", 7, 1, 10),
    formRow("TimeStamp.SeparateDate", 8, 1, 11),
    formRow("TimeStamp.DateSeparator[2]", 9, 2, 12),
    formRow("TimeStamp.DateStyle", 11, 1, 14),
    formRow("TimeStamp.Hour", 12, 1, 15),
    formRow("TimeStamp.Minute", 13, 1, 16),
    formRow("TimeStamp.Second", 14, 1, 17),
    formRow("TimeStamp.SeparateTime", 15, 1, 18),
    formRow("TimeStamp.TimeSeparator[2]", 16, 2, 19),
    formRow("Record", 18, 1, 3, OldConvert::recordMode),
    formRow("Lookup", 19, 1, 2),
    formRow("LookupField[8]", 20, 8, 574, OldConvert::lookupFieldRef),
    formRow("Type[8]", 28, 8, 49, OldConvert::fieldType),
    formRow("zPrompt[%d][21]", 36, 21, 64, OldConvert::none, 8, 21, 31),
    formRow("Input[8]", 204, 8, 529, OldConvert::inputSource),
    formRow("nMinLen[8]", 212, 8, 544),
    formRow("nMaxLen[8]", 220, 8, 559),
    formRow("bFixDataLen[8]", 228, 8, 604),
    formRow("Alignment[8]", 236, 8, 619),
    formRow("nDataLen[8]", 244, 8, 634),
    formRow("bInitial[8]", 252, 8, 649),
    formRow("zInitial[%d][10]", 260, 10, 664, OldConvert::none, 8, 10, 11),
    formRow("bPrefix[8]", 340, 8, 829),
    formRow("zPrefix[%d][10]", 348, 10, 844, OldConvert::none, 8, 10, 11),
    formRow("bSuffix[8]", 428, 8, 1009),
    formRow("zSuffix[%d][10]", 436, 10, 1024, OldConvert::none, 8, 10, 11),
    formRow("bExtractBarcode[8]", 516, 8, 1219),
    formRow("BarcodeStart[8]", 524, 8, 1234),
    formRow("BarcodeLength[8]", 532, 8, 1249),
    formRow("bLeading[8]", 540, 8, 1264),
    formRow("zLeading[%d][10]", 548, 6, 1279, OldConvert::none, 8, 6, 11),
    formRow("bAutoEnter[8]", 596, 8, 1459),
    formRow("InputMark[8]", 604, 8, 1189),
    formRow("nTotal", 1012, 1, 1474),
    formRow("_y", 1013, 1, 1475),
    formRow("CDVerify[8]", 1014, 8, 1444),
};

// Lookup files: 3 records from byte 15685; the last two fields go to the
// lookup page's own blocks (every record writes the same g_Enable_Ost byte).
constexpr OldRecordRow kLookupRows[] = {
    lookupRow("MemberLen", 0, 1, 1),
    lookupRow("FieldNo", 1, 1, 0),
    lookupRow("KeyField", 2, 1, 2),
    lookupRow("Offset[8]", 11, 8, 505),
    lookupRow("FieldProperty", 19, 1, 520),
    lookupRow("DataNoMatch", 21, 1, 521),
    lookupRow("RecordFormatWrong", 22, 1, 522),
    {"ReadDataOnce", 23, 1, DASKOR_AT(g_ReadDataOnce), 1, 0, OldConvert::none, 1, 0, 0},
    {"EnabledMinus", 24, 1, DASKOR_AT(g_Enable_Ost), 0, 0, OldConvert::none, 1, 0, 0},
};

// The sets stand in file order, and so do the rows within each of them, because the constructor
// refuses a field that begins before the end of the one registered last. The row counts come from
// sizeof, so an added row is taken up by itself.
constexpr OldRecordSet kRecordSets[] = {
    {36, 350, 10, kMenuRows, sizeof kMenuRows / sizeof kMenuRows[0]},
    {3536, 1215, 10, kFormRows, sizeof kFormRows / sizeof kFormRows[0]},
    {15685, 122, 3, kLookupRows, sizeof kLookupRows / sizeof kLookupRows[0]},
};

// Fields outside the records: the header and the tail, whose place differs by
// format (-1: not in that format).
struct OldSingleRow {
    const char* name;
    const char* tx0Name;  // nullptr: the same name
    std::int32_t t10Offset;
    // Barcode2D and RFIDparam exist only in Tx0 files. The tail fields after them lie 325 bytes
    // further on than in a T10/T30 file: VerSion is at 18899 instead of 18574.
    std::int32_t tx0Offset;
    std::int32_t size;
    std::size_t block;
    std::size_t t10Destination;
    // The same as t10Destination except for Security[5], which goes to byte 90 of g_Settings from
    // a T10/T30 file and to byte 85 from a Tx0 file.
    std::size_t tx0Destination;
    OldConvert convert;
};

constexpr std::size_t kSettings = DASKOR_AT(g_Settings);
constexpr std::size_t kReader = DASKOR_AT(g_ReaderParam);
constexpr std::size_t kWeight = DASKOR_AT(g_WeightCode);

// For rows whose name and destination are the same in both formats; a row that differs in either
// is written out in full.
constexpr OldSingleRow single(const char* name, std::int32_t t10, std::int32_t tx0, std::int32_t size,
                              std::size_t block, std::size_t destination, OldConvert convert = OldConvert::none) {
    return {name, nullptr, t10, tx0, size, block, destination, destination, convert};
}

constexpr OldSingleRow kHeaderRows[] = {
    {"szBuf", "szVer", 0, 0, 10, DASKOR_AT(btFileVer), 0, 0, OldConvert::none},
    single("BarcodePara", 12, 12, 23, kReader, 0),
};

constexpr OldSingleRow kTailRows[] = {
    single("Barcode2D", -1, 18844, 45, kReader, 24),
    single("RFIDparam", -1, 18889, 10, kReader, 69),
    single("VerSion", 18574, 18899, 1, kSettings, 0),
    single("StartID", 18575, 18900, 1, kSettings, 1),
    single("Delimiter[2]", 18576, 18901, 2, kSettings, 64),
    single("DataErase", 18605, 18930, 1, kSettings, 67),
    single("RecordPrompt", 18606, 18931, 1, kSettings, 68),
    single("RecordPromptStay", 18607, 18932, 1, kSettings, 69),
    single("Security[0]", 18608, 18933, 1, kSettings, 89),
    single("Security[1]", 18609, 18934, 1, kSettings, 87),
    single("Security[2]", 18610, 18935, 1, kSettings, 88),
    {"Security[5]", nullptr, 18613, 18938, 1, kSettings, 90, 85, OldConvert::none},
    single("Security[10]", 18618, 18943, 1, kSettings, 91),
    single("Security[11]", 18619, 18944, 1, kSettings, 92),
    single("Password[12]", 18620, 18945, 12, kSettings, 72),
    single("bCodeID", 18658, 18983, 1, kSettings, 3),
    // CodeID[%d][2], i = 0..14, follows as 15 fields.
    single("gsGoodRead", 18712, 19037, 1, kReader, 342),
    single("WarningBeep", 18713, 19038, 1, kSettings, 70),
    single("Security2[2]", 18716, 19041, 1, kSettings, 93),
    single("ReaderType", 18830, 19155, 1, kSettings, 2, OldConvert::readerType),
    single("nVibratorDuration", 18831, 19156, 1, kSettings, 71),
    single("wWeightEnable", 18844, 19169, 2, kWeight, 0),
    single("wWeightMask", 18848, 19173, 2, kWeight, 34),
    single("wWeightKey", 18850, 19175, 2, kWeight, 44),
    single("wWeightField", 18852, 19177, 2, kWeight, 48),
};
// The 15 entries of two bytes follow bCodeID directly: 18659 to 18688 in a T10/T30 file, with
// bCodeID itself at 18658.
constexpr std::int32_t kCodeIdT10 = 18659;
constexpr std::int32_t kCodeIdTx0 = 18984;
constexpr int kCodeIdEntriesOld = 15;

// Settles one header or tail row for the given format and appends it. A row that the format lacks
// adds nothing, so the maps of the two formats differ in length.
void addSingle(std::vector<OldFieldPlace>& map, const OldSingleRow& row, OldFormat format) {
    const bool tx0 = format == OldFormat::tx0;
    const std::int32_t offset = tx0 ? row.tx0Offset : row.t10Offset;
    // Only a negative offset means absent; 0 is a real place, that of the first header field.
    if (offset < 0)
        return;
    const char* name = tx0 && row.tx0Name ? row.tx0Name : row.name;
    map.push_back({name, offset, row.size, row.block + (tx0 ? row.tx0Destination : row.t10Destination), row.convert});
}

// Finds the block whose range, from its offset up to but not including offset + size, holds the
// destination, and returns where that block ends. A destination in no block throws, since that is
// an error in the tables and not in a file.
std::size_t blockEnd(std::size_t destination) {
    for (const TaskBlockInfo& info : kTaskBlockLayout)
        if (destination >= info.offset && destination < info.offset + info.size)
            return info.offset + info.size;
    throw std::logic_error("old field outside the task blocks");
}

// The name of repeated field i: "%d" replaced by the index.
std::string indexedName(const char* pattern, std::int32_t i) {
    std::string name(pattern);
    // A name without "%d", such as "Esc", comes back unchanged, so single and repeated fields can
    // go through the same call.
    const std::size_t at = name.find("%d");
    if (at != std::string::npos)
        name.replace(at, 2, std::to_string(i));
    return name;
}

}  // namespace

std::vector<OldFieldPlace> OldFieldMap(OldFormat format) {
    std::vector<OldFieldPlace> map;
    for (const OldSingleRow& row : kHeaderRows)
        addSingle(map, row, format);
    // The loops run by record, row and repeat, which gives rising file offsets because all repeats
    // of a row lie before the next row. Item i = 2 of menu k = 1 is read at 36 + 350 + 22 + 42 =
    // 450 and goes to g_Menu + kMenuRecordSize + 32 + 62.
    for (const OldRecordSet& set : kRecordSets)
        for (std::int32_t k = 0; k < set.count; ++k)
            for (std::size_t r = 0; r < set.rowCount; ++r) {
                const OldRecordRow& row = set.rows[r];
                for (std::int32_t i = 0; i < row.repeat; ++i)
                    map.push_back({indexedName(row.name, i), set.first + set.stride * k + row.offset + row.step * i, row.size,
                                   row.block + row.recordStep * static_cast<std::size_t>(k) + row.destination +
                                       row.destinationStep * static_cast<std::size_t>(i),
                                   row.convert});
            }
    for (const OldSingleRow& row : kTailRows) {
        addSingle(map, row, format);
        // The CodeID entries lie between bCodeID and gsGoodRead, so they have to be added here;
        // after the loop they would break the file order. The row is found by its name, so
        // renaming it in the table would drop them. Entry 14 of a T10/T30 file is read at 18687
        // and fills bytes 32 and 33 of g_Settings.
        if (std::string(row.name) == "bCodeID") {
            const std::int32_t first = format == OldFormat::tx0 ? kCodeIdTx0 : kCodeIdT10;
            for (int i = 0; i < kCodeIdEntriesOld; ++i)
                map.push_back({indexedName("CodeID[%d][2]", i), first + 2 * i, 2, kSettings + 4 + 2 * static_cast<std::size_t>(i),
                               OldConvert::none});
        }
    }
    return map;
}

// Works on one byte, so array fields go through it element by element. A value must pass only once
// for each load: `target` makes 21 out of 11, and a second pass would make 31 out of that.
std::uint8_t ConvertOldValue(OldConvert convert, std::uint8_t v, OldFormat format) {
    switch (convert) {
    case OldConvert::none:
        return v;
    case OldConvert::target:
        return v > 10 ? static_cast<std::uint8_t>(v + 10) : v;
    case OldConvert::recordMode:
        return v > 3 ? 0 : v;
    case OldConvert::lookupFieldRef:
        // This range is spread to every second number: 9 becomes 10, 10 becomes 12 and 15 becomes
        // 22. From 16 on a fixed 8 is added, so 16 becomes 24 and 17 becomes 25, while 8 and below
        // stay.
        if (v >= 9 && v <= 15)
            return static_cast<std::uint8_t>(v + v % 8);
        return v >= 16 ? static_cast<std::uint8_t>(v + 8) : v;
    case OldConvert::fieldType:
        // 14 stays 14 and 15 becomes 17, so the conversion never yields 15 or 16.
        return v >= 15 ? static_cast<std::uint8_t>(v + 2) : v;
    case OldConvert::inputSource:
        return v >= 3 ? 2 : v;
    case OldConvert::readerType: {
        // The stored byte plays no part for this format.
        if (format == OldFormat::t10t30)
            return 1;
        // Bit 1 tells of RFID and has to be taken out before the comparisons, which expect the
        // bare type. A byte of 6 is the flag plus 4: 4 becomes 2, and with 10 added the result is
        // 12. A byte of 1 becomes 3, and a bare type other than 0, 1 and 4 is kept.
        const bool rfid = (v & 2) != 0;
        std::uint8_t type = static_cast<std::uint8_t>(v & ~2);
        if (type == 0)
            type = 1;
        else if (type == 1)
            type = 3;
        else if (type == 4)
            type = 2;
        return rfid ? static_cast<std::uint8_t>(type + 10) : type;
    }
    }
    return v;
}

// ---------------------------------------------------------------- the classes

TaskFileOld::TaskFileOld(Task& task, OldFormat format) : task_(task), format_(format) {
    for (const OldFieldPlace& field : OldFieldMap(format)) {
        // This check and the next one guard the tables, not the file: they throw while the object
        // is built, before anything is read. A field out of order would ask for a negative skip
        // below.
        if (field.offset < offset_)
            throw std::logic_error(std::string("old field out of file order: ") + field.name);
        if (field.destination + static_cast<std::size_t>(field.size) > blockEnd(field.destination))
            throw std::logic_error(std::string("old field crosses its block: ") + field.name);
        // Passes over the bytes no row names: szBuf ends at 10 and BarcodePara begins at 12, so
        // two bytes are skipped between them.
        skipBytes(field.offset - offset_);
        addBlock(field.size, task.image() + field.destination, field.name);
        // Must be done once for each addBlock and in the same order, since ConvertOldTask finds
        // the conversion by the registration number of the block.
        converts_.push_back(field.convert);
    }
}

// Accepts the file without looking at the path or the contents, as the format is already settled
// by the constructor, and clears the status of an earlier operation.
std::int32_t TaskFileOld::checkHeader(const std::string&) {
    status_ = kTaskOk;
    return status_;
}

// Has to follow each load exactly once, because the conversions work in place. The T10/T30 reader
// type is set apart from the walk, which touches only bytes that were read: a file too short to
// reach ReaderType would otherwise leave the former value in the task.
std::int32_t TaskFileOld::afterLoad() {
    ConvertOldTask();
    if (format_ == OldFormat::t10t30)
        task_.blocks.g_Settings[2] = ConvertOldValue(OldConvert::readerType, task_.blocks.g_Settings[2], format_);
    return status_;
}

// Only passes on the status; the task blocks are not turned back into the old coding.
std::int32_t TaskFileOld::beforeSave() { return status_; }

void TaskFileOld::ConvertOldTask() {
    for (const auto& entry : blocks_) {
        const BlockDescriptor& block = entry.second;
        // The key of the entry is the registration number. The checked access throws if a block
        // was registered without a conversion.
        const OldConvert convert = converts_.at(static_cast<std::size_t>(entry.first));
        // The T10/T30 reader type is set whatever the file held (after this walk).
        if (convert == OldConvert::none || (convert == OldConvert::readerType && format_ == OldFormat::t10t30))
            continue;
        // The limit is the number of bytes read, not the field's size. If the file ends after
        // three bytes of Type[8], those three are converted and the other five keep what the task
        // held, which is not in the old coding.
        for (std::int32_t i = 0; i < block.bytesRead; ++i)
            block.storage[i] = ConvertOldValue(convert, block.storage[i], format_);
    }
}

// ---------------------------------------------------------------- packed reader settings

namespace {

// One setting of the reader-parameter array taken from a packed source byte:
// `flag`: target := value when (source & mask) != 0, else 0;
// `masked`: target := source & mask.
enum class Take : std::uint8_t { flag, masked };
struct UnpackRule {
    std::uint8_t source;
    Take take;
    std::uint8_t mask;
    // Counts for `flag` rules only; the helpers for `masked` rules set it to 0.
    std::uint8_t value;
    // Needs 16 bits, as the rows of reader type 3 reach index 290.
    std::uint16_t target;
};

// bit(0, 7, 1) tests mask 0x80 of source byte 0 and sets parameter 1 to 1 or 0. bit2 and bit3
// differ only in the value stored for a set bit.
constexpr UnpackRule bit(std::uint8_t s, int b, std::uint16_t t) {
    return {s, Take::flag, static_cast<std::uint8_t>(1u << b), 1, t};
}
constexpr UnpackRule bit2(std::uint8_t s, int b, std::uint16_t t) {
    return {s, Take::flag, static_cast<std::uint8_t>(1u << b), 2, t};
}
constexpr UnpackRule bit3(std::uint8_t s, int b, std::uint16_t t) {
    return {s, Take::flag, static_cast<std::uint8_t>(1u << b), 3, t};
}
// One set bit of the two is enough: either3(6, 3, 2, 18) has the mask 0x0C, and 0x04, 0x08 and
// 0x0C all store 3.
constexpr UnpackRule either3(std::uint8_t s, int b, int c, std::uint16_t t) {
    return {s, Take::flag, static_cast<std::uint8_t>((1u << b) | (1u << c)), 3, t};
}
constexpr UnpackRule whole(std::uint8_t s, std::uint16_t t) { return {s, Take::masked, 0xFF, 0, t}; }
// Goes with a `bit` rule for the top bit of the same byte: 0x8A in source byte 12 stores 1 in
// parameter 14 and 0x0A in parameter 15.
constexpr UnpackRule bits6to0(std::uint8_t s, std::uint16_t t) { return {s, Take::masked, 0x7F, 0, t}; }
constexpr UnpackRule bits3to0(std::uint8_t s, std::uint16_t t) { return {s, Take::masked, 0x0F, 0, t}; }
// The bits keep their place and are not shifted down, so 0x5A gives 0x50 and not 5.
constexpr UnpackRule bits7to4(std::uint8_t s, std::uint16_t t) { return {s, Take::masked, 0xF0, 0, t}; }

// Every reader type.
constexpr UnpackRule kUnpackEveryReader[] = {
    bit(0, 7, 1), bit(0, 6, 6), bit(0, 5, 8), bit(0, 4, 10), bit(0, 3, 17), bit(0, 2, 24), bit(0, 1, 31),
    bit(0, 0, 74),
    bit(1, 5, 46), bit(1, 4, 47), bit(1, 2, 50), bit(1, 1, 51),
    bit(2, 7, 57), bit(2, 6, 58), bit(2, 5, 33), bit(2, 4, 39), bit(2, 2, 62), bit(2, 0, 68),
    bit(3, 7, 72), bit(3, 6, 64), bit(3, 5, 67), bit(3, 4, 66), bit(3, 3, 65), bit(3, 2, 71), bit(3, 1, 70),
    bit(3, 0, 69),
    bit(4, 7, 73),
    bit(5, 7, 2), bit(5, 6, 3), bit(5, 5, 4), bit(5, 4, 5), bit(5, 3, 7), bit(5, 1, 19), bit(5, 0, 20),
    bit(6, 7, 12), bit(6, 6, 13), bit(6, 5, 26), bit(6, 4, 27), either3(6, 3, 2, 18), either3(6, 1, 0, 11),
    either3(7, 7, 6, 25), either3(7, 5, 4, 32),
    bit2(9, 7, 34), bit2(9, 5, 35), bit(9, 3, 41), bit(9, 2, 40), bit2(9, 1, 43), bit(9, 0, 61),
    bit(10, 7, 54), bit(10, 5, 45), bit(10, 4, 60), bit(10, 3, 49), bit(10, 2, 56), bit(10, 1, 44), bit(10, 0, 59),
    bit(11, 7, 52), bit(11, 4, 81), either3(11, 3, 2, 80),
    bit(12, 7, 14), bits6to0(12, 15),
    whole(13, 16),
    bit(14, 7, 21), bits6to0(14, 22),
    whole(15, 23),
    bit(16, 7, 28),
    whole(17, 29),
    bit(18, 7, 37),
    whole(19, 38),
    bits3to0(20, 78),
    whole(21, 79),
    bit(22, 7, 75), bit(22, 6, 76), bit(22, 5, 77),
};

// Reader type 2, in addition (source bytes as numbered in the packed layout).
constexpr UnpackRule kUnpackReaderType2[] = {
    bit(23, 7, 101), bit(23, 6, 102), bit(23, 5, 103), bit(23, 4, 104), bit(23, 3, 105), bit(23, 2, 106),
    bit(23, 1, 118), bit(23, 0, 119),
    bit2(24, 7, 112), bit2(24, 5, 113), bit2(24, 3, 114), bit(24, 1, 109), bit(24, 0, 110),
    bit(25, 7, 111), bit(25, 6, 115), bit(25, 5, 116), bit(25, 4, 117), bit2(25, 2, 107),
    whole(26, 108),
    bit(27, 7, 120), bit(27, 6, 121), bit(27, 5, 122),
    bit(28, 7, 123), bit(28, 6, 124), bit(28, 5, 125), bit(28, 4, 126), bit(28, 3, 130), bit(28, 2, 131),
    either3(28, 1, 0, 127),
    bit(29, 6, 133), bit3(29, 5, 134),
    whole(30, 135),
    whole(31, 136),
    bit(35, 7, 137), bit(35, 6, 141), bit(35, 5, 142), bit(35, 4, 143), either3(35, 3, 2, 138),
    whole(36, 139),
    whole(37, 140),
    bit(38, 7, 144), either3(38, 6, 5, 145),
    whole(39, 146),
    whole(40, 147),
    bit(41, 7, 148), bit(41, 6, 152), bit(41, 5, 153), either3(41, 4, 3, 149),
    whole(42, 150),
    whole(43, 151),
    bit(44, 7, 154), bit(44, 6, 158), bit(44, 5, 159), bit(44, 4, 160), either3(44, 3, 2, 155),
    whole(45, 156),
    whole(46, 157),
    bit(49, 7, 161), bit(49, 6, 162), bit(49, 5, 163), bit(49, 4, 164),
    bits7to4(51, 165), bit(51, 4, 168),
    bit(52, 0, 167),
};

// Reader type 3, in addition.
constexpr UnpackRule kUnpackReaderType3[] = {
    bit(23, 7, 191), bit(23, 6, 192), bit(23, 5, 193), bit(23, 4, 194), bit(23, 3, 195), bit(23, 2, 196),
    bit(23, 1, 208), bit(23, 0, 209),
    bit2(24, 7, 202), bit2(24, 5, 203), bit2(24, 3, 204), bit(24, 1, 199), bit(24, 0, 200),
    bit(25, 7, 201), bit(25, 6, 205), bit(25, 5, 206), bit(25, 4, 207), bit2(25, 2, 197),
    whole(26, 198),
    bit(27, 7, 210), bit(27, 6, 211), bit(27, 5, 212),
    bit(28, 7, 213), bit(28, 6, 214), bit(28, 5, 215), bit(28, 4, 216), bit(28, 3, 220), bit(28, 2, 221),
    either3(28, 1, 0, 217),
    bit(29, 6, 223), bit3(29, 5, 224),
    whole(30, 225),
    whole(31, 226),
    bit(32, 7, 227), bit(32, 6, 231), bit(32, 5, 232), either3(32, 3, 2, 228),
    whole(33, 229),
    whole(34, 230),
    bit(35, 7, 233), bit(35, 6, 237), bit(35, 5, 238), bit(35, 4, 239), either3(35, 3, 2, 234),
    whole(36, 235),
    whole(37, 236),
    bit(38, 7, 240), either3(38, 6, 5, 241),
    whole(39, 242),
    whole(40, 243),
    bit(41, 7, 244), bit(41, 6, 248), bit(41, 5, 249), either3(41, 4, 3, 245),
    whole(42, 246),
    whole(43, 247),
    bit(44, 7, 250), bit(44, 6, 254), bit(44, 5, 255), either3(44, 3, 2, 251),
    whole(45, 252),
    whole(46, 253),
    bit(47, 4, 256),
    bit(49, 7, 265), bit(49, 6, 266), bit(49, 5, 267), bit(49, 4, 268),
    bit(50, 7, 274), bit(50, 6, 275), bit(50, 5, 276), bit(50, 4, 277), bit(50, 3, 278), bit(50, 2, 279),
    bits7to4(51, 283), bit(51, 4, 290),
    bit(52, 7, 257), bit(52, 6, 258), bit(52, 5, 259), bit(52, 4, 260), bit(52, 3, 261), bit(52, 2, 262),
    bit(52, 1, 263), bit(52, 0, 264),
};

// The reader-type rows number their source bytes from 23, while Barcode2D,
// where a Tx0 file keeps these settings, starts at byte 24 of g_ReaderParam
// (byte 23 is filled by no old file): they are read one byte higher.
constexpr std::size_t kBarcode2DShift = 1;

// Applies one table, whose length N is deduced from the argument. `packed` and `loaded` are
// indexed alike, both from the start of g_ReaderParam, so `shift` applies to the two of them.
template <std::size_t N>
void unpack(ReaderParamArray& params, const std::uint8_t* packed, const UnpackRule (&rules)[N], std::size_t shift,
            const std::vector<bool>& loaded) {
    for (const UnpackRule& rule : rules) {
        const std::size_t source = rule.source + shift;
        // Without a loaded source byte the parameter keeps its value instead of becoming 0. An
        // index past the end of `loaded` counts as not loaded, so a short vector is allowed.
        if (source >= loaded.size() || !loaded[source])
            continue;
        const std::uint8_t byte = packed[source];
        // A clear flag is stored as 0, so a loaded byte replaces the former setting either way.
        // The checked access throws for a target outside the array.
        params.at(rule.target) = rule.take == Take::flag ? ((byte & rule.mask) ? rule.value : 0)
                                                         : static_cast<std::uint8_t>(byte & rule.mask);
    }
}

}  // namespace

// The common rows use source bytes 0 to 22, just the 23 bytes that BarcodePara fills, and so need
// no shift. The tables write to separate ranges (up to 81, 101 to 168, and from 191), so the rows
// of a reader type never overwrite a common setting.
void UnpackOldReaderParams(ReaderParamArray& params, const std::uint8_t* readerParam, std::uint8_t readerType,
                           const std::vector<bool>& loaded) {
    unpack(params, readerParam, kUnpackEveryReader, 0, loaded);
    // Compares the whole number, so a type with 10 added for RFID, such as 12, takes the common
    // rows alone. With the shift, rule byte 23 is read from byte 24, the first of Barcode2D.
    if (readerType == 2)
        unpack(params, readerParam, kUnpackReaderType2, kBarcode2DShift, loaded);
    else if (readerType == 3)
        unpack(params, readerParam, kUnpackReaderType3, kBarcode2DShift, loaded);
}

}  // namespace daskor
