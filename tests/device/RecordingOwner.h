// The owner of a Device in the device suites, on every platform: it keeps
// the last error in both languages and the database locations it is told.
#pragma once

#include <map>
#include <string>

#include "DeviceOwner.h"

namespace devtest {

class RecordingOwner : public DeviceOwner {
public:
    void setError(long code, const std::wstring& russian, const std::wstring& english) override {
        lastCode = code;
        lastRussian = russian;
        lastEnglish = english;
        ++errors;
    }
    bool messagesInRussian() const override { return russianTexts; }
    long getDosWifiDBPath(const std::string& name, long kind) override {
        const auto it = dbLocations.find(name + "/" + std::to_string(kind));
        return it == dbLocations.end() ? -1 : it->second;
    }
    void setDosWifiDBPath(const std::string& name, long kind, long value) override {
        dbLocations[name + "/" + std::to_string(kind)] = value;
    }

    void clear() {
        lastCode = 0;
        lastRussian.clear();
        lastEnglish.clear();
        errors = 0;
    }

    bool russianTexts = false;
    long lastCode = 0;
    std::wstring lastRussian;
    std::wstring lastEnglish;
    int errors = 0;
    std::map<std::string, long> dbLocations;  // "serial/kind" -> location
};

}  // namespace devtest
