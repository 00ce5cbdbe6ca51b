// Device task and firmware transfer against the Q4 terminal simulator on a
// pseudo-terminal (and in an IR cradle): the commands on the line, what the
// terminal holds afterwards, the downloaded file byte for byte, and faults.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CradlePortImpl.h"
#include "DeviceTestSupport.h"
#include "DosTaskFile.h"
#include "FileSizeLimit.h"
#include "RunLengthHex.h"
#include "TaskTestSupport.h"
#include "serial/Serial.h"

namespace {

using devtest::fault;
using devtest::kMixedTimeoutMs;
using devtest::kSilentTimeoutMs;
using devtest::kTimeoutMs;
using devtest::SerialRig;
using sim::Fault;
using tasktest::expectedDownload;
using tasktest::expectedHeader;
using tasktest::readFile;
using tasktest::ScratchDir;
using tasktest::writeFile;

const std::string kHeader = expectedHeader("2105");  // any header: the upload ignores it

std::vector<std::string> withPrefix(const std::vector<std::string>& commands, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& c : commands)
        if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
}

// Polls the condition for up to two seconds (the terminal works on its own thread).
template <class Condition>
bool eventually(Condition condition) {
    for (int i = 0; i < 200; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// After every upload: not busy, port closed, ten reconnection attempts pending.
void expectUploadEnd(SerialRig& rig) {
    EXPECT_FALSE(rig.device.isBusy());
    EXPECT_FALSE(rig.device.serialPort().isOpen());
    EXPECT_EQ(rig.device.getConnectRetries(), 10);
}

TEST(DeviceTaskUpload, ThirteenByteTaskIsOneLeftoverPiece) {
    ScratchDir dir;
    writeFile(dir.file("t.DKX"), kHeader + "A");
    SerialRig rig;
    EXPECT_TRUE(rig.device.uploadTask(dir.file("t.DKX")));
    EXPECT_EQ(rig.commands(), (std::vector<std::string>{"PING", "UPTA1", "NPTA04101", "OUTA"}));
    EXPECT_EQ(rig.terminal.snapshot().taskImage, "A");
    EXPECT_EQ(rig.owner.errors, 0);
    expectUploadEnd(rig);
}

TEST(DeviceTaskUpload, WholePiecesMoveTheSequenceDigitAndTheLeftoverKeepsIt) {
    // 11 whole pieces of 2048 characters and a leftover of 8: digits 0..9, 0, then 1 again.
    std::string image;
    for (int i = 0; i < 11 * 512 + 2; ++i) image.push_back(static_cast<char>(i % 2 ? 0x11 : 0x22));
    ASSERT_EQ(RunLengthHex::encode(image).size(), 11u * 2048 + 8);
    ScratchDir dir;
    writeFile(dir.file("t.DKX"), kHeader + image);
    SerialRig rig;
    ASSERT_TRUE(rig.device.uploadTask(dir.file("t.DKX")));
    const auto pieces = withPrefix(rig.commands(), "NPTA");
    ASSERT_EQ(pieces.size(), 12u);
    const std::string digits = "012345678901";
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i][4], digits[i]) << i;
        EXPECT_EQ(pieces[i].size(), 5u + (i < 11 ? 2048u : 8u)) << i;
    }
    EXPECT_EQ(rig.commands()[1], "UPTA" + std::to_string(image.size()));
    EXPECT_EQ(rig.terminal.snapshot().taskImage, sim::taskFromFileForm(image));
    expectUploadEnd(rig);
}

TEST(DeviceTaskUpload, ThroughTheIrCradleAPieceIs512Characters) {
    // 128 single bytes: a text of exactly 512 characters, one whole piece and no leftover.
    std::string image;
    for (int i = 0; i < 128; ++i) image.push_back(static_cast<char>(i));
    ScratchDir dir;
    writeFile(dir.file("t.Q85"), kHeader + image);
    auto cradle = std::make_shared<sim::CradleRig>(115200);
    devtest::RecordingOwner owner;
    Device device;
    device.setOwner(&owner);
    device.setModel(0);
    device.setPort("CRADLE0", 115200, 10);
    device.setUseIR(true);
    device.setSerialPort(std::make_unique<Serial::Port>(std::make_unique<sim::CradlePortImpl>(cradle)));
    ASSERT_TRUE(device.uploadTask(dir.file("t.Q85")));
    std::vector<std::string> pieces;
    for (const auto& ex : cradle->line.log())
        if (ex.command.compare(0, 4, "NPTA") == 0) pieces.push_back(ex.command);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0], "NPTA0" + RunLengthHex::encode(image));
    EXPECT_EQ(cradle->terminal.snapshot().taskImage, image);

    // 129 bytes: one whole piece of 512 and a leftover of 4.
    writeFile(dir.file("t.Q85"), kHeader + image + "\x01");
    device.setConnectRetries(1);
    cradle->line.clearLog();
    ASSERT_TRUE(device.uploadTask(dir.file("t.Q85")));
    pieces.clear();
    for (const auto& ex : cradle->line.log())
        if (ex.command.compare(0, 4, "NPTA") == 0) pieces.push_back(ex.command);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].size(), 5u + 512);
    EXPECT_EQ(pieces[1], "NPTA10101");
}

