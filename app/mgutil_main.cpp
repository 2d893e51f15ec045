// mgutil: the sysop's tools beside the services. Each subcommand is one row
// of the table below and one function taking its arguments and two streams.
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/mgCheckConfig.h"
#include "app/mgDumpBase.h"
#include "app/mgPasswd.h"
#include "mgVersion.h"

namespace {

using TSubcommandRun = int (*)(std::span<const std::string> args, std::ostream& out,
                               std::ostream& err);

// One subcommand. Name must equal the first argument exactly; Arguments and Summary feed both the
// general usage and the per-command help.
struct TSubcommand {
  std::string_view Name;
  std::string_view Arguments;
  std::string_view Summary;
  TSubcommandRun Run;
};

// Table order is the order shown in the usage text and the order main searches in.
constexpr TSubcommand kSubcommands[] = {
    {"check-config", "[FILE]",
     "read the main settings file (default: marlgate.cfg beside mgutil) and the users and "
     "areas files it names; print what was understood",
     RunCheckConfig},
    {"dump-base", "[--charset koi8|ansi|none] [--text] jam|squish|msg PATH [FIRST [LAST]]",
     "print records FIRST..LAST (record numbers) of a message base as the gateways read them",
     RunDumpBase},
    {"passwd", "[--yescrypt|--sha512]",
     "ask for a password (without echo on a terminal; else one line of standard input) and "
     "print its crypt(3) hash for the # field of a users-file line (default yescrypt)",
     RunPasswd},
};

void PrintUsage(std::ostream& out) {
  out << "usage: mgutil COMMAND [ARGS]\n       mgutil COMMAND --help\n"
         "       mgutil --help | --version\n\ncommands:\n";
  for (const TSubcommand& sub : kSubcommands)
    out << "  " << sub.Name << " " << sub.Arguments << "\n      " << sub.Summary << "\n";
  out << "\nSee mgutil(8).\n";
}

bool IsHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }

}  // namespace

int main(int argc, char** argv) {
  // Skips the program name; when argc is 0 the range is empty and the usage error follows.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : argc), argv + argc);
  if (args.empty()) {
    PrintUsage(std::cerr);
    return 2;
  }
  // "help", "--help" and "-h" print usage to standard output and exit 0, unlike a missing command.
  if (IsHelp(args[0]) || args[0] == "help") {
    PrintUsage(std::cout);
    return 0;
  }
  if (args[0] == "--version") {
    std::cout << "mgutil " << MG_VERSION << "\n";
    return 0;
  }
  for (const TSubcommand& sub : kSubcommands) {
    if (args[0] != sub.Name) continue;
    // Only a help switch right after the command is handled here; one placed later reaches the
    // subcommand.
    if (args.size() > 1 && IsHelp(args[1])) {
      std::cout << "usage: mgutil " << sub.Name << " " << sub.Arguments << "\n  " << sub.Summary
                << "\n";
      return 0;
    }
    // The subcommand receives its arguments without its own name, and its return value becomes
    // mgutil's exit code.
    return sub.Run(std::span<const std::string>(args).subspan(1), std::cout, std::cerr);
  }
  // Exit code 2 marks a usage error, as it does for a missing command.
  if (args[0].starts_with("-"))
    std::cerr << "mgutil: unknown option " << args[0] << "\n";
  else
    std::cerr << "mgutil: unknown command '" << args[0] << "'\n";
  PrintUsage(std::cerr);
  return 2;
}
