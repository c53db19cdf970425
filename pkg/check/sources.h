// Two attachments that concern files rather than facts: the sources (each
// repository's label, directory and recorded content hashes, from which the
// text report reads source frames and the CI renderers name files), and the
// guidance of declared rules for the files the change touched.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/diff/diff.h"
#include "internal/explainers/constraints/contracts.h"
#include "internal/facts/snapshot.h"

namespace tarvo::facts {
class Store;
}

namespace tarvo::check {

struct Verdict;  // verdict.h

struct sourceMember {
  std::string label;
  std::string dir;                            // absolute
  std::map<std::string, std::string> hashes;  // repository-relative path -> hex SHA-256
};

// A located file: its member and the path relative to the member's
// directory.
struct sourceFile {
  const sourceMember* member = nullptr;
  std::string rel;

  // The content, checked against the recorded hash when there is one; read
  // through the member's directory, so a path cannot lead outside it.
  std::optional<std::string> read() const;
};

class Sources {
 public:
  Sources() = default;
  explicit Sources(std::vector<sourceMember> members) : members_(std::move(members)) {}

  const std::vector<sourceMember>& members() const { return members_; }
  std::optional<sourceFile> locate(std::string_view path) const;
  // The current content of the file an evidence item names; none when it
  // cannot be read or changed since the snapshot.
  std::optional<std::string> frameSource(std::string_view path) const;
  // The path by which the CI host names the file from the working directory.
  std::string hostPath(std::string_view path) const;

 private:
  std::vector<sourceMember> members_;
};

// frameSource and hostPath of a verdict whose sources may be absent.
std::optional<std::string> frameSource(const Verdict& v, std::string_view path);
std::string hostPath(const Verdict& v, std::string_view path);

using MetaLookup = std::function<facts::SnapshotMeta(std::string_view repo_path)>;

// The verdict with sources for the repositories as the caller has them.
Verdict AttachSources(Verdict v, const std::vector<std::string>& repo_paths, const MetaLookup& meta_for);

// The verdict with the guidance of the declared rules for the files its
// delta touched; unchanged without a store or a delta, or when it was not
// graded.
Verdict AttachGuidance(Verdict v, const facts::Store* store);

// The files the delta touches, first-seen order, extraction facts and facts
// without a file skipped.
std::vector<explainers::constraints::ChangedFile> changedFiles(const diff::SnapshotDiff& delta);

}  // namespace tarvo::check
