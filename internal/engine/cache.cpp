#include "internal/engine/cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "internal/base/atomic_file.h"
#include "internal/base/fs.h"
#include "internal/base/format.h"
#include "internal/base/io.h"
#include "internal/base/json_exact.h"
#include "internal/base/json_simd.h"
#include "internal/base/json_writer.h"
#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/base/sha256.h"
#include "internal/base/version.h"
#include "internal/facts/fact_json.h"
#include "internal/parallel/map_files.h"
#include "pkg/plugin/optional.h"

namespace tarvo::engine {

namespace {

constexpr size_t kBufferSize = 1 << 20;
// Nesting deeper than this inside one entry is refused, like any JSON reader
// that bounds its stack.
constexpr size_t kMaxDepth = 10000;
constexpr std::string_view kZero{"\0", 1};

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsHex(int c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Readable bytes after a text that let the token reader look at 16 bytes at
// a time.
constexpr size_t kSpareBytes = 16;

// The whole content of a file followed by kSpareBytes zero bytes. A read
// error ends the content where it happened.
struct PaddedText {
  std::unique_ptr<char[]> data;
  size_t size = 0;
  size_t capacity = 0;  // readable bytes from data, the spare ones included
};

base::Status WriteCacheRecord(std::string_view dest, const std::string& digest) {
  auto path = CacheRecordPath(dest);
  if (!path) return path.error();
  if (auto st = base::make_dirs(base::path::dir(*path), 0700); !st) return st;
  return base::write_file_atomic(*path, digest + "\n", 0600);
}

// Whether text is the content this user's last save of dest recorded, on
// the record's first line (what follows is the last write's, reuse.h).
bool TrustedCacheFile(std::string_view dest, std::string_view text) {
  auto path = CacheRecordPath(dest);
  if (!path) return false;
  auto record = base::open_regular(*path);
  if (!record) return false;
  const std::string line = "sha256:" + base::sha256_hex(text) + "\n";
  std::string head(line.size(), '\0');
  size_t got = 0;
  while (got < head.size()) {
    auto n = record->source.Read(head.data() + got, head.size() - got);
    if (!n || *n == 0) break;
    got += *n;
  }
  return got == head.size() && head == line;
}

std::optional<PaddedText> ReadPadded(const std::string& path) {
  // Only a regular file is read, and only the bytes it held when it was
  // opened: a link (the file sits in the repository, which may carry one to
  // a device) is not followed and a FIFO is not waited on.
  auto file = base::open_regular(path);
  if (!file) return std::nullopt;
  PaddedText t;
  t.capacity = static_cast<size_t>(file->size) + kSpareBytes;
  t.data = std::make_unique_for_overwrite<char[]>(t.capacity);
  while (t.size < file->size) {
    auto n = file->source.Read(t.data.get() + t.size, static_cast<size_t>(file->size) - t.size);
    if (!n || *n == 0) break;
    t.size += *n;
  }
  std::memset(t.data.get() + t.size, 0, t.capacity - t.size);
  return t;
}

// A position in a text held whole, which must be followed by at least 16
// readable spare bytes, and the scanning of the tokens there. Small enough
// to be copied into a local, so that a long scan keeps it in registers.
struct JsonCursor {
  const char* p;
  const char* end;

  // The next byte, or -1 at the end of the text.
  int Peek() const { return p < end ? static_cast<unsigned char>(*p) : -1; }
  int PeekNonSpace() {
    while (p < end && IsSpace(static_cast<unsigned char>(*p))) ++p;
    return Peek();
  }

  bool ScanLiteral(std::string_view word) {
    if (static_cast<size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word) return false;
    p += word.size();
    return true;
  }

  // The first byte from q that ends a plain run of a string, or end. Reads
  // up to 15 bytes past end, which the text's spare bytes allow.
  const char* SkipPlain(const char* q) const {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1f);
    for (; q < end; q += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                         _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));
      if (const int mask = _mm_movemask_epi8(stops); mask != 0) return std::min(q + __builtin_ctz(mask), end);
    }
    return end;
#else
    for (; q < end; ++q) {
      const auto c = static_cast<unsigned char>(*q);
      if (c == '"' || c == '\\' || c < 0x20) return q;
    }
    return end;
#endif
  }

