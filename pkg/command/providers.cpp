// providers: the fact providers built into tarvo, and the installation of
// the native library the Ruby one needs.
#include "pkg/command/providers.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "internal/base/format.h"
#include "internal/providers/rubydex/download.h"
#include "internal/providers/rubydex/fetch_command.h"
#include "internal/providerspec/spec.h"
#include "pkg/command/flags.h"
#include "pkg/command/runner.h"
#include "pkg/command/target.h"

namespace tarvo::command {

namespace {

// A failed download or installation: its own status, apart from usage errors.
constexpr int kFetchFailed = 1;

}  // namespace

// Looks up the installation again on each call, so a library installed in the meantime shows the
// next time. Any name but "rubydex" answers "ready" without being checked against the list of
// built-ins.
std::string builtInStatus(std::string_view name) {
  if (name != "rubydex") return "ready";
  const rubydex::Installation lib = rubydex::Installed();
  if (lib.installed) return fmt::format("{} at {}", rubydex::kLibraryVersion, lib.path);
  return fmt::format("not installed; run `{}`", rubydex::kFetchCommand);
}

// The reference leads to one static shared by the whole process. Assigning through it replaces the
// installer for later calls until it is assigned again, so a test must put the old value back.
RubydexFetcher& RubydexFetch() {
  static RubydexFetcher fetch = [](const base::Context& ctx) { return rubydex::Fetch(ctx); };
  return fetch;
}

namespace {

std::string providersUsage(std::string_view program) {
  return fmt::format(
      "Usage: {0} providers list\n"
      "       {0} providers fetch <name>\n\n"
      "list names each fact provider this binary carries and whether it is ready;\n"
      "fetch downloads the pinned native library a built-in provider needs, verifies\n"
      "its published digest and caches it (built-ins: {1}).\n",
      program, fmt::join(providerspec::BuiltinNames(), ", "));
}

}  // namespace

// Answers 0 on success and kFetchFailed when the installer fails; other endings pass on the status
// of the flag parser or of cmdFatal.
int Runner::Providers(const base::Context& ctx, const std::vector<std::string>& raw_args) {
  const auto& names = providerspec::BuiltinNames();
  FlagSet flags("providers", *err);
  flags.usage = [&] { (void)err->Write(providersUsage(Name())); };
  // A value here means that parsing has already settled the outcome, so the command ends with that
  // status.
  if (auto status = flags.ParseOrStatus(raw_args)) return *status;
  const std::vector<std::string>& args = flags.Args();
  if (args.empty()) return cmdFatal(*this, "providers", "usage: {} providers list | fetch <name>", Name());
  // Arguments after "list" are ignored, whereas "fetch" insists on exactly one name.
  if (args[0] == "list") {
    std::string lines;
    for (const std::string& name : names) lines += fmt::format("  {}  {}\n", name, builtInStatus(name));
    (void)out->Write(lines);
    return 0;
  }
  if (args[0] != "fetch") {
    return cmdFatal(*this, "providers", "unknown providers command {} (list, fetch)", base::quote(args[0]));
  }
  if (args.size() != 2) {
    return cmdFatal(*this, "providers", "usage: {} providers fetch <name> (built-ins: {})", Name(),
                    fmt::join(names, ", "));
  }
  // Compared with the literal and not with names, because the installer below handles this one
  // library; another built-in that needs fetching would need a branch of its own.
  if (args[1] != "rubydex") {
    return cmdFatal(*this, "providers", "{} is not a provider this tarvo carries (built-ins: {})",
                    base::quote(args[1]), fmt::join(names, ", "));
  }
  // Ends the command before the installer is called, so repeating a fetch downloads nothing.
  if (const rubydex::Installation lib = rubydex::Installed(); lib.installed) {
    (void)out->Write(fmt::format("rubydex {} is already installed at {}\n", rubydex::kLibraryVersion, lib.path));
    return 0;
  }
  auto path = RubydexFetch()(ctx);
  if (!path.ok()) {
    (void)err->Write(fmt::format("{} providers fetch rubydex: {}\n", Name(), path.error().message()));
    return kFetchFailed;
  }
  (void)out->Write(fmt::format("rubydex {} installed at {}\n", rubydex::kLibraryVersion, *path));
  return 0;
}

}  // namespace tarvo::command
