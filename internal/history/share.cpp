/*
 * Copies revisions between a machine's local history and a shared directory store. Payloads go
 * into write-once gzip entries, and each source appends hash-linked records to a chain file of its
 * own. Push locks that chain, reads the store, checks the anchor kept under the local root, writes
 * entries, appends the buffered records and then moves the anchor. Pull resolves a repository,
 * works out which revisions are new and appends them to local history. SharedGC picks entries by
 * retention policy and, when applied, records the prune in the chain before deleting. The head
 * hash ties it together: a new record's Prev is the hash of the line before it.
 */
#include "internal/history/share.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/log.h"
#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "internal/base/sha256.h"
#include "internal/filelock/filelock.h"
#include "internal/history/writing.h"
#include "pkg/history/blobs.h"
#include "pkg/history/gzip.h"
#include "pkg/history/read.h"
#include "pkg/history/union.h"

namespace tarvo::history {
namespace {

// Holds the switch in a function-local static; setSplitChainAppendForTesting writes through the
// returned reference and appendChain reads it.
bool& shareSplitAppend() {
  static bool split = false;
  return split;
}

// The result points into s, so the text behind s must outlive it. For " ab\n" first is 1 and last
// is 2, giving substr(1, 2); blank input gives an empty view.
std::string_view shareTrimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(kSpace);
  return s.substr(first, last - first + 1);
}

// Uses lstat, so a dangling link counts as present and writeShareEntry leaves it alone.
bool shareExists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

// A directory of the store: created 0755 exactly when missing, so a
// teammate can read it whatever this process's umask; an existing one is
// left as its owner set it.
base::Status shareMakeDir(const std::string& dir) {
  struct stat st{};
  // stat follows links, so a link to a directory passes here; initShare calls checkShareDirs
  // afterwards to deal with links.
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  if (auto s = base::make_dirs(dir, 0755); !s) return base::Error::wrap(fmt::format("creating {}", dir), s.error());
  // A mode given at creation is masked, so 0755 under umask 077 would end up 0700; chmod is not
  // subject to the mask.
  if (::chmod(dir.c_str(), 0755) != 0) {
    return base::Error::wrap(fmt::format("creating {}", dir), base::Error::from_errno("chmod", dir, errno));
  }
  return {};
}

// A staged write whose every failure is reported under one context.
base::Status shareStage(const std::string& dir, std::string_view prefix, const std::string& path,
                        std::string_view bytes, std::string_view crash_point) {
  return stageFile(dir, prefix, path, bytes, 0644, StageMessages{}, crash_point);
}

// One write may take fewer bytes than asked, so the loop drops what was accepted and goes on. A
// failure midway leaves the earlier bytes in the file; for a chain, the next append's
// shareRepairTail deals with the partial line.
base::Status shareWriteAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Error::from_errno("write", path, errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// The chain file opened for appending only when it is a regular file: a
// link put in its place is not followed (an append would land outside the
// store) and a FIFO is not waited on.
base::Result<int> shareOpenChain(const std::string& path) {
  // Read access is needed for the pread in shareRepairTail. O_APPEND places each write at the
  // current end, so a write after that function's truncation lands at the new end without a seek.
  constexpr int kFlags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int fd = ::open(path.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    // Opening and creating are separate steps so that only a file made here gets its mode set;
    // O_EXCL makes this fail if the path has appeared in between.
    fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
    // Readable by the team whatever the umask.
    if (fd >= 0 && ::fchmod(fd, 0644) != 0) {
      // Saved first because close may overwrite errno.
      const int e = errno;
      ::close(fd);
      return base::Error::from_errno("chmod", path, e);
    }
  }
  // O_NOFOLLOW reports a link at the path as ELOOP; it is mapped to the same error as the
  // regular-file test below, so callers see one kind of refusal.
  if (fd < 0 && errno == ELOOP) return base::Error::wrap("open " + path, base::Error(base::kErrNotRegular));
  if (fd < 0) return base::Error::from_errno("open", path, errno);
  struct stat st{};
  // Tested on the descriptor rather than the path, so the file checked is the file written even if
  // the path is replaced afterwards.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::Error::wrap("open " + path, base::Error(base::kErrNotRegular));
  }
  return fd;
}

// Completes or cuts a last line without its line feed; see appendChain.
base::Status shareRepairTail(int fd, const std::string& path) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return base::Error::from_errno("stat", path, errno);
  if (st.st_size == 0) return {};
  char last = '\n';
  // Reading zero bytes sets no errno, so EIO stands in when errno is zero.
  if (::pread(fd, &last, 1, st.st_size - 1) != 1) return base::Error::from_errno("read", path, errno ? errno : EIO);
  if (last == '\n') return {};
  // A file that ends in a line feed never gets this far, so the whole chain is read only when its
  // tail needs a decision.
  auto data = base::read_regular_file(path, kShareChainLimit);
  if (!data) return data.error();
  const size_t nl = data->rfind('\n');
  // For "A\nB\nC" the last line feed is at 3, so the tail "C" starts at 4; with no line feed the
  // whole file is the tail.
  const size_t start = nl == std::string::npos ? 0 : nl + 1;
  std::string_view tail = std::string_view(*data).substr(start);
  while (!tail.empty() && tail.back() == '\r') tail.remove_suffix(1);
  // A tail that decodes is a whole record that lost only its line feed, so one is added and the
  // record stays. Anything else, blanks included, is cut back to start, which leaves the earlier
  // lines untouched.
  if (!shareTrimSpace(tail).empty() && DecodeRecord(tail).ok()) return shareWriteAll(fd, "\n", path);
  if (::ftruncate(fd, static_cast<off_t>(start)) != 0) return base::Error::from_errno("truncate", path, errno);
  return {};
}

