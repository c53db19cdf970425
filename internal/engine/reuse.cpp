// Serving a warm run that finds nothing changed from the snapshot written
// under the same inputs: the inputs key, its record, and the run step that
// reads the snapshot back instead of extracting, linking and explaining.
#include "internal/engine/reuse.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "internal/base/atomic_file.h"
#include "internal/base/format.h"
#include "internal/base/fs.h"
#include "internal/base/json_writer.h"
#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/base/sha256.h"
#include "internal/engine/cache.h"
#include "internal/engine/identity.h"
#include "internal/engine/output.h"
#include "internal/engine/restore.h"
#include "internal/engine/run.h"
#include "internal/engine/walk.h"
#include "internal/facts/fact_json.h"
#include "internal/parallel/map_files.h"

namespace tarvo::engine {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kZero{"\0", 1};
constexpr std::string_view kRunLine = "run ";
// A record holds its line and four bytes for each of at most 2^31 facts.
constexpr size_t kRecordLimit = (size_t{1} << 33) + 4096;

bool IsHexDigits(std::string_view s, size_t n) {
  if (s.size() != n) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The facts as facts.jsonl lines, in the order given.
std::string FactLines(const std::vector<facts::Fact>& facts) {
  std::string text;
  for (const facts::Fact& f : facts) {
    base::JsonWriter w(text);
    facts::WriteFact(w, f);
    text.push_back('\n');
  }
  return text;
}

bool IsDigest(std::string_view s) { return s.starts_with("sha256:") && IsHexDigits(s.substr(7), 64); }

// The record's text, or "" when there is none.
std::string ReadRecordText(std::string_view cache_dest) {
  auto path = CacheRecordPath(cache_dest);
  if (!path) return {};
  auto text = base::read_regular_file(*path, kRecordLimit);
  return text ? std::move(*text) : std::string();
}

}  // namespace

std::string LabelDigest(std::string_view label) { return base::sha256_hex(label); }

std::string ReuseRecordText(const ReuseRecord& r) {
  std::string out = fmt::format("{}{} {} {} {} {} {}\n", kRunLine, r.inputs_key, r.label_digest, r.facts_digest,
                                r.insights_digest, r.meta_digest, r.order.size());
  out.reserve(out.size() + 4 * r.order.size());
  for (uint32_t p : r.order) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((p >> shift) & 0xff));
  }
  return out;
}

std::optional<ReuseRecord> ParseReuseRecordText(std::string_view text) {
  const size_t eol = text.find('\n');
  if (!text.starts_with(kRunLine) || eol == std::string_view::npos) return std::nullopt;
  std::string_view line = text.substr(kRunLine.size(), eol - kRunLine.size());
  std::vector<std::string_view> parts;
  for (size_t at = 0;;) {
    const size_t space = line.find(' ', at);
    parts.push_back(line.substr(at, space == std::string_view::npos ? space : space - at));
    if (space == std::string_view::npos) break;
    at = space + 1;
  }
  if (parts.size() != 6 || !IsHexDigits(parts[0], 64) || !IsHexDigits(parts[1], 64) || !IsDigest(parts[2]) ||
      !IsDigest(parts[3]) || !IsDigest(parts[4])) {
    return std::nullopt;
  }
  uint64_t count = 0;
  const auto [end, err] = std::from_chars(parts[5].data(), parts[5].data() + parts[5].size(), count);
  const std::string_view order = text.substr(eol + 1);
  if (err != std::errc() || end != parts[5].data() + parts[5].size() || order.size() % 4 != 0 ||
      order.size() / 4 != count) {
    return std::nullopt;
  }
  ReuseRecord r{std::string(parts[0]), std::string(parts[1]), std::string(parts[2]), std::string(parts[3]),
                std::string(parts[4]), {}};
  r.order.resize(count);
  for (size_t i = 0; i < r.order.size(); ++i) {
    uint32_t p = 0;
    for (int b = 3; b >= 0; --b) p = (p << 8) | static_cast<unsigned char>(order[4 * i + b]);
    r.order[i] = p;
  }
  return r;
}

std::optional<ReuseRecord> ReadReuseRecord(std::string_view cache_dest) {
  const std::string text = ReadRecordText(cache_dest);
  const size_t first = text.find('\n');
  if (first == std::string::npos) return std::nullopt;
  return ParseReuseRecordText(std::string_view(text).substr(first + 1));
}

base::Status WriteReuseRecord(std::string_view cache_dest, const ReuseRecord& record) {
  auto path = CacheRecordPath(cache_dest);
  if (!path) return path.error();
  const std::string text = ReadRecordText(cache_dest);
  const size_t first = text.find('\n');
  // Without the cache's own line there is no saved cache this run belongs to.
  if (first == std::string::npos || !text.starts_with("sha256:")) return {};
  return base::write_file_atomic(*path, text.substr(0, first + 1) + ReuseRecordText(record), 0600);
}

