// SetParameter's keys: what each stores, what it logs, and what a wrong type,
// an unknown key or a refused equipment type does.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SettingsTestSupport.h"
#include "driver/host/DriverSettings.h"

namespace {

// Passed to applySetting() as the driver's own equipment type; the value of the EquipmentType key
// is compared with it.
const std::wstring kType = L"ТерминалСбораДанных";

// These helpers fix the exact type inside the Variant. That matters because a value is read at one
// type without conversion, and a bool where a long is expected throws.
Variant num(long v) { return Variant(v); }
Variant flag(bool v) { return Variant(v); }
Variant text(const wchar_t* v) { return Variant(std::wstring(v)); }

// One call and its full effect. The change is written as code, so a row can alter several fields,
// as "RDP/dev/ttyS3" does with COMPort and ignoreSD, or none at all for an unknown key.
struct KeyCase {
    const wchar_t* key;
    Variant value;
    std::function<void(DriverSettings&)> change;  // what the call does to a fresh record, `configured` aside
    char level;                                   // level character of the one log line
    std::string logText;
};

std::vector<KeyCase> keyCases() {
    // Expected texts are bytes in Windows-1251, so four Cyrillic letters become the four bytes CF
    // EE F0 F2. For the delimiter keys the low byte of the number counts: 265 = 256 + 9 gives a
    // tab, and -1 gives FF. Zero is stored as a one-character string holding a NUL, while the log
    // line shows nothing after the equals sign.
    return {
        {L"DeviceModel", num(3), [](DriverSettings& s) { s.DeviceModel = 3; }, ' ', "DeviceModel = 3"},
        {L"DeviceModel", num(-1), [](DriverSettings& s) { s.DeviceModel = -1; }, ' ', "DeviceModel = -1"},
        // Longs are logged whole, in decimal, also beyond 32 bits.
        {L"DeviceModel", num(4294967297L), [](DriverSettings& s) { s.DeviceModel = 4294967297L; }, ' ',
         "DeviceModel = 4294967297"},
        {L"COMPort", text(L"/dev/ttyUSB0"), [](DriverSettings& s) { s.COMPort = "/dev/ttyUSB0"; }, ' ',
         "COMPort = /dev/ttyUSB0"},
        {L"COMPort", text(L"RDP/dev/ttyS3"),
         [](DriverSettings& s) {
             // The three letters of the prefix are cut off before storing; what remains is also
             // what gets logged.
             s.COMPort = "/dev/ttyS3";
             s.ignoreSD = true;
         },
         ' ', "COMPort = /dev/ttyS3"},
        {L"COMPort", text(L"RDP"),
         [](DriverSettings& s) {
             // With nothing after the prefix, the port name becomes empty, yet the flag is still
             // set.
             s.COMPort = "";
             s.ignoreSD = true;
         },
         ' ', "COMPort = "},
        // The prefix is case-sensitive and three letters long.
        {L"COMPort", text(L"rdp/dev/ttyS3"), [](DriverSettings& s) { s.COMPort = "rdp/dev/ttyS3"; }, ' ',
         "COMPort = rdp/dev/ttyS3"},
        {L"COMPort", text(L"RD"), [](DriverSettings& s) { s.COMPort = "RD"; }, ' ', "COMPort = RD"},
        {L"COMPort", text(L"ZRC"), [](DriverSettings& s) { s.COMPort = "ZRC"; }, ' ', "COMPort = ZRC"},
        {L"COMPort", text(L"Порт1"), [](DriverSettings& s) { s.COMPort = "\xCF\xEE\xF0\xF2" "1"; }, ' ',
         "COMPort = \xCF\xEE\xF0\xF2" "1"},
        {L"BaudRate", num(57600), [](DriverSettings& s) { s.BaudRate = 57600; }, ' ', "BaudRate = 57600"},
        {L"Delay", num(250), [](DriverSettings& s) { s.Delay = 250; }, ' ', "Delay = 250"},
        {L"UseIR", flag(true), [](DriverSettings& s) { s.UseIR = true; }, ' ', "UseIR = true"},
        {L"RDPServerAddr", text(L"10.0.0.5"), [](DriverSettings& s) { s.RDPServerAddr = "10.0.0.5"; }, ' ',
         "RDPServerAddr = 10.0.0.5"},
        {L"RDPServerPort", num(3389), [](DriverSettings& s) { s.RDPServerPort = 3389; }, ' ',
         "RDPServerPort = 3389"},
        {L"DBDest", num(3), [](DriverSettings& s) { s.DBDest = 3; }, ' ', "DBDest = 3"},
        {L"DBSrc", num(105), [](DriverSettings& s) { s.DBSrc = 105; }, ' ', "DBSrc = 105"},
        {L"ChooseBeforeExchange", flag(true), [](DriverSettings& s) { s.ChooseBeforeExchange = true; }, ' ',
         "ChooseBeforeExchange = true"},
        {L"ClearOnUploadFD", flag(true), [](DriverSettings& s) { s.ClearOnUploadFD = true; }, ' ',
         "ClearOnUploadFD = true"},
        {L"ClearBeforeUpload", flag(false), [](DriverSettings& s) { s.ClearBeforeUpload = false; }, ' ',
         "ClearBeforeUpload = false"},
        {L"ResizeDataOnUpload", flag(false), [](DriverSettings& s) { s.ResizeDataOnUpload = false; }, ' ',
         "ResizeDataOnUpload = false"},
        {L"ParseGS1", flag(true), [](DriverSettings& s) { s.ParseGS1 = true; }, ' ', "ParseGS1 = true"},
        {L"MinGS1Length", num(20), [](DriverSettings& s) { s.MinGS1Length = 20; }, ' ', "MinGS1Length = 20"},
        {L"MinGS1Length", num(5000000000L), [](DriverSettings& s) { s.MinGS1Length = 5000000000L; }, ' ',
         "MinGS1Length = 5000000000"},
        // Nothing stored; the caller switches the log.
        {L"EnableDebugLog", flag(true), [](DriverSettings&) {}, ' ', "EnableDebugLog = true"},
        {L"CustomFields", flag(true), [](DriverSettings& s) { s.CustomFields = true; }, ' ', "CustomFields = true"},
        {L"UF_3", num(6), [](DriverSettings& s) { s.UF[3] = 6; }, ' ', "UF_3 = 6"},
        {L"UF_0", num(17), [](DriverSettings& s) { s.UF[0] = 17; }, ' ', "UF_0 = 17"},
        {L"UF_7", num(2), [](DriverSettings& s) { s.UF[7] = 2; }, ' ', "UF_7 = 2"},
        {L"DF_0", num(8), [](DriverSettings& s) { s.DF[0] = 8; }, ' ', "DF_0 = 8"},
        {L"DF_7", num(3), [](DriverSettings& s) { s.DF[7] = 3; }, ' ', "DF_7 = 3"},
        // One character after the prefix is the element; none or a non-digit is 0.
        {L"UF_", num(5), [](DriverSettings& s) { s.UF[0] = 5; }, ' ', "UF_ = 5"},
        {L"UF_x", num(4), [](DriverSettings& s) { s.UF[0] = 4; }, ' ', "UF_x = 4"},
        {L"DF_-", num(4), [](DriverSettings& s) { s.DF[0] = 4; }, ' ', "DF_- = 4"},
        {L"UF_12", num(9), [](DriverSettings& s) { s.UF[1] = 9; }, ' ', "UF_12 = 9"},
        // Elements 8 and 9 do not exist: such keys are unknown, nothing past the map is written.
        {L"UF_8", num(1), [](DriverSettings&) {}, '!', "Unknown or deprecated param \"UF_8\""},
        {L"UF_9", num(1), [](DriverSettings&) {}, '!', "Unknown or deprecated param \"UF_9\""},
        {L"DF_8", num(1), [](DriverSettings&) {}, '!', "Unknown or deprecated param \"DF_8\""},
        {L"DF_9x", num(1), [](DriverSettings&) {}, '!', "Unknown or deprecated param \"DF_9x\""},
        {L"LANChooseDevice", flag(true), [](DriverSettings& s) { s.LANChooseDevice = true; }, ' ',
         "LANChooseDevice = true"},
        {L"LANIPAddr", text(L"192.168.1.20"), [](DriverSettings& s) { s.LANIPAddr = "192.168.1.20"; }, ' ',
         "LANIPAddr = 192.168.1.20"},
        {L"LANTCPPort", num(3001), [](DriverSettings& s) { s.LANTCPPort = 3001; }, ' ', "LANTCPPort = 3001"},
        {L"LANLocalInterface", num(2), [](DriverSettings& s) { s.LANLocalInterface = 2; }, ' ',
         "LANLocalInterface = 2"},
        {L"LANDelimeterDB", num(59), [](DriverSettings& s) { s.LANDelimeterDB = ";"; }, ' ', "LANDelimeterDB = ;"},
        {L"LANDelimeterDB", num(9), [](DriverSettings& s) { s.LANDelimeterDB = "\t"; }, ' ',
         "LANDelimeterDB = \t"},
        {L"LANDelimeterDB", num(265), [](DriverSettings& s) { s.LANDelimeterDB = "\t"; }, ' ',
         "LANDelimeterDB = \t"},
        {L"LANDelimeterDB", num(0), [](DriverSettings& s) { s.LANDelimeterDB = std::string(1, '\0'); }, ' ',
         "LANDelimeterDB = "},
        {L"LANDelimeterDF", num(44), [](DriverSettings& s) { s.LANDelimeterDF = ","; }, ' ', "LANDelimeterDF = ,"},
        {L"LANDelimeterDF", num(-1), [](DriverSettings& s) { s.LANDelimeterDF = "\xFF"; }, ' ',
         "LANDelimeterDF = \xFF"},
        {L"TaskUploadFile", text(L"/tmp/task.dkx"), [](DriverSettings& s) { s.TaskUploadFile = "/tmp/task.dkx"; },
         ' ', "TaskUploadFile = \"/tmp/task.dkx\""},
        {L"TaskDownloadFile", text(L"/tmp/out.q85"), [](DriverSettings& s) { s.TaskDownloadFile = "/tmp/out.q85"; },
         ' ', "TaskDownloadFile = \"/tmp/out.q85\""},
        {L"FirmwareFile", text(L"/tmp/Прошивка.shx"),
         [](DriverSettings& s) { s.FirmwareFile = "/tmp/\xCF\xF0\xEE\xF8\xE8\xE2\xEA\xE0.shx"; }, ' ',
         "FirmwareFile = \"/tmp/\xCF\xF0\xEE\xF8\xE8\xE2\xEA\xE0.shx\""},
        // Unknown keys; keys are compared case-sensitively. The value is not read.
        {L"NoSuchKey", num(1), [](DriverSettings&) {}, '!', "Unknown or deprecated param \"NoSuchKey\""},
        {L"devicemodel", text(L"x"), [](DriverSettings&) {}, '!', "Unknown or deprecated param \"devicemodel\""},
        {L"", flag(true), [](DriverSettings&) {}, '!', "Unknown or deprecated param \"\""},
    };
}

std::string narrowForTrace(const std::wstring& key) {
    std::string out;
    // The trace needs a narrow string, so characters outside ASCII are shown as question marks.
    for (wchar_t c : key) out += c < 0x80 ? char(c) : '?';
    return out;
}

// Runs each row on a fresh record and compares the complete result, so a key that also wrote to
// some other field would fail, not just one that missed its own.
TEST(SetParameter, EveryKeyStoresItsValueAndLogsOneLine) {
    LogCapture log;
    for (const KeyCase& c : keyCases()) {
        SCOPED_TRACE(narrowForTrace(c.key) + " -> " + c.logText);
        DriverSettings settings;
        DriverSettings expected;
        c.change(expected);
        // Holds for the unknown keys in the table as well: they store no value but still mark the
        // record as configured.
        expected.configured = true;
        // Drops whatever is already in the log, so that the count below covers this one call.
        log.takeLines();

        const SetParameterOutcome outcome = applySetting(settings, c.key, c.value, true, kType);

        // Unknown keys also report success with code 0; the log line with level '!' is the sign
        // that nothing was recognised.
        EXPECT_TRUE(outcome.result);
        EXPECT_EQ(outcome.errorCode, 0);
        EXPECT_EQ(settings, expected);
        const std::vector<std::string> lines = log.takeLines();
        // Stops the test here if the count is wrong, because lines[0] is read next and would not
        // exist in an empty list.
        ASSERT_EQ(lines.size(), 1u);
        const LogLine line = parseLogLine(lines[0]);
        EXPECT_EQ(line.level, c.level);
        EXPECT_EQ(line.source, "SetParameter");
        EXPECT_EQ(line.text, c.logText);
    }
}

// applySetting() doesn't switch the log itself but passes the wish back in two fields.
// switchDebugLog tells that the key was given and debugLogValue carries the wanted state, so
// "switch off" differs from "not asked".
TEST(SetParameter, EnableDebugLogAsksTheCallerToSwitchTheLog) {
    LogCapture log;
    DriverSettings settings;
    SetParameterOutcome outcome = applySetting(settings, L"EnableDebugLog", flag(false), true, kType);
    EXPECT_TRUE(outcome.result);
    EXPECT_TRUE(outcome.switchDebugLog);
    EXPECT_FALSE(outcome.debugLogValue);
    outcome = applySetting(settings, L"EnableDebugLog", flag(true), true, kType);
    EXPECT_TRUE(outcome.switchDebugLog);
    EXPECT_TRUE(outcome.debugLogValue);
    // Other keys never touch the log switch.
    outcome = applySetting(settings, L"UseIR", flag(false), true, kType);
    // The value false was passed here too, yet it belongs to another key and must not look like a
    // request to stop logging.
    EXPECT_FALSE(outcome.switchDebugLog);
}

// Three port names go into one record in turn, because the point is what survives from an earlier
// call.
TEST(SetParameter, RdpPrefixSetsIgnoreSdForGood) {
    DriverSettings settings;
    applySetting(settings, L"COMPort", text(L"RDP/dev/ttyS1"), true, kType);
    EXPECT_EQ(settings.COMPort, "/dev/ttyS1");
    EXPECT_TRUE(settings.ignoreSD);
    applySetting(settings, L"COMPort", text(L"/dev/ttyUSB0"), true, kType);
    EXPECT_EQ(settings.COMPort, "/dev/ttyUSB0");
    // A name without the prefix replaces the port but leaves the flag set; storing a new COMPort
    // doesn't bring it back to false.
    EXPECT_TRUE(settings.ignoreSD);
    applySetting(settings, L"COMPort", text(L"rdp"), true, kType);
    // Lower-case letters are no prefix, so the name is kept whole.
    EXPECT_EQ(settings.COMPort, "rdp");
    EXPECT_TRUE(settings.ignoreSD);
}

TEST(SetParameter, FieldMapKeysChangeOnlyTheirElement) {
    DriverSettings settings;
    for (int n = 0; n < 8; ++n) {
        // Each element of both maps gets a number of its own, 100 to 107 and 200 to 207. A value
        // that landed in the wrong place or in the other map would be noticed.
        applySetting(settings, L"UF_" + std::to_wstring(n), num(100 + n), true, kType);
        applySetting(settings, L"DF_" + std::to_wstring(n), num(200 + n), true, kType);
    }
    for (std::size_t n = 0; n < 8; ++n) {
        EXPECT_EQ(settings.UF[n], long(100 + n));
        EXPECT_EQ(settings.DF[n], long(200 + n));
    }
    // By now the record is already marked as configured, so the two rejected keys below must leave
    // it wholly unchanged.
    const DriverSettings before = settings;
    applySetting(settings, L"UF_8", num(-7), true, kType);
    applySetting(settings, L"DF_9", num(-7), true, kType);
    EXPECT_EQ(settings, before);
}

TEST(SetParameter, EquipmentTypeOfThisDriverIsAccepted) {
    LogCapture log;
    DriverSettings settings;
    // The value equals the type passed as the last argument, which makes this a confirmation that
    // stores nothing.
    const SetParameterOutcome outcome = applySetting(settings, L"EquipmentType", text(kType.c_str()), true, kType);
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.errorCode, 0);
    EXPECT_TRUE(outcome.errorText.empty());
    EXPECT_EQ(settings, DriverSettings{});  // `configured` stays false
    const std::vector<std::string> lines = log.takeLines();
    // Acceptance is logged too, with the type converted to single-byte Cyrillic.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(parseLogLine(lines[0]).text,
              "EquipmentType = \xD2\xE5\xF0\xEC\xE8\xED\xE0\xEB\xD1\xE1\xEE\xF0\xE0\xC4\xE0\xED\xED\xFB\xF5");
}

