// The driver library as the host loads it, on a real X server (Xvfb), with a
// LAN terminal picked in the library's own terminal chooser. The chooser's
// search hears from the simulated terminal on 127.0.0.2 (the only local
// interface is 127.0.0.1, so every probe stays inside 127.0.0.0/24) that its
// database 2 lies on its SD card. The terminal sends no records for it, and
// cannot be told over the network to show its card: the database is read
// from the one disk with a database folder among the host's disks (the mount
// table of the test build of the library) when no other device of the
// driver took it, or from the disk that the user shows during the download.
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
#include "PtyTerminal.h"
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

// A disk at <root>/<name> whose database folder holds database `database`
// (2: the LAN terminal's); its folder as the driver names it.
std::string makeCard(const std::string& root, const std::string& name, const std::string& file, int database = 2) {
    const std::string disk = root + "/" + name;
    ::mkdir(disk.c_str(), 0700);
    const std::string folder = uploadtest::makeCard(disk);
    uploadtest::writeText(folder + "DBF0" + std::to_string(database) + ".DB0", file);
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
    // Whether the table was changed. The watch ends first: a download that
    // read the card returns once the table is renamed, maybe before the
    // watch has noted it.
    bool shown() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return shown_;
    }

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

// The 928 texts of a LAN device's card road: several disks with DK/DBF and
// none that appeared; the only one, another terminal's card.
std::string severalCards(const std::string& list) {
    return "Several disks hold DK/DBF, and nothing tells which of them is the LAN terminal's SD card: " + list +
           ". Leave only the terminal's card mounted and start again";
}
std::string anotherTerminalsCard(const std::string& folder) {
    return "The only disk with DK/DBF holds the SD card that another terminal of this driver took last: " + folder +
           ". Take it out and show this terminal's card to the computer while the database is downloaded";
}

const char* const kTable =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Table>\n"
    "\t<Record BarCode=\"4600000000011\" Quantity=\"3\"/>\n"
    "\t<Record BarCode=\"4600000000028\" Quantity=\"7\"/>\n"
    "</Table>\n";

