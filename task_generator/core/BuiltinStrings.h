// The program's built-in English string table, generated from
// strings/strings_en.txt (the same texts are the Windows resource STRINGTABLE).
#pragma once

#include <cstddef>

namespace daskor {

struct BuiltinString {
    int id;
    const char* text;
};

// The text of string `id`, or nullptr when the table has none.
const char* builtinString(int id);

// The whole table, sorted by id.
const BuiltinString* builtinStrings(std::size_t& count);

}  // namespace daskor
