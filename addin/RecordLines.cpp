// The lines of a text file of records.
#include "RecordLines.h"

#include <algorithm>
#include <vector>

namespace RecordLines {

namespace {
constexpr std::size_t npos = std::string_view::npos;
constexpr std::size_t kBlock = 1u << 16;

// A line whose bytes lie in one piece; `lineEnd` when an LF follows them.
Line wholeLine(std::string_view text, bool lineEnd, std::size_t number, std::size_t keep) {
    if (lineEnd && !text.empty() && text.back() == '\r') text.remove_suffix(1);
    Line line{};
    line.number = number;
    line.length = text.size();
    line.strayCr = text.find('\r');
    line.text = text.substr(0, std::min(text.size(), keep));
    return line;
}
}  // namespace

bool lineAt(std::string_view text, std::size_t& at, std::size_t number, Line& line, std::size_t keep) {
    if (at >= text.size()) return false;
    const std::size_t lf = text.find('\n', at);
    const std::size_t end = lf == npos ? text.size() : lf;
    line = wholeLine(text.substr(at, end - at), lf != npos, number, keep);
    at = lf == npos ? text.size() : lf + 1;
    return true;
}

void Reader::append(std::string_view piece) {
    if (piece.empty()) return;
    // A CR that more bytes of its line follow is no line end.
    if (lastIsCr_ && strayCr_ == npos) strayCr_ = length_ - 1;
    const std::size_t cr = piece.find('\r');
    if (strayCr_ == npos && cr != npos && cr + 1 < piece.size()) strayCr_ = length_ + cr;
    lastIsCr_ = piece.back() == '\r';
    if (pending_.size() < keep_) pending_.append(piece.substr(0, keep_ - pending_.size()));
    length_ += piece.size();
}

bool Reader::give(const Taker& take, std::string_view text, bool lineEnd) {
    Line line{};
    if (length_ == 0) {
        // The whole line lies in the piece at hand: no copy of it is made.
        line = wholeLine(text, lineEnd, ++number_, keep_);
    } else {
        line.number = ++number_;
        append(text);
        line.length = length_;
        line.strayCr = strayCr_;
        line.text = pending_;
        if (lastIsCr_) {
            if (lineEnd) {
                --line.length;
                if (line.text.size() > line.length) line.text.remove_suffix(1);
            } else if (line.strayCr == npos) {
                line.strayCr = length_ - 1;
            }
        }
    }
    const bool goOn = take(line);
    pending_.clear();
    length_ = 0;
    strayCr_ = npos;
    lastIsCr_ = false;
    stopped_ = !goOn;
    return goOn;
}

bool Reader::add(std::string_view bytes, const Taker& take) {
    while (!stopped_) {
        const std::size_t lf = bytes.find('\n');
        if (lf == npos) {
            append(bytes);
            return true;
        }
        const std::string_view piece = bytes.substr(0, lf);
        bytes.remove_prefix(lf + 1);
        if (!give(take, piece, true)) return false;
    }
    return false;
}

bool Reader::finish(const Taker& take) {
    if (stopped_) return false;
    if (length_ == 0) return true;  // the file ended with its last line's LF (or is empty)
    // A CR that ends the file ends no line: the line goes with it.
    return give(take, std::string_view(), false);
}

bool forEachLine(std::string_view text, const Taker& take, std::size_t keep) {
    Reader reader(keep);
    return reader.add(text, take) && reader.finish(take);
}

StreamResult forEachLine(std::istream& in, const Taker& take, std::size_t keep) {
    Reader reader(keep);
    std::vector<char> block(kBlock);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::streamsize n = in.gcount();
        if (n > 0 && !reader.add(std::string_view(block.data(), static_cast<std::size_t>(n)), take))
            return StreamResult::Stopped;
    }
    if (in.bad()) return StreamResult::ReadFailed;
    return reader.finish(take) ? StreamResult::Done : StreamResult::Stopped;
}

}  // namespace RecordLines
