// Feeds arbitrary bytes through the text conversions and the number and
// list helpers, and checks the properties they promise.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "StringConvert.h"

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool locale = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;
    (void)locale;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // Locale text to wide and back: never more characters than bytes.
    const std::wstring wide = StringConvert::AnsiToUnicode(bytes);
    check(wide.size() <= bytes.size());
    check(StringConvert::UnicodeToAnsi(wide).size() <= wide.size());
    const std::string utf8 = StringConvert::UnicodeToUtf8(wide);
    // A text the locale decoded (UTF-8) comes back as the same bytes up to the first zero.
    if (!wide.empty())
        check(utf8 == bytes.substr(0, bytes.find('\0')));

    // The Wi-Fi component's pair: the locale's decoding, and back up to the first zero.
    check(StringConvert::Utf8ToUnicode(bytes) == wide);
    check(StringConvert::UnicodeToLocale(wide) == (wide.empty() ? std::string() : utf8));

    // Terminal bytes as Windows-1251: one character per byte; back to the same
    // bytes up to the first zero wherever the code page assigns the byte.
    const std::wstring cp1251 = StringConvert::Cp1251ToUnicode(bytes);
    check(cp1251.size() == bytes.size());
    const std::string head = bytes.substr(0, bytes.find('\0'));
    const bool assigned = head.find('\x98') == std::string::npos;
    check(StringConvert::FitsCp1251(cp1251) == (bytes.find('\x98') == std::string::npos));
    if (assigned)
        check(StringConvert::UnicodeToAnsi(cp1251) == head);
    // A C caller's text: the locale's reading when it has one (under UTF-8
    // whatever its characters; in a single-byte locale when they all fit
    // Windows-1251), else Windows-1251.
    const std::wstring caller = StringConvert::CallerTextToUnicode(bytes);
    const bool ownText =
        !wide.empty() && (!StringConvert::AnsiIsSingleByte() || StringConvert::FitsCp1251(wide));
    check(caller == (head.empty() ? std::wstring() : ownText ? wide : StringConvert::Cp1251ToUnicode(head)));

    // Bytes taken as code points below U+10000: one Windows-1251 byte each until a zero.
    std::wstring units;
    for (size_t i = 0; i + 1 < size; i += 2)
        units.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
    const std::string ansi = StringConvert::UnicodeToAnsi(units);
    check(ansi.size() == units.substr(0, units.find(L'\0')).size());
    check(ConvertToWString(ConvertToPlatform(units)) == units);
    // Host names: a text equals itself up to its first zero, in any case of A-Z.
    const HostString host = ConvertToPlatform(units.substr(0, units.find(L'\0')));
    HostString upper = host;
    for (auto& unit : upper)
        if (unit >= 'a' && unit <= 'z')
            unit = static_cast<BaseNativeAPI::host_char>(unit - 'a' + 'A');
    check(IsEqualIgnoreCase(host, upper.c_str()) && !IsEqualIgnoreCase(host, nullptr));
    (void)StringConvert::UnicodeToUtf8(units);

    // Split: pieces never hold a delimiter; dropping empties keeps the non-empty pieces.
    const std::string delimiters = size > 0 ? bytes.substr(0, 1 + data[0] % 3) : std::string(";");
    const auto kept = StringUtils::Split(bytes, delimiters, true);
    const auto dropped = StringUtils::Split(bytes, delimiters, false);
    size_t nonEmpty = 0;
    for (const auto& piece : kept) {
        check(piece.find_first_of(delimiters) == std::string::npos);
        nonEmpty += piece.empty() ? 0 : 1;
    }
    check(nonEmpty == dropped.size());
    check(kept.empty() || !kept.back().empty());

    (void)StringUtils::FromString<long>(bytes);
    (void)StringUtils::FromString<unsigned int>(bytes);
    const long n = StringUtils::FromString<long>(bytes);
    check(StringUtils::FromString<long>(StringUtils::ToString<long>(n)) == n);
    return 0;
}
