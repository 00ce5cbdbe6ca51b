// What a terminal connection (Device) needs of the driver object that owns it:
// a place to record its errors, the language of the texts, and the database
// locations that the LAN search has seen for LAN terminals.
//
// The driver object `Tamsel` implements this interface; Device finds it through
// the add-in registry by the class name "Tamsel". Keeping Device on this small
// interface lets the terminal link be built and tested without the host object.
#pragma once

#include <optional>
#include <string>
#include <utility>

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

    // The terminal's card folder that a device of this owner found (it
    // appeared after the terminal was told to show its card) and used whole
    // on its last exchange with a card; empty when that exchange failed or
    // none was made. A card the system keeps mounted is taken again by it
    // (CardStillShown). Set and read by the devices on the caller's thread.
    const std::string& cardFolderUsedLast() const { return cardFolderUsedLast_; }
    void setCardFolderUsedLast(std::string folder) { cardFolderUsedLast_ = std::move(folder); }

protected:
    DeviceOwner() = default;
    DeviceOwner(const DeviceOwner&) = default;
    DeviceOwner& operator=(const DeviceOwner&) = default;

private:
    std::string cardFolderUsedLast_;
};
