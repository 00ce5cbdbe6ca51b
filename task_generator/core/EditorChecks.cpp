/*
 * Builds the texts the task editor shows and runs the checks behind them. Texts from a language or
 * task file serve as printf-style formats but are never given to printf: they are parsed here,
 * accepted only if their conversions match what the caller passes, and otherwise replaced by the
 * next source, ending with the built-in table. The notice, RFID and export-name checks walk the
 * raw form records from the first to the last. Form, line and lookup indexes count from 0 in the
 * code and from 1 in the texts.
 */
#include "EditorChecks.h"
#include "NumberBox.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "BuiltinStrings.h"
#include "FixedText.h"
#include "FormRecord.h"
#include "LookupRecord.h"
#include "SettingsBlocks.h"
#include "TextTables.h"

namespace daskor {

namespace {

constexpr int kTextProgram = 1;
constexpr int kTextNewFile = 2;
// Compared letter for letter in TaskEditorCaption, so this spelling must match the path it stands
// for.
constexpr char kUnknownPath[] = "Unknow";

constexpr int kTextBindNotice = 2653;
constexpr int kTextBindBarcode = 1707;
constexpr int kTextUpdateLookup = 1342;
constexpr int kTextSaveUpdate = 1343;
constexpr int kTextRfidWarning = 2859;
constexpr int kTextSameExportName = 4426;
constexpr int kTextFormNumber = 171;
constexpr int kTextInvalidCharacter = 2852;  // "Invalid character!!!"
constexpr char kFormNumberHead[] = "Form #";

constexpr char kErrorTable2[] = "g_ErrorMessages2";

struct Spec {
    bool left = false, zero = false;
    std::size_t width = 0;
    // Absent differs from 0: "%.s" prints nothing, "%s" the whole text.
    std::optional<std::size_t> precision;
    char conversion = 0;
};


// Reads the conversion spec after a '%' at `i`; false when it is none this
// program passes.
bool readSpec(std::string_view f, std::size_t& i, Spec& spec) {
    // strchr also finds the terminating zero of its list, so a zero byte in the format has to be
    // excluded separately.
    for (; i < f.size() && std::strchr("-+ #0", f[i]) && f[i] != 0; ++i) {
        if (f[i] == '-')
            spec.left = true;
        if (f[i] == '0')
            spec.zero = true;
    }
    // Clamping at every digit prevents overflow and huge padding: 99999 goes 9, 99, 999, 1000,
    // 1000.
    for (; i < f.size() && isDigit(f[i]); ++i)
        spec.width = std::min<std::size_t>(spec.width * 10 + static_cast<std::size_t>(f[i] - '0'), 1000);
    if (i < f.size() && f[i] == '.') {
        ++i;
        std::size_t precision = 0;
        for (; i < f.size() && isDigit(f[i]); ++i)
            precision = std::min<std::size_t>(precision * 10 + static_cast<std::size_t>(f[i] - '0'), 1000);
        spec.precision = precision;
    }
    if (i >= f.size())
        return false;
    // Leaves `i` just after the conversion letter, where the caller goes on. A '*' or a length
    // modifier ends up here as the letter and is refused, as with the 'l' of "%ld".
    const char c = f[i++];
    if (c != 's' && c != 'd' && c != 'i')
        return false;
    // %i and %d count as the same conversion, so an expected "d" accepts either.
    spec.conversion = c == 'i' ? 'd' : c;
    return true;
}

// Follows printf: left alignment wins over zero fill, and a precision turns zero fill off. Zeros
// go between sign and digits, so "-5" with "%04d" becomes "-005".
void pad(std::string& out, const std::string& body, const Spec& spec, bool numeric) {
    if (body.size() >= spec.width) {
        out += body;
        return;
    }
    const std::size_t fill = spec.width - body.size();
    if (spec.left) {
        out += body;
        out.append(fill, ' ');
    } else if (numeric && spec.zero && !spec.precision) {
        const bool negative = !body.empty() && body[0] == '-';
        if (negative)
            out += '-';
        out.append(fill, '0');
        out += body.substr(negative ? 1 : 0);
    } else {
        out.append(fill, ' ');
        out += body;
    }
}

// An id missing from the table gives an empty format, which FormatChecked refuses whenever
// conversions are expected.
std::string builtin(int id) {
    const char* text = builtinString(id);
    return text ? text : "";
}

// Appends `name` in double quotes to a list of names, one per line, unless
// the list already holds it.
void addName(std::string& list, std::string_view name) {
    // The quotes take part in the search, so "AB" already in the list does not hide a new "A".
    const std::string quoted = "\"" + std::string(name) + "\"";
    if (list.find(quoted) != std::string::npos)
        return;
    if (!list.empty())
        list += '\n';
    list += quoted;
}

}  // namespace

// Letters are collected in order of appearance: "%5d of %s, 100%%" gives "ds".
std::optional<std::string> FormatConversions(std::string_view format) {
    std::string conversions;
    for (std::size_t i = 0; i < format.size();) {
        if (format[i++] != '%')
            continue;
        if (i < format.size() && format[i] == '%') {
            ++i;
            continue;
        }
        Spec spec;
        if (!readSpec(format, i, spec))
            return std::nullopt;
        conversions += spec.conversion;
    }
    return conversions;
}

std::optional<std::string> FormatChecked(std::string_view format, std::string_view expected,
                                         const std::vector<FormatArgument>& args) {
    // This first pass validates the whole format before any output is made. The loop below can
    // therefore ignore readSpec's result, and args[next++] stays in range because the counts are
    // equal.
    const std::optional<std::string> conversions = FormatConversions(format);
    if (!conversions || *conversions != expected || args.size() != expected.size())
        return std::nullopt;
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size();) {
        const char c = format[i++];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i < format.size() && format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        Spec spec;
        readSpec(format, i, spec);
        const FormatArgument& arg = args[next++];
        if (spec.conversion == 's') {
            // The letters were matched against `expected`, not against the arguments, so an
            // argument of the wrong type is caught here and gives none.
            const auto* text = std::get_if<std::string_view>(&arg);
            if (!text)
                return std::nullopt;
            std::string body(*text);
            if (spec.precision && body.size() > *spec.precision)
                body.resize(*spec.precision);
            pad(out, body, spec, false);
        } else {
            const int* number = std::get_if<int>(&arg);
            if (!number)
                return std::nullopt;
            // Widened so that the smallest int can be negated without overflow.
            const long long value = *number;
            std::string digits = std::to_string(value < 0 ? -value : value);
            // A precision on a number is a minimum count of digits, and the sign is not counted:
            // -5 with "%.3d" gives "-005".
            if (spec.precision && digits.size() < *spec.precision)
                digits.insert(0, *spec.precision - digits.size(), '0');
            pad(out, (value < 0 ? "-" : "") + digits, spec, true);
        }
    }
    return out;
}