FactsReadAhead::~FactsReadAhead() {
  stop = true;
  if (read.valid()) read.wait();
  if (!path.empty()) ::unlink(path.c_str());
}

void Engine::ReadAhead(SnapshotRun& run) {
  // The runs PlanRun keys, when only a batch run serves; what they may
  // serve is the write the record describes.
  if (!batch_run_ || !cfg_->IncrementalEnabled() || run.append_mode || defer_linking_ || !cfg_->providers.empty()) {
    return;
  }
  std::optional<ReuseRecord> record = ReadReuseRecord(CachePath(run.abs_repo));
  if (!record) return;
  auto ahead = std::make_shared<FactsReadAhead>();
  ahead->record = std::move(*record);
  FactsReadAhead* self = ahead.get();  // outlived by the read: its end is waited for
  // The run reads the file under a name of its own, which the artifact
  // writer then renames into place: the bytes checked are the bytes placed
  // whatever takes the place of facts.jsonl meanwhile (a write into the
  // file itself shows in the digests the next run checks).
  ahead->read = std::async(std::launch::async, [self, facts_path = base::path::join(OutputDir(run.abs_repo),
                                                                                    "facts.jsonl")]()
                                                   -> base::Result<FactsRead> {
    auto kept = KeepBeside(facts_path);
    if (!kept.ok()) return base::Error::wrap("facts.jsonl", kept.error());
    self->path = std::move(*kept);
    auto file = base::open_regular(self->path);
    if (!file.ok()) return base::Error::wrap("facts.jsonl", file.error());
    return ReadFactsFrom(file->source, self->path, self->record.order, &self->stop);
  });
  run.read_ahead = std::move(ahead);
}

Engine::ExtractorPlan Engine::PlanRun(SnapshotRun& run, std::vector<DetectAnswer> detected) {
  const auto t0 = Clock::now();
  const bool keyed = cfg_->IncrementalEnabled();
  ExtractorPlan plan = PlanExtractors(run.abs_repo, run.files, run.hashes, &run.all_names, keyed, std::move(detected));
  // A union's member, and a run whose providers' programs may answer
  // otherwise at any time, always run whole.
  if (!keyed || run.append_mode || defer_linking_ || !cfg_->providers.empty()) {
    run.t.extract = Clock::now() - t0;
    return plan;
  }

  // Fields are gathered into runs of a buffer's length before the digest
  // takes them: the same bytes, far fewer calls (a field for every name).
  constexpr size_t kRun = 64 * 1024;
  base::Sha256 h;
  std::string pending;
  auto field = [&h, &pending](std::string_view s) {
    pending.append(s).append(kZero);
    if (pending.size() >= kRun) {
      h.update(pending);
      pending.clear();
    }
  };
  field("tarvo run inputs");
  field(kExtractorVersion);
  field(BuildIdentity());
  field(run.abs_repo);
  field(ComputeConfigHash(ConfigHashInputsOf(*cfg_)));
  field(cfg_->extractors_explicit ? "explicit extractors" : "default extractors");
  if (run.resolved) {
    field(run.resolved->source);
    field(run.resolved->overridden ? "overridden" : "own");
    field(FactLines(intent::CompileFacts(&*run.resolved)));
  } else {
    field("no intent");
  }
  field(HashFileSet(run.files, run.hashes));
  field(HashFileSet(run.test_files, run.test_hashes));
  for (const std::string& n : run.all_names) field(n);
  field(std::to_string(run.skips.count));
  field(std::to_string(run.skips.dir_count));
  for (const std::string& line : run.skips.sample) field(line);

  const auto& all = extractors_.All();
  // What an extractor reads may have no key of its own: it runs now, and
  // its output is the key. Such extractors only read the repository, so
  // they run at once, each on a thread of its own; their outputs enter the
  // key in registration order.
  std::vector<size_t> unkeyed;
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string name = all[i]->Name();
    const base::Result<bool>& detected = plan.answers[i].answer;
    if (cfg_->IsExtractorEnabled(name) && detected.ok() && *detected && !plan.keys.contains(name)) {
      unkeyed.push_back(i);
    }
  }
  for (size_t i : unkeyed) base::logf("[engine] running extractor: {}", all[i]->Name());
  std::vector<ExtractorOutput> outputs(unkeyed.size());
  parallel::ForEachTask(unkeyed.size(), [&](size_t k) {
    outputs[k] = RunExtractor(*run.ctx, *all[unkeyed[k]], run.abs_repo, run.files);
  });
  size_t next_unkeyed = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string name = all[i]->Name();
    const base::Result<bool>& detected = plan.answers[i].answer;
    field(name);
    field(cfg_->IsExtractorEnabled(name) ? "enabled" : "disabled");
    if (!detected.ok()) {
      field("detect error: " + detected.error().message());
      continue;
    }
    field(*detected ? "detected" : "not detected");
    if (!*detected || !cfg_->IsExtractorEnabled(name)) continue;
    if (auto key = plan.keys.find(name); key != plan.keys.end()) {
      field(key->second);
      continue;
    }
    ExtractorOutput& out = plan.ran[name] = std::move(outputs[next_unkeyed++]);
    if (!out.facts.ok()) {
      field("error: " + out.facts.error().message());
      continue;
    }
    std::string text = FactLines(*out.facts);
    for (const base::DamagedFile& d : out.damaged) {
      text += fmt::format("damaged {} {}", d.file, d.error_line);
      for (const auto& [from, to] : d.left_out) text += fmt::format(" {}-{}", from, to);
      for (uint32_t b : d.bodies) text += fmt::format(" b{}", b);
      text.push_back('\n');
    }
    field(text);
  }
  h.update(pending);
  run.inputs_key = h.finish_hex();
  run.t.extract = Clock::now() - t0;
  return plan;
}

