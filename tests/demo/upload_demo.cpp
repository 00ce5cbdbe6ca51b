// The upload demo: starts the simulated Q4 terminal (on a pseudo-terminal) and
// the simulated LAN terminal, loads libtamsel as the host does, configures it
// with SetParameter, uploads a goods table in three portions to each terminal
// and prints what the terminals then hold.
//
//   upload_demo <libtamsel.so> <tam_sim_q4> <tam_sim_lan>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "SimProcess.h"
#include "StringConvert.h"
#include "TamselSession.h"

namespace {

using uploadtest::TamselSession;
using uploadtest::u16;

// goodsXml puts these names into XML attributes as they stand, so a new name must hold no double
// quote, ampersand or less-than sign. The check mark in the eleventh has no Windows-1251 code.
const char* const kGoods[] = {
    "Молоко 3,2% 1 л",        "Хлеб бородинский",   "Сыр «Российский»",     "Масло сливочное 82,5%",
    "Яйцо куриное С1 10 шт", "Кефир 1% 900 г",     "Гречка ядрица 800 г",  "Чай чёрный 100 пак.",
    "Сахар-песок 1 кг",      "Соль поваренная",    "Ёлочные игрушки ✓",    "Кофе молотый 250 г",
};
constexpr int kCount = sizeof kGoods / sizeof kGoods[0];

// Builds one portion from the half-open range [from, to) as a complete Table element. The index
// runs over the whole goods table, not the portion, so bar codes stay distinct across portions: i
// = 4 gives BarCode 4600000010004, Price 78.90 and Quantity 5.
std::string goodsXml(int from, int to) {
    std::string xml = "<Table FullLoad=\"true\">";
    for (int i = from; i < to; ++i) {
        xml += "<Record BarCode=\"46000000" + std::to_string(10000 + i) + "\" Name=\"" + kGoods[i] + "\" Price=\"" +
               std::to_string(50 + 7 * i) + ".90\" Quantity=\"" + std::to_string(i + 1) + "\"/>";
    }
    return xml + "</Table>";
}

std::string readable(const std::string& cp1251) {
    return StringConvert::UnicodeToUtf8(StringConvert::Cp1251ToUnicode(cp1251));
}

// Undoes the escapes of a dump line: backslash-n and backslash-r become LF and CR, and a backslash
// before another character gives that character, so two backslashes give one. A lone backslash at
// the end is kept as it is.
std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[++i];
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Leaves in `line` the line found for `prefix`, from which main takes the terminal's address, and
// succeeds only once READY has been seen too, so that no upload starts before it.
bool startSim(sim::SimProcess& process, const std::string& program, const std::vector<std::string>& args,
              const std::string& prefix, std::string& line) {
    if (!process.start(program, args) || !process.waitFor(prefix, line, 5000)) {
        std::printf("cannot start %s\n", program.c_str());
        return false;
    }
    std::string ready;
    return process.waitFor("READY", ready, 5000);
}

// The error is read here, after the call has failed, so `host` must be the session that made the
// call and nothing else may be called on it in between.
void check(bool ok, const char* what, TamselSession& host) {
    if (ok) {
        std::printf("  %-44s ok\n", what);
    } else {
        const uploadtest::LastError e = host.lastError();
        std::printf("  %-44s FAILED: %ld %s\n", what, e.code, e.utf8().c_str());
    }
}

// Uploads the goods in three portions and prints the calls.
bool upload(TamselSession& host) {
    const long id = host.open();
    check(id > 0, ("Open -> device ID " + std::to_string(id)).c_str(), host);
    if (id <= 0) return false;
    // Portion p takes records cuts[p] up to but not including cuts[p + 1], here 0-3, 4-7 and 8-11,
    // under the mark of the same index.
    const int cuts[] = {0, 4, 8, kCount};
    const char* marks[] = {"first", "regular", "last"};
    bool all = true;
    for (int p = 0; p < 3; ++p) {
        const bool ok = host.upload(id, uploadtest::fromUtf8(goodsXml(cuts[p], cuts[p + 1])), u16(marks[p]));
        check(ok, ("UploadTable portion \"" + std::string(marks[p]) + "\" (" + std::to_string(cuts[p + 1] - cuts[p]) +
                   " records)")
                      .c_str(),
              host);
        // A failed portion does not end the loop: the later ones are still sent and reported
        // before the device is closed.
        all = all && ok;
    }
    host.close(id);
    return all;
}

// Asks the simulator for its dump and prints the records of database `db`.
void printDatabase(sim::SimProcess& process, int db, const char* title) {
    process.signal(SIGUSR1);
    std::string dump;
    if (!process.readDump(dump, 5000)) {
        std::printf("no dump from the terminal\n");
        return;
    }
    std::printf("\n%s, database %d:\n", title, db);
    // The space at the end keeps database 1 from matching the lines of database 10 and up.
    const std::string prefix = "rec " + std::to_string(db) + " ";
    std::size_t start = 0;
    int n = 0;
    while (start < dump.size()) {
        std::size_t end = dump.find('\n', start);
        if (end == std::string::npos) end = dump.size();
        const std::string line = dump.substr(start, end - start);
        if (line.compare(0, prefix.size(), prefix) == 0)
            std::printf("  %2d  %s\n", ++n, readable(unescape(line.substr(prefix.size()))).c_str());
        start = end + 1;
    }
    std::printf("  (%d records; terminal text is Windows-1251, shown here as UTF-8)\n", n);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: upload_demo <libtamsel.so> <tam_sim_q4> <tam_sim_lan>\n");
        return 2;
    }
    const std::string library = argv[1];
    sim::SimProcess q4, lan;
    std::string line;
    if (!startSim(q4, argv[2], {"--max-seconds", "300"}, "PTY ", line)) return 1;
    const std::string pty = line.substr(4);
    if (!startSim(lan, argv[3], {"--port", "0", "--no-discovery", "--max-seconds", "300"}, "LAN ", line)) return 1;
    // "LAN <address> <port> ..."
    const std::size_t a = line.find(' ', 4);
    const long lanPort = std::stol(line.substr(a + 1));