  // At the opening quote.
  bool ScanString() {
    const char* q = p + 1;
    const bool ok = [&] {
      for (;;) {
        q = SkipPlain(q);
        if (q == end) return false;
        const char c = *q++;
        if (c == '"') return true;
        if (c != '\\' || q == end) return false;  // a raw control character, or cut off
        switch (*q++) {
          case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
            break;
          case 'u':
            for (int i = 0; i < 4; i++, q++) {
              if (q == end || !IsHex(static_cast<unsigned char>(*q))) return false;
            }
            break;
          default:
            return false;
        }
      }
    }();
    p = q;
    return ok;
  }

  bool ScanDigits() {
    if (!IsDigit(Peek())) return false;
    while (IsDigit(Peek())) ++p;
    return true;
  }

  bool ScanNumber() {
    if (Peek() == '-') ++p;
    if (Peek() == '0') {
      ++p;
    } else if (!ScanDigits()) {
      return false;
    }
    if (Peek() == '.') {
      ++p;
      if (!ScanDigits()) return false;
    }
    if (const int e = Peek(); e == 'e' || e == 'E') {
      ++p;
      if (const int s = Peek(); s == '+' || s == '-') ++p;
      if (!ScanDigits()) return false;
    }
    return true;
  }

  // A member's key and its colon.
  bool ScanKey() {
    if (PeekNonSpace() != '"' || !ScanString()) return false;
    if (PeekNonSpace() != ':') return false;
    ++p;
    return true;
  }
};

// A JSON token reader over a text held whole, which must be followed by at
// least 16 readable spare bytes. It never looks past the bytes it needs, so
// whatever follows the top-level object is never examined. Values are
// validated as they are skipped, and the bytes of a value (without the white
// space around it) are a view into the text, which is how the previous
// file's entries are kept.
class JsonTokens {
 public:
  explicit JsonTokens(std::string_view text) : at_{text.data(), text.data() + text.size()} {}

  void Advance() { ++at_.p; }
  int PeekNonSpace() { return at_.PeekNonSpace(); }
  bool ScanLiteral(std::string_view word) { return at_.ScanLiteral(word); }

  // A string token, unescaped, at the next non-space byte.
  bool ReadString(std::string& out) {
    if (PeekNonSpace() != '"') return false;
    const char* start = at_.p;
    if (!at_.ScanString()) return false;
    const std::string_view raw(start, static_cast<size_t>(at_.p - start));
    const bool plain = std::none_of(raw.begin(), raw.end(), [](char c) {
      return c == '\\' || static_cast<unsigned char>(c) >= 0x80;
    });
    if (plain) {
      out.assign(raw.substr(1, raw.size() - 2));
      return true;
    }
    // Escapes, and bytes that may not be UTF-8 (they read as U+FFFD).
    auto v = base::decode_json_exact(raw);
    if (!v.ok() || !v->as_string()) return false;
    out = v->as_string()->str();
    return true;
  }

  // The next value, validated; its bytes are stored in raw when given. When
  // ends is given too and the value is an array, it receives the offset of
  // each element's end in raw: the comma after it, or the closing bracket.
  bool ScanValue(std::string_view* raw, std::vector<size_t>* ends = nullptr) {
    PeekNonSpace();
    const char* start = at_.p;
    if (!ScanNested(ends)) return false;
    if (raw) *raw = std::string_view(start, static_cast<size_t>(at_.p - start));
    return true;
  }