TEST(DeviceTaskUpload, TerminalAnswersToThePieces) {
    std::string image(2048, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);  // 8192 characters: 4 pieces
    const struct {
        const char* name;
        Fault fault;
        bool result;
        long code;
        long timeoutMs = kTimeoutMs;
    } cases[] = {
        // A NAK is answered by sending the same piece with the same digit again.
        {"nak", fault(Fault::Nak, 1, "NPTA1"), true, 0},
        {"err", fault(Fault::Err, 1, "NPTA2", 10), false, 10},
        {"ovr", fault(Fault::Ovr, 1, "NPTA1"), false, 0},
        {"silent", fault(Fault::Silence, 200, "NPTA1"), false, 33, kMixedTimeoutMs},
        {"outa err", fault(Fault::Err, 1, "OUTA", 12), false, 12},
        {"upta err", fault(Fault::Err, 1, "UPTA", 30), false, 30},
        {"upta ovr", fault(Fault::Ovr, 1, "UPTA"), false, 0},
    };
    ScratchDir dir;
    writeFile(dir.file("t.DKX"), kHeader + image);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SerialRig rig(c.timeoutMs);
        rig.pty.line().addFault(c.fault);
        EXPECT_EQ(rig.device.uploadTask(dir.file("t.DKX")), c.result);
        EXPECT_EQ(rig.owner.lastCode, c.code);
        expectUploadEnd(rig);
        const auto commands = rig.commands();
        EXPECT_EQ(withPrefix(commands, "OUTA").size(), c.result || c.code == 12 ? 1u : 0u);
        if (c.result) {
            EXPECT_EQ(rig.terminal.snapshot().taskImage, sim::taskFromFileForm(image));
            EXPECT_EQ(withPrefix(commands, "NPTA1").size(), 2u);  // the piece after the NAK, once more
        }
    }
}

