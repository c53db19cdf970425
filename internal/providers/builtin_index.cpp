/*
 * Lets an unchanged workspace be answered from the provider cache, and names the cause when it
 * cannot be. One digest covers the Ruby files, another the lock file; both go into the index's
 * cache key and into a meta entry whose own key is fixed. Serving compares the stored meta with
 * fresh digests before fetching the index. Recording reads the earlier meta to tell what changed,
 * then writes the new index and meta. Because its key holds no digest, the meta can still be found
 * after the workspace has changed.
 */
#include "internal/providers/builtin_index.h"

#include <algorithm>
#include <cmath>

#include "internal/base/json_reader.h"
#include "internal/base/json_writer.h"
#include "internal/base/sha256.h"
#include "internal/base/utf8.h"
#include "internal/factpath/factpath.h"
#include "internal/providers/rubydex/collector.h"
#include "internal/providers/rubydex/download.h"
#include "internal/providers/shared.h"

namespace tarvo::providers {

namespace {

// Part of both cache keys and the name of the meta fact, so entries stored under another value
// would no longer be found.
constexpr std::string_view kProviderName = "rubydex";

// The digest of the one-element list holding the file's content, read in
// chunks; empty when the file cannot be read as a regular file inside the
// repository.
std::string lockDigest(const std::string& root) {
  auto file = factpath::OpenInRoot(root, "Gemfile.lock");
  if (!file.ok()) return {};
  base::Sha256 digest;
  char buf[64 * 1024];
  for (;;) {
    auto n = file->Read(buf, sizeof buf);
    // A read error halfway discards the partial digest, so the start of a file cannot pass for its
    // whole content.
    if (!n.ok()) return {};
    if (*n == 0) break;
    digest.update(std::string_view(buf, *n));
  }
  // The NUL closes the list's one element. An empty Gemfile.lock therefore still hashes one byte
  // and gets a digest, unlike an unreadable one, which gives the empty string.
  digest.update(std::string_view("\0", 1));
  return digest.finish_hex();
}

// Puts a NUL between the parts. A leading empty part would get no separator, so callers start with
// a non-empty word; an empty last part leaves the key ending in a NUL.
std::string joinKey(std::initializer_list<std::string_view> parts) {
  std::string key;
  for (std::string_view p : parts) {
    if (!key.empty()) key.push_back('\0');
    key.append(p);
  }
  return key;
}

// The integer of a JSON number; false for anything else.
bool readCount(const base::Value* v, int64_t& out) {
  if (v == nullptr) return true;  // absent: stays 0
  const double* d = v->as_float();
  // Numbers are looked at as doubles: 2 passes, 2.5 does not. Infinity equals its own truncation,
  // so it needs the separate finite check.
  if (d == nullptr || !std::isfinite(*d) || std::trunc(*d) != *d) return false;
  out = static_cast<int64_t>(*d);
  return true;
}

// An absent key succeeds and leaves out as it was, while a value of another type fails.
bool readText(const base::Value* v, std::string& out) {
  if (v == nullptr) return true;
  const base::Str* s = v->as_string();
  if (s == nullptr) return false;
  out = std::string(s->view());
  return true;
}

// An absent or null census reads as all zeros. On failure c may be partly filled, which is why
// decodeRubydexMeta then drops the whole meta.
bool readCensus(const base::Value* v, facts::ProviderCensus& c) {
  if (v == nullptr || v->is_null()) return true;
  const base::ValueMap* m = v->as_map();
  if (m == nullptr) return false;
  if (!readCount(m->find("files_seen"), c.files_seen) ||
      !readCount(m->find("declarations_parsed"), c.declarations_parsed) ||
      !readCount(m->find("constructs_skipped"), c.constructs_skipped)) {
    return false;
  }
  const base::Value* causes = m->find("skip_causes");
  if (causes == nullptr || causes->is_null()) return true;
  const base::ValueList* list = causes->as_list();
  if (list == nullptr) return false;
  for (const base::Value& item : *list) {
    const base::ValueMap* cm = item.as_map();
    facts::CensusCause cause;
    if (cm == nullptr || !readText(cm->find("cause"), cause.cause) || !readCount(cm->find("count"), cause.count)) {
      return false;
    }
    c.skip_causes.push_back(std::move(cause));
  }
  return true;
}

}  // namespace

rubydexIndexDigests rubydexIndexParts(const Input& input) {
  std::vector<std::string_view> ruby;
  for (const std::string& f : input.files) {
    if (rubydex::Indexable(f)) ruby.push_back(f);
  }
  // Sorted so that the digest does not depend on the order in which the files are listed.
  std::sort(ruby.begin(), ruby.end());
  std::vector<std::string_view> parts;
  parts.reserve(2 * ruby.size());
  for (std::string_view f : ruby) {
    parts.push_back(f);
    // A file without a known hash adds an empty string, which keeps paths and hashes alternating:
    // app/child.rb, c1, app/parent.rb, p1.
    auto hash = input.hashes.find(std::string(f));
    parts.push_back(hash == input.hashes.end() ? std::string_view() : std::string_view(hash->second));
  }
  // With Bundler withheld and no readable lock file the result is the bare prefix, which still
  // differs from the empty digest of a run that may start Bundler.
  std::string lock = lockDigest(input.repo_path);
  // An index built without Bundler holds other gems than one built with it.
  if (!input.repository_code_withheld.empty()) lock.insert(0, "without bundle:");
  return {digestOf(std::span<const std::string_view>(parts)), std::move(lock)};
}

std::string rubydexIndexKey(const rubydexIndexDigests& digests) {
  return joinKey({"index", kProviderName, rubydex::kLibraryVersion, digests.files, digests.lock});
}

std::string rubydexMetaKey() { return joinKey({"index-meta", kProviderName}); }

std::string encodeRubydexMeta(const rubydexIndexMeta& meta) {
  std::string out;
  base::JsonWriter w(out);
  w.begin_object();
  w.field("version", meta.version);
  w.field("files_digest", meta.files_digest);
  w.field("lock_digest", meta.lock_digest);
  w.key("census");
  facts::WriteJSON(w, meta.census);
  w.end_object();
  // An empty string reports a failed write; recordRubydexIndex then stores no meta.
  return w.ok() ? out : std::string();
}

std::optional<rubydexIndexMeta> decodeRubydexMeta(std::string_view json) {
  auto parsed = base::parse_json(json);
  if (!parsed.ok()) return std::nullopt;
  const base::ValueMap* m = parsed->as_map();
  rubydexIndexMeta meta;
  if (m == nullptr || !readText(m->find("version"), meta.version) ||
      !readText(m->find("files_digest"), meta.files_digest) || !readText(m->find("lock_digest"), meta.lock_digest) ||
      !readCensus(m->find("census"), meta.census)) {
    return std::nullopt;
  }
  return meta;
}

std::optional<rubydexIndexMeta> readRubydexMeta(Cache& cache) {
  auto entry = cache.Peek(rubydexMetaKey());
  // The meta is stored as exactly one fact, so an entry of another size counts as no meta.
  if (!entry || entry->size() != 1) return std::nullopt;
  return decodeRubydexMeta(base::trim_space((*entry)[0].PropString("meta").view()));
}

std::optional<std::vector<facts::Fact>> serveRubydexIndex(const providerspec::Spec& spec, const Input& input,
                                                          facts::ProviderRecord& record) {
  // A spec that expects another version bypasses the cache, so the collector runs and the version
  // check decides the outcome.
  if (!spec.expected_version.empty() && spec.expected_version != rubydex::kLibraryVersion) return std::nullopt;
  const rubydexIndexDigests digests = rubydexIndexParts(input);
  auto meta = readRubydexMeta(*input.cache);
  if (!meta || meta->version != rubydex::kLibraryVersion || meta->files_digest != digests.files ||
      meta->lock_digest != digests.lock) {
    return std::nullopt;
  }
  // The index key alone would identify the state, but the census is kept only in the meta, so both
  // entries are needed to serve.
  auto facts = input.cache->Get(rubydexIndexKey(digests));
  if (!facts) return std::nullopt;
  // Carries the meta into the cache the next run reads.
  (void)input.cache->Get(rubydexMetaKey());
  // The record is touched only from here on, after both entries were found; a miss leaves it to
  // the computed run.
  record.version = std::string(rubydex::kLibraryVersion);
  record.census = meta->census;
  facts::ProviderReuse reuse;
  reuse.reused = static_cast<int64_t>(facts->size());
  reuse.cache = "hit";
  record.reuse = reuse;
  return facts;
}

void recordRubydexIndex(const std::vector<facts::Fact>& facts, const facts::ProviderCensus& census,
                        const Input& input, facts::ProviderRecord& record) {
  const rubydexIndexDigests digests = rubydexIndexParts(input);
  const auto previous = readRubydexMeta(*input.cache);
  facts::ProviderReuse reuse;
  reuse.computed = static_cast<int64_t>(facts.size());
  reuse.cache = "miss";
  // The first difference found is the one named, so a changed lock file hides changed Ruby files.
  // The last branch also takes the case where the digests agree but the index entry is gone.
  if (!previous) {
    reuse.miss = "cold";
  } else if (previous->version != rubydex::kLibraryVersion) {
    reuse.miss = "version";
  } else if (previous->lock_digest != digests.lock) {
    reuse.miss = "lockfile";
  } else {
    reuse.miss = "files";
  }
  record.reuse = reuse;

  // Stored even if the meta then fails to encode; serveRubydexIndex does not answer from an index
  // without its meta.
  input.cache->Put(rubydexIndexKey(digests), facts);
  const std::string meta = encodeRubydexMeta(
      {std::string(rubydex::kLibraryVersion), digests.files, digests.lock, census});
  if (meta.empty()) return;
  // The cache holds lists of facts, so the meta text travels as a property of a single fact.
  facts::Fact f;
  f.kind = facts::Str("provider-index");
  f.name = facts::Str(kProviderName);
  f.SetProp("meta", facts::Value(meta));
  input.cache->Put(rubydexMetaKey(), {f});
}

}  // namespace tarvo::providers
