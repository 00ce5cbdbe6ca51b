// The sample add-in loaded as the host loads it, driven through its
// component interfaces.
#include <cstring>

#include "SampleLibrary.h"

using testhost::CallResult;
using testhost::Component;
using testhost::HostValue;
using testhost::MemoryLedger;
using testhost::RecordingConnection;
using testhost::sampleLibrary;
using testhost::SampleComponent;
using testhost::Text;
using testhost::toHost;

namespace {

// Indexes used both to call methods directly and as the expected answers of findMethod, so they
// have to follow the order in which the component numbers its methods. kMethodCount is 15, one
// more than the last index, and so doubles as the first index the component must refuse.
constexpr long kGetVersion = 0, kAdd = 1, kDescribe = 2, kExclaim = 3, kReassign = 4, kThrowWide = 5,
               kThrowOther = 6, kOptional = 7, kGetLastError = 8, kFail = 9, kIsRussian = 10, kNothing = 11,
               kGetXml = 12, kCalls = 13, kNotify = 14, kMethodCount = 15;
// One property for each kind of access: kCounter is read and written, kTitle is only read and
// kSink is only written. Index 3 is therefore the first one past the end.
constexpr long kCounter = 0, kTitle = 1, kSink = 2;

// Asks the component itself, through its kCalls method. Comparing two of these answers shows
// whether a method ran in between, which relies on the reading itself not adding to the count.
long callCount(const Component& c) { return static_cast<long>(c.call(kCalls, {}).result.integer); }

}  // namespace

// ---------------------------------------------------------------- exports

TEST(HostExports, ClassNamesInMapOrder) { EXPECT_EQ(sampleLibrary().classNames(), Text(u"Probe|SampleAddIn")); }

// Follows one object through the exports: GetClassObject answers 1 and fills a null output,
// DestroyObject answers 0 and clears the caller's pointer. The steps build on each other, since
// the pointer cleared by one call is the input of the next.
TEST(HostExports, GetClassObjectAndDestroyObject) {
    auto& lib = sampleLibrary();
    const auto sample = toHost(u"SampleAddIn");

    BaseNativeAPI::IComponentBase* first = nullptr;
    ASSERT_EQ(lib.getClassObject(sample.c_str(), &first), 1);
    ASSERT_NE(first, nullptr);

    // An output that is already set is left alone.
    BaseNativeAPI::IComponentBase* keep = first;
    // keep already holds the object, so even a valid name is answered with 0. The copy also
    // preserves the address for the comparisons below, after first has been set to null.
    EXPECT_EQ(lib.getClassObject(sample.c_str(), &keep), 0);
    EXPECT_EQ(keep, first);

    EXPECT_EQ(lib.destroyObject(&first), 0);
    EXPECT_EQ(first, nullptr);
    // first is null by now, so this call has nothing to release and answers -1, the same answer as
    // for a missing pointer address.
    EXPECT_EQ(lib.destroyObject(&first), -1);
    EXPECT_EQ(lib.destroyObject(nullptr), -1);

    // The object outlives DestroyObject: the same one comes back.
    BaseNativeAPI::IComponentBase* again = nullptr;
    ASSERT_EQ(lib.getClassObject(sample.c_str(), &again), 1);
    EXPECT_EQ(again, keep);
    lib.destroyObject(&again);

    // Each class has its own object.
    const auto probe = toHost(u"Probe");
    // A fresh null pointer is needed here, because an output that is already set would be refused
    // before the class name could matter.
    BaseNativeAPI::IComponentBase* other = nullptr;
    ASSERT_EQ(lib.getClassObject(probe.c_str(), &other), 1);
    EXPECT_NE(other, keep);
    lib.destroyObject(&other);
}