 private:
  // One value with everything nested in it, without recursion.
  bool ScanNested(std::vector<size_t>* ends) {
    JsonCursor in = at_;
    const char* start = in.p;
    open_.clear();
    for (;;) {
      const int c = in.PeekNonSpace();
      switch (c) {
        case '{':
        case '[': {
          if (open_.size() + 1 > kMaxDepth) return false;
          ++in.p;
          const char close = c == '{' ? '}' : ']';
          if (in.PeekNonSpace() == close) {
            ++in.p;
            break;
          }
          open_.push_back(close);
          if (close == '}' && !in.ScanKey()) return false;
          continue;
        }
        case '"':
          if (!in.ScanString()) return false;
          break;
        case 't':
          if (!in.ScanLiteral("true")) return false;
          break;
        case 'f':
          if (!in.ScanLiteral("false")) return false;
          break;
        case 'n':
          if (!in.ScanLiteral("null")) return false;
          break;
        default:
          if ((c != '-' && !IsDigit(c)) || !in.ScanNumber()) return false;
          break;
      }
      // A value ended: close the containers that end with it.
      for (;;) {
        if (open_.empty()) {
          at_ = in;
          return true;
        }
        const int next = in.PeekNonSpace();
        if (ends && open_.size() == 1 && open_[0] == ']') ends->push_back(static_cast<size_t>(in.p - start));
        if (next == ',') {
          ++in.p;
          if (open_.back() == '}' && !in.ScanKey()) return false;
          break;
        }
        if (next != open_.back()) return false;
        ++in.p;
        open_.pop_back();
      }
    }
  }

  JsonCursor at_;
  std::vector<char> open_;  // the closing bracket of each open container
};

// Reads the members of an object one by one: at each step the next key, or
// false when the object ends (a closing bracket or the end of the text). A
// malformed separator or key fails the read.
class MemberReader {
 public:
  explicit MemberReader(JsonTokens& in) : in_(in) {}
  enum class Step { Member, End, Fail };
  Step Next(std::string& key) {
    int c = in_.PeekNonSpace();
    if (c < 0 || c == '}' || c == ']') return Step::End;
    if (!first_) {
      if (c != ',') return Step::Fail;
      in_.Advance();
    }
    first_ = false;
    if (!in_.ReadString(key)) return Step::Fail;
    if (in_.PeekNonSpace() != ':') return Step::Fail;
    in_.Advance();
    return Step::Member;
  }

 private:
  JsonTokens& in_;
  bool first_ = true;
};

std::uint32_t RandomSuffixNumber() {
  thread_local std::mt19937 gen{std::random_device{}()};
  return static_cast<std::uint32_t>(gen());
}


std::string ProviderKey(std::string_view key) {
  std::string k(kExtractorVersion);
  k.append(kZero).append("provider").append(kZero).append(key);
  return k;
}

}  // namespace

base::Result<std::string> CacheRecordPath(std::string_view dest) {
  auto home = base::home_dir();
  if (!home) return home.error();
  return base::path::join(*home, ".tarvo", "caches", base::sha256_hex(dest).substr(0, 32));
}

base::Status RecordCacheFile(std::string_view dest, std::string_view text) {
  return WriteCacheRecord(dest, "sha256:" + base::sha256_hex(text));
}

std::string_view ExtractorVersion() { return kExtractorVersion; }

std::string BuildIdentity() {
  // The running image itself, through the kernel's link: after the file at
  // the executable's path was replaced, a process still running the old one
  // must not claim the new one's identity.
  struct stat st;
  if (::stat("/proc/self/exe", &st) != 0) return std::string(base::kProductVersion);
  const int64_t mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return fmt::format("{}|{}|{}", base::kProductVersion, static_cast<int64_t>(st.st_size), mtime_ns);
}

std::string HashFileSet(const std::vector<std::string>& paths,
                        const std::map<std::string, std::string>& hashes) {
  std::vector<std::string_view> sorted(paths.begin(), paths.end());
  std::sort(sorted.begin(), sorted.end());
  // The digest takes the bytes in runs of a buffer's length rather than a
  // few bytes a call: the same bytes, so the same digest.
  constexpr size_t kRun = 64 * 1024;
  base::Sha256 h;
  std::string run;
  run.reserve(kRun + 256);
  std::string key;
  for (std::string_view p : sorted) {
    run.append(p).append(kZero);
    key.assign(p);
    if (auto it = hashes.find(key); it != hashes.end()) run.append(it->second);
    run.append(kZero);
    if (run.size() >= kRun) {
      h.update(run);
      run.clear();
    }
  }
  h.update(run);
  return h.finish_hex();
}

