/*
 * Reads, checks and encodes a shared store in which every source has its own hash-linked chain of
 * records and payloads lie in gzip files named by revision id. Opening checks the marker and the
 * directories first, then gathers the chains into one record list; the mode decides what a faulty
 * chain does. Queries scan that list, and loading a payload starts from its record, whose digest
 * the inflated file must match before it is decoded. Verification opens the store leniently, runs
 * the same load for the revisions on several threads and sorts the outcomes by the cause of their
 * errors.
 */
#include "pkg/history/share.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include "internal/base/format.h"
#include "internal/base/fs.h"
#include "internal/base/io.h"
#include "internal/base/json_simd.h"
#include "internal/base/json_writer.h"
#include "internal/base/path.h"
#include "internal/base/sha256.h"
#include "internal/base/utf8.h"
#include "pkg/history/blobs.h"
#include "pkg/history/entry_decode.h"
#include "pkg/history/gzip.h"
#include "pkg/history/patch.h"

namespace tarvo::history {
namespace {

constexpr std::string_view kShareRevisionKind = "revision";
constexpr std::string_view kSharePruneKind = "prune";
constexpr std::string_view kShareIDPrefix = "sha256:";
constexpr size_t kShareIDHexLength = 64;
constexpr std::string_view kShareMarkerName = "format";
// Chain lines are read whole; one longer than this is refused rather than
// letting a damaged file exhaust memory.
constexpr size_t kShareMaxLine = 16 << 20;
// A stored file that inflates past it is taken for tampering.
constexpr size_t kShareMaxPayloadBytes = kHistoryInflateLimit;

using ShareElement = simdjson::dom::element;

// The short form of a link hash, or "(chain start)" for the empty link.
std::string ShareShortOrNone(std::string_view hash) {
  return hash.empty() ? std::string("(chain start)") : ShortID(hash);
}

// ---- JSON decoding ----

base::Result<ShareElement> ParseShareObject(base::JsonDocParser& parser, std::string_view json) {
  // A simdjson element is a view into the parser that produced it, so the caller's parser must
  // outlive the element and must not parse another text while it is in use.
  auto doc = parser.parse(json);
  if (!doc.ok()) return doc.error();
  if (!doc->is_object()) {
    return base::Error("json: cannot unmarshal " + base::json_describe(*doc) + " into an object");
  }
  return *doc;
}

// Null for git or summary leaves the optional empty instead of holding default values, so
// EncodeRecord omits the member again. An unknown member is ignored.
base::Status DecodeShareRecordMember(std::string_view k, ShareElement x, ShareRecord& r) {
  if (k == "prev") return base::decode_field(x, k, r.Prev);
  if (k == "kind") return base::decode_field(x, k, r.Kind);
  if (k == "repo") return base::decode_field(x, k, r.Repo);
  if (k == "id") return base::decode_field(x, k, r.ID);
  if (k == "payload") return base::decode_field(x, k, r.Payload);
  if (k == "at") return base::decode_field(x, k, r.At);
  if (k == "git") {
    if (x.is_null()) {
      r.Git.reset();
      return {};
    }
    return DecodeEntryGitJSON(x, r.Git.emplace());
  }
  if (k == "epoch") return base::decode_field(x, k, r.Epoch);
  if (k == "summary") {
    if (x.is_null()) {
      r.Summary.reset();
      return {};
    }
    return DecodeEntrySummaryJSON(x, r.Summary.emplace());
  }
  if (k == "pruned") return DecodeEntryStrings(x, k, r.Pruned);
  if (k == "policy") return base::decode_field(x, k, r.Policy);
  return {};
}

// Takes the parser from outside so that readChain can use one for a whole chain instead of
// building one for each line.
base::Result<ShareRecord> DecodeShareRecordWith(base::JsonDocParser& parser, std::string_view line) {
  auto doc = ParseShareObject(parser, line);
  if (!doc.ok()) return doc.error();
  ShareRecord r;
  base::Status st = EachEntryMember(*doc, "", [&](std::string_view k, ShareElement x) {
    return DecodeShareRecordMember(k, x, r);
  });
  if (!st) return st.error();
  return r;
}

base::Status DecodeShareMeta(ShareElement e, ShareMeta& m) {
  return EachEntryMember(e, "meta", [&](std::string_view k, ShareElement x) -> base::Status {
    if (k == "tarvo_version") return base::decode_field(x, k, m.TarvoVersion);
    if (k == "extractor_version") return base::decode_field(x, k, m.ExtractorVersion);
    if (k == "config_hash") return base::decode_field(x, k, m.ConfigHash);
    if (k == "ignore_glob_hash") return base::decode_field(x, k, m.IgnoreGlobHash);
    if (k == "extractors") return DecodeEntryStrings(x, k, m.Extractors);
    if (k == "explainers") return DecodeEntryStrings(x, k, m.Explainers);
    if (k == "renderers") return DecodeEntryStrings(x, k, m.Renderers);
    if (k == "providers_ran") return DecodeEntryStrings(x, k, m.ProvidersRan);
    return {};
  });
}

base::Result<SharePayload> DecodeSharePayload(std::string_view json) {
  base::JsonDocParser parser;
  auto doc = ParseShareObject(parser, json);
  if (!doc.ok()) return doc.error();
  SharePayload p;
  base::Status st = EachEntryMember(*doc, "", [&](std::string_view k, ShareElement x) -> base::Status {
    if (k == "id") return base::decode_field(x, k, p.ID);
    if (k == "repo") return base::decode_field(x, k, p.Repo);
    if (k == "epoch") return base::decode_field(x, k, p.Epoch);
    if (k == "facts_hash") return base::decode_field(x, k, p.FactsHash);
    if (k == "meta") return DecodeShareMeta(x, p.Meta);
    if (k == "fact_lines") return DecodeEntryStrings(x, k, p.FactLines);
    if (k == "insight_lines") return DecodeEntryStrings(x, k, p.InsightLines);
    return {};
  });
  if (!st) return st.error();
  return p;
}

// ---- JSON encoding ----

void WriteShareStrings(base::JsonWriter& w, std::string_view key, const std::vector<std::string>& list) {
  w.key(key);
  base::write_strings(w, list, true);
}

// An empty list leaves no member at all, so after decoding it cannot be told from a list that was
// never set.
void WriteShareStringsOmitEmpty(base::JsonWriter& w, std::string_view key, const std::vector<std::string>& list) {
  if (!list.empty()) WriteShareStrings(w, key, list);
}

void WriteShareMeta(base::JsonWriter& w, const ShareMeta& m) {
  w.begin_object();
  w.field_omitempty("tarvo_version", m.TarvoVersion);
  w.field_omitempty("extractor_version", m.ExtractorVersion);
  w.field_omitempty("config_hash", m.ConfigHash);
  w.field_omitempty("ignore_glob_hash", m.IgnoreGlobHash);
  WriteShareStringsOmitEmpty(w, "extractors", m.Extractors);
  WriteShareStringsOmitEmpty(w, "explainers", m.Explainers);
  WriteShareStringsOmitEmpty(w, "renderers", m.Renderers);
  WriteShareStringsOmitEmpty(w, "providers_ran", m.ProvidersRan);
  w.end_object();
}

// ---- Opening ----

base::Status ShareListChains(const std::string& chains_dir, std::vector<std::string>& names, bool& missing) {
  namespace fs = std::filesystem;
  missing = false;
  std::error_code ec;
  // The error_code form keeps a failed open from throwing. A missing directory counts as success
  // with no names.
  fs::directory_iterator it(chains_dir, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) {
      missing = true;
      return {};
    }
    return base::Error::wrap(fmt::format("listing {}", chains_dir),
                             base::Error::from_errno("open", chains_dir, ec.value()));
  }
  // A failed increment also moves the iterator to the end, so the loop can stop before all names
  // were seen; the check after it turns that into an error.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // A separate code, so that failing to find an entry's type does not look like a failed
    // listing. In that case is_directory gives false and the name is kept for readChain to open.
    std::error_code kind_ec;
    if (it->is_directory(kind_ec) || !name.ends_with(".jsonl")) continue;
    names.push_back(name);
  }
  if (ec) {
    return base::Error::wrap(fmt::format("listing {}", chains_dir),
                             base::Error::from_errno("readdirent", chains_dir, ec.value()));
  }
  // Directory order is unspecified; sorting fixes the order of the records, and with it which
  // record RecordFor finds first.
  std::sort(names.begin(), names.end());
  return {};
}