// Class names match exactly, unlike method names: a change of case, a trailing space and an empty
// name each give 0 and leave the output null.
TEST(HostExports, UnknownOrNullNamesAreRefused) {
    auto& lib = sampleLibrary();
    for (const Text& name : {Text(u"sampleaddin"), Text(u"Tamsel"), Text(u""), Text(u"SampleAddIn ")}) {
        const auto text = toHost(name);
        BaseNativeAPI::IComponentBase* object = nullptr;
        EXPECT_EQ(lib.getClassObject(text.c_str(), &object), 0) << testhost::toUtf8(name);
        EXPECT_EQ(object, nullptr);
    }
    BaseNativeAPI::IComponentBase* object = nullptr;
    EXPECT_EQ(lib.getClassObject(nullptr, &object), 0);
    EXPECT_EQ(object, nullptr);
}

// ---------------------------------------------------------------- names

TEST_F(SampleComponent, InfoAndRegisteredName) {
    EXPECT_EQ(component->info(), 2000);
    EXPECT_EQ(component->registeredName(), Text(u"SampleAddIn"));
    // The name block is 2n + 2 bytes from the host's memory manager.
    BaseNativeAPI::host_char* name = nullptr;
    // Called on the interface itself rather than through registeredName(), so that the test holds
    // the block and can ask the ledger for its size.
    ASSERT_TRUE(component->object()->RegisterExtensionAs(&name));
    // "SampleAddIn" has 11 units, so the block is 2 * 11 + 2 = 24 bytes and index 11 is the
    // terminating zero.
    EXPECT_EQ(memory.sizeOf(name), 2u * 11 + 2);
    EXPECT_EQ(name[11], 0);
    // FreeMemory takes a void**, and a host_char** does not convert to that, so the address goes
    // through a void* variable.
    void* block = name;
    memory.FreeMemory(&block);
}

