// The older driver's library loaded as the host loads it: its exports, the
// component's interface, the method table in both languages, the call
// dispatch, the last error and the host memory it uses.
#include <clocale>
#include <cstring>

#include "QuorvinHostRig.h"

using namespace qvhost;
using testhost::toHost;

namespace {

// What a method must look like from outside: its two names and its parameter count. The number of
// a method is not stored, because it is the row's index in kMethods.
struct MethodRow {
    const char16_t* english;
    const char16_t* russian;
    long params;
};
// The order is part of the expectation: InterfaceOfTheComponent looks a name up and wants its row
// index back, so Open in the sixth row must be method 5. Inserting or moving a row changes the
// expected number of the rows after it.
const MethodRow kMethods[] = {
    {u"GetDescription", u"ПолучитьОписание", 7},
    {u"GetVersion", u"ПолучитьНомерВерсии", 0},
    {u"GetLastError", u"ПолучитьОшибку", 1},
    {u"GetParameters", u"ПолучитьПараметры", 1},
    {u"SetParameter", u"УстановитьПараметр", 2},
    {u"Open", u"Подключить", 1},
    {u"Close", u"Отключить", 1},
    {u"DeviceTest", u"ТестУстройства", 2},
    {u"GetAdditionalActions", u"ПолучитьДополнительныеДействия", 1},
    {u"DoAdditionalAction", u"ВыполнитьДополнительноеДействие", 1},
    {u"UploadTable", u"ВыгрузитьТаблицу", 3},
    {u"DownloadTable", u"ЗагрузитьТаблицу", 2},
    {u"ClearTable", u"ОчиститьТаблицу", 1},
    {u"GetFreeMemory", u"СвободноПамяти", 2},
    {u"GetSerialNumber", u"СерийныйНомер", 2},
    {u"GetTime", u"ПолучитьВремя", 2},
    {u"UpdateTime", u"ОбновитьВремя", 1},
    {u"CheckVersion", u"СверитьВерсии", 1},
    {u"ClearDBField", u"ОчиститьПолеБД", 3},
    {u"ChooseWQT", u"ВыбратьТерминал", 1},
};

// A fresh host and component for each test, so an error or setting left by one test cannot reach
// the next. The memory check in TearDown covers the tests that look at no memory themselves.
class QuorvinComponent : public ::testing::Test {
protected:
    void TearDown() override {
        if (host) {
            // This runs while the component still exists, since the fixture's members are
            // destroyed after TearDown. Memory that the component would give back only in its
            // destructor therefore counts as outstanding here.
            EXPECT_EQ(host->memory().outstanding(), 0u) << host->memory().report();
        }
    }
    // Declared before the host on purpose: members are built in this order and destroyed in
    // reverse, so the port tree is in place for the component's whole life.
    PortTree ports;  // no serial port at all
    std::unique_ptr<Host> host = std::make_unique<Host>();
};

}  // namespace

TEST(QuorvinExports, EveryGetClassObjectMakesItsOwnComponent) {
    testhost::AddInLibrary library(QUORVIN_LIBRARY);
    EXPECT_EQ(library.classNames(), Text(u"CAddInNative"));
    const auto name = toHost(u"AnyName");  // the name is not looked at

    // Both slots must start as null, because a slot that already holds a pointer makes
    // getClassObject return 0.
    BaseNativeAPI::IComponentBase* first = nullptr;
    BaseNativeAPI::IComponentBase* second = nullptr;
    ASSERT_EQ(library.getClassObject(name.c_str(), &first), 1);
    ASSERT_EQ(library.getClassObject(nullptr, &second), 1);
    EXPECT_NE(first, second);

    BaseNativeAPI::IComponentBase* kept = first;
    EXPECT_EQ(library.getClassObject(name.c_str(), &kept), 0);  // a filled slot is left alone
    EXPECT_EQ(kept, first);

    // A successful destroy returns 0 and also nulls the caller's pointer. The repeated call then
    // sees null and returns -1 instead of deleting twice; the copy in kept is dangling from here
    // on.
    EXPECT_EQ(library.destroyObject(&first), 0);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(library.destroyObject(&first), -1);
    EXPECT_EQ(library.destroyObject(nullptr), -1);
    EXPECT_EQ(library.destroyObject(&second), 0);
}

