// The platform-neutral half of ReplacementFile: the part's name, the
// buffer, and the steps of a commit and a discard.
#include "ReplacementFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

std::string ReplacementFile::partName(unsigned attempt) {
    static std::atomic<std::uint64_t> counter{0};
#ifdef _WIN32
    const std::uint64_t process = GetCurrentProcessId();
#else
    const std::uint64_t process = static_cast<std::uint64_t>(::getpid());
#endif
    std::uint64_t x = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    x ^= process << 40;
    // The counter moves on with each call in the process, so two names asked for at the same clock
    // reading still start from different values; create() passes a new attempt after a name was
    // taken.
    x += (counter++ + attempt) * 0x9E3779B97F4A7C15ull;
    // Mixed, so that close readings of the clock give unrelated names.
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    char name[32];
    std::snprintf(name, sizeof name, "~%016llx.part", static_cast<unsigned long long>(x));
    return name;
}

bool ReplacementFile::write(std::string_view bytes) {
    if (!pending() || error_ != 0)
        return false;
    // A full buffer is allowed: 65536 bytes into an empty one stay in memory. With 60000 held,
    // 10000 more would pass the limit, so the 60000 go out first and the 10000 are then buffered,
    // which keeps the bytes in order.
    if (buffer_.size() + bytes.size() <= kBufferSize) {
        buffer_.append(bytes.data(), bytes.size());
        return true;
    }
    if (!buffer_.empty()) {
        error_ = writeOut(buffer_.data(), buffer_.size());
        buffer_.clear();
    }
    if (error_ == 0) {
        if (bytes.size() < kBufferSize)
            buffer_.append(bytes.data(), bytes.size());
        else
            error_ = writeOut(bytes.data(), bytes.size());
    }
    return error_ == 0;
}

int ReplacementFile::commit() {
    if (!isOpen())
        return EBADF;
    // An earlier write error skips the flush but still goes through closeAndPutInPlace, which
    // closes the part without renaming it.
    int err = error_;
    if (err == 0 && !buffer_.empty())
        err = writeOut(buffer_.data(), buffer_.size());
    buffer_.clear();
    err = closeAndPutInPlace(err);
    if (err != 0) {
        discard();
        return err;
    }
    // The part now bears the target's name; forgetting its old one keeps the destructor's
    // discard() from trying to remove it.
    part_.clear();
    return 0;
}

void ReplacementFile::discard() {
    close();
    buffer_.clear();
    if (!part_.empty()) {
        removePart();
        part_.clear();
    }
}
