#include "RecordValues.h"

#include <algorithm>

#include "common/Common.h"

namespace RecordValues {

namespace {

Split splitWith(const Fields& fields, unsigned char separator, std::string_view recordEnds) {
    const char sep = static_cast<char>(separator);
    return firstSplit(fields, RecordFraming::Framing{std::string_view(&sep, 1), recordEnds});
}

}  // namespace

Split firstSplit(const Fields& fields, const RecordFraming::Framing& framing) {
    // A table of the framing's bytes lets the common record (none of them)
    // pass in one quick look at each byte; where one stands, the rule
    // itself tells.
    std::array<bool, 256> stops{};
    for (const char c : framing.fieldDelimiter)
        stops[static_cast<unsigned char>(c)] = true;
    for (const char c : framing.recordEnds)
        stops[static_cast<unsigned char>(c)] = true;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& field = fields[i];
        if (std::none_of(field.begin(), field.end(), [&stops](char c) { return stops[static_cast<unsigned char>(c)]; }))
            continue;
        const std::size_t at = RecordFraming::splitAt(field, framing);
        if (at != std::string_view::npos)
            return Split{static_cast<int>(i), fields[i][at]};
    }
    return Split{};
}

Split dosTerminalSplit(const Fields& fields, unsigned char separator) { return splitWith(fields, separator, "\n"); }

Split exchangeFileSplit(const Fields& fields, unsigned char separator) {
    return splitWith(fields, separator, "\r\n");
}

std::string refusalText(const Split& split) {
    // The byte is named as the terminal has it (a separator is a code page
    // 1251 byte), after the words, which are converted.
    const std::string words = "Значение поля " + std::to_string(split.field + 1) +
                              " содержит разделитель полей или перевод строки: ";
    return Common::Convert::UTF8_TO_CP1251(words.data(), words.size()) + RecordFraming::describe(split.byte) + "!";
}

std::string lineRefusalText(std::size_t line, std::size_t fields) {
    // At most 84 bytes with both numbers of 20 digits: it fits the C
    // interface's error text whole.
    const std::string text = "Строка " + std::to_string(line) + " файла: полей " + std::to_string(fields) +
                             ", в записи не больше " + std::to_string(std::tuple_size<Fields>::value) + "!";
    return Common::Convert::UTF8_TO_CP1251(text.data(), text.size());
}

std::string lineCrRefusalText(std::size_t line) {
    const std::string text = "Строка " + std::to_string(line) + " файла: символ CR не в конце строки!";
    return Common::Convert::UTF8_TO_CP1251(text.data(), text.size());
}

}  // namespace RecordValues