TEST(SetParameter, OtherEquipmentTypeIsRefusedWith920) {
    struct Case {
        // Chooses the language of the refusal text.
        bool russian;
        const wchar_t* value;
        std::wstring text;
    } cases[] = {
        {true, L"ФискальныйРегистратор", L"Драйвер терминала сбора данных настроен как ФискальныйРегистратор"},
        {false, L"ФискальныйРегистратор", L"WQT driver configured as ФискальныйРегистратор"},
        {true, L"", L"Драйвер терминала сбора данных настроен как "},
        // The whole text must match, not a part that survives a conversion.
        {false, L"ТерминалСбораДанных\u4E2D", L"WQT driver configured as ТерминалСбораДанных\u4E2D"},
        {false, L"терминалсбораданных", L"WQT driver configured as терминалсбораданных"},
    };
    for (const Case& c : cases) {
        DriverSettings settings;
        const SetParameterOutcome outcome = applySetting(settings, L"EquipmentType", text(c.value), c.russian, kType);
        // The one outcome in these tests whose result is false; an unknown key, by comparison,
        // still returns true.
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(outcome.errorCode, 920);
        EXPECT_EQ(outcome.errorText, c.text);
        // A refusal leaves the record at its defaults, with configured still false.
        EXPECT_EQ(settings, DriverSettings{});
    }
}

