// Task and firmware transfer started from the host.
//
// The additional actions for DOS terminals, offered in the host's equipment
// settings: send a task file, read the task back into a file, send a firmware
// file. Each asks for the file in a file dialog and runs one transfer on a
// connection of its own, made from the settings and closed again; the device
// map and the current device are not touched.
//
// The WQT methods WQTUploadTask, WQTDownloadTask and WQTUploadFirmware run
// the same transfers on the current device with a path the caller gives.
#include <memory>
#include <string>

#include "Tamsel.h"
#include "driver/host/TamselLog.h"
#include "addin/DebugLogger.h"
#include "addin/StringConvert.h"

using DebugLoggerNameSpace::DebugLogger;
using Profiler = TamselProfiler;

namespace {

constexpr long kActionError = 1000;
constexpr long kActionTimeoutMs = 100;  // serial time-out of the action's connection

const wchar_t* const kActionsXml =
    L"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    L"<Actions>\n"
    L"\t<Action Name=\"UploadTask\" Caption=\"Загрузить задачу в ТСД\"/>\n"
    L"\t<Action Name=\"DownloadTask\" Caption=\"Выгрузить задачу из ТСД\"/>\n"
    L"\t<Action Name=\"UploadFirmware\" Caption=\"Загрузить прошивку в ТСД\"/>\n"
    L"</Actions>\n";

// The action's own connection: the serial settings of the settings pages, and
// also the terminal family and the relay address, so a model-0 terminal gets
// its own firmware pieces and a port "ZRC" reaches the relay.
std::unique_ptr<Device> actionDevice(const DriverSettings& s, DeviceOwner* owner) {
    auto device = std::make_unique<Device>();
    device->setOwner(owner);
    device->setPort(s.COMPort, s.BaudRate, kActionTimeoutMs);
    device->setUseIR(s.UseIR);
    device->setDBDest(s.DBDest);
    device->setDBSrc(s.DBSrc);
    device->setIgnoreSD(s.ignoreSD);
    device->setChooseBeforeExchange(s.ChooseBeforeExchange);
    device->setClearOnUpload(s.ClearOnUploadFD);
    device->setResizeOnUpload(s.ResizeDataOnUpload);
    device->setCustomFields(s.CustomFields);
    device->setUploadField(s.UF.data());
    device->setDownloadField(s.DF.data());
    device->setModel(s.DeviceModel);
    device->setRDPAddr(s.RDPServerAddr);
    device->setRDPPort(s.RDPServerPort);
    return device;
}

bool hasTaskExtension(const std::string& path) {
    static const char* const kExtensions[] = {".DKX", ".dkx", ".Q85", ".q85"};
    for (const char* ext : kExtensions) {
        const std::string e(ext);
        if (path.size() >= e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0) return true;
    }
    return false;
}

}  // namespace

void Tamsel::setFileDialogs(FileDialogs dialogs) { fileDialogs_ = std::move(dialogs); }

Variant Tamsel::GetAdditionalActions(VariantParameters& params) {
    Profiler profiler("GetAdditionalActions");
    clearLastError();
    params[0] = std::wstring(kActionsXml);
    return Variant(true);
}

Variant Tamsel::DoAdditionalAction(VariantParameters& params) {
    Profiler profiler("DoAdditionalAction");
    clearLastError();

    if (!settings.configured) {
        setLastError(kActionError, L"Компонента не настроена. (Нажмите \"Тест устройства\")");
        tamselLog("DoAdditionalAction", '!', "%s", "AddIn not configured");
        return Variant(false);
    }
    if (settings.DeviceModel > 1) {
        setLastError(kActionError, L"Доступно только для DOS терминалов.");
        return Variant(false);
    }

    const std::string action = StringConvert::UnicodeToAnsi(params[0].getValue<std::wstring>());
    tamselLog("DoAdditionalAction", ' ', "Action: %s", action.c_str());
    if (action != "UploadTask" && action != "UploadFirmware" && action != "DownloadTask") return Variant(false);

    std::unique_ptr<Device> device = actionDevice(settings, this);
    if (!device->openPort()) {
        setLastError(kActionError, L"Не удалось открыть порт.");
        return Variant(false);
    }

    tamselLog("DoAdditionalAction", ' ', "Check action [%s]", action.c_str());
    const bool firmware = action == "UploadFirmware";
    const bool download = action == "DownloadTask";
    const FileDialogs::Dialog& dialog = download ? fileDialogs_.save : fileDialogs_.open;
    const FileChoice choice = dialog ? dialog(firmware ? "SHX" : "DKX,Q85") : FileChoice{};

    bool result = false;
    if (choice.result == FileChoice::Chosen) {
        if (firmware) {
            settings.FirmwareFile = choice.path;
            result = device->uploadFirmware(choice.path);
        } else if (download) {
            std::string path = choice.path;
            if (!hasTaskExtension(path)) path += ".DKX";
            settings.TaskDownloadFile = path;
            result = device->downloadTask(path);
        } else {
            settings.TaskUploadFile = choice.path;
            result = device->uploadTask(choice.path);
        }
    } else if (choice.result == FileChoice::Cancelled) {
        setLastError(kActionError, L"Отменено пользователем.");
    } else {
        // No window could be shown: the operator learns why.
        tamselLog("DoAdditionalAction", 'E', "File dialog failed: %s", choice.error.c_str());
        const std::wstring reason = StringConvert::AnsiToUnicode(choice.error);
        setLastError(kActionError, L"Не удалось открыть диалог выбора файла." + (reason.empty() ? L"" : L" " + reason));
    }

    device->closePort();
    return Variant(result);
}

// ---------------------------------------------------------------- WQT methods

namespace {

// The current device (pinged, reconnected when silent) and the path of
// parameter 0 in UTF-8; false (error 77 stored) without a current device.
Variant onCurrentDevice(Tamsel& driver, VariantParameters& params, bool (Device::*transfer)(const std::string&)) {
    const std::string path = StringConvert::UnicodeToUtf8(params[0].getValue<std::wstring>());
    Device* device = nullptr;
    if (!driver.getCurrentDevice(device, false)) return Variant(false);
    return Variant((device->*transfer)(path));
}

}  // namespace

Variant Tamsel::WQTUploadFirmware(VariantParameters& params) {
    Profiler profiler("WQTUploadFirmware");
    clearLastError();
    return onCurrentDevice(*this, params, &Device::uploadFirmware);
}

Variant Tamsel::WQTUploadTask(VariantParameters& params) {
    Profiler profiler("WQTUploadTask");
    clearLastError();
    return onCurrentDevice(*this, params, &Device::uploadTask);
}

Variant Tamsel::WQTDownloadTask(VariantParameters& params) {
    Profiler profiler("WQTDownloadTask");
    clearLastError();
    return onCurrentDevice(*this, params, &Device::downloadTask);
}