// "%s by %s" for each distinct payload digest of an id's records, in the
// order first seen.
std::vector<std::string> divergentPayloads(const std::vector<const ShareRecord*>& records) {
  // Digests A, A, B give two items, each naming the first source that had the digest. VerifyShare
  // calls an id divergent when there is more than one item.
  std::vector<std::string> seen;
  std::vector<std::string> out;
  for (const ShareRecord* r : records) {
    if (std::find(seen.begin(), seen.end(), r->Payload) != seen.end()) continue;
    seen.push_back(r->Payload);
    out.push_back(fmt::format("{} by {}", ShortID(r->Payload), r->Source));
  }
  return out;
}

// How many payloads a verification checks at once: one per processor, as
// far as a budget of memory allows, reckoning an entry at 30 times its
// compressed size once inflated and decoded.
size_t verifyThreads(const Share& share, const std::vector<std::string>& ids) {
  constexpr uint64_t kVerifyMemoryBudget = uint64_t{2} << 30;
  constexpr uint64_t kVerifyInflation = 30;
  // Starts at 1 so that the division below is defined even when no file size can be read.
  uint64_t largest = 1;
  for (const std::string& id : ids) {
    if (!IsStoreRevisionID(id)) continue;
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(ShareEntryPath(share.Dir, id), ec);
    if (!ec) largest = std::max(largest, size);
  }
  // With a largest entry of 10 MiB one thread is reckoned at 300 MiB, and 2048 / 300 gives 6. An
  // entry of 100 MiB is reckoned at 3000 MiB, which gives 0 and is raised to 1 so that the work
  // still gets done.
  const uint64_t fits = std::max<uint64_t>(1, kVerifyMemoryBudget / (largest * kVerifyInflation));
  // hardware_concurrency may return 0 when the number of processors is unknown.
  return static_cast<size_t>(std::min<uint64_t>(fits, std::max<size_t>(1, std::thread::hardware_concurrency())));
}

