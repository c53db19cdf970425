// The help model (what `--help` says) and its layout. The texts are the
// program's vocabulary: the default model holds them word for word, and the
// entry point may append its own usage lines and commands before rendering.
#pragma once

#include <string>
#include <vector>

#include "internal/base/io.h"

namespace tarvo::cli {

// The identity of a build, as the help text names it.
struct Binary {
  std::string name;          // the program name
  std::string cmd_package;   // the directory the build command builds ("./cmd/tarvo")
  std::string version_var;   // the build setting that carries the version
  std::string build_output;  // the output file name; empty for the program name
  std::string version;

  const std::string& output() const { return build_output.empty() ? name : build_output; }
};

// One row of a command or flag table; desc may hold several lines,
// separated by line feeds.
struct FlagDoc {
  std::string flag;
  std::string desc;
};

struct Example {
  std::string comment;  // one line
  std::string command;  // one line
};

struct Section {
  std::string title;
  std::string body;  // lines, each ending with a line feed
};

struct HelpSpec {
  Binary binary;
  std::string tagline;
  std::string summary;
  std::vector<std::string> usage;
  std::vector<FlagDoc> commands;
  std::vector<FlagDoc> flags;
  std::string config_path;
  std::vector<Example> examples;
  std::vector<Section> sections;
};

// The default help of the build; every program name in the texts is `name`.
HelpSpec DefaultHelp(const std::string& name, const std::string& cmd_package, const std::string& version_var,
                     const std::string& build_output, const std::string& version);

// Lays the model out and writes it with one write:
//   "<name> — <tagline>\n\n<summary>\n", then the USAGE lines, the COMMANDS
//   and FLAGS tables (flags padded to 20 columns, continuation lines
//   indented by 22 blanks), CONFIG_PATH, EXAMPLES and the sections, each
//   after an empty line and each left out when it has nothing to show.
void RenderHelp(base::ByteSink& out, const HelpSpec& spec);

}  // namespace tarvo::cli