// The simulated LAN terminal on 127.0.0.2 whose database 2 lies on its card
// (its card: <dir>/card, holding the records of kTable), the host's disks
// in the mount table <dir>/mounts, and the driver library with one device
// opened on the terminal picked in the chooser.
class LanCardHost {
public:
    LanCardHost() : terminal_(terminalState()) {
        // One TCP port, the chooser probing it plus one: a free pair is found by trying.
        std::mt19937 random(static_cast<unsigned>(::getpid()) ^
                            static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
        for (int attempt = 0; attempt < 30 && !lan; ++attempt) {
            tcpPort_ = static_cast<int>(20000 + random() % 12768) & ~1;  // below 32768, where connections get their ports
            sim::LanTerminal::Options options;
            options.address = "127.0.0.2";
            options.port = static_cast<std::uint16_t>(tcpPort_);
            options.name = "Card terminal";
            auto candidate = std::make_unique<sim::LanTerminal>(terminal_, options);
            if (candidate->start()) lan = std::move(candidate);
        }
        card = makeCard(dir.path(), "card", recordFile({{"4600000000011", "Tea", "12.50", "3"},
                                                        {"4600000000028", "Salt", "1.00", "7"}}));
        ::mkdir((dir.path() + "/plain").c_str(), 0700);
        plainLine = "/dev/sdc1 " + dir.path() + "/plain ext4 rw 0 0\n";
        cardLine = "/dev/sdb1 " + dir.path() + "/card vfat rw 0 0\n";
        mounts = dir.path() + "/mounts";
        uploadtest::writeText(mounts, plainLine);
        host.library.testHook("net-interfaces", "127.0.0.1 lo");
        host.library.testHook("mount-table", mounts);
        host.library.testHook("card-waits", "0 1");
        host.setFlag(u"EnableDebugLog", false);
    }
    static sim::TerminalState terminalState() {
        sim::TerminalState state = sim::defaultState();
        state.serial = kSerial;
        state.databases[2].onSD = true;  // the search's answer says location 2; the LAN brings no records
        return state;
    }
    // Opens a device on the terminal picked in the chooser.
    long open() {
        host.setNumber(u"DeviceModel", 2);
        host.setFlag(u"LANChooseDevice", true);
        host.setNumber(u"LANTCPPort", tcpPort_);
        host.setNumber(u"LANLocalInterface", 0);
        host.setNumber(u"LANDelimeterDB", ';');
        host.setNumber(u"DBSrc", 2);
        PickTerminal pick;
        const long id = host.open();
        EXPECT_TRUE(pick.picked());
        return id;
    }
    testhost::CallResult download(long id) {
        return host.call(u"DownloadTable", {HostValue::i4(static_cast<int32_t>(id)), HostValue::empty()});
    }
    // Every download after the first of a device closed its connection: the
    // chooser comes again.
    testhost::CallResult downloadPicking(long id) {
        PickTerminal pick;
        testhost::CallResult result = download(id);
        EXPECT_TRUE(pick.picked());
        return result;
    }
    // The terminal was asked for its database 2 `count` times, and for nothing else.
    void expectDatabaseRequests(std::size_t count) {
        const auto requests = lan->requests();
        EXPECT_EQ(requests.size(), count);
        for (const LANRequest& r : requests) {
            EXPECT_EQ(r.command, LANRequest::GetDatabase);
            EXPECT_EQ(r.index, 1);
        }
    }

    uploadtest::TempDir dir;
    std::string card, mounts, plainLine, cardLine;
    std::unique_ptr<sim::LanTerminal> lan;
    TamselSession host{TAMSEL_PATH};

private:
    sim::Terminal terminal_;
    int tcpPort_ = 0;
};

// The one disk with a database folder mounted when the download starts
// (the terminal in a USB cradle, or its card put in a reader first) is the
// terminal's card: nothing tells whose card it is, and no other device of
// the driver took it. It is read at once, without a search, on every
// download, and again on a device opened anew after Close.
TEST(HostChooser, TheOneCardMountedWhenTheDownloadStartsIsRead) {
    if (!guitest::displayAvailable()) GTEST_SKIP() << "no X server";
    LanCardHost rig;
    ASSERT_TRUE(rig.lan) << "could not bind the simulated terminal";
    uploadtest::writeText(rig.mounts, rig.plainLine + rig.cardLine);
    const std::string log = rig.dir.path() + "/debug.log";
    rig.host.library.testHook("debug-log", log);

    long id = rig.open();
    ASSERT_GT(id, 0) << rig.host.lastError().utf8();
    for (int download = 0; download < 3; ++download) {
        SCOPED_TRACE(download);
        const testhost::CallResult result = download == 0 ? rig.download(id) : rig.downloadPicking(id);
        ASSERT_TRUE(result.result.flag) << rig.host.lastError().utf8();
        EXPECT_EQ(result.params[1].bytes, kTable);
    }
    EXPECT_TRUE(rig.host.close(id));
    id = rig.open();
    ASSERT_GT(id, 0) << rig.host.lastError().utf8();
    const testhost::CallResult result = rig.download(id);
    ASSERT_TRUE(result.result.flag) << rig.host.lastError().utf8();
    EXPECT_EQ(result.params[1].bytes, kTable);
    EXPECT_TRUE(rig.host.close(id));

    rig.expectDatabaseRequests(4);
    const std::string text = uploadtest::readText(log);
    EXPECT_NE(text.find("Terminal DB path " + rig.card), std::string::npos) << text;
    EXPECT_EQ(text.find("[SearchSDCard]"), std::string::npos) << text;
}

// The rest of the rule for a LAN terminal's card, through the chooser's
// search: no disk with a database folder at all is "SD card not found";
// several disks there before and none shown are named and none is read; the
// only disk there, a DOS terminal's card that a DOS device of the same
// driver read after its "OPSD", is named and not read; a card shown during
// the download is read, also beside it.
TEST(HostChooser, ACardMountedBeforeIsReadOnlyWhenItIsTheOneDiskAndNobodyElses) {
    if (!guitest::displayAvailable()) GTEST_SKIP() << "no X server";
    LanCardHost rig;
    ASSERT_TRUE(rig.lan) << "could not bind the simulated terminal";
    const std::string spare = makeCard(rig.dir.path(), "spare", recordFile({{"4699999999999", "Old", "1", "1"}}));
    const std::string spareLine = "/dev/sdd1 " + rig.dir.path() + "/spare vfat rw 0 0\n";

    // A DOS terminal of the same driver whose database 1 is on its card,
    // which the system keeps mounted once shown.
    sim::Terminal dos(sim::defaultState());
    sim::PtyTerminal pty(dos, sim::PtyTerminal::Options{});
    ASSERT_TRUE(pty.start()) << pty.error();
    const std::string dosCard = makeCard(rig.dir.path(), "dos", recordFile({{"4611111111111", "Dos", "1", "1"}}), 1);
    const std::string dosLine = "/dev/sde1 " + rig.dir.path() + "/dos vfat rw 0 0";
    dos.modify([&](sim::TerminalState& s) {
        s.databases[1].onSD = true;
        s.cardMountTable = rig.mounts;
        s.cardMountLine = dosLine;
        s.cardStaysMounted = true;
    });

    // No disk with a database folder at all.
    long id = rig.open();
    ASSERT_GT(id, 0) << rig.host.lastError().utf8();
    testhost::CallResult result = rig.download(id);
    EXPECT_FALSE(result.result.flag);
    EXPECT_EQ(rig.host.lastError().code, 920);
    EXPECT_EQ(rig.host.lastError().utf8(), "SD card not found");

    // Two disks there before, neither shown during the download.
    uploadtest::writeText(rig.mounts, rig.plainLine + rig.cardLine + spareLine);
    result = rig.downloadPicking(id);
    EXPECT_FALSE(result.result.flag);
    EXPECT_EQ(rig.host.lastError().code, 928);
    EXPECT_EQ(rig.host.lastError().utf8(), severalCards(rig.card + ", " + spare));

    // The DOS device reads its card after "OPSD"; it stays mounted, the only
    // disk with a database folder.
    uploadtest::writeText(rig.mounts, rig.plainLine);
    rig.host.setNumber(u"DeviceModel", 1);
    ASSERT_TRUE(rig.host.setText(u"COMPort", pty.slavePath()));
    rig.host.setNumber(u"DBDest", 1);
    rig.host.setNumber(u"DBSrc", 1);
    const long dosId = rig.host.open();
    ASSERT_GT(dosId, 0) << rig.host.lastError().utf8();
    result = rig.download(dosId);
    ASSERT_TRUE(result.result.flag) << rig.host.lastError().utf8();
    EXPECT_NE(result.params[1].bytes.find("4611111111111"), std::string::npos);
    result = rig.downloadPicking(id);
    EXPECT_FALSE(result.result.flag);
    EXPECT_EQ(rig.host.lastError().code, 928);
    EXPECT_EQ(rig.host.lastError().utf8(), anotherTerminalsCard(dosCard));

    // As the text says: the terminal's card shown during the download, read
    // beside the DOS terminal's.
    rig.host.library.testHook("card-waits", "0 10");  // room for the card to come up
    {
        ShowCardWhileSearching show(rig.mounts, rig.plainLine + dosLine + "\n" + rig.cardLine);
        result = rig.downloadPicking(id);
        EXPECT_TRUE(show.shown());
    }
    ASSERT_TRUE(result.result.flag) << rig.host.lastError().utf8();
    EXPECT_EQ(result.params[1].bytes, kTable);

    rig.expectDatabaseRequests(4);
    EXPECT_TRUE(rig.host.close(id));
    EXPECT_TRUE(rig.host.close(dosId));
}

}  // namespace
