// A small add-in built on the framework for the test host: methods that
// return each kind of value, write out-parameters, fail in each way the
// dispatcher handles, send an external event, and a few properties.
#include <stdexcept>
#include <string>

#include "AddInManager.h"
#include "AddInObject.h"

namespace {

// Turns a value into text that names its type, so a test can tell which type the dispatcher
// delivered: the number 5 gives "long:5", and 1.5 gives "double:1.500000". A type not asked about
// here ends as "none".
std::wstring describe(const Variant& v) {
    if (v.holds<long>())
        return L"long:" + std::to_wstring(v.getValue<long>());
    if (v.holds<double>())
        return L"double:" + std::to_wstring(v.getValue<double>());
    if (v.holds<bool>())
        return v.getValue<bool>() ? L"bool:true" : L"bool:false";
    if (v.holds<Undefined>())
        return L"undefined";
    // The length stands before the text, as in "wstring:2:ab", so a lost or added character shows
    // even where the text looks the same.
    if (v.holds<std::wstring>())
        return L"wstring:" + std::to_wstring(v.getValue<std::wstring>().size()) + L":" + v.getValue<std::wstring>();
    return L"none";
}

}  // namespace

// Each handler shows the dispatcher one kind of result, out-parameter or failure. The state lasts
// as long as the object: the call tally, the counter property and the last error kept by the base
// class.
class SampleAddIn final : public AddInObject<SampleAddIn> {
public:
    static std::wstring registeredName() { return L"SampleAddIn"; }

    // The order is part of what the tests check: GetVersion must stay at method index 0, and
    // Counter, Title and Sink at property indexes 0, 1 and 2. New entries belong at the end, and a
    // new method also changes the expected count of 15.
    static void getMetadata(ClassMetadata<SampleAddIn>& m) {
        m.addFunction(L"GetVersion", L"ПолучитьНомерВерсии", 0, &SampleAddIn::getVersion);
        m.addFunction(L"Add", L"Сложить", 2, &SampleAddIn::add);
        m.addFunction(L"Describe", L"Описать", 1, &SampleAddIn::describeParam);
        m.addFunction(L"Exclaim", L"Воскликнуть", 2, &SampleAddIn::exclaim);
        m.addFunction(L"Reassign", L"Переприсвоить", 1, &SampleAddIn::reassign);
        m.addFunction(L"ThrowWide", L"ИсключениеТекстом", 0, &SampleAddIn::throwWide);
        m.addFunction(L"ThrowOther", L"ИсключениеЧислом", 0, &SampleAddIn::throwOther);
        m.addFunction(L"Optional", L"Необязательный", 2, &SampleAddIn::optional, 1);
        m.addFunction(L"GetLastError", L"ПолучитьОшибку", 1, &SampleAddIn::getLastError);
        m.addFunction(L"Fail", L"Отказать", 2, &SampleAddIn::fail);
        m.addFunction(L"IsRussian", L"ПоРусски", 0, &SampleAddIn::isRussian);
        m.addFunction(L"Nothing", L"Ничего", 0, &SampleAddIn::nothing);
        m.addFunction(L"GetXml", L"ПолучитьXml", 0, &SampleAddIn::getXml);
        m.addFunction(L"Calls", L"Вызовы", 0, &SampleAddIn::calls);
        m.addFunction(L"Notify", L"Оповестить", 3, &SampleAddIn::notify);

        // The setter comes before the getter; a property that lacks one passes a null pointer
        // there and the matching access mode.
        m.addProperty(L"Counter", L"Счетчик", &SampleAddIn::setCounter, &SampleAddIn::getCounter,
                      ClassMetadata<SampleAddIn>::ReadWrite);
        m.addProperty(L"Title", L"Заголовок", nullptr, &SampleAddIn::getTitle, ClassMetadata<SampleAddIn>::Readable);
        m.addProperty(L"Sink", L"Приемник", &SampleAddIn::setSink, nullptr, ClassMetadata<SampleAddIn>::Writable);
    }

private:
    // The comma operator runs count() first and then yields the right-hand value as the result;
    // the other one-line handlers use the same form.
    Variant getVersion(VariantParameters&) { return count(), Variant(L"1.0.0"); }