namespace {

// A ConfigKeyed extractor's configuration text, when it has any.
void AddConfigKey(base::Sha256& h, plugin::Extractor& extractor) {
  auto* configured = dynamic_cast<plugin::ConfigKeyed*>(&extractor);
  if (configured == nullptr) return;
  if (const std::string config = configured->ConfigKey(); !config.empty()) {
    h.update(kZero).update("config").update(kZero).update(config);
  }
}

}  // namespace

std::map<std::string, std::string> ComputeTestRefKeys(
    const std::vector<std::shared_ptr<plugin::Extractor>>& extractors, const std::vector<std::string>& files,
    const std::map<std::string, std::string>& hashes, const std::vector<std::string>& test_files,
    const std::map<std::string, std::string>& test_hashes, const std::vector<std::string>* all_names) {
  std::map<std::string, std::string> keys;
  std::string inputs;
  for (const auto& e : extractors) {
    if (dynamic_cast<plugin::TestRefExtractor*>(e.get()) == nullptr) continue;
    if (inputs.empty()) {
      base::Sha256 names;
      if (all_names) {
        for (const std::string& n : *all_names) names.update(n).update(kZero);
      }
      inputs = HashFileSet(files, hashes) + HashFileSet(test_files, test_hashes) + names.finish_hex();
    }
    base::Sha256 h;
    h.update(kExtractorVersion).update(kZero).update("test-refs").update(kZero).update(e->Name()).update(kZero);
    h.update(inputs);
    AddConfigKey(h, *e);
    keys.insert_or_assign(e->Name(), h.finish_hex());
  }
  return keys;
}

std::string InputExtractorKey(plugin::Extractor& extractor, std::string_view input_digest) {
  base::Sha256 h;
  h.update(kExtractorVersion).update(kZero).update("inputs").update(kZero).update(extractor.Name()).update(kZero);
  h.update(input_digest);
  AddConfigKey(h, extractor);
  return h.finish_hex();
}

std::optional<std::map<std::string, std::string>> ComputeExtractorKeys(
    const std::vector<std::shared_ptr<plugin::Extractor>>& extractors,
    const std::vector<std::string>& files, const std::map<std::string, std::string>& hashes) {
  struct Owner {
    plugin::FileOwner* owner;
    plugin::KeyDependent* dependent;
    plugin::ConfigKeyed* configured;
    std::vector<std::string> files;
  };
  // By name, so that a later extractor of a name replaces an earlier one and
  // registry order never matters.
  std::map<std::string, Owner> owners;
  for (const auto& e : extractors) {
    auto* owner = dynamic_cast<plugin::FileOwner*>(e.get());
    if (!owner) continue;
    owners.insert_or_assign(e->Name(), Owner{owner, dynamic_cast<plugin::KeyDependent*>(e.get()),
                                             dynamic_cast<plugin::ConfigKeyed*>(e.get()), {}});
  }
  if (owners.empty()) return std::nullopt;

  // Every owner is asked about each file on the workers, a run of files
  // each; the runs are joined in file order, so each list is the one a
  // pass in turn would make.
  std::vector<Owner*> asked;
  for (auto& [name, o] : owners) asked.push_back(&o);
  struct Claims {
    std::vector<std::vector<std::string>> owned;  // by the index in asked
    std::vector<std::string> shared;
  };
  constexpr size_t kFilesPerRun = 1024;
  std::vector<size_t> runs;
  for (size_t b = 0; b < files.size(); b += kFilesPerRun) runs.push_back(b);
  std::vector<Claims> claims = parallel::MapFiles(base::Context::background(), runs, [&](size_t begin) {
    Claims c;
    c.owned.resize(asked.size());
    for (size_t i = begin; i < std::min(files.size(), begin + kFilesPerRun); ++i) {
      const std::string& file = files[i];
      bool claimed = false;
      for (size_t k = 0; k < asked.size(); ++k) {
        const Owner& o = *asked[k];
        if (o.owner->OwnsFile(file)) {
          c.owned[k].push_back(file);
          claimed = true;
        } else if (o.dependent && o.dependent->AffectsKey(file)) {
          c.owned[k].push_back(file);
        }
      }
      if (!claimed) c.shared.push_back(file);
    }
    return c;
  });
  std::vector<std::string> shared;
  for (Claims& c : claims) {
    for (size_t k = 0; k < asked.size(); ++k) {
      std::vector<std::string>& into = asked[k]->files;
      into.insert(into.end(), std::make_move_iterator(c.owned[k].begin()), std::make_move_iterator(c.owned[k].end()));
    }
    shared.insert(shared.end(), std::make_move_iterator(c.shared.begin()), std::make_move_iterator(c.shared.end()));
  }
  const std::string shared_digest = HashFileSet(shared, hashes);

  std::map<std::string, std::string> keys;
  for (auto& [name, o] : owners) {
    base::Sha256 h;
    h.update(kExtractorVersion).update(kZero).update(name).update(kZero);
    h.update(shared_digest).update(kZero).update(HashFileSet(o.files, hashes));
    if (o.configured) {
      if (const std::string config = o.configured->ConfigKey(); !config.empty()) {
        h.update(kZero).update("config").update(kZero).update(config);
      }
    }
    keys.emplace(name, h.finish_hex());
  }
  return keys;
}

