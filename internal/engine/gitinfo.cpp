#include "internal/engine/gitinfo.h"

#include <cstdlib>
#include <future>

#include "internal/base/fs.h"
#include "internal/base/git.h"
#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/facts/vocab.h"

namespace tarvo::engine {

namespace {

// Whether top, what rev-parse --show-toplevel printed, names path.
bool NamesTopLevel(std::string_view top, const std::string& path) {
  return !top.empty() && SamePath(std::string(top), path);
}

// The commit, the branch and the top level, from one rev-parse when it
// succeeds; its lines come in the order asked, each what the question alone
// prints. A rev-parse that fails as a whole (no commit, no work tree, as in
// a bare repository) is asked piece by piece, so every answer stays what
// the single questions give.
struct RevParsed {
  std::optional<std::string> commit, ref, top_level;
};

RevParsed RevParse(const std::string& dir) {
  RevParsed r;
  if (auto out = base::RunGit(dir, {"rev-parse", "HEAD", "--abbrev-ref", "HEAD", "--show-toplevel"}); out.ok()) {
    const std::string_view text = *out;
    const size_t first = text.find('\n');
    const size_t second = first == std::string_view::npos ? first : text.find('\n', first + 1);
    if (second != std::string_view::npos) {
      r.commit = std::string(base::trim_ascii_space(text.substr(0, first)));
      r.ref = std::string(base::trim_ascii_space(text.substr(first + 1, second - first - 1)));
      r.top_level = std::string(base::trim_ascii_space(text.substr(second + 1)));
      return r;
    }
  }
  if (auto commit = base::RunGit(dir, {"rev-parse", "HEAD"}); commit.ok()) r.commit = *commit;
  if (!r.commit || r.commit->empty()) return r;
  if (auto ref = base::RunGit(dir, {"rev-parse", "--abbrev-ref", "HEAD"}); ref.ok()) r.ref = *ref;
  return r;
}

}  // namespace

GitProbe ProbeGit(const std::string& dir, std::string_view output_dir) {
  std::vector<std::string> status = {"status", "--porcelain"};
  if (!output_dir.empty()) {
    status.insert(status.end(), {"--", ".", ":(exclude)" + std::string(output_dir)});
  }
  // The remote and the status do not depend on the commit: they run beside
  // rev-parse, and are only thrown away when there is no commit.
  auto remote = std::async(std::launch::async, [&] { return base::RunGit(dir, {"remote", "get-url", "origin"}); });
  auto dirty = std::async(std::launch::async, [&] { return base::RunGit(dir, status, {.opens = base::kGitOpensWorkTree}); });
  RevParsed rev = RevParse(dir);
  GitProbe probe;
  probe.top_level = std::move(rev.top_level);
  auto remote_out = remote.get();
  auto status_out = dirty.get();
  if (!rev.commit || rev.commit->empty()) return probe;
  facts::GitInfo info;
  info.commit = std::move(*rev.commit);
  if (rev.ref) info.ref = std::move(*rev.ref);
  if (remote_out.ok()) info.remote = facts::NormalizeRemote(*remote_out);
  if (status_out.ok()) info.dirty = !status_out->empty();
  probe.state = std::move(info);
  return probe;
}

std::optional<facts::GitInfo> GitState(const std::string& dir, std::string_view output_dir) {
  return ProbeGit(dir, output_dir).state;
}

std::string RepoLabelFor(const std::string& abs_path, std::string_view remote) {
  if (!remote.empty() && IsGitTopLevel(abs_path)) return facts::RepoLabel(remote, abs_path);
  return base::path::base(abs_path);
}

std::string RepoLabelFor(const std::string& abs_path, const GitProbe& probe) {
  const std::string_view remote = probe.state ? std::string_view(probe.state->remote) : std::string_view();
  if (remote.empty() || !probe.top_level) return RepoLabelFor(abs_path, remote);
  if (NamesTopLevel(*probe.top_level, abs_path)) return facts::RepoLabel(remote, abs_path);
  return base::path::base(abs_path);
}

bool IsGitTopLevel(const std::string& path) {
  auto top = base::RunGit(path, {"rev-parse", "--show-toplevel"});
  return top.ok() && NamesTopLevel(*top, path);
}

bool SamePath(const std::string& a, const std::string& b) {
  if (a == b) return true;
  auto ra = base::real_path(a);
  auto rb = base::real_path(b);
  return ra.ok() && rb.ok() && *ra == *rb;
}

std::vector<std::string> GitParents(const std::string& repo_path) {
  auto out = base::RunGit(repo_path, {"rev-list", "--parents", "-n", "1", "HEAD"});
  if (!out.ok()) return {};
  std::vector<std::string> words;
  std::string_view s = *out;
  while (!s.empty()) {
    while (!s.empty() && base::is_ascii_space(s.front())) s.remove_prefix(1);
    size_t n = 0;
    while (n < s.size() && !base::is_ascii_space(s[n])) ++n;
    if (n > 0) words.emplace_back(s.substr(0, n));
    s.remove_prefix(n);
  }
  if (words.size() < 2) return {};
  return {words.begin() + 1, words.end()};
}

}  // namespace tarvo::engine