// Callers keep the returned Lock in scope from before they read the chain's head until after their
// append.
base::Result<filelock::Lock> shareLockChain(const std::string& chain) {
  auto lock = filelock::Acquire(chain);
  if (!lock) return base::Error::wrap(fmt::format("locking {}", chain), lock.error());
  return std::move(*lock);
}

base::Error shareBadID(std::string_view id) {
  return base::Error(fmt::format(
      "revision id {} is not of the form the store writes (sha256: and 64 lowercase hex digits) — refusing to "
      "use it as a file name",
      base::quote(id)));
}

// An explicit source is sanitized, so "my host" becomes "my_host". An empty one falls back to
// SourceID, which may write the id file on first use.
base::Result<std::string> shareSettleSource(std::string_view source) {
  if (!source.empty()) return sanitizeSource(source);
  return SourceID();
}

// ---- push ----

base::Result<std::string> shareRecordLine(const ShareRecord& record, std::string_view context) {
  auto line = EncodeRecord(record);
  if (!line) return base::Error::wrap(context, line.error());
  return std::move(*line);
}

// Prev is the head passed in, so records must be built in the order they are appended. The
// record's digest covers the encoded payload before writeShareEntry compresses it.
ShareRecord shareRevisionRecord(const Entry& entry, const std::string& head, const std::string& encoded) {
  ShareRecord r;
  r.Prev = head;
  r.Kind = "revision";
  r.Repo = entry.Repo;
  r.ID = entry.ID;
  r.At = entry.At;
  r.Git = entry.Git;
  // Scrubs the record's copy; the local entry is const and keeps its own Git value.
  scrubRemote(r.Git);
  r.Epoch = entry.Epoch;
  r.Payload = ShareDigest(encoded);
  r.Summary = entry.Summary;
  return r;
}

// head and buffer advance together: head is the hash of the last line in buffer, or the chain's
// stored head while buffer is empty. Nothing in buffer is on disk until Push appends it.
struct SharePushState {
  std::string dir;
  std::string head;
  std::set<std::string, std::less<>> pushed;
  std::string buffer;
};

