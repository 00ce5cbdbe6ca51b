#include "OlderLine.h"

namespace older {

namespace {
std::uint32_t speedOfCode(char code) {
    switch (code) {
    case '2': return 9600;
    case '3': return 19200;
    case '4': return 38400;
    case '5': return 57600;
    case '6': return 115200;
    default: return 0;
    }
}
}  // namespace

void OlderLine::setCradle(std::uint32_t speed, bool silent) {
    std::lock_guard<std::mutex> lock(mutex_);
    cradlePresent_ = true;
    cradleSilent_ = silent;
    log_.speed = speed;
}

OlderLine::CradleLog OlderLine::cradle() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

std::string OlderLine::feed(const std::string& bytes, std::uint32_t hostSpeed) {
    std::string out;
    std::vector<std::string> frames;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const char c : bytes) {
            if (cradlePresent_) {
                if (c == '\x0F' && pending_.empty())
                    log_.probes.push_back(hostSpeed);
                if (cradleSilent_ || hostSpeed != log_.speed)
                    continue;  // noise, or nobody answers
                if (pending_.empty() && (mode_ != Mode::Idle || c == '\x0F' || c == '\x07')) {
                    switch (mode_) {
                    case Mode::Idle:
                        if (c == '\x0F') {
                            out.push_back('\x0F');
                        } else {
                            log_.commands.push_back(c);
                            mode_ = Mode::Code;
                        }
                        break;
                    case Mode::Code:
                        log_.commands.push_back(c);
                        chosen_ = c == '\x07' ? log_.speed : speedOfCode(c);
                        mode_ = chosen_ != 0 ? Mode::Commit : Mode::Idle;
                        break;
                    case Mode::Commit:
                        log_.commands.push_back(c);
                        if (c == 'Q') {
                            log_.speed = chosen_;
                            ++log_.switches;
                        }
                        mode_ = Mode::Idle;
                        break;
                    }
                    continue;
                }
            }
            if (c == '\r') {
                frames.push_back(pending_);
                pending_.clear();
            } else if (pending_.size() < kMaxFrame) {
                pending_.push_back(c);
            } else {
                pending_.clear();
            }
        }
    }
    for (const std::string& frame : frames)
        out += terminal_.command(frame);
    return out;
}

}  // namespace older
