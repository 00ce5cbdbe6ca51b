// Exchange files that a Windows CE/Android terminal sends: any content is
// read line by line into at most eight fields, one download call per line,
// and no field holds a separator or a line feed: the fields of a call are
// pieces of its line, in the order they stand there. A line of more than
// eight fields (error 68) ends the download, and only such a line. Input:
// byte 0 the separator, byte 1 the table number (1..3 a "Base" file, else a
// "Form" file), then the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "device/TerminalDeviceWinCe.h"

namespace {

class FileFromInput : public TerminalDeviceWinCe {
public:
    explicit FileFromInput(std::string content) : content_(std::move(content)) {}
    int getFile(const std::wstring&, const std::string& localPath) override {
        ExchangeFile file(localPath, ExchangeFile::Mode::CreateNew);
        return file.ok() && file.writeAll(content_.data(), content_.size()) ? 1 : 0;
    }

private:
    std::string content_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const unsigned char separator = data[0] == '\n' ? '\t' : data[0];
    const int table = data[1] % 25;
    const std::string content(reinterpret_cast<const char*>(data) + 2, size - 2);
    FileFromInput device(content);
    device.setDatabaseSeparator(separator);
    device.setDocumentSeparator(separator);

    std::size_t lines = 0;
    for (char c : content)
        lines += c == '\n' ? 1 : 0;
    std::size_t calls = 0;
    std::size_t lineStart = 0;  // of the line the next call reads
    int result = 1;
    while (result == 1) {
        result = device.getRecord(table);
        if (++calls > lines + 1)
            std::abort();
        const std::size_t end = std::min(content.find('\n', lineStart), content.size());
        const std::string_view line = std::string_view(content).substr(lineStart, end - lineStart);
        lineStart = end + 1;
        const char sep = static_cast<char>(separator);
        const bool wide =
            RecordFraming::lineFieldCount(line.substr(0, line.find('\0')), std::string_view(&sep, 1)) > 8;
        if ((result == -1) != wide || (wide && device.getLastError() != DeviceError::kRecordTooManyFields))
            std::abort();
        std::size_t at = 0;  // where the next field may begin in the line
        for (const std::string& field : device.fields()) {
            if (field.find(static_cast<char>(separator)) != std::string::npos || field.find('\n') != std::string::npos)
                std::abort();
            if (field.empty())
                continue;
            const std::size_t found = line.find(field, at);
            if (found == std::string_view::npos)
                std::abort();
            at = found + field.size();
        }
    }
    if (device.exchangeStarted())
        std::abort();
    return 0;
}
