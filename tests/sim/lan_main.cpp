// tam_sim_lan: a LAN terminal on a loopback address.
#include "LanTerminal.h"
#include "SimProgram.h"

#include <cstdio>
#include <cstdlib>

namespace {
const char* const Help =
    "Usage: tam_sim_lan [options]\n"
    "A simulated LAN terminal: LANRequest requests over TCP and UDP discovery on the TCP port + 1.\n"
    "Prints \"LAN <address> <tcp port> <udp port>\" and \"READY\".\n"
    "  --address A         127.0.0.0/8 address to listen on (default 127.0.0.1)\n"
    "  --port N            TCP port (default 3000; 0 picks free ports)\n"
    "  --name TEXT         terminal name in the discovery reply\n"
    "  --serial TEXT       serial number\n"
    "  --no-discovery      no UDP socket\n"
    "  --no-task           answer status 10 (no task loaded)\n"
    "  --sd-card-mode      a put brings an index block, then the data block\n"
    "  --exchange-files    the Windows CE/Android terminal software of the older driver: a put\n"
    "                      brings an exchange file (CR LF lines), a get answers with one,\n"
    "                      documents are cleared by their\n"
    "                      index counted from 0 and answered with a header\n"
    "  --db-on-sd N        database N is kept on the SD card (discovery reports 2)\n"
    "  --silent            answer nothing\n"
    "  --status N          answer every request with a header of status N\n"
    "  --fault NAME        short-answer (an answer header cut after 3 bytes), bad-closing-header\n"
    "                      (a database sent back ends without the magic), drop-mid-get (it stops\n"
    "                      half-way), drop-mid-put (half of a request's data read, then closed),\n"
    "                      split-segments (answers in pieces of a few bytes), error-with-text (a get\n"
    "                      answered with status 11 and a text as its data), other-index (answers\n"
    "                      carry the index of another request), short-length (a get's header\n"
    "                      announces half of the data sent), huge-length (a get's header announces\n"
    "                      4 GiB - 1 bytes)\n";
}

// Turns the options into a terminal state, listening options and faults, then serves until
// runUntilSignal returns. Exit code 2 means a bad option or address, 1 means the sockets could not
// be opened, and otherwise the code comes from start or runUntilSignal.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  sim::program::Common common;
  sim::TerminalState state;
  // A value here ends the program at once with that exit code; without one, the options left in
  // args are parsed below.
  if (const auto rc = sim::program::start("tam_sim_lan", Help, args, common, state)) return *rc;
  sim::LanTerminal::Options options;
  bool silent = false;
  int status = -1;
  sim::LanTerminal::Fault fault = sim::LanTerminal::Fault::None;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    const std::string v = hasValue ? args[i + 1] : std::string();
    // Stays true for an option that consumes the next argument. With "--port 0 --silent", i is 0
    // at --port, the step at the loop's end makes it 1, and the loop's own ++i moves on to
    // --silent at 2.
    bool takesValue = true;
    if (a == "--address" && hasValue) options.address = v;
    else if (a == "--port" && hasValue) options.port = static_cast<uint16_t>(std::atoi(v.c_str()));
    else if (a == "--name" && hasValue) options.name = v;
    else if (a == "--serial" && hasValue) state.serial = v;
    else if (a == "--db-on-sd" && hasValue) state.databases[std::atoi(v.c_str())].onSD = true;
    else if (a == "--status" && hasValue) status = std::atoi(v.c_str());
    else if (a == "--fault" && hasValue) {
      const auto named = sim::LanTerminal::faultNamed(v);
      if (!named) {
        std::fprintf(stderr, "tam_sim_lan: unknown fault '%s' (see --help)\n", v.c_str());
        return 2;
      }
      // There is one fault slot, so a later --fault replaces an earlier one.
      fault = *named;
    }
    else {
      takesValue = false;
      if (a == "--no-discovery") options.discovery = false;
      else if (a == "--no-task") state.taskLoaded = false;
      else if (a == "--sd-card-mode") state.sdCardMode = true;
      else if (a == "--exchange-files") state.exchangeFiles = true;
      else if (a == "--silent") silent = true;
      else {
        // An option that needs a value but stands last also ends here, because its branch requires
        // hasValue.
        std::fprintf(stderr, "tam_sim_lan: unknown option '%s' (see --help)\n", a.c_str());
        return 2;
      }
    }
    if (takesValue) ++i;
  }
  // Tested before any socket exists, so a foreign address is a usage error (2) and not a failed
  // start (1).
  if (!sim::net::isLoopback(options.address)) {
    std::fprintf(stderr, "tam_sim_lan: only 127.0.0.0/8 addresses are allowed\n");
    return 2;
  }

  // Comes before lan.start() creates its thread, since a new thread inherits the signal mask of
  // its creator.
  sim::program::prepareSignals();
  sim::Terminal terminal(state);
  // Holds a reference to terminal, so it is declared after it: destruction runs in reverse and
  // joins the serving thread while terminal still exists.
  sim::LanTerminal lan(terminal, options);
  // Silence, status and fault are set before start(), so the very first request already meets
  // them. A status of -1 leaves the answers' own status alone.
  lan.setSilent(silent);
  lan.setForcedStatus(status);
  lan.setFault(fault);
  if (!lan.start()) {
    std::fprintf(stderr, "tam_sim_lan: %s\n", lan.error().c_str());
    return 1;
  }
  sim::program::say("LAN " + options.address + " " + std::to_string(lan.tcpPort()) + " " +
                    std::to_string(lan.udpPort()));
  sim::program::say("READY");
  // The serving thread is still running while this callback reads: requests() hands out a copy
  // taken under its lock, and probes() reads an atomic.
  const int rc = sim::program::runUntilSignal(common, [&] {
    std::string text = terminal.dump();
    text += "probes=" + std::to_string(lan.probes()) + "\n";
    for (const auto& r : lan.requests())
      text += "request command=" + std::to_string(r.command) + " index=" + std::to_string(r.index) +
              " length=" + std::to_string(r.length) + "\n";
    return text;
  });
  lan.stop();
  return rc;
}