// One local revision; an error ends the push.
base::Status sharePushEntry(const std::string& root, const Entry& entry, bool all, SharePushState& st,
                            PushReport& report) {
  if (entry.ID.empty()) return {};
  if (!all && entry.Working()) {
    report.SkippedWorking++;
    return {};
  }
  // pushed grows during the loop, so a second local entry with the same id also lands here instead
  // of getting a second record.
  if (st.pushed.contains(entry.ID)) {
    report.AlreadyThere++;
    return {};
  }
  // Tested before ShareEntryPath turns the id into a path. The refusal goes into the report and
  // the push continues with the next entry.
  if (!IsStoreRevisionID(entry.ID)) {
    report.Failed.push_back(fmt::format("{} ({})", ShortID(entry.ID), shareBadID(entry.ID)));
    return {};
  }
  auto payload = payloadFor(root, entry);
  if (!payload) {
    // Trouble reading one entry's contents is reported and skipped, whereas a failure to encode or
    // write, below, ends the push.
    if (payload.error().is(kErrContentsGone)) {
      report.HeaderOnly.push_back(ShortID(entry.ID));
    } else {
      report.Failed.push_back(fmt::format("{} ({})", ShortID(entry.ID), payload.error()));
    }
    return {};
  }
  auto encoded = Encode(*payload);
  if (!encoded) return encoded.error();
  // The entry is written before its record is buffered. When the file is already there the result
  // is false and NewPayloads stays as it was, but this source still gets its own record.
  auto written = writeShareEntry(ShareEntryPath(st.dir, entry.ID), *encoded);
  if (!written) return written.error();
  if (*written) report.NewPayloads++;

  auto line = shareRecordLine(shareRevisionRecord(entry, st.head, *encoded),
                              fmt::format("encoding chain record for {}", ShortID(entry.ID)));
  if (!line) return line.error();
  st.buffer.append(*line).push_back('\n');
  // The hash covers the line without its line feed. It moves only after the record above has used
  // the old head as its Prev.
  st.head = ShareRecordHash(*line);
  st.pushed.insert(entry.ID);
  report.Pushed++;
  return {};
}

// ---- pull ----

facts::Receipt shareReceipt(const SharePayload& p, const ShareRecord& record) {
  // Rebuilds a receipt from what a payload carries: time and git come from the chain record, and
  // the two counts from the lines themselves. Providers come back with their names only.
  facts::Receipt r;
  r.snapshot_id = p.ID;
  r.tarvo_version = p.Meta.TarvoVersion;
  r.extractor_version = p.Meta.ExtractorVersion;
  r.generated_at = record.At;
  r.repo_path = p.Repo;
  r.git = record.Git;
  // The record may come from another machine's chain, so it is scrubbed on this side too.
  scrubRemote(r.git);
  r.extractors = p.Meta.Extractors;
  r.explainers = p.Meta.Explainers;
  r.renderers = p.Meta.Renderers;
  for (const std::string& name : p.Meta.ProvidersRan) {
    facts::ProviderRecord pr;
    pr.name = name;
    r.providers.push_back(std::move(pr));
  }
  r.config_hash = p.Meta.ConfigHash;
  r.ignore_glob_hash = p.Meta.IgnoreGlobHash;
  r.fact_count = static_cast<int64_t>(p.FactLines.size());
  r.insight_count = static_cast<int64_t>(p.InsightLines.size());
  return r;
}

// The ids of records, in order, without repeats.
std::vector<std::string> shareDistinctIDs(const std::vector<ShareRecord>& records) {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  for (const ShareRecord& r : records) {
    if (seen.insert(r.ID).second) out.push_back(r.ID);
  }
  return out;
}

// ---- shared gc ----

std::vector<ShareRecord> shareDedupByID(std::vector<ShareRecord> records) {
  // Keeps the first record of each id in order, so a, b, a becomes a, b. The predicate captures
  // seen by reference, so copies of it made by the algorithm share one set.
  std::set<std::string, std::less<>> seen;
  std::erase_if(records, [&](const ShareRecord& r) { return !seen.insert(r.ID).second; });
  return records;
}

// Every id a collection would stat or delete must be of the store's form;
// a foreign one fails the whole collection before anything is written.
base::Status shareCheckIDs(const Share& share) {
  for (const ShareRecord& r : share.Records) {
    // Only revision records that name a repository are tested; the others are passed over.
    if (r.Kind != "revision" || r.Repo.empty() || IsStoreRevisionID(r.ID)) continue;
    return base::Error(fmt::format("{}:{}: {}", ShareChainPath(share.Dir, r.Source), r.Line, shareBadID(r.ID)));
  }
  return {};
}

