// The barcode page (BARCODEDLG) and the RFID settings dialog (RFIDPARAMDLG).
#include "BarcodePage.h"

#include <optional>
#include <string>
#include <utility>

#include "DaskorResources.h"
#include "PageState.h"
#include "ReaderEditing.h"
#include "SettingsBlocks.h"
#include "TaskPages.h"  // Filling

namespace daskor {

namespace {

constexpr int kTextReaderList = 1801;  // "1D Laser / CCD Reader", "1D (Extra) Long Range Reader", "2D Reader"
constexpr int kTextSound = 1306;

Program& programOf(HWND window) { return *reinterpret_cast<Program*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

std::uint8_t& readerTypeByte(Program& program) { return program.session->task.blocks.g_Settings[kReaderTypeByte]; }
ReaderSettings& readerOf(Program& program) { return program.session->reader; }

void show(HWND page, int id, bool visible) { ShowWindow(GetDlgItem(page, id), visible ? SW_SHOW : SW_HIDE); }
void setLangText(const Program& program, HWND page, int id, int textId) {
    SetDlgItemTextW(page, id, LangTextW(program, textId).c_str());
}

// A list of `count` strings from `first` on, with entry `selected` chosen.
void fillList(const Program& program, HWND page, int id, int first, int count, int selected) {
    SendDlgItemMessageW(page, id, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < count; ++i)
        SendDlgItemMessageW(page, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LangTextW(program, first + i).c_str()));
    SelectListItem(page, id, selected);
}

void limitAndShow(HWND page, int id, int limit, int value) {
    LimitNumberBox(page, id, static_cast<std::size_t>(limit));
    WriteRuleText(page, id, std::to_string(value));
}

// The value a number box of the page stores when the page is applied, as
// the reader type shows it (ShowReaderSettings).
unsigned storedPageNumber(Program& program, int id) {
    const ReaderSettings& reader = readerOf(program);
    const ReaderParamArray& p = reader.params;
    const int type = program.barcodePage.readerType;
    if (id == BARCODE_EDIT_401)
        return type == kReader2D ? p[283] : p[79];
    if (id == BARCODE_EDIT_403)
        return type == kReaderType4 ? reader.type4.reader.timeoutSeconds : p[165];
    return p[167];
}

void showMoreButtons(HWND page, std::initializer_list<int> visible) {
    for (int b = BARCODE_FIRST_MORE; b <= BARCODE_LAST_MORE; ++b)
        show(page, b, false);
    for (int b : visible)
        show(page, b, true);
}

// The symbology boxes of the current type from the stored values.
void showBoxes(Program& program, HWND page, int boxes) {
    const BarcodePageState& st = program.barcodePage;
    for (int i = 0; i < kSymbologyBoxes; ++i) {
        const ValueRef target = i < boxes ? SymbologyBoxTarget(st.readerType, st.type4Page, i) : kNoValue;
        const int id = kFirstSymbologyBox + i;
        SetChecked(page, id, target.present() && target.get(readerOf(program)) != 0);
        if (!target.present())
            show(page, id, false);
    }
}

void storeBoxes(Program& program, HWND page, int boxes) {
    const BarcodePageState& st = program.barcodePage;
    ReaderSettings& reader = readerOf(program);
    for (int i = 0; i < boxes; ++i) {
        const ValueRef target = SymbologyBoxTarget(st.readerType, st.type4Page, i);
        target.set(reader, TickedValue(IsChecked(page, kFirstSymbologyBox + i), target.get(reader)));
    }
}

// Reader types 2 and 3: Bookland EAN only with EAN-13.
void applyBooklandRule(HWND page) {
    const bool ean13 = IsChecked(page, 105);
    if (!ean13)
        SetChecked(page, 106, false);
    EnableControl(page, 106, ean13);
}

// Apply. The reader type is not read back from the reader list and the RFID
// box: their handlers store what the user chooses at once, as the form page
// does when a line's input becomes RFID. So a reader type from a task file
// (10 + the family, or more) stays as it is, and so does the RFID reader that
// the form page switched on after this page was made.
void applyPage(Program& program, HWND page) {
    const std::uint8_t readerType = readerTypeByte(program);
    ReaderParamArray& p = readerOf(program).params;
    // A list showing no entry (a value from the task it does not offer) keeps the value.
    StoreShownListItem(page, BARCODE_GOOD_READ_LIST, p[kGoodReadSoundByte]);
    switch (readerType % kReaderRfidFlag) {
    case kReaderLaser:
        StoreShownListItem(page, BARCODE_LIST_303, p[78]);
        StoreShownListItem(page, BARCODE_LIST_304, p[80]);
        p[79] = static_cast<std::uint8_t>(BoxNumber(page, BARCODE_EDIT_401));
        storeBoxes(program, page, kSymbologyBoxes);
        break;
    case kReader2D:
        StoreShownListItem(page, BARCODE_LIST_303, p[286]);
        StoreShownListItem(page, BARCODE_LIST_304, p[287]);
        p[283] = static_cast<std::uint8_t>(BoxNumber(page, BARCODE_EDIT_401));
        storeBoxes(program, page, kSymbologyBoxes);
        break;
    case kReaderType4:
        StoreType4Page(program, page);
        break;
    default:
        p[167] = static_cast<std::uint8_t>(BoxNumber(page, BARCODE_EDIT_402));
        p[165] = static_cast<std::uint8_t>(BoxNumber(page, BARCODE_EDIT_403));
        storeBoxes(program, page, kSymbologyBoxes);
        break;
    }
}

void openMoreDialog(Program& program, HWND page, int button) {
    BarcodePageState& st = program.barcodePage;
    const MoreButtonTarget target = MoreButtonDialog(st.readerType, st.type4Page, button);
    if (!target.dialog)
        return;
    const SymbologyDialog* dialog = FindSymbologyDialog(target.dialog, target.key, st.type4Page);
    if (!dialog)
        return;
    st.sharedDialogKey = target.key;
    ShowSymbologyDialog(program, page, *dialog);
    st.sharedDialogKey = 0;
}

void switchType4Page(Program& program, HWND page, int newPage) {
    StoreType4Page(program, page);
    program.barcodePage.type4Page = newPage;
    LabelBarcodePage(program, page);
    ShowReaderSettings(program, page);
}

}  // namespace

int BoxNumber(HWND dialog, int id) { return ParseBoxNumber(ControlTextAnsi(dialog, id)).value_or(0); }

void CorrectNumberBox(Program& program, HWND dialog, int id, const NumberRule& rule, std::string_view stored) {
    const std::string text = ControlTextAnsi(dialog, id);
    if (RefusedAsTooLong(program, dialog, id, text, stored))
        return;
    if (const auto corrected = CorrectNumberText(text, rule))
        WriteRuleText(dialog, id, *corrected);
}

PROPSHEETPAGEW BarcodePropertyPage(Program& program) {
    return ProgramPage(program, L"BARCODEDLG", BarcodePageProc, nullptr);
}

void LabelBarcodePage(Program& program, HWND page) {
    BarcodePageState& st = program.barcodePage;
    // A reader type of no family shows the long-range page, which applies it.
    st.readerType = ShownReaderFamily(readerTypeByte(program));
    const int type = st.readerType;

    const std::pair<int, int> texts[] = {{BARCODE_READER_GROUP, 321}, {BARCODE_READER_LABEL, 322},
                                         {BARCODE_RFID, 323},         {BARCODE_WEIGHT_CODES, 4051},
                                         {BARCODE_RFID_MORE, 324},    {BARCODE_SETTINGS_GROUP, 325},
                                         {BARCODE_GOOD_READ_LABEL, 326}, {BARCODE_CODE_ID, 327},
                                         {BARCODE_RESET, 328},        {BARCODE_SYMBOLOGY_GROUP, 329}};
    for (const auto& [id, text] : texts)
        setLangText(program, page, id, text);
    for (int b = BARCODE_FIRST_MORE; b <= BARCODE_LAST_MORE; ++b)
        setLangText(program, page, b, 324);

    // The reader settings area.
    const bool lists = type == kReaderLaser || type == kReader2D;
    if (type == kReaderType4) {
        setLangText(program, page, BARCODE_LABEL_213, 432);
        for (int i = 0; i < 4; ++i)
            setLangText(program, page, 206 + i, 520 + i);
        setLangText(program, page, BARCODE_PAGE_1, 90);
        setLangText(program, page, BARCODE_PAGE_2, 91);
        for (int id : {206, 207, 213, BARCODE_LIST_303, BARCODE_EDIT_403, BARCODE_RESET, BARCODE_PAGE_1, BARCODE_PAGE_2})
            show(page, id, true);
        for (int id : {BARCODE_GOOD_READ_LABEL, BARCODE_EDIT_401, BARCODE_EDIT_402, BARCODE_GOOD_READ_LIST,
                       BARCODE_LIST_304, BARCODE_WEIGHT_CODES, BARCODE_CODE_ID, 208, 209, 210, 211, 212})
            show(page, id, false);
        EnableControl(page, BARCODE_PAGE_1, st.type4Page != 1);
        EnableControl(page, BARCODE_PAGE_2, st.type4Page != 2);
    } else {
        if (lists) {
            const int base = type == kReaderLaser ? 351 : 511;
            for (int i = 0; i < 4; ++i)
                setLangText(program, page, 206 + i, base + i);
        } else {
            for (int i = 0; i < 4; ++i)
                setLangText(program, page, 210 + i, 431 + i);
        }
        for (int id : {206, 207, BARCODE_LIST_303, BARCODE_LIST_304})
            show(page, id, lists);
        for (int id : {210, 211, 212, 213, BARCODE_EDIT_402, BARCODE_EDIT_403})
            show(page, id, !lists);
        for (int id : {BARCODE_WEIGHT_CODES, BARCODE_CODE_ID, BARCODE_RESET})
            show(page, id, true);
        for (int id : {BARCODE_PAGE_1, BARCODE_PAGE_2})
            show(page, id, false);
        // The good-read sound and the time-outs of types 1 and 3 stay as stored.
        for (int id : {BARCODE_GOOD_READ_LABEL, BARCODE_GOOD_READ_LIST, BARCODE_EDIT_401, 208, 209})
            show(page, id, false);
    }

    const int captions = SymbologyCaptionBase(type, st.type4Page);
    for (int i = 0; i < kSymbologyBoxes; ++i) {
        setLangText(program, page, kFirstSymbologyBox + i, captions + i);
        show(page, kFirstSymbologyBox + i, true);
        show(page, kFirstMoreButton + i, true);
    }
    for (int i = 0; i < 4; ++i) {
        setLangText(program, page, BARCODE_POSTAL + i, 552 + i);
        show(page, BARCODE_POSTAL + i, type == kReader2D);
    }
}

void InitBarcodePage(Program& program, HWND page) {
    const std::uint8_t readerType = readerTypeByte(program);
    // The list offers types 1..3: any other stored type is shown without a
    // selection, and applying the page keeps it.
    const int family = readerType % kReaderRfidFlag;
    fillList(program, page, BARCODE_READER_LIST, kTextReaderList, 3,
             family >= kReaderLaser && family <= kReader2D ? family - 1 : -1);
    SetChecked(page, BARCODE_RFID, readerType >= kReaderRfidFlag);
    EnableControl(page, BARCODE_RFID_MORE, readerType >= kReaderRfidFlag);

    SendDlgItemMessageW(page, BARCODE_GOOD_READ_LIST, CB_RESETCONTENT, 0, 0);
    const std::wstring sound = LangTextW(program, kTextSound);
    for (int n = 1; n <= 9; ++n) {
        const std::wstring item = sound + L" " + std::to_wstring(n);
        SendDlgItemMessageW(page, BARCODE_GOOD_READ_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    }
    SelectListItem(page, BARCODE_GOOD_READ_LIST, readerOf(program).params[kGoodReadSoundByte]);
    ShowReaderSettings(program, page);
    EnableControl(page, BARCODE_CODE_ID, false);
}

// The stored settings of the reader type, as they are: a time-out from a task
// file past its box's rule stays as it is, whenever the type is shown again,
// until the user edits that box.
void ShowReaderSettings(Program& program, HWND page) {
    BarcodePageState& st = program.barcodePage;
    const Filling filling(st.filling);
    const ReaderParamArray& p = readerOf(program).params;
    switch (st.readerType) {
    case kReaderLaser:
        fillList(program, page, BARCODE_LIST_303, 1821, 9, p[78]);
        fillList(program, page, BARCODE_LIST_304, 1841, 4, p[80]);
        limitAndShow(page, BARCODE_EDIT_401, 3, p[79]);
        EnableControl(page, 106, true);
        showBoxes(program, page, kSymbologyBoxes);
        showMoreButtons(page, {501, 502, 503, 504, 505, 506, 507, 508, 509, 510, 513, 516, 519, 520, 521, 522, 525});
        break;
    case kReader2D:
        fillList(program, page, BARCODE_LIST_303, 1861, 4, p[286]);
        fillList(program, page, BARCODE_LIST_304, 1881, 2, p[287]);
        limitAndShow(page, BARCODE_EDIT_401, 2, p[283]);
        showBoxes(program, page, kSymbologyBoxes);
        showMoreButtons(page, {501, 502, 503, 504, 510, 512, 513, 514, 515, 516, 519, 520});
        applyBooklandRule(page);
        break;
    case kReaderType4: {
        const ReaderType4Record& r = readerOf(program).type4;
        fillList(program, page, BARCODE_LIST_303, 1900, 3, r.reader.scanMode);
        limitAndShow(page, BARCODE_EDIT_403, 2, r.reader.timeoutSeconds);
        if (st.type4Page == 1) {
            showBoxes(program, page, kSymbologyBoxes);
            showMoreButtons(page, {501, 502, 505, 508, 511, 512, 513, 514, 515, 516, 517, 518, 519, 520, 522, 524,
                                   525, 526, 527});
        } else {
            showBoxes(program, page, kType4Page2Boxes);
            showMoreButtons(page, {501, 502, 503, 505, 506, 509, 510, 514, 516, 521});
        }
        break;
    }
    default:
        limitAndShow(page, BARCODE_EDIT_402, 3, p[167]);
        limitAndShow(page, BARCODE_EDIT_403, 2, p[165]);
        showBoxes(program, page, kSymbologyBoxes);
        showMoreButtons(page, {501, 502, 503, 504, 510, 512, 513, 514, 515, 516, 519});
        applyBooklandRule(page);
        break;
    }
}

void StoreType4Page(Program& program, HWND page) {
    ReaderType4Record& r = readerOf(program).type4;
    if (program.barcodePage.type4Page == 1) {
        StoreShownListItem(page, BARCODE_LIST_303, r.reader.scanMode);
        r.reader.timeoutSeconds = static_cast<std::uint8_t>(BoxNumber(page, BARCODE_EDIT_403));
        storeBoxes(program, page, kSymbologyBoxes);
    } else {
        storeBoxes(program, page, kType4Page2Boxes);
    }
}

INT_PTR CALLBACK BarcodePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        const auto* sheetPage = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
        SetWindowLongPtrW(page, GWLP_USERDATA, sheetPage->lParam);
        Program& program = programOf(page);
        LabelBarcodePage(program, page);
        InitBarcodePage(program, page);
        return TRUE;
    }
    case WM_COMMAND: {
        if (!GetWindowLongPtrW(page, GWLP_USERDATA))
            break;
        Program& program = programOf(page);
        BarcodePageState& st = program.barcodePage;
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (id >= BARCODE_FIRST_BOX && id <= BARCODE_LAST_BOX && code == BN_CLICKED) {
            SetChecked(page, id, !IsChecked(page, id));
            if (id == 105 && (st.readerType == kReaderLongRange || st.readerType == kReader2D))
                applyBooklandRule(page);
            return TRUE;
        }
        if (id >= BARCODE_FIRST_MORE && id <= BARCODE_MACRO_PDF && code == BN_CLICKED) {
            openMoreDialog(program, page, id);
            return TRUE;
        }
        switch (id) {
        case BARCODE_RFID:
            if (code == BN_CLICKED) {
                std::uint8_t& readerType = readerTypeByte(program);
                readerType = ReaderTypeFromControls(ListSelection(page, BARCODE_READER_LIST),
                                                    IsChecked(page, BARCODE_RFID), readerType);
                EnableControl(page, BARCODE_RFID_MORE, IsChecked(page, BARCODE_RFID));
            }
            return TRUE;
        case BARCODE_READER_LIST:
            if (code == CBN_SELCHANGE) {
                std::uint8_t& readerType = readerTypeByte(program);
                readerType = ReaderTypeFromControls(ListSelection(page, BARCODE_READER_LIST),
                                                    IsChecked(page, BARCODE_RFID), readerType);
                LabelBarcodePage(program, page);
                ShowReaderSettings(program, page);
            }
            return TRUE;
        case BARCODE_EDIT_401:
        case BARCODE_EDIT_403:
            if (code == EN_CHANGE && IsWindowVisible(page) && !st.filling)
                CorrectNumberBox(program, page, id, PageTimeoutRule(st.readerType),
                                 std::to_string(storedPageNumber(program, id)));
            return TRUE;
        case BARCODE_EDIT_402:
            if (code == EN_CHANGE && IsWindowVisible(page) && !st.filling)
                CorrectNumberBox(program, page, id, kAimDurationRule, std::to_string(storedPageNumber(program, id)));
            return TRUE;
        case BARCODE_RESET:
            st.type4Page = 1;
            SetDefaultReaderParams(readerOf(program), program.session->task);
            LabelBarcodePage(program, page);
            InitBarcodePage(program, page);
            return TRUE;
        case BARCODE_PAGE_1:
        case BARCODE_PAGE_2:
            switchType4Page(program, page, id == BARCODE_PAGE_1 ? 1 : 2);
            return TRUE;
        case BARCODE_RFID_MORE:
            ShowRfidParams(program, page);
            return TRUE;
        case BARCODE_WEIGHT_CODES:
            ShowWeightCodes(program, page);
            return TRUE;
        default:
            break;
        }
        break;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->code == PSN_APPLY) {
            applyPage(programOf(page), page);
            SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
            return TRUE;
        }
        if (header->code == PSN_QUERYCANCEL) {
            SetWindowLongPtrW(page, DWLP_MSGRESULT, FALSE);
            return TRUE;
        }
        break;
    }
    default:
        break;
    }
    return FALSE;
}

