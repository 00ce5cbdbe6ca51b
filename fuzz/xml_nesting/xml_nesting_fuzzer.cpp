// The nesting scan before the goods XML parsers: in a text it lets through
// the parser reads no element's content deeper than the limit (an empty
// element one level below it at most), and a level it refuses starts at a
// '<' of the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "XmlNesting.h"

namespace {

template <int Flags>
void parseWithin(std::string text, std::size_t limit) {
    text.push_back('\0');
    rapidxml::xml_document<> doc;
    try {
        doc.parse<Flags>(&text[0]);
    } catch (const rapidxml::parse_error&) {
        return;
    }
    std::vector<std::pair<const rapidxml::xml_node<>*, std::size_t>> pending;
    for (const auto* n = doc.first_node(); n != nullptr; n = n->next_sibling()) pending.emplace_back(n, 1);
    while (!pending.empty()) {
        const auto [node, level] = pending.back();
        pending.pop_back();
        if (node->type() != rapidxml::node_element) continue;
        if (level > limit + 1 || (level > limit && node->first_node() != nullptr)) std::abort();
        for (const auto* c = node->first_node(); c != nullptr; c = c->next_sibling()) pending.emplace_back(c, level + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::size_t limit = 1 + data[0] % 6;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::optional<std::size_t> beyond = FindElementBeyondDepth(text, limit);
    if (beyond) {
        if (*beyond >= text.size() || text[*beyond] != '<') std::abort();
        return 0;
    }
    // The flags of the two drivers' readers.
    parseWithin<rapidxml::parse_default>(text, limit);
    parseWithin<rapidxml::parse_no_data_nodes | rapidxml::parse_no_string_terminators>(text, limit);
    return 0;
}
