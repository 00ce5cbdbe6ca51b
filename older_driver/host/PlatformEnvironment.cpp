// What the component takes from the platform in the library's build: the
// serial port scan, the two kinds of device and the local network interfaces
// (through the process's platform tools, into the process's interface table).
#include <cstring>

#include "CAddInNative.h"
#include "LanDevice/Itools.h"
#include "device/TerminalDevice.h"
#include "device/TerminalDeviceWinCe_wi_fi.h"
#include "serial/FindWQT.h"

namespace {

std::string fieldText(const char* field, std::size_t size) {
    const void* end = std::memchr(field, 0, size);
    return std::string(field, end != nullptr ? static_cast<const char*>(end) - field : size);
}

}  // namespace

CAddInNative::Environment CAddInNative::platformEnvironment() {
    Environment environment;
    environment.scanPorts = [](std::vector<std::string>& list) { return FindWQT(list); };
    environment.makeDevice = [](int kind) -> std::unique_ptr<ITerminalDevice> {
        if (kind == 0)
            return std::make_unique<TerminalDevice>();
        if (kind == 1)
            return std::make_unique<TerminalDeviceWinCe_wi_fi>();
        return nullptr;
    };
    environment.listInterfaces = [] {
        std::vector<NetInterfaceChoice> choices;
        PltTools::Itools* tools = GetTools();
        if (tools == nullptr)
            return choices;
        tools->GetNetInterfaces(net_iface.data(), static_cast<int>(sizeof net_iface));
        for (const _net_interface& record : net_iface) {
            if (record.ip[0] == 0)
                break;
            choices.push_back({fieldText(record.name, sizeof record.name), fieldText(record.ip, sizeof record.ip)});
        }
        return choices;
    };
    return environment;
}
