// Base of every host-visible class T. It implements the host's component
// interfaces entirely from T's ClassMetadata, dispatches host calls to T's
// member functions, keeps the last error and the message language, and turns
// every exception into an error record instead of letting it reach the host.
//
// A class T supplies:
//   static std::wstring registeredName();               // e.g. L"Tamsel"
//   static void getMetadata(ClassMetadata<T>& metadata); // its methods and properties
// and derives publicly from AddInObject<T>.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "ClassMetadata.h"
#include "StringConvert.h"
#include "Variant.h"
#include "hostapi/HostApi.h"

template <class T>
class AddInObject : public BaseNativeAPI::IComponentBase {
public:
    using host_char = BaseNativeAPI::host_char;
    using tVariant = BaseNativeAPI::tVariant;

    AddInObject() = default;
    AddInObject(const AddInObject&) = delete;
    AddInObject& operator=(const AddInObject&) = delete;
    virtual ~AddInObject() = default;

    // ---- IInitDoneBase
    bool ADDIN_API Init(void* disp) override {
        metadata();
        connection_ = static_cast<BaseNativeAPI::IAddInDefBase*>(disp);
        return connection_ != nullptr;
    }
    bool ADDIN_API setMemManager(void* mem) override {
        metadata();
        memoryManager_ = static_cast<BaseNativeAPI::IMemoryManager*>(mem);
        return memoryManager_ != nullptr;
    }
    long ADDIN_API GetInfo() override {
        metadata();
        return 2000;
    }
    void ADDIN_API Done() override { metadata(); }

    // ---- ILanguageExtenderBase
    bool ADDIN_API RegisterExtensionAs(host_char** wsExtensionName) override {
        const HostString& name = metadata().name();
        if (wsExtensionName == nullptr)
            return false;
        host_char* copy = copyToHostMemory(memoryManager_, name);
        if (copy == nullptr)
            return false;
        *wsExtensionName = copy;
        return true;
    }

    long ADDIN_API GetNProps() override { return static_cast<long>(metadata().properties().size()); }

    long ADDIN_API FindProp(const host_char* wsPropName) override {
        return findByName(metadata().properties(), wsPropName);
    }

    const host_char* ADDIN_API GetPropName(long lPropNum, long lPropAlias) override {
        const auto& properties = metadata().properties();
        if (!inRange(lPropNum, properties.size()))
            return nullptr;
        const auto& p = properties[static_cast<std::size_t>(lPropNum)];
        return copyToHostMemory(memoryManager_, lPropAlias != 0 ? p.localName : p.name);
    }

    bool ADDIN_API GetPropVal(const long lPropNum, tVariant* pvarPropVal) override {
        const auto& properties = metadata().properties();
        if (!inRange(lPropNum, properties.size()))
            return false;
        const auto& p = properties[static_cast<std::size_t>(lPropNum)];
        if (p.getter == nullptr)
            return false;
        try {
            const Variant value = (self()->*p.getter)();
            packVariant(value, pvarPropVal, memoryManager_);
            return true;
        } catch (...) {
            handleExternalException();
            return false;
        }
    }

    bool ADDIN_API SetPropVal(const long lPropNum, tVariant* varPropVal) override {
        const auto& properties = metadata().properties();
        if (!inRange(lPropNum, properties.size()))
            return false;
        const auto& p = properties[static_cast<std::size_t>(lPropNum)];
        if (p.setter == nullptr)
            return false;
        try {
            (self()->*p.setter)(Variant(extractVariant(varPropVal)));
            return true;
        } catch (...) {
            handleExternalException();
            return false;
        }
    }

    bool ADDIN_API IsPropReadable(const long lPropNum) override { return propertyAccess(lPropNum, 1); }
    bool ADDIN_API IsPropWritable(const long lPropNum) override { return propertyAccess(lPropNum, 2); }

    long ADDIN_API GetNMethods() override { return static_cast<long>(metadata().functions().size()); }

    long ADDIN_API FindMethod(const host_char* wsMethodName) override {
        return findByName(metadata().functions(), wsMethodName);
    }

