// The settings XML that GetParameters gives the host: four pages of the
// driver's settings with their captions, types, defaults and choice lists.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Serial {
struct PortInfo;
}
struct _net_interface;

// The settings XML for the given serial ports (split into ordinary and RDP
// ports by their hardware id) and local network interfaces (`count` records;
// the first with an empty address ends the list). Everything else is constant.
// Port and interface names are escaped for XML. Logs each port found (source
// "GetParameters").
std::wstring buildSettingsXml(const std::vector<Serial::PortInfo>& ports, const _net_interface* interfaces,
                              std::size_t count);

// The settings XML for this computer now: its serial ports and the interface
// table `net_iface`, refilled through the platform tools.
std::wstring currentSettingsXml();
