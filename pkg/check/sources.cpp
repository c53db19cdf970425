/*
 * Connects the paths named in a verdict to files on disk, and adds rule guidance for the files a
 * delta touched. AttachSources builds one member for each repository whose path can be made
 * absolute, holding its label, directory and recorded hashes. Later, locate splits a path into a
 * member and a relative path, and both reading and host naming start from that result. A verdict
 * without members is read below the working directory and named by legacyHostPath. AttachGuidance
 * works apart from this, passing the output of changedFiles to the constraint explainer.
 */
#include "pkg/check/sources.h"

#include <filesystem>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "internal/base/sha256.h"
#include "internal/facts/store.h"
#include "internal/facts/vocab.h"
#include "internal/factpath/factpath.h"
#include "pkg/check/output.h"
#include "pkg/check/render.h"
#include "pkg/check/verdict.h"

namespace tarvo::check {
namespace {

// The working directory, absolute; nullopt when it cannot be read.
std::optional<std::string> sourcesWorkingDir() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return std::nullopt;
  return cwd.string();
}

// The path with its symbolic links resolved, else as it came.
std::string sourcesResolved(const std::string& path) {
  auto real = base::real_path(path);
  return real ? *real : path;
}

// A status outside these four, such as kIncomparable or kUsageError, makes AttachGuidance return
// the verdict as it came.
bool sourcesGraded(std::string_view status) {
  return status == kClean || status == kRegression || status == kPartialClean || status == kPartialRegression;
}

}  // namespace

std::optional<std::string> sourceFile::read() const {
  if (member == nullptr) return std::nullopt;
  // Evidence paths come from snapshot files a user can edit: the read must
  // stay below the member's directory whatever the path says.
  auto content = factpath::ReadInRoot(member->dir, rel);
  if (!content) return std::nullopt;
  // A file with no recorded hash is returned unchecked. One whose bytes differ from its hash
  // yields nothing, because line numbers taken at snapshot time may no longer fit it.
  auto recorded = member->hashes.find(rel);
  if (recorded != member->hashes.end() && base::sha256_hex(*content) != recorded->second) return std::nullopt;
  return std::move(*content);
}

// The result holds a pointer into members_, so it must not outlive this Sources.
std::optional<sourceFile> Sources::locate(std::string_view path) const {
  if (path.empty() || members_.empty()) return std::nullopt;
  const size_t slash = path.find('/');
  const bool has_slash = slash != std::string_view::npos;
  const std::string_view first = has_slash ? path.substr(0, slash) : path;
  const std::string_view rest = has_slash ? path.substr(slash + 1) : std::string_view();

  if (members_.size() == 1) {
    // A single member owns every non-empty path. With label "api" and only "x.ts" recorded,
    // "api/x.ts" becomes "x.ts"; when neither form is recorded the path stays whole.
    const sourceMember& only = members_.front();
    // A directory named like the label keeps the whole path when the
    // snapshot recorded it so.
    if (has_slash && first == only.label && !only.hashes.contains(std::string(path)) &&
        only.hashes.contains(std::string(rest))) {
      return sourceFile{&only, std::string(rest)};
    }
    return sourceFile{&only, std::string(path)};
  }
  if (!has_slash) return std::nullopt;
  // With several members the first segment must equal a label: "web/src/b.ts" gives member web and
  // "src/b.ts". If two labels are equal, the earlier member wins.
  for (const sourceMember& m : members_) {
    if (m.label == first) return sourceFile{&m, std::string(rest)};
  }
  return std::nullopt;
}

std::optional<std::string> Sources::frameSource(std::string_view path) const {
  auto file = locate(path);
  if (!file) return std::nullopt;
  return file->read();
}

std::string Sources::hostPath(std::string_view path) const {
  if (members_.empty()) return legacyHostPath(path);
  auto file = locate(path);
  if (!file) return std::string(path);
  auto cwd = sourcesWorkingDir();
  if (!cwd) return file->rel;
  // Both ends are resolved, since a link in just one of them would make a file below the working
  // directory look as if it lay outside.
  const std::string from = sourcesResolved(*cwd);
  const std::string to = sourcesResolved(base::path::join(file->member->dir, file->rel));
  auto rel = base::path::rel(from, to);
  // From /w/api, the file /w/web/src/b.ts comes out as "../web/src/b.ts", so the member path
  // "src/b.ts" is returned. Testing for "../" with its slash still accepts a name like "..x".
  if (!rel || *rel == ".." || rel->starts_with("../")) return file->rel;
  return std::move(*rel);
}

std::optional<std::string> frameSource(const Verdict& v, std::string_view path) {
  if (v.sources && !v.sources->members().empty()) return v.sources->frameSource(path);
  auto cwd = sourcesWorkingDir();
  if (!cwd) return std::nullopt;
  auto content = factpath::ReadInRoot(*cwd, repoRelative(path));
  if (!content) return std::nullopt;
  return std::move(*content);
}

std::string hostPath(const Verdict& v, std::string_view path) {
  if (v.sources) return v.sources->hostPath(path);
  return legacyHostPath(path);
}

Verdict AttachSources(Verdict v, const std::vector<std::string>& repo_paths, const MetaLookup& meta_for) {
  std::vector<sourceMember> members;
  members.reserve(repo_paths.size());
  for (const std::string& repo : repo_paths) {
    auto dir = base::path::abs(repo);
    // A skipped repository leaves no gap, so member indexes need not match those of repo_paths.
    if (!dir) continue;
    const facts::SnapshotMeta meta = meta_for(repo);
    sourceMember m;
    m.dir = std::move(*dir);
    for (const facts::FileHash& h : meta.file_hashes) m.hashes.insert_or_assign(h.path, h.hash);
    m.label = meta.repo_label.empty() ? facts::RepoDirName(meta.repo_path) : meta.repo_label;
    members.push_back(std::move(m));
  }
  v.sources = std::make_shared<const Sources>(std::move(members));
  return v;
}

Verdict AttachGuidance(Verdict v, const facts::Store* store) {
  if (store == nullptr || !v.Diff || !sourcesGraded(v.Status)) return v;
  v.Guidance = explainers::constraints::GuidanceForFiles(*store, changedFiles(*v.Diff));
  return v;
}

std::vector<explainers::constraints::ChangedFile> changedFiles(const diff::SnapshotDiff& delta) {
  std::vector<explainers::constraints::ChangedFile> files;
  std::set<std::string, std::less<>> seen;
  auto visit = [&](const facts::Fact& f) {
    // Skipped facts never enter the seen set, so a later fact of another kind can still list the
    // same file.
    if (f.kind == std::string_view("extraction") || f.file.view().empty()) return;
    // The file path alone is the key: the first fact seen decides which repository is reported.
    if (!seen.insert(f.file.str()).second) return;
    files.push_back({f.file.str(), f.repo.str()});
  };
  for (const facts::Fact& f : delta.FactsAdded) visit(f);
  for (const facts::Fact& f : delta.FactsRemoved) visit(f);
  for (const diff::FactChange& c : delta.FactsChanged) {
    visit(c.Before);
    visit(c.After);
  }
  return files;
}

}  // namespace tarvo::check
