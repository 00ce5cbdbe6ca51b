// The driver library as the host loads it, on a real X server (Xvfb), with a
// LAN terminal picked in the library's own terminal chooser. The chooser's
// search hears from the simulated terminal on 127.0.0.2 (the only local
// interface is 127.0.0.1, so every probe stays inside 127.0.0.0/24) that its
// database 2 lies on its SD card. The terminal sends no records for it, and
// cannot be told over the network to show its card: the database is read
// from the card among the host's disks (the mount table of the test build of
// the library), the one disk that holds a database folder; with two such
// disks neither is read and the error names both.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChooserView.h"
#include "DBFCreator.h"
#include "GuiTestSupport.h"
#include "LanTerminal.h"
#include "SimTerminal.h"
#include "TamselSession.h"
#include "UploadTestSupport.h"

namespace {

using guitest::ChooserView;
using testhost::HostValue;
using uploadtest::TamselSession;

constexpr const char* kSerial = "SN-CARD-2";

// A database file of the card, its records padded to the field lengths.
std::string recordFile(const std::vector<std::vector<std::string>>& records) {
    const std::size_t lengths[] = {13, 20, 8, 6};
    DBFCreator creator("DBF02");
    EXPECT_EQ(creator.createDBF(13 + 20 + 8 + 6 + 3), 0);
    for (const auto& fields : records) {
        std::string record;
        for (std::size_t i = 0; i < 4; ++i) {
            std::string field = i < fields.size() ? fields[i] : std::string();
            field.resize(lengths[i], ' ');
            record += (i ? ";" : "") + field;
        }
        EXPECT_EQ(creator.addMember(record.data(), record.size()), 1);
    }
    const DBFImage& image = creator.recordImage();
    return std::string(reinterpret_cast<const char*>(image.data()), image.size());
}

// A disk at <root>/<name> whose database folder holds database 2; its folder
// as the driver names it.
std::string makeCard(const std::string& root, const std::string& name, const std::string& file) {
    const std::string disk = root + "/" + name;
    ::mkdir(disk.c_str(), 0700);
    const std::string folder = uploadtest::makeCard(disk);
    uploadtest::writeText(folder + "DBF02.DB0", file);
    return folder;
}

// Works the chooser from its own main loop: once its search is over and it
// lists the terminal, picks the terminal's row and presses OK.
class PickTerminal {
public:
    PickTerminal()
        : driver_([this] {
              const ChooserView v = ChooserView::find();
              if (!v.complete() || !v.idle()) return false;
              const int row = v.rowOf(kSerial);
              if (row < 0) return false;
              v.select(row);
              gtk_button_clicked(GTK_BUTTON(v.ok));
              return true;
          }, 50, 1200) {}
    bool picked() const { return driver_.finished() && !driver_.timedOut(); }

private:
    guitest::Driver driver_;
};

// A LAN terminal cannot be told to show its card: the one mounted disk with
// a database folder is read only when it is the card this device found after
// its own "OPSD" and used on its last exchange with a card, which a LAN
// device never did. It names the disk and reads nothing, as it does for two
// disks.
TEST(HostChooser, LanDatabaseOnTheCardIsNotReadFromADiskTheDeviceDidNotUse) {
    if (!guitest::displayAvailable()) GTEST_SKIP() << "no X server";

    sim::TerminalState state = sim::defaultState();
    state.serial = kSerial;
    state.databases[2].onSD = true;  // the search's answer says location 2; the LAN brings no records
    sim::Terminal terminal(state);
    std::unique_ptr<sim::LanTerminal> lan;
    int tcpPort = 0;
    // One TCP port, the chooser probing it plus one: a free pair is found by trying.
    std::mt19937 random(static_cast<unsigned>(::getpid()) ^
                        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 30 && !lan; ++attempt) {
        tcpPort = static_cast<int>(20000 + random() % 12768) & ~1;  // below 32768, where connections get their ports
        sim::LanTerminal::Options options;
        options.address = "127.0.0.2";
        options.port = static_cast<std::uint16_t>(tcpPort);
        options.name = "Card terminal";
        auto candidate = std::make_unique<sim::LanTerminal>(terminal, options);
        if (candidate->start()) lan = std::move(candidate);
    }
    ASSERT_TRUE(lan) << "could not bind the simulated terminal";

    uploadtest::TempDir dir;
    const std::string card = makeCard(dir.path(), "card", recordFile({{"4600000000011", "Tea", "12.50", "3"},
                                                                     {"4600000000028", "Salt", "1.00", "7"}}));
    const std::string other = makeCard(dir.path(), "other", recordFile({{"4699999999999", "Old", "1", "1"}}));
    ::mkdir((dir.path() + "/plain").c_str(), 0700);
    const std::string mounts = dir.path() + "/mounts";
    uploadtest::writeText(mounts, "/dev/sdc1 " + dir.path() + "/plain ext4 rw 0 0\n/dev/sdb1 " + dir.path() +
                                      "/card vfat rw 0 0\n");

    TamselSession host(TAMSEL_PATH);
    host.library.testHook("net-interfaces", "127.0.0.1 lo");
    host.library.testHook("mount-table", mounts);
    host.setFlag(u"EnableDebugLog", false);
    host.setNumber(u"DeviceModel", 2);
    host.setFlag(u"LANChooseDevice", true);
    host.setNumber(u"LANTCPPort", tcpPort);
    host.setNumber(u"LANLocalInterface", 0);
    host.setNumber(u"LANDelimeterDB", ';');
    host.setNumber(u"DBSrc", 2);

    long id = -1;
    {
        PickTerminal pick;
        id = host.open();
        ASSERT_TRUE(pick.picked());
    }
    ASSERT_GT(id, 0) << host.lastError().utf8();

    const auto download = [&] {
        return host.call(u"DownloadTable", {HostValue::i4(static_cast<int32_t>(id)), HostValue::empty()});
    };

    // One disk with a database folder (on the connection that the opening
    // made): not the card this device used last, so not read.
    testhost::CallResult result = download();
    EXPECT_FALSE(result.result.flag);
    EXPECT_EQ(host.lastError().code, 928);
    EXPECT_EQ(host.lastError().utf8(),
              "The terminal's SD card can't be told: without a command to the terminal only the disk this device "
              "used on its last exchange is taken; DK/DBF is on: " + card);

    // Two such disks: neither can be told to be the terminal's card.
    uploadtest::writeText(mounts, "/dev/sdb1 " + dir.path() + "/card vfat rw 0 0\n/dev/sdd1 " + dir.path() +
                                      "/other vfat rw 0 0\n");
    {
        PickTerminal pick;  // the download closed its connection: the chooser comes again
        result = download();
        ASSERT_TRUE(pick.picked());
    }
    EXPECT_FALSE(result.result.flag);
    const uploadtest::LastError error = host.lastError();
    EXPECT_EQ(error.code, 928);
    EXPECT_EQ(error.utf8(), "Any of these disks may be the terminal's SD card: " + card + ", " + other);

    // The terminal was asked for its database 2 each time, and for nothing else.
    const auto requests = lan->requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const LANRequest& r : requests) {
        EXPECT_EQ(r.command, LANRequest::GetDatabase);
        EXPECT_EQ(r.index, 1);
    }
    EXPECT_TRUE(host.close(id));
}

}  // namespace
