#include "internal/engine/gitinfo.h"

#include <climits>
#include <cstdlib>

#include <fmt/format.h>

#include "internal/base/path.h"
#include "internal/base/process.h"
#include "internal/facts/vocab.h"

namespace tarvo::engine {

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::optional<std::string> Resolved(const std::string& p) {
  char buf[PATH_MAX];
  if (::realpath(p.c_str(), buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

}  // namespace

base::Result<std::string> RunGit(const std::string& dir, const std::vector<std::string>& words) {
  std::vector<std::string> argv = {"git", "-c", "core.fsmonitor=false", "-C", dir};
  argv.insert(argv.end(), words.begin(), words.end());
  auto out = base::run_process(argv, {"GIT_OPTIONAL_LOCKS=0", "GIT_TERMINAL_PROMPT=0"});
  if (!out.ok()) return out.error();
  if (out->exit_code != 0) {
    return base::Error(fmt::format("git {}: exit status {}", fmt::join(words, " "), out->exit_code));
  }
  return Trim(out->out);
}

std::optional<facts::GitInfo> GitState(const std::string& dir, std::string_view output_dir) {
  auto commit = RunGit(dir, {"rev-parse", "HEAD"});
  if (!commit.ok() || commit->empty()) return std::nullopt;
  facts::GitInfo info;
  info.commit = *commit;
  if (auto ref = RunGit(dir, {"rev-parse", "--abbrev-ref", "HEAD"}); ref.ok()) info.ref = *ref;
  if (auto remote = RunGit(dir, {"remote", "get-url", "origin"}); remote.ok()) {
    info.remote = facts::NormalizeRemote(*remote);
  }
  std::vector<std::string> status = {"status", "--porcelain"};
  if (!output_dir.empty()) {
    status.insert(status.end(), {"--", ".", ":(exclude)" + std::string(output_dir)});
  }
  if (auto out = RunGit(dir, status); out.ok()) info.dirty = !out->empty();
  return info;
}

std::string RepoLabelFor(const std::string& abs_path, std::string_view remote) {
  if (!remote.empty() && IsGitTopLevel(abs_path)) return facts::RepoLabel(remote, abs_path);
  return base::path::base(abs_path);
}

bool IsGitTopLevel(const std::string& path) {
  auto top = RunGit(path, {"rev-parse", "--show-toplevel"});
  if (!top.ok() || top->empty()) return false;
  return SamePath(*top, path);
}

bool SamePath(const std::string& a, const std::string& b) {
  if (a == b) return true;
  auto ra = Resolved(a);
  auto rb = Resolved(b);
  return ra && rb && *ra == *rb;
}

std::vector<std::string> GitParents(const std::string& repo_path) {
  auto out = RunGit(repo_path, {"rev-list", "--parents", "-n", "1", "HEAD"});
  if (!out.ok()) return {};
  std::vector<std::string> words;
  std::string_view s = *out;
  while (!s.empty()) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    size_t n = 0;
    while (n < s.size() && !IsSpace(s[n])) ++n;
    if (n > 0) words.emplace_back(s.substr(0, n));
    s.remove_prefix(n);
  }
  if (words.size() < 2) return {};
  return {words.begin() + 1, words.end()};
}

}  // namespace tarvo::engine