TEST(QuorvinExports, ComponentsKeepTheirOwnSettingsAndErrors) {
    PortTree ports;
    Host a;
    Host b;
    // No device was opened, so closing "5" leaves error 100 in a. Both components are alive at
    // that moment, and b must still report 0.
    EXPECT_FALSE(a.ok(u"Close", {str(u"5")}));
    EXPECT_EQ(a.lastError().code, 100);
    EXPECT_EQ(b.lastError().code, 0);
    ASSERT_TRUE(a.set(u"Model", str(u"3")));
    // b is still a DOS terminal without ports: Open fails on the port list.
    EXPECT_FALSE(b.ok(u"Open", {none()}));
    EXPECT_EQ(b.lastError().code, 11);
}

TEST_F(QuorvinComponent, InterfaceOfTheComponent) {
    testhost::Component& c = host->component();
    EXPECT_EQ(c.info(), 2000);
    EXPECT_EQ(c.registeredName(), Text(u"Quorvin"));
    EXPECT_EQ(c.propertyCount(), 0);
    EXPECT_EQ(c.findProp(u"Version"), -1);
    EXPECT_EQ(c.methodCount(), 20);

    for (long i = 0; i < 20; ++i) {
        const MethodRow& m = kMethods[i];
        EXPECT_EQ(c.findMethod(m.english), i) << testhost::toUtf8(m.english);
        EXPECT_EQ(c.findMethod(m.russian), i) << testhost::toUtf8(m.russian);
        EXPECT_EQ(c.methodName(i, 0), Text(m.english));
        EXPECT_EQ(c.methodName(i, 1), Text(m.russian));
        EXPECT_EQ(c.paramCount(i), m.params);
        EXPECT_TRUE(c.object()->HasRetVal(i));
        // The record starts as an integer so that the check below proves a write: a call that
        // returned true without touching it would leave VTYPE_I4. Parameter 0 is asked for even
        // where the method takes none, as with GetVersion.
        BaseNativeAPI::tVariant def{};
        def.vt = BaseNativeAPI::VTYPE_I4;
        EXPECT_TRUE(c.object()->GetParamDefValue(i, 0, &def));
        EXPECT_EQ(def.vt, BaseNativeAPI::VTYPE_EMPTY);
    }
    // Starts as true, so the false below has to come from the lookup. Valid methods are 0 to 19
    // and valid languages 0 and 1, which makes 20 and 2 the first values out of range.
    bool found = true;
    c.methodName(20, 0, &found);
    EXPECT_FALSE(found);
    c.methodName(0, 2, &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(c.paramCount(20), 0);
    EXPECT_FALSE(c.object()->HasRetVal(20));
    // Method 1 is GetVersion, which succeeds as a function elsewhere in these tests; called as a
    // procedure it must be refused.
    EXPECT_FALSE(c.object()->CallAsProc(1, nullptr, 0));
}

TEST_F(QuorvinComponent, NamesAreMatchedCaseSensitiveInTwentyCharacters) {
    testhost::Component& c = host->component();
    EXPECT_EQ(c.findMethod(u"getversion"), -1);
    EXPECT_EQ(c.findMethod(u"ПОЛУЧИТЬНОМЕРВЕРСИИ"), -1);
    EXPECT_EQ(c.findMethod(u"GetVersion"), 1);
    EXPECT_EQ(c.findMethod(u"GetAdditionalActionsXYZAB"), 8);      // 25 characters, the first 20 match
    // The real name has 31 characters and this one 32, but the difference lies past the twentieth,
    // so it is still method 9.
    EXPECT_EQ(c.findMethod(u"ВыполнитьДополнительноеДействие!"), 9);
    // The limit does not turn the lookup into a prefix match: this name ends after nine characters
    // where the table has a tenth, and that difference is within the first 20.
    EXPECT_EQ(c.findMethod(u"GetVersio"), -1);
    EXPECT_EQ(c.findMethod(u""), -1);
    EXPECT_EQ(c.object()->FindMethod(nullptr), -1);
}

TEST_F(QuorvinComponent, DispatchResults) {
    // Beyond the table: true with a false result.
    const CallResult beyond = host->component().call(20, {});
    EXPECT_TRUE(beyond.ok);
    EXPECT_EQ(beyond.result, HostValue::boolean(false));
    // Too few parameters: the method is not called.
    const CallResult shortCall = host->call(u"UploadTable", {str(u"1"), str(u"<Table/>")});
    EXPECT_FALSE(shortCall.ok);
    EXPECT_EQ(shortCall.result, HostValue::boolean(false));
    // The refused call is visible to the host through its return value alone; no error code is set
    // for it.
    EXPECT_EQ(host->lastError().code, 0);

    const CallResult version = host->call(u"ПолучитьНомерВерсии");
    EXPECT_TRUE(version.ok);
    EXPECT_EQ(version.result, str(u"1.0.0.16"));

    const CallResult d = host->call(u"GetDescription", std::vector<HostValue>(7, none()));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.result, flag(true));
    EXPECT_EQ(d.params[0], str(u"Quorvin"));
    EXPECT_EQ(d.params[1], str(u"Драйвер для подключения терминалов Corvane с прошивкой от компании \"Велмора\""));
    EXPECT_EQ(d.params[2], str(u"ТерминалСбораДанных"));
    EXPECT_EQ(d.params[3], i4(1001));
    EXPECT_EQ(d.params[4], flag(false));
    EXPECT_EQ(d.params[5], flag(false));
    EXPECT_EQ(d.params[6].type, BaseNativeAPI::VTYPE_PWSTR);

    const CallResult actions = host->call(u"ПолучитьДополнительныеДействия", {str(u"old")});
    EXPECT_TRUE(actions.ok);
    EXPECT_EQ(actions.params[0], str(u""));
    EXPECT_TRUE(host->ok(u"DoAdditionalAction", {str(u"Anything")}));
}

