// The extractor cache: the facts each file-owning extractor produced last
// time, kept in the output directory's extractor_cache.json under a key that
// hashes everything that can change the extractor's output. The same file
// serves the external fact providers through an adapter that keeps their
// keys apart.
//
// File format (compact, no trailing newline):
//   {"version":"v332","build":"<identity>","entries":{"<key>":[<fact>,...],...}}
// Each save writes exactly the entries reused or produced in that run, in
// that order, so stale entries disappear by themselves. Reused entries are
// copied byte for byte; the previous file's entries are held as raw JSON and
// decoded only when asked for.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/io.h"
#include "internal/base/sha256.h"
#include "internal/facts/fact.h"
#include "internal/providers/providers.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::base {
class JsonDocParser;
}

namespace tarvo::engine {

// The format version of the extractors' output: the first part of every
// cache key, and recorded in snapshot metadata. A new one empties every
// cache.
inline constexpr std::string_view kExtractorVersion = "v332";
std::string_view ExtractorVersion();

// "0.4.29|<size>|<mtime ns>" of the running executable, or the product
// version alone when the executable cannot be examined.
std::string BuildIdentity();

// The 64 hex digits of the SHA-256 over the paths in byte order, each as
// path, a zero byte, its content hash (empty when hashes lacks it), a zero
// byte.
std::string HashFileSet(const std::vector<std::string>& paths,
                        const std::map<std::string, std::string>& hashes);

// The cache key of every registered extractor that owns files (name -> 64
// hex digits); nullopt when none does. A key covers the extractor's own
// files, the files it names through AffectsKey, the files no owner claims,
// its ConfigKey and the extractor version.
std::optional<std::map<std::string, std::string>> ComputeExtractorKeys(
    const std::vector<std::shared_ptr<plugin::Extractor>>& extractors,
    const std::vector<std::string>& files, const std::map<std::string, std::string>& hashes);

// The cache key of an extractor that walks the repository itself
// (plugin::InputKeyed), from the digest of what it would read: the
// extractor version, its name, that digest and its ConfigKey.
std::string InputExtractorKey(plugin::Extractor& extractor, std::string_view input_digest);

// The cache key of the test-reference pass of every registered extractor
// that has one (name -> 64 hex digits). The pass reads its test files and
// resolves what they name against the walked files, and its detection reads
// the walked names: a key covers every walked file and test file with its
// hash, the walked names, the extractor's ConfigKey and the extractor
// version.
std::map<std::string, std::string> ComputeTestRefKeys(
    const std::vector<std::shared_ptr<plugin::Extractor>>& extractors, const std::vector<std::string>& files,
    const std::map<std::string, std::string>& hashes, const std::vector<std::string>& test_files,
    const std::map<std::string, std::string>& test_hashes, const std::vector<std::string>* all_names);

// A cache file is reused only when its content digest is the one this
// user's last save of it recorded, outside the repository: a file the
// repository carries (a committed .tarvo, a copied one) is never trusted on
// its own word, whatever version and build it names. The record of the
// file at dest is ~/.tarvo/caches/<the first 32 hex digits of the SHA-256 of
// dest>, holding "sha256:<64 hex digits>" and a line feed, 0600, which the
// record of the last write of the output directory may follow (reuse.h);
// without a home directory nothing is recorded and nothing is reused.
base::Result<std::string> CacheRecordPath(std::string_view dest);
// Records text as the content of the cache file at dest, as a save does.
base::Status RecordCacheFile(std::string_view dest, std::string_view text);

// The open cache of one extract stage. Not thread-safe; only the provider
// adapter (ForProviders) may be called from several tasks at once.
class ExtractorCache {
 public:
  // Opens the cache at dest (the path of extractor_cache.json). Never fails:
  // a missing, malformed or foreign file gives an empty cache, and a spool
  // that cannot be created is logged and turns saving off for this run.
  static std::unique_ptr<ExtractorCache> Load(std::string dest, bool persist);

  ExtractorCache(const ExtractorCache&) = delete;
  ExtractorCache& operator=(const ExtractorCache&) = delete;
  ~ExtractorCache();  // discards when neither saved nor discarded

  // The cached facts, carried into the new file and counted as a hit. An
  // entry that does not decode is a miss.
  std::optional<std::vector<facts::Fact>> Get(std::string_view key);
  // The same lookup, without carrying the entry forward or counting it.
  std::optional<std::vector<facts::Fact>> Peek(std::string_view key);
  // Writes a fresh entry into the new file; a failure is held for Save.
  void Put(std::string_view key, const std::vector<facts::Fact>& facts);
  // Finishes the new file and renames it over dest. Succeeds without doing
  // anything when persisting is off or the cache is already closed. On any
  // failure the new file is removed and the previous one stays as it was.
  base::Status Save();
  // Abandons the new file; does nothing once saved or discarded.
  void Discard();

  // Successful Get calls, extractors and providers together.
  int64_t Hits() const { return hits_; }

  // The cache as the providers see it: their keys are prefixed with
  // "v332\0provider\0", and calls from several provider tasks are serialised.
  providers::Cache& ForProviders() { return providers_; }

 private:
  class ProviderCache final : public providers::Cache {
   public:
    explicit ProviderCache(ExtractorCache& c) : c_(c) {}
    std::optional<std::vector<facts::Fact>> Get(std::string_view key) override;
    std::optional<std::vector<facts::Fact>> Peek(std::string_view key) override;
    void Put(std::string_view key, std::vector<facts::Fact> facts) override;

   private:
    ExtractorCache& c_;
    std::mutex mu_;
  };

  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // An entry of the previous file: its bytes, a view into prev_text_, and
  // when it is an array, the offset in them where each element ends (at the
  // comma after it or the closing bracket).
  struct RawEntry {
    std::string_view text;
    std::vector<size_t> ends;
  };
  using RawEntries = std::unordered_map<std::string, RawEntry, KeyHash, std::equal_to<>>;

  ExtractorCache(std::string dest, bool persist);

  std::optional<std::vector<facts::Fact>> Lookup(std::string_view key, RawEntries::iterator& it);
  // Finds the previous file's entries in its text; false when the file must
  // be ignored whole.
  bool DecodeFile(std::string_view text);
  base::Status OpenSpool();
  void AbandonSpool();
  bool BeginEntry(std::string_view key);
  void WriteEntry(std::string_view key, std::string_view raw);
  // Buffered spool output; the first write error is kept for Save.
  void Write(std::string_view bytes);
  void FlushIfFull();
  base::Status Flush();
  void WriteAll(std::string_view bytes);

  // The previous file's text, which prev_ views.
  std::unique_ptr<char[]> prev_text_;
  RawEntries prev_;
  int64_t hits_ = 0;
  bool no_persist_;
  std::string dest_;
  std::string build_;
  int tmp_fd_ = -1;
  std::string tmp_name_;
  std::string buf_;
  std::optional<base::Error> write_err_;
  base::Sha256 written_;  // of every byte the spool got
  int64_t entries_ = 0;
  std::optional<base::Error> werr_;
  bool closed_ = false;
  std::unique_ptr<base::JsonDocParser> parser_;  // for the entries asked for
  ProviderCache providers_{*this};
};

}  // namespace tarvo::engine
