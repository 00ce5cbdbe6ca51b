// The setting keys of the older driver (SetParameter).
#include "QuorvinSettings.h"

namespace {

bool isDigits(const std::wstring& text) {
    // Three digits are enough for 255 and keep the later conversion far from overflow. "007"
    // passes and gives 7, "1000" does not.
    if (text.empty() || text.size() > 3)
        return false;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return false;
    }
    return true;
}

// The separator byte a value gives: a number 1..255 (as an integer, or as
// decimal text such as the page's default "9"), or a text of one character
// that Windows-1251 has. 0 and CR (which ends every frame on the line) are no
// separators. -1 when the value gives no separator.
int separatorByte(const SettingValue& value) {
    // Stays -1 for empty and boolean values, which the range test below then turns down.
    int number = -1;
    if (value.type == SettingValue::Type::Integer) {
        number = value.integer;
    } else if (value.type == SettingValue::Type::String) {
        // Digits are tried before the single character, so the text "9" means byte 9 (tab) and not
        // the character '9', which is byte 57.
        if (isDigits(value.text)) {
            number = Common::Convert::ToInt(value.text);
        } else if (value.text.size() == 1) {
            const std::string bytes = Common::Convert::WideToCP1251(value.text);
            // A '?' byte counts only if the text itself was "?"; otherwise it may stand in for a
            // character the code page lacks. The cast keeps bytes above 127 from turning negative
            // and failing the range test.
            if (bytes.size() == 1 && (bytes[0] != '?' || value.text[0] == L'?'))
                number = static_cast<unsigned char>(bytes[0]);
        }
    }
    if (number < 1 || number > 255 || number == '\r')
        return -1;
    return number;
}

// A refused value does not keep the former separator: with ';' set, the text "ab" leaves a tab,
// error 8 and a false result.
bool setSeparator(SettingsContext& c, std::uint8_t& separator, const SettingValue& value) {
    const int byte = separatorByte(value);
    if (byte < 0) {
        separator = '\t';
        c.lastError = SettingsError::kBadValue;
        return false;
    }
    separator = static_cast<std::uint8_t>(byte);
    return true;
}

// Field map entry: the page's choices 1..8 are goods fields 0..7; 0 and
// anything else is none.
std::int32_t fieldMapEntry(const SettingValue& value) {
    const std::int32_t v = value.asInteger();
    // Choice 3 is stored as 2. An empty value reads as 0 and so clears the entry to -1.
    return v >= 1 && v <= 8 ? v - 1 : -1;
}

bool needString(SettingsContext& c, const SettingValue& value) {
    if (value.type == SettingValue::Type::String)
        return true;
    c.lastError = SettingsError::kWrongType;
    return false;
}

// Stricter than asInteger: a boolean or the text "3000" is refused here, and the caller returns
// before touching its setting.
bool needInteger(SettingsContext& c, const SettingValue& value) {
    if (value.type == SettingValue::Type::Integer)
        return true;
    c.lastError = SettingsError::kWrongType;
    return false;
}

bool keyIs(const std::wstring& key, const wchar_t* name) {
    return Common::StrUtil::CompareNoCase(key.c_str(), name) == 0;
}

// "UploadField3" -> 2 when key is prefix + a digit 1..8; else -1.
int fieldKeyIndex(const std::wstring& key, const wchar_t* prefix) {
    const std::wstring p = prefix;
    // The length test allows exactly one character after the prefix, so "UploadField10" is
    // refused. It also guarantees that key.back() below has a character to read.
    if (key.size() != p.size() + 1 || Common::StrUtil::CompareNoCase(key.c_str(), prefix, p.size()) != 0)
        return -1;
    const wchar_t d = key.back();
    return d >= L'1' && d <= L'8' ? d - L'1' : -1;
}

}  // namespace

std::int32_t SettingValue::asInteger() const {
    switch (type) {
    case Type::Integer: return integer;
    case Type::Boolean: return boolean ? 1 : 0;
    case Type::String: return Common::Convert::ToInt(text);
    case Type::Empty: break;
    }
    return 0;
}

bool SettingValue::asBoolean() const {
    switch (type) {
    case Type::Boolean: return boolean;
    case Type::Integer: return integer != 0;
    case Type::String:
        // Other texts are false, even "2", although the integer 2 is true.
        return Common::StrUtil::CompareNoCase(text.c_str(), L"true") == 0 || text == L"1";
    case Type::Empty: break;
    }
    return false;
}

