// The component's methods: description and errors, devices, table transfers
// and the terminal service operations.
#include <array>

#include "CAddInNative.h"
#include "HostValues.h"
#include "StringConvert.h"
#include "common/Common.h"
#include "device/RecordValues.h"
#include "device/commonTermDev.h"

using BaseNativeAPI::host_char;
using BaseNativeAPI::tVariant;

namespace {

const wchar_t* const kDescription =
    L"Драйвер для подключения терминалов Corvane с прошивкой от компании \"Велмора\"";
const wchar_t* const kEquipmentType = L"ТерминалСбораДанных";
const wchar_t* const kDownloadAddress = L"https://velmora.example/support/drivers/";
constexpr long kInterfaceRevision = 1001;

// The built-in field maps: for record field 1..8 the goods field (0 BarCode,
// 1 Name, 6 Price, 7 Quantity; -1 none).
using FieldMap = std::array<std::int32_t, 8>;
constexpr FieldMap kDatabaseMap{0, 1, 6, 7, -1, -1, -1, -1};
constexpr FieldMap kDocumentMap{0, 7, -1, -1, -1, -1, -1, -1};

// A block of host memory holding a text, placed in a host value.
void setHostString(tVariant& value, host_char* block, std::size_t length) {
    value.wstrVal.pwstrVal = block;
    value.wstrVal.wstrLen = static_cast<std::uint32_t>(length);
    value.vt = BaseNativeAPI::VTYPE_PWSTR;
}

void freeHostBlock(BaseNativeAPI::IMemoryManager* memory, host_char* block) {
    void* p = block;
    if (memory != nullptr && p != nullptr)
        memory->FreeMemory(&p);
}

// The device ID of Close and ChooseWQT: the number at the start of the text.
int idOf(const tVariant& param) { return Common::Convert::ToInt(QuorvinHost::textOf(QuorvinHost::readValue(&param))); }

bool markIs(const std::wstring& mark, const wchar_t* word) {
    return Common::StrUtil::CompareNoCase(mark.c_str(), word) == 0;
}

}  // namespace

// ---- description, version, errors, actions

bool CAddInNative::getDescription(tVariant* params, tVariant*) {
    const std::wstring texts[] = {kExtensionName, kDescription, kEquipmentType, kDownloadAddress};
    host_char* blocks[4] = {};
    HostString hostTexts[4];
    for (std::size_t i = 0; i < 4; ++i) {
        hostTexts[i] = ConvertToPlatform(texts[i]);
        blocks[i] = copyToHostMemory(memory_, hostTexts[i]);
        if (blocks[i] == nullptr) {
            for (std::size_t j = 0; j < i; ++j)
                freeHostBlock(memory_, blocks[j]);
            lastError_ = ComponentError::kHostMemory;
            return false;
        }
    }
    setHostString(params[0], blocks[0], hostTexts[0].size());
    setHostString(params[1], blocks[1], hostTexts[1].size());
    setHostString(params[2], blocks[2], hostTexts[2].size());
    putValue(params[3], Variant(kInterfaceRevision));
    putValue(params[4], Variant(false));
    putValue(params[5], Variant(false));
    setHostString(params[6], blocks[3], hostTexts[3].size());
    return true;
}

bool CAddInNative::getVersion(tVariant*, tVariant* result) {
    return putString(*result, kVersion, ComponentError::kHostMemory);
}

// The component's own code with its text, or a device error n with the
// device error text (its code kept when the error happened, so neither a
// device closed since nor another active device changes what is told).
bool CAddInNative::getLastError(tVariant* params, tVariant* result) {
    const int current = lastError_;
    int code = current;
    std::wstring text;
    if (const wchar_t* own = componentErrorText(current)) {
        text = own;
    } else if (current == recordError_.code && !recordError_.text.empty()) {
        code = current - ComponentError::kDevice;
        text = recordError_.text;
    } else {
        code = current - ComponentError::kDevice;
        text = Common::Convert::CP1251ToWide(commonTermDev::getErrorString(code));
    }
    if (!putString(params[0], text, ComponentError::kHostMemoryNames))
        code = ComponentError::kHostMemoryNames;
    putValue(*result, Variant(static_cast<long>(code)));
    return true;
}

bool CAddInNative::getAdditionalActions(tVariant* params, tVariant*) {
    return putString(params[0], std::wstring(), ComponentError::kHostMemory);
}

bool CAddInNative::doAdditionalAction(tVariant*, tVariant*) { return true; }

// ---- devices