// Both names of a method lead to the same index, but case is ignored for Latin letters only:
// "gEtVeRsIoN" is found, while the Russian name in all capitals or all small letters is not. A
// beginning such as "Get" or a longer name such as "GetVersion2" gives -1, so the whole name has
// to match.
TEST_F(SampleComponent, FindMethodByEitherName) {
    struct Case {
        Text name;
        long index;
    } cases[] = {
        {u"GetVersion", kGetVersion},
        {u"getversion", kGetVersion},
        {u"GETVERSION", kGetVersion},
        {u"gEtVeRsIoN", kGetVersion},
        {u"ПолучитьНомерВерсии", kGetVersion},
        {u"ПОЛУЧИТЬНОМЕРВЕРСИИ", -1},
        {u"получитьномерверсии", -1},
        {u"Сложить", kAdd},
        {u"calls", kCalls},
        {u"Get", -1},
        {u"GetVersion2", -1},
        {u"", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(component->findMethod(c.name), c.index) << testhost::toUtf8(c.name);
    // A null name cannot be written as a Text, so this case goes straight to the interface.
    EXPECT_EQ(component->object()->FindMethod(nullptr), -1);
    EXPECT_EQ(component->methodCount(), kMethodCount);
}

// Alias 0 gives the English name and alias 1 the Russian one. An alias outside that pair is no
// error: 7 is answered with the Russian name too.
TEST_F(SampleComponent, MethodNamesByAlias) {
    EXPECT_EQ(component->methodName(kGetVersion, 0), Text(u"GetVersion"));
    EXPECT_EQ(component->methodName(kGetVersion, 1), Text(u"ПолучитьНомерВерсии"));
    EXPECT_EQ(component->methodName(kAdd, 7), Text(u"Сложить"));
    for (long bad : {kMethodCount, -1L, 1000L}) {
        // Starts as true, so the check passes only if methodName itself reports that the index has
        // no name.
        bool found = true;
        component->methodName(bad, 0, &found);
        EXPECT_FALSE(found) << bad;
    }
}

// The type of the default tells the host whether a parameter may be left out: VTYPE_EMPTY for a
// required one, VTYPE_ERROR for an optional one. kOptional shows both, with parameter 0 required
// and parameter 1 optional. A parameter past the end also succeeds with VTYPE_ERROR; only a bad
// method index answers false, and then the record must stay as it was.
TEST_F(SampleComponent, ParameterCountsAndDefaults) {
    struct Case {
        long method;
        long param;
        bool ok;
        BaseNativeAPI::TYPEVAR type;
    } cases[] = {
        {kGetVersion, 0, true, BaseNativeAPI::VTYPE_ERROR},  // past the end
        {kDescribe, 0, true, BaseNativeAPI::VTYPE_EMPTY},
        {kAdd, 1, true, BaseNativeAPI::VTYPE_EMPTY},
        {kOptional, 0, true, BaseNativeAPI::VTYPE_EMPTY},
        {kOptional, 1, true, BaseNativeAPI::VTYPE_ERROR},
        {kOptional, 5, true, BaseNativeAPI::VTYPE_ERROR},
        {kMethodCount, 0, false, BaseNativeAPI::VTYPE_UI8},
        {-1, 0, false, BaseNativeAPI::VTYPE_UI8},
    };
    for (const Case& c : cases) {
        BaseNativeAPI::tVariant value;
        // Clears the whole record first, so that no member of it is read uninitialised; the marker
        // type set next then shows whether the call wrote anything.
        std::memset(&value, 0, sizeof value);
        value.vt = BaseNativeAPI::VTYPE_UI8;  // untouched unless written
        EXPECT_EQ(component->object()->GetParamDefValue(c.method, c.param, &value), c.ok) << c.method;
        EXPECT_EQ(value.vt, c.type) << c.method << "/" << c.param;
    }
    EXPECT_EQ(component->paramCount(kGetVersion), 0);
    EXPECT_EQ(component->paramCount(kAdd), 2);
    // An unknown method answers 0, not -1, so this count alone does not tell a method without
    // parameters from one that does not exist.
    EXPECT_EQ(component->paramCount(kMethodCount), 0);
    EXPECT_EQ(component->paramCount(-5), 0);
}

// HasRetVal answers true and CallAsProc false whatever the index, including kMethodCount and -1.
// An index is therefore not validated here; that is left to CallAsFunc.
TEST_F(SampleComponent, EveryMethodIsAFunction) {
    for (long m : {kGetVersion, kAdd, kMethodCount, -1L}) {
        EXPECT_TRUE(component->object()->HasRetVal(m));
        EXPECT_FALSE(component->object()->CallAsProc(m, nullptr, 0));
    }
}

// ---------------------------------------------------------------- calls

TEST_F(SampleComponent, ResultsOfEachType) {
    const CallResult version = component->call(u"GetVersion", {});
    ASSERT_TRUE(version.ok);
    EXPECT_EQ(version.result, HostValue::string(u"1.0.0"));

    // The two integers arrive in different host types, I4 and I2, and the sum goes back as I4: 40
    // + 2 = 42. The Russian name is looked up to the same method as kAdd.
    const CallResult sum = component->call(u"Сложить", {HostValue::i4(40), HostValue::i2(2)});
    ASSERT_TRUE(sum.ok);
    EXPECT_EQ(sum.result, HostValue::i4(42));
    // One flag for each parameter: a method that only reads its parameters must leave both host
    // records untouched.
    EXPECT_EQ(sum.written, std::vector<bool>({false, false}));

    const CallResult xml = component->call(kGetXml, {});
    ASSERT_TRUE(xml.ok);
    EXPECT_EQ(xml.result, HostValue::byteString("<Table/>"));

    const CallResult russian = component->call(kIsRussian, {});
    ASSERT_TRUE(russian.ok);
    EXPECT_EQ(russian.result, HostValue::boolean(false));
    EXPECT_TRUE(connection.errors.empty());
}

TEST_F(SampleComponent, ResultStringsComeFromTheHostMemoryManager) {
    // The record starts empty and is passed to the interface directly, so the block that the
    // component stores can be examined before it is freed.
    testhost::HostRecords result({HostValue::empty()});
    ASSERT_TRUE(component->object()->CallAsFunc(kGetVersion, result.data(), nullptr, 0));
    ASSERT_EQ(result[0].vt, BaseNativeAPI::VTYPE_PWSTR);
    // "1.0.0" has 5 units. The length leaves out the terminating zero, but the block includes it:
    // (5 + 1) * 2 = 12 bytes, with the zero at index 5.
    EXPECT_EQ(result[0].wstrVal.wstrLen, 5u);
    EXPECT_TRUE(memory.owns(result[0].wstrVal.pwstrVal));
    EXPECT_EQ(memory.sizeOf(result[0].wstrVal.pwstrVal), 12u);
    EXPECT_EQ(result[0].wstrVal.pwstrVal[5], 0);
    // The result belongs to the host once the call returns, so the test has to give the block
    // back; otherwise it would stay outstanding in the ledger.
    result.release(memory);
}

TEST_F(SampleComponent, ResultWithoutContentLeavesTheRecord) {
    // Starts with 77 rather than an empty record, since an empty one could not show whether the
    // component had overwritten it with an empty value.
    testhost::HostRecords result({HostValue::i4(77)});
    ASSERT_TRUE(component->object()->CallAsFunc(kNothing, result.data(), nullptr, 0));
    EXPECT_EQ(HostValue::read(result[0]), HostValue::i4(77));
}

// kDescribe answers with the type and content that the method received. Host integers arrive as
// long, reals as double, and both the empty and the error record as undefined. The last case has a
// zero inside the text, so its lengths are given explicitly: 3 units for the value, and 10 for
// "wstring:3:" plus those 3, which makes 13, for the answer. Without them the literals would end
// at that zero.
TEST_F(SampleComponent, HostValuesArriveAsTheirContent) {
    struct Case {
        HostValue value;
        Text described;
    } cases[] = {
        {HostValue::i2(-2), u"long:-2"},
        {HostValue::i4(-100000), u"long:-100000"},
        {HostValue::ui1(200), u"long:200"},
        {HostValue::r4(1.5f), u"double:1.500000"},
        {HostValue::r8(-0.25), u"double:-0.250000"},
        {HostValue::boolean(true), u"bool:true"},
        {HostValue::empty(), u"undefined"},
        {HostValue::error(), u"undefined"},
        {HostValue::string(u""), u"wstring:0:"},
        {HostValue::string(u"Мир"), u"wstring:3:Мир"},
        {HostValue::string(Text(u"a\0b", 3)), Text(u"wstring:3:a\0b", 13)},
    };
    for (const Case& c : cases) {
        const CallResult r = component->call(kDescribe, {c.value});
        ASSERT_TRUE(r.ok) << c.value.type;
        EXPECT_EQ(r.result, HostValue::string(c.described));
        EXPECT_FALSE(r.written[0]);
    }
    EXPECT_TRUE(connection.errors.empty());
}

TEST_F(SampleComponent, OmittedOptionalParameterArrivesUndefined) {
    BaseNativeAPI::tVariant omitted;
    std::memset(&omitted, 0, sizeof omitted);
    // Does what a host does for a parameter left out of a call: it fetches the default, an error
    // record for this optional parameter, and passes that record on as the value.
    ASSERT_TRUE(component->object()->GetParamDefValue(kOptional, 1, &omitted));
    const CallResult r = component->call(kOptional, {HostValue::i4(1), HostValue::read(omitted)});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.result, HostValue::string(u"undefined"));
}

// kAdd takes two parameters, so one, three and none are each refused, as are indexes that name no
// method. The refusal comes before the method runs: the call fails, but the call count, the
// parameter records and the error list stay unchanged.
TEST_F(SampleComponent, WrongParameterCountIsRefusedSilently) {
    const long before = callCount(*component);
    for (const auto& params : {std::vector<HostValue>{HostValue::i4(1)},
                               std::vector<HostValue>{HostValue::i4(1), HostValue::i4(2), HostValue::i4(3)},
                               std::vector<HostValue>{}}) {
        const CallResult r = component->call(kAdd, params);
        EXPECT_FALSE(r.ok) << params.size();
        for (bool w : r.written)
            EXPECT_FALSE(w);
    }
    EXPECT_FALSE(component->call(kMethodCount, {}).ok);
    EXPECT_FALSE(component->call(-1, {}).ok);
    EXPECT_EQ(callCount(*component), before);  // nothing was called
    EXPECT_TRUE(connection.errors.empty());
}

// The parameter count is right, so the call gets as far as converting the values. A real is not
// turned into an integer even when it is whole, as 2.0 is here, and the failure is reported to the
// host once.
TEST_F(SampleComponent, WrongValueTypeIsBadCast) {
    const CallResult r = component->call(kAdd, {HostValue::i4(1), HostValue::r8(2.0)});
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(connection.errors.size(), 1u);
    EXPECT_EQ(connection.errors[0].kind, 1005);
    EXPECT_EQ(connection.errors[0].source, Text(u"SampleAddIn"));
    EXPECT_EQ(connection.errors[0].text, Text(u"Bad cast. Check arguments type!"));
    EXPECT_EQ(connection.errors[0].code, 111);

    // kGetLastError returns the code and puts the text into its parameter, so it needs a record to
    // write to; an empty one will do. It shows that the failure was also kept in the component.
    const CallResult last = component->call(kGetLastError, {HostValue::empty()});
    ASSERT_TRUE(last.ok);
    EXPECT_EQ(last.result, HostValue::i4(111));
    EXPECT_EQ(last.params[0], HostValue::string(u"Bad cast. Check arguments type!"));
}

// These host types have no counterpart among the component's values. An I8 is refused even though
// its value, 5, would fit a smaller integer. The error text differs from that of a bad cast, where
// the type is known but is not the one the method takes.
TEST_F(SampleComponent, UnsupportedHostTypesAreRefused) {
    for (const HostValue& v : {HostValue::date(45000.0), HostValue::byteString("x"), HostValue::blob("x"),
                               HostValue::i8(5)}) {
        // The connection collects errors across the rounds, so the list is emptied to let each
        // round expect exactly one.
        connection.errors.clear();
        const CallResult r = component->call(kDescribe, {v});
        EXPECT_FALSE(r.ok) << v.type;
        ASSERT_EQ(connection.errors.size(), 1u);
        EXPECT_EQ(connection.errors[0].text, Text(u"<unsupported variant type>"));
        EXPECT_EQ(connection.errors[0].code, 111);
    }
}

// An exception with a wide message passes its text on with code 111; one of an unrecognised kind
// gets a fixed text and code 666. Each has to appear in two places: in the connection's list and
// in the answer of kGetLastError.
TEST_F(SampleComponent, ExceptionsBecomeErrors) {
    struct Case {
        long method;
        Text text;
        long code;
    } cases[] = {
        {kThrowWide, u"Сбой: wide failure", 111},
        {kThrowOther, u"<unknown error>", 666},
    };
    for (const Case& c : cases) {
        connection.errors.clear();
        EXPECT_FALSE(component->call(c.method, {}).ok);
        ASSERT_EQ(connection.errors.size(), 1u);
        EXPECT_EQ(connection.errors[0].kind, 1005);
        EXPECT_EQ(connection.errors[0].text, c.text);
        EXPECT_EQ(connection.errors[0].code, c.code);
        const CallResult last = component->call(kGetLastError, {HostValue::empty()});
        // The case holds a long, whose width depends on the platform, while the host value takes
        // 32 bits, hence the cast.
        EXPECT_EQ(last.result, HostValue::i4(static_cast<int32_t>(c.code)));
        EXPECT_EQ(last.params[0], HostValue::string(c.text));
    }
}

TEST_F(SampleComponent, WithoutConnectionErrorsAreKeptNotReported) {
    // Init answers false for a null connection, yet the component drops the old one and stays
    // usable. That is why the error below is kept as the last error while the connection's list
    // stays empty.
    ASSERT_FALSE(component->object()->Init(nullptr));
    EXPECT_FALSE(component->call(kThrowOther, {}).ok);
    EXPECT_TRUE(connection.errors.empty());
    const CallResult last = component->call(kGetLastError, {HostValue::empty()});
    EXPECT_EQ(last.result, HostValue::i4(666));
}

// A parameter goes back only if the method assigned it. kExclaim reads the first and stores the
// longer text in the second, whose record changes from an integer to a string.
TEST_F(SampleComponent, OnlyReplacedParametersGoBack) {
    const CallResult r = component->call(kExclaim, {HostValue::string(u"Привет"), HostValue::i4(0)});
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.written[0]);
    EXPECT_EQ(r.params[0], HostValue::string(u"Привет"));
    EXPECT_TRUE(r.written[1]);
    EXPECT_EQ(r.params[1], HostValue::string(u"Привет!"));

    // The same value assigned again still goes back, in a new host block.
    const CallResult same = component->call(kReassign, {HostValue::string(u"same")});
    ASSERT_TRUE(same.ok);
    // written compares records, not texts: the content is equal, but the record now points to
    // another block, and so it counts as changed.
    EXPECT_TRUE(same.written[0]);
    EXPECT_EQ(same.params[0], HostValue::string(u"same"));
    EXPECT_EQ(same.result, HostValue::empty());
}

