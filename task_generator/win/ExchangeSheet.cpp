// The exchange settings sheet: export, import, Samba and FTP pages. Every
// change goes into the task's exchange blocks at once; only the FTP page's
// default port waits for the sheet's OK.
#include <array>
#include <string>

#include "BuiltinStrings.h"
#include "DaskorResources.h"
#include "ExchangeRules.h"
#include "PageState.h"
#include "SettingsBlocks.h"
#include "TaskPages.h"

namespace daskor {

namespace {

constexpr std::size_t kFolderWidth = 255;
constexpr char kDefaultFtpPort[] = "21";
constexpr int kTextPasswordTooLong = 2851;  // "Password is too long!!!"

std::string ownString(int id) {
    const char* text = builtinString(id);
    return text ? text : "";
}

void rewriteBox(HWND page, int id, const BoxEdit& edit) {
    SetControlTextAnsi(page, id, edit.text);  // checked again by its change notification
    SendDlgItemMessageW(page, id, EM_SETSEL, edit.caret, edit.caret);
}

// ---------------------------------------------------------------- export and import pages

// The controls and g_ProtoSettings bytes of the export or the import page.
struct PathPageKind {
    bool exportPage;
    int protocolTitle, storage, samba, ftp, getPath, pathLabel, path, typeTitle, txt, xml;
    ByteField protocolByte, typeByte;
};
constexpr PathPageKind kExportPage{true,         IDC_EXP_PROTOCOL_TITLE, IDC_EXP_STORAGE, IDC_EXP_SAMBA,
                                   IDC_EXP_FTP,  IDC_EXP_GET_PATH,       IDC_EXP_PATH_LABEL, IDC_EXP_PATH,
                                   IDC_EXP_TYPE_TITLE, IDC_EXP_TXT,      IDC_EXP_XML,     ProtoRec::ExportProtocol,
                                   ProtoRec::ExportFileType};
constexpr PathPageKind kImportPage{false,        IDC_IMP_PROTOCOL_TITLE, IDC_IMP_STORAGE, IDC_IMP_SAMBA,
                                   IDC_IMP_FTP,  IDC_IMP_GET_PATH,       IDC_IMP_PATH_LABEL, IDC_IMP_PATH,
                                   IDC_IMP_TYPE_TITLE, IDC_IMP_TXT,      IDC_IMP_XML,     ProtoRec::ImportProtocol,
                                   ProtoRec::ImportFileType};

struct PathPageState {
    Program& program;
    const PathPageKind& kind;
    // Set while the page fills its boxes and while it shows the stored folder
    // of a protocol (or its placeholder) in the path box: the folder is shown
    // as the task holds it, without the protocol's rules (onPath), and stays
    // as it is until the user edits the box.
    bool showing = false;
    Task& task() { return program.session->task; }
    char protocol() { return static_cast<char>(protoSettingsOf(task()).get(kind.protocolByte)); }
    // The folder field of `protocol` on this page.
    std::uint8_t* folder(char protocol) {
        Task& t = task();
        switch (protocol) {
        case kProtocolFtp:
            return ftpSettingsOf(t).data() + (kind.exportPage ? FtpRec::ExportFolder : FtpRec::ImportFolder).offset;
        case kProtocolSamba:
            return sambaSettingsOf(t).data() +
                   (kind.exportPage ? SambaRec::ExportFolder : SambaRec::ImportFolder).offset;
        default:
            return storageSettingsOf(t).data() +
                   (kind.exportPage ? StorageRec::ExportFolder : StorageRec::ImportFolder).offset;
        }
    }
};

char protocolOfRadio(const PathPageKind& kind, int id) {
    return id == kind.ftp ? kProtocolFtp : id == kind.samba ? kProtocolSamba : kProtocolStorage;
}

// The radio of a stored protocol; 0 for a byte that names none.
int radioOfProtocol(const PathPageKind& kind, std::uint8_t byte) {
    switch (byte) {
    case kProtocolFtp:
        return kind.ftp;
    case kProtocolSamba:
        return kind.samba;
    case kProtocolStorage:
        return kind.storage;
    default:
        return 0;
    }
}

// Checks `radio` of the group `first`..`last`; 0 checks none (a stored byte
// the group does not offer, kept as it is until the user chooses).
void showRadio(HWND page, int first, int last, int radio) {
    for (int id = first; id <= last; ++id)
        SetChecked(page, id, id == radio);
}

// Shows the protocol of `radio` with its stored folder; with none (a
// protocol byte that names none) no folder can be edited until one is chosen.
void showProtocol(PathPageState& state, HWND page, int radio) {
    const PathPageKind& kind = state.kind;
    showRadio(page, kind.storage, kind.ftp, radio);
    EnableWindow(GetDlgItem(page, kind.path), radio != 0);
    const char protocol = protocolOfRadio(kind, radio);
    const std::string stored(fixedText(state.folder(protocol), kFolderWidth));
    {
        const Filling showing(state.showing);
        WriteRuleText(page, kind.path,
                      radio == 0       ? std::string()
                      : stored.empty() ? PathPlaceholder(protocol, kind.exportPage)
                                       : stored);
    }
    EnableWindow(GetDlgItem(page, kind.getPath), radio != 0 && protocol == kProtocolFtp);
}

void onProtocol(PathPageState& state, HWND page, int radio) {
    protoSettingsOf(state.task()).set(state.kind.protocolByte, static_cast<std::uint8_t>(protocolOfRadio(state.kind, radio)));
    showProtocol(state, page, radio);
}

// The path box, on each change: the protocol's rules (the separator in
// front, a bad character out), each rewrite checked again; then the text is
// stored, or refused by name when it is past the folder's field (the box
// takes more): the box shows again what it took last, the folder stays.
void onPath(PathPageState& state, HWND page) {
    if (state.showing)
        return;
    const int id = state.kind.path;
    // A character the code page lacks is taken out like a forbidden one.
    const std::optional<std::string> text = FilteredTextAnsi(page, id);
    if (!text)
        return;
    const char protocol = state.protocol();
    std::uint8_t* folder = state.folder(protocol);
    const BoxEdit edit = EditFolderPath(protocol, *text);
    if (edit.rewrite) {
        rewriteBox(page, id, edit);
    } else if (edit.store &&
               !RefusedAsTooLong(state.program, page, id, *text, fixedText(folder, kFolderWidth))) {
        StoreFieldText(folder, kFolderWidth, *text);
    }
}

void localizePathPage(PathPageState& state, HWND page) {
    const PathPageKind& kind = state.kind;
    const Language& language = state.program.language;
    SetControlTextAnsi(page, kind.protocolTitle, language.GetLangText(4270));
    SetControlTextAnsi(page, kind.storage, language.GetLangText(language.languageLoaded() ? 4260 : 4271));
    const std::string samba = ownString(4272), ftp = ownString(4273);
    SetControlTextAnsi(page, kind.samba, kind.exportPage ? TrimRight(samba, ' ') : samba);
    SetControlTextAnsi(page, kind.ftp, kind.exportPage ? TrimRight(ftp, ' ') : ftp);
    SetControlTextAnsi(page, kind.getPath, language.GetLangText(4274));
    SetControlTextAnsi(page, kind.typeTitle, language.GetLangText(4275));
    SetControlTextAnsi(page, kind.pathLabel, language.GetLangText(kind.exportPage ? 4281 : 4282));
    if (kind.exportPage) {
        SetControlTextAnsi(page, IDC_EXP_ACTION_TITLE, language.GetLangText(4276));
        for (int i = 0; i < 3; ++i)
            SetControlTextAnsi(page, IDC_EXP_REPLACE + i, language.GetLangText(4277 + i));
        SetControlTextAnsi(page, IDC_EXP_FOLDER_PER_FILE, language.GetLangText(4283));
    } else {
        SetControlTextAnsi(page, IDC_IMP_DELETE, language.GetLangText(4280));
    }
}

// Fills the page from the task as it stands: a byte that names none of a
// group's choices checks none of its radios and stays as it is.
void initPathPage(PathPageState& state, HWND page) {
    const PathPageKind& kind = state.kind;
    const Filling showing(state.showing);
    localizePathPage(state, page);
    // The box takes more than the folder's field: a text past it arrives
    // whole and is refused by name (onPath), not cut.
    LimitStoredText(page, kind.path, kFolderWidth);
    const ProtoSettingsView proto = protoSettingsOf(state.task());
    if (kind.exportPage)
        SetChecked(page, IDC_EXP_FOLDER_PER_FILE, proto.get(ProtoRec::CreateFolderPerFile) == '1');
    showProtocol(state, page, radioOfProtocol(kind, proto.get(kind.protocolByte)));
    const std::uint8_t type = proto.get(kind.typeByte);
    showRadio(page, kind.txt, kind.xml, type == '1' ? kind.xml : type == '0' ? kind.txt : 0);
    if (kind.exportPage) {
        const std::uint8_t action = proto.get(ProtoRec::ExportAction);
        showRadio(page, IDC_EXP_REPLACE, IDC_EXP_APPEND,
                  action >= '0' && action <= '2' ? IDC_EXP_REPLACE + (action - '0') : 0);
    } else {
        SetChecked(page, IDC_IMP_DELETE, proto.get(ProtoRec::DeleteAfterImport) == '1');
    }
}

bool onPathPageCommand(PathPageState& state, HWND page, int id, int code) {
    const PathPageKind& kind = state.kind;
    const ProtoSettingsView proto = protoSettingsOf(state.task());
    if (id == kind.path) {
        if (code == EN_CHANGE)
            onPath(state, page);
        return true;
    }
    if (code != BN_CLICKED)
        return false;
    if (id == kind.storage || id == kind.samba || id == kind.ftp) {
        onProtocol(state, page, id);
    } else if (id == kind.txt || id == kind.xml) {
        proto.set(kind.typeByte, id == kind.xml ? '1' : '0');
    } else if (kind.exportPage && id >= IDC_EXP_REPLACE && id <= IDC_EXP_APPEND) {
        proto.set(ProtoRec::ExportAction, static_cast<std::uint8_t>('0' + (id - IDC_EXP_REPLACE)));
    } else if (kind.exportPage && id == IDC_EXP_FOLDER_PER_FILE) {
        proto.set(ProtoRec::CreateFolderPerFile, IsChecked(page, id) ? '1' : '0');
    } else if (!kind.exportPage && id == IDC_IMP_DELETE) {
        proto.set(ProtoRec::DeleteAfterImport, IsChecked(page, id) ? '1' : '0');
    } else {
        return false;
    }
    return true;
}

INT_PTR pathPageProc(const PathPageKind& kind, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        Program* program = PageProgram(lParam);
        if (!program || !program->session)
            return TRUE;
        PathPageState* state = AttachState(page, std::make_unique<PathPageState>(PathPageState{*program, kind}));
        initPathPage(*state, page);
        return TRUE;
    }
    if (message == WM_NCDESTROY) {
        DetachState<PathPageState>(page);
        return FALSE;
    }
    PathPageState* state = StateOf<PathPageState>(page);
    if (state && message == WM_COMMAND)
        return onPathPageCommand(*state, page, LOWORD(wParam), HIWORD(wParam));
    return FALSE;
}

// ---------------------------------------------------------------- Samba and FTP pages

struct ServerPageState {
    Program& program;
    // Set while the page fills its boxes: the stored texts are shown as they
    // are, without the boxes' rules, and stay until the user edits a box.
    bool showing = false;
    bool hostEdited = false;  // the Samba host box, edited by the user
    Task& task() { return program.session->task; }
};

void storeText(std::uint8_t* block, const TextField& field, std::string_view text) {
    StoreFieldText(block + field.offset, field.width, text);
}

// A text longer than its field is refused by name, the text taken before back:
// the boxes take more than the fields hold, so that nothing is cut unseen.
bool tooLong(ServerPageState& state, HWND page, int id, const std::string& text, const std::uint8_t* block,
             const TextField& field) {
    return RefusedAsTooLong(state.program, page, id, text, fixedText(block + field.offset, field.width));
}

// A box whose rule may rewrite it; the accepted text is stored.
void editBox(ServerPageState& state, HWND page, int id, BoxEdit (*rule)(std::string_view), std::uint8_t* block,
             const TextField& field) {
    const std::optional<std::string> text = FilteredTextAnsi(page, id);
    if (!text)
        return;
    const BoxEdit edit = rule(*text);
    if (edit.rewrite)
        rewriteBox(page, id, edit);  // its change notification checks the rewritten text
    else if (edit.store && !tooLong(state, page, id, *text, block, field))
        storeText(block, field, *text);
}

// A password box shows dots, so a character the code page lacks, or one past
// the field, cannot be taken out unseen: it is refused by name, and the
// stored password comes back.
void editPassword(ServerPageState& state, HWND page, int id, std::uint8_t* block, const TextField& field) {
    const std::string stored(fixedText(block + field.offset, field.width));
    if (const std::optional<std::string> text = TypedTextAnsi(state.program, page, id, stored))
        storeText(block, field, *text);
}

void initSambaPage(ServerPageState& state, HWND page) {
    const Language& language = state.program.language;
    SetControlTextAnsi(page, IDC_SMB_HOST_LABEL, language.GetLangText(4240));
    SetControlTextAnsi(page, IDC_SMB_LOGIN_LABEL, language.GetLangText(4242));
    SetControlTextAnsi(page, IDC_SMB_PASSWORD_LABEL, language.GetLangText(4243));
    SetControlTextAnsi(page, IDC_SMB_DOMAIN_LABEL, language.GetLangText(4253));
    const SambaSettingsView samba = sambaSettingsOf(state.task());
    const struct {
        int id;
        TextField field;
    } boxes[] = {{IDC_SMB_HOST, SambaRec::Host},
                 {IDC_SMB_LOGIN, SambaRec::Login},
                 {IDC_SMB_PASSWORD, SambaRec::Password},
                 {IDC_SMB_DOMAIN, SambaRec::Domain}};
    for (const auto& box : boxes) {
        LimitStoredText(page, box.id, box.field.maxLength, box.id == IDC_SMB_PASSWORD ? kTextPasswordTooLong : 0);
        SetControlTextAnsi(page, box.id, samba.text(box.field));
    }
}

void onSambaCommand(ServerPageState& state, HWND page, int id, int code) {
    std::uint8_t* block = state.task().blocks.g_SambaSettings;
    if (id == IDC_SMB_HOST && code == EN_CHANGE)
        state.hostEdited = true;
    // The rule on leaving the host is for a host the user edited.
    if (id == IDC_SMB_HOST && code == EN_KILLFOCUS && state.hostEdited) {
        const std::string text = ControlTextAnsi(page, id);
        if (!text.empty() && text.back() == '-')
            SetControlTextAnsi(page, id, text.substr(0, text.size() - 1));
        return;
    }
    if (code != EN_CHANGE)
        return;
    switch (id) {
    case IDC_SMB_HOST:
        if (const auto text = FilteredTextAnsi(page, id);
            text && !text->empty() && !tooLong(state, page, id, *text, block, SambaRec::Host))
            storeText(block, SambaRec::Host, *text);
        break;
    case IDC_SMB_LOGIN:
        editBox(state, page, id, EditLogin, block, SambaRec::Login);
        break;
    case IDC_SMB_PASSWORD:
        editPassword(state, page, id, block, SambaRec::Password);
        break;
    case IDC_SMB_DOMAIN:
        editBox(state, page, id, EditSambaDomain, block, SambaRec::Domain);
        break;
    default:
        break;
    }
}

void initFtpPage(ServerPageState& state, HWND page) {
    const Language& language = state.program.language;
    for (int i = 0; i < 4; ++i)
        SetControlTextAnsi(page, IDC_FTP_HOST_LABEL + i, language.GetLangText(4240 + i));
    const FtpSettingsView ftp = ftpSettingsOf(state.task());
    const struct {
        int id;
        TextField field;
    } boxes[] = {{IDC_FTP_HOST, FtpRec::Host},
                 {IDC_FTP_PORT, FtpRec::Port},
                 {IDC_FTP_LOGIN, FtpRec::Login},
                 {IDC_FTP_PASSWORD, FtpRec::Password}};
    for (const auto& box : boxes) {
        LimitStoredText(page, box.id, box.field.maxLength, box.id == IDC_FTP_PASSWORD ? kTextPasswordTooLong : 0);
        SetControlTextAnsi(page, box.id, ftp.text(box.field));
    }
}

void onFtpCommand(ServerPageState& state, HWND page, int id, int code) {
    if (code != EN_CHANGE)
        return;
    std::uint8_t* block = state.task().blocks.g_FTPSettings;
    switch (id) {
    case IDC_FTP_HOST:
        editBox(state, page, id, EditFtpHost, block, FtpRec::Host);
        break;
    case IDC_FTP_PORT:
        if (const auto text = FilteredTextAnsi(page, id); text && !tooLong(state, page, id, *text, block, FtpRec::Port))
            storeText(block, FtpRec::Port, *text);
        break;
    case IDC_FTP_LOGIN:
        editBox(state, page, id, EditLogin, block, FtpRec::Login);
        break;
    case IDC_FTP_PASSWORD:
        editPassword(state, page, id, block, FtpRec::Password);
        break;
    default:
        break;
    }
}

template <class Init, class Command>
INT_PTR serverPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam, Init init, Command command) {
    if (message == WM_INITDIALOG) {
        Program* program = PageProgram(lParam);
        if (!program || !program->session)
            return TRUE;
        ServerPageState& state = *AttachState(page, std::make_unique<ServerPageState>(ServerPageState{*program}));
        const Filling showing(state.showing);
        init(state, page);
        return TRUE;
    }
    if (message == WM_NCDESTROY) {
        DetachState<ServerPageState>(page);
        return FALSE;
    }
    ServerPageState* state = StateOf<ServerPageState>(page);
    if (state && message == WM_COMMAND) {
        // A box whose refusal is being said holds still: the Samba host's rule
        // on losing the focus would otherwise take the refused text.
        if (!RefusalShown(page, LOWORD(wParam)) && !state->showing)
            command(*state, page, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

PROPSHEETPAGEW sheetPage(Program& program, const wchar_t* name, DLGPROC proc, const std::wstring& title) {
    return ProgramPage(program, name, proc, title.c_str());
}

}  // namespace

INT_PTR CALLBACK ExportSettingsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    return pathPageProc(kExportPage, page, message, wParam, lParam);
}

INT_PTR CALLBACK ImportSettingsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    return pathPageProc(kImportPage, page, message, wParam, lParam);
}

