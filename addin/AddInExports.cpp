// The three functions through which the host lists and obtains the
// components of an add-in library. Compiled into each add-in's own shared
// library (never into the framework's static library), whose InitAddIns
// registers its classes; the library's export map (or, on Windows,
// dllexport) lets only these and the add-in's own C functions out.
#include "AddInManager.h"

using BaseNativeAPI::host_char;
using BaseNativeAPI::IComponentBase;

namespace {

AddInManager& registry() {
    AddInManager& manager = AddInManager::getSingleton();
    if (!manager.ready())
        InitAddIns(manager);
    return manager;
}

}  // namespace

// The registered class names joined by "|".
ADDIN_EXPORT const host_char* GetClassNames() {
    static const host_char kNone[1] = {0};
    try {
        return registry().getClassNames();
    } catch (...) {
        return kNone;
    }
}

// 1 with the class's object in *pInterface; 0 when *pInterface is already
// set, the name is null or not registered, or the object cannot be made.
ADDIN_EXPORT long GetClassObject(const host_char* wsName, IComponentBase** pInterface) {
    if (pInterface == nullptr || *pInterface != nullptr)
        return 0;
    try {
        if (wsName == nullptr)
            return 0;
        IComponentBase* object = registry().getObject(wsName);
        if (object == nullptr)
            return 0;
        *pInterface = object;
        return 1;
    } catch (...) {
        return 0;
    }
}

// Releases the host's pointer; the object lives on with the library and is
// handed out again by the next GetClassObject.
ADDIN_EXPORT long DestroyObject(IComponentBase** pInterface) {
    if (pInterface == nullptr || *pInterface == nullptr)
        return -1;
    *pInterface = nullptr;
    return 0;
}