ShareProblem ShareProblemOf(std::string kind, const ShareRecord& first, const base::Error& err) {
  return ShareProblem{std::move(kind), first.Source, 0, first.ID, err.message()};
}

}  // namespace

// ---- Errors ----

std::string PrunedError::Message() const {
  return fmt::format(
      "revision {} was pruned from the shared store by {} on {} "
      "(policy {}) — removed by retention, not missing",
      ShortID(ID), Source, At, Policy);
}

// VerifyShare tests the cause with is() to tell a pruned payload from a gap or from tampering, so
// the wording of the message can change without affecting it.
base::Error PrunedError::Error() const { return base::Error::with_cause(Message(), kErrPruned); }

std::string GapError::Message() const {
  return fmt::format(
      "revision {} (recorded by {}) has no stored payload in {} "
      "and no prune record covers it — a gap: the store "
      "is missing data it claims to hold",
      ShortID(ID), Source, Dir);
}

base::Error GapError::Error() const { return base::Error::with_cause(Message(), kErrGap); }

std::string TamperError::Message() const { return fmt::format("revision {}: {}", ShortID(ID), Detail); }

base::Error TamperError::Error() const { return base::Error::with_cause(Message(), kErrTampered); }

std::string UnknownShareFormatError::Message() const {
  return fmt::format(
      "the store at {} declares format {} and this build reads {} — refusing to read rather than misread. "
      "Upgrade tarvo to read it",
      Dir, base::quote(Format), base::quote(kShareFormat));
}

base::Error UnknownShareFormatError::Error() const {
  return base::Error::with_cause(Message(), kErrUnknownShareFormat);
}

// ---- Names, digests and encodings ----

