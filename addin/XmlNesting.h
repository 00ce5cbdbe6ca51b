// How deep the elements of an XML text are nested, found before the text
// reaches a parser that descends one call per element (rapidxml does): a
// document from outside nested thousands of levels deep would otherwise
// overflow the calling thread's stack.
//
// The scan reads the text once, without recursion, the way the parser
// divides it: declarations and processing instructions (<? ... ?>),
// comments (<!-- ... -->), CDATA sections (<![CDATA[ ... ]]>), the document
// type declaration with its internal subset ([ ... ], brackets nested) and
// other <! ... > constructs are skipped; a start tag is read as the parser
// reads it (a name, attributes of a name, '=' and a quoted value, then '>'
// or "/>": a quote elsewhere in the tag is an ordinary character) and opens
// a level unless it ends in "/>"; an end tag closes one. A tag the parser
// would refuse counts as a level and ends the scan, as it ends the parse,
// so the parser never goes deeper than the scan found.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// Nesting the goods XML of the drivers' uploads may have: the table and its
// records take two levels; what a host might wrap around them or put inside
// them fits in the rest. A deeper document is refused before it is parsed.
constexpr std::size_t kGoodsXmlMaxDepth = 16;

// The byte position of the first start tag that opens level maxDepth + 1
// (the document's root element is level 1); none when no element is nested
// deeper than maxDepth. The text ends at its end or at its first zero byte.
std::optional<std::size_t> FindElementBeyondDepth(std::string_view xml, std::size_t maxDepth);
