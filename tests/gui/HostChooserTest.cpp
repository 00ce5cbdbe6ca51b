// The driver library as the host loads it, on a real X server (Xvfb), with a
// LAN terminal picked in the library's own terminal chooser. The chooser's
// search hears from the simulated terminal on 127.0.0.2 (the only local
// interface is 127.0.0.1, so every probe stays inside 127.0.0.0/24) that its
// database 2 lies on its SD card. The terminal sends no records for it, and
// cannot be told over the network to show its card: the user shows it to
// the host during the download, and the database is read from the disk
// that appears then among the host's disks (the mount table of the test
// build of the library); a disk there before only when it is the card this
// device read last and the only disk with a database folder.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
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

// Shows the card to the host while the driver looks for it: once the driver
// has read the mount table (the read before its search; nothing else reads
// it), the table becomes `table`, in one step as the system's changes.
class ShowCardWhileSearching {
public:
    ShowCardWhileSearching(const std::string& mounts, std::string table) : mounts_(mounts), table_(std::move(table)) {
        const std::size_t slash = mounts_.rfind('/');
        name_ = mounts_.substr(slash + 1);
        fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (fd_ >= 0 && ::inotify_add_watch(fd_, mounts_.substr(0, slash).c_str(), IN_CLOSE_NOWRITE) >= 0)
            thread_ = std::thread([this] { run(); });
    }
    ~ShowCardWhileSearching() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    ShowCardWhileSearching(const ShowCardWhileSearching&) = delete;
    ShowCardWhileSearching& operator=(const ShowCardWhileSearching&) = delete;
    bool shown() const { return shown_; }

private:
    void run() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        alignas(inotify_event) char buffer[4096];
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->len == 0 || name_ != event->name) continue;
                uploadtest::writeText(mounts_ + ".new", table_);
                shown_ = std::rename((mounts_ + ".new").c_str(), mounts_.c_str()) == 0;
                return;
            }
        }
    }
    std::string mounts_;
    std::string table_;
    std::string name_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<bool> shown_{false};
    std::thread thread_;
};

// The 928 text for disks that were there before a LAN device's search.
std::string lanCardNotShown(const std::string& list) {
    return "The terminal's SD card did not appear: a LAN terminal cannot be told to show its card, so the card must be "
           "shown to the host while the database is downloaded; a disk mounted before is taken only when it is the "
           "one disk with DK/DBF and this device read it last; DK/DBF is on: " + list;
}

// A LAN terminal cannot be told to show its card. A disk with a database
// folder that was there before the download, which this device never read,
// is named and not read; the card shown during the download is read, byte
// for byte as a card's file gives it, and read again while it stays the only
// such disk; beside another disk that was there before, neither is read.
TEST(HostChooser, LanDatabaseOnTheCardIsReadFromTheCardShownDuringTheDownload) {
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
    const std::string plainLine = "/dev/sdc1 " + dir.path() + "/plain ext4 rw 0 0\n";
    const std::string cardLine = "/dev/sdb1 " + dir.path() + "/card vfat rw 0 0\n";
    const std::string otherLine = "/dev/sdd1 " + dir.path() + "/other vfat rw 0 0\n";
    uploadtest::writeText(mounts, plainLine + cardLine);

    TamselSession host(TAMSEL_PATH);
    host.library.testHook("net-interfaces", "127.0.0.1 lo");
    host.library.testHook("mount-table", mounts);
    host.library.testHook("card-waits", "0 1");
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
    // Every download after the first closed its connection: the chooser comes again.
    const auto downloadPicking = [&] {
        PickTerminal pick;
        testhost::CallResult result = download();
        EXPECT_TRUE(pick.picked());
        return result;
    };

    // A disk with a database folder there before (on the connection that
    // the opening made): this device never read it, so it is not read.
    testhost::CallResult result = download();
    EXPECT_FALSE(result.result.flag);
    EXPECT_EQ(host.lastError().code, 928);
    EXPECT_EQ(host.lastError().utf8(), lanCardNotShown(card));

    // The card taken out and shown while the driver looks for it: read.
    const std::string table =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Table>\n"
        "\t<Record BarCode=\"4600000000011\" Quantity=\"3\"/>\n"
        "\t<Record BarCode=\"4600000000028\" Quantity=\"7\"/>\n"
        "</Table>\n";
    uploadtest::writeText(mounts, plainLine);
    host.library.testHook("card-waits", "0 10");  // room for the card to come up
    {
        ShowCardWhileSearching show(mounts, plainLine + cardLine);
        result = downloadPicking();
        EXPECT_TRUE(show.shown());
    }
    ASSERT_TRUE(result.result.flag) << host.lastError().utf8();
    EXPECT_EQ(result.params[1].bytes, table);

    // It stays mounted, the only disk with a database folder: the card this
    // device read last, read again once both searches found nothing new.
    host.library.testHook("card-waits", "0 1");
    result = downloadPicking();
    ASSERT_TRUE(result.result.flag) << host.lastError().utf8();
    EXPECT_EQ(result.params[1].bytes, table);

    // Beside another disk that was there before: neither is read.
    uploadtest::writeText(mounts, plainLine + cardLine + otherLine);
    result = downloadPicking();
    EXPECT_FALSE(result.result.flag);
    const uploadtest::LastError error = host.lastError();
    EXPECT_EQ(error.code, 928);
    EXPECT_EQ(error.utf8(), lanCardNotShown(card + ", " + other));

    // The terminal was asked for its database 2 each time, and for nothing else.
    const auto requests = lan->requests();
    ASSERT_EQ(requests.size(), 4u);
    for (const LANRequest& r : requests) {
        EXPECT_EQ(r.command, LANRequest::GetDatabase);
        EXPECT_EQ(r.index, 1);
    }
    EXPECT_TRUE(host.close(id));
}

}  // namespace