// A translation with a missing, extra or reordered conversion is passed over for the built-in
// text; if that does not fit either, the result is empty.
std::string FormatLangText(const Language& language, int id, std::string_view expected,
                           const std::vector<FormatArgument>& args) {
    if (std::optional<std::string> text = FormatChecked(language.GetLangText(id), expected, args))
        return *text;
    return FormatChecked(builtin(id), expected, args).value_or(std::string());
}

std::string TaskEditorCaption(const Language& language, std::string_view taskPath) {
    std::string caption = language.GetLangText(kTextProgram) + " - [ ";
    if (!taskPath.empty() && taskPath != kUnknownPath)
        caption += taskPath;
    else
        caption += language.GetLangText(kTextNewFile);
    return caption + " ]";
}

std::string NumberText(std::size_t number) { return std::to_string(number); }

std::string BindBarcodeNotice(const std::uint8_t* workingForms, const std::uint8_t* workingLookups,
                              std::optional<FormFilter> filter, const Language& language) {
    std::string lookupNames, formNames;
    // The record accessors take a non-const pointer; the forms and lookups are only read here.
    auto* forms = const_cast<std::uint8_t*>(workingForms);
    auto* lookups = const_cast<std::uint8_t*>(workingLookups);
    for (std::size_t k = 0; k < kFormCount; ++k) {
        const FormRecord form = formAt(forms, k);
        const std::uint8_t lookup = form.get(FormRec::Lookup);
        if (filter && filter->mode == 0 && k != filter->index)
            continue;
        // The form stores its lookup file from 1, with 0 for none, so filter index 2 selects forms
        // holding 3.
        if (filter && filter->mode == 1 && lookup != filter->index + 1)
            continue;
        const std::uint8_t record = form.get(FormRec::Record);
        // The range test must come before lookupAt, which is given lookup - 1 and would otherwise
        // get a bad index for 0 or a value above kLookupCount.
        if (record == kRecordUpdateLookup || record == kRecordSaveUpdate || lookup == 0 || lookup > kLookupCount)
            continue;
        const LookupRecord definition = lookupAt(lookups, lookup - 1u);
        if (definition.get(LookupRec::DataNoMatch) != kNoMatchBindBarcode || definition.get(LookupRec::bOnLine) != 0)
            continue;
        // Each list drops its own duplicates, so two forms sharing one lookup file give one lookup
        // name and two form names; the lines of the two lists need not pair up.
        addName(lookupNames, definition.text(LookupRec::zExportName));
        addName(formNames, form.text(FormRec::zExportName));
    }
    if (lookupNames.empty())
        return {};
    // The arguments below are views, so these strings are held in locals that live until the text
    // is built.
    const std::string bind = language.GetLangText(kTextBindBarcode);
    const std::string update = language.GetLangText(kTextUpdateLookup);
    const std::string saveUpdate = language.GetLangText(kTextSaveUpdate);
    return FormatLangText(language, kTextBindNotice, "sssss",
                          {std::string_view(bind), std::string_view(lookupNames), std::string_view(formNames),
                           std::string_view(update), std::string_view(saveUpdate)});
}