// No conversion is attempted, however close the types are: the text "3" and the double 3.0 are
// both refused for a long, and the number 1 is refused for a bool. EquipmentType is the exception
// in the last column, as it is handled before the record is marked.
TEST(SetParameter, WrongValueTypeThrowsAndKeepsTheField) {
    struct Case {
        const wchar_t* key;
        Variant value;
        bool configures;  // the key is read before the value, so `configured` is set anyway
    } cases[] = {
        {L"DeviceModel", text(L"3"), true},     {L"DeviceModel", Variant(3.0), true},
        {L"BaudRate", flag(true), true},        {L"UseIR", num(1), true},
        {L"CustomFields", text(L"true"), true}, {L"COMPort", num(1), true},
        {L"FirmwareFile", num(0), true},        {L"RDPServerAddr", flag(false), true},
        {L"UF_3", text(L"6"), true},            {L"DF_0", Variant(8.0), true},
        {L"LANDelimeterDB", flag(true), true},  {L"LANDelimeterDF", text(L";"), true},
        {L"EnableDebugLog", num(0), true},      {L"EquipmentType", num(1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrowForTrace(c.key));
        DriverSettings settings;
        // Values that differ from every default, so a partial write would show.
        settings.DeviceModel = 2;
        settings.UF[3] = 5;
        settings.DF[0] = 4;
        settings.COMPort = "/dev/ttyS9";
        settings.LANDelimeterDB = ";";
        // Copied after the special values are in place, so it describes the record just before the
        // call; configured is then the one field allowed to differ.
        DriverSettings expected = settings;
        expected.configured = c.configures;
        // The exception leaves applySetting() and reaches the caller, so no outcome is returned
        // and the record is the only thing left to examine.
        EXPECT_THROW(applySetting(settings, c.key, c.value, true, kType), Variant::BadCast);
        EXPECT_EQ(settings, expected);
    }
}

// Shows that the key is judged before the value: UF_9 has no element, so the unsuitable double is
// ignored and the call ends normally.
TEST(SetParameter, UnknownKeyDoesNotReadItsValue) {
    DriverSettings settings;
    // A double would throw if read at any type the driver uses.
    const SetParameterOutcome outcome = applySetting(settings, L"UF_9", Variant(1.5), true, kType);
    EXPECT_TRUE(outcome.result);
    // The mark is set for a key that stores nothing, just as for a known one.
    EXPECT_TRUE(settings.configured);
}

}  // namespace
