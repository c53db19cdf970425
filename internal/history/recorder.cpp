#include "internal/history/recorder.h"

#include <sys/stat.h>

#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "internal/base/fs.h"
#include "internal/base/io.h"
#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/diff/counts.h"
#include "internal/diff/diff.h"
#include "internal/facts/fact_json.h"
#include "internal/facts/vocab.h"
#include "internal/history/write.h"
#include "pkg/history/root.h"

namespace tarvo::history {

struct Recorder::PreviousSide {
  explicit PreviousSide(std::string facts_path) : facts(std::move(facts_path)) {}
  diff::JSONLFileSource facts;
  std::vector<facts::Insight> insights;  // empty when insights.json is missing or undecodable
  facts::SnapshotMeta meta;              // empty when snapshot.meta.json is missing or undecodable
};

namespace {

constexpr size_t kRecorderReadChunk = 1 << 20;  // bytes asked of each read
// A line with its line feed must fit in this many bytes.
constexpr size_t kRecorderMaxLine = 10 * 1024 * 1024;

std::string recordedOutputHash(const facts::SnapshotMeta& meta, std::string_view file) {
  auto it = meta.output_hashes.find(std::string(file));
  return it == meta.output_hashes.end() ? std::string() : it->second;
}

const std::vector<facts::Insight>& snapshotInsights(const facts::Snapshot& snapshot) {
  static const std::vector<facts::Insight> none;
  return snapshot.insights ? *snapshot.insights : none;
}

}  // namespace

base::Result<std::vector<std::string>> readLines(const std::string& path) {
  auto file = base::FileSource::Open(path);
  if (!file) return file.error();
  std::vector<std::string> lines;
  std::string pending;  // the start of a line whose end is not read yet
  std::string chunk(kRecorderReadChunk, '\0');
  auto keep = [&lines](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
  };
  for (;;) {
    auto n = file->Read(chunk.data(), chunk.size());
    if (!n) return n.error();
    if (*n == 0) break;
    std::string_view rest(chunk.data(), *n);
    while (!rest.empty()) {
      const void* nl = std::memchr(rest.data(), '\n', rest.size());
      const size_t len = nl ? static_cast<size_t>(static_cast<const char*>(nl) - rest.data()) : rest.size();
      if (pending.size() + len >= kRecorderMaxLine) {
        return base::Error(fmt::format("line too long (over {} bytes)", kRecorderMaxLine - 1));
      }
      if (!nl) {
        pending.append(rest);
        break;
      }
      if (pending.empty()) {
        keep(rest.substr(0, len));
      } else {
        pending.append(rest.substr(0, len));
        keep(pending);
        pending.clear();
      }
      rest.remove_prefix(len + 1);
    }
  }
  keep(pending);
  return lines;
}

std::optional<Contents> Recorder::contents(const facts::Snapshot& snapshot, const std::string& facts_path,
                                           const facts::SnapshotMeta& meta) const {
  if (!opts_.Blobs) return std::nullopt;
  auto insight_lines = InsightLines(snapshotInsights(snapshot));
  if (!insight_lines) {
    base::logf("[history] warning: could not serialize insights for the history: {}", insight_lines.error());
    return std::nullopt;
  }
  auto fact_lines = readLines(facts_path);
  if (!fact_lines) {
    base::logf("[history] warning: could not read {} back for the history: {}", facts_path, fact_lines.error());
    return std::nullopt;
  }
  return Contents{std::move(*fact_lines), std::move(*insight_lines), meta.Receipt()};
}

std::optional<Recorder::PreviousSide> Recorder::previousSideFor(const std::string& dir) {
  const std::string facts_path = base::path::join(dir, "facts.jsonl");
  struct stat st {};
  if (::stat(facts_path.c_str(), &st) != 0) return std::nullopt;
  PreviousSide side(facts_path);
  if (auto text = base::read_file(base::path::join(dir, "insights.json"))) {
    if (auto decoded = facts::ParseInsights(*text); decoded && *decoded) side.insights = std::move(**decoded);
  }
  if (auto text = base::read_file(base::path::join(dir, "snapshot.meta.json"))) {
    if (auto decoded = facts::ParseSnapshotMeta(*text)) side.meta = std::move(*decoded);
  }
  return side;
}

std::string Recorder::summaryKey(const PreviousSide* side, const facts::SnapshotMeta& meta) {
  if (side == nullptr) return {};
  const std::string parts[] = {
      recordedOutputHash(meta, "facts.jsonl"),
      recordedOutputHash(meta, "insights.json"),
      recordedOutputHash(side->meta, "facts.jsonl"),
      recordedOutputHash(side->meta, "insights.json"),
  };
  for (const std::string& p : parts) {
    if (p.empty()) return {};
  }
  return fmt::format("{}|{}|{}|{}|{}|{}", meta.snapshot_id, parts[0], parts[1], parts[2], parts[3],
                     side->meta.snapshot_id);
}

Summary Recorder::summarize(const facts::Snapshot& snapshot, const PreviousSide* side) {
  Summary s;
  s.FactCount = snapshot.facts ? static_cast<int64_t>(snapshot.facts->size()) : 0;
  s.InsightCount = snapshot.insights ? static_cast<int64_t>(snapshot.insights->size()) : 0;
  if (side == nullptr) {
    s.Initial = true;
    return s;
  }
  std::vector<facts::Fact> current;
  if (snapshot.facts) current.assign(snapshot.facts->begin(), snapshot.facts->end());
  auto counted = diff::CountFacts(side->facts, current);
  if (!counted) {
    base::logf("[history] warning: could not summarize the delta against previous/: {}", counted.error());
    s.Initial = true;
    return s;
  }
  const diff::Counts& c = *counted;
  s.FactsAdded = c.FactsAdded;
  s.FactsRemoved = c.FactsRemoved;
  s.FactsChanged = c.FactsChanged;
  s.EdgesAdded = c.EdgesAdded;
  s.EdgesRemoved = c.EdgesRemoved;
  const diff::FindingCounts findings = diff::ClassifyFindings(side->insights, snapshotInsights(snapshot), c.TouchedNames);
  s.FindingsNew = findings.New;
  s.FindingsResolved = findings.Resolved;
  s.Incomparable = diff::CompareMeta(side->meta, snapshot.meta).InvalidatesDelta();
  std::map<std::string, int64_t, std::less<>> net(c.AddedByKind.begin(), c.AddedByKind.end());
  for (const auto& [kind, removed] : c.RemovedByKind) net[kind] -= removed;
  for (auto& [kind, n] : net) {
    if (n != 0) s.ByKind.emplace(kind, n);
  }
  return s;
}

Summary Recorder::summarizeOnce(const facts::Snapshot& snapshot, const PreviousSide* side) {
  const std::string key = summaryKey(side, snapshot.meta);
  if (key.empty()) return summarize(snapshot, side);
  if (auto it = summaries_.find(key); it != summaries_.end()) return it->second;
  Summary s = summarize(snapshot, side);
  summaries_.emplace(key, s);
  return s;
}

void Recorder::Record(const SnapshotRecord& rec) {
  if (!rec.Snapshot) return;
  std::lock_guard lock(mu_);

  auto root = Root(rec.RepoPath, opts_.Dir);
  if (!root) {
    base::logf("[history] warning: cannot locate history dir: {}", root.error());
    return;
  }
  const std::string& id = rec.Meta.snapshot_id;
  auto last = recorded_.find(*root);
  if (id == (last == recorded_.end() ? std::string() : last->second)) return;

  // The published snapshot carries the meta as it stood before the
  // artifacts were written; the record's meta has their hashes.
  facts::Snapshot snapshot;
  snapshot.meta = rec.Meta;
  snapshot.facts = rec.Snapshot->facts;
  snapshot.insights = rec.Snapshot->insights;

  Entry entry;
  entry.ID = id;
  entry.Repo = facts::RepoIdentity(rec.Meta);
  entry.At = rec.Meta.generated_at;
  entry.Epoch = Epoch(rec.Meta);
  entry.Git = rec.Meta.git;
  {
    const std::optional<PreviousSide> side = previousSideFor(rec.PreviousDir);
    entry.Summary = summarizeOnce(snapshot, side ? &*side : nullptr);
  }
  if (rec.Parents) entry.Parents = rec.Parents();
  if (rec.Repos) entry.Repos = rec.Repos();
  const std::string headline = entry.Summary.Headline();

  const std::optional<Contents> stored = contents(snapshot, rec.FactsPath, rec.Meta);
  auto appended = Append(*root, std::move(entry), Options{opts_.WorkingKeep, opts_.RevisionKeep}, stored,
                         opts_.BlobKeep);
  if (!appended) {
    base::logf("[history] warning: could not record history: {}", appended.error());
    return;
  }
  recorded_[*root] = id;
  if (*appended) base::logf("[history] recorded history revision {} ({})", ShortID(id), headline);
}

}  // namespace tarvo::history