// Sorts one repository's distinct revisions into kept and removable, adding to a report shared by
// all repositories. It deletes nothing itself.
void shareCollectRepo(const Share& share, const std::string& repo, const SharedGCOptions& opts,
                      SharedGCReport& report) {
  const std::vector<ShareRecord> records = shareDedupByID(share.RevisionsFor(repo));
  report.Revisions += static_cast<int64_t>(records.size());
  const auto n = static_cast<int64_t>(records.size());
  for (int64_t i = 0; i < n; i++) {
    const ShareRecord& r = records[static_cast<size_t>(i)];
    // Counts from the end, so records must be ordered oldest first. With n = 5 and KeepLast = 2,
    // indexes 3 and 4 are kept.
    bool kept = opts.KeepLast > 0 && i >= n - opts.KeepLast;
    if (opts.KeepSince) {
      const auto at = base::parse_rfc3339(r.At);
      // Either rule is enough to keep a revision. A time that does not parse is kept too, since
      // its age is unknown, and a time equal to KeepSince is kept.
      kept = kept || !at || *at >= *opts.KeepSince;
    }
    struct stat st{};
    // An entry that cannot be found on disk counts as kept, because there is nothing to delete or
    // record. The same stat supplies the size added to Bytes below.
    if (kept || ::stat(ShareEntryPath(share.Dir, r.ID).c_str(), &st) != 0) {
      report.Kept++;
      continue;
    }
    report.Removals.push_back({.ID = r.ID, .Repo = r.Repo, .At = r.At, .Source = r.Source, .Bytes = st.st_size});
    report.Bytes += st.st_size;
  }
}

// One prune record per repository with removals, linked from head.
base::Result<std::string> sharePruneLines(const SharedGCReport& report, std::string head, const std::string& now) {
  std::string buffer;
  size_t i = 0;
  // Relies on Removals being grouped by repository, which SharedGC ensures by collecting one at a
  // time. Removals from repositories A, A, B give two records: one with two ids, then one with a
  // single id whose Prev is the first one's hash.
  while (i < report.Removals.size()) {
    ShareRecord r;
    r.Prev = head;
    r.Kind = "prune";
    r.Repo = report.Removals[i].Repo;
    r.At = now;
    r.Policy = report.Policy;
    for (; i < report.Removals.size() && report.Removals[i].Repo == r.Repo; i++) {
      r.Pruned.push_back(report.Removals[i].ID);
    }
    // Orders the ids in the record only; the report keeps its own order.
    std::sort(r.Pruned.begin(), r.Pruned.end());
    auto line = shareRecordLine(r, "encoding prune record");
    if (!line) return line.error();
    buffer.append(*line).push_back('\n');
    head = ShareRecordHash(*line);
  }
  return buffer;
}

// Runs after the prune records are appended. An entry already gone is accepted; any other failure
// stops here, with the remaining entries still on disk and the records already in the chain.
base::Status shareDeleteRemovals(const SharedGCReport& report) {
  for (const SharedGCRemoval& r : report.Removals) {
    const std::string path = ShareEntryPath(report.Dir, r.ID);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return base::Error::wrap(fmt::format("removing pruned entry {}", ShortID(r.ID)),
                               base::Error::from_errno("remove", path, errno));
    }
    crashPoint("pruned entry removed");
  }
  return {};
}

int64_t shareRemoveStaleTemps(const std::string& dir, std::chrono::system_clock::time_point now) {
  const auto is_temp = [](std::string_view name) {
    return name.starts_with(".tmp-") || name.starts_with("format.tmp-");
  };
  int64_t removed = 0;
  for (const std::string& d : {dir, dir + "/entries", dir + "/chains"}) {
    // The age cutoff spares recent temporaries, which may belong to a write still in progress.
    removed += static_cast<int64_t>(base::remove_stale_entries(d, is_temp, now - base::kStaleTempAge).size());
  }
  return removed;
}

// Whether an applied collection can take the chain's lock without leaving
// a lock file in a directory that is no store: the marker and the chains
// directory must be there (otherwise the opening fails or finds nothing).
bool shareLockable(const std::string& dir) {
  struct stat st{};
  // The conditions run left to right, so S_ISDIR looks at the result for chains, the last stat to
  // fill st.
  return ::stat((dir + "/format").c_str(), &st) == 0 && ::stat((dir + "/chains").c_str(), &st) == 0 &&
         S_ISDIR(st.st_mode);
}

}  // namespace

void setSplitChainAppendForTesting(bool split) { shareSplitAppend() = split; }

// Makes text usable as part of a chain or anchor file name. "é/1" becomes "__1": the two bytes of
// é give one underscore and the slash gives another.
std::string sanitizeSource(std::string_view raw) {
  std::string out;
  for (size_t i = 0; i < raw.size();) {
    const auto c = static_cast<unsigned char>(raw[i]);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
    if (plain) {
      out.push_back(static_cast<char>(c));
      i++;
      continue;
    }
    // One "_" per character: skip the continuation bytes of a UTF-8 rune.
    out.push_back('_');
    i++;
    // Bytes from 0xC0 up start a multi-byte character. A continuation byte with no lead before it
    // gets an underscore of its own.
    if (c >= 0xC0) {
      while (i < raw.size() && (static_cast<unsigned char>(raw[i]) & 0xC0) == 0x80) i++;
    }
  }
  // "." and ".." pass the character test but name directories, so they share the fallback used for
  // empty input.
  if (out.empty() || out == "." || out == "..") return "machine";
  return out;
}

