// The shared history store: a plain directory a team shares, holding one
// hash-linked chain file of records per machine and one gzip payload per
// stored revision. Readers open it as a picture of the directory at that
// moment and read payloads on demand; nothing here writes to it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/facts/snapshot.h"
#include "pkg/history/history.h"

namespace tarvo::history {

// The text of the store's format marker.
inline constexpr std::string_view kShareFormat = "shared-history/1";

// "no shared history store": the directory has no format marker. The
// opening error wraps it with the directory's name.
inline const base::ErrorTag kErrNoSharedStore{"no shared history store"};
// A revision's payload is gone and a prune record says retention removed it.
inline const base::ErrorTag kErrPruned{"revision pruned from the shared store"};
// A revision's payload is gone and nothing accounts for it.
inline const base::ErrorTag kErrGap{"revision missing from the shared store"};
// A stored payload fails one of its checks, or its id cannot name a file.
inline const base::ErrorTag kErrTampered{"shared payload tampered"};
// The store declares a format this build does not read.
inline const base::ErrorTag kErrUnknownShareFormat{"unknown shared store format"};

// One line of a chain file. Keys written in field order.
struct ShareRecord {
  std::string Prev;                         // "prev", always: link hash of the line before ("" first)
  std::string Kind;                         // "kind", always: "revision" or "prune"
  std::string Repo;                         // "repo", when not empty
  std::string ID;                           // "id", when not empty (revisions)
  std::string Payload;                      // "payload", when not empty: digest of the entry's JSON
  std::string At;                           // "at", when not empty: RFC 3339
  std::optional<facts::GitInfo> Git;        // "git", when present
  std::string Epoch;                        // "epoch", when not empty
  std::optional<history::Summary> Summary;  // "summary", when present
  std::vector<std::string> Pruned;          // "pruned", when not empty (prunes), sorted
  std::string Policy;                       // "policy", when not empty (prunes)

  // Never written: where the record was read.
  std::string Source;  // the chain's source id
  std::string Hash;    // the link hash of the record's own line
  int64_t Line = 0;    // its line number in the chain file, from 1, blank lines counted
};

// The provenance a payload carries; each key left out when empty.
struct ShareMeta {
  std::string TarvoVersion;               // "tarvo_version"
  std::string ExtractorVersion;           // "extractor_version"
  std::string ConfigHash;                 // "config_hash"
  std::string IgnoreGlobHash;             // "ignore_glob_hash"
  std::vector<std::string> Extractors;    // "extractors"
  std::vector<std::string> Explainers;    // "explainers"
  std::vector<std::string> Renderers;     // "renderers"
  std::vector<std::string> ProvidersRan;  // "providers_ran"
};

// The stored contents of one revision (an entry file, uncompressed).
struct SharePayload {
  std::string ID;                         // "id"
  std::string Repo;                       // "repo"
  std::string Epoch;                      // "epoch"
  std::string FactsHash;                  // "facts_hash": HashLines of FactLines
  ShareMeta Meta;                         // "meta"
  std::vector<std::string> FactLines;     // "fact_lines", always (null reads as empty)
  std::vector<std::string> InsightLines;  // "insight_lines", when not empty
};

// A problem a tolerant opening met in a chain.
struct ChainBreak {
  std::string Source;
  int64_t Line = 0;  // 0: the chain file as a whole does not read
  std::string Detail;
};

// The most bytes a reader takes of the store's files, which anyone with
// write access to it may have replaced: its format marker, one chain file
// (hundreds of thousands of records) and one entry file (a compressed
// payload; a snapshot of a million facts compresses to tens of megabytes).
// Each is read only as a regular file, no link followed and no FIFO waited
// on, and a larger one is refused by its size before it is read.
inline constexpr size_t kShareMarkerLimit = size_t{4} << 10;
inline constexpr size_t kShareChainLimit = size_t{256} << 20;
inline constexpr size_t kShareEntryLimit = size_t{1} << 30;

// Whether the store's directories are its own: "entries" and "chains",
// where they exist, real directories rather than links that could lead a
// reader or a writer out of the store. The error names the one that is not.
base::Status checkShareDirs(const std::string& dir);

// A revision whose payload retention removed; Error() tests as kErrPruned.
struct PrunedError {
  std::string ID;
  std::string Source;  // of the prune record
  std::string At;
  std::string Policy;

  std::string Message() const;
  base::Error Error() const;
};

// A revision whose payload is missing without a prune record; Error() tests
// as kErrGap.
struct GapError {
  std::string ID;
  std::string Source;  // of the revision record
  std::string Dir;     // the store directory

  std::string Message() const;
  base::Error Error() const;
};

// A revision whose stored payload fails a check (digest, identity, facts
// hash, or an id not of the form the store writes); Error() tests as
// kErrTampered.
struct TamperError {
  std::string ID;
  std::string Detail;

  std::string Message() const;
  base::Error Error() const;
};

// A marker that names another format; Error() tests as kErrUnknownShareFormat.
struct UnknownShareFormatError {
  std::string Dir;
  std::string Format;  // the marker's trimmed text

  std::string Message() const;
  base::Error Error() const;
};

// One finding of a verification.
struct ShareProblem {
  std::string Kind;    // "chain-break", "divergent", "gap", "tampered", "damaged"
  std::string Source;  // source id or empty
  int64_t Line = 0;    // 0 when not about a line
  std::string ID;      // revision id or empty
  std::string Detail;
};

struct ShareVerifyReport {
  std::string Dir;
  std::vector<std::string> Sources;
  int64_t Revisions = 0;  // distinct revision ids
  int64_t Verified = 0;
  int64_t Pruned = 0;
  std::vector<ShareProblem> Problems;

