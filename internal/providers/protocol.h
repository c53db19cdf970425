// The provider protocol as a program sees it: the version probe, the run
// with the repository path (and, per file, the listing of the files it is
// handed), its fact lines and its census line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/error.h"
#include "internal/facts/fact.h"
#include "internal/facts/snapshot.h"
#include "internal/providers/limits.h"
#include "internal/providerspec/spec.h"

namespace tarvo::providers {

// The version the spec's program reports for "--version" after its fixed
// arguments, trimmed; or the skip reason ("command not found: %s",
// "version probe failed: %v", "provider reported no version").
base::Result<std::string> probeVersion(const base::Context& ctx, const providerspec::Spec& spec,
                                       const Limits& limits);

struct Invoked {
  std::vector<facts::Fact> facts;  // in output order, checked, not stamped
  std::optional<facts::ProviderCensus> census;
};

// One run of the spec's program over the repository, with "--files" and the
// listing when listing is not empty. The error's message is the skip
// reason: "provider run failed: %v (%s)", "invalid output: %v" or
// "invalid census: %v".
base::Result<Invoked> invoke(const base::Context& ctx, const std::string& repo_path, const std::string& listing,
                             const providerspec::Spec& spec, const Limits& limits);

// A listing of the files a per-file run is handed: a new file (mode 0600)
// in the temporary directory, one path a line; removed when this ends.
class FileListing {
 public:
  FileListing() = default;
  explicit FileListing(std::string path) : path_(std::move(path)) {}
  FileListing(FileListing&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  FileListing& operator=(FileListing&& o) noexcept;
  FileListing(const FileListing&) = delete;
  FileListing& operator=(const FileListing&) = delete;
  ~FileListing();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Writes the paths, each followed by "\n", into a new listing named after
// "tarvo-provider-files-*.txt"; on an error no file is left behind.
base::Result<FileListing> writeFileListing(const std::vector<std::string>& paths);

}  // namespace tarvo::providers