ExtractorCache::ExtractorCache(std::string dest, bool persist)
    : no_persist_(!persist),
      dest_(std::move(dest)),
      build_(BuildIdentity()),
      parser_(std::make_unique<base::JsonDocParser>()) {}

ExtractorCache::~ExtractorCache() { Discard(); }

std::unique_ptr<ExtractorCache> ExtractorCache::Load(std::string dest, bool persist) {
  std::unique_ptr<ExtractorCache> c(new ExtractorCache(std::move(dest), persist));
  if (persist) {
    if (auto st = c->OpenSpool(); !st) {
      base::logf("[engine] extractor cache not writable ({}); continuing without saving it", st.error());
      c->no_persist_ = true;
    }
  }
  auto text = ReadPadded(c->dest_);
  if (!text) return c;
  const std::string_view content(text->data.get(), text->size);
  if (!TrustedCacheFile(c->dest_, content)) {
    base::logf("[engine] extractor cache {} is not one this user's runs wrote; not reused", c->dest_);
    return c;
  }
  // Whatever fails to decode leaves the cache cold; nobody is told.
  if (c->DecodeFile(content)) {
    c->prev_text_ = std::move(text->data);
  } else {
    c->prev_.clear();
  }
  return c;
}

bool ExtractorCache::DecodeFile(std::string_view text) {
  JsonTokens in(text);
  // The entries member: null (none) or an object of raw values, a later
  // duplicate key replacing an earlier one.
  auto entries = [&] {
    const int c = in.PeekNonSpace();
    if (c == 'n') return in.ScanLiteral("null");
    if (c != '{') return false;
    in.Advance();
    MemberReader members(in);
    std::string key;
    for (;;) {
      const auto step = members.Next(key);
      if (step == MemberReader::Step::Fail) return false;
      if (step == MemberReader::Step::End) break;
      RawEntry raw;
      if (!in.ScanValue(&raw.text, &raw.ends)) return false;
      prev_.insert_or_assign(std::move(key), std::move(raw));
      key.clear();
    }
    // An input cut off inside the entries fails here.
    if (in.PeekNonSpace() != '}') return false;
    in.Advance();
    return true;
  };

  if (in.PeekNonSpace() != '{') return false;
  in.Advance();
  bool version_ok = false;
  bool build_ok = false;
  MemberReader members(in);
  std::string key;
  for (;;) {
    switch (members.Next(key)) {
      case MemberReader::Step::End:
        return true;
      case MemberReader::Step::Fail:
        return false;
      case MemberReader::Step::Member:
        break;
    }
    if (key == "version" || key == "build") {
      std::string value;
      if (!in.ReadString(value)) return false;
      if (key == "version") {
        if (value != kExtractorVersion) return false;
        version_ok = true;
      } else {
        if (value != build_) return false;
        build_ok = true;
      }
    } else if (key == "entries") {
      // Entries are trusted only under a matching version and build.
      if (!version_ok || !build_ok || !entries()) return false;
    } else if (!in.ScanValue(nullptr)) {
      return false;
    }
  }
}