    TamselSession host(library, u"ru_RU");
    host.setFlag(u"EnableDebugLog", false);

    std::printf("Q4 DOS terminal on %s\n", pty.c_str());
    bool ok = true;
    // The chain stops at the first setter that fails, so no later setter runs before the error is
    // read.
    check(host.setNumber(u"DeviceModel", 1) && host.setText(u"COMPort", pty) && host.setNumber(u"BaudRate", 115200) &&
              host.setNumber(u"Delay", 100) && host.setNumber(u"DBDest", 1) &&
              host.setFlag(u"ResizeDataOnUpload", false) && host.setFlag(u"ClearBeforeUpload", true),
          "SetParameter DeviceModel=1 COMPort DBDest=1", host);
    // The upload stands left of && so that it runs whatever `ok` holds.
    ok = upload(host) && ok;
    printDatabase(q4, 1, "Q4 terminal");

    std::printf("\nLAN terminal on 127.0.0.1:%ld\n", lanPort);
    check(host.setNumber(u"DeviceModel", 2) && host.setText(u"LANIPAddr", "127.0.0.1") &&
              host.setNumber(u"LANTCPPort", lanPort) && host.setNumber(u"LANDelimeterDB", ';') &&
              host.setNumber(u"DBDest", 2),
          "SetParameter DeviceModel=2 LANIPAddr DBDest=2", host);
    ok = upload(host) && ok;
    printDatabase(lan, 2, "LAN terminal");

    std::printf("\nAn upload to a device that is not open:\n");
    // The result is dropped because the error text is what is shown; `ok` and the exit code do not
    // depend on it.
    host.upload(99, uploadtest::fromUtf8(goodsXml(0, 1)), u"last");
    const uploadtest::LastError e = host.lastError();
    std::printf("  UploadTable(99) -> GetLastError: %ld \"%s\"\n", e.code, e.utf8().c_str());

    q4.terminate();
    lan.terminate();
    std::printf("\n%s\n", ok ? "Demo finished: every portion reached the terminals." : "Demo finished with errors.");
    return ok ? 0 : 1;
}
