/*
 * Answers from one map of creators: listing the names makes no object, a lookup makes it on first
 * request.
 */
#include "AddInManager.h"

AddInManager& AddInManager::getSingleton() {
    static AddInManager manager;
    return manager;
}

const BaseNativeAPI::host_char* AddInManager::getClassNames() {
    std::wstring joined;
    for (const auto& entry : creators_) {
        if (!joined.empty())
            joined += L'|';
        joined += entry.first;
    }
    // Kept in a member because the returned pointer must outlive this call.
    classNames_ = ConvertToPlatform(joined);
    return classNames_.c_str();
}

BaseNativeAPI::IComponentBase* AddInManager::getObject(const std::wstring& name) {
    auto it = creators_.find(name);
    return it == creators_.end() ? nullptr : it->second->create();
}

BaseNativeAPI::IComponentBase* AddInManager::getObject(const BaseNativeAPI::host_char* name) {
    if (name == nullptr)
        return nullptr;
    // The std::wstring argument selects the overload above; passing name itself would recurse
    // endlessly.
    return getObject(ConvertToWString(HostString(name)));
}