TEST_F(QuorvinComponent, HostMemoryRefused) {
    testhost::MemoryLedger& memory = host->memory();
    memory.refuse(true);
    const CallResult version = host->call(u"GetVersion");
    // The version is a text in host memory, so without memory the call itself fails.
    // GetDescription below behaves differently: its call succeeds and the failure is in its
    // result.
    EXPECT_FALSE(version.ok);
    EXPECT_EQ(version.result, flag(false));
    EXPECT_EQ(host->component().registeredName(), Text());
    const CallResult error = host->call(u"GetLastError", {none()});
    EXPECT_TRUE(error.ok);
    // The code travels as a plain number in the result, so it can be read even while no memory is
    // available for the error's text.
    EXPECT_EQ(error.result, i4(102));

    // Two of the four texts are made, then the manager refuses: both come back.
    memory.refuseAfter(2);
    const CallResult d = host->call(u"GetDescription", std::vector<HostValue>(7, none()));
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.result, flag(false));
    // The texts already made must not stay in the parameters: the first one is still empty, as it
    // was passed in.
    EXPECT_EQ(d.params[0], none());
    // Memory is allowed again before the error is read, since GetLastError also hands out a text.
    memory.refuse(false);
    EXPECT_EQ(host->lastError().code, 6);
    EXPECT_TRUE(memory.clean()) << memory.report();
}

TEST_F(QuorvinComponent, WithoutSerialPorts) {
    const CallResult page = host->call(u"GetParameters", {none()});
    ASSERT_TRUE(page.ok);
    EXPECT_EQ(page.result, flag(true));
    EXPECT_EQ(page.params[0].text.find(u"Name=\"Port\""), Text::npos);
    EXPECT_NE(page.params[0].text.find(u"Name=\"NetInterFaceIndex\""), Text::npos);
    // The page was produced successfully, yet the missing port list is still recorded as an error.
    // A true result from GetParameters therefore does not imply code 0.
    EXPECT_EQ(host->lastError().code, 11);

    EXPECT_FALSE(host->set(u"Port", str(u"S0")));
    EXPECT_FALSE(host->ok(u"Open", {none()}));
    const Host::Error e = host->lastError();
    EXPECT_EQ(e.code, 11);
    EXPECT_EQ(e.text, Text(u"Отсутствует список COM портов."));
}

TEST_F(QuorvinComponent, WrongParameterTypes) {
    EXPECT_FALSE(host->set(u"IpPort", str(u"3000")));
    EXPECT_EQ(host->lastError().code, 7);
    EXPECT_FALSE(host->ok(u"SetParameter", {i4(1), i4(1)}));
    EXPECT_EQ(host->lastError().code, 7);
    EXPECT_FALSE(host->ok(u"UploadTable", {i4(1), str(u"<Table/>"), str(u"last")}));
    EXPECT_EQ(host->lastError().code, 7);
    EXPECT_FALSE(host->ok(u"DownloadTable", {i4(1), none()}));
    EXPECT_EQ(host->lastError().code, 7);
    // The types are right this time and the value of the third parameter is wrong, which gives 9
    // instead of 7. No device was opened here, so the status is reported ahead of the unknown
    // device.
    EXPECT_FALSE(host->ok(u"UploadTable", {str(u"1"), str(u"<Table/>"), str(u"middle")}));
    EXPECT_EQ(host->lastError().code, 9);
    // A second read of the same error: GetLastError does not clear it.
    EXPECT_EQ(host->lastError().text, Text(u"Отсутствует (некорректный) статус пакета."));
}