bool CAddInNative::open(tVariant* params, tVariant*) {
    if (ports_.ports.empty() && settings_.modelKind != 1) {
        lastError_ = ComponentError::kNoPortList;
        return false;
    }
    const int id = createTerminalDevice();
    if (id < 0)
        return false;
    ITerminalDevice& device = *devices_.at(id);
    auto entry = ports_.ports.find(settings_.selectedPort);
    if (entry == ports_.ports.end())
        entry = ports_.ports.emplace(settings_.selectedPort, std::string()).first;
    device.setPort(entry->second.c_str());
    configure(device, true);
    if (chooseDeviceFlag() && !chooseTerminal(device)) {
        devices_.erase(id);
        return false;
    }
    if (device.initComm() == -1) {
        deviceFailed(device);
        devices_.erase(id);
        return false;
    }
    if (!putString(params[0], std::to_wstring(id), ComponentError::kHostMemory))
        return false;
    activeId_ = id;
    return true;
}

// Releases the device whatever state its connection is in.
bool CAddInNative::close(tVariant* params, tVariant*) {
    const auto it = devices_.find(idOf(params[0]));
    if (it == devices_.end()) {
        lastError_ = ComponentError::kNoDeviceId;
        return false;
    }
    it->second->closeComm();
    if (it->first == uploadDevice_)
        uploadDevice_ = kNoUpload;
    activeId_ = -1;
    devices_.erase(it);
    return true;
}

bool CAddInNative::chooseWQT(tVariant* params, tVariant*) {
    const int id = idOf(params[0]);
    if (findDev(id) == nullptr) {
        if (lastError_ == ComponentError::kNoDevice)
            lastError_ = ComponentError::kNoDeviceId;
        return false;
    }
    activeId_ = id;
    return true;
}

bool CAddInNative::deviceTest(tVariant* params, tVariant*) {
    std::unique_ptr<ITerminalDevice> device = makeDevice();
    if (!device)
        return false;
    device->setNetIfaceIndex(static_cast<unsigned>(settings_.netInterfaceIndex));
    if (ports_.ports.empty() && settings_.modelKind != 1) {
        lastError_ = ComponentError::kNoPortList;
        return false;
    }
    auto entry = ports_.ports.find(settings_.selectedPort);
    if (entry == ports_.ports.end())
        entry = ports_.ports.emplace(settings_.selectedPort, std::string()).first;
    device->setPort(entry->second.c_str());
    configure(*device, false);
    if (chooseDeviceFlag() && !chooseTerminal(*device))
        return false;

    bool ok = device->initComm() == 0;
    if (ok) {
        ok = ping(*device);
        device->closeComm();
    }
    std::wstring text;
    if (ok) {
        text = L"Устройство протестировано успешно.";
    } else {
        deviceFailed(*device);
        const int n = lastError_ - ComponentError::kDevice;
        if (n == DeviceError::kTimeoutNotSent || n == DeviceError::kTimeoutNoReply)
            text = settings_.ir ? L"Терминал выключен или не на подставке."
                                : L"Терминал выключен или не подключен к порту.";
        else
            text = Common::Convert::CP1251ToWide(commonTermDev::getErrorString(n));
    }
    if (!putString(params[0], text, ComponentError::kHostMemory) ||
        !putString(params[1], std::wstring(), ComponentError::kHostMemory))
        return false;
    return ok;
}

// ---- tables

bool CAddInNative::uploadTable(tVariant* params, tVariant*) {
    if (busy_ == Downloading) {
        lastError_ = ComponentError::kBusy;
        return false;
    }
    const int openId = busy_ == Uploading ? uploadDevice_ : kNoUpload;
    busy_ = Uploading;
    uploadDevice_ = kNoUpload;
    Portion portion;
    bool ok = false;
    try {
        ok = uploadPortion(params, portion);
    } catch (...) {
        busy_ = Idle;
        endOpenUpload(openId, portion, false);
        throw;
    }
    const bool continues = ok && portion.open;
    busy_ = continues ? Uploading : Idle;
    if (continues)
        uploadDevice_ = portion.device;
    endOpenUpload(openId, portion, continues);
    return ok;
}

// The exchange that earlier portions left open on one device either goes on
// with this portion or ends now: a portion that fails before its records
// (a wrong type, unreadable XML, an unknown mark) or goes to another device
// ends it, so the next upload never joins the abandoned one. The portion's
// own error stays.
void CAddInNative::endOpenUpload(int openId, const Portion& portion, bool continues) {
    if (openId == kNoUpload || (portion.device == openId && (continues || portion.ended)))
        return;
    const auto it = devices_.find(openId);
    if (it != devices_.end())
        it->second->finish();
}