// Returns the id recorded in the home directory, or makes and records one. A recorded id is
// trimmed and sanitized again on each read, so a blank file yields "machine".
base::Result<std::string> SourceID() {
  auto home = base::home_dir();
  if (!home) return home.error();  // already "resolving home dir: ..."

  const std::string dir = *home + "/.tarvo";
  const std::string path = dir + "/source";
  if (auto text = base::read_regular_file(path, kShareMarkerLimit)) return sanitizeSource(shareTrimSpace(*text));

  // The buffer is zeroed and one byte is held back, so the name stays terminated even if it is cut
  // short. On failure the empty name becomes "machine" in sanitizeSource.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  unsigned char random[4];
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    return base::Error::wrap("generating a source id", base::Error::from_errno("getrandom", errno ? errno : EIO));
  }
  // Four random bytes add eight hex digits, so machines that share a host name still get separate
  // chains.
  const std::string id =
      fmt::format("{}-{}", sanitizeSource(host),
                  base::hex_encode(std::string_view(reinterpret_cast<const char*>(random), sizeof random)));
  if (auto s = base::make_dirs(dir, 0755); !s) return base::Error::wrap(fmt::format("creating {}", dir), s.error());
  if (auto s = shareStage(dir, ".tmp-source-", path, id + "\n", ""); !s) {
    return base::Error::wrap(fmt::format("recording the source id in {}", path), s.error());
  }
  return id;
}

// Can be run again on an existing store. The marker is written last, so the directories are in
// place before the store declares its format.
base::Status initShare(const std::string& dir) {
  for (const std::string& d : {dir, dir + "/entries", dir + "/chains"}) {
    if (auto s = shareMakeDir(d); !s) return s;
  }
  // Made above, or there already: a link in their place would have every
  // write follow it out of the store.
  if (auto s = checkShareDirs(dir); !s) return s;
  const std::string marker = dir + "/format";
  // A marker with a different format is an error and stays as it is; surrounding blanks are
  // ignored in the comparison.
  if (auto text = base::read_regular_file(marker, kShareMarkerLimit)) {
    const std::string_view found = shareTrimSpace(*text);
    if (found != kShareFormat) return UnknownShareFormatError{dir, std::string(found)}.Error();
    return {};
  } else if (!text.error().is(base::ErrorKind::NotFound)) {
    // Never replace a marker that is there but unreadable.
    return base::Error::wrap(fmt::format("reading the store format marker in {}", dir), text.error());
  }
  // Staged, so a kill never leaves an empty marker that would read as an
  // unknown format and lock the team out.
  auto s = shareStage(dir, "format.tmp-", marker, fmt::format("{}\n", kShareFormat), "");
  if (!s) {
    // The verb is chosen from the wording of the staging error, so a change to the "open " prefix
    // in those messages changes this one.
    const bool creating = s.error().message().starts_with("open ");
    return base::Error::wrap(fmt::format("{} {}", creating ? "creating" : "writing", marker), s.error());
  }
  return {};
}

// Loads an entry's stored lines and repacks them for the store. An entry without a blob gives
// kErrContentsGone, which sharePushEntry reports as header only.
base::Result<SharePayload> payloadFor(const std::string& root, const Entry& entry) {
  if (!entry.Blob) return kErrContentsGone;
  auto lines = LoadLines(root, entry.Blob->Segment, entry.Blob->Member);
  if (!lines) return lines.error();
  const facts::Receipt& receipt = lines->Last.Receipt;
  // Segment and member are only a position, so the receipt's id confirms that the lines found
  // there belong to this entry. A receipt without an id cannot be compared and is accepted.
  if (!receipt.snapshot_id.empty() && receipt.snapshot_id != entry.ID) {
    return base::Error(fmt::format("stored contents belong to {}, not {} — the local segment numbering has been disturbed",
                                   ShortID(receipt.snapshot_id), ShortID(entry.ID)));
  }
  SharePayload p;
  p.ID = entry.ID;
  p.Repo = entry.Repo;
  p.Epoch = entry.Epoch;
  p.FactsHash = lines->Last.FactsHash;
  p.Meta.TarvoVersion = receipt.tarvo_version;
  p.Meta.ExtractorVersion = receipt.extractor_version;
  p.Meta.ConfigHash = receipt.config_hash;
  p.Meta.IgnoreGlobHash = receipt.ignore_glob_hash;
  // An absent list and an empty one become the same thing in the payload.
  p.Meta.Extractors = receipt.extractors.value_or(facts::StringList{});
  p.Meta.Explainers = receipt.explainers.value_or(facts::StringList{});
  p.Meta.Renderers = receipt.renderers;
  p.Meta.ProvidersRan = facts::RanProviders(receipt.providers).value_or(facts::StringList{});
  p.FactLines = std::move(lines->FactLines);
  p.InsightLines = std::move(lines->InsightLines);
  return p;
}

