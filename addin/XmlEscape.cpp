/*
 * Replaces special characters in one pass, copying the others unchanged. xmlEscape builds a new
 * string and lets control characters through; appendXmlAttributeValue asks xmlAttributeReplacement
 * about each character and extends the caller's string.
 */
#include "XmlEscape.h"

std::wstring xmlEscape(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        switch (c) {
        // Text that is already escaped gets escaped again, so apply this once.
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        case L'"': out += L"&quot;"; break;
        case L'\'': out += L"&apos;"; break;
        default: out += c; break;
        }
    }
    return out;
}

const wchar_t* xmlAttributeReplacement(wchar_t c) {
    switch (c) {
    case L'"': return L"&quot;";
    case L'&': return L"&amp;";
    case L'\'': return L"&apos;";
    case L'<': return L"&lt;";
    case L'>': return L"&gt;";
    case L'\t': return L"&#9;";
    case L'\n': return L"&#10;";
    case L'\r': return L"&#13;";
    default: break;
    }
    // Tab, line feed and CR have returned above. The unsigned cast keeps a negative wchar_t from
    // counting as a control character.
    if (static_cast<unsigned long>(c) < 0x20)
        return L"\uFFFD";
    return nullptr;
}

void appendXmlAttributeValue(std::wstring& out, std::wstring_view text) {
    for (wchar_t c : text) {
        if (const wchar_t* r = xmlAttributeReplacement(c))
            out += r;
        else
            out += c;
    }
}
