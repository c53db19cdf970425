#include "pkg/history/share.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "internal/base/format.h"

namespace tarvo::history {
namespace {

constexpr std::string_view kShareRevisionKind = "revision";

base::Error ShareNotBuilt() { return base::Error("shared history store: not built yet"); }

}  // namespace

std::string PrunedError::Message() const {
  return fmt::format(
      "revision {} was pruned from the shared store by {} on {} "
      "(policy {}) — removed by retention, not missing",
      ShortID(ID), Source, At, Policy);
}

base::Error PrunedError::Error() const { return base::Error::with_cause(Message(), kErrPruned); }

std::string GapError::Message() const {
  return fmt::format(
      "revision {} (recorded by {}) has no stored payload in {} "
      "and no prune record covers it — a gap: the store "
      "is missing data it claims to hold",
      ShortID(ID), Source, Dir);
}

base::Error GapError::Error() const { return base::Error::with_cause(Message(), kErrGap); }

int compareInstant(std::string_view a, std::string_view b) {
  const auto ta = base::parse_rfc3339(a);
  const auto tb = base::parse_rfc3339(b);
  if (ta && tb) return *ta < *tb ? -1 : (*tb < *ta ? 1 : 0);
  return a < b ? -1 : (b < a ? 1 : 0);
}

bool recordBefore(const ShareRecord& a, const ShareRecord& b) {
  if (const int c = compareInstant(a.At, b.At); c != 0) return c < 0;
  if (a.Source == b.Source) {
    if (a.Line != b.Line) return a.Line < b.Line;
    return a.ID < b.ID;
  }
  return a.Source < b.Source;
}

std::vector<ShareRecord> Share::RevisionsFor(std::string_view repo) const {
  std::vector<ShareRecord> out;
  for (const auto& r : Records) {
    if (r.Kind == kShareRevisionKind && (repo.empty() || r.Repo == repo)) out.push_back(r);
  }
  std::stable_sort(out.begin(), out.end(), recordBefore);
  return out;
}

std::vector<std::string> Share::Repos() const {
  std::set<std::string, std::less<>> repos;
  for (const auto& r : Records) {
    if (r.Kind == kShareRevisionKind && !r.Repo.empty()) repos.insert(r.Repo);
  }
  return {repos.begin(), repos.end()};
}

const ShareRecord* Share::RecordFor(std::string_view id) const {
  for (const auto& r : Records) {
    if (r.Kind == kShareRevisionKind && r.ID == id) return &r;
  }
  return nullptr;
}

Entry Share::EntryFor(const ShareRecord& record) const {
  Entry e;
  e.ID = record.ID;
  e.Repo = record.Repo;
  e.At = record.At;
  e.Epoch = record.Epoch;
  e.Git = record.Git;
  if (record.Summary) e.Summary = *record.Summary;
  e.Origin = record.Source;
  return e;
}

base::Result<SharePayload> Share::LoadPayload(std::string_view id) const {
  if (RecordFor(id) == nullptr) {
    return base::Error(fmt::format("no revision {} in the shared store at {}", ShortID(id), Dir));
  }
  return ShareNotBuilt();
}

base::Result<std::shared_ptr<facts::Snapshot>> Share::LoadSnapshot(const ShareRecord& record) const {
  auto payload = LoadPayload(record.ID);
  if (!payload.ok()) return payload.error();
  return ShareNotBuilt();
}

base::Result<Share> OpenShare(const std::string&) { return ShareNotBuilt(); }
base::Result<ShareVerifyReport> VerifyShare(const std::string&) { return ShareNotBuilt(); }

std::string TamperError::Message() const { return ""; }
base::Error TamperError::Error() const { return base::Error::with_cause(Message(), kErrTampered); }
std::string UnknownShareFormatError::Message() const { return ""; }
base::Error UnknownShareFormatError::Error() const {
  return base::Error::with_cause(Message(), kErrUnknownShareFormat);
}
std::vector<ShareRecord> Share::Revisions() const { return {}; }
const ShareRecord* Share::PruneFor(std::string_view) const { return nullptr; }
bool IsStoreRevisionID(std::string_view) { return false; }
std::string ShareEntryPath(std::string_view, std::string_view) { return ""; }
std::string ShareChainPath(std::string_view, std::string_view) { return ""; }
std::string ShareDigest(std::string_view) { return ""; }
std::string ShareRecordHash(std::string_view) { return ""; }
base::Result<std::string> Encode(const SharePayload&) { return ShareNotBuilt(); }
base::Result<std::string> EncodeRecord(const ShareRecord&) { return ShareNotBuilt(); }
base::Result<ShareRecord> DecodeRecord(std::string_view) { return ShareNotBuilt(); }
base::Result<ReadPayload> ReadSharePayload(const std::string&) { return ShareNotBuilt(); }

}  // namespace tarvo::history
