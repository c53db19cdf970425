/*
 * Runs git as a child process and turns its end into a Result: the output on exit status 0, an
 * error otherwise. RunGit trims what RunGitRaw returns. RunGitRaw first checks the files the read
 * declares, then, if filters are to be off, asks git for the configured drivers, and only then
 * runs the words, so one call may start git twice. The process shares one atomic time limit and
 * one mutex-guarded set of refusals already logged.
 */
#include "internal/base/git.h"

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <set>
#include <utility>

#include "internal/base/cancel.h"
#include "internal/base/log.h"
#include "internal/base/process.h"
#include "internal/base/str.h"
#include "internal/base/utf8.h"

namespace tarvo::base {
namespace {

std::atomic<int64_t> g_time_limit_ns{0};  // 0: kGitTimeLimit

std::chrono::nanoseconds TimeLimit() {
  const int64_t ns = g_time_limit_ns.load();
  return ns > 0 ? std::chrono::nanoseconds(ns) : std::chrono::nanoseconds(kGitTimeLimit);
}

// git itself, once: its output, or why there is none. A git that passes the
// time limit is logged, since the answer it would have given is lost.
Result<std::string> Run(const std::string& dir, const std::vector<std::string>& prefix,
                        const std::vector<std::string>& words) {
  // git takes "-c" and "-C" as its own options only ahead of the subcommand, so prefix has to come
  // before words: dir "r" and words {"status"} give git -c core.fsmonitor=false -C r status.
  std::vector<std::string> argv = {"git", "-c", "core.fsmonitor=false"};
  argv.insert(argv.end(), prefix.begin(), prefix.end());
  argv.insert(argv.end(), {"-C", dir});
  argv.insert(argv.end(), words.begin(), words.end());
  ProcessOptions options;
  options.ctx = signal_context();
  options.extra_env = {"GIT_OPTIONAL_LOCKS=0", "GIT_TERMINAL_PROMPT=0"};
  options.timeout = TimeLimit();
  auto out = run_process(argv, options);
  if (!out.ok()) return out.error();
  if (out->stopped) {
    // Only a timeout is logged; any other stop, such as the program's own end, goes back to the
    // caller as an error alone.
    if (out->stopped->is(ErrorKind::DeadlineExceeded)) {
      logf("[git] ended git {} in {}: {}", fmt::join(words, " "), dir, out->stopped->message());
    }
    return Error::wrap(fmt::format("git {}", fmt::join(words, " ")), *out->stopped);
  }
  if (out->exit_code != 0) {
    return Error(fmt::format("git {}: exit status {}", fmt::join(words, " "), out->exit_code));
  }
  return std::move(out->out);
}

// "-c filter.<driver>.clean=" and its kin for every driver the
// configuration of dir names; none when it names none.
std::vector<std::string> FilterOverrides(const std::string& dir) {
  auto names = Run(dir, {}, {"config", "-z", "--name-only", "--get-regexp", "^filter\\."});
  std::vector<std::string> out;
  if (!names.ok()) return out;  // exit status 1: no driver is configured
  std::set<std::string> drivers;
  for (std::string_view name : split_views(*names, '\0')) {
    // The last dot ends the driver's part, since a driver name may hold dots itself:
    // "filter.a.b.clean" keeps "filter.a.b". "filter.clean" has its last dot at 6, not beyond the
    // length of "filter", so it names no driver and is skipped.
    const size_t last = name.rfind('.');
    // A name "-c" cannot carry (it splits at the first "=") is left alone.
    if (last == std::string_view::npos || last <= std::string_view("filter").size() ||
        name.find('=') != std::string_view::npos) {
      continue;
    }
    drivers.emplace(name.substr(0, last));
  }
  for (const std::string& driver : drivers) {
    // An empty command switches a filter off, but git fails on a required driver that has none,
    // hence ".required=false" too. The driver "filter.probe" yields four "-c" pairs, the first
    // "filter.probe.clean=".
    for (const char* key : {".clean=", ".smudge=", ".process=", ".required=false"}) {
      out.insert(out.end(), {"-c", driver + key});
    }
  }
  return out;
}

}  // namespace

std::optional<Error> RefuseGitRead(const std::string& dir, const std::vector<std::string>& words,
                                   const std::optional<std::string>& file) {
  if (!file) return std::nullopt;
  const std::string verb = words.empty() ? std::string() : words.front();
  static std::mutex mu;
  static std::set<std::string> logged;
  {
    std::lock_guard<std::mutex> lock(mu);
    // NUL cannot occur in a path, so the joined key keeps dir, verb and file apart. Only the log
    // line is held to once; the error below is returned on every call.
    if (logged.insert(dir + '\0' + verb + '\0' + *file).second) {
      logf("[git] git {} not run in {}: it would open {}, which is no regular file, and wait on it or read it "
           "without end",
           verb, dir, *file);
    }
  }
  return Error::wrap(fmt::format("git {} ({})", verb, *file), Error(kErrGitWouldBlock));
}

Result<std::string> RunGitRaw(const std::string& dir, const std::vector<std::string>& words, const GitRead& read) {
  if (read.opens.any()) {
    if (auto refused = RefuseGitRead(dir, words, IrregularGitFile(dir, read.opens, read.path))) return *refused;
  }
  return Run(dir, read.no_filters ? FilterOverrides(dir) : std::vector<std::string>{}, words);
}

Result<std::string> RunGit(const std::string& dir, const std::vector<std::string>& words, const GitRead& read) {
  auto out = RunGitRaw(dir, words, read);
  if (!out.ok()) return out.error();
  return std::string(trim_ascii_space(*out));
}

ScopedGitTimeLimit::ScopedGitTimeLimit(std::chrono::nanoseconds limit) { g_time_limit_ns.store(limit.count()); }
// Zero makes TimeLimit fall back to kGitTimeLimit, whatever limit was in force before this object
// was made.
ScopedGitTimeLimit::~ScopedGitTimeLimit() { g_time_limit_ns.store(0); }

}  // namespace tarvo::base