// Keys are tried one after another and the first match returns. A false result does not always
// come with a new error code: a Baudrate out of range, for instance, leaves lastError as it was.
bool setParameter(SettingsContext& c, const std::wstring& key, const SettingValue& value) {
    QuorvinSettings& s = c.settings;
    if (keyIs(key, L"Port")) {
        if (!needString(c, value))
            return false;
        // The result is not tested. When the scan finds nothing the former list remains, and the
        // wanted key is still looked up in it.
        updatePortList(c.ports, c.scanPorts, c.lastError);
        const std::string wanted = Common::Convert::WC2MB(value.text);
        // The value must be the shortened key, so a port named "COM3" is chosen with "3". An
        // unknown key leaves the previous selection in place.
        if (c.ports.ports.find(wanted) == c.ports.ports.end())
            return false;
        s.selectedPort = wanted;
        return true;
    }
    if (keyIs(key, L"Baudrate")) {
        const std::int32_t v = value.asInteger();
        // Text works as well, since asInteger converts it: "3" is stored as 3. Outside 1..5 the
        // old rate stays.
        if (v < 1 || v > 5)
            return false;
        s.baudrate = static_cast<std::uint16_t>(v);
        return true;
    }
    if (keyIs(key, L"PauseDelay")) {
        // Only the low 16 bits are kept: 70000 becomes 4464 and -1 becomes 65535.
        s.pauseDelay = static_cast<std::uint16_t>(value.asInteger() & 0xFFFF);
        return true;
    }
    if (keyIs(key, L"IR")) {
        s.ir = value.asBoolean();
        return true;
    }
    if (keyIs(key, L"ReopenPort")) {
        s.reopenPort = value.asBoolean();
        return true;
    }
    if (keyIs(key, L"Destination")) {
        const std::int32_t v = value.asInteger();
        if (v < 1 || v > 5)
            return false;
        s.destination = static_cast<std::uint32_t>(v);
        return true;
    }
    if (keyIs(key, L"Source")) {
        const std::int32_t v = value.asInteger();
        // Two separate ranges are accepted, so 6 to 9 are refused, as is anything above 30.
        // Destination takes only the first range.
        if (!((v >= 1 && v <= 5) || (v >= 10 && v <= 30)))
            return false;
        s.source = static_cast<std::uint32_t>(v);
        return true;
    }
    if (keyIs(key, L"ImportPath")) {
        if (!needString(c, value))
            return false;
        s.importPath = value.text;
        return true;
    }
    if (keyIs(key, L"ExportPath")) {
        if (!needString(c, value))
            return false;
        s.exportPath = value.text;
        return true;
    }
    if (keyIs(key, L"ChooseDevice")) {
        // Written through the context's reference, not into the settings record, so the change
        // reaches beyond this component's own settings.
        c.chooseDevice = value.asBoolean();
        return true;
    }
    if (keyIs(key, L"IpAddress")) {
        if (!needString(c, value))
            return false;
        s.ipAddress = value.text;
        return true;
    }
    if (keyIs(key, L"IpPort")) {
        if (!needInteger(c, value))
            return false;
        s.ipPort = value.integer;
        return true;
    }
    // Accepted and dropped, so a host that sends this key still gets true.
    if (keyIs(key, L"DbIndex"))
        return true;
    if (keyIs(key, L"Model")) {
        if (!needString(c, value))
            return false;
        s.model = value.text;
        // The kind follows from the exact text: "2" and "3" give 1, anything else, including an
        // empty text, gives 0. It is set together with model so that the two stay in step.
        s.modelKind = (value.text == L"2" || value.text == L"3") ? 1 : 0;
        return true;
    }
    if (keyIs(key, L"NetInterFaceIndex")) {
        if (!needInteger(c, value))
            return false;
        s.netInterfaceIndex = value.integer;
        return true;
    }
    if (keyIs(key, L"EquipmentType")) {
        if (!needString(c, value))
            return false;
        s.equipmentType = value.text;
        return true;
    }
    if (keyIs(key, L"DatabaseFieldSeparator"))
        return setSeparator(c, s.databaseSeparator, value);
    if (keyIs(key, L"DocumentFieldSeparator"))
        return setSeparator(c, s.documentSeparator, value);
    if (keyIs(key, L"ClearAfterDownload")) {
        s.clearAfterDownload = value.asBoolean();
        return true;
    }
    if (keyIs(key, L"UploadDatabaseMode")) {
        // The type is checked directly instead of using asInteger, so even the text "1" falls back
        // to 2. The key reports success either way.
        const bool valid = value.type == SettingValue::Type::Integer && (value.integer == 1 || value.integer == 2);
        s.uploadDatabaseMode = valid ? value.integer : 2;
        return true;
    }
    // Since fieldKeyIndex yields 0..7 or -1, the test for i >= 0 also keeps the array index in
    // range. "UploadField3" with value 5 stores 4 in entry 2.
    if (const int i = fieldKeyIndex(key, L"UploadField"); i >= 0) {
        s.uploadFieldMap[static_cast<std::size_t>(i)] = fieldMapEntry(value);
        return true;
    }
    if (const int i = fieldKeyIndex(key, L"DownloadField"); i >= 0) {
        s.downloadFieldMap[static_cast<std::size_t>(i)] = fieldMapEntry(value);
        return true;
    }
    if (keyIs(key, L"CustomFields")) {
        s.customFields = value.asBoolean();
        return true;
    }
    // Unknown keys end here, among them "UploadField9", with lastError unchanged.
    return false;
}
