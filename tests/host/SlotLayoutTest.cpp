// Calls the component the way a host built with another compiler does: read
// the table pointer of each interface inside the object and call slot k with
// the interface pointer as the first argument. The slot numbers below are
// written out by hand from the host's layout, not taken from our own
// declarations, so a shifted slot fails here.
#include <cstring>

#include "HostSlots.h"
#include "SampleLibrary.h"

using namespace testhost::slots;
using testhost::HostValue;
using testhost::MemoryLedger;
using testhost::RecordingConnection;
using testhost::Text;
using testhost::toHost;

namespace {

// For names the component allocates through the ledger and hands over to the caller. The text is
// copied first, since the block is gone after FreeMemory; the const cast is there because the
// block is freed through a plain void pointer.
Text takeName(const host_char* name, MemoryLedger& memory) {
    Text copy = testhost::fromHost(name);
    void* block = const_cast<host_char*>(name);
    memory.FreeMemory(&block);
    return copy;
}

// Walks one component through its whole life: create, initialise, names, one call, locale, done,
// destroy. The method named must be the first one registered, take no parameters and return text,
// because index 0, a count of 0 and a wide string result are checked below. A failed ASSERT leaves
// this function at once and skips the steps after it.
void exerciseThroughTables(const Text& className, const Text& methodName, long expectedMethods) {
    auto& lib = testhost::sampleLibrary();
    MemoryLedger memory;
    RecordingConnection connection;
    BaseNativeAPI::IComponentBase* component = nullptr;
    const auto name = toHost(className);
    ASSERT_EQ(lib.getClassObject(name.c_str(), &component), 1);
    // From here until destroyObject the component is used only as an untyped address, so no call
    // goes through the compiler's own idea of the interface.
    void* object = component;
    // The number is the interface's position in the object: 0 for init and done, 1 for the
    // language extender, 2 for the locale.
    void* initDone = interfaceOf(object, 0);
    void* extender = interfaceOf(object, 1);
    void* locale = interfaceOf(object, 2);

    // Init and done.
    EXPECT_TRUE(slot<InitFn>(initDone, Init)(initDone, &connection));
    // The ledger goes in before any name or text is asked for, since those come back in blocks
    // that are released through it.
    EXPECT_TRUE(slot<InitFn>(initDone, SetMemManager)(initDone, &memory));
    EXPECT_EQ(slot<LongFn>(initDone, GetInfo)(initDone), 2000);

    // Names.
    host_char* registered = nullptr;
    // Fatal on failure, because takeName would otherwise read a pointer that is still null.
    ASSERT_TRUE(slot<RegisterFn>(extender, RegisterExtensionAs)(extender, &registered));
    EXPECT_EQ(takeName(registered, memory), className);
    EXPECT_EQ(slot<LongFn>(extender, GetNMethods)(extender), expectedMethods);
    const auto method = toHost(methodName);
    const long index = slot<FindFn>(extender, FindMethod)(extender, method.c_str());
    ASSERT_EQ(index, 0);
    // The last argument picks the name's language: 0 gives the first registered name, 1 the
    // second, as the property test below checks with the Russian name.
    EXPECT_EQ(takeName(slot<NameFn>(extender, GetMethodName)(extender, index, 0), memory), methodName);
    EXPECT_EQ(slot<IndexLongFn>(extender, GetNParams)(extender, index), 0);
    EXPECT_TRUE(slot<IndexBoolFn>(extender, HasRetVal)(extender, index));
    // The method is registered as a function with a result, and calling it as a procedure is
    // expected to be refused.
    EXPECT_FALSE(slot<ProcFn>(extender, CallAsProc)(extender, index, nullptr, 0));
    tVariant def;
    std::memset(&def, 0, sizeof def);
    // The method has no parameter 0, yet the call is expected to succeed and mark the record
    // VTYPE_ERROR. The record is zeroed first so that stack leftovers cannot pass for an answer.
    EXPECT_TRUE(slot<DefValueFn>(extender, GetParamDefValue)(extender, index, 0, &def));
    EXPECT_EQ(def.vt, BaseNativeAPI::VTYPE_ERROR);

    // A call with its result in host memory.
    tVariant result;
    std::memset(&result, 0, sizeof result);
    ASSERT_TRUE(slot<FuncFn>(extender, CallAsFunc)(extender, index, &result, nullptr, 0));
    ASSERT_EQ(result.vt, BaseNativeAPI::VTYPE_PWSTR);
    // The host frees this text itself, so it has to lie in a block of this ledger and not in the
    // component's own memory.
    EXPECT_TRUE(memory.owns(result.wstrVal.pwstrVal));
    testhost::releaseRecord(result, memory);

    // Locale through the third table.
    slot<LocaleFn>(locale, SetLocale)(locale, toHost(u"ru_RU").c_str());
    slot<LocaleFn>(locale, SetLocale)(locale, toHost(u"en_US").c_str());

    slot<VoidFn>(initDone, Done)(initDone);
    // Destruction comes before the ledger check, so that the check sees the state the component
    // leaves behind.
    EXPECT_EQ(lib.destroyObject(&component), 0);
    EXPECT_TRUE(memory.clean()) << memory.report();
}

}  // namespace

