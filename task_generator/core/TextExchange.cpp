/*
 * Answers the terminal's side of the text dialogue for one download item or one upload, and holds
 * the file-name and path rules around it. The terminal leads: each received message goes to a
 * session's onMessage, which returns a step with the word or bytes to send back and, at the end,
 * how the transfer ended. Between messages the main state is whether a file is open. A download
 * file is begun when its name arrives, filled piece by piece and put in place at STOPDATA; an
 * upload file is opened at SET and read one piece at a time.
 */
#include "TextExchange.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "Files.h"

namespace daskor {

namespace {

constexpr int kTextImportProcess = 2864;
constexpr int kTextCannotCreate = 3782;    // "Cannot create this file !!"
constexpr int kTextTransferFailed = 4421;  // "File transfer failed"
constexpr int kTextNoFileCame = 6005;      // the transfer ended without a file

// The cast is needed because toupper is undefined for the negative values a plain char can hold.
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

// Device names that Windows opens whatever folder or extension they carry.
bool isDeviceName(std::string_view name) {
    // The stem: up to the first dot, blanks before the dot do not count.
    std::string_view stem = name.substr(0, name.find('.'));
    // "nul .txt" has the stem "nul " and is still recognised as NUL.
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"})
        if (equalsNoCase(stem, device))
            return true;
    // Exactly four characters: "COM10" is an ordinary name, and so is "COM0", which the digit test
    // below lets through.
    if (stem.size() == 4 && (equalsNoCase(stem.substr(0, 3), "COM") || equalsNoCase(stem.substr(0, 3), "LPT"))) {
        const unsigned char digit = static_cast<unsigned char>(stem[3]);
        // COM1..COM9, and the superscript digits that Windows takes as well.
        if ((digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3)
            return true;
    }
    return false;
}

// stat succeeds for a folder as well, so a folder of that name counts as existing.
bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::string NumberedWord(std::string_view word, int number) { return std::string(word) + std::to_string(number); }

// With five lookup files, position 3 is lookup file 3 and position 8 is form 3. The position is
// not checked; callers pass 0 to 25.
DownloadItem DownloadItemAt(int position) {
    if (position == 0)
        return {0, kKindTask, 0, 0};
    if (position <= kExchangeLookups)
        return {position, kKindLookup, position, position};
    return {position, kKindForm, position - kExchangeLookups, position};
}

std::vector<DownloadItem> WantedDownloadItems(const DownloadChoices& choices) {
    // One flag per position, so the items come out in position order and none twice. The task
    // depends on downloadTask alone; downloadAll covers only lookups and forms. For example,
    // downloadTask 1, lookupFlags[2] 1 and dataFlags[0] 1 give positions 0, 3 and 6.
    std::array<bool, kDownloadPositions> wanted{};
    wanted[0] = choices.downloadTask != 0;
    for (int k = 0; k < kExchangeLookups; ++k)
        wanted[1 + k] = choices.downloadAll != 0 || choices.lookupFlags[k] == 1;
    for (int k = 0; k < kExchangeForms; ++k)
        wanted[1 + kExchangeLookups + k] = choices.downloadAll != 0 || choices.dataFlags[k] == 1;
    std::vector<DownloadItem> items;
    for (int p = 0; p < kDownloadPositions; ++p)
        if (wanted[p])
            items.push_back(DownloadItemAt(p));
    return items;
}

bool IsSafeReceivedFileName(std::string_view name) {
    if (name.empty() || name.size() > kReceivedNameMax)
        return false;
    for (char c : name) {
        // Without the cast, bytes above 0x7F could be negative, fall below 0x20 and be refused as
        // control characters.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return false;
        switch (c) {
        case '\\': case '/': case ':': case '<': case '>': case '"': case '|': case '?': case '*':
            return false;
        default:
            break;
        }
    }
    // Windows drops trailing dots and blanks, so "name." would reach another
    // file than asked, and "." and ".." name folders.
    if (name.back() == '.' || name.back() == ' ')
        return false;
    return !isDeviceName(name);
}

std::string DownloadFilePath(std::string_view folder, std::string_view name, int itemCode) {
    if (folder.empty() || folder.size() > kDownloadFolderMax || !IsSafeReceivedFileName(name))
        return {};
    std::string path(folder);
    path += '\\';
    path += name;
    if (itemCode != 0)
        path += ".txt";
    // The limits on folder and name do not bound the sum: a folder of 250 characters and a name of
    // 10 make 265 with the backslash and ".txt", and are refused.
    if (path.size() > kExchangePathMax)
        return {};
    return path;
}

// ---------------------------------------------------------------- download

bool DiskDownloadFiles::exists(const std::string& path) { return fileExists(path); }

bool DiskDownloadFiles::create(const std::string& path) {
    // Gives up an item still open, since one replacement file serves one item at a time.
    close();
    return replacement_.create(Utf8Path(path)) == 0;
}

bool DiskDownloadFiles::openAtEnd(const std::string& path) {
    close();
    FilePtr target(std::fopen(path.c_str(), "rb"));
    if (!target || replacement_.create(Utf8Path(path)) != 0)
        return false;
    // The item follows a copy of what the target holds.
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), target.get());
        if (n > 0 && !replacement_.write(std::string_view(buffer.data(), n)))
            break;
        if (n < buffer.size()) {
            // A short read is either the end or an error, and only the end makes the copy usable.
            // A target of exactly 64 KB takes a second read of 0 bytes to get here.
            if (!std::ferror(target.get()))
                return true;
            break;
        }
    }
    // An incomplete copy must not stay open, or a later commit would put it in the target's place.
    close();
    return false;
}

