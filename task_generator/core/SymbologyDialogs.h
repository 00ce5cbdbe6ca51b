// The symbology settings dialogs of the barcode page as data: one descriptor
// per dialog (and per key for the dialogs several "more..." buttons share)
// that names its controls, where each stores its value, its length rule and
// the language-file texts of its controls. `SymbologyForm` is the state of
// an open dialog; the Win32 dialog engine shows it and hands back the user's
// changes, so the whole behaviour of every dialog can be checked without
// windows.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ReaderEditing.h"

namespace daskor {

enum class SymbologyGroup { laser, longRange, twoD, type4 };

struct SymCheck {
    int id;
    const char* caption;
    ValueRef value;          // the reader-parameter byte
    ValueRef type4 = {};     // the record field when the dialog serves reader type 4
    int enabledByBox = 0;    // enabled only while this box is checked
    int enabledByList = 0;   // enabled only while this list selects `enabledByEntry`
    int enabledByEntry = 0;
};

struct SymRadio {
    int id;
    const char* caption;
    int value;
};

struct SymRadioGroup {
    int groupBox;  // 0: no group box
    const char* caption;
    std::vector<SymRadio> buttons;
    ValueRef value;
    ValueRef type4 = {};
    int fallback = -1;                 // button index checked when no value matches; -1 none
    bool lengthQualification = false;  // "Fixed Length" / "Max / Min Length"
    bool autoRadio = false;            // the buttons check themselves
};

struct SymList {
    int id;
    int label;
    const char* caption;
    int firstString;
    int count;
    ValueRef value;
    ValueRef type4 = {};
    std::vector<int> values = {};  // value of each entry; empty: the entry's index
    int fallback = -1;             // entry shown when no value matches; -1 none
    bool lengthOption = false;     // "Any Length", "One Length", "Two Lengths", "Range"
};

enum class LengthKind {
    none,
    qualification,  // 1D reader: radio group, boxes 401/402 under labels 601/602
    option,         // long-range and 2D readers: list 301, boxes under labels 602/603
    minMax,         // reader type 4: minimum in 401, maximum in 402
};

struct LengthRule {
    LengthKind kind = LengthKind::none;
    ValueRef first;   // length 1, maximum (qualification) or minimum (minMax)
    ValueRef second;  // length 2, minimum (qualification) or maximum (minMax)
    int limit = 0;    // characters of each box
    NumberRule edit;  // the correction while typing
    int lower = 0;    // minMax: the least value OK accepts
    bool resetOnFail = false;  // minMax: a refused box is set to `lower`
    int labelBase = 0;         // texts of the labels: base..base+3
};

struct SymText {
    int control;  // 0: the caption
    int text;
};

struct SymbologyDialog {
    const char* name;  // the dialog's template name
    int key;           // the "more..." button that opens it, for the shared type-4 dialogs; else 0
    SymbologyGroup group;
    bool shared;       // also serves reader type 4 through the record
    const char* caption;
    std::vector<SymCheck> checks;
    std::vector<SymRadioGroup> radios;
    std::vector<SymList> lists;
    LengthRule length;       // for its own reader type
    LengthRule type4Length;  // shared dialogs in reader type 4
    std::vector<SymText> texts;  // language-file texts (OK and Cancel: 51, 52)
    int page = 0;                // the type-4 page of symbologies it serves; 0: any
};

// Every dialog, in the order of their groups; 49 templates.
const std::vector<SymbologyDialog>& SymbologyDialogs();
// The dialog a "more..." button opens (`page`: the type-4 page of symbologies).
const SymbologyDialog* FindSymbologyDialog(std::string_view name, int key, int page = 0);

// Label controls and texts.
constexpr int kLengthBox1 = 401;
constexpr int kLengthBox2 = 402;
constexpr int kTextOk = 51;
constexpr int kTextCancel = 52;
constexpr int kTextWarning = 2602;
constexpr int kTextInvalidValue = 2854;

// ---------------------------------------------------------------- an open dialog

struct SymbologyForm {
    const SymbologyDialog* dialog = nullptr;
    bool type4 = false;          // works on the reader-type-4 record
    std::map<int, bool> checks;  // box id -> checked
    std::map<int, int> radios;   // group index -> checked button id (0: none)
    std::set<int> radiosChanged; // group indexes whose checked button the user changed
    std::map<int, int> lists;    // list id -> selected entry (-1: none)
    std::string box1, box2;      // texts of the length boxes

    // The length rule in use.
    const LengthRule& length() const {
        return type4 && dialog->type4Length.kind != LengthKind::none ? dialog->type4Length : dialog->length;
    }
    // The length option or qualification now chosen (-1 when none).
    int lengthChoice() const;
    // Whether control `id` (box, list, radio, length box or label) is enabled.
    bool enabled(int id) const;
    // Ids of the two length labels and their texts for the current choice.
    int lengthLabel(int which) const;
    int lengthLabelText(int which) const;
};

// The dialog as it opens over the stored values; `readerType` is `ReaderType`.
SymbologyForm OpenSymbologyForm(const SymbologyDialog& dialog, ReaderSettings& reader, int readerType);

// A radio click: checks `button` alone in its group; a click that checks
// another button than the checked one marks the group changed.
void ClickRadio(SymbologyForm& form, int button);
// A new entry in a list; for the length option list, an enabled length box
// that holds 0 or no number gets 1.
void SelectListEntry(SymbologyForm& form, int list, int entry);

struct SymbologyOk {
    bool stored = false;
    int failBox = 0;                 // the box that holds a refused value
    std::optional<std::string> fix;  // its new text, where the dialog sets one
};
// OK: checks the lengths and, when they pass, stores every value.
SymbologyOk StoreSymbologyForm(SymbologyForm& form, ReaderSettings& reader);

}  // namespace daskor