    const host_char* ADDIN_API GetMethodName(const long lMethodNum, const long lMethodAlias) override {
        const auto& functions = metadata().functions();
        if (!inRange(lMethodNum, functions.size()))
            return nullptr;
        const auto& f = functions[static_cast<std::size_t>(lMethodNum)];
        return copyToHostMemory(memoryManager_, lMethodAlias != 0 ? f.localName : f.name);
    }

    long ADDIN_API GetNParams(const long lMethodNum) override {
        const auto& functions = metadata().functions();
        if (!inRange(lMethodNum, functions.size()))
            return 0;
        return functions[static_cast<std::size_t>(lMethodNum)].paramCount;
    }

    // Required parameters have no default (empty value); the optional ones at
    // the end, and every index past them, answer the error value, which
    // arrives in the method as Undefined when the host omits the parameter.
    bool ADDIN_API GetParamDefValue(const long lMethodNum, const long lParamNum,
                                    tVariant* pvarParamDefValue) override {
        const auto& functions = metadata().functions();
        if (!inRange(lMethodNum, functions.size()) || pvarParamDefValue == nullptr)
            return false;
        const auto& f = functions[static_cast<std::size_t>(lMethodNum)];
        const bool required = lParamNum < f.paramCount - f.optionalCount;
        pvarParamDefValue->vt = required ? BaseNativeAPI::VTYPE_EMPTY : BaseNativeAPI::VTYPE_ERROR;
        return true;
    }

    bool ADDIN_API HasRetVal(const long) override {
        metadata();
        return true;
    }

    // Every method is called as a function.
    bool ADDIN_API CallAsProc(const long, tVariant*, const long) override {
        metadata();
        return false;
    }

    // The dispatcher: refuses an unknown method or a parameter count other
    // than the registered one (nothing recorded, nothing called); converts the
    // host's values, calls the member function, writes back only the
    // parameters whose content the method replaced, then the result. Any
    // exception becomes the last error and is reported to the host.
    bool ADDIN_API CallAsFunc(const long lMethodNum, tVariant* pvarRetValue, tVariant* paParams,
                              const long lSizeArray) override {
        const auto& functions = metadata().functions();
        if (!inRange(lMethodNum, functions.size()))
            return false;
        const auto& f = functions[static_cast<std::size_t>(lMethodNum)];
        if (lSizeArray != f.paramCount)
            return false;
        try {
            VariantParameters params;
            for (long i = 0; i < lSizeArray; ++i)
                params.add(Variant(extractVariant(paParams != nullptr ? &paParams[i] : nullptr)));
            const Variant result = (self()->*f.method)(params);
            for (long i = 0; i < lSizeArray; ++i) {
                if (params.changed(static_cast<std::size_t>(i)))
                    packVariant(params[static_cast<std::size_t>(i)], &paParams[i], memoryManager_);
            }
            packVariant(result, pvarRetValue, memoryManager_);
            return true;
        } catch (...) {
            handleExternalException();
            return false;
        }
    }

    // ---- LocaleBase
    // Messages are Russian when the host's locale begins with "ru".
    void ADDIN_API SetLocale(const host_char* loc) override {
        metadata();
        if (loc == nullptr)
            return;
        HostString prefix;
        for (std::size_t i = 0; i < 2 && loc[i] != 0; ++i)
            prefix.push_back(loc[i]);
        russianMessages_ = ConvertToWString(prefix) == L"ru";
    }

    // The class table, filled by T::getMetadata on first use; shared by every
    // object of T and kept until the library is unloaded.
    static const ClassMetadata<T>& metadata() {
        static const ClassMetadata<T> table = [] {
            ClassMetadata<T> filled(T::registeredName());
            T::getMetadata(filled);
            return filled;
        }();
        return table;
    }

protected:
    // ---- for the host class
    long lastErrorCode() const { return lastErrorCode_; }
    const std::wstring& lastErrorText() const { return lastErrorText_; }
    void setLastError(long code, std::wstring text) {
        lastErrorCode_ = code;
        lastErrorText_ = std::move(text);
    }
    void clearLastError() { setLastError(0, std::wstring()); }

