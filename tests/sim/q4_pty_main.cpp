// tam_sim_q4: a Q4 DOS terminal on a pseudo-terminal.
#include "PtyTerminal.h"
#include "SimProgram.h"

#include <cstdio>
#include <cstdlib>

namespace {
const char* const Help =
    "Usage: tam_sim_q4 [options]\n"
    "A simulated Q4 DOS terminal on a pseudo-terminal. Prints \"PTY <slave path>\" and \"READY\";\n"
    "open the slave path as the terminal's serial port.\n"
    "  --fault KIND:COUNT[:PREFIX[:NN]]  scripted fault for the next COUNT commands that begin\n"
    "                      with PREFIX (empty: any); KIND: silence, nak, badcrc, err (NN the\n"
    "                      number, 13 = checksum error), ovr, garbage, late (answered after NN\n"
    "                      milliseconds: a slow terminal), twice (answered, and the answer\n"
    "                      again before the next command's). Repeatable; applied in order.\n"
    "  --baud N            send answers one byte at a time at the pace of N baud\n"
    "  --line-baud N       the whole line at N baud: a command takes its byte times to arrive,\n"
    "                      its answer follows after its own byte times\n"
    "  --byte-delay-us N   pause N microseconds after every answer byte\n"
    "  --answer-delay-ms N pause before every answer\n"
    "  --serial TEXT       serial number; --version N terminal version (0: plain ACK to PING)\n"
    "  --echo FORM         how the answers show their command: name (the default: \"ACK2GREC\",\n"
    "                      \"ACKPING2105\") or whole (the count's whole command with its number,\n"
    "                      \"ACK2GREC01\", and the version before the name, \"ACK2105PING\")\n";
}

// Exit codes: 2 for a bad option or fault, 1 when the pseudo-terminal does not start, otherwise
// whatever the start helper or the signal loop returns.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  sim::program::Common common;
  sim::TerminalState state;
  // A returned value ends the program at once with that exit code; only without one does the loop
  // below look at the arguments.
  if (const auto rc = sim::program::start("tam_sim_q4", Help, args, common, state)) return *rc;
  sim::PtyTerminal::Options options;
  std::vector<sim::Fault> faults;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option that needs a value but stands last matches no branch below, so "--baud" at the end
    // of the line is reported as unknown and exits with 2.
    const bool hasValue = i + 1 < args.size();
    const std::string v = hasValue ? args[i + 1] : std::string();
    if (a == "--fault" && hasValue) {
      sim::Fault f;
      if (!sim::Fault::parse(v, f)) {
        std::fprintf(stderr, "tam_sim_q4: bad fault '%s'\n", v.c_str());
        return 2;
      }
      // Collected in command-line order and handed over later, because the line they belong to
      // exists only once all options are known.
      faults.push_back(f);
    } else if (a == "--baud" && hasValue) {
      // "--baud" and "--byte-delay-us" set the same field, so the later of the two on the command
      // line wins.
      options.byteDelayUs = sim::PtyTerminal::byteDelayFor(static_cast<unsigned>(std::atoi(v.c_str())));
    } else if (a == "--line-baud" && hasValue) {
      options.lineBaud = static_cast<unsigned>(std::atoi(v.c_str()));
    } else if (a == "--byte-delay-us" && hasValue) {
      options.byteDelayUs = static_cast<unsigned>(std::atoi(v.c_str()));
    } else if (a == "--answer-delay-ms" && hasValue) {
      options.answerDelayMs = static_cast<unsigned>(std::atoi(v.c_str()));
    } else if (a == "--serial" && hasValue) {
      state.serial = v;
    } else if (a == "--version" && hasValue) {
      state.version = std::atoi(v.c_str());
    } else if (a == "--echo" && hasValue && (v == "name" || v == "whole")) {
      // The condition above has already limited the value to the two forms; another word after
      // "--echo" ends in the unknown-option branch.
      state.echo = v == "whole" ? sim::Echo::Whole : sim::Echo::Name;
    } else {
      std::fprintf(stderr, "tam_sim_q4: unknown option '%s' (see --help)\n", a.c_str());
      return 2;
    }
    // Each branch that reaches this point used a value, so step over it here; the loop's own
    // increment then moves to the next option.
    ++i;
  }

  sim::program::prepareSignals();
  sim::Terminal terminal(state);
  sim::PtyTerminal pty(terminal, options);
  // Added before the start, so the first command from whoever opens the slave path already meets
  // them.
  for (const auto& f : faults) pty.line().addFault(f);
  if (!pty.start()) {
    std::fprintf(stderr, "tam_sim_q4: %s\n", pty.error().c_str());
    return 1;
  }
  // Printed only after a successful start. A reader can wait for "PTY ", take the path from the
  // fifth character on, then wait for "READY".
  sim::program::say("PTY " + pty.slavePath());
  sim::program::say("READY");
  // The callback builds the dump: the terminal's state first, then one line per exchange, such as
  // "exchange [NPDB0a;b] -> [ACK]", with BADFRAME in front when the frame was damaged. It holds
  // references to terminal and pty, so both must outlive this call.
  const int rc = sim::program::runUntilSignal(common, [&] {
    std::string text = terminal.dump();
    for (const auto& ex : pty.line().log())
      text += "exchange " + std::string(ex.frameOk ? "" : "BADFRAME ") + "[" + ex.command + "] -> [" + ex.answer + "]\n";
    return text;
  });
  pty.stop();
  return rc;
}
