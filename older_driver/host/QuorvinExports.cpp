// The three functions through which the host lists, makes and releases the
// components of the older driver's library. Each GetClassObject makes a new
// component; DestroyObject deletes it.
#include <memory>

#include "CAddInNative.h"
#include "StringConvert.h"

using BaseNativeAPI::host_char;
using BaseNativeAPI::IComponentBase;

ADDIN_EXPORT const host_char* GetClassNames() {
    static const HostString names = ConvertToPlatform(L"CAddInNative");
    return names.c_str();
}

// The name is not looked at. 0 when the slot already holds an object (nothing
// is made) or there is no memory for one.
ADDIN_EXPORT long GetClassObject(const host_char*, IComponentBase** pInterface) {
    if (pInterface == nullptr || *pInterface != nullptr)
        return 0;
    try {
        *pInterface = std::make_unique<CAddInNative>(CAddInNative::platformEnvironment()).release();
        return 1;
    } catch (...) {
        return 0;
    }
}

// Deletes the object in the slot (through its own class, never through an
// interface of the host) and empties the slot; -1 for an empty slot.
ADDIN_EXPORT long DestroyObject(IComponentBase** pInterface) {
    if (pInterface == nullptr || *pInterface == nullptr)
        return -1;
    std::unique_ptr<CAddInNative> object(static_cast<CAddInNative*>(*pInterface));
    *pInterface = nullptr;
    return 0;
}