    bool russianMessages() const { return russianMessages_; }
    void setRussianMessages(bool russian) { russianMessages_ = russian; }

    BaseNativeAPI::IAddInDefBase* connection() const { return connection_; }
    BaseNativeAPI::IMemoryManager* memoryManager() const { return memoryManager_; }

    // Reports an error to the host (kind "info", the class's registered name
    // as the source); nothing without a connection.
    bool sendError(const std::wstring& text, long code) {
        if (connection_ == nullptr)
            return false;
        const HostString hostText = ConvertToPlatform(text);
        return connection_->AddError(BaseNativeAPI::ADDIN_E_INFO, metadata().name().c_str(), hostText.c_str(), code);
    }

    // Offers the host an external event. The three texts go to the host in its
    // UTF-16 form, each with its terminating zero in a block from the host's
    // memory manager. The host copies them during the call; the blocks are
    // released afterwards, whatever the host answered. False without a
    // connection, when a block cannot be had (nothing is sent then) or when
    // the host does not take the event.
    bool sendExternalEvent(const std::wstring& source, const std::wstring& message, const std::wstring& data) {
        if (connection_ == nullptr)
            return false;
        HostString hostTexts[3];
        try {
            hostTexts[0] = ConvertToPlatform(source);
            hostTexts[1] = ConvertToPlatform(message);
            hostTexts[2] = ConvertToPlatform(data);
        } catch (const std::bad_alloc&) {
            return false;
        }
        host_char* texts[3] = {copyToHostMemory(memoryManager_, hostTexts[0]),
                               copyToHostMemory(memoryManager_, hostTexts[1]),
                               copyToHostMemory(memoryManager_, hostTexts[2])};
        const bool complete = texts[0] != nullptr && texts[1] != nullptr && texts[2] != nullptr;
        const bool taken = complete && connection_->ExternalEvent(texts[0], texts[1], texts[2]);
        for (host_char* text : texts) {
            void* block = text;
            if (block != nullptr)
                memoryManager_->FreeMemory(&block);
        }
        return taken;
    }

    // Called only inside a catch block: classifies the exception in flight,
    // keeps it as the last error (111 with its text, 666 for anything that is
    // neither a wide string nor a std::exception) and reports it to the host.
    void handleExternalException() noexcept {
        try {
            long code = 666;
            std::wstring text = L"<unknown error>";
            try {
                throw;
            } catch (const std::wstring& thrown) {
                code = 111;
                text = thrown;
            } catch (const std::exception& e) {
                code = 111;
                text.clear();
                for (const char* p = e.what(); p != nullptr && *p != 0; ++p)
                    text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
            } catch (...) {
            }
            // Through T, which may guard its last error with a lock of its own.
            self()->setLastError(code, text);
            sendError(text, code);
        } catch (...) {
        }
    }

private:
    T* self() { return static_cast<T*>(this); }

    static bool inRange(long index, std::size_t count) {
        return static_cast<unsigned long>(index) < count;  // a negative index is out of range
    }

    // First entry whose English name, else whose Russian name, matches.
    template <class Entries>
    static long findByName(const Entries& entries, const host_char* name) {
        if (name == nullptr)
            return -1;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (IsEqualIgnoreCase(entries[i].name, name) || IsEqualIgnoreCase(entries[i].localName, name))
                return static_cast<long>(i);
        }
        return -1;
    }

    bool propertyAccess(long index, int bit) {
        const auto& properties = metadata().properties();
        return inRange(index, properties.size()) && (properties[static_cast<std::size_t>(index)].access & bit) != 0;
    }

    long lastErrorCode_ = 0;
    std::wstring lastErrorText_;
    bool russianMessages_ = false;
    BaseNativeAPI::IAddInDefBase* connection_ = nullptr;
    BaseNativeAPI::IMemoryManager* memoryManager_ = nullptr;
};
