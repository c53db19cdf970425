#include "internal/engine/restore.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/base/fs.h"
#include "internal/base/cancel.h"
#include "internal/base/format.h"
#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/base/sha256.h"
#include "internal/base/version.h"
#include "internal/engine/cache.h"
#include "internal/engine/census.h"
#include "internal/engine/engine.h"
#include "internal/engine/gitinfo.h"
#include "internal/engine/identity.h"
#include "internal/engine/output.h"
#include "internal/engine/walk.h"
#include "internal/facts/fact_json.h"
#include "internal/parallel/map_files.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::engine {

namespace {

// A source that fails once stop is set.
class StoppableSource : public base::ByteSource {
 public:
  StoppableSource(base::ByteSource& in, const std::atomic<bool>* stop) : in_(in), stop_(stop) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    if (Stopped()) return base::Error("stopped");
    return in_.Read(buf, n);
  }
  bool Stopped() const { return stop_ && stop_->load(std::memory_order_relaxed); }

 private:
  base::ByteSource& in_;
  const std::atomic<bool>* stop_;
};

}  // namespace

base::Result<FactsRead> ReadFactsFrom(base::ByteSource& in, const std::string& path,
                                      std::span<const uint32_t> order, const std::atomic<bool>* stop) {
  FactsRead out{std::make_shared<facts::Store>(), {}};
  // The bytes are digested beside their decoding.
  base::Sha256 sha;
  const facts::ByteObserver digest = [&sha](std::string_view bytes) { sha.update(bytes); };
  const size_t threads = parallel::Parallelism();
  StoppableSource source(in, stop);
  auto failed = [&](const base::Error& e) { return base::Error::wrap(fmt::format("reading facts from {}", path), e); };
  if (order.empty()) {
    if (base::Status read = out.store->ReadJSONL(source, threads, digest); !read) return failed(read.error());
  } else {
    // Decoded whole before any fact is added, so that a stop while the
    // last window is decoded spares the adding too.
    auto decoded = facts::DecodeJSONLInOrder(source, order, threads, digest);
    if (!decoded.ok()) return failed(decoded.error());
    if (source.Stopped()) return failed(base::Error("stopped"));
    out.store->Add(std::move(*decoded));
  }
  out.digest = "sha256:" + sha.finish_hex();
  return out;
}

namespace {

struct FactsFile {
  std::shared_ptr<facts::Store> store;
  base::Result<std::string> digest = std::string();  // "sha256:<hex>" of the bytes read
};

// facts.jsonl of dir read into a new store. The directory and the file
// must be real ones: a link, a FIFO or a device (which a repository may
// carry in its output directory) is refused, never followed or read.
base::Result<FactsFile> ReadFacts(const std::string& dir) {
  const std::string facts_path = base::path::join(dir, "facts.jsonl");
  struct stat st;
  if (::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return base::Error(fmt::format("no snapshot at {}: the directory is a symbolic link, which is not followed", dir));
  }
  if (::lstat(facts_path.c_str(), &st) != 0) {
    return base::Error::wrap(fmt::format("no snapshot at {}", dir),
                             base::Error::from_errno("stat", facts_path, errno));
  }
  auto file = base::open_regular(facts_path);
  if (!file.ok()) return base::Error::wrap(fmt::format("no snapshot at {}", dir), file.error());
  auto read = ReadFactsFrom(file->source, facts_path);
  if (!read.ok()) return read.error();
  return FactsFile{std::move(read->store), std::move(read->digest)};
}

// A torn directory: a run stopped between its renames left files of two
// runs, which the metadata (written last) does not describe. Only a
// metadata file that records the files' digests, as every run writes it,
// is checked; one written by hand is taken as it is.
base::Status CheckArtifactSet(const std::string& dir, const facts::SnapshotMeta& meta, const FactsFile& read,
                              const base::Result<std::string>& insights_digest) {
  const auto torn = [&](std::string_view file, std::string_view what) {
    return base::Error(
        fmt::format("snapshot at {} is torn: {} is not the one snapshot.meta.json describes ({}); generate the "
                    "snapshot again",
                    dir, file, what));
  };
  if (meta.output_hashes.empty()) return {};
  const size_t count = read.store->Count();
  if (meta.fact_count != static_cast<int64_t>(count)) {
    return torn("facts.jsonl", fmt::format("{} facts recorded, {} read", meta.fact_count, count));
  }
  const std::pair<std::string_view, const base::Result<std::string>&> files[] = {
      {"facts.jsonl", read.digest}, {"insights.json", insights_digest}};
  for (const auto& [file, digest] : files) {
    const auto it = meta.output_hashes.find(std::string(file));
    if (it == meta.output_hashes.end()) continue;
    if (!digest) return torn(file, digest.error().message());
    if (*digest != it->second) return torn(file, fmt::format("digest {} recorded, {} read", it->second, *digest));
  }
  return {};
}

// The insights and the metadata of dir, each only when its file reads and
// decodes as a whole. Metadata that describes other files than the ones
// there is an error.
base::Status ReadInsightsAndMeta(const std::string& dir, const FactsFile& read, facts::Snapshot& snap) {
  base::Result<std::string> insights_digest = base::Error("unset");
  if (auto text = ReadOutputFile(dir, "insights.json"); text.ok()) {
    insights_digest = SHA256Prefixed(*text);
    if (auto insights = facts::ParseInsights(*text); insights.ok()) snap.insights = std::move(*insights);
  } else {
    insights_digest = text.error();
  }
  auto text = ReadOutputFile(dir, "snapshot.meta.json");
  if (!text.ok()) return {};
  auto meta = facts::ParseSnapshotMeta(*text);
  if (!meta.ok()) return {};
  if (base::Status st = CheckArtifactSet(dir, *meta, read, insights_digest); !st) return st;
  snap.meta = std::move(*meta);
  return {};
}

}  // namespace

