// tam_sim_wifi: a Wi-Fi terminal that sends requests to the component on
// 127.0.0.1 and prints the answers.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "WifiTerminal.h"

namespace {
// The defaults named here are set separately by the variables at the top of main; change both
// together.
const char* const Help =
    "Usage: tam_sim_wifi --port N [options]\n"
    "A simulated Wi-Fi terminal: connects to the component on 127.0.0.1, sends requests\n"
    "(letter, digit, number, 0x01, serial, 0x02, delimiter, fields, 0x0D) and prints\n"
    "each answer with its control bytes as <01>, <0D>.\n"
    "  --port N         the component's TCP port\n"
    "  --serial TEXT    serial number (default A123)\n"
    "  --command C      M, Q, I, U or C (default Q)\n"
    "  --digit D        digit character (default 1)\n"
    "  --number TEXT    number text (default 1)\n"
    "  --delimiter C    field delimiter (default ;)\n"
    "  --field TEXT     a field (repeat for up to 8)\n"
    "  --count N        requests to send, each after the previous answer (default 1)\n"
    "  --queued N       queued texts to wait for after each answer (default 0)\n"
    "  --timeout MS     wait for each answer (default 5000)\n";
}

// Returns 0 when all requests were answered or help was asked for, 2 for a wrong command line, and
// 1 when the connection or an answer fails.
int main(int argc, char** argv) {
    int port = 0;
    std::string serial = "A123";
    char command = 'Q';
    char digit = '1';
    std::string number = "1";
    std::string delimiter = ";";
    std::vector<std::string> fields;
    int count = 1;
    std::size_t queued = 0;
    int timeout = 5000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Options come in pairs, a name and its value. The value is looked up before the name is
        // known, so it is an empty string when the name is the last argument.
        const bool hasValue = i + 1 < argc;
        const std::string v = hasValue ? argv[i + 1] : std::string();
        // Tested before the check for a value, so that --help works as the last or only argument.
        if (a == "--help") {
            std::fputs(Help, stdout);
            return 0;
        }
        if (!hasValue) {
            std::fprintf(stderr, "tam_sim_wifi: '%s' needs a value (see --help)\n", a.c_str());
            return 2;
        }
        if (a == "--port") port = std::atoi(v.c_str());
        else if (a == "--serial") serial = v;
        else if (a == "--command" && !v.empty()) command = v[0];
        else if (a == "--digit" && !v.empty()) digit = v[0];
        else if (a == "--number") number = v;
        else if (a == "--delimiter") delimiter = v.substr(0, 1);
        else if (a == "--field") fields.push_back(v);
        else if (a == "--count") count = std::atoi(v.c_str());
        else if (a == "--queued") queued = static_cast<std::size_t>(std::atoi(v.c_str()));
        else if (a == "--timeout") timeout = std::atoi(v.c_str());
        else {
            std::fprintf(stderr, "tam_sim_wifi: unknown option '%s' (see --help)\n", a.c_str());
            return 2;
        }
        // Steps over the value; the loop's own increment then reaches the next option name.
        ++i;
    }
    // 0 stands for an option not given. atoi also gives 0 for text that does not begin with a
    // number, so "--port abc" is refused here too.
    if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "tam_sim_wifi: --port is required (see --help)\n");
        return 2;
    }
    sim::WifiTerminal terminal(serial);
    // Uses connect's own default time limit; --timeout applies to the answers only.
    if (!terminal.connect(port)) {
        std::fprintf(stderr, "tam_sim_wifi: cannot connect to 127.0.0.1:%d\n", port);
        return 1;
    }
    // One connection serves all the requests, and the next is not sent until the previous answer
    // has been read. A count of 0 or less sends nothing and still returns 0.
    for (int n = 0; n < count; ++n) {
        if (!terminal.request(command, digit, number, fields, delimiter)) {
            std::fprintf(stderr, "tam_sim_wifi: the connection is gone\n");
            return 1;
        }
        const std::string answer = terminal.readAnswer(queued, timeout);
        // Empty means that not one byte came. An answer cut short by the time limit is not empty,
        // so it is printed and the loop goes on.
        if (answer.empty()) {
            std::fprintf(stderr, "tam_sim_wifi: no answer within %d ms\n", timeout);
            return 1;
        }
        std::printf("ANSWER %s\n", sim::printable(answer).c_str());
        // Output to a pipe or file is buffered in blocks; flushing lets a reading program see each
        // answer while later requests are still running.
        std::fflush(stdout);
    }
    return 0;
}
