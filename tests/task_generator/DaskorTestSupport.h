// Helpers of the task generator's core tests: a private folder, whole-file
// reads and writes, and a message box that records what it was asked to show.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Language.h"

namespace daskor_test {

class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = std::filesystem::temp_directory_path() /
                ("daskor-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path() const { return path_.string(); }
    // The path of `name` in the folder, the name byte for byte: a name in the
    // ANSI code page stays one (a std::filesystem::path would read it in
    // another encoding on Windows and give it back changed).
    std::string file(const std::string& name) const {
        return path() + static_cast<char>(std::filesystem::path::preferred_separator) + name;
    }

private:
    std::filesystem::path path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// The user interface of the tests: answers message boxes and file dialogs from
// a script and records what it was asked.
struct RecordingMessageBox : daskor::IMessageBox {
    struct Shown {
        std::string text, caption;
        unsigned type;
    };
    std::vector<Shown> shown;
    int answer = 1;            // the button of every box without a scripted answer
    std::deque<int> answers;   // scripted buttons, first first

    // File dialogs: each scripted answer is a path, or nothing for Cancel;
    // without a scripted answer a dialog is cancelled.
    std::deque<std::optional<std::string>> openAnswers, saveAnswers;
    std::vector<daskor::FileDialogRequest> openRequests, saveRequests;

    int show(const std::string& text, const std::string& caption, unsigned type) override {
        shown.push_back({text, caption, type});
        if (answers.empty())
            return answer;
        const int button = answers.front();
        answers.pop_front();
        return button;
    }
    bool chooseFileToOpen(const daskor::FileDialogRequest& request, std::string& path) override {
        openRequests.push_back(request);
        return take(openAnswers, path);
    }
    bool chooseFileToSave(const daskor::FileDialogRequest& request, std::string& path) override {
        saveRequests.push_back(request);
        return take(saveAnswers, path);
    }

private:
    static bool take(std::deque<std::optional<std::string>>& script, std::string& path) {
        if (script.empty())
            return false;
        std::optional<std::string> next = script.front();
        script.pop_front();
        if (!next)
            return false;
        path = *next;
        return true;
    }
};

}  // namespace daskor_test
