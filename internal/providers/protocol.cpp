// Running a provider program: the version probe and the run whose output is
// checked line by line as it arrives.
#include "internal/providers/protocol.h"

#include <fmt/format.h>

#include "internal/base/process.h"
#include "internal/base/utf8.h"
#include "internal/providers/check.h"

namespace tarvo::providers {
namespace {

// Builds the options shared by the version probe and the full run: each passes its own time and
// output bounds, while the grace period comes from the same limits for both.
base::ProcessOptions OptionsFor(const base::Context& ctx, std::chrono::nanoseconds timeout, size_t max_stdout,
                                const Limits& limits) {
  base::ProcessOptions o;
  o.ctx = ctx;
  o.timeout = timeout;
  o.max_stdout = max_stdout;
  o.term_grace = limits.term_grace;
  return o;
}

}  // namespace

base::Result<std::string> probeVersion(const base::Context& ctx, const providerspec::Spec& spec,
                                       const Limits& limits) {
  std::vector<std::string> argv = spec.command;
  argv.push_back("--version");
  auto run = base::run_process(argv, OptionsFor(ctx, limits.probe_timeout, limits.probe_output, limits));
  if (!run.ok()) {
    // This message names the program itself, so the command must hold at least one element.
    if (run.error().is(base::ErrorKind::NotFound)) return base::Error("command not found: " + spec.command.front());
    return base::Error("version probe failed: " + run.error().message());
  }
  // An ok result is not yet a success: the program may have been stopped or have ended with a bad
  // status, so both are ruled out before its output is read.
  if (run->stopped) return base::Error("version probe failed: " + run->stopped->message());
  if (run->exit_code != 0 || run->signal != 0) return base::Error("version probe failed: " + run->status_text());
  // Output of "1.4.2\n" gives "1.4.2"; output of blanks alone counts as no version.
  const std::string_view version = base::trim_space(run->out);
  if (version.empty()) return base::Error("provider reported no version");
  // Copied because the view points into the run's output, which ends with this function.
  return std::string(version);
}

base::Result<Invoked> invoke(const base::Context& ctx, const std::string& repo_path, const std::string& listing,
                             const providerspec::Spec& spec, const Limits& limits) {
  std::vector<std::string> argv = spec.command;
  argv.push_back(repo_path);
  if (!listing.empty()) {
    argv.push_back("--files");
    argv.push_back(listing);
  }
  // Both readers are declared before the run and outlive it, since the callbacks below hold
  // references to them.
  FactReader facts(limits.max_line);
  CensusReader census(limits.stderr_tail, limits.max_line);
  base::ProcessOptions o = OptionsFor(ctx, limits.run_timeout, limits.run_output, limits);
  o.on_stdout = [&facts](std::string_view chunk) { facts.Feed(chunk); };
  o.on_stderr = [&census](std::string_view chunk) { census.Feed(chunk); };
  auto run = base::run_process(argv, o);

  // A failed run names its end of standard error; that text reaches the
  // snapshot metadata, so only its last bytes are kept and no URL keeps its
  // credentials.
  auto failed = [&census](std::string_view why) {
    return base::Error(fmt::format("provider run failed: {} ({})", why, census.Tail()));
  };
  // The run's own failures come first, so output cut short by a stopped program is reported as a
  // failed run and not as invalid output.
  if (!run.ok()) return failed(run.error().message());
  if (run->stopped) return failed(run->stopped->message());
  if (run->exit_code != 0 || run->signal != 0) return failed(run->status_text());
  // Finish is called only once the program has ended well; facts are settled before the census, so
  // when both are bad the fact error is the one returned.
  auto got = facts.Finish();
  if (!got.ok()) return base::Error::wrap("invalid output", got.error());
  auto counted = census.Finish();
  if (!counted.ok()) return base::Error::wrap("invalid census", counted.error());
  return Invoked{std::move(*got), std::move(*counted)};
}

}  // namespace tarvo::providers