// Returns true when it wrote the entry and false when one was already there, which is left
// unchanged. The bytes are staged under a temporary name first, so a partial write is not left
// under the entry's own name.
base::Result<bool> writeShareEntry(const std::string& path, std::string_view bytes) {
  if (shareExists(path)) return false;
  auto gz = gzipCompress(bytes);
  if (!gz) return base::Error::wrap("compressing shared entry", gz.error());
  const std::string parent = base::path::dir(path);
  if (auto s = shareMakeDir(parent); !s) return s.error();
  static constexpr StageMessages kEntryMessages{
      .staging = "staging shared entry in {}",
      .writing = "writing shared entry",
      .closing = "closing shared entry",
      .publishing = "publishing shared entry",
  };
  if (auto s = stageFile(parent, ".tmp-entry-", path, *gz, 0644, kEntryMessages, "shared entry staged"); !s) {
    return s.error();
  }
  return true;
}

// The caller should hold the chain's lock, since the repair may truncate the file, and should pass
// whole lines ending in a line feed. The repair comes first so that new records do not run on from
// a broken last line.
base::Status appendChain(const std::string& path, std::string_view bytes) {
  auto fd = shareOpenChain(path);
  if (!fd) return base::Error::wrap(fmt::format("opening {}", path), fd.error());
  base::Status s = shareRepairTail(*fd, path);
  if (s) {
    if (shareSplitAppend()) {
      // Splits at half the length, so 11 bytes go out as 5 and 6, with a crash point between that
      // leaves a torn line to repair.
      s = shareWriteAll(*fd, bytes.substr(0, bytes.size() / 2), path);
      if (s) crashPoint("chain append half written");
      if (s) s = shareWriteAll(*fd, bytes.substr(bytes.size() / 2), path);
    } else {
      s = shareWriteAll(*fd, bytes, path);
    }
  }
  if (!s) {
    ::close(*fd);
    return base::Error::wrap(fmt::format("appending to {}", path), s.error());
  }
  // Checked because some file systems report a failed write only at close.
  if (::close(*fd) != 0) {
    return base::Error::wrap(fmt::format("closing {}", path), base::Error::from_errno("close", path, errno));
  }
  return {};
}

// The first 12 hex digits of the directory's hash tell stores apart under one root. The hash
// covers the string as given, so "/s" and "/s/" have separate anchors.
std::string anchorPath(std::string_view root, std::string_view dir, std::string_view source) {
  return fmt::format("{}/share-state/{}-{}.head", root, base::sha256_hex(dir).substr(0, 12), source);
}

// Looks for the anchor anywhere in this source's chain, not just at its head. The chain may have
// grown since: SharedGC appends prune records without moving the anchor, and a push can stop
// between its append and its anchor write. With no anchor to read there is nothing to compare, and
// the push goes ahead.
base::Status checkPushAnchor(const Share& share, const std::string& root, const std::string& dir,
                             std::string_view source) {
  auto text = base::read_regular_file(anchorPath(root, dir, source), kShareMarkerLimit);
  if (!text) return {};
  const std::string_view anchor = shareTrimSpace(*text);
  if (anchor.empty()) return {};
  for (const ShareRecord& r : share.Records) {
    if (r.Source == source && r.Hash == anchor) return {};
  }
  return base::Error(fmt::format(
      "this machine last pushed chain record {} to {}, and the store's chain for {} no longer contains it — the "
      "chain was truncated or rewritten. Refusing to push onto it; run `history verify {}` and repair the store "
      "first",
      ShortID(anchor), dir, source, dir));
}