namespace {

// Facts are parsed a run of this many bytes at a time, re-wrapped as an
// array: the parser's buffers stay small however large the entry.
constexpr size_t kLookupRun = 64 << 10;
// An entry is decoded in slices of about this many bytes on the workers
// when it holds more than one.
constexpr size_t kLookupSlice = 1 << 20;

// Decodes the facts [first, last) of an entry whose fact i ends at ends[i]
// and starts after the separator that ends fact i - 1 (after the opening
// bracket for the first); false when one cannot be decoded.
bool DecodeEntrySlice(base::JsonDocParser& parser, std::string_view text, const std::vector<size_t>& ends,
                      size_t first, size_t last, std::vector<facts::Fact>& out) {
  facts::FactDecoder decoder;
  out.reserve(last - first);
  std::string run;
  size_t begin = first == 0 ? 1 : ends[first - 1] + 1;
  for (size_t i = first; i < last;) {
    size_t j = i + 1;
    while (j < last && ends[j] - begin < kLookupRun) j++;
    const size_t stop = ends[j - 1];
    run.reserve(stop - begin + 2 + base::kJsonPadding);
    run.assign("[").append(text.substr(begin, stop - begin)).push_back(']');
    auto doc = parser.parse(run.data(), run.size(), run.capacity());
    simdjson::dom::array arr;
    if (!doc.ok() || doc->get(arr)) return false;
    for (simdjson::dom::element e : arr) {
      facts::Fact& f = out.emplace_back();
      if (!e.is_null() && !decoder.Decode(e, f).ok()) return false;
    }
    begin = stop + 1;
    i = j;
  }
  return true;
}

struct DecodedSlice {
  std::vector<facts::Fact> facts;
  bool ok = false;
};

}  // namespace

std::optional<std::vector<facts::Fact>> ExtractorCache::Lookup(std::string_view key,
                                                               RawEntries::iterator& it) {
  it = prev_.find(key);
  if (it == prev_.end()) return std::nullopt;
  const RawEntry& raw = it->second;
  std::vector<facts::Fact> out;
  if (raw.text.front() == '[') {
    const size_t n = raw.ends.size();
    // The slices' bounds: fact indices where about kLookupSlice bytes begin.
    std::vector<size_t> bounds{0};
    for (size_t i = 0, from = 1; i < n; ++i) {
      if (raw.ends[i] - from >= kLookupSlice && i + 1 < n) {
        bounds.push_back(i + 1);
        from = raw.ends[i] + 1;
      }
    }
    bounds.push_back(n);
    if (bounds.size() == 2) {
      if (!DecodeEntrySlice(*parser_, raw.text, raw.ends, 0, n, out)) return std::nullopt;
      return out;
    }
    // Each slice on a worker with a parser of its own, joined in order: the
    // facts are those one pass gives.
    std::vector<size_t> slices(bounds.size() - 1);
    for (size_t k = 0; k < slices.size(); ++k) slices[k] = k;
    std::vector<DecodedSlice> decoded =
        parallel::MapFiles(base::Context::background(), slices, [&](size_t k) {
          DecodedSlice slice;
          base::JsonDocParser parser;
          slice.ok = DecodeEntrySlice(parser, raw.text, raw.ends, bounds[k], bounds[k + 1], slice.facts);
          return slice;
        });
    out.reserve(n);
    for (DecodedSlice& slice : decoded) {
      if (!slice.ok) return std::nullopt;
      std::move(slice.facts.begin(), slice.facts.end(), std::back_inserter(out));
      slice.facts = {};
    }
    return out;
  }
  // Besides an array, only null holds facts: none.
  if (raw.text != "null") return std::nullopt;
  return out;
}

