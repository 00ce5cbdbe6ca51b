// What a terminal connection (Device) needs of the driver object that owns it:
// a place to record its errors, the language of the texts, the database
// locations that the LAN search has seen for LAN terminals, and which of its
// devices took each SD card folder last.
//
// The driver object `Tamsel` implements this interface; Device finds it through
// the add-in registry by the class name "Tamsel". Keeping Device on this small
// interface lets the terminal link be built and tested without the host object.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "SDCardSearch.h"

class DeviceOwner {
public:
    virtual ~DeviceOwner() = default;

    // Records the last error: the code and the text in the owner's language
    // (`russian` when the owner shows Russian texts, else `english`).
    virtual void setError(long code, const std::wstring& russian, const std::wstring& english) = 0;

    // True when the owner shows its texts in Russian.
    virtual bool messagesInRussian() const = 0;

    // The database location that the LAN search recorded for the terminal named
    // `name` and the database kind (database number - 1: 0, 1 or 2); -1 when
    // none. 2 means the database lies on the terminal's SD card.
    virtual long getDosWifiDBPath(const std::string& name, long kind) = 0;

    // Records a database location that a terminal reported to the chooser's
    // search (called on the search's threads).
    virtual void setDosWifiDBPath(const std::string& name, long kind, long value) = 0;

    // The mount list in which the devices search the terminal's SD card
    // (empty: the system's).
    virtual MountListSource cardMounts() const { return MountListSource(); }

    // The waits of the SD card road that this owner sets for its devices in
    // place of their own (a test build shortens them); none: each device's.
    virtual std::optional<CardWaits> cardWaits() const { return std::nullopt; }

    // Which device took each card folder last. A device is told apart by a
    // number the owner gives it once (never given twice); a card that stays
    // shown is taken again only by the device that took its folder last,
    // never by one whose folder another device has taken since. Set and read
    // by the devices on the caller's thread.
    unsigned long newCardTaker() { return ++lastCardTaker_; }
    void cardTaken(unsigned long taker, const std::string& folder) { cardTakers_[folder] = taker; }
    bool cardLastTakenBy(unsigned long taker, const std::string& folder) const {
        const auto it = cardTakers_.find(folder);
        return taker != 0 && it != cardTakers_.end() && it->second == taker;
    }

protected:
    DeviceOwner() = default;
    DeviceOwner(const DeviceOwner&) = default;
    DeviceOwner& operator=(const DeviceOwner&) = default;

private:
    unsigned long lastCardTaker_ = 0;
    std::map<std::string, unsigned long> cardTakers_;  // card folder -> the device that took it last
};