base::Result<std::shared_ptr<facts::Snapshot>> LoadSnapshotDir(const std::string& dir) {
  auto read = ReadFacts(dir);
  if (!read.ok()) return read.error();
  auto snap = std::make_shared<facts::Snapshot>();
  snap->facts = read->store->FactsRef();
  if (base::Status st = ReadInsightsAndMeta(dir, *read, *snap); !st) return st.error();
  return snap;
}

base::Status Engine::RestoreFromDir(const std::string& dir, RepoPathMap repo_paths,
                                    std::string_view label) {
  auto read = ReadFacts(dir);
  if (!read.ok()) return read.error();
  auto snap = std::make_shared<facts::Snapshot>();
  snap->meta.repo_path = base::path::dir(dir);
  if (base::Status st = ReadInsightsAndMeta(dir, *read, *snap); !st) return st;
  std::shared_ptr<facts::Store> store = read->store;
  if (!label.empty()) store->SetRepoRange(0, base::Str(label));
  RebuildIndexes(*store);
  store->BuildGraph(parallel::Parallelism());
  store->Freeze(parallel::Parallelism());
  snap->facts = store->FactsRef();
  const size_t insight_count = snap->insights ? snap->insights->size() : 0;

  auto bundle = std::make_shared<SnapshotBundle>();
  bundle->store = store;
  bundle->snapshot = std::move(snap);
  if (!repo_paths.empty()) bundle->repo_paths = std::make_shared<const RepoPathMap>(std::move(repo_paths));
  Publish(std::move(bundle));
  base::logf("[engine] restored {} facts, {} insights from {}", store->Count(), insight_count, dir);
  return {};
}

void Engine::RebuildIndexes(facts::Store& store) {
  // Derived indexes are not stored in facts.jsonl; the binders that only
  // derive them rebuild them here.
  const base::Context ctx = base::Context::background();
  for (const auto& binder : binders_.All()) {
    if (dynamic_cast<plugin::IndexBinder*>(binder.get()) == nullptr) continue;
    if (base::Status st = binder->Bind(ctx, store); !st) {
      base::logf("[engine] restore: rebuilding the {} index failed: {}", binder->Name(), st.error());
    }
  }
}

facts::SnapshotMeta Engine::MetaFor(std::string_view repo_path) const {
  static const std::map<std::string, facts::SnapshotMeta> kNoMembers;
  const std::shared_ptr<const SnapshotBundle> bundle = Current();
  if (!bundle) return {};
  return engine::MetaFor(bundle->snapshot ? &bundle->snapshot->meta : nullptr,
                         bundle->members ? *bundle->members : kNoMembers, std::string(repo_path));
}

std::optional<facts::SnapshotMeta> Engine::CurrentMeta(std::string_view repo_path) const {
  auto abs = base::path::abs(repo_path);
  if (!abs.ok()) return std::nullopt;

  const base::Context ctx = base::Context::background();
  const WalkResult walk = WalkRepo(ctx, *abs, cfg_->ignore, cfg_->test_globs, cfg_->output.dir);
  const std::vector<std::string>* names =
      !walk.error && !walk.all_names.empty() ? &walk.all_names : nullptr;
  facts::NullableStringList detected;
  for (const auto& ex : extractors_.All()) {
    const std::string name = ex->Name();
    if (!cfg_->IsExtractorEnabled(name)) continue;
    auto applies = Detect(*ex, *abs, names);
    if (applies.ok() && *applies) {
      if (!detected) detected.emplace();
      detected->push_back(name);
    }
  }

  facts::SnapshotMeta meta;
  GitProbe git = ProbeGit(*abs, cfg_->output.dir);
  meta.repo_label = RepoLabelFor(*abs, git);
  meta.git = std::move(git.state);
  meta.repo_path = *abs;
  meta.generated_at = base::format_rfc3339_utc(std::chrono::system_clock::now());
  meta.extractors = std::move(detected);
  meta.renderers.reset();  // not known without rendering
  meta.tarvo_version = std::string(base::kProductVersion);
  meta.extractor_version = std::string(kExtractorVersion);
  meta.config_hash = ComputeConfigHash(ConfigHashInputsOf(*cfg_));
  meta.ignore_glob_hash = ComputeIgnoreGlobHash(cfg_->ignore, cfg_->test_globs);
  return meta;
}

}  // namespace tarvo::engine