std::optional<std::vector<facts::Fact>> ExtractorCache::Get(std::string_view key) {
  RawEntries::iterator it;
  auto facts = Lookup(key, it);
  if (!facts) return std::nullopt;
  WriteEntry(key, it->second.text);
  prev_.erase(it);
  hits_++;
  return facts;
}

std::optional<std::vector<facts::Fact>> ExtractorCache::Peek(std::string_view key) {
  RawEntries::iterator it;
  return Lookup(key, it);
}

namespace {

// Facts encoded per worker task when a large output is cached.
constexpr size_t kPutChunk = 1024;
// Below this many facts one thread encodes them all.
constexpr size_t kPutParallelFrom = 4 * kPutChunk;

// One run of facts encoded, each preceded by a comma unless it is the very
// first of the entry; failed names the first fact that could not be encoded.
struct PutChunkText {
  std::string text;
  std::optional<size_t> failed;
  std::optional<base::Error> err;
};

PutChunkText EncodePutChunk(const std::vector<facts::Fact>& facts, size_t begin, size_t end) {
  PutChunkText out;
  for (size_t i = begin; i < end; i++) {
    if (i > 0) out.text.push_back(',');
    base::JsonWriter w(out.text);
    facts::WriteFact(w, facts[i]);
    if (!w.ok()) {
      out.failed = i;
      out.err = w.error();
      return out;
    }
  }
  return out;
}

}  // namespace

void ExtractorCache::Put(std::string_view key, const std::vector<facts::Fact>& facts) {
  if (no_persist_ || closed_ || !BeginEntry(key)) return;
  Write("[");
  auto failed = [&](size_t i, const base::Error& err) {
    // The entry stays unfinished: the spool is unusable and Save abandons it.
    if (!werr_) werr_ = base::Error::wrap(fmt::format("encoding cached fact {}", base::quote(facts[i].name)), err);
  };
  if (facts.size() < kPutParallelFrom || parallel::Parallelism() < 2) {
    for (size_t i = 0; i < facts.size(); i++) {
      if (i > 0) buf_.push_back(',');
      base::JsonWriter w(buf_);
      facts::WriteFact(w, facts[i]);
      if (!w.ok()) {
        failed(i, w.error());
        return;
      }
      FlushIfFull();
    }
    Write("]");
    return;
  }
  // A large output (a whole repository's facts) is encoded on the workers a
  // wave of chunks at a time, so that only a wave's text is held at once, and
  // written in order: the bytes are those of the one-thread loop above.
  const size_t chunks = (facts.size() + kPutChunk - 1) / kPutChunk;
  const size_t wave = parallel::Parallelism() * 4;
  for (size_t first = 0; first < chunks; first += wave) {
    std::vector<size_t> ids;
    for (size_t c = first; c < std::min(chunks, first + wave); c++) ids.push_back(c);
    std::vector<PutChunkText> texts = parallel::MapFiles(base::Context(), ids, [&](size_t c) {
      return EncodePutChunk(facts, c * kPutChunk, std::min(facts.size(), (c + 1) * kPutChunk));
    });
    for (PutChunkText& t : texts) {
      if (t.failed) {
        failed(*t.failed, *t.err);
        return;
      }
      Write(t.text);
    }
  }
  Write("]");
}

base::Status ExtractorCache::Save() {
  if (no_persist_ || closed_) return {};
  closed_ = true;
  if (werr_) {
    AbandonSpool();
    return *werr_;
  }
  Write("}}");
  if (auto st = Flush(); !st) {
    AbandonSpool();
    return st;
  }
  const int fd = tmp_fd_;
  tmp_fd_ = -1;
  auto fail = [&](std::string_view op, std::string path) {
    const int e = errno;
    ::unlink(tmp_name_.c_str());
    tmp_name_.clear();
    return base::Error::from_errno(op, path, e);
  };
  if (::close(fd) != 0) return fail("close", tmp_name_);
  if (::chmod(tmp_name_.c_str(), 0644) != 0) return fail("chmod", tmp_name_);
  // The record is taken away first, so that whichever step fails, no
  // record ever names bytes this save did not write.
  if (auto record = CacheRecordPath(dest_)) ::unlink(record->c_str());
  if (::rename(tmp_name_.c_str(), dest_.c_str()) != 0) return fail("rename", tmp_name_ + " " + dest_);
  tmp_name_.clear();
  buf_ = std::string();
  if (auto st = WriteCacheRecord(dest_, "sha256:" + written_.finish_hex()); !st) {
    base::logf("[engine] could not record the extractor cache; the next run starts cold: {}", st.error());
  }
  return {};
}