// Kept under the local root rather than in the store, so that rewriting the store does not change
// it.
base::Status writePushAnchor(const std::string& root, const std::string& dir, std::string_view source,
                             std::string_view head) {
  const std::string path = anchorPath(root, dir, source);
  const std::string state = base::path::dir(path);
  if (auto s = base::make_dirs(state, 0755); !s) return base::Error::wrap(fmt::format("creating {}", state), s.error());
  return shareStage(state, ".tmp-head-", path, fmt::format("{}\n", head), "");
}

// Local history is read before the store is touched, so a failure there creates nothing. Entries
// are pushed in time order, which is the order their records take in the chain.
base::Result<PushReport> Push(const std::string& root, const std::string& dir, std::string_view source, bool all) {
  auto local = Read(root);
  if (!local) return local.error();
  const std::vector<Entry> entries = SortedByTime(*local);
  auto src = shareSettleSource(source);
  if (!src) return src.error();
  PushReport report;
  report.Dir = dir;
  report.Source = *src;

  // Comes before the lock because the chain being locked lives in a directory made here.
  if (auto s = initShare(dir); !s) return s.error();
  // The head and the ids already pushed are read under the lock, so two
  // pushes of one source never link two records to one head.
  const std::string chain = ShareChainPath(dir, *src);
  auto lock = shareLockChain(chain);
  if (!lock) return lock.error();
  auto share = OpenShare(dir);
  if (!share) return share.error();
  if (auto s = checkPushAnchor(*share, root, dir, *src); !s) return s.error();

  SharePushState st;
  st.dir = dir;
  if (auto it = share->Heads.find(*src); it != share->Heads.end()) st.head = it->second;
  // Only this source's records count, so a revision another machine pushed still gets a record in
  // this chain.
  for (const ShareRecord& r : share->Records) {
    if (r.Kind == "revision" && r.Source == *src) st.pushed.insert(r.ID);
  }
  for (const Entry& e : entries) {
    if (auto s = sharePushEntry(root, e, all, st, report); !s) return s.error();
  }
  // Stopping here leaves entries that no new record names. The next push finds them present and
  // adds only the records.
  crashPoint("shared entries written");
  if (!st.buffer.empty()) {
    if (auto s = appendChain(chain, st.buffer); !s) return s.error();
  }
  // Written last: stopping after the append leaves an anchor for an older record that the chain
  // still holds, while the reverse order could leave one the chain lacks and make the next push
  // refuse. An empty head gives a blank anchor, which checkPushAnchor accepts.
  if (auto s = writePushAnchor(root, dir, *src, st.head); !s) return s.error();
  return report;
}

base::Result<std::string> pullRepo(const std::vector<Entry>& local, const Share& share, std::string_view repo) {
  return UnionRepo(local, &share, repo);
}

// Each record ends as already local, beyond the keep, pruned, a gap or pulled. Other payload
// errors end the pull, and revisions appended before that stay in local history.
base::Result<PullReport> Pull(const std::string& root, const std::string& dir, std::string_view repo,
                              const PullOptions& opts) {
  // One teammate's damaged chain does not keep everyone else's revisions
  // out: that source is left out with a warning, as verify lists it.
  auto share = OpenShareSkippingBroken(dir);
  if (!share) return share.error();
  for (const std::string& why : share->Skipped) {
    base::logf("[history] warning: pull skips a source whose chain does not read: {}", why);
  }
  auto read = Read(root);
  // A machine with no history yet starts from an empty list, so a first pull works; other read
  // errors stop it.
  if (!read && !read.error().is(kErrNoHistory)) return read.error();
  const std::vector<Entry> local = read ? std::move(*read) : std::vector<Entry>{};
  auto which = pullRepo(local, *share, repo);
  if (!which) return which.error();
  PullReport report;
  report.Dir = dir;
  report.Repo = *which;
  report.SkippedSources = share->Skipped;

  std::set<std::string, std::less<>> have;
  for (const Entry& e : local) have.insert(e.ID);
  const std::vector<ShareRecord> records = share->RevisionsFor(*which);
  // Importing more than the revision keep would only have the append drop
  // the oldest again, and the next pull redo them: take the newest K.
  std::set<std::string, std::less<>> older;
  const std::vector<std::string> ids = shareDistinctIDs(records);
  const int64_t keep = opts.Keep.revisionKeep();
  // The ids are taken as oldest first. With 5 ids and a keep of 3, the first two go into older; a
  // negative keep sets no bound and a keep of 0 holds back every id.
  if (keep >= 0 && static_cast<int64_t>(ids.size()) > keep) {
    older.insert(ids.begin(), ids.end() - keep);
  }
  std::set<std::string, std::less<>> beyond;

  for (const ShareRecord& r : records) {
    if (have.contains(r.ID)) {
      report.AlreadyLocal++;
      continue;
    }
    if (older.contains(r.ID)) {
      // A set, so an id recorded by several sources counts once in BeyondKeep, while AlreadyLocal
      // counts records.
      beyond.insert(r.ID);
      continue;
    }
    auto payload = share->LoadPayload(r.ID);
    if (!payload) {
      // Pruned and gap entries are listed and passed over, so one absent payload does not stop the
      // rest.
      if (payload.error().is(kErrPruned)) {
        report.Pruned.push_back(ShortID(r.ID));
        continue;
      }
      if (payload.error().is(kErrGap)) {
        report.Gaps.push_back(ShortID(r.ID));
        continue;
      }
      return payload.error();
    }
    Entry entry = share->EntryFor(r);
    scrubRemote(entry.Git);
    std::optional<Contents> contents;
    // Without Blobs only the entry is appended. The payload has been loaded either way, so pruned
    // revisions and gaps are still reported.
    if (opts.Blobs) {
      contents = Contents{.FactLines = payload->FactLines,
                          .InsightLines = payload->InsightLines,
                          .Receipt = shareReceipt(*payload, r),
                          .SharedFactLines = nullptr};
    }
    auto appended = Append(root, std::move(entry), opts.Keep, contents, opts.BlobKeep);
    if (!appended) return appended.error();
    if (*appended) {
      // Lets a later record of the same id, from another source, count as already local.
      have.insert(r.ID);
      report.Pulled++;
    }
  }
  report.BeyondKeep = static_cast<int64_t>(beyond.size());
  return report;
}

