// The per-file run: a provider's results kept by file content, so that only
// changed files are handed to it again.
#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "internal/base/log.h"
#include "internal/providers/protocol.h"
#include "internal/providers/run.h"

namespace tarvo::providers {
namespace {

bool HandledByExtension(std::string_view path, const std::vector<std::string>& extensions) {
  return std::any_of(extensions.begin(), extensions.end(),
                     [path](const std::string& ext) { return path.ends_with(ext); });
}

// The key of one file's result. Its path is part of it: two files of the
// same content have facts of their own, which name them.
std::string FileKey(std::string_view provider, std::string_view version, std::string_view digest,
                    std::string_view path) {
  std::string key("file");
  key.push_back('\0');
  key.append(provider).push_back('\0');
  key.append(version).push_back('\0');
  key.append(digest).push_back('\0');
  key.append(path);
  return key;
}

}  // namespace

outcome runPerFile(const base::Context& ctx, const std::string& version, const providerspec::Spec& spec,
                   const Input& input, facts::ProviderRecord record) {
  outcome out;
  out.record = std::move(record);
  facts::ProviderReuse& reuse = out.record.reuse.emplace();

  std::vector<facts::Fact> result;  // the reused facts, then the computed ones
  std::vector<std::string> compute;
  std::vector<std::string> keys;  // one per file to compute; empty without a digest
  for (const std::string& path : input.files) {
    if (!HandledByExtension(path, spec.extensions)) continue;
    const auto hash = input.hashes.find(path);
    if (hash == input.hashes.end() || hash->second.empty()) {
      compute.push_back(path);
      keys.emplace_back();
      continue;
    }
    std::string key = FileKey(spec.name, version, hash->second, path);
    if (auto hit = input.cache->Get(key)) {
      ++reuse.files_reused;
      std::move(hit->begin(), hit->end(), std::back_inserter(result));
    } else {
      compute.push_back(path);
      keys.push_back(std::move(key));
    }
  }
  reuse.reused = static_cast<int64_t>(result.size());
  reuse.files_computed = static_cast<int64_t>(compute.size());
  if (compute.empty()) {
    sortByFactOrder(result);
    out.accepted = std::move(result);
    return out;
  }

  auto listing = writeFileListing(compute);
  if (!listing.ok()) {
    skip(out.record, fmt::format("could not write the file listing: {}", listing.error()));
    return out;
  }
  auto run = invoke(ctx, input.repo_path, listing->path(), spec, input.limits);
  if (!run.ok()) {
    skip(out.record, run.error().message());
    return out;
  }
  out.record.census = std::move(run->census);
  stampFacts(run->facts, spec.name, version);

  std::unordered_map<std::string_view, size_t> handed;
  handed.reserve(compute.size());
  for (size_t i = 0; i < compute.size(); ++i) handed.emplace(compute[i], i);
  std::vector<std::vector<facts::Fact>> by_file(compute.size());
  int64_t computed = 0;
  for (facts::Fact& f : run->facts) {
    const auto at = handed.find(f.file.view());
    if (at == handed.end()) {
      ++reuse.outside_scope;
      continue;
    }
    by_file[at->second].push_back(f);
    result.push_back(std::move(f));
    ++computed;
  }
  if (reuse.outside_scope > 0) {
    base::logf("[providers] {}: dropped {} fact(s) about files it was not handed", spec.name, reuse.outside_scope);
  }
  // A file the provider said nothing about is kept as an empty result, so
  // the next run reuses that too.
  for (size_t i = 0; i < compute.size(); ++i) {
    if (!keys[i].empty()) input.cache->Put(keys[i], std::move(by_file[i]));
  }
  reuse.computed = computed;
  sortByFactOrder(result);
  out.accepted = std::move(result);
  return out;
}

}  // namespace tarvo::providers