// 15 is the number of addFunction calls in SampleAddIn::getMetadata; adding a method there changes
// it.
TEST(SlotLayout, SampleThroughHandLaidTables) {
    exerciseThroughTables(u"SampleAddIn", u"GetVersion", 15);
}

TEST(SlotLayout, SecondClassThroughHandLaidTables) { exerciseThroughTables(u"Probe", u"Ping", 1); }

TEST(SlotLayout, PropertiesAndParametersThroughHandLaidTables) {
    auto& lib = testhost::sampleLibrary();
    MemoryLedger memory;
    RecordingConnection connection;
    BaseNativeAPI::IComponentBase* component = nullptr;
    const auto name = toHost(u"SampleAddIn");
    ASSERT_EQ(lib.getClassObject(name.c_str(), &component), 1);
    void* object = component;
    void* initDone = interfaceOf(object, 0);
    void* extender = interfaceOf(object, 1);
    void* locale = interfaceOf(object, 2);
    ASSERT_TRUE(slot<InitFn>(initDone, Init)(initDone, &connection));
    ASSERT_TRUE(slot<InitFn>(initDone, SetMemManager)(initDone, &memory));

    EXPECT_EQ(slot<LongFn>(extender, GetNProps)(extender), 3);
    const auto counterName = toHost(u"Счетчик");
    // Looked up by the second, Russian name; the index must still be 0, the place of Counter in
    // the order of registration.
    const long counter = slot<FindFn>(extender, FindProp)(extender, counterName.c_str());
    ASSERT_EQ(counter, 0);
    EXPECT_EQ(takeName(slot<NameFn>(extender, GetPropName)(extender, counter, 1), memory), Text(u"Счетчик"));
    // Index 1 is Title, registered with a getter only, and index 2 is Sink, with a setter only, so
    // the two flags must come out opposite.
    EXPECT_TRUE(slot<IndexBoolFn>(extender, IsPropReadable)(extender, 1));
    EXPECT_FALSE(slot<IndexBoolFn>(extender, IsPropWritable)(extender, 1));
    EXPECT_TRUE(slot<IndexBoolFn>(extender, IsPropWritable)(extender, 2));
    EXPECT_FALSE(slot<IndexBoolFn>(extender, IsPropReadable)(extender, 2));

    // A negative number shows that the sign survives the way in through SetPropVal and out through
    // GetPropVal.
    testhost::HostRecords value({HostValue::i4(-3)});
    ASSERT_TRUE(slot<PropValFn>(extender, SetPropVal)(extender, counter, value.data()));
    testhost::HostRecords read({HostValue::empty()});
    ASSERT_TRUE(slot<PropValFn>(extender, GetPropVal)(extender, counter, read.data()));
    EXPECT_EQ(HostValue::read(read[0]), HostValue::i4(-3));

    // Two parameters, one written back; the locale reaches the object.
    const auto add = toHost(u"Add");
    const long addIndex = slot<FindFn>(extender, FindMethod)(extender, add.c_str());
    EXPECT_EQ(slot<IndexLongFn>(extender, GetNParams)(extender, addIndex), 2);
    // Add returns the sum of its two parameters: 2 and 3 give 5.
    testhost::HostRecords params({HostValue::i4(2), HostValue::i4(3)});
    testhost::HostRecords result({HostValue::empty()});
    ASSERT_TRUE(slot<FuncFn>(extender, CallAsFunc)(extender, addIndex, result.data(), params.data(), 2));
    EXPECT_EQ(HostValue::read(result[0]), HostValue::i4(5));
    // The same records with a count of 1: a call with fewer arguments than the two Add needs must
    // be refused.
    EXPECT_FALSE(slot<FuncFn>(extender, CallAsFunc)(extender, addIndex, result.data(), params.data(), 1));

    slot<LocaleFn>(locale, SetLocale)(locale, toHost(u"ru_RU").c_str());
    const auto isRussian = toHost(u"ПоРусски");
    const long ru = slot<FindFn>(extender, FindMethod)(extender, isRussian.c_str());
    testhost::HostRecords flag({HostValue::empty()});
    // IsRussian reports the language state inside the object, so a true result proves that the
    // locale set through the third table arrived there.
    ASSERT_TRUE(slot<FuncFn>(extender, CallAsFunc)(extender, ru, flag.data(), nullptr, 0));
    EXPECT_EQ(HostValue::read(flag[0]), HostValue::boolean(true));
    slot<LocaleFn>(locale, SetLocale)(locale, toHost(u"en_US").c_str());

    EXPECT_EQ(lib.destroyObject(&component), 0);
    EXPECT_TRUE(memory.clean()) << memory.report();
}