bool IsStoreRevisionID(std::string_view id) {
  // What passes is 71 characters long: 7 of prefix and 64 lowercase hex digits. With no slash or
  // dot possible, such an id cannot lead a file name out of the entries directory.
  if (!id.starts_with(kShareIDPrefix)) return false;
  id.remove_prefix(kShareIDPrefix.size());
  return id.size() == kShareIDHexLength &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string ShareEntryPath(std::string_view dir, std::string_view id) {
  // The colon turns into a dash: sha256:ab gives entries/sha256-ab.json.gz. The id is not checked
  // here, so callers that take ids from records test IsStoreRevisionID first.
  if (id.starts_with(kShareIDPrefix)) id.remove_prefix(kShareIDPrefix.size());
  return base::path::join(dir, "entries", fmt::format("sha256-{}.json.gz", id));
}

std::string ShareChainPath(std::string_view dir, std::string_view source) {
  return base::path::join(dir, "chains", fmt::format("{}.jsonl", source));
}

// LoadPayload compares a record's digest with one over the inflated bytes, so what goes in here
// for a payload is its uncompressed JSON.
std::string ShareDigest(std::string_view bytes) { return std::string(kShareIDPrefix) + base::sha256_hex(bytes); }

// readChain passes the line without its line feed and trailing carriage returns, so a chain whose
// line ends were changed to CRLF keeps its hashes.
std::string ShareRecordHash(std::string_view line) { return std::string(kShareIDPrefix) + base::sha256_hex(line); }

// A payload's digest covers its exact bytes, so the order of the members and the choice of which
// empty ones to omit both affect it: fact_lines is written even when empty, insight_lines is not.
base::Result<std::string> Encode(const SharePayload& payload) {
  std::string out;
  base::JsonWriter w(out);
  w.begin_object();
  w.field("id", payload.ID);
  w.field("repo", payload.Repo);
  w.field("epoch", payload.Epoch);
  w.field("facts_hash", payload.FactsHash);
  w.key("meta");
  WriteShareMeta(w, payload.Meta);
  WriteShareStrings(w, "fact_lines", payload.FactLines);
  WriteShareStringsOmitEmpty(w, "insight_lines", payload.InsightLines);
  w.end_object();
  if (!w.ok()) return base::Error::wrap(fmt::format("encoding shared payload for {}", ShortID(payload.ID)), w.error());
  return out;
}

// prev is written even when empty, which is how the first record of a chain states that it has no
// predecessor. Source, Hash and Line are not written: readChain derives them from the file name,
// the text and the position.
base::Result<std::string> EncodeRecord(const ShareRecord& r) {
  std::string out;
  base::JsonWriter w(out);
  w.begin_object();
  w.field("prev", r.Prev);
  w.field("kind", r.Kind);
  w.field_omitempty("repo", r.Repo);
  w.field_omitempty("id", r.ID);
  w.field_omitempty("payload", r.Payload);
  w.field_omitempty("at", r.At);
  if (r.Git) {
    w.key("git");
    facts::WriteJSON(w, *r.Git);
  }
  w.field_omitempty("epoch", r.Epoch);
  if (r.Summary) {
    w.key("summary");
    WriteJSON(w, *r.Summary);
  }
  WriteShareStringsOmitEmpty(w, "pruned", r.Pruned);
  w.field_omitempty("policy", r.Policy);
  w.end_object();
  if (!w.ok()) return w.error();
  return out;
}

base::Result<ShareRecord> DecodeRecord(std::string_view line) {
  base::JsonDocParser parser;
  return DecodeShareRecordWith(parser, line);
}

namespace {

// The compressed bytes of an entry file.
base::Result<std::string> readCompressedPayload(const std::string& path) {
  auto compressed = base::read_regular_file(path, kShareEntryLimit);
  // A missing file stays the file system's own error: callers tell a
  // pruned or lost payload from a damaged one by it.
  if (!compressed && !compressed.error().is(base::ErrorKind::NotFound)) {
    return base::Error::wrap(fmt::format("reading {}", path), compressed.error());
  }
  return compressed;
}

// The payload inflated into exactly its room and decoded.
base::Result<ReadPayload> decodeCompressedPayload(const std::string& path, std::string_view compressed,
                                                  size_t max_bytes) {
  // max_bytes is the general bound when ReadSharePayload calls and the size already measured when
  // LoadPayload does.
  auto bytes = gzipDecompress(compressed, max_bytes);
  if (!bytes) return base::Error::wrap(fmt::format("reading {}", path), bytes.error());
  auto payload = DecodeSharePayload(*bytes);
  if (!payload) return base::Error::wrap(fmt::format("decoding {}", path), payload.error());
  return ReadPayload{std::move(*payload), std::move(*bytes)};
}

// The digest and size of what the entry file inflates to, found while it
// streams: nothing of it is held, and inflation stops past the bound.
struct inflatedDigest {
  std::string digest;
  size_t size = 0;
};

base::Result<inflatedDigest> digestInflated(std::string_view compressed) {
  base::Sha256 hash;
  inflatedDigest out;
  const base::Status st = gzipInflateEach(compressed, kShareMaxPayloadBytes, [&](std::string_view piece) {
    hash.update(piece);
    out.size += piece.size();
  });
  if (!st) return st.error();
  out.digest = std::string(kShareIDPrefix) + hash.finish_hex();
  return out;
}

}  // namespace

// Compares nothing with a chain: a caller that needs the digest, the id and the facts hash checked
// goes through LoadPayload.
base::Result<ReadPayload> ReadSharePayload(const std::string& path) {
  auto compressed = readCompressedPayload(path);
  if (!compressed) return compressed.error();
  return decodeCompressedPayload(path, *compressed, kShareMaxPayloadBytes);
}

// ---- Opening ----

int64_t countLines(std::string_view data) {
  // An unterminated last line counts too: "a", line feed, "b" makes 2 lines, "a" and a line feed
  // make 1, empty data makes 0. readChain numbers its lines the same way, so the two can be
  // compared.
  const auto n = static_cast<int64_t>(std::count(data.begin(), data.end(), '\n'));
  return n + (!data.empty() && data.back() != '\n' ? 1 : 0);
}

// Runs before anything else of the store is read, so a store of another format is refused before
// its chains could be misread.
base::Status checkShareFormat(const std::string& dir) {
  const std::string marker = base::path::join(dir, kShareMarkerName);
  auto text = base::read_regular_file(marker, kShareMarkerLimit);
  if (!text) {
    if (text.error().kind() == base::ErrorKind::NotFound) {
      return base::Error::with_cause(fmt::format("{} at {} (no {} marker — `history push` creates one)",
                                                 kErrNoSharedStore.text(), dir, kShareMarkerName),
                                     kErrNoSharedStore);
    }
    return base::Error::wrap(fmt::format("reading the store format marker in {}", dir), text.error());
  }
  const std::string_view format = base::trim_space(*text);
  if (format != kShareFormat) return UnknownShareFormatError{dir, std::string(format)}.Error();
  return {};
}

base::Status checkShareDirs(const std::string& dir) {
  // A failure of either directory refuses the whole store in every ChainFaults mode, verification
  // included.
  for (std::string_view sub : {"entries", "chains"}) {
    if (base::Status st = base::check_real_dirs(dir, sub); !st) {
      return base::Error::wrap(fmt::format("the store at {} is not sound", dir), st.error());
    }
  }
  return {};
}

// Reads one chain front to back, checking that each record names the hash of the record before it.
// With tolerant set, malformed lines and broken links are collected in Breaks and reading goes on;
// without it the first of them fails the call. A file that cannot be read or a line that is too
// long fails in both modes.
base::Result<ShareChain> readChain(const std::string& path, std::string_view source, bool tolerant) {
  auto data = base::read_regular_file(path, kShareChainLimit);
  if (!data) return base::Error::wrap(fmt::format("reading {}", path), data.error());
  const std::string_view text = *data;
  const bool terminated = text.ends_with('\n');
  const int64_t last_line = countLines(text);

  ShareChain chain;
  base::JsonDocParser parser;
  int64_t number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    // Returned directly and not through fail, so an oversized line ends the chain in tolerant mode
    // as well.
    if (line.size() >= kShareMaxLine) {
      return base::Error(fmt::format("reading {}: line {} is longer than the {} MiB a chain line may hold", path,
                                     number, kShareMaxLine >> 20));
    }
    while (line.ends_with('\r')) line.remove_suffix(1);
    if (base::trim_space(line).empty()) continue;

    // Success from here means that the fault was noted and reading carries on; an error must be
    // returned at once.
    auto fail = [&](std::string detail) -> base::Status {
      if (!tolerant) return base::Error(fmt::format("{}:{}: {}", path, number, detail));
      chain.Breaks.push_back({std::string(source), number, std::move(detail)});
      return {};
    };
    auto record = DecodeShareRecordWith(parser, line);
    if (!record) {
      // An append cut short leaves an unterminated last line: the chain is
      // read as it was before that append.
      if (!terminated && number == last_line) break;
      if (base::Status st = fail(fmt::format("malformed record: {}", record.error())); !st) return st.error();
      continue;
    }
    // Head starts empty, so the first record must have an empty prev; a chain whose first records
    // were cut off fails here.
    if (record->Prev != chain.Head) {
      base::Status st = fail(fmt::format(
          "chain broken: record claims predecessor {}, the chain ends at {} — a record was edited, removed or "
          "reordered",
          ShareShortOrNone(record->Prev), ShareShortOrNone(chain.Head)));
      if (!st) return st.error();
    }
    record->Source = std::string(source);
    record->Hash = ShareRecordHash(line);
    record->Line = number;
    chain.Head = record->Hash;
    chain.Records.push_back(std::move(*record));
  }
  return chain;
}

