// The Windows side of the test rig (tests/win/rig): the test program asks the
// rig, which runs natively beside Wine, for simulated terminals and bare
// pseudo-terminals as Wine COM ports, and reads back what a simulated
// terminal holds. Also the paths between the two sides.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace winrig {

// A Unix path as a Windows program sees it (drive Z: is the Unix root).
std::string windowsPath(const std::string& unixPath);
// A folder of the rig (Unix path), removed when the rig ends.
std::string rigTmp();
// A new empty folder below rigTmp (Unix path).
std::string newFolder(const std::string& name);
// Whole files, by Windows path.
void writeFile(const std::string& windowsPath, const std::string& bytes);
std::string readFile(const std::string& windowsPath);
bool fileExists(const std::string& windowsPath);

// What a console program printed (its output and error output together) and
// its exit status (0xFFFFFFFF when it did not start or did not end).
struct ProgramRun {
    unsigned long status = 0xFFFFFFFF;
    std::string output;
};
// Runs `program` (a Unix path) with `args`, each quoted, and collects what it
// prints; it is stopped after `limitSeconds`.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args, unsigned limitSeconds);

class RigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One connection to the rig; what it started ends with it.
class Rig {
public:
    Rig();  // throws RigError without a rig (TAM_RIG_PORT)
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // The answer's text; RigError when the rig refused.
    std::string request(const std::string& line);
    // A screenshot of a rectangle of the screen into the artifacts folder
    // (name: "chooser.png"); the file's Unix path.
    std::string screenshot(int x, int y, int width, int height, const std::string& name);

private:
    std::uintptr_t socket_;
    std::string buffer_;
};

// A simulator program started by the rig (tam_sim_q4, tam_sim_lan, tam_sim_rdp).
class Simulator {
public:
    Simulator(Rig& rig, const std::string& program, const std::vector<std::string>& args = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // "COMn" of a Q4 terminal on a pseudo-terminal.
    const std::string& comPort() const { return com_; }
    // TCP port of a LAN terminal or relay.
    int tcpPort() const { return tcpPort_; }
    int udpPort() const { return udpPort_; }
    std::string dump();
    int stop();
    // Counts the closes of the terminal's pseudo-terminal from now on; closes()
    // gives them as "nowrite A write B" (opened for reading only / for writing).
    void watchCloses();
    std::string closes();

private:
    Rig& rig_;
    int id_ = 0;
    std::string com_;
    int tcpPort_ = 0;
    int udpPort_ = 0;
};

// A bare pseudo-terminal as a Wine COM port; the test works its master side.
class Line {
public:
    explicit Line(Rig& rig);
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    const std::string& comPort() const { return com_; }
    void write(const std::string& bytes);
    std::string read(std::size_t count, int timeoutMs);
    void drain();

private:
    Rig& rig_;
    int id_ = 0;
    std::string com_;
};

// What a simulated terminal holds, in the simulators' dump form (the
// subset the tests read and write).
struct SimDatabase {
    int fieldCount = 4;
    std::vector<int> lengths{13, 20, 8, 6, 0, 0, 0, 0};
    bool onSD = false;
    std::string delimiter = ";";
    std::vector<std::string> records;
};
struct SimState {
    std::map<std::string, std::string> values;  // serial=, version=, task= ... as written
    std::map<int, SimDatabase> databases;
    std::map<int, std::vector<std::string>> documents;

    static SimState defaults();  // databases 1..5, documents 1..3
    static SimState parse(const std::string& dump);
    std::string text() const;
    // A state file in the rig's folder for --state; its Unix path.
    std::string file(const std::string& name) const;
};

}  // namespace winrig