TEST(DeviceTaskUpload, FileFaultsAndASilentTerminal) {
    ScratchDir dir;
    writeFile(dir.file("header-only.DKX"), kHeader);
    writeFile(dir.file("short.DKX"), "2105RU");
    writeFile(dir.file("ok.DKX"), kHeader + "xyz");
    const struct {
        const char* file;
        bool silent;
        long code;
        const wchar_t* english;
        const wchar_t* russian;
    } cases[] = {
        {"missing.DKX", false, 211, L"Can't open task file", L"Невозможно открыть файл задачи"},
        {"header-only.DKX", false, 212, L"Task file empty", L"Файл задачи пуст"},
        {"short.DKX", false, 212, L"Task file empty", L"Файл задачи пуст"},
        // The ping comes first: a silent terminal fails before the file is looked at.
        {"missing.DKX", true, 33, L"No answer from terminal", L"Нет ответа от терминала"},
        {"ok.DKX", true, 33, L"No answer from terminal", L"Нет ответа от терминала"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        SerialRig rig(c.silent ? kSilentTimeoutMs : kTimeoutMs);
        if (c.silent) rig.pty.line().addFault(fault(Fault::Silence, 1000));
        EXPECT_FALSE(rig.device.uploadTask(dir.file(c.file)));
        EXPECT_EQ(rig.owner.lastCode, c.code);
        EXPECT_EQ(rig.owner.lastEnglish, c.english);
        EXPECT_EQ(rig.owner.lastRussian, c.russian);
        EXPECT_FALSE(rig.device.isBusy());
        EXPECT_EQ(withPrefix(rig.commands(), "UPTA").size(), 0u);
        // After a failed ping nothing else changes; after a good one the port is left closed.
        EXPECT_EQ(rig.device.getConnectRetries(), c.silent ? 1 : 10);
    }
}

TEST(DeviceFirmwareUpload, TextLinesInPiecesOfTheModelsLength) {
    // 3000 bytes of lines without a final line feed: the text gets one (3001 characters).
    std::string content;
    for (int i = 0; content.size() < 3000; ++i) content += "S1" + std::to_string(100000 + i) + "\n";
    content.resize(3000);
    ASSERT_NE(content.back(), '\n');
    ScratchDir dir;
    writeFile(dir.file("fw.SHX"), content);
    const struct {
        long model;
        std::size_t pieces;  // NPFW commands
    } cases[] = {{0, 3}, {1, 2}};  // 1024 + 1024 + 953; 2048 + 953
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        SerialRig rig;
        rig.device.setFirmwareRestartPause(0);
        rig.device.setModel(c.model);
        EXPECT_TRUE(rig.device.uploadFirmware(dir.file("fw.SHX")));
        // "OUFW" is not answered: wait until the terminal has taken it.
        ASSERT_TRUE(eventually([&] { return rig.terminal.snapshot().firmwareUploads == 1; }));
        const auto commands = rig.commands();
        EXPECT_EQ(commands[1], "UPFW3000");  // the file's own size
        const auto pieces = withPrefix(commands, "NPFW");
        ASSERT_EQ(pieces.size(), c.pieces);
        for (std::size_t i = 0; i < pieces.size(); ++i) EXPECT_EQ(pieces[i][4], static_cast<char>('0' + i));
        EXPECT_EQ(commands.back(), "OUFW");
        const sim::TerminalState s = rig.terminal.snapshot();
        EXPECT_EQ(s.firmware, content + "\n");
        EXPECT_EQ(s.firmwareSize, 3000);
        EXPECT_EQ(s.firmwareUploads, 1);
        expectUploadEnd(rig);
        EXPECT_EQ(rig.owner.errors, 0);
    }
}

