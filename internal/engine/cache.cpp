#include "internal/engine/cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>

#include <fmt/format.h>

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

// A JSON token reader over a byte stream, read through a 1 MiB buffer. It
// never looks past the bytes it needs, so whatever follows the top-level
// object is never examined. A value can be captured as its exact bytes
// (without the white space around it), which is how the previous file's
// entries are kept.
class JsonTokens {
 public:
  explicit JsonTokens(base::ByteSource& src) : src_(src), buf_(kBufferSize, '\0') {}

  // The next byte, or -1 at the end of the input or after a read error.
  int Peek() {
    if (pos_ == end_ && !Fill()) return -1;
    return static_cast<unsigned char>(buf_[pos_]);
  }
  void Advance() {
    if (capture_) capture_->push_back(buf_[pos_]);
    ++pos_;
  }
  int PeekNonSpace() {
    for (;;) {
      const int c = Peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
      Advance();
    }
  }

  // A string token, unescaped, at the next non-space byte.
  bool ReadString(std::string& out) {
    if (PeekNonSpace() != '"') return false;
    std::string raw;
    capture_ = &raw;
    const bool ok = ScanString();
    capture_ = nullptr;
    if (!ok) return false;
    const bool plain = std::none_of(raw.begin(), raw.end(), [](char c) {
      return c == '\\' || static_cast<unsigned char>(c) >= 0x80;
    });
    if (plain) {
      out.assign(raw, 1, raw.size() - 2);
      return true;
    }
    // Escapes, and bytes that may not be UTF-8 (they read as U+FFFD).
    auto v = base::decode_json_exact(raw);
    if (!v.ok() || !v->as_string()) return false;
    out = v->as_string()->str();
    return true;
  }

  // The next value, validated; its bytes are appended to out when given.
  bool ScanValue(std::string* out) {
    PeekNonSpace();
    capture_ = out;
    const bool ok = ScanNested();
    capture_ = nullptr;
    return ok;
  }

  bool ScanLiteral(std::string_view word) {
    for (char ch : word) {
      if (Peek() != static_cast<unsigned char>(ch)) return false;
      Advance();
    }
    return true;
  }

 private:
  bool Fill() {
    if (done_) return false;
    auto n = src_.Read(buf_.data(), buf_.size());
    pos_ = 0;
    end_ = n.ok() ? *n : 0;
    if (end_ == 0) done_ = true;
    return end_ > 0;
  }

