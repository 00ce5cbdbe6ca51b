// The WQT record transfers leave the driver's settings as the host set them,
// so that a later Open still gets the host's upload target and delimiters.
#include <gtest/gtest.h>

#include <string>

#include "PtyTerminal.h"
#include "SimTerminal.h"
#include "driver/host/Tamsel.h"

namespace {

// The order of the values is the parameter index the driver sees. The list is passed by name, not
// as a temporary, because a call may write results into it, as the open below does at index 3.
VariantParameters params(std::initializer_list<Variant> values) {
    VariantParameters out;
    for (const Variant& v : values)
        out.add(v);
    return out;
}

Variant number(long v) {
    Variant out;
    out = v;
    return out;
}

Variant text(const std::wstring& v) {
    Variant out;
    out = v;
    return out;
}

TEST(WqtSettings, RecordTransfersLeaveTheSettingsAlone) {
    sim::TerminalState state = sim::defaultState();
    // Both terminal delimiters differ from the tab the host sets below, so a terminal value copied
    // into the settings would show up in the comparison.
    state.docDelimiter = "|";
    state.databases[2].delimiter = ",";
    sim::Terminal terminal(state);
    sim::PtyTerminal pty(terminal, sim::PtyTerminal::Options{});
    ASSERT_TRUE(pty.start()) << pty.error();

    Tamsel tamsel;
    // Target 4 is neither database read or put here (both use 2), so an overwritten target can't
    // pass unnoticed.
    tamsel.settings.DBDest = 4;
    tamsel.settings.LANDelimeterDB = "\t";
    tamsel.settings.LANDelimeterDF = "\t";
    // A copy taken before the open, so changes made by the open itself are caught too.
    const DriverSettings before = tamsel.settings;

    // The path is widened character by character, which holds for plain ASCII device names.
    VariantParameters open = params({text(std::wstring(pty.slavePath().begin(), pty.slavePath().end())),
                                     number(115200), number(0), number(0)});
    ASSERT_TRUE(tamsel.WQTOpenComStr(open).getValue<bool>());

    VariantParameters readDoc = params({number(1)});
    EXPECT_TRUE(tamsel.WQTStartReadData(readDoc).getValue<bool>());
    VariantParameters finish;
    EXPECT_TRUE(tamsel.WQTFinish(finish).getValue<bool>());
    VariantParameters readDB = params({number(2)});
    EXPECT_TRUE(tamsel.WQTStartReadRecord(readDB).getValue<bool>());
    EXPECT_TRUE(tamsel.WQTFinish(finish).getValue<bool>());
    // No record follows: starting the put is enough to set the device's target, checked at the end
    // as 2 while the settings keep 4.
    VariantParameters put = params({number(2)});
    EXPECT_TRUE(tamsel.WQTStartPutRecord(put).getValue<bool>());
    EXPECT_TRUE(tamsel.WQTFinish(finish).getValue<bool>());

    EXPECT_EQ(tamsel.settings.DBDest, before.DBDest);
    EXPECT_EQ(tamsel.settings.LANDelimeterDB, before.LANDelimeterDB);
    EXPECT_EQ(tamsel.settings.LANDelimeterDF, before.LANDelimeterDF);
    EXPECT_EQ(tamsel.settings.DeviceModel, before.DeviceModel);

    // The device, not the driver, knows the terminal's delimiters; the start
    // of a database read keeps the device's upload target.
    Device* device = nullptr;
    ASSERT_TRUE(tamsel.getCurrentDevice(device, true));
    EXPECT_EQ(device->getFDDelimeter(), "|");
    EXPECT_EQ(device->getDBDelimeter(), ",");
    EXPECT_EQ(device->getDBDest(), 2);  // the put's target
}

TEST(WqtSettings, CurrentDeviceLookups) {
    sim::Terminal terminal;
    sim::PtyTerminal pty(terminal, sim::PtyTerminal::Options{});
    ASSERT_TRUE(pty.start()) << pty.error();
    Tamsel tamsel;

    Device* device = nullptr;
    EXPECT_EQ(tamsel.getCurrentDeviceModel(), 0);
    // The code is read before getCurrentDevice runs, so 77 can't come from that lookup.
    VariantParameters error = params({Variant()});
    EXPECT_EQ(tamsel.GetErrorDescription(error).getValue<long>(), 77);
    EXPECT_FALSE(tamsel.getCurrentDevice(device, false));

    VariantParameters open = params({text(std::wstring(pty.slavePath().begin(), pty.slavePath().end())),
                                     number(115200), number(0), number(0)});
    ASSERT_TRUE(tamsel.WQTOpenComStr(open).getValue<bool>());
    // Index 3 went in as 0 and now holds the new device's ID.
    const long id = open[3].getValue<long>();
    EXPECT_EQ(tamsel.getCurrentID(), id);
    EXPECT_EQ(tamsel.getCurrentDeviceModel(), 1);
    ASSERT_TRUE(tamsel.getDevice(id, device));
    EXPECT_EQ(device->getPortName(), pty.slavePath());
    EXPECT_EQ(device->getOwner(), &tamsel);

    // A device whose reconnect fails is still found: the lookup reports the
    // device, the operation that follows reports the line.
    pty.stop();
    // With the pty stopped nothing answers a ping, and the missing path makes the reopening fail
    // as well.
    device->setPort("/dev/tam-wqt-gone", 115200, 5);
    Device* found = nullptr;
    EXPECT_TRUE(tamsel.getCurrentDevice(found, false));
    // The pointer started as null, so equality shows that the failed reconnect still yielded the
    // same device object.
    EXPECT_EQ(found, device);
    EXPECT_FALSE(tamsel.reconnectIfNoPing(*device));

    // Only one device was opened, so the next ID is unknown; refusing it must leave the current
    // one chosen.
    EXPECT_FALSE(tamsel.setDevice(id + 1));
    EXPECT_EQ(tamsel.getCurrentID(), id);
    EXPECT_TRUE(tamsel.setDevice(id));
}

}  // namespace