TEST_F(QuorvinComponent, UnknownDevices) {
    for (const Text& method : {Text(u"ClearTable"), Text(u"UpdateTime"), Text(u"CheckVersion")}) {
        EXPECT_FALSE(host->ok(method, {str(u"3")})) << testhost::toUtf8(method);
        const Host::Error e = host->lastError();
        EXPECT_EQ(e.code, 1);
        EXPECT_EQ(e.text, Text(u"Устройство с таким ID отсутствует."));
    }
    // Closing or choosing an unknown device reports 100, while the three methods above report 1
    // for the same ID.
    EXPECT_FALSE(host->ok(u"Отключить", {str(u"3")}));
    EXPECT_EQ(host->lastError().code, 100);
    EXPECT_FALSE(host->ok(u"ВыбратьТерминал", {str(u"3")}));
    EXPECT_EQ(host->lastError().code, 100);
}

// Every method starts with no error (GetLastError reads it): an error of an
// earlier call is not reported for a later one that succeeded.
TEST_F(QuorvinComponent, EveryMethodStartsWithoutError) {
    const struct {
        const char16_t* method;
        std::vector<HostValue> params;
    } calls[] = {
        {u"GetVersion", {}},
        {u"GetDescription", std::vector<HostValue>(7, none())},
        {u"SetParameter", {str(u"Destination"), i4(2)}},
        {u"GetAdditionalActions", {none()}},
        {u"DoAdditionalAction", {str(u"x")}},
    };
    for (const auto& c : calls) {
        EXPECT_FALSE(host->ok(u"ClearTable", {str(u"9")}));
        // Confirms that an error is really pending; without it the 0 expected after the next call
        // would prove nothing.
        ASSERT_EQ(host->lastError().code, 1);
        EXPECT_TRUE(host->call(c.method, c.params).ok) << testhost::toUtf8(c.method);
        EXPECT_EQ(host->lastError().code, 0) << testhost::toUtf8(c.method);
    }
}

TEST_F(QuorvinComponent, SetLocaleKeepsBothLanguages) {
    host->component().setLocale(u"ru_RU");
    EXPECT_EQ(host->component().findMethod(u"Подключить"), 5);
    EXPECT_EQ(host->component().findMethod(u"Open"), 5);
    host->component().setLocale(u"en_US");
    host->component().object()->SetLocale(nullptr);
    EXPECT_EQ(host->call(u"GetVersion").result, str(u"1.0.0.16"));
    std::setlocale(LC_ALL, "C");  // the process's locale as the other tests expect it
}

TEST_F(QuorvinComponent, InitWithoutHostObjects) {
    BaseNativeAPI::IComponentBase* object = host->component().object();
    // The host's memory manager is still set at this point, which is why the error and its text
    // can be read right after the failed Init.
    EXPECT_FALSE(object->Init(nullptr));
    const Host::Error e = host->lastError();
    EXPECT_EQ(e.code, 12);
    EXPECT_EQ(e.text, Text(u"Ожидается интерфейс."));
    EXPECT_FALSE(object->setMemManager(nullptr));
    EXPECT_FALSE(host->call(u"GetLastError", {none()}).ok);  // hands a text out: not called without a manager
    // This method returns no text, so it runs without a manager. It also starts without an error,
    // which removes the 12 left by Init and explains the 0 at the end.
    EXPECT_TRUE(host->ok(u"DoAdditionalAction", {str(u"x")}));
    // The manager has to be put back before lastError, which needs memory for the text.
    ASSERT_TRUE(object->setMemManager(&host->memory()));
    EXPECT_EQ(host->lastError().code, 0);
}

