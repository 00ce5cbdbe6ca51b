// The lines of a text file of records, as every upload from a text file of
// both drivers reads them (and the CE/Android terminal's exchange files as
// the older driver reads them back).
//
// A line ends at LF (0x0A). A CR (0x0D) right before the LF is part of the
// line end, so a file with CR LF line ends gives the same lines as one with
// LF alone. Any other CR (inside a line, or the last byte of a file that
// does not end in LF) ends nothing: it stays a byte of its line, and the line
// says where (strayCr), so that a road that cannot carry a CR inside a record
// refuses the line by its number before anything is sent. A last line without
// LF is a line; a file that ends in LF has no empty line after it.
//
// The bytes come in pieces of any size (a file read block by block, or a
// text held whole): Reader::add takes each piece, Reader::finish the end of
// the file; each line goes to the taker as soon as it is whole.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <string>
#include <string_view>

namespace RecordLines {

struct Line {
    std::string_view text;  // without its line end; at most the reader's `keep` bytes of it
    std::size_t number;     // in the file, from 1 (blank lines are counted)
    std::size_t length;     // of the whole line without its line end, also beyond `keep`
    std::size_t strayCr;    // offset of its first CR that is no line end; npos when none

    bool holdsCr() const { return strayCr != std::string_view::npos; }
};

// Gives false to stop the reading.
using Taker = std::function<bool(const Line& line)>;

class Reader {
public:
    // At most `keep` bytes of each line are kept (what follows is counted in
    // its length, and looked at for a CR).
    explicit Reader(std::size_t keep = std::string::npos) : keep_(keep) {}

    // The next bytes of the file. False when the taker stopped the reading
    // (the reader then takes nothing more).
    bool add(std::string_view bytes, const Taker& take);
    // The end of the file: its last line, when it does not end in LF.
    bool finish(const Taker& take);

private:
    void append(std::string_view piece);
    bool give(const Taker& take, std::string_view text, bool lineEnd);

    std::size_t keep_;
    std::string pending_;  // the kept bytes of the line begun in an earlier piece
    std::size_t length_ = 0;
    std::size_t strayCr_ = std::string::npos;
    bool lastIsCr_ = false;  // the line so far ends in CR (a line end if LF follows)
    std::size_t number_ = 0;
    bool stopped_ = false;
};

// The line of a text held whole that begins at byte `at`, as line `number`:
// `at` moves past its line end. False when `at` is at the end of the text.
bool lineAt(std::string_view text, std::size_t& at, std::size_t number, Line& line,
            std::size_t keep = std::string::npos);

// Every line of a text held whole.
bool forEachLine(std::string_view text, const Taker& take, std::size_t keep = std::string::npos);

// Every line of a stream read to its end.
enum class StreamResult { Done, Stopped, ReadFailed };
StreamResult forEachLine(std::istream& in, const Taker& take, std::size_t keep = std::string::npos);

}  // namespace RecordLines
