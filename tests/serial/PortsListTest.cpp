// Serial::GetPortsList over a /dev and /sys/class/tty tree made in a temporary folder.
#include "serial/Serial.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

// Builds its tree under a temporary root and hands those folders to GetPortsList through roots(),
// so the ports of the real machine do not affect the results.
class FakeHost {
public:
    FakeHost() {
        // An array, not a pointer to a literal: mkdtemp writes the chosen name over the X
        // characters in place.
        char pattern[] = "/tmp/tam_ports_XXXXXX";
        root_ = ::mkdtemp(pattern);
        fs::create_directories(root_ / "dev");
        fs::create_directories(root_ / "sys/class/tty");
    }
    ~FakeHost() {
        // The overload with an error code does not throw on a failed removal, which matters inside
        // a destructor.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    Serial::PortsRoots roots() const { return {(root_ / "dev").string(), (root_ / "sys/class/tty").string()}; }
    std::string dev(const std::string& name) const { return (root_ / "dev" / name).string(); }

    // Creates an empty regular file, not a character device; the listing is expected to accept it
    // by its name and sysfs entry.
    void deviceNode(const std::string& name) const { std::ofstream(root_ / "dev" / name); }

    // A USB adapter: the USB device folder with its attribute files, the
    // interface folder below it and the tty class link into it.
    void usbAdapter(const std::string& tty, const std::string& usbDir, const std::map<std::string, std::string>& attrs,
                    bool acm) const {
        // Attribute files lie in the USB device folder, at a different distance from the link's
        // target. For ttyUSB0 the target is 1-1/1-1:1.0/ttyUSB0, two levels below 1-1; for ttyACM0
        // it is 1-4/1-4:1.0, one level below 1-4.
        const fs::path device = root_ / "sys/devices/pci0000:00/usb1" / usbDir;
        const fs::path iface = device / (usbDir + ":1.0");
        fs::create_directories(acm ? iface : iface / tty);
        for (const auto& a : attrs)
            std::ofstream(device / a.first) << a.second << "\n";
        // The class folder must exist before the link can be made in it.
        fs::create_directories(root_ / "sys/class/tty" / tty);
        fs::create_directory_symlink(acm ? iface : iface / tty, root_ / "sys/class/tty" / tty / "device");
        deviceNode(tty);
    }

    // A null id leaves the id file out but still creates the device folder and node. The second
    // line in the file checks that only the first one ends up in the hardware ID.
    void onBoardPort(const std::string& tty, const char* id) const {
        fs::create_directories(root_ / "sys/class/tty" / tty / "device");
        if (id)
            std::ofstream(root_ / "sys/class/tty" / tty / "device/id") << id << "\nsecond line\n";
        deviceNode(tty);
    }

private:
    fs::path root_;
};

}  // namespace

// Both folders exist but hold nothing, so this covers empty folders, not missing ones.
TEST(SerialPortsList, EmptyHostListsNothing) {
    FakeHost host;
    EXPECT_TRUE(Serial::GetPortsList(host.roots()).empty());
}

// The adapters are added USB first, yet the expected order is ACM, S, USB, so the result cannot
// simply repeat the order of creation.
TEST(SerialPortsList, UsbAcmAndOnBoardPortsInPatternOrder) {
    FakeHost host;
    host.usbAdapter("ttyUSB0", "1-1",
                    {{"manufacturer", "FTDI"}, {"product", "FT232R USB UART"}, {"serial", "A50285BI"},
                     {"idVendor", "0403"}, {"idProduct", "6001"}},
                    false);
    host.usbAdapter("ttyUSB1", "1-2",
                    {{"manufacturer", "Prolific"}, {"product", "PL2303"}, {"idVendor", "067b"}, {"idProduct", "2303"}},
                    false);
    // Has neither manufacturer nor product, so its description falls back to the bare port name.
    host.usbAdapter("ttyUSB2", "1-3", {{"idVendor", "1a86"}, {"idProduct", "7523"}}, false);
    host.usbAdapter("ttyACM0", "1-4",
                    {{"manufacturer", "Corvane"}, {"product", "Cradle"}, {"serial", "77"}, {"idVendor", "2047"},
                     {"idProduct", "0300"}},
                    true);
    host.onBoardPort("ttyS0", "PNP0501");
    host.onBoardPort("ttyS1", nullptr);  // no id file: not listed
    host.deviceNode("ttyUSB9");           // no sysfs entry: not listed

    const auto ports = Serial::GetPortsList(host.roots());
    // Seven nodes exist in dev; ttyS1 and ttyUSB9 drop out, which leaves five. The ASSERT protects
    // the indexing below.
    ASSERT_EQ(ports.size(), 5u);

    EXPECT_EQ(ports[0].port, host.dev("ttyACM0"));
    EXPECT_EQ(ports[0].description, "Corvane Cradle 77");
    EXPECT_EQ(ports[0].hardwareId, "USB VID:PID=2047:0300 SNR=77");

    EXPECT_EQ(ports[1].port, host.dev("ttyS0"));
    // An on-board port has no USB texts, so the name serves as description and the id file's first
    // line as hardware ID.
    EXPECT_EQ(ports[1].description, "ttyS0");
    EXPECT_EQ(ports[1].hardwareId, "PNP0501");

    EXPECT_EQ(ports[2].port, host.dev("ttyUSB0"));
    EXPECT_EQ(ports[2].description, "FTDI FT232R USB UART A50285BI");
    EXPECT_EQ(ports[2].hardwareId, "USB VID:PID=0403:6001 SNR=A50285BI");

    EXPECT_EQ(ports[3].port, host.dev("ttyUSB1"));
    // Without a serial number the separating space stays at the end, here and in the hardware ID,
    // where the SNR part is left out. The comparison is exact, so trimming would fail it.
    EXPECT_EQ(ports[3].description, "Prolific PL2303 ");
    EXPECT_EQ(ports[3].hardwareId, "USB VID:PID=067b:2303 ");

    EXPECT_EQ(ports[4].port, host.dev("ttyUSB2"));
    EXPECT_EQ(ports[4].description, "ttyUSB2");
    EXPECT_EQ(ports[4].hardwareId, "USB VID:PID=1a86:7523 ");
}

// The expected description is 304 characters: 300 of the manufacturer's name plus " P S". Text cut
// to a shorter fixed length would lose the product and serial at the end.
TEST(SerialPortsList, LongTextsComeBackWhole) {
    FakeHost host;
    const std::string longName(300, 'm');
    host.usbAdapter("ttyUSB0", "1-1",
                    {{"manufacturer", longName}, {"product", "P"}, {"serial", "S"}, {"idVendor", "0403"},
                     {"idProduct", "6001"}},
                    false);
    const auto ports = Serial::GetPortsList(host.roots());
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].description, longName + " P S");
}