std::shared_ptr<facts::Snapshot> Engine::ReuseUnchanged(SnapshotRun& run) {
  // Only a batch run stages its facts.jsonl, which is what lets it place the
  // bytes it checked rather than encode the store again.
  if (run.inputs_key.empty() || !batch_run_ || !run.read_ahead) return nullptr;
  const ReuseRecord& record = run.read_ahead->record;
  if (record.inputs_key != run.inputs_key) return nullptr;
  SettleGit(run);
  if (record.label_digest != LabelDigest(run.repo_label)) return nullptr;

  const auto t0 = Clock::now();
  const std::string dir = OutputDir(run.abs_repo);
  const std::string facts_path = base::path::join(dir, "facts.jsonl");
  auto refuse = [&](std::string_view why) -> std::shared_ptr<facts::Snapshot> {
    base::logf("[engine] the snapshot in {} is not the one last written ({}); extracting again", dir, why);
    return nullptr;
  };
  auto meta_text = ReadOutputFile(dir, "snapshot.meta.json");
  if (!meta_text.ok() || SHA256Prefixed(*meta_text) != record.meta_digest) return refuse("snapshot.meta.json");
  auto meta = facts::ParseSnapshotMeta(*meta_text);
  if (!meta.ok()) return refuse("snapshot.meta.json");
  auto insights_text = ReadOutputFile(dir, "insights.json");
  if (!insights_text.ok() || SHA256Prefixed(*insights_text) != record.insights_digest) {
    return refuse("insights.json");
  }
  auto insights = facts::ParseInsights(*insights_text);
  if (!insights.ok() || !*insights) return refuse("insights.json");

  auto read = run.read_ahead->read.get();
  if (!read.ok()) return refuse(read.error().message());
  if (read->digest != record.facts_digest) return refuse("facts.jsonl");

  run.work = std::move(read->store);
  run.served = true;
  store_ = run.work;
  run.work->SetRepoRange(0, base::Str(run.repo_label));
  RebuildIndexes(*run.work);
  run.t.extract += Clock::now() - t0;
  const auto t1 = Clock::now();
  run.work->BuildGraph(parallel::Parallelism());
  run.t.graph = Clock::now() - t1;
  staged_facts_.Stage(run.work, StagedFacts::File{std::exchange(run.read_ahead->path, {}), facts_path, read->digest,
                                                  {}, record.order});

  // The metadata is the last write's but for what says when and where:
  // everything else follows from the inputs.
  run.duration = Clock::now() - run.start;
  auto snapshot = std::make_shared<facts::Snapshot>();
  facts::SnapshotMeta& m = snapshot->meta;
  m = std::move(*meta);
  m.repo_path = run.abs_repo;
  m.generated_at = base::format_rfc3339_utc(std::chrono::system_clock::now());
  m.duration = base::format_duration(run.duration);
  m.file_hashes = FileHashesOf(run.abs_repo, run.hashes);
  m.git = run.git;
  m.renderers = facts::StringList{};
  m.output_hashes.clear();
  snapshot->facts = run.work->FactsRef();
  snapshot->insights = std::move(**insights);
  snapshot->artifacts = std::vector<facts::Artifact>{};
  base::logf("[engine] nothing changed since the snapshot in {}: its {} facts and {} insights are served again, "
             "not extracted, linked or explained",
             dir, m.fact_count, snapshot->insights->size());
  return snapshot;
}

}  // namespace tarvo::engine
