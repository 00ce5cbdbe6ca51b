// How text is written into the XML that the add-ins give to the host.
//
// Two forms:
//   xmlEscape                - settings XML (captions, choice texts, values
//                              from outside such as port and interface names):
//                              the five characters XML reserves.
//   xmlAttributeReplacement  - attribute values of the table XML (terminal
//                              records): the five reserved characters, and
//                              characters that an XML reader would not give
//                              back as they were:
//     "  &  '  <  >         -> &quot; &amp; &apos; &lt; &gt;
//     tab, line feed, CR    -> &#9; &#10; &#13;  (a literal one would reach an
//                              XML reader as a blank: attribute values are
//                              normalised)
//     other characters below U+0020 -> U+FFFD (XML 1.0 cannot carry them,
//                              not even as character references)
#pragma once

#include <string>
#include <string_view>

// The five characters XML reserves (& < > " ') as entity references.
std::wstring xmlEscape(const std::wstring& text);

// What one character of a table XML attribute value is written as; nullptr
// when it stands for itself.
const wchar_t* xmlAttributeReplacement(wchar_t c);

// Appends the table XML attribute form of `text` to `out`.
void appendXmlAttributeValue(std::wstring& out, std::wstring_view text);
