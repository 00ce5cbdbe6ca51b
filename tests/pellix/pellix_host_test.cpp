// The Pellix library as the host sees it: its class, the 12 methods and 6
// properties by both names, the property values and their checks, and the
// start and stop of the server through Attach, Detach, Enabled and Port.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "PellixRig.h"

namespace pellixtest {
namespace {

// One method as the host must see it: a single index reached by either name, and the number of
// parameters registered for it.
struct Row {
    long index;
    const char16_t* english;
    const char16_t* russian;
    long params;
};

// The counts include the serial number where a method takes one. Answer has the serial and eight
// values, 9 in all; AnswerWithPass adds two pass values, 11; GetDataSN has one more than GetData
// because it also returns the serial. A new method needs a row here and a higher count in the test
// below.
const Row kMethods[] = {
    {kGetVersion, u"GetVersion", u"ПолучитьНомерВерсии", 0},
    {kAttach, u"Attach", u"Подключить", 0},
    {kDetach, u"Detach", u"Отключить", 0},
    {kPing, u"Ping", u"Пинг", 3},
    {kAnswer, u"Answer", u"Ответ", 9},
    {kAnswerWithPass, u"AnswerWithPass", u"ОтветСПереходом", 11},
    {kGetData, u"GetData", u"ПолучитьДанные", 11},
    {kGetDataSN, u"GetDataSN", u"ПолучитьДанныеСН", 12},
    {kGetProperties, u"GetProperties", u"ПолучитьПараметры", 3},
    {kSetProperties, u"SetProperties", u"УстановитьПараметры", 3},
    {kSendMessage, u"SendMessage", u"ПослатьСообщение", 2},
    {kSendWarning, u"SendWarning", u"ПослатьПредупреждение", 2},
};

// One property under both names. Only writing differs from row to row; the test expects every
// property to be readable.
struct PropertyRow {
    long index;
    const char16_t* english;
    const char16_t* russian;
    bool writable;
};

const PropertyRow kProperties[] = {
    {kEnabled, u"Enabled", u"Включен", true},         {kResult, u"Result", u"Результат", false},
    {kResultDescription, u"ResultDescription", u"ОписаниеРезультата", false},
    {kSaveMethod, u"SaveMethod", u"МетодЗаписи", true}, {kPort, u"Port", u"Порт", true},
    {kDebug, u"Debug", u"Отладка", true},
};

// Compared in full with the reported error, for a refused property write and for a refused
// SetProperties argument alike.
const Text kBadCast = u"Bad cast. Check arguments type!";

// The server is not started here, and each test gets its own host, so the defaults can be read
// before anything has changed them.
class PellixHostTest : public ::testing::Test {
protected:
    PellixHost host;
};

TEST_F(PellixHostTest, ClassMethodsAndProperties) {
    testhost::Component& c = host.component();
    EXPECT_EQ(c.registeredName(), u"Pellix");
    // The loop visits only the rows of the table, so a method registered without a row would show
    // up in this count alone.
    ASSERT_EQ(c.methodCount(), 12);
    for (const Row& row : kMethods) {
        SCOPED_TRACE(testhost::toUtf8(row.english));
        EXPECT_EQ(c.findMethod(row.english), row.index);
        EXPECT_EQ(c.findMethod(row.russian), row.index);
        // The second argument selects the language: 0 gives the English name, 1 the Russian one.
        EXPECT_EQ(c.methodName(row.index, 0), Text(row.english));
        EXPECT_EQ(c.methodName(row.index, 1), Text(row.russian));
        EXPECT_EQ(c.paramCount(row.index), row.params);
    }
    ASSERT_EQ(c.propertyCount(), 6);
    for (const PropertyRow& row : kProperties) {
        SCOPED_TRACE(testhost::toUtf8(row.english));
        EXPECT_EQ(c.findProp(row.english), row.index);
        EXPECT_EQ(c.findProp(row.russian), row.index);
        EXPECT_EQ(c.propName(row.index, 0), Text(row.english));
        EXPECT_EQ(c.propName(row.index, 1), Text(row.russian));
        EXPECT_TRUE(host.object()->IsPropReadable(row.index));
        EXPECT_EQ(host.object()->IsPropWritable(row.index), row.writable);
    }
    // Letter case does not matter in a lookup, but the whole name must match: "Ports" is not taken
    // for "Port".
    EXPECT_EQ(c.findProp(u"pORT"), kPort);
    EXPECT_EQ(c.findProp(u"Ports"), -1);

    // Omitted optional parameters: Ping's last two, every value of the answers.
    BaseNativeAPI::tVariant record{};
    // Parameters are numbered from 0, so 2 is the last of Ping's three and 10 the last of
    // AnswerWithPass's eleven.
    ASSERT_TRUE(host.object()->GetParamDefValue(kPing, 2, &record));
    EXPECT_EQ(record.vt, BaseNativeAPI::VTYPE_ERROR);
    // Parameter 0 is the serial number, which has no default. The call still succeeds and leaves
    // the record empty.
    ASSERT_TRUE(host.object()->GetParamDefValue(kAnswer, 0, &record));
    EXPECT_EQ(record.vt, BaseNativeAPI::VTYPE_EMPTY);
    ASSERT_TRUE(host.object()->GetParamDefValue(kAnswerWithPass, 10, &record));
    EXPECT_EQ(record.vt, BaseNativeAPI::VTYPE_ERROR);
}

TEST_F(PellixHostTest, SimpleMethodsAndDefaults) {
    EXPECT_EQ(host.call(kGetVersion, {}).result, text(u"1.0.5.16"));
    EXPECT_EQ(host.call(kPing, {text(u"A1"), omitted(), omitted()}).result, HostValue::boolean(false));
    EXPECT_FALSE(host.call(kPing, {text(u"A1")}).ok);  // the registered count only

    EXPECT_EQ(host.prop(kEnabled), HostValue::boolean(false));
    EXPECT_EQ(host.prop(kResult), HostValue::i4(0));
    EXPECT_EQ(host.prop(kResultDescription), text(u""));
    EXPECT_EQ(host.prop(kSaveMethod), HostValue::i4(1));
    EXPECT_EQ(host.prop(kPort), HostValue::i4(1024));
    EXPECT_EQ(host.prop(kDebug), HostValue::i4(1));

    // The values come back through the parameters, so the three empty ones passed in are
    // overwritten. Port is first; the other two are both 1 here, so this check cannot tell them
    // apart.
    const CallResult props = host.call(kGetProperties, {HostValue::empty(), HostValue::empty(), HostValue::empty()});
    ASSERT_TRUE(props.ok);
    EXPECT_EQ(props.result, HostValue::boolean(true));
    EXPECT_EQ(props.params, (std::vector<HostValue>{HostValue::i4(1024), HostValue::i4(1), HostValue::i4(1)}));

    // GetData of a terminal that never sent: false, nothing written.
    const CallResult data = host.getData(u"NOPE");
    ASSERT_TRUE(data.ok);
    EXPECT_EQ(data.result, HostValue::boolean(false));
    // Starts at 1 because parameter 0 is the serial number the caller passes in.
    for (std::size_t i = 1; i < data.written.size(); ++i)
        EXPECT_FALSE(data.written[i]) << i;
    std::vector<HostValue> sn{text(u"NOPE")};
    sn.resize(12, HostValue::empty());
    EXPECT_EQ(host.call(kGetDataSN, sn).result, HostValue::boolean(false));
    // An unknown terminal is an ordinary false result, not an error reported to the host.
    EXPECT_TRUE(host.connection.errors.empty());
}

TEST_F(PellixHostTest, PropertyValuesAndTheirTypes) {
    // Port is written as a text: its leading number.
    struct PortRow {
        Text text;
        int expected;
    };
    // Leading spaces are skipped and reading stops at the first character that is no digit, so "
    // 77xyz" gives 77; without any digits the port becomes 0. Even -5 is stored, since the range
    // is checked only when the server starts.
    const PortRow rows[] = {{u"2048", 2048}, {u"  77xyz", 77}, {u"abc", 0}, {u"", 0}, {u"-5", -5}, {u"+12", 12}};
    for (const PortRow& row : rows) {
        SCOPED_TRACE(testhost::toUtf8(row.text));
        ASSERT_TRUE(host.setProp(kPort, text(row.text)));
        EXPECT_EQ(host.prop(kPort), HostValue::i4(row.expected));
    }
    // The last row left the port at 12; a known value is needed to show that the refused write
    // changes nothing.
    ASSERT_TRUE(host.setProp(kPort, text(u"2048")));
    // A number for Port is refused: the framework's type error, the port unchanged.
    EXPECT_FALSE(host.setProp(kPort, HostValue::i4(3000)));
    ASSERT_EQ(host.connection.errors.size(), 1u);
    EXPECT_EQ(host.connection.errors[0].code, 111);
    EXPECT_EQ(host.connection.errors[0].kind, 1005);
    EXPECT_EQ(host.connection.errors[0].source, u"Pellix");
    EXPECT_EQ(host.connection.errors[0].text, kBadCast);
    EXPECT_EQ(host.prop(kPort), HostValue::i4(2048));

    // Both values differ from the default 1, so a refused write that reset them would be noticed
    // below.
    EXPECT_TRUE(host.setProp(kSaveMethod, HostValue::i4(2)));
    EXPECT_TRUE(host.setProp(kDebug, HostValue::i4(5)));
    EXPECT_FALSE(host.setProp(kSaveMethod, text(u"1")));
    EXPECT_FALSE(host.setProp(kEnabled, HostValue::i4(1)));
    EXPECT_FALSE(host.setProp(kResult, HostValue::i4(1)));  // read only
    EXPECT_EQ(host.prop(kSaveMethod), HostValue::i4(2));
    EXPECT_EQ(host.prop(kDebug), HostValue::i4(5));
    EXPECT_EQ(host.prop(kEnabled), HostValue::boolean(false));
    // Four writes were refused but three errors are expected: Port, SaveMethod and Enabled got a
    // wrong type, while the write to the read-only Result adds none.
    EXPECT_EQ(host.connection.errors.size(), 3u);

    // SetProperties stores each value once checked; a text ends it there.
    CallResult set = host.call(kSetProperties, {HostValue::i4(4000), HostValue::i4(3), HostValue::i4(1)});
    EXPECT_EQ(set.result, HostValue::boolean(true));
    // 4001 is stored before the text is reached, the second value stays 3, and the 7 is never
    // looked at, so the third stays 1.
    set = host.call(kSetProperties, {HostValue::i4(4001), text(u"x"), HostValue::i4(7)});
    EXPECT_FALSE(set.ok);
    EXPECT_EQ(host.connection.errors.back().text, kBadCast);
    const CallResult props = host.call(kGetProperties, {HostValue::empty(), HostValue::empty(), HostValue::empty()});
    EXPECT_EQ(props.params, (std::vector<HostValue>{HostValue::i4(4001), HostValue::i4(3), HostValue::i4(1)}));
    // Result and ResultDescription report nothing.
    EXPECT_EQ(host.prop(kResult), HostValue::i4(0));
    EXPECT_EQ(host.prop(kResultDescription), text(u""));
}

TEST_F(PellixHostTest, AttachDetachEnabledAndPort) {
    nettest::Watchdog watchdog("AttachDetachEnabledAndPort", 120);
    // Enabled on a new object starts the server.
    host.usePort(host.startOn([&](int port) {
        // Port goes first, because setting Enabled starts the server at once on the port stored by
        // then.
        return host.setPortProp(port) && host.setProp(kEnabled, HostValue::boolean(true));
    }));
    ASSERT_NE(host.port(), 0);
    {
        // The block ends the terminal's life before the server is stopped.
        sim::WifiTerminal terminal("A1");
        EXPECT_TRUE(terminal.connect(host.port()));
    }
    // Detach leaves Enabled set: a new Port starts everything again there.
    EXPECT_EQ(host.call(kDetach, {}).result, HostValue::boolean(true));
    // Enabled is a stored setting and does not tell whether the server is running.
    EXPECT_EQ(host.prop(kEnabled), HostValue::boolean(true));
    {
        sim::WifiTerminal terminal("A1");
        EXPECT_FALSE(terminal.connect(host.port(), 1000));
    }
    // Neither Attach nor Enabled is used here: with Enabled still true, writing Port alone must
    // start the server.
    const int second = host.startOn([&](int port) { return host.setPortProp(port); });
    ASSERT_NE(second, 0);
    {
        sim::WifiTerminal terminal("A1");
        // The rig still holds the first port until usePort below, so the new one is passed
        // explicitly.
        EXPECT_TRUE(terminal.connect(second));
    }
    // Attach again restarts; Enabled false stops nothing.
    host.usePort(second);
    EXPECT_TRUE(host.start());
    EXPECT_TRUE(host.setProp(kEnabled, HostValue::boolean(false)));
    {
        sim::WifiTerminal terminal("A1");
        EXPECT_TRUE(terminal.connect(second));
    }
    EXPECT_EQ(host.call(kDetach, {}).result, HostValue::boolean(true));
    // A second Detach finds nothing running and must still return true.
    EXPECT_EQ(host.call(kDetach, {}).result, HostValue::boolean(true));
    EXPECT_TRUE(host.connection.errors.empty());
}

TEST_F(PellixHostTest, BusyPortIsReportedToTheHost) {
    nettest::Watchdog watchdog("BusyPortIsReportedToTheHost", 120);
    int busy = 0;
    // The port stays taken only while this descriptor is open, so it is closed after the checks on
    // the failed start.
    const int holder = nettest::holdPort(busy);
    ASSERT_GE(holder, 0);

    host.usePort(busy);
    EXPECT_FALSE(host.start());
    ASSERT_FALSE(host.connection.errors.empty());
    // A failed start has its own code, unlike the 111 of a type error; the kind is 1005 for both.
    EXPECT_EQ(host.connection.errors[0].code, 1050);
    EXPECT_EQ(host.connection.errors[0].kind, 1005);
    EXPECT_EQ(host.connection.errors[0].source, u"Pellix");
    EXPECT_FALSE(host.connection.errors[0].text.empty());
    ::close(holder);

    // A port out of range is refused before it is tried.
    host.usePort(70000);
    EXPECT_FALSE(host.start());
    // Writing the property succeeds even with this number; the refusal comes from Attach.
    ASSERT_TRUE(host.setProp(kPort, text(u"4294967377")));  // 2^32 + 81 must not become port 81
    EXPECT_EQ(host.call(kAttach, {}).result, HostValue::boolean(false));
    host.usePort(0);
    // After three failed starts the same object must still be able to start.
    EXPECT_TRUE(host.start());
}

}  // namespace
}  // namespace pellixtest