TEST_F(SampleComponent, RefusedHostMemoryFailsTheCall) {
    // The parameters can still be built after this, because HostRecords keeps their texts in its
    // own memory. Only the component's requests to the ledger fail.
    memory.refuse(true);
    const CallResult r = component->call(kExclaim, {HostValue::string(u"x"), HostValue::i4(5)});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.params[1], HostValue::i4(5));  // the record stays as it was
    // The failed allocation is reported like any other exception, with the exception's own text,
    // and that report gets through while the ledger refuses memory.
    ASSERT_EQ(connection.errors.size(), 1u);
    EXPECT_EQ(connection.errors[0].code, 111);
    EXPECT_EQ(connection.errors[0].text, Text(u"std::bad_alloc"));
    // Names are not handed out either.
    EXPECT_EQ(component->registeredName(), Text());
    bool found = true;
    component->methodName(0, 0, &found);
    EXPECT_FALSE(found);
    memory.refuse(false);
}

// kFail sets the code and text itself and then returns normally, so the call succeeds, and
// kGetLastError still hands out both.
TEST_F(SampleComponent, HostClassKeepsItsLastError) {
    ASSERT_TRUE(component->call(kFail, {HostValue::i4(909), HostValue::string(u"Устройство не найдено")}).ok);
    const CallResult last = component->call(kGetLastError, {HostValue::empty()});
    EXPECT_EQ(last.result, HostValue::i4(909));
    EXPECT_EQ(last.params[0], HostValue::string(u"Устройство не найдено"));
    EXPECT_TRUE(connection.errors.empty());  // only exceptions are reported to the host
}

