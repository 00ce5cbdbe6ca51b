#include "XmlNesting.h"

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.compare(at, prefix.size(), prefix) == 0;
}

// The position after the first `terminator` at or after `from`; npos when
// the text has none (the parser stops there with an error).
std::size_t after(std::string_view text, std::size_t from, std::string_view terminator) {
    const std::size_t at = text.find(terminator, from);
    return at == npos ? npos : at + terminator.size();
}

// The position after the '>' that ends a document type declaration whose
// body starts at `from`; brackets of its internal subset nest.
std::size_t afterDoctype(std::string_view text, std::size_t from) {
    std::size_t i = from;
    while (i < text.size() && text[i] != '>') {
        if (text[i] != '[') {
            ++i;
            continue;
        }
        ++i;
        for (std::size_t depth = 1; depth > 0; ++i) {
            if (i == text.size()) return npos;
            if (text[i] == '[') ++depth;
            else if (text[i] == ']') --depth;
        }
    }
    return i < text.size() ? i + 1 : npos;
}

// The parser's classes of characters: an element name runs to a blank,
// '/', '>' or '?'; an attribute name also stops at '<', '=' and '!' (a
// quote may stand in either).
bool isNameChar(char c) { return !isBlank(c) && c != '/' && c != '>' && c != '?'; }
bool isAttributeNameChar(char c) { return isNameChar(c) && c != '<' && c != '=' && c != '!'; }

std::size_t skipWhile(std::string_view text, std::size_t from, bool (*test)(char)) {
    while (from < text.size() && test(text[from])) ++from;
    return from;
}

// The position of the '>' that ends a start tag whose name starts at
// `from`; none where the parser would refuse the tag.
std::optional<std::size_t> startTagEnd(std::string_view text, std::size_t from) {
    std::size_t j = skipWhile(text, from, isNameChar);
    if (j == from) return std::nullopt;
    j = skipWhile(text, j, isBlank);
    while (j < text.size() && isAttributeNameChar(text[j])) {
        j = skipWhile(text, j, isAttributeNameChar);
        j = skipWhile(text, j, isBlank);
        if (j == text.size() || text[j] != '=') return std::nullopt;
        j = skipWhile(text, j + 1, isBlank);
        if (j == text.size() || (text[j] != '"' && text[j] != '\'')) return std::nullopt;
        const std::size_t close = text.find(text[j], j + 1);
        if (close == npos) return std::nullopt;
        j = skipWhile(text, close + 1, isBlank);
    }
    if (j < text.size() && text[j] == '>') return j;
    if (j + 1 < text.size() && text[j] == '/' && text[j + 1] == '>') return j + 1;
    return std::nullopt;
}

}  // namespace

std::optional<std::size_t> FindElementBeyondDepth(std::string_view xml, std::size_t maxDepth) {
    xml = xml.substr(0, xml.find('\0'));
    std::size_t depth = 0;
    std::size_t i = 0;
    while (i < xml.size()) {
        const std::size_t lt = xml.find('<', i);
        if (lt == npos) break;
        if (startsWith(xml, lt, "<?")) {
            i = after(xml, lt + 2, "?>");
        } else if (startsWith(xml, lt, "<!--")) {
            i = after(xml, lt + 4, "-->");
        } else if (startsWith(xml, lt, "<![CDATA[")) {
            i = after(xml, lt + 9, "]]>");
        } else if (startsWith(xml, lt, "<!DOCTYPE") && lt + 9 < xml.size() && isBlank(xml[lt + 9])) {
            i = afterDoctype(xml, lt + 10);
        } else if (startsWith(xml, lt, "<!")) {
            i = after(xml, lt + 2, ">");
        } else if (startsWith(xml, lt, "</")) {
            if (depth > 0) --depth;
            // The parser reads a name, blanks and '>'; anything else ends it.
            std::size_t j = skipWhile(xml, lt + 2, isNameChar);
            j = skipWhile(xml, j, isBlank);
            if (j == xml.size() || xml[j] != '>') break;
            i = j + 1;
        } else {
            // A start tag, read as the parser reads it: a name, attributes
            // (name, '=', a quoted value), then '>' or "/>". A tag it refuses
            // still counts as a level: the parser stops there.
            const std::optional<std::size_t> end = startTagEnd(xml, lt + 1);
            const bool empty = end && xml[*end - 1] == '/';
            if (!empty && ++depth > maxDepth) return lt;
            if (!end) break;
            i = *end + 1;
        }
    }
    return std::nullopt;
}