INT_PTR CALLBACK SambaSettingsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    return serverPageProc(page, message, wParam, lParam, initSambaPage, onSambaCommand);
}

INT_PTR CALLBACK FtpSettingsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == PSN_APPLY) {
        if (ServerPageState* state = StateOf<ServerPageState>(page)) {
            const FtpSettingsView ftp = ftpSettingsOf(state->task());
            if (ftp.text(FtpRec::Port).empty())
                ftp.setText(FtpRec::Port, kDefaultFtpPort);
        }
        return SheetResult(page, PSNRET_NOERROR);
    }
    return serverPageProc(page, message, wParam, lParam, initFtpPage, onFtpCommand);
}

void ShowExchangeSettings(Program& program, HWND owner) {
    if (!program.session)
        return;
    const Language& language = program.language;
    const std::array<std::wstring, 4> titles = {
        WidenAnsi(TrimRight(language.GetLangText(4281), ' ')), WidenAnsi(TrimRight(language.GetLangText(4282), ' ')),
        WidenAnsi(TrimRight(ownString(4272), ' ')), WidenAnsi(TrimRight(ownString(4273), ' '))};
    std::array<PROPSHEETPAGEW, 4> pages = {
        sheetPage(program, L"EXPORT_SETTINGS_DLG", ExportSettingsPageProc, titles[0]),
        sheetPage(program, L"IMPORT_SETTINGS_DLG", ImportSettingsPageProc, titles[1]),
        sheetPage(program, L"SAMBA_SETTINGS_DLG", SambaSettingsPageProc, titles[2]),
        sheetPage(program, L"FTP_SETTINGS_DLG", FtpSettingsPageProc, titles[3])};
    const std::wstring caption = WidenAnsi(TrimRight(language.GetLangText(4229), ' '));
    PROPSHEETHEADERW sheet{};
    sheet.dwSize = sizeof sheet;
    sheet.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_USEICONID;
    sheet.hwndParent = owner;
    sheet.hInstance = program.instance;
    sheet.pszIcon = L"SYNPG";
    sheet.pszCaption = caption.c_str();
    sheet.nPages = static_cast<UINT>(pages.size());
    sheet.ppsp = pages.data();
    PropertySheetW(&sheet);
}

}  // namespace daskor