// The locale counts as Russian when it starts with "ru" in small letters: "ru" and "ruRU" do,
// "RU_ru" and the single "r" do not. One component goes through the whole list, so a Russian
// setting that wrongly stayed on would show at the next locale that is not Russian.
TEST_F(SampleComponent, LocaleSelectsRussian) {
    struct Case {
        Text locale;
        bool russian;
    } cases[] = {
        {u"ru_RU", true}, {u"en_US", false}, {u"ru", true},    {u"RU_ru", false},
        {u"r", false},    {u"", false},      {u"ruRU", true},  {u"en", false},
    };
    for (const Case& c : cases) {
        component->setLocale(c.locale);
        EXPECT_EQ(component->call(kIsRussian, {}).result, HostValue::boolean(c.russian)) << testhost::toUtf8(c.locale);
    }
    // Russian is set first, because the list above ends with "en": from there, a null locale that
    // reset the setting would look the same as one that changed nothing.
    component->setLocale(u"ru_RU");
    component->object()->SetLocale(nullptr);  // no locale: nothing changes
    EXPECT_EQ(component->call(kIsRussian, {}).result, HostValue::boolean(true));
}

// ---------------------------------------------------------------- properties

TEST_F(SampleComponent, PropertiesByName) {
    EXPECT_EQ(component->propertyCount(), 3);
    // Property names follow the same rule as method names: Latin letters match in either case,
    // Cyrillic ones only as written.
    EXPECT_EQ(component->findProp(u"counter"), kCounter);
    EXPECT_EQ(component->findProp(u"Счетчик"), kCounter);
    EXPECT_EQ(component->findProp(u"СЧЕТЧИК"), -1);
    EXPECT_EQ(component->findProp(u"TITLE"), kTitle);
    EXPECT_EQ(component->findProp(u"Titles"), -1);
    EXPECT_EQ(component->object()->FindProp(nullptr), -1);
    EXPECT_EQ(component->propName(kTitle, 0), Text(u"Title"));
    EXPECT_EQ(component->propName(kTitle, 1), Text(u"Заголовок"));
    bool found = true;
    component->propName(3, 0, &found);
    EXPECT_FALSE(found);

    struct Access {
        long index;
        bool readable;
        bool writable;
    } access[] = {{kCounter, true, true}, {kTitle, true, false}, {kSink, false, true}, {3, false, false},
                  {-1, false, false}};
    for (const Access& a : access) {
        EXPECT_EQ(component->object()->IsPropReadable(a.index), a.readable) << a.index;
        EXPECT_EQ(component->object()->IsPropWritable(a.index), a.writable) << a.index;
    }
}

