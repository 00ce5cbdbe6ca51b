// The terminal program tam_sim_q4 on a pseudo-terminal: a task file and a
// firmware file go up through the Device, the program's dump shows what it
// holds, and the task comes back into a file equal to the one built here
// from the task file rules.
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "Device.h"
#include "DeviceTestSupport.h"
#include "SimProcess.h"
#include "SimTerminal.h"
#include "TaskTestSupport.h"

namespace {

using tasktest::expectedDownload;
using tasktest::expectedHeader;
using tasktest::readFile;
using tasktest::ScratchDir;
using tasktest::writeFile;

// The program, and a Device on its line.
class ProgramRig {
public:
    explicit ProgramRig(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"--max-seconds", "120"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string line;
        if (!proc.start(TAM_SIM_Q4, args) || !proc.waitFor("PTY ", line, sim::kLineWaitMs)) return;
        slave = line.substr(4);
        if (!proc.waitFor("READY", line, sim::kLineWaitMs)) slave.clear();
        device.setOwner(&owner);
        device.setModel(1);
        device.setPort(slave, 115200, devtest::kTimeoutMs);
        device.setFirmwareRestartPause(0);
    }

    // What the terminal holds now (the program's dump on SIGUSR1).
    sim::TerminalState state() {
        proc.signal(SIGUSR1);
        std::string dump;
        EXPECT_TRUE(proc.readDump(dump, sim::kLineWaitMs));
        return sim::loadState(dump);
    }

    sim::SimProcess proc;
    std::string slave;
    devtest::RecordingOwner owner;
    Device device;
};

TEST(TaskProgram, TaskUploadsAndDownloadsBackIntoTheSameFile) {
    ProgramRig rig;
    ASSERT_FALSE(rig.slave.empty());
    ScratchDir dir;
    const std::string image = tasktest::sampleImage(30000);
    const std::string original = expectedHeader("2105") + image;
    writeFile(dir.file("task.DKX"), original);

    ASSERT_TRUE(rig.device.uploadTask(dir.file("task.DKX")));
    EXPECT_EQ(rig.state().taskImage, sim::taskFromFileForm(image));

    rig.device.setConnectRetries(1);  // skip the reconnection pause after the upload
    ASSERT_TRUE(rig.device.downloadTask(dir.file("back.DKX")));
    const std::string back = readFile(dir.file("back.DKX"));
    EXPECT_EQ(back, expectedDownload("2105", rig.state().taskImage));
    EXPECT_EQ(back, original);
    EXPECT_EQ(rig.owner.errors, 0);
}

TEST(TaskProgram, FirmwareUploads) {
    ProgramRig rig;
    ASSERT_FALSE(rig.slave.empty());
    ScratchDir dir;
    std::string content;
    for (int i = 0; i < 400; ++i) content += ":10" + std::to_string(1000 + i) + "00FFEE\n";
    content += "END";  // no final line feed
    writeFile(dir.file("fw.SHX"), content);

    ASSERT_TRUE(rig.device.uploadFirmware(dir.file("fw.SHX")));
    // "OUFW" has no answer; after a PING the terminal has surely taken it.
    rig.device.setConnectRetries(1);
    ASSERT_TRUE(rig.device.ping());
    const sim::TerminalState s = rig.state();
    EXPECT_EQ(s.firmware, content + "\n");
    EXPECT_EQ(s.firmwareSize, static_cast<long>(content.size()));
    EXPECT_EQ(s.firmwareUploads, 1);
}

TEST(TaskProgram, VersionOfTwoDigitsKeepsTheImageInPlace) {
    ProgramRig rig({"--version", "42"});
    ASSERT_FALSE(rig.slave.empty());
    ScratchDir dir;
    const std::string image = tasktest::sampleImage(19050);
    writeFile(dir.file("task.DKX"), expectedHeader("0042") + image);
    ASSERT_TRUE(rig.device.uploadTask(dir.file("task.DKX")));
    rig.device.setConnectRetries(1);
    ASSERT_TRUE(rig.device.downloadTask(dir.file("back.DKX")));
    EXPECT_EQ(readFile(dir.file("back.DKX")), expectedDownload("0042", rig.state().taskImage));
    EXPECT_EQ(readFile(dir.file("back.DKX")), expectedHeader("0042") + image);
}

}  // namespace