// The modes differ in what happens when a chain cannot be used: kFail fails the open, kSkipSource
// drops that whole source and keeps the message in Skipped, and kNote records it in Breaks and
// goes on. Faults in the marker, the directories or the listing fail the open in all of them.
base::Result<Share> openShare(const std::string& dir, ChainFaults faults) {
  if (base::Status st = checkShareFormat(dir); !st) return st.error();
  if (base::Status st = checkShareDirs(dir); !st) return st.error();
  Share share;
  share.Dir = dir;
  const std::string chains_dir = base::path::join(dir, "chains");
  std::vector<std::string> names;
  bool missing = false;
  if (base::Status st = ShareListChains(chains_dir, names, missing); !st) return st.error();
  for (const std::string& name : names) {
    std::string source = name.substr(0, name.size() - std::string_view(".jsonl").size());
    auto chain = readChain(base::path::join(chains_dir, name), source, faults == ChainFaults::kNote);
    if (!chain) {
      if (faults == ChainFaults::kFail) return chain.error();
      if (faults == ChainFaults::kSkipSource) {
        share.Skipped.push_back(chain.error().message());
      } else {
        // A chain file that does not read at all (a link, a FIFO, past its
        // bound) was put there by hand: verification names it and goes on.
        share.Breaks.push_back({source, 0, chain.error().message()});
      }
      continue;
    }
    // Records are gathered chain by chain in the order of the file names, each chain's lines in
    // sequence. This is the order that Revisions returns and that RecordFor and PruneFor search.
    for (auto& r : chain->Records) share.Records.push_back(std::move(r));
    for (auto& b : chain->Breaks) share.Breaks.push_back(std::move(b));
    // Has to come before the next line, which moves source away.
    share.Heads[source] = chain->Head;
    share.Sources.push_back(std::move(source));
  }
  // Needed although the file names were sorted: a-b.jsonl comes before a.jsonl because a dash
  // sorts before a dot, but the source a comes before a-b.
  std::sort(share.Sources.begin(), share.Sources.end());
  return share;
}

