// Exchange files that a Windows CE/Android terminal sends: any content is
// read line by line into at most eight fields, one download call per line,
// and the fields of a call joined by the separator give its line back as the
// download keeps it (up to a NUL, without the CR of a CR LF line end, each
// field that a separator closes without its trailing blanks): no field is
// cut, shifted or split. A line of more than eight fields (error 68) ends the
// download, and only such a line. Input: byte 0 the separator, byte 1 the
// table number (1..3 a "Base" file, else a "Form" file), then the file.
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
        const std::size_t lf = content.find('\n', lineStart);
        const std::size_t end = std::min(lf, content.size());
        std::string_view line = std::string_view(content).substr(lineStart, end - lineStart);
        lineStart = end + 1;
        if (lf != std::string::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = line.substr(0, line.find('\0'));
        const char sep = static_cast<char>(separator);
        const bool wide = RecordFraming::lineFieldCount(line, std::string_view(&sep, 1)) > 8;
        if ((result == -1) != wide || (wide && device.getLastError() != DeviceError::kRecordTooManyFields))
            std::abort();
        if (wide)
            continue;  // the download ended there
        // The line as the download keeps it, and its fields joined again.
        std::string kept;
        std::size_t count = 0;  // fields the line gives
        std::size_t start = 0;
        while (count < device.fields().size()) {
            const std::size_t stop = line.find(static_cast<char>(separator), start);
            std::string_view piece = line.substr(start, stop == std::string_view::npos ? line.size() - start : stop - start);
            if (stop != std::string_view::npos) {
                const std::size_t last = piece.find_last_not_of(' ');
                piece = piece.substr(0, last == std::string_view::npos ? 0 : last + 1);
            }
            if (count > 0)
                kept += static_cast<char>(separator);
            kept += piece;
            ++count;
            if (stop == std::string_view::npos)
                break;
            start = stop + 1;
        }
        std::string joined;
        for (std::size_t k = 0; k < device.fields().size(); ++k) {
            const std::string& field = device.fields()[k];
            if (field.find(static_cast<char>(separator)) != std::string::npos || field.find('\n') != std::string::npos)
                std::abort();
            if (k >= count) {
                if (!field.empty())
                    std::abort();  // a field the line does not give
                continue;
            }
            if (k > 0)
                joined += static_cast<char>(separator);
            joined += field;
        }
        if (joined != kept)
            std::abort();
    }
    if (device.exchangeStarted())
        std::abort();
    return 0;
}
