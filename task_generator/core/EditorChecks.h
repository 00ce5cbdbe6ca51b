// The task editor's texts and cross-checks: language texts used as formats
// (accepted only with exactly the conversions the program passes), the sheet's
// caption, the bind-barcode notice, the RFID warning, the duplicate export
// name message and the task description.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Language.h"
#include "Task.h"

namespace daskor {

// ---- formats
// The conversions of a printf format, one letter each ("sd" for "%s ... %d"),
// or none when the format holds something this program never passes: a '*'
// width, a length modifier, a positional argument, an unknown conversion or a
// '%' at the end. "%%" is no conversion.
std::optional<std::string> FormatConversions(std::string_view format);

using FormatArgument = std::variant<std::string_view, int>;
// `format` filled with `args` when its conversions are exactly `expected`
// (flags, width and precision honoured); none otherwise.
std::optional<std::string> FormatChecked(std::string_view format, std::string_view expected,
                                         const std::vector<FormatArgument>& args);
// Text `id` of the language as a format: used when it has exactly the
// `expected` conversions, else the built-in text of the same id.
std::string FormatLangText(const Language& language, int id, std::string_view expected,
                           const std::vector<FormatArgument>& args);

// ---- the sheet
// "Daskor - [ <path> ]", or text 2 ("New file") for a task without a file
// (an empty path or "Unknow").
std::string TaskEditorCaption(const Language& language, std::string_view taskPath);
// Texts "1".."20", shown for forms, menus and lines.
std::string NumberText(std::size_t number);

// ---- the bind-barcode notice
struct FormFilter {
    std::size_t index;
    int mode;  // 0 one form, 1 the forms of lookup file index + 1, other: all
};
// The notice text for the forms of `workingForms` that pass the filter (no
// filter: all), or empty when nothing is to be shown. The lookup
// definitions are those being edited (`workingLookups`).
std::string BindBarcodeNotice(const std::uint8_t* workingForms, const std::uint8_t* workingLookups,
                              std::optional<FormFilter> filter, const Language& language);

// ---- the RFID warning
struct FieldPosition {
    std::size_t form;  // 0-based
    std::size_t line;  // 0-based
};
// With RFID off (reader type below 10), the first field of g_Form whose input
// source is RFID.
std::optional<FieldPosition> FindRfidField(const Task& task);
// "The field %d on form %d needs to RFID be switched on", numbers from 1.
std::string RfidWarningText(const Language& language, FieldPosition field);

// ---- export names
// The first other form of `forms` (g_Form) with the same non-empty export
// name as `name`; none for an empty name.
std::optional<std::size_t> FindSameExportName(const std::uint8_t* forms, std::size_t current, std::string_view name);
// "There is same file name in Form %d" from the task's terminal error texts
// (g_ErrorMessages2), else from the language, numbered from 1.
std::string SameExportNameText(const Task& task, const Language& language, std::size_t otherForm);
// The caption of the form properties dialog: "Form #" (or language text 171)
// and the form number, at most 255 characters.
std::string FormPropsCaption(const Language& language, std::size_t form);

// ---- texts typed into the editor
// The warning for a character that the ANSI code page lacks, so that a text
// holding it cannot be stored: text 2852 ("Invalid character!!!") and the
// character by its code point ("U+0101").
std::string RefusedCharacterText(const Language& language, char32_t character);

// ---- the description (bytes 433..632 of g_Settings)
// A description typed has at most 199 characters; one from a task file that
// fills all 200 bytes is read whole, and writing it back unchanged keeps it.
constexpr std::size_t kDescriptionMax = 199;
std::string ReadDescription(const Task& task);
void WriteDescription(Task& task, std::string_view text);

}  // namespace daskor