base::Result<Share> OpenShare(const std::string& dir) { return openShare(dir, ChainFaults::kFail); }

base::Result<Share> OpenShareSkippingBroken(const std::string& dir) {
  return openShare(dir, ChainFaults::kSkipSource);
}

// Problems found in the chains and payloads go into the report; an error comes back only when the
// store cannot be opened at all.
base::Result<ShareVerifyReport> VerifyShare(const std::string& dir) {
  auto share = openShare(dir, ChainFaults::kNote);
  if (!share) return share.error();
  ShareVerifyReport report;
  report.Dir = share->Dir;
  report.Sources = share->Sources;
  for (const ChainBreak& b : share->Breaks) {
    report.Problems.push_back({b.Line > 0 ? "chain-break" : "tampered", b.Source, b.Line, "", b.Detail});
  }

  std::vector<std::string> ids;
  // The groups hold pointers into share->Records, so that list must not change until the report is
  // done. The map sorts by id; ids keeps the order of first sight, which the report follows.
  std::map<std::string, std::vector<const ShareRecord*>, std::less<>> by_id;
  for (const ShareRecord& r : share->Records) {
    if (r.Kind != kShareRevisionKind) continue;
    auto& group = by_id[r.ID];
    if (group.empty()) ids.push_back(r.ID);
    group.push_back(&r);
  }
  report.Revisions = static_cast<int64_t>(ids.size());

  // Payloads are checked on several threads, as many as the machine has
  // and the largest entry leaves memory for; the report keeps store order.
  std::vector<std::optional<base::Status>> checked(ids.size());
  std::vector<size_t> to_check;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (divergentPayloads(by_id[ids[i]]).size() <= 1) to_check.push_back(i);
  }
  std::atomic<size_t> next{0};
  auto worker = [&] {
    // next++ hands each position to one worker only, so no two threads write the same slot.
    for (size_t k = next++; k < to_check.size(); k = next++) {
      const size_t i = to_check[k];
      auto payload = share->LoadPayload(ids[i]);
      checked[i] = payload.ok() ? base::Status() : base::Status(payload.error());
    }
  };
  std::vector<std::thread> workers;
  // The calling thread works too, hence the count from 1 below: with 4 threads allowed, 3 are
  // started. With nothing to check the count is 0, none is started and worker returns at once.
  const size_t threads = std::min(to_check.size(), verifyThreads(*share, ids));
  for (size_t t = 1; t < threads; ++t) workers.emplace_back(worker);
  worker();
  // The joins must come before checked is read, since they make the workers' writes visible here.
  for (std::thread& t : workers) t.join();

  for (size_t i = 0; i < ids.size(); ++i) {
    const std::string& id = ids[i];
    const auto& records = by_id[id];
    const ShareRecord& first = *records.front();
    if (!checked[i]) {
      report.Problems.push_back(
          {"divergent", "", 0, id,
           fmt::format("revision {} is recorded with different payload digests by different sources ({}) — the same "
                       "snapshot cannot have two contents",
                       ShortID(id), fmt::join(divergentPayloads(records), ", "))});
      continue;
    }
    // Together with the divergent case above, each id ends in exactly one branch: with 5
    // revisions, 3 verified and 1 pruned, one problem names the fifth.
    const base::Status& outcome = *checked[i];
    if (outcome.ok()) {
      ++report.Verified;
    } else if (outcome.error().is(kErrPruned)) {
      ++report.Pruned;
    } else if (outcome.error().is(kErrGap)) {
      report.Problems.push_back(ShareProblemOf("gap", first, outcome.error()));
    } else if (outcome.error().is(kErrTampered)) {
      report.Problems.push_back(ShareProblemOf("tampered", first, outcome.error()));
    } else {
      report.Problems.push_back(ShareProblemOf("damaged", first, outcome.error()));
    }
  }
  return report;
}