// The portion's records go to the terminal in the order of the goods XML;
// a record whose mapped goods values are all empty is skipped. A failed
// record ends the terminal's exchange and keeps its own error; one refused
// for a value that would split it is named by its place in the portion and
// its first field.
bool CAddInNative::uploadPortion(tVariant* params, Portion& portion) {
    const Variant id = QuorvinHost::readValue(&params[0]);
    const Variant xml = QuorvinHost::readValue(&params[1]);
    const Variant mark = QuorvinHost::readValue(&params[2]);
    if (!QuorvinHost::isString(id) || !QuorvinHost::isString(xml) || !QuorvinHost::isString(mark)) {
        lastError_ = ComponentError::kWrongType;
        return false;
    }
    const std::wstring markText = QuorvinHost::textOf(mark);
    const bool last = markIs(markText, L"last");
    if (!last && !markIs(markText, L"first") && !markIs(markText, L"regular")) {
        lastError_ = ComponentError::kBadPortion;
        return false;
    }
    const int deviceId = Common::Convert::ToInt(QuorvinHost::textOf(id));
    ITerminalDevice* device = findDev(deviceId);
    if (device == nullptr)
        return false;
    portion.device = deviceId;
    goods_.clearTable();
    if (!goods_.parseTable(QuorvinHost::textOf(xml))) {
        lastError_ = ComponentError::kBadValue;
        return false;
    }
    const int target = static_cast<int>(device->getDestination());
    const bool update = settings_.uploadDatabaseMode == 1;
    device->setDatabaseSeparator(settings_.databaseSeparator);
    device->setDocumentSeparator(settings_.documentSeparator);
    device->setImportPath(settings_.importPath);
    device->setExportPath(settings_.exportPath);
    device->setDbIndex(static_cast<int>(settings_.destination));
    const FieldMap& map = settings_.customFields ? settings_.uploadFieldMap : kDatabaseMap;

    // The record fields of an element (code page 1251) into eight texts;
    // false when every mapped value is empty (no record).
    auto recordOf = [&map](const TableElement& element, auto& fields) {
        bool any = false;
        for (std::size_t f = 0; f < fields.size(); ++f) {
            fields[f].clear();
            if (const std::wstring* value = element.getField(map[f])) {
                fields[f] = Common::Convert::WideToCP1251(*value);
                any = any || !fields[f].empty();
            }
        }
        return any;
    };
    // Every record of the portion is looked at before any is sent: when a
    // value would be read as more fields or records, only that record goes
    // to the device, which refuses it without sending anything (a Windows
    // CE/Android exchange is then dropped whole).
    const std::size_t count = goods_.getTableSize();
    RecordValues::Fields fields;
    std::size_t refused = count;
    for (std::size_t i = 0; i < count && refused == count; ++i) {
        if (recordOf(goods_.at(i), fields) && RecordValues::dosTerminalSplit(fields, settings_.databaseSeparator).found())
            refused = i;
    }
    const std::size_t first = refused < count ? refused : 0;
    const std::size_t end = refused < count ? refused + 1 : count;
    std::vector<std::string> texts(commonTermDev::kFieldCount);
    for (std::size_t i = first; i < end; ++i) {
        if (!recordOf(goods_.at(i), texts))
            continue;
        const bool sent = device->dataToFields(texts) != -1 && device->putRecord(target, update, false) != -1;
        if (!sent || refused < count) {
            if (sent)  // (each road refuses what both roads split at) the portion fails all the same
                lastError_ = ComponentError::kDevice + DeviceError::kValueSplitsRecord;
            else
                recordFailed(*device, i + 1, texts[0]);
            portion.ended = true;
            device->finish();
            goods_.clearTable();
            return false;
        }
    }
    goods_.clearTable();
    if (!last) {
        portion.open = true;
        return true;
    }
    portion.ended = true;
    if (device->finish() == -1) {
        deviceFailed(*device);
        return false;
    }
    return true;
}

bool CAddInNative::downloadTable(tVariant* params, tVariant*) {
    if (busy_ == Uploading) {
        lastError_ = ComponentError::kBusy;
        return false;
    }
    busy_ = Downloading;
    const bool ok = downloadRecords(params);
    busy_ = Idle;
    return ok;
}