  // At the opening quote; strings are read a buffer run at a time.
  bool ScanString() {
    Advance();
    for (;;) {
      if (pos_ == end_ && !Fill()) return false;
      const size_t start = pos_;
      while (pos_ < end_) {
        const auto c = static_cast<unsigned char>(buf_[pos_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++pos_;
      }
      if (capture_) capture_->append(buf_, start, pos_ - start);
      if (pos_ == end_) continue;
      const auto c = static_cast<unsigned char>(buf_[pos_]);
      if (c < 0x20) return false;
      Advance();
      if (c == '"') return true;
      const int e = Peek();
      if (e < 0) return false;
      Advance();
      switch (e) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          break;
        case 'u':
          for (int i = 0; i < 4; i++) {
            if (!IsHex(Peek())) return false;
            Advance();
          }
          break;
        default:
          return false;
      }
    }
  }

  bool ScanDigits() {
    if (!IsDigit(Peek())) return false;
    while (IsDigit(Peek())) Advance();
    return true;
  }

  bool ScanNumber() {
    if (Peek() == '-') Advance();
    const int c = Peek();
    if (c == '0') {
      Advance();
    } else if (!ScanDigits()) {
      return false;
    }
    if (Peek() == '.') {
      Advance();
      if (!ScanDigits()) return false;
    }
    if (const int e = Peek(); e == 'e' || e == 'E') {
      Advance();
      if (const int s = Peek(); s == '+' || s == '-') Advance();
      if (!ScanDigits()) return false;
    }
    return true;
  }

  // A member's key and its colon.
  bool ScanKey() {
    if (PeekNonSpace() != '"' || !ScanString()) return false;
    if (PeekNonSpace() != ':') return false;
    Advance();
    return true;
  }

  // One value with everything nested in it, without recursion.
  bool ScanNested() {
    std::vector<char> open;
    for (;;) {
      const int c = PeekNonSpace();
      switch (c) {
        case '{':
        case '[': {
          if (open.size() + 1 > kMaxDepth) return false;
          Advance();
          const char close = c == '{' ? '}' : ']';
          if (PeekNonSpace() == close) {
            Advance();
            break;
          }
          open.push_back(close);
          if (close == '}' && !ScanKey()) return false;
          continue;
        }
        case '"':
          if (!ScanString()) return false;
          break;
        case 't':
          if (!ScanLiteral("true")) return false;
          break;
        case 'f':
          if (!ScanLiteral("false")) return false;
          break;
        case 'n':
          if (!ScanLiteral("null")) return false;
          break;
        default:
          if ((c != '-' && !IsDigit(c)) || !ScanNumber()) return false;
          break;
      }
      // A value ended: close the containers that end with it.
      for (;;) {
        if (open.empty()) return true;
        const int next = PeekNonSpace();
        if (next == ',') {
          Advance();
          if (open.back() == '}' && !ScanKey()) return false;
          break;
        }
        if (next != open.back()) return false;
        Advance();
        open.pop_back();
      }
    }
  }

  base::ByteSource& src_;
  std::string buf_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool done_ = false;
  std::string* capture_ = nullptr;
};

// Reads the members of an object one by one: at each step the next key, or
// false when the object ends (a closing bracket, the end of the input or a
// read error). A malformed separator or key fails the read.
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

std::uint32_t RandomSuffix() {
  thread_local std::mt19937 gen{std::random_device{}()};
  return static_cast<std::uint32_t>(gen());
}


std::string ProviderKey(std::string_view key) {
  std::string k(kExtractorVersion);
  k.append(kZero).append("provider").append(kZero).append(key);
  return k;
}

}  // namespace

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
  base::Sha256 h;
  for (std::string_view p : sorted) {
    h.update(p).update(kZero);
    if (auto it = hashes.find(std::string(p)); it != hashes.end()) h.update(it->second);
    h.update(kZero);
  }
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

  std::vector<std::string> shared;
  for (const std::string& file : files) {
    bool claimed = false;
    for (auto& [name, o] : owners) {
      if (o.owner->OwnsFile(file)) {
        o.files.push_back(file);
        claimed = true;
      } else if (o.dependent && o.dependent->AffectsKey(file)) {
        o.files.push_back(file);
      }
    }
    if (!claimed) shared.push_back(file);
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
  auto file = base::FileSource::Open(c->dest_);
  if (!file.ok()) return c;
  // Whatever fails to decode leaves the cache cold; nobody is told.
  if (!c->DecodeFile(*file)) c->prev_.clear();
  return c;
}

bool ExtractorCache::DecodeFile(base::ByteSource& src) {
  JsonTokens in(src);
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
      std::string raw;
      if (!in.ScanValue(&raw)) return false;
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

std::optional<std::vector<facts::Fact>> ExtractorCache::Lookup(std::string_view key,
                                                               RawEntries::iterator& it) {
  it = prev_.find(key);
  if (it == prev_.end()) return std::nullopt;
  auto doc = parser_->parse(it->second);
  if (!doc.ok()) return std::nullopt;
  std::vector<facts::Fact> out;
  if (doc->is_null()) return out;
  simdjson::dom::array arr;
  if (doc->get(arr)) return std::nullopt;
  out.reserve(arr.size());
  facts::FactDecoder decoder;
  for (simdjson::dom::element e : arr) {
    facts::Fact& f = out.emplace_back();
    if (e.is_null()) continue;
    if (!decoder.Decode(e, f).ok()) return std::nullopt;
  }
  return out;
}

std::optional<std::vector<facts::Fact>> ExtractorCache::Get(std::string_view key) {
  RawEntries::iterator it;
  auto facts = Lookup(key, it);
  if (!facts) return std::nullopt;
  WriteEntry(key, it->second);
  prev_.erase(it);
  hits_++;
  return facts;
}

std::optional<std::vector<facts::Fact>> ExtractorCache::Peek(std::string_view key) {
  RawEntries::iterator it;
  return Lookup(key, it);
}

void ExtractorCache::Put(std::string_view key, const std::vector<facts::Fact>& facts) {
  if (no_persist_ || closed_ || !BeginEntry(key)) return;
  Write("[");
  for (size_t i = 0; i < facts.size(); i++) {
    if (i > 0) buf_.push_back(',');
    base::JsonWriter w(buf_);
    facts::WriteFact(w, facts[i]);
    if (!w.ok()) {
      // The entry stays unfinished: the spool is unusable and Save abandons it.
      if (!werr_) {
        werr_ = base::Error::wrap(fmt::format("encoding cached fact {}", base::quote(facts[i].name)), w.error());
      }
      return;
    }
    FlushIfFull();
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
  if (::rename(tmp_name_.c_str(), dest_.c_str()) != 0) return fail("rename", tmp_name_ + " " + dest_);
  tmp_name_.clear();
  buf_ = std::string();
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
    std::string name = prefix + std::to_string(RandomSuffix());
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