// The host calls the component through its tables, slot by slot as its own
// compiler lays them out (written out here, not taken from our declarations).
namespace {

#if defined(_WIN32)
// The convention must match the component's methods: on 32-bit Windows the called function removes
// the arguments from the stack, and a mismatch would corrupt it.
#define HOST_CALL __stdcall
constexpr int kFirstSlot = 1;  // one slot for the destructor
#else
#define HOST_CALL
constexpr int kFirstSlot = 2;  // complete and deleting destructors
#endif

// Fetches one method as a plain function pointer whose first argument is the object. Table 1,
// method 8 is read from the second pointer in the object, at entry 10 with two destructor slots or
// entry 9 with one.
template <class Fn>
Fn slotOf(void* object, int table, int method) {
    void* iface = static_cast<char*>(object) + table * sizeof(void*);
    void** entries = nullptr;
    // Copying the bytes reads the table pointer without treating the object as another type; the
    // same is done below to turn a data pointer into a function pointer.
    std::memcpy(&entries, iface, sizeof entries);
    Fn fn;
    void* entry = entries[kFirstSlot + method];
    std::memcpy(&fn, &entry, sizeof fn);
    return fn;
}
// The object pointer a method of that table expects. It must be used with the same table number as
// slotOf, or the method would work on the wrong part of the object.
void* tableOf(void* object, int table) { return static_cast<char*>(object) + table * sizeof(void*); }

}  // namespace

TEST(QuorvinSlots, ThroughHandLaidTables) {
    testhost::AddInLibrary library(QUORVIN_LIBRARY);
    testhost::MemoryLedger memory;
    testhost::RecordingConnection connection;
    BaseNativeAPI::IComponentBase* component = nullptr;
    ASSERT_EQ(library.getClassObject(nullptr, &component), 1);
    void* object = component;
    void* initDone = tableOf(object, 0);
    void* extender = tableOf(object, 1);
    void* locale = tableOf(object, 2);
    using host_char = BaseNativeAPI::host_char;

    // The extra parentheses keep the commas of the template arguments from being taken as separate
    // macro arguments.
    EXPECT_TRUE((slotOf<bool(HOST_CALL*)(void*, void*)>(object, 0, 0)(initDone, &connection)));
    // The manager must be set before the name and the version are asked for, as both are allocated
    // from it.
    EXPECT_TRUE((slotOf<bool(HOST_CALL*)(void*, void*)>(object, 0, 1)(initDone, &memory)));
    EXPECT_EQ((slotOf<long(HOST_CALL*)(void*)>(object, 0, 2)(initDone)), 2000);
    host_char* name = nullptr;
    ASSERT_TRUE((slotOf<bool(HOST_CALL*)(void*, host_char**)>(object, 1, 0)(extender, &name)));
    EXPECT_EQ(testhost::fromHost(name), Text(u"Quorvin"));
    // FreeMemory takes the address of a void pointer, and a host_char** does not convert to that,
    // hence the copy.
    void* block = name;
    memory.FreeMemory(&block);
    EXPECT_EQ((slotOf<long(HOST_CALL*)(void*)>(object, 1, 1)(extender)), 0);   // GetNProps
    EXPECT_EQ((slotOf<long(HOST_CALL*)(void*)>(object, 1, 8)(extender)), 20);  // GetNMethods
    const auto getVersion = toHost(u"ПолучитьНомерВерсии");
    EXPECT_EQ((slotOf<long(HOST_CALL*)(void*, const host_char*)>(object, 1, 9)(extender, getVersion.c_str())), 1);
    EXPECT_EQ((slotOf<long(HOST_CALL*)(void*, long)>(object, 1, 11)(extender, 4)), 2);  // GetNParams
    BaseNativeAPI::tVariant result;
    std::memset(&result, 0, sizeof result);
    // Slot 15 calls method 1 as a function. It takes no parameters, so a null array with a count
    // of 0 is valid.
    ASSERT_TRUE((slotOf<bool(HOST_CALL*)(void*, long, BaseNativeAPI::tVariant*, BaseNativeAPI::tVariant*, long)>(
        object, 1, 15)(extender, 1, &result, nullptr, 0)));
    EXPECT_EQ(HostValue::read(result), str(u"1.0.0.16"));
    // The version text belongs to the caller and goes back to the ledger before the final memory
    // check.
    testhost::releaseRecord(result, memory);
    slotOf<void(HOST_CALL*)(void*, const host_char*)>(object, 2, 0)(locale, toHost(u"en_US").c_str());
    slotOf<void(HOST_CALL*)(void*)>(object, 0, 3)(initDone);  // Done
    EXPECT_EQ(library.destroyObject(&component), 0);
    // Checked after the object is destroyed, so blocks held until its destructor are counted as
    // well.
    EXPECT_TRUE(memory.clean()) << memory.report();
}
