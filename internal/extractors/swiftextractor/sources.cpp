/*
 * Loads a batch of files in parallel, keeping text or error for each, then answers lookups by path
 * from that store, with a direct read as the fallback.
 */
#include "internal/extractors/swiftextractor/sources.h"

#include <utility>

#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/factpath/factpath.h"
#include "internal/parallel/map_files.h"

namespace tarvo::swiftextractor {

sourceSet sourceSet::Read(const base::Context& ctx, std::string_view root, const std::vector<std::string>& paths,
                          sourceguard::Guard& guard) {
  sourceSet set;
  set.entries_ = parallel::MapFiles(ctx, paths, [&](const std::string& path) {
    entry e;
    auto data = guard.Read(root, path);
    // Set even when the read fails, so Get returns the stored error instead of trying the file
    // again.
    e.read = true;
    if (!data.ok()) {
      e.error = data.error();
    } else if (auto skip = guard.Check(path, *data)) {
      e.error = base::Error::with_cause(std::move(*skip), sourceguard::kErrSkipped);
    } else {
      e.text = std::move(*data);
    }
    return e;
  });
  // Positions in entries_ follow paths; a repeated path keeps its first, so {a, b, a} maps a to 0
  // and b to 1.
  for (size_t i = 0; i < paths.size(); ++i) set.index_.try_emplace(paths[i], i);
  return set;
}

base::Result<std::string_view> sourceSet::Get(std::string_view root, std::string_view path,
                                              std::string& scratch) const {
  if (const auto it = index_.find(path); it != index_.end() && entries_[it->second].read) {
    const entry& e = entries_[it->second];
    if (e.error) return *e.error;
    // This view borrows from the set, which must outlive it.
    return std::string_view(e.text);
  }
  auto data = sourceguard::ReadSource(root, path);
  if (!data.ok()) return data.error();
  // Here the view borrows the caller's scratch, so reusing scratch invalidates it.
  scratch = std::move(*data);
  return std::string_view(scratch);
}

}  // namespace tarvo::swiftextractor