// False when no item is open or a write failed (now or before).
bool DiskDownloadFiles::append(std::string_view bytes) { return replacement_.write(bytes); }

// False when no item is open; a failed commit removes what the item wrote:
// the target keeps what it held.
bool DiskDownloadFiles::commit() { return replacement_.commit() == 0; }

void DiskDownloadFiles::close() { replacement_.discard(); }

int ItemEndMessage(ItemEnd end) {
    switch (end) {
    case ItemEnd::cannotCreate:
        return kTextCannotCreate;
    case ItemEnd::terminalError:
    case ItemEnd::connectionLost:
        return kTextTransferFailed;
    case ItemEnd::noFile:
        return kTextNoFileCame;
    default:
        return 0;
    }
}

// A complete and a skipped item out of two wanted give true. All skipped, or nothing wanted, gives
// false because nothing arrived.
bool DownloadSucceeded(const std::vector<ItemEnd>& ends, std::size_t wanted) {
    if (ends.size() != wanted)
        return false;
    bool arrived = false;
    for (const ItemEnd end : ends) {
        if (end == ItemEnd::complete)
            arrived = true;
        else if (end != ItemEnd::skipped)
            return false;
    }
    return arrived;
}

DownloadStep DownloadSession::onMessage(std::string_view message) {
    DownloadStep step;
    // The words are compared before the open file is considered, because STOPDATA and ERRORBASE
    // have to be recognised between the pieces.
    if (message == kWordStopData) {
        // The item is whole: only now does it take the target's place. With
        // no file open no name came (or its connection went): nothing was written.
        if (!files_.isOpen())
            step.end = ItemEnd::noFile;
        else
            step.end = files_.commit() ? ItemEnd::complete : ItemEnd::cannotCreate;
    } else if (message == kWordErrorBase) {
        files_.close();
        step.end = ItemEnd::terminalError;
    } else if (message == kWordSet) {
        // With a file already open, SET gets no reply and the item goes on.
        if (!files_.isOpen())
            step.reply = kWordFileGet;
    } else if (message == kWordConnect) {
        step.reply = item_.itemCode != 0 ? kWordGetData : kWordGetTask;
    } else if (message == kWordGetSource) {
        // Kind 1 goes out as "SETSOURCE1", and number 3 below as "SETSOURCENUM3".
        step.reply = NumberedWord(kWordSetSource, item_.kind);
    } else if (message == kWordGetNum) {
        step.reply = NumberedWord(kWordSetSourceNum, item_.number);
    } else if (message == kWordReadyToSend) {
        step.reply = kWordSendMeFileName;
    } else if (message == kWordSetFile) {
        step.reply = kWordReady;
    } else if (files_.isOpen()) {
        // A piece of the file: every byte received, zeros included.
        if (!files_.append(message)) {
            files_.close();
            step.end = ItemEnd::cannotCreate;
        } else {
            // The next piece is asked for only after this one was written.
            step.reply = kWordSendMe;
        }
    } else {
        // With no file open, whatever is not a known word is taken as the file name.
        step = openFile(message);
    }
    return step;
}

DownloadStep DownloadSession::answer(std::string_view message, const std::function<bool(std::string_view)>& send) {
    DownloadStep step = onMessage(message);
    // A step that ends the item carries no reply, so a file already committed cannot be turned
    // into a lost connection here.
    if (!step.reply.empty() && !send(step.reply)) {
        files_.close();
        step.end = ItemEnd::connectionLost;
    }
    return step;
}

