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
            i = after(xml, lt + 2, ">");
        } else {
            // A start tag: to the first '>' outside a quoted attribute value.
            std::size_t j = lt + 1;
            char quote = 0;
            for (; j < xml.size(); ++j) {
                const char c = xml[j];
                if (quote != 0) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            const bool closed = j < xml.size();
            if (!closed || xml[j - 1] != '/') {
                if (++depth > maxDepth) return lt;
            }
            i = closed ? j + 1 : npos;
        }
    }
    return std::nullopt;
}
