// libtamsel loaded as the host loads it: class name, the 52 methods by both
// names, version, description, last error in both languages, the debug log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "HostLoader.h"
#include "OwnTmp.h"

namespace {

using testhost::HostValue;
using testhost::Text;

// The driver writes its log to /tmp/Tamsel_debug.log in every program that
// loads it: this program (TamselObjectTest.cpp too) reads the one it wrote,
// in a /tmp of its own.
const bool g_ownTmp = [] {
    // This runs while the namespace-scope variables are initialized, ahead of the test bodies, so
    // the driver is not yet loaded when /tmp is switched. A failure is only printed: the tests
    // then go on with the shared /tmp.
    std::string why;
    if (!testhost::useOwnTmp(why))
        std::fprintf(stderr, "the machine's /tmp is used (%s)\n", why.c_str());
    return true;
}();

// Must stay the path the driver itself writes to; TamselObjectTest.cpp checks the same path
// through the logger.
const char* const kLogPath = "/tmp/Tamsel_debug.log";

// One expected row of the driver's method table. The index is both what a lookup by either name
// must return and the key by which names and parameter count are asked back.
struct MethodRow {
    long index;
    const char16_t* english;
    const char16_t* russian;
    long params;
};

// A new driver method needs a row here and a change of both counts of 52 in
// MethodTableByBothNames. Each row carries its own index, so a lookup is checked against that
// number and not against the row's place in the array.
const MethodRow kMethods[] = {
    {0, u"GetVersion", u"ПолучитьНомерВерсии", 0},
    {1, u"GetDescription", u"ПолучитьОписание", 7},
    {2, u"GetLastError", u"ПолучитьОшибку", 1},
    {3, u"GetParameters", u"ПолучитьПараметры", 1},
    {4, u"SetParameter", u"УстановитьПараметр", 2},
    {5, u"Open", u"Подключить", 1},
    {6, u"Close", u"Отключить", 1},
    {7, u"DeviceTest", u"ТестУстройства", 2},
    {8, u"GetAdditionalActions", u"ПолучитьДополнительныеДействия", 1},
    {9, u"DoAdditionalAction", u"ВыполнитьДополнительноеДействие", 1},
    {10, u"UploadTable", u"ВыгрузитьТаблицу", 3},
    {11, u"DownloadTable", u"ЗагрузитьТаблицу", 2},
    {12, u"ClearTable", u"ОчиститьТаблицу", 1},
    {13, u"WQTGetComList", u"ВКТСписокПортов", 1},
    {14, u"WQTLanConnect", u"ВКТСетевоеСоединение", 4},
    {15, u"WQTOpenCom", u"ВКТОткрытьПорт", 4},
    {16, u"WQTOpenComStr", u"ВКТОткрытьПортСтр", 4},
    {17, u"WQTCloseCom", u"ВКТЗакрытьПорт", 0},
    {18, u"WQTChooseWQT", u"ВКТВыбратьТерминал", 1},
    {19, u"WQTGetIDWQT", u"ВКТПолучитьИДТерминала", 1},
    {20, u"WQTPingWQT", u"ВКТПингТерминала", 0},
    {21, u"WQTPingIRCradle", u"ВКТПингПодставки", 0},
    {22, u"WQTGetFreeMemory", u"ВКТСвободноПамяти", 1},
    {23, u"WQTGetFreeMemorySD", u"ВКТСвободноПамятиНаКарте", 1},
    {24, u"WQTGetSerialNumber", u"ВКТСерийныйНомер", 1},
    {25, u"WQTGetTime", u"ВКТПолучитьВремя", 1},
    {26, u"WQTUpdateTime", u"ВКТОбновитьВремя", 0},
    {27, u"WQTGetDataCount", u"ВКТКоличествоЗаписейВФайле", 2},
    {28, u"WQTGetRecordsCount", u"ВКТКоличествоЗаписейВБД", 2},
    {29, u"WQTGetFieldsLengths", u"ВКТРазмерыПолейВБД", 9},
    {30, u"WQTClearDoc", u"ВКТОчиститьДокумент", 1},
    {31, u"WQTClearDB", u"ВКТОчиститьБД", 1},
    {32, u"WQTIsDBOnSD", u"ВКТБазаНаСД", 2},
    {33, u"WQTStartReadData", u"ВКТНачатьЗагрузкуИзФайла", 1},
    {34, u"WQTReadData", u"ВКТПрочитатьИзФайла", 8},
    {35, u"WQTReadDataEx", u"ВКТПрочитатьИзФайлаДоп", 1},
    {36, u"WQTStartReadRecord", u"ВКТНачатьЗагрузкуИзБД", 1},
    {37, u"WQTReadRecord", u"ВКТПрочитатьИзБД", 8},
    {38, u"WQTReadRecordEx", u"ВКТПрочитатьИзБДДоп", 1},
    {39, u"WQTStartPutRecord", u"ВКТНачатьЗагрузкуВБД", 1},
    {40, u"WQTPutRecord", u"ВКТЗаписатьВБД", 8},
    {41, u"WQTUpdateRecord", u"ВКТОбновитьВБД", 8},
    {42, u"WQTFinish", u"ВКТЗакончитьОбмен", 0},
    {43, u"WQTUploadFirmware", u"ВКТЗагрузитьПрошивкуВТерминал", 1},
    {44, u"WQTUploadTask", u"ВКТЗагрузитьЗадачуВТерминал", 1},
    {45, u"WQTDownloadTask", u"ВКТЗагрузитьЗадачуИзТерминала", 1},
    {46, u"WQTFileToBase", u"ВКТЗагрузитьБазуИзФайла", 2},
    {47, u"WQTFileToBaseUpd", u"ВКТОбновитьБазуИзФайла", 2},
    {48, u"WQTBaseToFile", u"ВКТВыгрузитьБазуВФайла", 2},
    {49, u"WQTDocToFile", u"ВКТВыгрузитьДокументВФайла", 2},
    {50, u"WQTPlayNotification", u"ВКТПроигратьУведомление", 4},
    {51, u"WQTEnableDebugLog", u"ВКТВключитьОтладочныйЛог", 1},
};

// Reads the file afresh on each call, so a test can compare its length before and after some
// calls. A file that cannot be opened gives an empty list, which the callers' size checks turn
// into a failure.
std::vector<std::string> logLines() {
    std::ifstream in(kLogPath, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Level, "[YYYY.MM.DD HH:MM:SS]", "[source]", ": ", text.
const std::regex kLine(R"(^(.)\[(\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2})\]\[([^\]]*)\]: (.*)$)");

// Each test gets a newly loaded library and component. The members are built in the order of
// declaration, and component must stay last because its constructor is given the other three; it
// is also destroyed first, while they still exist.
class TamselHost : public ::testing::Test {
protected:
    TamselHost() : library(TAMSEL_PATH), component(library, u"Tamsel", memory, connection) {}
    // The destructor's body runs before the members are destroyed, so the ledger has to be clean
    // while the component still lives.
    ~TamselHost() override { EXPECT_TRUE(memory.clean()) << memory.report(); }

    testhost::AddInLibrary library;
    testhost::MemoryLedger memory;
    testhost::RecordingConnection connection;
    testhost::Component component;
};

TEST_F(TamselHost, ClassNameAndStartUp) {
    EXPECT_EQ(library.classNames(), u"Tamsel");
    EXPECT_EQ(component.info(), 2000);
    EXPECT_EQ(component.registeredName(), u"Tamsel");
    EXPECT_EQ(component.propertyCount(), 0);

    // The same object comes back after DestroyObject.
    BaseNativeAPI::IComponentBase* again = nullptr;
    // Kept in a variable because the call below gets a pointer into it.
    const auto name = testhost::toHost(u"Tamsel");
    EXPECT_EQ(library.getClassObject(name.c_str(), &again), 1);
    // A second request for the class gives the object the fixture already holds, not a new one.
    EXPECT_EQ(again, component.object());
    EXPECT_EQ(library.destroyObject(&again), 0);
}

TEST_F(TamselHost, MethodTableByBothNames) {
    // Checks the test's own table first: with a row missing, the loop below would pass without
    // looking at that method.
    ASSERT_EQ(sizeof kMethods / sizeof kMethods[0], 52u);
    ASSERT_EQ(component.methodCount(), 52);
    for (const MethodRow& row : kMethods) {
        // Names the row in the failure message, since the checks below are the same for all rows.
        SCOPED_TRACE(testhost::toUtf8(row.english));
        EXPECT_EQ(component.findMethod(row.english), row.index);
        EXPECT_EQ(component.findMethod(row.russian), row.index);
        // The second argument picks the language of the name: 0 is English, 1 is Russian.
        EXPECT_EQ(component.methodName(row.index, 0), Text(row.english));
        EXPECT_EQ(component.methodName(row.index, 1), Text(row.russian));
        EXPECT_EQ(component.paramCount(row.index), row.params);
    }
    // The lookup ignores letter case: the lower-case name still finds index 0. As 0 is a valid
    // index, an unknown name has to give -1.
    EXPECT_EQ(component.findMethod(u"getversion"), 0);
    EXPECT_EQ(component.findMethod(u"NoSuchMethod"), -1);
}

TEST_F(TamselHost, GetVersion) {
    const auto call = component.call(u"GetVersion", {});
    ASSERT_TRUE(call.ok);
    // The same version stands in the first start-up line that DebugLogLines expects, so the two
    // change together.
    EXPECT_EQ(call.result, HostValue::string(u"2.0.0.24"));
}

TEST_F(TamselHost, GetDescriptionFillsSevenParameters) {
    // The parameters are outputs: they go in empty, and the test reads what the method put in
    // their place from call.params.
    const std::vector<HostValue> params(7, HostValue::empty());
    const auto call = component.call(u"ПолучитьОписание", params);
    ASSERT_TRUE(call.ok);
    EXPECT_EQ(call.result, HostValue::boolean(true));
    ASSERT_EQ(call.params.size(), 7u);
    EXPECT_EQ(call.params[0], HostValue::string(u"Tamsel"));
    EXPECT_EQ(call.params[1], HostValue::string(u"Драйвер DOS-терминалов с прошивкой Q4 и Android/WinCE терминалов "
                                                u"с ПО от компании \"Велмора\""));
    EXPECT_EQ(call.params[2], HostValue::string(u"ТерминалСбораДанных"));
    // The type is checked apart from the number, so a value of another type that happens to hold
    // 2004 does not pass.
    EXPECT_EQ(call.params[3].type, BaseNativeAPI::VTYPE_I4);
    EXPECT_EQ(call.params[3].integer, 2004);
    EXPECT_EQ(call.params[4], HostValue::boolean(false));
    EXPECT_EQ(call.params[5], HostValue::boolean(false));
    EXPECT_EQ(call.params[6].type, BaseNativeAPI::VTYPE_PWSTR);
    EXPECT_FALSE(call.params[6].text.empty());
    // Every parameter must also be marked as written, including those whose expected value is
    // merely false.
    for (bool written : call.written)
        EXPECT_TRUE(written);
}

TEST_F(TamselHost, LastErrorInBothLanguages) {
    // The error code is 77 in both locales; only the text follows the locale.
    const struct {
        const char16_t* locale;
        const char16_t* text;
    } cases[] = {
        {u"en_US", u"Can't find device by ID"},
        {u"ru_RU", u"Устройство с таким ID не найдено"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testhost::toUtf8(c.locale));
        component.setLocale(c.locale);
        // A terminal operation without a current device fails and says so.
        const auto failed = component.call(u"WQTPingWQT", {});
        // A refused operation is still a successful call: ok is true and the method's own result
        // is false. Compare WrongParameterTypeIsBadCast, where the call itself fails.
        ASSERT_TRUE(failed.ok);
        EXPECT_EQ(failed.result, HostValue::boolean(false));
        // Asked twice, because reading the error must not clear it; only another method does.
        for (int twice = 0; twice < 2; ++twice) {
            const auto error = component.call(u"GetLastError", {HostValue::empty()});
            ASSERT_TRUE(error.ok);
            EXPECT_EQ(error.result.integer, 77);
            EXPECT_EQ(error.params[0], HostValue::string(c.text));
        }
        // The next method clears it.
        ASSERT_TRUE(component.call(u"GetVersion", {}).ok);
        // Read through the Russian name this time, so both names are shown to reach the same error
        // state.
        const auto cleared = component.call(u"ПолучитьОшибку", {HostValue::empty()});
        EXPECT_EQ(cleared.result.integer, 0);
        EXPECT_EQ(cleared.params[0], HostValue::string(u""));
    }
}

TEST_F(TamselHost, TaskMethodsRefuseWithTheirErrors) {
    component.setLocale(u"en_US");
    // The task and firmware transfers need a current device (error 77).
    for (const char16_t* method : {u"WQTUploadFirmware", u"WQTUploadTask", u"WQTDownloadTask"}) {
        SCOPED_TRACE(testhost::toUtf8(method));
        // The file does not exist either, yet the error expected below is 77: the missing device
        // is what gets reported.
        const auto call = component.call(method, {HostValue::string(u"/nonexistent/task.DKX")});
        ASSERT_TRUE(call.ok);
        EXPECT_EQ(call.result, HostValue::boolean(false));
        const auto error = component.call(u"GetLastError", {HostValue::empty()});
        EXPECT_EQ(error.result.integer, 77);
    }
    // The additional actions are listed at any time and run only once the driver is configured.
    const auto list = component.call(u"GetAdditionalActions", {HostValue::empty()});
    ASSERT_TRUE(list.ok);
    EXPECT_EQ(list.result, HostValue::boolean(true));
    EXPECT_EQ(list.params[0].type, BaseNativeAPI::VTYPE_PWSTR);
    const auto action = component.call(u"DoAdditionalAction", {HostValue::string(u"UploadTask")});
    ASSERT_TRUE(action.ok);
    EXPECT_EQ(action.result, HostValue::boolean(false));
    const auto error = component.call(u"GetLastError", {HostValue::empty()});
    EXPECT_EQ(error.result.integer, 1000);
    // This text is expected in Russian although the locale was set to en_US above.
    EXPECT_EQ(error.params[0], HostValue::string(u"Компонента не настроена. (Нажмите \"Тест устройства\")"));
}

TEST_F(TamselHost, WrongParameterTypeIsBadCast) {
    // The method takes a boolean, as DebugLogLines passes it; an integer 1 is not converted.
    const auto call = component.call(u"WQTEnableDebugLog", {HostValue::i4(1)});
    EXPECT_FALSE(call.ok);
    const auto error = component.call(u"GetLastError", {HostValue::empty()});
    EXPECT_EQ(error.result.integer, 111);
    EXPECT_EQ(error.params[0], HostValue::string(u"Bad cast. Check arguments type!"));
    // Stops the test here when nothing was reported, since back() on an empty vector is undefined.
    ASSERT_FALSE(connection.errors.empty());
    EXPECT_EQ(connection.errors.back().kind, 1005);
    EXPECT_EQ(connection.errors.back().source, u"Tamsel");
    // The host is told the same code through the connection as GetLastError returns.
    EXPECT_EQ(connection.errors.back().code, 111);
}

// What the shipped library does is not changed from outside the host's
// calls: it reads no settings of unattended runs from the environment (the
// test build of the library takes those through its test hook), and it has
// no such hook.
TEST(TamselLibrary, TakesNoTestSettingsFromTheEnvironment) {
    std::ifstream file(TAMSEL_PATH, std::ios::binary);
    // Without this, a library file that cannot be opened would give an empty image, and the
    // searches below would pass.
    ASSERT_TRUE(file.good());
    std::ostringstream bytes;
    bytes << file.rdbuf();
    // A std::string keeps its length, so the search goes on past the NUL bytes of the binary.
    const std::string image = bytes.str();
    for (const char* name : {"TAMSEL_MOUNT_TABLE", "TAMSEL_FILE_DIALOG_ANSWER", "TamselTestHook"})
        EXPECT_EQ(image.find(name), std::string::npos) << name;
}

TEST_F(TamselHost, DebugLogLines) {
    // The object's creation emptied the log and wrote its start-up lines first.
    {
        const auto lines = logLines();
        // The loop below indexes the first four lines, so a shorter log must end the test here.
        ASSERT_GE(lines.size(), 4u);
        const struct {
            const char* level;
            const char* text;  // a regular expression
        } startUp[] = {
            {" ", R"(AddIn version: \[2\.0\.0\.24\])"},
            {" ", R"(Build date: \[[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\])"},
            {"P", R"(==> Method entry)"},
            {"P", R"(<== Method execution time: \d+\.\d{6} sec\.)"},
        };
        for (size_t i = 0; i < 4; ++i) {
            // Groups of kLine: 1 is the level, 2 the time, 3 the source and 4 the text. The match
            // refers into lines[i], which has to outlive it.
            std::smatch m;
            ASSERT_TRUE(std::regex_match(lines[i], m, kLine)) << lines[i];
            EXPECT_EQ(m[1].str(), startUp[i].level);
            EXPECT_EQ(m[3].str(), "Tamsel");
            EXPECT_TRUE(std::regex_match(m[4].str(), std::regex(startUp[i].text))) << lines[i];
        }
        for (const auto& line : lines)
            EXPECT_TRUE(std::regex_match(line, kLine)) << line;
    }

    // Switched off, nothing is written; switched on again, the lines go after
    // those already in the file.
    const std::size_t before = logLines().size();
    // The entry line is written while the log is still on, the exit line is not. Switching on is
    // the reverse: no entry line, but an exit line. With GetVersion's two lines that makes 1 + 0 +
    // 1 + 2 = 4 new lines.
    ASSERT_TRUE(component.call(u"WQTEnableDebugLog", {HostValue::boolean(false)}).ok);
    ASSERT_TRUE(component.call(u"GetVersion", {}).ok);
    ASSERT_TRUE(component.call(u"WQTEnableDebugLog", {HostValue::boolean(true)}).ok);
    ASSERT_TRUE(component.call(u"GetVersion", {}).ok);

    const auto all = logLines();
    // WQTEnableDebugLog's entry (switching off) came before, then its exit,
    // GetVersion's entry and exit.
    ASSERT_EQ(all.size(), before + 4);
    // The version line is still first, so switching the log on again did not empty the file.
    EXPECT_TRUE(std::regex_search(all[0], std::regex(R"(AddIn version)"))) << all[0];
    // The extra 1 skips the entry line of the switching-off call, which leaves three lines for the
    // three expected rows. The size check above is what keeps expected[i] within its bounds.
    const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(before) + 1, all.end());
    const struct {
        const char* source;
        const char* text;  // a regular expression
    } expected[] = {
        {"WQTEnableDebugLog", R"(<== Method execution time: \d+\.\d{6} sec\.)"},
        {"GetVersion", R"(==> Method entry)"},
        {"GetVersion", R"(<== Method execution time: \d+\.\d{6} sec\.)"},
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, kLine)) << lines[i];
        EXPECT_EQ(m[1].str(), "P");
        EXPECT_EQ(m[3].str(), expected[i].source);
        EXPECT_TRUE(std::regex_match(m[4].str(), std::regex(expected[i].text))) << lines[i];
    }
}

}  // namespace