std::optional<FieldPosition> FindRfidField(const Task& task) {
    if (task.blocks.g_Settings[SettingsRec::ReaderType.offset] >= 10)
        return std::nullopt;
    auto* forms = const_cast<std::uint8_t*>(task.blocks.g_Form);
    for (std::size_t k = 0; k < kFormCount; ++k) {
        const FormRecord form = formAt(forms, k);
        // Form by form and line by line, so the result is the lowest line of the lowest form that
        // matches.
        for (std::size_t n = 0; n < kFormLines; ++n)
            if (form.get(FormRec::Input, n) == 3)
                return FieldPosition{k, n};
    }
    return std::nullopt;
}

std::string RfidWarningText(const Language& language, FieldPosition field) {
    return FormatLangText(language, kTextRfidWarning, "dd",
                          {static_cast<int>(field.line + 1), static_cast<int>(field.form + 1)});
}

std::optional<std::size_t> FindSameExportName(const std::uint8_t* forms, std::size_t current, std::string_view name) {
    if (name.empty())
        return std::nullopt;
    auto* bytes = const_cast<std::uint8_t*>(forms);
    for (std::size_t k = 0; k < kFormCount; ++k) {
        // The form being edited would otherwise match its own stored name.
        if (k == current)
            continue;
        const std::string_view other = formAt(bytes, k).text(FormRec::zExportName);
        if (!other.empty() && other == name)
            return k;
    }
    return std::nullopt;
}

std::string SameExportNameText(const Task& task, const Language& language, std::size_t otherForm) {
    const int number = static_cast<int>(otherForm + 1);
    // The entry of the terminal's error texts that holds text 4426.
    TextRegistry registry;
    registry.BuildTextRegistry(const_cast<Task&>(task));
    if (const TextTableEntry* table = registry.find(kErrorTable2)) {
        // Turns the text id into an index within the table. An id below the base wraps to a huge
        // value, so the single comparison below covers both ends: base 4400 gives item 26, base
        // 4430 is out of range.
        const std::size_t item = static_cast<std::size_t>(kTextSameExportName - table->baseId);
        if (item < table->items()) {
            const std::string entry(table->itemText(item));  // bounded by the item width
            // An empty or unsuitable entry falls through to the language text.
            if (!entry.empty())
                if (std::optional<std::string> text = FormatChecked(entry, "d", {number}))
                    return *text;
        }
    }
    return FormatLangText(language, kTextSameExportName, "d", {number});
}

std::string FormPropsCaption(const Language& language, std::size_t form) {
    // Text 171 replaces only the head; the number is appended in both cases, so form 0 without a
    // language gives "Form #1".
    std::string caption = language.languageLoaded() ? std::string(language.slot(kTextFormNumber)) : kFormNumberHead;
    caption += NumberText(form + 1);
    if (caption.size() > 255)
        caption.resize(255);
    return caption;
}

std::string RefusedCharacterText(const Language& language, char32_t character) {
    char name[16];
    // At least four hexadecimal digits: 0x101 gives "U+0101", 0x1F600 gives "U+1F600". Even eight
    // digits fit the buffer with the terminator.
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(character));
    return language.GetLangText(kTextInvalidCharacter) + " " + name;
}

std::string ReadDescription(const Task& task) {
    // The width is passed along because a description that fills its field has no terminator to
    // stop at.
    return std::string(
        fixedText(task.blocks.g_Settings + SettingsRec::Description.offset, SettingsRec::Description.width));
}

void WriteDescription(Task& task, std::string_view text) {
    // Without the comparison, confirming an untouched 200-byte description would cut it to 199.
    if (text != ReadDescription(task))
        settingsOf(task).setText(SettingsRec::Description, text.substr(0, kDescriptionMax));
}

}  // namespace daskor
