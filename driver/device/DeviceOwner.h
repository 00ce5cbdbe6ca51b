// What a terminal connection (Device) needs of the driver object that owns it:
// a place to record its errors, the language of the texts, the database
// locations that the LAN search has seen for LAN terminals, and the SD cards
// its terminal lines used and took.
//
// The driver object `Tamsel` implements this interface; Device finds it through
// the add-in registry by the class name "Tamsel". Keeping Device on this small
// interface lets the terminal link be built and tested without the host object.
#pragma once

#include <iterator>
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

    // The SD cards of the terminal lines (Device::cardLine: a DOS terminal's
    // port, a LAN terminal), kept across Close and Open: the card each line
    // used whole on its last exchange with a card, and which line took each
    // card folder last. A line whose folder another line takes forgets its
    // card. Set and read by the devices on the caller's thread.
    struct CardUse {
        std::string folder;  // "": none
        std::string state;   // what the folder held when the exchange ended (CardFolderState)
    };
    CardUse cardUsedBy(const std::string& line) const {
        const auto it = cardsUsed_.find(line);
        return it == cardsUsed_.end() ? CardUse() : it->second;
    }
    // `use.folder` empty: the line's card is forgotten.
    void cardUsed(const std::string& line, const CardUse& use) {
        if (use.folder.empty())
            cardsUsed_.erase(line);
        else
            cardsUsed_[line] = use;
    }
    void cardTaken(const std::string& line, const std::string& folder) {
        cardTakers_[folder] = line;
        for (auto it = cardsUsed_.begin(); it != cardsUsed_.end();)
            it = it->first != line && it->second.folder == folder ? cardsUsed_.erase(it) : std::next(it);
    }
    // The line that took `folder` last; "" when none did.
    std::string cardTakenBy(const std::string& folder) const {
        const auto it = cardTakers_.find(folder);
        return it == cardTakers_.end() ? std::string() : it->second;
    }

protected:
    DeviceOwner() = default;
    DeviceOwner(const DeviceOwner&) = default;
    DeviceOwner& operator=(const DeviceOwner&) = default;

private:
    std::map<std::string, CardUse> cardsUsed_;        // terminal line -> its card
    std::map<std::string, std::string> cardTakers_;  // card folder -> the line that took it last
};
