/*
 * Finds built-in texts by id with a binary search, so the included table must stay sorted by
 * ascending id. Both functions hand out pointers into the same constant array.
 */
#include "BuiltinStrings.h"

#include <algorithm>
#include <iterator>

namespace daskor {

namespace {

const BuiltinString kStrings[] = {
#include "BuiltinStrings.inc"
};

}  // namespace

const char* builtinString(int id) {
    const auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                                     [](const BuiltinString& s, int value) { return s.id < value; });
    // The search stops at the first id not below the wanted one, so a gap needs the equality test.
    return it != std::end(kStrings) && it->id == id ? it->text : nullptr;
}

const BuiltinString* builtinStrings(std::size_t& count) {
    count = std::size(kStrings);
    return kStrings;
}

}  // namespace daskor