// Every record of the source becomes an element of the table XML; the XML
// is in host memory before the terminal's table is cleared, so a table is
// never cleared without reaching the host.
bool CAddInNative::downloadRecords(tVariant* params) {
    ITerminalDevice* device = deviceParameter(params[0]);
    if (device == nullptr)
        return false;
    const int source = static_cast<int>(device->getSource());
    device->setDatabaseSeparator(settings_.databaseSeparator);
    device->setDocumentSeparator(settings_.documentSeparator);
    device->setImportPath(settings_.importPath);
    device->setExportPath(settings_.exportPath);
    device->setDbIndex(static_cast<int>(settings_.source));
    const bool database = settings_.source >= 1 && settings_.source <= 5;
    const FieldMap& map = settings_.customFields ? settings_.downloadFieldMap : database ? kDatabaseMap : kDocumentMap;

    Table table;
    std::vector<std::string> texts(commonTermDev::kFieldCount);
    int more = 0;
    do {
        more = device->getRecord(source);
        if (more == -1 || device->dataFromFields(texts) == -1) {
            deviceFailed(*device);
            return false;
        }
        auto element = std::make_unique<TableElement>(false);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (texts[i].empty())
                element->setField(map[i], std::wstring());
            else
                element->setField(map[i], Common::Convert::CP1251ToWide(texts[i]));
        }
        table.addElement(std::move(element));
    } while (more == 1);

    std::wstring xml;
    table.createTable(xml);
    const HostString hostXml = ConvertToPlatform(xml);
    host_char* block = copyToHostMemory(memory_, hostXml);
    if (block == nullptr) {
        lastError_ = ComponentError::kHostMemory;
        return false;
    }
    if (settings_.clearAfterDownload && device->clearTable(source) == -1) {
        freeHostBlock(memory_, block);
        deviceFailed(*device);
        return false;
    }
    setHostString(params[1], block, hostXml.size());
    return true;
}

bool CAddInNative::clearTable(tVariant* params, tVariant*) {
    ITerminalDevice* device = deviceParameter(params[0]);
    if (device == nullptr)
        return false;
    device->setDbIndex(static_cast<int>(device->getSink()));
    if (device->clearTable(static_cast<int>(device->getSink())) == -1) {
        deviceFailed(*device);
        return false;
    }
    return true;
}

// ---- terminal service

bool CAddInNative::getFreeMemory(tVariant* params, tVariant*) {
    ITerminalDevice* device = deviceParameter(params[0]);
    if (device == nullptr)
        return false;
    const int free = device->getFreeMemory();
    if (free == -1) {
        deviceFailed(*device);
        return false;
    }
    putValue(params[1], Variant(static_cast<long>(free)));
    return true;
}

bool CAddInNative::getSerialNumber(tVariant* params, tVariant*) {
    ITerminalDevice* device = deviceParameter(params[0]);
    if (device == nullptr)
        return false;
    std::string serial;
    if (device->getSN(serial) == -1) {
        deviceFailed(*device);
        return false;
    }
    return putString(params[1], Common::Convert::CP1251ToWide(serial), ComponentError::kHostMemory);
}

bool CAddInNative::getTime(tVariant* params, tVariant*) {
    ITerminalDevice* device = deviceParameter(params[0]);
    if (device == nullptr)
        return false;
    std::string clock;
    if (device->getTime(clock) == -1) {
        deviceFailed(*device);
        return false;
    }
    return putString(params[1], Common::Convert::CP1251ToWide(clock), ComponentError::kHostMemory);
}

bool CAddInNative::updateTime(tVariant* params, tVariant*) {
    ITerminalDevice* device = deviceParameter(params[0]);
    if (device == nullptr)
        return false;
    if (device->updateTime() == -1) {
        deviceFailed(*device);
        return false;
    }
    return true;
}

bool CAddInNative::checkVersion(tVariant* params, tVariant*) {
    ITerminalDevice* device = deviceParameter(params[0]);
    if (device == nullptr)
        return false;
    if (device->checkVersion() == -1) {
        deviceFailed(*device);
        return false;
    }
    return true;
}

bool CAddInNative::clearDBField(tVariant* params, tVariant*) {
    ITerminalDevice* device = deviceParameter(params[0]);
    if (device == nullptr)
        return false;
    const auto database = QuorvinHost::integerOf(QuorvinHost::readValue(&params[1]));
    const auto field = QuorvinHost::integerOf(QuorvinHost::readValue(&params[2]));
    if (!database || !field) {
        lastError_ = ComponentError::kWrongType;
        return false;
    }
    if (device->clearDBField(*database, *field) == -1) {
        deviceFailed(*device);
        return false;
    }
    return true;
}