// The counter is set to 17, a series of refused accesses follows, and the last read shows that
// none of them changed it.
TEST_F(SampleComponent, PropertyValues) {
    ASSERT_TRUE(component->setProp(kCounter, HostValue::i4(17)));
    HostValue value;
    ASSERT_TRUE(component->getProp(kCounter, value));
    EXPECT_EQ(value, HostValue::i4(17));
    ASSERT_TRUE(component->getProp(kTitle, value));
    EXPECT_EQ(value, HostValue::string(u"Образец"));

    // Text is not parsed as a number, so "17" is a bad cast. The errors are not cleared in this
    // test, which is why the next failure is expected as the second entry.
    EXPECT_FALSE(component->setProp(kCounter, HostValue::string(u"17")));
    ASSERT_EQ(connection.errors.size(), 1u);
    EXPECT_EQ(connection.errors[0].text, Text(u"Bad cast. Check arguments type!"));
    EXPECT_FALSE(component->setProp(kCounter, HostValue::date(1.0)));
    ASSERT_EQ(connection.errors.size(), 2u);
    EXPECT_EQ(connection.errors[1].text, Text(u"<unsupported variant type>"));

    EXPECT_FALSE(component->setProp(kTitle, HostValue::string(u"x")));  // no setter
    EXPECT_FALSE(component->getProp(kSink, value));                     // no getter
    EXPECT_FALSE(component->getProp(3, value));
    EXPECT_FALSE(component->setProp(-1, HostValue::i4(1)));
    // A missing getter or setter and a bad index are refused without a report, so the count is
    // still 2 after those four calls.
    EXPECT_EQ(connection.errors.size(), 2u);
    ASSERT_TRUE(component->getProp(kCounter, value));
    EXPECT_EQ(value, HostValue::i4(17));
}

