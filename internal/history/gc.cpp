#include "internal/history/gc.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "internal/history/write.h"
#include "pkg/history/blobs.h"
#include "pkg/history/read.h"
#include "pkg/history/root.h"

namespace tarvo::history {
namespace {

// The kept entries that have contents, by the segment they point into.
using GCSegmentGroups = std::map<int64_t, std::vector<const Entry*>>;

// The sizes of the entries directly inside one segment directory; what
// cannot be read or measured counts as nothing.
int64_t gcDirectoryBytes(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  int64_t total = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    if (::lstat(base::path::join(dir, name).c_str(), &st) == 0) total += st.st_size;
  }
  ::closedir(d);
  return total;
}

// Whether an entry's time reads and lies strictly before the cutoff.
bool gcOlderThan(const Entry& e, std::chrono::system_clock::time_point cutoff) {
  auto at = base::parse_rfc3339(e.At);
  return at && *at < cutoff;
}

void gcCountHoldings(const std::vector<Entry>& entries, const std::set<int64_t>& on_disk, GCReport& report) {
  report.RevisionCount = static_cast<int64_t>(entries.size());
  for (const Entry& e : entries) {
    if (e.Working()) report.WorkingCount++;
    if (e.Blob && on_disk.contains(e.Blob->Segment)) {
      report.WithContents++;
    } else {
      report.HeaderOnly++;
    }
  }
}

// Removes each aged segment from the groups and answers their numbers,
// ascending. A segment is aged only when every revision in it is past the
// cutoff, so a newer revision keeps the contents of the older ones it
// shares a segment with.
std::vector<int64_t> gcAgeSegments(const std::vector<int64_t>& segments, GCSegmentGroups& groups,
                                   std::chrono::system_clock::time_point cutoff) {
  std::vector<int64_t> aged;
  for (const int64_t segment : segments) {
    auto it = groups.find(segment);
    if (it == groups.end()) continue;
    const bool all_old = std::all_of(it->second.begin(), it->second.end(),
                                     [&](const Entry* e) { return gcOlderThan(*e, cutoff); });
    if (!all_old) continue;
    aged.push_back(segment);
    groups.erase(it);
  }
  return aged;
}

base::Status gcRemoveSegment(const std::string& root, int64_t segment) {
  const std::string dir = SegmentDir(root, segment);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (ec) {
    return base::Error::wrap(fmt::format("removing segment {}", segment),
                             base::Error::from_errno("remove", dir, ec.value()));
  }
  return {};
}

void gcRemoveStaleTemps(const std::string& root, const std::vector<int64_t>& segments, GCReport& report) {
  const auto is_temp = [](std::string_view name) { return name.starts_with(".tmp-"); };
  const auto all = std::chrono::system_clock::time_point::max();
  std::vector<std::string> dirs{root, base::path::join(root, "seg")};
  for (const int64_t segment : segments) dirs.push_back(SegmentDir(root, segment));
  for (const std::string& dir : dirs) {
    report.StaleTemps += static_cast<int64_t>(base::remove_stale_entries(dir, is_temp, all).size());
  }
}

bool gcRootMissing(const std::string& root) {
  struct stat st{};
  return ::stat(root.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

std::chrono::system_clock::time_point GCOptions::now() const {
  return Now ? *Now : std::chrono::system_clock::now();
}

int64_t segmentBytes(const std::string& root, const std::vector<int64_t>& segments) {
  int64_t total = 0;
  for (const int64_t segment : segments) total += gcDirectoryBytes(SegmentDir(root, segment));
  return total;
}

base::Result<GCReport> GC(const std::string& root, const GCOptions& opts) {
  // Nothing recorded, and no reason to create a store just to lock it.
  if (gcRootMissing(root)) return GCReport{};
  // Held from the read to the last removal, so that a revision appended
  // meanwhile is neither dropped by the rewrite nor its fresh segment taken
  // for an orphan.
  const std::string log_path = LogPath(root);
  auto lock = lockLog(log_path);
  if (!lock) return lock.error();

  auto entries = Read(root);
  if (!entries) {
    if (entries.error().is(kErrNoHistory)) return GCReport{};
    return entries.error();
  }
  auto segments = Segments(root);
  if (!segments) return segments.error();

  GCReport report;
  report.SegmentCount = static_cast<int64_t>(segments->size());
  report.StoredBytes = segmentBytes(root, *segments);
  gcCountHoldings(*entries, std::set<int64_t>(segments->begin(), segments->end()), report);

  std::vector<Entry> kept;
  for (const Entry& e : *entries) {
    if (!opts.PruneWorking || !e.Working()) {
      kept.push_back(e);
    } else {
      report.PrunedWorking++;
    }
  }

  GCSegmentGroups groups;
  for (const Entry& e : kept) {
    if (e.Blob) groups[e.Blob->Segment].push_back(&e);
  }
  if (opts.ThinOlderThan.count() > 0) {
    const auto cutoff =
        opts.now() - std::chrono::duration_cast<std::chrono::system_clock::duration>(opts.ThinOlderThan);
    report.Aged = gcAgeSegments(*segments, groups, cutoff);
  }
  const std::set<int64_t> aged(report.Aged.begin(), report.Aged.end());
  for (const int64_t segment : *segments) {
    if (!groups.contains(segment) && !aged.contains(segment)) report.Orphaned.push_back(segment);
  }
  report.ReclaimedBytes = segmentBytes(root, report.Orphaned) + segmentBytes(root, report.Aged);

  if (opts.DryRun) return report;
  gcRemoveStaleTemps(root, *segments, report);
  for (const auto* doomed : {&report.Orphaned, &report.Aged}) {
    for (const int64_t segment : *doomed) {
      if (auto s = gcRemoveSegment(root, segment); !s) return s.error();
    }
  }
  if (report.PrunedWorking > 0) {
    if (auto s = rewrite(log_path, kept); !s) return s.error();
  }
  return report;
}

}  // namespace tarvo::history