void ExtractorCache::Discard() {
  if (closed_) return;
  closed_ = true;
  AbandonSpool();
}

base::Status ExtractorCache::OpenSpool() {
  const std::string dir = base::path::dir(dest_);
  if (auto st = base::make_dirs(dir); !st) return st;
  std::string prefix = dir;
  if (prefix.back() != '/') prefix += '/';
  prefix.append(".").append(base::path::base(dest_)).append(".tmp-");
  for (int attempt = 0;; attempt++) {
    std::string name = prefix + std::to_string(RandomSuffixNumber());
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      tmp_fd_ = fd;
      tmp_name_ = std::move(name);
      break;
    }
    // Another file took the name: draw again, a bounded number of times.
    const int e = errno;
    if (e != EEXIST || attempt >= 10000) return base::Error::from_errno("createtemp", prefix + "*", e);
  }
  buf_.reserve(kBufferSize);
  buf_.append(R"({"version":)");
  base::append_json_string(buf_, kExtractorVersion);
  buf_.append(R"(,"build":)");
  base::append_json_string(buf_, build_);
  buf_.append(R"(,"entries":{)");
  return {};
}

void ExtractorCache::AbandonSpool() {
  if (tmp_fd_ >= 0) ::close(tmp_fd_);
  tmp_fd_ = -1;
  if (!tmp_name_.empty()) ::unlink(tmp_name_.c_str());
  tmp_name_.clear();
  buf_ = std::string();
}

bool ExtractorCache::BeginEntry(std::string_view key) {
  if (no_persist_ || closed_ || werr_) return false;
  if (entries_ > 0) Write(",");
  entries_++;
  std::string encoded;
  base::append_json_string(encoded, key);
  encoded.push_back(':');
  Write(encoded);
  return true;
}

void ExtractorCache::WriteEntry(std::string_view key, std::string_view raw) {
  if (!raw.empty() && BeginEntry(key)) Write(raw);
}

void ExtractorCache::Write(std::string_view bytes) {
  if (buf_.size() + bytes.size() > kBufferSize) {
    if (!Flush().ok()) return;
    // A large reused entry goes straight to the file.
    if (bytes.size() >= kBufferSize) {
      WriteAll(bytes);
      return;
    }
  }
  buf_.append(bytes);
}

void ExtractorCache::FlushIfFull() {
  if (buf_.size() >= kBufferSize) (void)Flush();
}

base::Status ExtractorCache::Flush() {
  WriteAll(buf_);
  buf_.clear();
  if (write_err_) return *write_err_;
  return {};
}

void ExtractorCache::WriteAll(std::string_view bytes) {
  if (write_err_ || tmp_fd_ < 0) return;
  written_.update(bytes);
  while (!bytes.empty()) {
    const ssize_t n = ::write(tmp_fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      write_err_ = base::Error::from_errno("write", tmp_name_, errno);
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::optional<std::vector<facts::Fact>> ExtractorCache::ProviderCache::Get(std::string_view key) {
  std::lock_guard lock(mu_);
  return c_.Get(ProviderKey(key));
}

std::optional<std::vector<facts::Fact>> ExtractorCache::ProviderCache::Peek(std::string_view key) {
  std::lock_guard lock(mu_);
  return c_.Peek(ProviderKey(key));
}

void ExtractorCache::ProviderCache::Put(std::string_view key, std::vector<facts::Fact> facts) {
  std::lock_guard lock(mu_);
  c_.Put(ProviderKey(key), facts);
}

}  // namespace tarvo::engine