DownloadStep DownloadSession::openFile(std::string_view name) {
    DownloadStep step;
    path_ = DownloadFilePath(folder_, name, item_.itemCode);
    // Empty stands for a refused name as well as a path that is too long; both end the item before
    // any file is touched.
    if (path_.empty()) {
        step.end = ItemEnd::cannotCreate;
        return step;
    }
    bool opened = false;
    const bool exists = files_.exists(path_);
    switch (mode_) {
    case FileMode::skip:
        if (exists) {
            step.end = ItemEnd::skipped;
            return step;
        }
        opened = files_.create(path_);
        break;
    case FileMode::append:
        // Every item but the task gets ".txt", so a path ending in '5' can only be the task's.
        if (exists && path_.back() == '5') {
            // A task file is never appended to.
            step.end = ItemEnd::skipped;
            return step;
        }
        opened = exists ? files_.openAtEnd(path_) : files_.create(path_);
        break;
    case FileMode::overwrite:
    // A mode value outside the enumeration is handled as overwrite.
    default:
        opened = files_.create(path_);
        break;
    }
    if (!opened) {
        step.end = ItemEnd::cannotCreate;
        return step;
    }
    step.statusText = kTextImportProcess;
    step.reply = kWordSendMe;
    return step;
}

// ---------------------------------------------------------------- upload

bool DiskUploadSource::open(const std::string& path) {
    close();
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_)
        return false;
    size_ = 0;
    // The size is taken by seeking to the end and stays 0 if that fails. The seek back below is
    // needed so that reading starts at the first byte.
    if (std::fseek(file_, 0, SEEK_END) == 0) {
        const long end = std::ftell(file_);
        size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    }
    std::fseek(file_, 0, SEEK_SET);
    return true;
}

std::size_t DiskUploadSource::read(char* buffer, std::size_t capacity) {
    return file_ ? std::fread(buffer, 1, capacity, file_) : 0;
}

void DiskUploadSource::close() {
    if (file_)
        std::fclose(file_);
    // Cleared so that a second close, such as the destructor's, does nothing.
    file_ = nullptr;
    size_ = 0;
}

std::string UploadFileName(std::string_view path, bool taskMode) {
    // Three characters are removed without a look at them, which relies on the path coming from
    // TemporaryTaskPath: "C:\jobs\day.xtmp" gives "day.x".
    if (taskMode && path.size() >= 3)
        path.remove_suffix(3);
    const std::size_t slash = path.find_last_of('\\');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string TemporaryTaskPath(std::string_view taskPath) {
    // A task path of 252 characters still fits with its suffix; one of 253 gives the empty text.
    if (taskPath.empty() || taskPath.size() + 3 > kUploadPathMax)
        return {};
    return std::string(taskPath) + "tmp";
}

// "C:\x" passes; a network path that starts with two backslashes does not, unless its third
// character is one too.
bool IsFullUploadPath(std::string_view path) { return path.size() >= 3 && path[2] == '\\'; }

UploadStep UploadSession::onMessage(std::string_view message) {
    UploadStep step;
    if (message == kWordConnect) {
        step.reply = taskMode_ ? kWordSendTask : kWordSendData;
    } else if (message == kWordGetSource) {
        step.reply = NumberedWord(kWordSetSource, kKindLookup);
    } else if (message == kWordGetNum) {
        // The index counts from 0, the terminal's numbers from 1: index 4 is sent as
        // "SETSOURCENUM5".
        step.reply = NumberedWord(kWordSetSourceNum, lookupIndex_ + 1);
    } else if (message == kWordErrorBase) {
        step.end = UploadEnd::terminalError;
    } else if (message == kWordSet) {
        if (!source_.open(path_)) {
            step.end = UploadEnd::cannotOpen;
            return step;
        }
        step.fileOpened = true;
        // The progress starts over with each SET, because open() has begun the file again from its
        // first byte.
        total_ = source_.size();
        position_ = 0;
        sinceStep_ = 0;
        step.reply = kWordFileGet;
    } else if (message == kWordGetFileName) {
        step.reply = UploadFileName(path_, taskMode_);
    } else if (message == kWordSetFile) {
        step.reply = kWordReady;
    } else if (message >= kWordReady) {
        // Pieces flow only between SET and the end of the file; before and after, the message gets
        // no reply.
        if (source_.isOpen())
            step = nextPiece();
    }
    return step;
}

UploadStep UploadSession::nextPiece() {
    UploadStep step;
    char piece[kUploadPieceSize];
    const std::size_t n = source_.read(piece, sizeof piece);
    if (n == 0) {
        source_.close();
        step.progress = 100;
        step.reply = kWordStopData;
        step.end = UploadEnd::sent;
        return step;
    }
    // Moves the bar once more than a hundredth of the file has gone since the last step, at most
    // one step per piece. For 250000 bytes the limit is 2500: three pieces of 1024 make 3072, so
    // piece 4 moves it to 1 and piece 7 to 2. The bar reaches 81 with the last pieces and jumps to
    // 100 at the end.
    if (sinceStep_ > total_ / 100) {
        ++position_;
        step.progress = position_;
        sinceStep_ = n;
    } else {
        sinceStep_ += n;
    }
    // The length is given explicitly so that zero bytes in the file are sent too.
    step.reply.assign(piece, n);
    return step;
}

}  // namespace daskor