TEST(DeviceFirmwareUpload, EveryPieceMustBeAccepted) {
    // Two pieces: a whole one (digit 0) and the leftover (digit 1). A refused or
    // unanswered piece, the last one too, ends the upload before "OUFW".
    const std::string content = std::string(2047, 'F') + "\n" + "tail";
    ScratchDir dir;
    writeFile(dir.file("fw.SHX"), content);
    const struct {
        const char* name;
        Fault fault;
        long code;
        long timeoutMs = kTimeoutMs;
    } cases[] = {
        {"whole piece refused", fault(Fault::Err, 1, "NPFW0", 9), 9},
        {"leftover refused", fault(Fault::Err, 1, "NPFW1", 9), 9},
        {"leftover silent", fault(Fault::Silence, 500, "NPFW1"), 33, kMixedTimeoutMs},
        {"leftover broken off", fault(Fault::Ovr, 1, "NPFW1"), 0},
        {"start refused", fault(Fault::Err, 1, "UPFW", 10), 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SerialRig rig(c.timeoutMs);
        rig.device.setFirmwareRestartPause(0);
        rig.pty.line().addFault(c.fault);
        EXPECT_FALSE(rig.device.uploadFirmware(dir.file("fw.SHX")));
        EXPECT_EQ(rig.owner.lastCode, c.code);
        expectUploadEnd(rig);
        // A PING after the upload: the terminal has seen everything sent before it.
        rig.device.setConnectRetries(1);
        rig.setTimeout(kTimeoutMs);
        ASSERT_TRUE(rig.device.ping());
        EXPECT_EQ(withPrefix(rig.commands(), "OUFW").size(), 0u);
        EXPECT_EQ(rig.terminal.snapshot().firmwareUploads, 0);
    }
}

TEST(DeviceFirmwareUpload, FileFaults) {
    ScratchDir dir;
    writeFile(dir.file("empty.SHX"), "");
    const struct {
        const char* file;
        long code;
        const wchar_t* english;
        const wchar_t* russian;
    } cases[] = {
        {"missing.SHX", 201, L"Can't open firmware file", L"Невозможно открыть файл прошивки"},
        {"empty.SHX", 202, L"Firmware file empty", L"Файл прошивки пуст"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        SerialRig rig;
        rig.device.setFirmwareRestartPause(0);
        EXPECT_FALSE(rig.device.uploadFirmware(dir.file(c.file)));
        EXPECT_EQ(rig.owner.lastCode, c.code);
        EXPECT_EQ(rig.owner.lastEnglish, c.english);
        EXPECT_EQ(rig.owner.lastRussian, c.russian);
        EXPECT_EQ(rig.commands(), std::vector<std::string>{"PING"});
        expectUploadEnd(rig);
    }
}

// A terminal holding `image` (in its own form) and answering PING with `version`.
sim::TerminalState holding(const std::string& image, int version = 2105) {
    sim::TerminalState s = sim::defaultState();
    s.taskImage = image;
    s.version = version;
    return s;
}

TEST(DeviceTaskDownload, FileHoldsHeaderImageAndConvertedBytes) {
    // The terminal's form of the converted bytes: 11 at 18900, the digit '7' at
    // 18929, 0 at 18904 (file offsets; the image starts at 12).
    std::string image = tasktest::sampleImage(19100);
    image[18900 - 12] = 11;
    image[18929 - 12] = '7';
    image[18904 - 12] = 0;
    ScratchDir dir;
    SerialRig rig(holding(image));
    ASSERT_TRUE(rig.device.downloadTask(dir.file("t.DKX")));
    const std::string file = readFile(dir.file("t.DKX"));
    EXPECT_EQ(file, expectedDownload("2105", image));
    EXPECT_EQ(file[18900], 1);
    EXPECT_EQ(file[18929], 7);
    EXPECT_EQ(static_cast<unsigned char>(file[18904]), 255);
    // The pieces came with the digits 0, 1, 2, ... and the download leaves the line open.
    const auto pieces = withPrefix(rig.commands(), "NGTA");
    const std::size_t chunks = (RunLengthHex::encode(image).size() + sim::Terminal::TaskChunk - 1) / sim::Terminal::TaskChunk;
    ASSERT_EQ(pieces.size(), chunks + 1);  // the last one is answered "OVR"
    for (std::size_t i = 0; i < pieces.size(); ++i) EXPECT_EQ(pieces[i], "NGTA" + std::to_string(i % 10));
    EXPECT_TRUE(rig.device.serialPort().isOpen());
    EXPECT_FALSE(rig.device.isBusy());
    EXPECT_EQ(rig.device.getConnectRetries(), 1);
    EXPECT_EQ(rig.owner.errors, 0);
}

TEST(DeviceTaskDownload, VersionsOfAnyLengthKeepTheImageAtOffsetTwelve) {
    const std::string image = "\x01\x02\x03task image";
    const struct {
        int version;
        const char* digits;
    } cases[] = {{2105, "2105"}, {7, "0007"}, {123456, "3456"}, {0, "0000"}};  // 0: plain "ACK" to PING
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        ScratchDir dir;
        SerialRig rig(holding(image, c.version));
        ASSERT_TRUE(rig.device.downloadTask(dir.file("t.DKX")));
        const std::string file = readFile(dir.file("t.DKX"));
        EXPECT_EQ(file, expectedHeader(c.digits) + image);
    }
}

TEST(DeviceTaskDownload, FirstPieceAnsweredOverGivesOnlyTheHeader) {
    ScratchDir dir;
    SerialRig rig(holding("abc"));
    rig.pty.line().addFault(fault(Fault::Ovr, 1, "NGTA"));
    ASSERT_TRUE(rig.device.downloadTask(dir.file("t.DKX")));
    EXPECT_EQ(readFile(dir.file("t.DKX")), expectedHeader("2105"));
}

// A slow terminal answers a piece asked again after a silence once per ask;
// the owed answer, later than a resend period after the one taken, is not
// the next piece's (it shows the piece it answers).
TEST(DeviceTaskDownload, LateAnswersToAPieceAskedAgainAreNotTakenForTheNext) {
    const std::string image = tasktest::sampleImage(19100);
    ScratchDir dir;
    // Reads of 50 ms: a piece goes again after a second of silence.
    SerialRig rig(holding(image), kMixedTimeoutMs);
    rig.pty.line().addFault(fault(Fault::Late, 1, "NGTA0", 1100));
    rig.pty.line().addFault(fault(Fault::Late, 1, "NGTA0", 1300));
    ASSERT_TRUE(rig.device.downloadTask(dir.file("t.DKX"))) << rig.owner.lastCode;
    const std::string file = readFile(dir.file("t.DKX"));
    const std::string expected = expectedDownload("2105", image);
    EXPECT_EQ(file.size(), expected.size());
    EXPECT_TRUE(file == expected);  // the bytes themselves, unprinted
    EXPECT_FALSE(rig.device.isBusy());
}

TEST(DeviceTaskDownload, Faults) {
    const struct {
        const char* name;
        std::string image;
        Fault fault;
        long code;
        const wchar_t* english;
        long timeoutMs = kTimeoutMs;
    } cases[] = {
        {"no task", "", fault(Fault::Nak, 0), 404, L"Unknown answer from terminal"},
        {"silent terminal", "abc", fault(Fault::Silence, 1000), 33, L"No answer from terminal", kSilentTimeoutMs},
        {"silent while sending", std::string(5000, 'q') + "xyz", fault(Fault::Silence, 1000, "NGTA1"), 33,
         L"No answer from terminal", kMixedTimeoutMs},
        {"start refused", "abc", fault(Fault::Err, 1, "SGTA", 11), 11, nullptr},
        {"piece refused", "abc", fault(Fault::Err, 1, "NGTA0", 12), 12, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        SerialRig rig(holding(c.image), c.timeoutMs);
        if (c.fault.count > 0) rig.pty.line().addFault(c.fault);
        EXPECT_FALSE(rig.device.downloadTask(dir.file("t.DKX")));
        EXPECT_EQ(rig.owner.lastCode, c.code);
        if (c.english != nullptr) {
            EXPECT_EQ(rig.owner.lastEnglish, c.english);
        }
        EXPECT_FALSE(rig.device.isBusy());
        EXPECT_FALSE(tasktest::fileExists(dir.file("t.DKX")));
    }
}

// Run-length text expands up to 64 times: a terminal whose task would decode
// to more than a task can be (4 MiB) is refused, and no file is written.
TEST(DeviceTaskDownload, ATaskLargerThanATaskCanBeIsRefused) {
    ScratchDir dir;
    SerialRig rig(holding(std::string((std::size_t{4} << 20) + 1, '\0')));
    EXPECT_FALSE(rig.device.downloadTask(dir.file("t.DKX")));
    EXPECT_EQ(rig.owner.lastCode, 213);
    EXPECT_EQ(rig.owner.lastEnglish, L"The terminal's task is larger than a task can be");
    EXPECT_FALSE(rig.device.isBusy());
    EXPECT_FALSE(tasktest::fileExists(dir.file("t.DKX")));

    // Just within the limit: the whole task.
    SerialRig fits(holding(std::string(std::size_t{4} << 20, '\0')));
    ASSERT_TRUE(fits.device.downloadTask(dir.file("t.DKX")));
    EXPECT_EQ(readFile(dir.file("t.DKX")).size(), DosTaskFile::HeaderSize + (std::size_t{4} << 20));
}

TEST(DeviceTaskDownload, AFileThatCannotBeWrittenIsAnError) {
    ScratchDir dir;
    SerialRig rig(holding("abc"));
    EXPECT_FALSE(rig.device.downloadTask(dir.file("no-such-folder/t.DKX")));
    EXPECT_EQ(rig.owner.lastCode, 211);
    EXPECT_EQ(rig.owner.lastEnglish, L"Can't open task file");
    EXPECT_FALSE(rig.device.isBusy());
}

// A task that does not reach the disk whole (the disk full, for this
// process) leaves the file that was there, and nothing beside it.
TEST(DeviceTaskDownload, ATaskNotWrittenWholeLeavesTheFileThatWasThere) {
    ScratchDir dir;
    writeFile(dir.file("t.DKX"), "the user's earlier task");
    SerialRig rig(holding(tasktest::sampleImage(20000)));
    {
        const qvtest::FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.set());
        EXPECT_FALSE(rig.device.downloadTask(dir.file("t.DKX")));
    }
    EXPECT_EQ(rig.owner.lastCode, 211);
    EXPECT_EQ(rig.owner.lastEnglish, L"Can't open task file");
    EXPECT_FALSE(rig.device.isBusy());
    EXPECT_EQ(readFile(dir.file("t.DKX")), "the user's earlier task");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"t.DKX"});
}

TEST(DeviceTaskTransfer, UploadThenDownloadGivesBackTheSameFile) {
    const std::string original = expectedHeader("2105") + tasktest::sampleImage(20000);
    ScratchDir dir;
    writeFile(dir.file("up.DKX"), original);
    SerialRig rig;
    ASSERT_TRUE(rig.device.uploadTask(dir.file("up.DKX")));
    rig.device.setConnectRetries(1);  // skip the reconnection pause
    ASSERT_TRUE(rig.device.downloadTask(dir.file("down.DKX")));
    EXPECT_EQ(readFile(dir.file("down.DKX")), original);
}

}  // namespace