    Variant add(VariantParameters& p) {
        count();
        // Drops an error left by an earlier Fail, so that GetLastError after a successful Add does
        // not report it.
        clearLastError();
        return p[0].getValue<long>() + p[1].getValue<long>();
    }

    Variant describeParam(VariantParameters& p) { return count(), describe(p[0]); }

    // Parameter 1 becomes parameter 0 with "!" added; parameter 0 is only read.
    Variant exclaim(VariantParameters& p) {
        count();
        p[1] = p[0].getValue<std::wstring>() + L"!";
        return true;
    }

    // Assigns the parameter the value it already has.
    Variant reassign(VariantParameters& p) {
        count();
        p[0] = p[0].getValue<std::wstring>();
        return Undefined();
    }

    Variant throwWide(VariantParameters&) {
        count();
        // A bare std::wstring does not derive from std::exception, so a handler for that base
        // class does not catch it.
        throw std::wstring(L"Сбой: wide failure");
    }

    Variant throwOther(VariantParameters&) {
        count();
        // An int carries no text, so whoever catches it has no message to pass on.
        throw 42;
    }

    // Reports only the second parameter; the first is ignored.
    Variant optional(VariantParameters& p) { return count(), describe(p[1]); }

    Variant getLastError(VariantParameters& p) {
        count();
        // Two answers in one call: the text goes out through the parameter, the code is the
        // result. The error is not cleared here.
        p[0] = lastErrorText();
        return lastErrorCode();
    }

    // Fails without an exception: the code and text given by the caller are stored for
    // GetLastError, and the result is false.
    Variant fail(VariantParameters& p) {
        count();
        setLastError(p[0].getValue<long>(), p[1].getValue<std::wstring>());
        return false;
    }

    Variant isRussian(VariantParameters&) { return count(), russianMessages(); }
    // An empty Variant, unlike the explicit Undefined that Reassign returns.
    Variant nothing(VariantParameters&) { return count(), Variant(); }
    // A narrow string, where the other text results are wide.
    Variant getXml(VariantParameters&) { return count(), Variant(std::string("<Table/>")); }
    // Does not count itself, so asking leaves the tally alone: after GetVersion and Add it gives
    // 2, however often it is asked.
    Variant calls(VariantParameters&) { return calls_; }

    // An external event with the three texts; the host's answer is the result.
    Variant notify(VariantParameters& p) {
        count();
        return sendExternalEvent(p[0].getValue<std::wstring>(), p[1].getValue<std::wstring>(),
                                 p[2].getValue<std::wstring>());
    }

    // The property accessors do not call count(), so the tally covers methods only.
    void setCounter(Variant v) { counter_ = v.getValue<long>(); }
    Variant getCounter() { return counter_; }
    Variant getTitle() { return std::wstring(L"Образец"); }
    // Takes the value and drops it; the property is there to be writable but not readable.
    void setSink(Variant) {}

    void count() { ++calls_; }

    long calls_ = 0;
    long counter_ = 0;
};

// A second class, so that the registry holds more than one.
class Probe final : public AddInObject<Probe> {
public:
    static std::wstring registeredName() { return L"Probe"; }
    // Ping has to be the first and only method, since the slot test expects index 0 and a count of
    // 1.
    static void getMetadata(ClassMetadata<Probe>& m) { m.addFunction(L"Ping", L"Пинг", 0, &Probe::ping); }

private:
    Variant ping(VariantParameters&) { return std::wstring(L"pong"); }
};

// The tests create both classes by their registered names, so each needs its registration here.
void InitAddIns(AddInManager& manager) {
    manager.registerObject<SampleAddIn>();
    manager.registerObject<Probe>();
}