// Runs without the fixture, so it creates its own ledger and connection. They are declared before
// the component and therefore outlive it.
TEST(HostObjects, SecondClassAnswersToo) {
    MemoryLedger memory;
    RecordingConnection connection;
    {
        // The inner block destroys the component before the ledger is checked, so that blocks
        // released only at its end are counted as returned.
        Component probe(sampleLibrary(), u"Probe", memory, connection);
        EXPECT_EQ(probe.registeredName(), Text(u"Probe"));
        EXPECT_EQ(probe.call(u"пинг", {}).ok, false);  // Cyrillic names match exactly
        EXPECT_EQ(probe.call(u"Пинг", {}).result, HostValue::string(u"pong"));
        EXPECT_EQ(probe.call(u"PING", {}).result, HostValue::string(u"pong"));
    }
    EXPECT_TRUE(memory.clean()) << memory.report();
}

// ---------------------------------------------------------------- external events

TEST_F(SampleComponent, ExternalEventReachesTheHostInHostMemory) {
    // The ledger's total only grows, so what this one call allocated is the difference. The
    // boolean result needs no block of its own.
    const std::size_t before = memory.allocations();
    const CallResult sent =
        component->call(kNotify, {HostValue::string(u"SampleAddIn"), HostValue::string(u"Query"),
                                  HostValue::string(u"Терминал A1")});
    ASSERT_TRUE(sent.ok);
    EXPECT_EQ(sent.result, HostValue::boolean(true));
    ASSERT_EQ(connection.events.size(), 1u);
    EXPECT_EQ(connection.events[0].source, Text(u"SampleAddIn"));
    EXPECT_EQ(connection.events[0].message, Text(u"Query"));
    EXPECT_EQ(connection.events[0].data, Text(u"Терминал A1"));
    // Three blocks from the ledger, each zero-terminated (the ledger fills new
    // blocks with 0xCD, so a missing zero would run into the fill).
    EXPECT_EQ(memory.allocations() - before, 3u);
    // The host copies the texts during the call: the component releases its blocks.
    EXPECT_EQ(memory.outstanding(), 0u) << memory.report();

    // Empty texts are still three zero-terminated blocks.
    ASSERT_TRUE(component->call(kNotify, {HostValue::string(u""), HostValue::string(u""), HostValue::string(u"")}).ok);
    ASSERT_EQ(connection.events.size(), 2u);
    EXPECT_EQ(connection.events[1].message, Text(u""));
}