// ---------------------------------------------------------------- RFID settings

namespace {

void updateRfidEnabling(HWND dialog) {
    const bool uid = IsChecked(dialog, RFID_READ_UID);
    const bool data = IsChecked(dialog, RFID_READ_DATA);
    EnableControl(dialog, RFID_USE_DELIMITER, uid && data);
    EnableControl(dialog, RFID_DELIMITER, uid && data && IsChecked(dialog, RFID_USE_DELIMITER));
    for (int id : {RFID_START_LABEL, RFID_MAX_LENGTH_LABEL, RFID_START, RFID_MAX_LENGTH})
        EnableControl(dialog, id, data);
}

// The delimiter as its bytes hold it, up to their first NUL.
std::string storedDelimiter(const ReaderParamArray& p) {
    return std::string(fixedText(&p[kRfidDelimiterByte], kRfidDelimiterSize));
}

void initRfid(Program& program, HWND dialog) {
    LocalizeCaption(program, dialog, 591);
    for (int i = 0; i < 3; ++i)
        LocalizeControl(program, dialog, RFID_READ_UID + i, 592 + i);
    LocalizeControl(program, dialog, RFID_START_LABEL, 595);
    LocalizeControl(program, dialog, RFID_MAX_LENGTH_LABEL, 596);
    LocalizeControl(program, dialog, IDOK, kTextOk);
    LocalizeControl(program, dialog, IDCANCEL, kTextCancel);
    const ReaderParamArray& p = readerOf(program).params;
    SetChecked(dialog, RFID_READ_UID, p[kRfidReadUidByte] != 0);
    SetChecked(dialog, RFID_READ_DATA, p[kRfidReadDataByte] != 0);
    SetChecked(dialog, RFID_USE_DELIMITER, p[kRfidUseDelimiterByte] != 0);
    limitAndShow(dialog, RFID_START, 3, p[kRfidStartByte]);
    limitAndShow(dialog, RFID_MAX_LENGTH, 3, p[kRfidMaxLengthByte]);
    // The stored delimiter whole: one of several characters (a task file made
    // elsewhere) is kept until the box is edited, where a second character
    // typed is refused.
    LimitStoredText(dialog, RFID_DELIMITER, 1);
    SetControlTextAnsi(dialog, RFID_DELIMITER, storedDelimiter(p));
    // As the dialog opens: the delimiter box by its own byte, the rest by the boxes.
    const bool data = p[kRfidReadDataByte] != 0;
    for (int id : {RFID_START_LABEL, RFID_MAX_LENGTH_LABEL, RFID_START, RFID_MAX_LENGTH})
        EnableControl(dialog, id, data);
    EnableControl(dialog, RFID_DELIMITER, p[kRfidUseDelimiterByte] != 0);
    EnableControl(dialog, RFID_USE_DELIMITER, p[kRfidReadUidByte] != 0 && data);
}

// The RFID dialog while it is open.
struct RfidSession {
    Program& program;
    EditMarks edits;  // the delimiter box, once the user changed it
};

RfidSession& rfidOf(HWND dialog) { return *reinterpret_cast<RfidSession*>(GetWindowLongPtrW(dialog, GWLP_USERDATA)); }

// OK: the check boxes keep a stored byte they show as it was, and the
// delimiter is stored only once the box is edited.
void storeRfid(Program& program, HWND dialog, const std::optional<std::string>& delimiter) {
    ReaderParamArray& p = readerOf(program).params;
    for (const auto& [box, byte] : {std::pair<int, std::size_t>{RFID_READ_UID, kRfidReadUidByte},
                                    {RFID_READ_DATA, kRfidReadDataByte},
                                    {RFID_USE_DELIMITER, kRfidUseDelimiterByte}})
        p[byte] = TickedValue(IsChecked(dialog, box), p[byte]);
    p[kRfidStartByte] = static_cast<std::uint8_t>(BoxNumber(dialog, RFID_START));
    p[kRfidMaxLengthByte] = static_cast<std::uint8_t>(BoxNumber(dialog, RFID_MAX_LENGTH));
    if (delimiter)
        setFixedText(&p[kRfidDelimiterByte], kRfidDelimiterSize, *delimiter);
}

}  // namespace

