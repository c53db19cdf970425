#include "internal/engine/census.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "internal/base/utf8.h"
#include "internal/base/path.h"
#include "internal/engine/gitinfo.h"
#include "internal/engine/pending_git.h"
#include "internal/facts/lower.h"
#include "internal/parallel/map_files.h"

namespace tarvo::engine {

namespace {

constexpr size_t kTopCauses = 10;
constexpr size_t kProviderCauses = 5;

// ".md", ".env", or "(no extension)", from the last "." after the last "/".
std::string FileKind(std::string_view file) {
  const size_t slash = file.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? file : file.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return "(no extension)";
  return facts::ToLower(base.substr(dot));
}

std::vector<facts::CensusCause> TopCauses(const std::map<std::string, int64_t>& counts) {
  std::vector<facts::CensusCause> out;
  for (const auto& [cause, n] : counts) out.push_back({cause, n});
  // The map gives cause order; a stable sort by count keeps it among ties.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.count > b.count; });
  if (out.size() > kTopCauses) out.resize(kTopCauses);
  return out;
}

}  // namespace

facts::FileCensus FileCensusOf(const facts::Store& store, const std::vector<std::string>& kept,
                               std::string_view prefix, std::vector<FileOwnerEntry> owners,
                               const std::vector<std::string>& ran, int64_t skipped_files,
                               const std::vector<facts::ParseError>& parse_errors) {
  facts::FileCensus c;
  c.files_walked = static_cast<int64_t>(kept.size()) + skipped_files;
  c.excluded_by_ignore = skipped_files;
  std::stable_sort(owners.begin(), owners.end(),
                   [](const auto& a, const auto& b) { return a.name < b.name; });
  const std::set<std::string, std::less<>> ran_set(ran.begin(), ran.end());
  std::unordered_map<std::string, const facts::ParseError*> first_error;
  for (const auto& e : parse_errors) {
    if (!e.file.empty()) first_error.emplace(e.file, &e);
  }
  const std::set<std::string> with_facts = store.FilesWithFacts(kept, prefix);

  std::map<std::string, int64_t> causes;
  for (const auto& file : kept) {
    if (with_facts.contains(file)) {
      ++c.parsed;
      continue;
    }
    std::vector<std::string> claiming;
    bool any_ran = false;
    for (const auto& o : owners) {
      if (o.owns_file && o.owns_file(file)) {
        claiming.push_back(o.name);
        any_ran = any_ran || ran_set.contains(o.name);
      }
    }
    if (claiming.empty()) {
      ++c.excluded_by_kind;
      ++c.excluded_kinds[FileKind(file)];
      continue;
    }
    ++c.skipped_with_cause;
    std::string cause;
    if (auto it = first_error.find(file); it != first_error.end()) {
      cause = fmt::format("{}: {}", it->second->extractor, it->second->msg);
    } else if (!any_ran) {
      cause = fmt::format("claimed by {}, which did not run this snapshot", fmt::join(claiming, ", "));
    } else {
      cause = fmt::format("claimed by {}, no facts emitted", fmt::join(claiming, ", "));
    }
    ++causes[cause];
  }
  c.top_skip_causes = TopCauses(causes);
  return c;
}

std::string UnresolvedImportPrefix(std::string_view target) {
  std::string_view t = base::trim_ascii_space(target);
  while (!t.empty() && t.front() == '/') t.remove_prefix(1);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  if (t.empty() || t.front() == '.') return {};
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t slash = t.find('/', start);
    parts.push_back(t.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (parts.size() < 2) return {};
  if (parts[0].starts_with('@')) {
    if (parts.size() < 3) return {};
    return std::string(parts[0]) + "/" + std::string(parts[1]);
  }
  return std::string(parts[0]);
}

facts::UnseenCensus UnseenCensusOf(const facts::Store& store, int64_t files_excluded,
                                   int64_t dirs_excluded,
                                   const std::vector<facts::ProviderRecord>& providers,
                                   const std::vector<facts::Insight>& insights) {
  facts::UnseenCensus u;
  u.files_excluded_by_ignore = files_excluded;
  u.dirs_excluded_by_ignore = dirs_excluded;

  for (const auto& p : providers) {
    facts::ProviderSkip skip{p.name, {}, {}};
    if (p.skipped) {
      skip.reason = p.reason;
    } else if (p.census) {
      skip.causes = p.census->skip_causes;
      std::stable_sort(skip.causes.begin(), skip.causes.end(),
                       [](const auto& a, const auto& b) { return a.count > b.count; });
      if (skip.causes.size() > kProviderCauses) skip.causes.resize(kProviderCauses);
    }
    if (!skip.reason.empty() || !skip.causes.empty()) u.provider_skips.push_back(std::move(skip));
  }

  const facts::FactList all = store.FactsRef();
  // Both passes run in ranges on the workers; what each range finds is a
  // flag, a set or counts, joined afterwards into what one pass finds.
  constexpr size_t kFactsPerRange = 8192;
  // Whether a target names a fact is asked of the store's name index, which
  // leaves out the empty name: that one is noted here.
  std::atomic<bool> empty_name{false};
  std::mutex joined;
  std::unordered_set<std::string_view> dynamic_files;
  parallel::ForEachRange(all.size(), kFactsPerRange, [&](size_t begin, size_t end) {
    bool nameless = false;
    std::vector<std::string_view> files;
    for (size_t i = begin; i < end; ++i) {
      const facts::Fact& f = all[i];
      nameless = nameless || f.name.empty();
      if (f.kind.view() == "file_ref") {
        for (const char* key : {"dynamic_send_prefixes", "dynamic_send_suffixes"}) {
          const base::Value* v = f.Prop(key);
          if (v != nullptr && !v->is_null()) files.push_back(f.file.view());
        }
      }
    }
    if (nameless) empty_name.store(true, std::memory_order_relaxed);
    if (files.empty()) return;
    std::lock_guard lock(joined);
    dynamic_files.insert(files.begin(), files.end());
  });
  const bool empty_named = empty_name.load();
  parallel::ForEachRange(all.size(), kFactsPerRange, [&](size_t begin, size_t end) {
    std::map<std::string, int64_t> outside, prefixes;
    int64_t dynamic_classes = 0;
    for (size_t i = begin; i < end; ++i) {
      const facts::Fact& f = all[i];
      const bool internal_dep = f.kind.view() == "dependency" &&
                                (f.PropString("source").view() == "internal" ||
                                 f.PropString("source").view() == "framework");
      for (const facts::Relation& r : f.Rels()) {
        const std::string_view kind = r.kind.view();
        if (kind != "depends_on" && kind != "imports") continue;
        if (internal_dep) continue;
        if (r.target.empty() ? empty_named : store.HasName(r.target.view())) continue;
        ++outside[std::string(kind)];
        if (kind == "imports") {
          if (std::string p = UnresolvedImportPrefix(r.target.view()); !p.empty()) ++prefixes[p];
        }
      }
      if (f.kind.view() == "symbol" && f.PropString("symbol_kind").view() == "class" &&
          dynamic_files.contains(f.file.view())) {
        ++dynamic_classes;
      }
    }
    std::lock_guard lock(joined);
    for (const auto& [kind, n] : outside) u.outside_graph[kind] += n;
    for (const auto& [prefix, n] : prefixes) u.outside_graph_prefixes[prefix] += n;
    u.dynamic_feature_classes += dynamic_classes;
  });
  for (const auto& in : insights) {
    if (in.title.starts_with("Constraint exemption on ") &&
        in.title.find(" matches nothing") != std::string::npos) {
      ++u.dead_exemptions;
    }
  }
  return u;
}

facts::SnapshotMeta WithMemberProvenance(const facts::SnapshotMeta& union_meta,
                                         const facts::SnapshotMeta& m) {
  facts::SnapshotMeta out = union_meta;
  out.repo_path = m.repo_path;
  out.repo_label = m.repo_label;
  out.generated_at = m.generated_at;
  out.duration = m.duration;
  out.extractors = m.extractors;
  out.file_hashes = m.file_hashes;
  out.providers = m.providers;
  out.git = m.git;
  out.files_seen = m.files_seen;
  out.files_parsed = m.files_parsed;
  out.source_bytes = m.source_bytes;
  out.files_skipped = m.files_skipped;
  out.dirs_skipped = m.dirs_skipped;
  out.skipped_sample = m.skipped_sample;
  out.shadowed_extractors = m.shadowed_extractors;
  out.parse_errors = m.parse_errors;
  out.parse_error_sample = m.parse_error_sample;
  out.census = m.census;
  return out;
}

facts::SnapshotMeta MetaFor(const facts::SnapshotMeta* served,
                            const std::map<std::string, facts::SnapshotMeta>& members,
                            const std::string& repo_path) {
  if (served == nullptr) return {};
  std::string abs = repo_path;
  if (!base::path::is_abs(abs)) {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return *served;
    abs = base::path::join(cwd, abs);
  }
  abs = base::path::clean(abs);
  if (auto it = members.find(abs); it != members.end()) {
    return WithMemberProvenance(*served, it->second);
  }
  return *served;
}

std::vector<RepoState> RepoStates(const std::vector<std::string>& labels,
                                  const std::vector<std::string>& paths,
                                  std::string_view output_dir, const PendingGitStates* ahead) {
  if (paths.size() < 2) return {};
  std::vector<RepoState> out;
  for (size_t i = 0; i < paths.size() && i < labels.size(); ++i) {
    RepoState s{labels[i], {}, false};
    const auto git = ahead && ahead->Covers(paths[i]) ? ahead->Get(paths[i]) : GitState(paths[i], output_dir);
    if (git) {
      s.commit = git->commit;
      s.dirty = git->dirty;
    }
    out.push_back(std::move(s));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.label < b.label; });
  return out;
}

}  // namespace tarvo::engine
