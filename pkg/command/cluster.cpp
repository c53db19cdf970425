/*
 * Turns a folder of git repositories into a cluster config. Cluster accepts only the word init and
 * passes the remaining arguments to ClusterInit, which checks the flags, the directory and the
 * number of child repositories before it prints or writes the config. Status 2 means the request
 * cannot be carried out as given; status 1 means producing or writing the config failed.
 */
#include <string>
#include <vector>

#include <fmt/format.h>

#include "internal/base/format.h"

#include "internal/base/path.h"
#include "internal/workspace/workspace.h"
#include "pkg/command/flags.h"
#include "pkg/command/runner.h"

namespace tarvo::command {
namespace {

constexpr size_t kMinClusterRepos = 2;

}  // namespace

int Runner::Cluster(const std::vector<std::string>& args) {
  if (args.empty() || args.front() != "init") {
    std::string name = Name();
    (void)err->Write(fmt::format(
        "Usage: {0} cluster init [--dry-run] [dir]\n\n"
        "init writes a cluster config for a folder that holds several git repositories.\n"
        "Run `{0} cluster init --help`.\n",
        name));
    // The usage text is the same in both cases; only the status tells a request for help from a
    // missing or unknown word.
    return asksForHelp(args) ? kHelpStatus : kUsageStatus;
  }
  // Drops the leading init, so the flag parser sees only flags and the directory.
  return ClusterInit(std::vector<std::string>(args.begin() + 1, args.end()));
}

int Runner::ClusterInit(const std::vector<std::string>& args) {
  std::string name = Name();
  FlagSet flags("cluster init", *err);
  bool dry_run = false;
  flags.BoolVar(&dry_run, "dry-run", false, "print the config instead of writing it");
  flags.usage = [&] {
    (void)err->Write(fmt::format(
        "Usage: {} cluster init [--dry-run] [dir]\n\n"
        "Writes {} in dir (default: the working directory), listing every\n"
        "immediate subfolder that is a git repository. Pass the file to --generate to\n"
        "index them as one linked graph. Never overwrites an existing config.\n",
        name, workspace::kClusterFileName));
    flags.PrintDefaults();
  };
  if (auto status = flags.ParseOrStatus(args)) return *status;

  std::string dir = flags.Args().empty() ? "." : flags.Args().front();
  if (!IsDirectory(dir)) {
    (void)err->Write(fmt::format("cluster init: {} is not a directory\n", base::printable_text(dir)));
    return 2;
  }
  // The absolute path goes into the messages and the printed next command, so that command also
  // works from another directory.
  auto absolute = base::path::abs(dir);
  if (!absolute) {
    (void)err->Write(fmt::format("cluster init: {}\n", absolute.error()));
    return 2;
  }
  auto names = workspace::ChildRepos(*absolute);
  if (names.size() < kMinClusterRepos) {
    (void)err->Write(
        fmt::format("cluster init: {} has {} git repositories as immediate subfolders; a cluster needs at least {}\n",
                    base::printable_text(*absolute), names.size(), kMinClusterRepos));
    return 2;
  }

  // Comes after the repository count check, so a dry run refuses the same folders as a real run.
  if (dry_run) {
    auto text = workspace::ClusterConfig(names);
    if (!text) {
      (void)err->Write(fmt::format("cluster init: {}\n", text.error()));
      return 1;
    }
    (void)out->Write(*text);
    return 0;
  }

  auto written = workspace::WriteClusterConfig(*absolute, names);
  if (!written.ok()) {
    // An existing config gets status 2, apart from real write failures, because the user has to
    // move the file or pick another folder.
    if (written.error->is(workspace::ErrClusterConfigExists)) {
      (void)err->Write(fmt::format("cluster init: {} exists; this command never overwrites a config\n",
                                   base::printable_text(written.path)));
      return 2;
    }
    (void)err->Write(fmt::format("cluster init: {}\n", *written.error));
    return 1;
  }
  // Names through the printable form: a folder named with a line feed must
  // not start a line of its own.
  const std::string shown = base::printable_text(written.path);
  (void)out->Write(fmt::format("wrote {} with {} repositories: {}\nnext: {} --generate {}\n", shown, names.size(),
                               workspace::Names(names), name, shown));
  return 0;
}

}  // namespace tarvo::command
