// The program's start-up: it prepares the process, hands "upgrade" and the
// subcommands to their handlers, scans the top-level arguments, builds the
// engine and runs one mode (--explain, --generate, --generate --refresh, or
// the MCP server). Every path ends in an exit code that Main returns; the
// one place that exits is main().
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "pkg/cli/help.h"

namespace tarvo::cmd {

// Where the program writes: machine-readable text on out, everything else
// on err. Failures go through the standard logger (standard error).
struct Streams {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// The values the top-level scan collects.
struct TopLevelArgs {
  std::string repo_arg;                  // a directory; the last one wins; "" when none
  std::string config_arg{"skelda.yaml"}; // an existing file; the last one wins
  bool config_named = false;             // config_arg came from the command line
  bool all = false;
  bool status = false;
  bool explain = false;
  bool refresh = false;
  bool generate = false;
  bool no_cluster = false;
  bool no_dashboard = false;
  bool allow_provider_commands = false;  // a found configuration's provider programs may run
  bool json = false;  // "--json" anywhere on the command line
};

// What the scan met that answers at once, left to right.
enum class ScanStop {
  kNone,     // the scan went through every argument
  kHelp,     // -h, --help
  kList,     // --list
  kVersion,  // --version
  kUnknown,  // neither a flag, a directory nor an existing file
};

struct ScanResult {
  TopLevelArgs args;
  ScanStop stop = ScanStop::kNone;
  std::string unknown;  // the argument that stopped the scan with kUnknown
};

// Scans the arguments left from dispatching, left to right; an argument
// right of the one that stops the scan is never looked at (but --json counts
// wherever it stands).
ScanResult ScanTopLevel(const std::vector<std::string>& args);

// The build identity of this program.
cli::Binary BuildIdentity();

// The help model: the default one with the self-upgrade usage line and
// command appended.
cli::HelpSpec TopLevelHelp();

// The program, given the arguments after the program name and the shared
// context (cancelled by the first interrupt or terminate signal); answers
// the exit code.
int Main(std::vector<std::string> args, const base::Context& ctx, Streams io = {});

}  // namespace tarvo::cmd