  bool Clean() const { return Problems.empty(); }
};

// A payload as read from its entry file, with the uncompressed bytes its
// digest covers.
struct ReadPayload {
  SharePayload Payload;
  std::string Bytes;
};

// An opened store.
struct Share {
  std::string Dir;
  std::vector<std::string> Sources;  // sorted bytewise
  // Every accepted record: chains in file-name order, each in line order
  // (the store order).
  std::vector<ShareRecord> Records;
  std::map<std::string, std::string, std::less<>> Heads;  // source id -> hash of its last record
  std::vector<ChainBreak> Breaks;                         // only from a tolerant opening
  // Only from OpenShareSkippingBroken: why each left-out chain did not read
  // ("<path>:<line>: <detail>"), in file-name order.
  std::vector<std::string> Skipped;

  // The records of kind "revision", in store order.
  std::vector<ShareRecord> Revisions() const;
  // The revision records of repo (every repository's when repo is empty),
  // oldest first.
  std::vector<ShareRecord> RevisionsFor(std::string_view repo) const;
  // The distinct non-empty repositories of the revision records, sorted.
  std::vector<std::string> Repos() const;
  // The first revision record in store order with the id, or null.
  const ShareRecord* RecordFor(std::string_view id) const;
  // The first prune record in store order whose pruned list holds the id,
  // or null.
  const ShareRecord* PruneFor(std::string_view id) const;
  // The history entry a record stands for: identity, time, epoch, git and
  // summary copied, origin set to the record's source.
  Entry EntryFor(const ShareRecord& record) const;
  // The checked payload of a stored revision. A missing payload is a
  // PrunedError or GapError (tested as kErrPruned / kErrGap).
  base::Result<SharePayload> LoadPayload(std::string_view id) const;
  // The snapshot a revision record's payload holds.
  base::Result<std::shared_ptr<facts::Snapshot>> LoadSnapshot(const ShareRecord& record) const;
};

// Opens the store in dir, failing at the first malformed record or broken
// link; a directory without a format marker fails as kErrNoSharedStore.
base::Result<Share> OpenShare(const std::string& dir);
// Opens the store in dir without the sources whose chain file does not read
// strictly; Skipped says why of each. The store itself must still be one
// (its format marker).
base::Result<Share> OpenShareSkippingBroken(const std::string& dir);
// Opens the store tolerantly and checks every payload. An error only for a
// store that cannot be read at all.
base::Result<ShareVerifyReport> VerifyShare(const std::string& dir);

// Whether id has the exact form the store writes: "sha256:" and 64
// lowercase hex digits. Only such ids ever become file names.
bool IsStoreRevisionID(std::string_view id);
// <dir>/entries/sha256-<hex>.json.gz (an id without "sha256:" used whole).
// Callers check the id with IsStoreRevisionID first.
std::string ShareEntryPath(std::string_view dir, std::string_view id);
// <dir>/chains/<source>.jsonl
std::string ShareChainPath(std::string_view dir, std::string_view source);
// "sha256:" and the lowercase hex SHA-256 of the bytes; the two names say
// what is hashed (a payload's JSON, a chain line without its terminator).
std::string ShareDigest(std::string_view bytes);
std::string ShareRecordHash(std::string_view line);
// The deterministic compact JSON of a payload.
base::Result<std::string> Encode(const SharePayload& payload);
// One chain line of a record (compact JSON, no line feed); the in-memory
// fields are not written.
base::Result<std::string> EncodeRecord(const ShareRecord& record);
// A chain line decoded; Source, Hash and Line stay empty.
base::Result<ShareRecord> DecodeRecord(std::string_view line);
// Opens, inflates and decodes an entry file. A missing file gives the file
// system's not-found error as it is.
base::Result<ReadPayload> ReadSharePayload(const std::string& path);

// One chain file as read: its accepted records in line order, the hash of
// the last one ("" when none) and, when read tolerantly, its breaks.
struct ShareChain {
  std::vector<ShareRecord> Records;
  std::string Head;
  std::vector<ChainBreak> Breaks;
};

// The "\n" bytes of data, plus one for a last line without its "\n".
int64_t countLines(std::string_view data);
// Whether dir holds the marker of the format this build reads.
base::Status checkShareFormat(const std::string& dir);
// Reads the chain file at path of source. Strict: the first malformed record
// or broken link fails as "<path>:<line>: <detail>". Tolerant: each becomes a
// break and reading goes on. An unterminated last line that does not parse is
// an append cut short and is ignored either way.
base::Result<ShareChain> readChain(const std::string& path, std::string_view source, bool tolerant);
// How an opening meets a chain that does not read strictly: it fails, it
// notes each break and reads on (VerifyShare), or it leaves that source out.
enum class ChainFaults { kFail, kNote, kSkipSource };
// OpenShare, VerifyShare's opening or OpenShareSkippingBroken.
base::Result<Share> openShare(const std::string& dir, ChainFaults faults);
// The snapshot metadata of a payload recorded by record.
facts::SnapshotMeta shareMetaToSnapshotMeta(const SharePayload& payload, const ShareRecord& record);

// Whether record a sorts before record b: earlier time first, then by line
// within one source, by source id across sources.
bool recordBefore(const ShareRecord& a, const ShareRecord& b);

// -1, 0 or 1: two times compared as instants when both read as RFC 3339,
// otherwise as texts (equal texts equal, others bytewise).
int compareInstant(std::string_view a, std::string_view b);

}  // namespace tarvo::history