INT_PTR ShowRfidParams(Program& program, HWND owner) {
    RfidSession session{program, {}};
    return DialogBoxParamW(program.instance, L"RFIDPARAMDLG", owner, RfidParamDlgProc,
                           reinterpret_cast<LPARAM>(&session));
}

INT_PTR CALLBACK RfidParamDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
        initRfid(rfidOf(dialog).program, dialog);
        rfidOf(dialog).edits.filled();
        return TRUE;
    case WM_COMMAND: {
        if (!GetWindowLongPtrW(dialog, GWLP_USERDATA))
            break;
        RfidSession& session = rfidOf(dialog);
        Program& program = session.program;
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        session.edits.note(id, code);
        switch (id) {
        case RFID_READ_UID:
        case RFID_READ_DATA:
            if (code == BN_CLICKED) {
                SetChecked(dialog, id, !IsChecked(dialog, id));
                updateRfidEnabling(dialog);
            }
            return TRUE;
        case RFID_USE_DELIMITER:
            if (code == BN_CLICKED) {
                SetChecked(dialog, id, !IsChecked(dialog, id));
                EnableControl(dialog, RFID_DELIMITER, IsChecked(dialog, id));
            }
            return TRUE;
        case RFID_START:
        case RFID_MAX_LENGTH:
            if (code == EN_CHANGE && IsWindowVisible(dialog)) {
                const ReaderParamArray& p = readerOf(program).params;
                const std::uint8_t stored = p[id == RFID_START ? kRfidStartByte : kRfidMaxLengthByte];
                CorrectNumberBox(program, dialog, id, kRfidNumberRule, std::to_string(stored));
            }
            return TRUE;
        case IDOK: {
            // An edited delimiter the code page lacks, or one past the box's
            // character (the stored one typed back too), keeps the dialog open.
            std::optional<std::string> delimiter;
            if (session.edits.edited(RFID_DELIMITER)) {
                delimiter = EnteredTextAnsi(program, dialog, RFID_DELIMITER);
                if (!delimiter)
                    return TRUE;
            }
            storeRfid(program, dialog, delimiter);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
    return FALSE;
}

}  // namespace daskor
