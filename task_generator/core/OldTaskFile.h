// Task files of the older Tx0 terminal family (T10 and T30 files, and the
// other Tx0 files): named fields of the old layout read straight into the
// current task blocks, then converted. Never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ReaderParams.h"
#include "TaskFile.h"

namespace daskor {

constexpr std::size_t kT10FileSize = 18854;  // a complete T10/T30 file
constexpr std::size_t kTx0FileSize = 19179;  // a complete Tx0 file

enum class OldFormat { t10t30, tx0 };

// How the value of a field changed its coding.
enum class OldConvert : std::uint8_t {
    none,
    target,          // Esc/Next: above 10 gets 10 added (old forms 11..20 are the menus 21..30 now)
    recordMode,      // Record: above 3 becomes 0
    lookupFieldRef,  // LookupField: 9..15 become v + (v mod 8), 16 and above get 8 added
    fieldType,       // Type: 15 and above get 2 added
    inputSource,     // Input: 3 and above become 2
    readerType,      // ReaderType: by the table of the format
};

// One field of an old file as registered: where it is read from, where it
// goes and how it is converted.
struct OldFieldPlace {
    std::string name;
    std::int32_t offset;       // in the file
    std::int32_t size;
    std::size_t destination;   // in the task image
    OldConvert convert;
};

// Every field of the old layout, in file order.
std::vector<OldFieldPlace> OldFieldMap(OldFormat format);

// Converts one value as the field's coding changed.
std::uint8_t ConvertOldValue(OldConvert convert, std::uint8_t value, OldFormat format);

class TaskFileOld : public TaskCommonFile {
public:
    TaskFileOld(Task& task, OldFormat format);

    std::int32_t checkHeader(const std::string& path) override;
    std::int32_t afterLoad() override;
    std::int32_t beforeSave() override;

    // Converts what the last load read: a field the file did not reach keeps
    // its value unconverted.
    void ConvertOldTask();

private:
    Task& task_;
    OldFormat format_;
    std::vector<OldConvert> converts_;  // by registration number
};

class TaskFileT30_T10 : public TaskFileOld {
public:
    explicit TaskFileT30_T10(Task& task) : TaskFileOld(task, OldFormat::t10t30) {}
};

class TaskFileTx0 : public TaskFileOld {
public:
    explicit TaskFileTx0(Task& task) : TaskFileOld(task, OldFormat::tx0) {}
};

// The packed reader settings that a Tx0 file left in g_ReaderParam, unpacked
// into the reader-parameter array by `readerType` (as the load left it). Only
// source bytes that `loaded` marks (one flag per byte of g_ReaderParam) are
// read; the reader-type rows take their source bytes from Barcode2D.
void UnpackOldReaderParams(ReaderParamArray& params, const std::uint8_t* readerParam, std::uint8_t readerType,
                           const std::vector<bool>& loaded);

}  // namespace daskor
