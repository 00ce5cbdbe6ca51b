// The lines of a text file of records: LF ends a line, a CR right before it
// is part of the line end, any other CR is a byte of its line that the line
// points at. The same lines whatever pieces the bytes come in.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "RecordLines.h"

namespace {

// Runs one table of small inputs through four ways of reading lines: a Reader fed in pieces,
// forEachLine over a string, lineAt called in a loop, and forEachLine over a stream. Lines are
// copied into Got values, and each way must give the same list. Two further tests cover a taker
// that ends the reading early and a stream of 20000 lines.
constexpr std::size_t npos = std::string::npos;

// number counts from 1 and strayCr is an offset from 0, npos when the line has none. length and
// strayCr refer to the whole line, so both can lie past the end of text when keep cut it:
// "abcd\ref" with keep 3 gives "abc", 7 and 4.
struct Got {
    std::string text;
    std::size_t number, length, strayCr;
    bool operator==(const Got& o) const {
        return text == o.text && number == o.number && length == o.length && strayCr == o.strayCr;
    }
};

// GoogleTest prints a failed comparison through this operator. A CR is spelled out, since a raw
// one could make a terminal overwrite the line.
std::ostream& operator<<(std::ostream& os, const Got& g) {
    std::string shown;
    for (char c : g.text) shown += c == '\r' ? std::string("\\r") : std::string(1, c);
    return os << "{\"" << shown << "\", line " << g.number << ", length " << g.length << ", CR at "
              << (g.strayCr == npos ? std::string("none") : std::to_string(g.strayCr)) << "}";
}

// The taker holds a reference to out, so out must outlive it. Returning true asks for the next
// line.
RecordLines::Taker collect(std::vector<Got>& out) {
    return [&out](const RecordLines::Line& l) {
        out.push_back({std::string(l.text), l.number, l.length, l.strayCr});
        return true;
    };
}

// The file's bytes in pieces of `size` bytes each.
std::vector<Got> inPieces(const std::string& file, std::size_t size, std::size_t keep) {
    std::vector<Got> out;
    RecordLines::Reader reader(keep);
    // size must not be 0, or the loop would never advance. substr shortens the last piece to what
    // is left, and an empty file makes no add call at all.
    for (std::size_t at = 0; at < file.size(); at += size)
        EXPECT_TRUE(reader.add(std::string_view(file).substr(at, size), collect(out)));
    // A last line without LF can only be handed over here, as no piece tells the reader that the
    // input has ended.
    EXPECT_TRUE(reader.finish(collect(out)));
    return out;
}

TEST(RecordLines, LineEndsAndStrayCarriageReturns) {
    const struct {
        const char* what;
        std::string file;
        std::size_t keep;
        std::vector<Got> lines;
    } cases[] = {
        {"empty file", "", npos, {}},
        {"LF line ends", "a;b\nc;d\n", npos, {{"a;b", 1, 3, npos}, {"c;d", 2, 3, npos}}},
        {"CR LF line ends give the same lines", "a;b\r\nc;d\r\n", npos, {{"a;b", 1, 3, npos}, {"c;d", 2, 3, npos}}},
        {"mixed line ends", "a\r\nb\nc\r\n", npos, {{"a", 1, 1, npos}, {"b", 2, 1, npos}, {"c", 3, 1, npos}}},
        {"last line without its line end", "a\nb", npos, {{"a", 1, 1, npos}, {"b", 2, 1, npos}}},
        {"blank lines are lines", "\n\r\nx\n", npos, {{"", 1, 0, npos}, {"", 2, 0, npos}, {"x", 3, 1, npos}}},
        {"a bare CR inside a line ends nothing",
         "24\tBr\read\t20\t3\n",
         npos,
         {{"24\tBr\read\t20\t3", 1, 14, 5}}},
        {"a CR before the CR LF line end is a byte of the line", "a\r\r\n", npos, {{"a\r", 1, 2, 1}}},
        {"old Mac line ends are one line", "a\rb\rc\r", npos, {{"a\rb\rc\r", 1, 6, 1}}},
        {"a CR that ends the file ends no line", "a\nb\r", npos, {{"a", 1, 1, npos}, {"b\r", 2, 2, 1}}},
        {"a CR alone", "\r", npos, {{"\r", 1, 1, 0}}},
        {"the stray CR of a later line", "ok\nx;y\rz\r\n", npos, {{"ok", 1, 2, npos}, {"x;y\rz", 2, 5, 3}}},
        {"bytes beyond keep are counted, not kept",
         "abcdef\r\nab\r\n",
         3,
         {{"abc", 1, 6, npos}, {"ab", 2, 2, npos}}},
        {"a stray CR beyond keep is seen", "abcd\ref\n", 3, {{"abc", 1, 7, 4}}},
        {"a line of exactly keep bytes with CR LF", "abc\r\n", 3, {{"abc", 1, 3, npos}}},
        {"code page 1251 bytes and NUL pass", std::string("\xcc\xee\0\xeb\n", 5), npos,
         {{std::string("\xcc\xee\0\xeb", 4), 1, 4, npos}}},
    };
    // The first piece size is one more than the file's, which passes it whole and stays above 0
    // for the empty file.
    for (const auto& c : cases) {
        // Whole, and in every piece size down to one byte: a CR LF split
        // between two pieces is still one line end.
        for (std::size_t size : {c.file.size() + 1, std::size_t(7), std::size_t(3), std::size_t(2), std::size_t(1)}) {
            EXPECT_EQ(inPieces(c.file, size, c.keep), c.lines) << c.what << ", pieces of " << size;
        }
        std::vector<Got> whole;
        EXPECT_TRUE(RecordLines::forEachLine(c.file, collect(whole), c.keep));
        EXPECT_EQ(whole, c.lines) << c.what;
        std::vector<Got> pulled;
        // lineAt moves at forward itself, while the loop counts number; false ends the loop.
        RecordLines::Line line{};
        for (std::size_t at = 0, number = 1; RecordLines::lineAt(c.file, at, number, line, c.keep); ++number)
            pulled.push_back({std::string(line.text), line.number, line.length, line.strayCr});
        EXPECT_EQ(pulled, c.lines) << c.what;
        std::istringstream in(c.file);
        std::vector<Got> streamed;
        EXPECT_EQ(RecordLines::forEachLine(in, collect(streamed), c.keep), RecordLines::StreamResult::Done);
        EXPECT_EQ(streamed, c.lines) << c.what;
    }
}

TEST(RecordLines, TheTakerStopsTheReading) {
    std::vector<std::size_t> seen;
    const auto stopAtTwo = [&](const RecordLines::Line& l) {
        seen.push_back(l.number);
        return l.number < 2;
    };
    EXPECT_FALSE(RecordLines::forEachLine("a\nb\nc\nd", stopAtTwo));
    EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2}));

    seen.clear();
    RecordLines::Reader reader;
    EXPECT_FALSE(reader.add("a\nb\nc", stopAtTwo));
    EXPECT_FALSE(reader.add("\n", stopAtTwo));
    EXPECT_FALSE(reader.finish(stopAtTwo));
    EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2}));

    // Stopped at the last line, which has no LF.
    seen.clear();
    std::istringstream in("a\nb");
    // The refusal comes when the input is already used up, and the result must still be Stopped,
    // not Done.
    EXPECT_EQ(RecordLines::forEachLine(in, stopAtTwo), RecordLines::StreamResult::Stopped);
    EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2}));
}

// A file longer than the stream's read block: every line whole, in order.
TEST(RecordLines, LinesAcrossReadBlocks) {
    std::string file;
    // Lines are 18 to 22 bytes long with their CR LF, 428890 bytes in all.
    for (int i = 0; i < 20000; ++i) file += "46" + std::to_string(1000000 + i) + ";name " + std::to_string(i) + "\r\n";
    std::istringstream in(file);
    std::size_t count = 0;
    bool allWhole = true;
    EXPECT_EQ(RecordLines::forEachLine(in,
                                       [&](const RecordLines::Line& l) {
                                           const std::string expected = "46" + std::to_string(1000000 + count) +
                                                                        ";name " + std::to_string(count);
                                           // One flag gathers the checks, so a fault gives one
                                           // failure instead of thousands. count is still the
                                           // number of earlier lines here, hence the + 1.
                                           allWhole = allWhole && l.text == expected && !l.holdsCr() &&
                                                      l.number == count + 1;
                                           ++count;
                                           return true;
                                       }),
              RecordLines::StreamResult::Done);
    // Checked apart from the flag, which would stay true if no line arrived.
    EXPECT_EQ(count, 20000u);
    EXPECT_TRUE(allWhole);
}

}  // namespace