// The text goes into the report and into each prune record. KeepLast = 5 with no KeepSince gives
// "keep-last 5"; with both set they are joined by a comma.
std::string SharedGCOptions::Policy() const {
  std::vector<std::string> parts;
  if (KeepLast > 0) parts.push_back(fmt::format("keep-last {}", KeepLast));
  if (KeepSince) parts.push_back("keep-since " + base::format_rfc3339_utc(*KeepSince));
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

// Without Apply it returns the planned removals and leaves the store's entries and chains as they
// were. With Apply it also clears stale temporaries, appends prune records to the collecting
// source's chain, whoever pushed the revisions, and then deletes.
base::Result<SharedGCReport> SharedGC(const std::string& dir, const SharedGCOptions& opts) {
  SharedGCReport report;
  report.Dir = dir;
  report.Policy = opts.Policy();
  report.Applied = opts.Apply;
  // With neither rule set, every revision found on disk would be selected for removal.
  if (opts.KeepLast <= 0 && !opts.KeepSince) {
    return base::Error("shared gc needs a retention policy: --keep-last or --keep-since");
  }
  auto src = shareSettleSource(opts.Source);
  if (!src) return src.error();
  // An applied collection reads the head under the lock it appends under.
  const std::string chain = ShareChainPath(dir, *src);
  // Declared outside the branch so that the lock lasts through the append and the deletions.
  filelock::Lock lock;
  if (opts.Apply && shareLockable(dir)) {
    auto taken = shareLockChain(chain);
    if (!taken) return taken.error();
    lock = std::move(*taken);
  }
  auto share = OpenShare(dir);
  if (!share) return share.error();
  if (auto s = shareCheckIDs(*share); !s) return s.error();
  for (const std::string& repo : share->Repos()) shareCollectRepo(*share, repo, opts, report);
  if (!opts.Apply) return report;
  // One instant serves both the temporaries' cutoff and the time in the prune records.
  const auto now = opts.Now.value_or(std::chrono::system_clock::now());
  report.StaleTemps = shareRemoveStaleTemps(dir, now);
  if (report.Removals.empty()) return report;

  std::string head;
  if (auto it = share->Heads.find(*src); it != share->Heads.end()) head = it->second;
  auto lines = sharePruneLines(report, head, base::format_rfc3339_utc(now));
  if (!lines) return lines.error();
  // Goes before the deletions, so that a removed entry has a record that explains its absence; the
  // reverse order could leave entries missing with no reason in any chain.
  if (auto s = appendChain(chain, *lines); !s) return s.error();
  crashPoint("prune records appended");
  if (auto s = shareDeleteRemovals(report); !s) return s.error();
  return report;
}

}  // namespace tarvo::history