// ---- Order ----

int compareInstant(std::string_view a, std::string_view b) {
  const auto ta = base::parse_rfc3339(a);
  const auto tb = base::parse_rfc3339(b);
  // 10:00Z and 12:00+02:00 of one day are the same instant and give 0 although the texts differ.
  // If either side does not parse, both are compared as text.
  if (ta && tb) return *ta < *tb ? -1 : (*tb < *ta ? 1 : 0);
  return a < b ? -1 : (b < a ? 1 : 0);
}

bool recordBefore(const ShareRecord& a, const ShareRecord& b) {
  // Equal instants are settled by source name, and within one source by line, so records of one
  // chain with the same time keep their chain order.
  if (const int c = compareInstant(a.At, b.At); c != 0) return c < 0;
  if (a.Source == b.Source) {
    if (a.Line != b.Line) return a.Line < b.Line;
    return a.ID < b.ID;
  }
  return a.Source < b.Source;
}

// ---- Queries ----

std::vector<ShareRecord> Share::Revisions() const {
  std::vector<ShareRecord> out;
  for (const auto& r : Records) {
    if (r.Kind == kShareRevisionKind) out.push_back(r);
  }
  return out;
}

std::vector<ShareRecord> Share::RevisionsFor(std::string_view repo) const {
  // An empty repo takes in the revisions of all repositories. The result is oldest first, the
  // order Resolve expects once the records have been turned into entries.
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

// When several sources recorded one id, the first in store order is returned, and LoadPayload
// takes its digest from that one. The pointer leads into Records and lasts only until that list
// changes; it is null when nothing matches.
const ShareRecord* Share::RecordFor(std::string_view id) const {
  for (const auto& r : Records) {
    if (r.Kind == kShareRevisionKind && r.ID == id) return &r;
  }
  return nullptr;
}

const ShareRecord* Share::PruneFor(std::string_view id) const {
  for (const auto& r : Records) {
    if (r.Kind == kSharePruneKind && std::find(r.Pruned.begin(), r.Pruned.end(), id) != r.Pruned.end()) return &r;
  }
  return nullptr;
}

// Seq is left at its default, and so is Summary when the record has none.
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

// Each check needs only what the one before has established: a record, the form of the id, the
// file, the digest of the inflated bytes, and then the decoded id and facts hash.
base::Result<SharePayload> Share::LoadPayload(std::string_view id) const {
  const ShareRecord* record = RecordFor(id);
  if (record == nullptr) {
    return base::Error(fmt::format("no revision {} in the shared store at {}", ShortID(id), Dir));
  }
  // Any teammate writes records: only an id of the store's own form may
  // become part of a path.
  if (!IsStoreRevisionID(id)) {
    return TamperError{std::string(id),
                       fmt::format("revision id {} is not of the form the store writes (sha256: and 64 lowercase hex "
                                   "digits) — refusing to use it as a file name",
                                   base::quote(id))}
        .Error();
  }
  const std::string path = ShareEntryPath(Dir, id);
  auto compressed = readCompressedPayload(path);
  if (!compressed) {
    // Our writers make entries regular files of a payload's size: a link,
    // a FIFO or a device in one's place, or a file past any payload, was
    // put there by hand.
    if (compressed.error().is(base::kErrNotRegular) || compressed.error().is(base::kErrTooLarge)) {
      return TamperError{std::string(id), compressed.error().message()}.Error();
    }
    if (!compressed.error().is(base::ErrorKind::NotFound)) return compressed.error();
    // Prune records are consulted only once the file turns out to be missing, so a revision named
    // in one still loads while its file is there.
    if (const ShareRecord* prune = PruneFor(id)) {
      return PrunedError{std::string(id), prune->Source, prune->At, prune->Policy}.Error();
    }
    return GapError{std::string(id), record->Source, Dir}.Error();
  }
  // The digest is checked while the file streams, before anything of it is
  // held or decoded, so a file swapped for a decompression bomb costs time
  // up to the bound and no memory.
  auto streamed = digestInflated(*compressed);
  if (!streamed) {
    if (streamed.error().is(kErrInflatedTooLarge)) {
      return TamperError{std::string(id),
                         fmt::format("the stored payload at {} inflates to more than {} bytes, far past any real "
                                     "snapshot — a decompression bomb, not a recorded revision",
                                     path, kShareMaxPayloadBytes)}
          .Error();
    }
    return base::Error::wrap(fmt::format("reading {}", path), streamed.error());
  }
  if (streamed->digest != record->Payload) {
    return TamperError{std::string(id),
                       fmt::format("the stored payload does not match the digest its chain record carries (got {}, "
                                   "want {}) — the file was altered after it was recorded",
                                   ShortID(streamed->digest), ShortID(record->Payload))}
        .Error();
  }
  auto read = decodeCompressedPayload(path, *compressed, streamed->size);
  if (!read) return read.error();
  // The compressed copy is no longer needed. clear alone would keep its memory, and several
  // verification threads may be at this point at once.
  compressed->clear();
  compressed->shrink_to_fit();
  SharePayload& payload = read->Payload;
  // A matching digest shows that the bytes are the recorded ones, not that they are the revision
  // asked for: a record could pair one id with the digest of another's payload.
  if (payload.ID != id) {
    return TamperError{std::string(id), fmt::format("the payload at {} belongs to revision {}, not {}", path,
                                                    ShortID(payload.ID), ShortID(id))}
        .Error();
  }
  // Computed anew from the lines, which catches a payload whose facts hash was already wrong when
  // it was recorded; the digest would match such a payload.
  if (const std::string got = HashLines(payload.FactLines); got != payload.FactsHash) {
    return TamperError{std::string(id),
                       fmt::format("the payload's fact lines do not match its recorded facts hash (got {}, want {}) "
                                   "— the stored contents are damaged",
                                   ShortID(got), ShortID(payload.FactsHash))}
        .Error();
  }
  return std::move(payload);
}

facts::SnapshotMeta shareMetaToSnapshotMeta(const SharePayload& payload, const ShareRecord& record) {
  // WriteShareMeta drops empty lists, so an empty one here cannot be told from one never recorded
  // and becomes nullopt.
  auto nullable = [](const std::vector<std::string>& names) -> facts::NullableStringList {
    if (names.empty()) return std::nullopt;
    return names;
  };
  facts::SnapshotMeta m;
  m.repo_path = payload.Repo;
  // The payload holds no time, so this comes from the record, as does git below.
  m.generated_at = record.At;
  m.extractors = nullable(payload.Meta.Extractors);
  m.explainers = nullable(payload.Meta.Explainers);
  m.renderers = nullable(payload.Meta.Renderers);
  m.fact_count = static_cast<int64_t>(payload.FactLines.size());
  m.insight_count = static_cast<int64_t>(payload.InsightLines.size());
  for (const std::string& name : payload.Meta.ProvidersRan) m.providers.emplace_back().name = name;
  m.tarvo_version = payload.Meta.TarvoVersion;
  m.extractor_version = payload.Meta.ExtractorVersion;
  m.config_hash = payload.Meta.ConfigHash;
  m.ignore_glob_hash = payload.Meta.IgnoreGlobHash;
  m.snapshot_id = payload.ID;
  m.git = record.Git;
  return m;
}

// The payload is found by id alone, while the time and git come from the record passed in. With
// two records of one id, the snapshot therefore shows those of the caller's record.
base::Result<std::shared_ptr<facts::Snapshot>> Share::LoadSnapshot(const ShareRecord& record) const {
  auto payload = LoadPayload(record.ID);
  if (!payload.ok()) return payload.error();
  auto fact_list = decodeFactLines(payload->FactLines);
  if (!fact_list) return fact_list.error();
  auto insights = decodeInsightLines(payload->InsightLines);
  if (!insights) return insights.error();
  auto snap = std::make_shared<facts::Snapshot>();
  snap->meta = shareMetaToSnapshotMeta(*payload, record);
  snap->facts = facts::FactList(std::move(*fact_list));
  snap->insights = std::move(*insights);
  return snap;
}

}  // namespace tarvo::history
