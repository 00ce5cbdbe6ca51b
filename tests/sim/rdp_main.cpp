// tam_sim_rdp: the RDP relay server in front of one simulated terminal.
#include "RdpRelay.h"
#include "SimProgram.h"

#include <cstdio>
#include <cstdlib>

namespace {
const char* const Help =
    "Usage: tam_sim_rdp [options]\n"
    "A simulated RDP relay server (\"RDPC\" requests) in front of one terminal.\n"
    "Prints \"RDP <address> <port>\" and \"READY\".\n"
    "  --address A         127.0.0.0/8 address to listen on (default 127.0.0.1)\n"
    "  --port N            TCP port (default 0: a free port)\n"
    "  --ping-status N     status of ping answers (0 reachable, 1 not connected, 2 not in cradle)\n"
    "  --put-status N      answer every put with status N\n"
    "  --wrong-magic       answers begin with \"XDPC\"\n"
    "  --silent            answer nothing\n";
}

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  sim::program::Common common;
  sim::TerminalState state;
  if (const auto rc = sim::program::start("tam_sim_rdp", Help, args, common, state)) return *rc;
  sim::RdpRelay::Options options;
  // -1 means that no put status is forced: it is passed on when "--put-status" is absent, and puts
  // then get the status of their real result.
  int pingStatus = 0, putStatus = -1;
  bool wrongMagic = false, silent = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    const std::string v = hasValue ? args[i + 1] : std::string();
    // True for options followed by a value; only the flag branch clears it. With "--silent --port
    // 0" the loop moves on by one argument, then by two.
    bool takesValue = true;
    if (a == "--address" && hasValue) options.address = v;
    else if (a == "--port" && hasValue) options.port = static_cast<uint16_t>(std::atoi(v.c_str()));
    else if (a == "--ping-status" && hasValue) pingStatus = std::atoi(v.c_str());
    else if (a == "--put-status" && hasValue) putStatus = std::atoi(v.c_str());
    else {
      // An option whose value is missing also lands here, matches neither flag and ends the
      // program with 2.
      takesValue = false;
      if (a == "--wrong-magic") wrongMagic = true;
      else if (a == "--silent") silent = true;
      else {
        std::fprintf(stderr, "tam_sim_rdp: unknown option '%s' (see --help)\n", a.c_str());
        return 2;
      }
    }
    if (takesValue) ++i;
  }
  // Checked after the loop, so it applies to the last "--address" given, and before any socket is
  // opened.
  if (!sim::net::isLoopback(options.address)) {
    std::fprintf(stderr, "tam_sim_rdp: only 127.0.0.0/8 addresses are allowed\n");
    return 2;
  }

  sim::program::prepareSignals();
  sim::Terminal terminal(state);
  sim::RdpRelay relay(terminal, options);
  // All scripted behaviour is set before the start, so the first connection already sees it.
  relay.setPingStatus(pingStatus);
  relay.setForcedPutStatus(putStatus);
  relay.setWrongMagic(wrongMagic);
  relay.setSilent(silent);
  if (!relay.start()) {
    std::fprintf(stderr, "tam_sim_rdp: %s\n", relay.error().c_str());
    return 1;
  }
  // The port comes from the relay, not from the options: with the default of 0 the real number is
  // known only after the start.
  sim::program::say("RDP " + options.address + " " + std::to_string(relay.port()));
  sim::program::say("READY");
  // The dump is the terminal's state followed by one line per request. A put of 8 bytes into
  // database 2 reads "request command=3 errCode=2 length=8", since a request carries its database
  // number in the errCode field.
  const int rc = sim::program::runUntilSignal(common, [&] {
    std::string text = terminal.dump();
    for (const auto& r : relay.requests())
      text += "request command=" + std::to_string(r.command) + " errCode=" + std::to_string(r.errCode) +
              " length=" + std::to_string(r.length) + "\n";
    return text;
  });
  relay.stop();
  return rc;
}