// Goes through three reasons why an event does not arrive: the host refuses it, its memory runs
// out, or there is no connection. In each the method still succeeds and answers false, and no
// block may stay outstanding.
TEST_F(SampleComponent, RefusedOrUnsendableEventsAnswerFalse) {
    const std::vector<HostValue> texts{HostValue::string(u"S"), HostValue::string(u"M"), HostValue::string(u"D")};

    connection.refuseEvents(true);  // the host's event buffer is full
    CallResult r = component->call(kNotify, texts);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.result, HostValue::boolean(false));
    EXPECT_EQ(connection.refusedEvents(), 1u);
    EXPECT_TRUE(connection.events.empty());
    EXPECT_EQ(memory.outstanding(), 0u) << memory.report();  // a refused event's texts go back too
    // Accepting events again makes the memory the only possible cause of a false answer in the
    // rounds below.
    connection.refuseEvents(false);

    // Host memory runs out after none, one or two of the three texts: nothing
    // is offered and the blocks already had go back.
    for (int granted : {0, 1, 2}) {
        // With 1 granted, for example, the first text gets its block and the second does not, so
        // the component has to free the first and give up.
        memory.refuseAfter(granted);
        r = component->call(kNotify, texts);
        // Also ends the countdown, so that the next round starts with a ledger that grants blocks
        // again.
        memory.refuse(false);
        ASSERT_TRUE(r.ok) << granted;
        EXPECT_EQ(r.result, HostValue::boolean(false)) << granted;
        EXPECT_TRUE(connection.events.empty());
        // Still 1 from the refusal above: the connection counts each offer it turns down, so an
        // unchanged number, with no event recorded, shows that ExternalEvent was not called.
        EXPECT_EQ(connection.refusedEvents(), 1u);
        EXPECT_EQ(memory.outstanding(), 0u) << granted;
    }

    // Comes last because it takes the connection away for the rest of the test.
    ASSERT_FALSE(component->object()->Init(nullptr));  // no host connection
    r = component->call(kNotify, texts);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.result, HostValue::boolean(false));
    EXPECT_EQ(memory.outstanding(), 0u);
}
