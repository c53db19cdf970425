#include "internal/diff/counts_scan.h"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>

#include <fmt/format.h>

#include "internal/base/io.h"
#include "internal/base/json_simd.h"
#include "internal/base/json_writer.h"
#include "internal/facts/chunks.h"
#include "internal/facts/store.h"
#include "internal/parallel/map_files.h"

namespace tarvo::diff::counting {

namespace od = simdjson::ondemand;

size_t RangesFor(size_t n, size_t min_per_range) {
  return std::max<size_t>(1, std::min(parallel::Parallelism(), n / std::max<size_t>(min_per_range, 1)));
}

void FromFact(const facts::Fact& f, bool with_props, FactScratch& scratch, CountFact& out) {
  out = CountFact{};
  out.kind = f.kind;
  out.name = f.name;
  out.file = f.file;
  out.repo = f.repo;
  out.line = f.line;
  out.method = f.PropString("method");
  out.operation = f.PropString("operation");
  out.storage_kind = f.PropString("storage_kind");
  scratch.props.clear();
  if (with_props) {
    // The same text as propsJSON, into a buffer that is reused.
    if (const facts::ValueMap* m = f.props.get(); m != nullptr && !m->empty()) {
      base::JsonWriter w(scratch.props);
      w.value(*m);
    }
  }
  out.props = scratch.props;
  scratch.relations.clear();
  for (const facts::Relation& r : f.Rels()) scratch.relations.emplace_back(r.kind.view(), r.target.view());
  out.relations = scratch.relations;
}

namespace {

// Lines longer than this are refused, as the full decoder refuses them.
constexpr size_t kScanMaxLine = 10 << 20;
constexpr size_t kScanReadBlock = 512 << 10;
// A file smaller than this is read as one range.
constexpr uint64_t kScanMinRangeBytes = 4 << 20;

enum class PropsMode { Plain, Route, MatchedRoute };

// Reads one facts.jsonl line the way the fact decoder reads it, keeping
// only what the count needs: the props text is rebuilt as the JSON writer
// writes the decoded props (keys in byte order, a repeated key's last value,
// numbers as floats, strings re-escaped), without the ids a route's record
// carries for its caller and its matched routes. Texts that the decoder
// reads through its exact reader (big integers, -0, bad UTF-8, lone
// surrogates), anything malformed, and a route whose kind is only known
// after its props, are declined: the caller then decodes the whole line.
class LineDecoder {
 public:
  bool Decode(const char* data, size_t len, size_t capacity, bool with_props, CountFact& out) {
    // The reader walks one object; text after it is the decoder's to refuse.
    if (!OneObject(std::string_view(data, len))) return false;
    od::document doc;
    if (parser_.iterate(data, len, capacity).get(doc)) return false;
    od::object obj;
    if (doc.get_object().get(obj)) return false;
    out = CountFact{};
    rels_.clear();
    props_.clear();
    bool props_seen = false, props_as_route = false;
    for (auto field_result : obj) {
      if (field_result.error()) return false;
      od::field field = std::move(field_result).value_unsafe();
      std::string_view key;
      if (field.unescaped_key().get(key)) return false;
      od::value v = field.value();
      bool ok = true;
      if (key == "kind") {
        ok = Text(v, out.kind);
      } else if (key == "name") {
        ok = Text(v, out.name);
      } else if (key == "file") {
        ok = Text(v, out.file);
      } else if (key == "repo") {
        ok = Text(v, out.repo);
      } else if (key == "line") {
        ok = Int(v, out.line);
      } else if (key == "end_line" || key == "column" || key == "end_column") {
        int32_t unused = 0;
        ok = Int(v, unused);
      } else if (key == "props") {
        props_seen = true;
        props_as_route = out.kind == "route";
        ok = Props(v, with_props, props_as_route, out);
      } else if (key == "relations") {
        ok = Relations(v);
      } else {
        ok = Skip(v);
      }
      if (!ok) return false;
    }
    if (with_props && props_seen && props_as_route != (out.kind == "route")) return false;
    out.props = props_;
    out.relations = rels_;
    return true;
  }

 private:
  struct Member {
    std::string_view key;
    size_t begin, end;
  };

  // Whether text is one object and nothing after it but blanks (a cheap
  // look at the braces outside strings; the parser checks the rest).
  static bool OneObject(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i == text.size() || text[i] != '{') return false;
    int64_t depth = 0;
    bool in_string = false;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (in_string) {
        if (c == '\\') {
          ++i;
        } else if (c == '"') {
          in_string = false;
        }
        continue;
      }
      if (c == '"') {
        in_string = true;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        break;
      }
    }
    if (i == text.size()) return false;
    for (++i; i < text.size(); ++i) {
      if (!IsBlank(text[i])) return false;
    }
    return true;
  }

  static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  static bool Type(od::value& v, od::json_type& t) { return !v.type().get(t); }

  static bool Null(od::value& v) {
    bool is = false;
    return !v.is_null().get(is) && is;
  }

  // A text field: null leaves it as it was.
  static bool Text(od::value& v, std::string_view& out) {
    od::json_type t;
    if (!Type(v, t)) return false;
    if (t == od::json_type::null) return Null(v);
    return !v.get_string().get(out);
  }

  static bool MinusZero(std::string_view token) {
    if (!token.starts_with("-0")) return false;
    return token.size() == 2 || (token[2] != '.' && token[2] != 'e' && token[2] != 'E');
  }

  // An integer field within 32 bits: null leaves it as it was.
  static bool Int(od::value& v, int32_t& out) {
    od::json_type t;
    if (!Type(v, t)) return false;
    if (t == od::json_type::null) return Null(v);
    if (MinusZero(v.raw_json_token())) return false;
    int64_t i = 0;
    if (v.get_int64().get(i)) return false;
    if (i < INT32_MIN || i > INT32_MAX) return false;
    out = static_cast<int32_t>(i);
    return true;
  }

  std::vector<Member>& MembersAt(size_t depth) {
    if (members_.size() <= depth) members_.resize(depth + 1);
    return members_[depth];
  }

  bool Skip(od::value& v) {
    skip_.clear();
    return Render(v, skip_, 1, PropsMode::Plain);
  }

  bool Number(od::value& v, std::string& out) {
    if (MinusZero(v.raw_json_token())) return false;
    od::number n;
    if (v.get_number().get(n)) return false;
    double x = 0;
    switch (n.get_number_type()) {
      case od::number_type::signed_integer: x = static_cast<double>(n.get_int64()); break;
      case od::number_type::unsigned_integer: x = static_cast<double>(n.get_uint64()); break;
      default: x = n.get_double(); break;
    }
    return base::append_json_number(out, x);
  }

  // Appends the value's text; in a route's props the elements of
  // matched_routes lose their ids (mode MatchedRoute applies to them).
  bool Render(od::value& v, std::string& out, size_t depth, PropsMode elements) {
    od::json_type t;
    if (!Type(v, t)) return false;
    switch (t) {
      case od::json_type::object: {
        od::object o;
        if (v.get_object().get(o)) return false;
        return RenderObject(o, out, depth, PropsMode::Plain, nullptr) >= 0;
      }
      case od::json_type::array: {
        od::array a;
        if (v.get_array().get(a)) return false;
        out.push_back('[');
        bool first = true;
        for (auto element_result : a) {
          od::value e;
          if (element_result.get(e)) return false;
          if (!first) out.push_back(',');
          first = false;
          od::json_type et;
          if (!Type(e, et)) return false;
          if (elements == PropsMode::MatchedRoute && et == od::json_type::object) {
            od::object o;
            if (e.get_object().get(o)) return false;
            if (RenderObject(o, out, depth + 1, PropsMode::MatchedRoute, nullptr) < 0) return false;
          } else if (!Render(e, out, depth + 1, PropsMode::Plain)) {
            return false;
          }
        }
        out.push_back(']');
        return true;
      }
      case od::json_type::number: return Number(v, out);
      case od::json_type::string: {
        std::string_view s;
        if (v.get_string().get(s)) return false;
        base::append_json_string(out, s);
        return true;
      }
      case od::json_type::boolean: {
        bool b = false;
        if (v.get_bool().get(b)) return false;
        out.append(b ? "true" : "false");
        return true;
      }
      case od::json_type::null:
        if (!Null(v)) return false;
        out.append("null");
        return true;
    }
    return false;
  }

  // Appends the object's text and returns the number of members written,
  // or -1 when declined. Top-level props (disc set) capture the
  // discriminator texts, the last of a repeated key winning.
  int64_t RenderObject(od::object& o, std::string& out, size_t depth, PropsMode mode, CountFact* disc) {
    const size_t open = out.size();
    out.push_back('{');
    std::vector<Member>& members = MembersAt(depth);
    members.clear();
    bool ordered = true;
    for (auto field_result : o) {
      if (field_result.error()) return -1;
      od::field field = std::move(field_result).value_unsafe();
      std::string_view key;
      if (field.unescaped_key().get(key)) return -1;
      od::value v = field.value();
      if ((mode == PropsMode::Route && key == "caller_id") || (mode == PropsMode::MatchedRoute && key == "id")) {
        if (!Skip(v)) return -1;
        continue;
      }
      if (!members.empty()) {
        if (!(members.back().key < key)) ordered = false;
        out.push_back(',');
      }
      const size_t begin = out.size();
      base::append_json_string(out, key);
      out.push_back(':');
      std::string_view* captured = nullptr;
      if (disc != nullptr) {
        if (key == "method") captured = &disc->method;
        if (key == "operation") captured = &disc->operation;
        if (key == "storage_kind") captured = &disc->storage_kind;
      }
      od::json_type t;
      if (!Type(v, t)) return -1;
      if (captured != nullptr) {
        *captured = {};
        if (t == od::json_type::string) {
          if (v.get_string().get(*captured)) return -1;
          base::append_json_string(out, *captured);
        } else if (!Render(v, out, depth + 1, PropsMode::Plain)) {
          return -1;
        }
      } else {
        const bool routes = mode == PropsMode::Route && key == "matched_routes";
        if (!Render(v, out, depth + 1, routes ? PropsMode::MatchedRoute : PropsMode::Plain)) return -1;
      }
      members.push_back({key, begin, out.size()});
    }
    int64_t written = static_cast<int64_t>(members.size());
    if (!ordered) written = Reorder(out, open, members);
    out.push_back('}');
    return written;
  }

  // Rewrites the members after out[open] in key order, keeping the last of
  // each repeated key.
  static int64_t Reorder(std::string& out, size_t open, std::vector<Member>& members) {
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.key < b.key; });
    const std::string body = out.substr(open + 1);
    out.resize(open + 1);
    int64_t written = 0;
    for (size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
      if (written++ > 0) out.push_back(',');
      out.append(body, members[i].begin - open - 1, members[i].end - members[i].begin);
    }
    return written;
  }

  bool Props(od::value& v, bool with_props, bool route, CountFact& out) {
    out.method = out.operation = out.storage_kind = {};
    props_.clear();
    od::json_type t;
    if (!Type(v, t)) return false;
    if (t == od::json_type::null) return Null(v);
    od::object o;
    if (v.get_object().get(o)) return false;
    if (!with_props) return CaptureDiscriminators(o, out);
    const int64_t written = RenderObject(o, props_, 0, route ? PropsMode::Route : PropsMode::Plain, &out);
    if (written < 0) return false;
    if (written == 0) props_.clear();  // no props left: no text
    return true;
  }

  static bool CaptureDiscriminators(od::object& o, CountFact& out) {
    for (auto field_result : o) {
      if (field_result.error()) return false;
      od::field field = std::move(field_result).value_unsafe();
      std::string_view key;
      if (field.unescaped_key().get(key)) return false;
      std::string_view* captured = key == "method"         ? &out.method
                                   : key == "operation"    ? &out.operation
                                   : key == "storage_kind" ? &out.storage_kind
                                                           : nullptr;
      if (captured == nullptr) continue;
      od::value v = field.value();
      od::json_type t;
      if (!Type(v, t)) return false;
      *captured = {};
      if (t == od::json_type::string && v.get_string().get(*captured)) return false;
    }
    return true;
  }

  bool Relations(od::value& v) {
    rels_.clear();
    od::json_type t;
    if (!Type(v, t)) return false;
    if (t == od::json_type::null) return Null(v);
    od::array a;
    if (v.get_array().get(a)) return false;
    for (auto element_result : a) {
      od::value e;
      if (element_result.get(e)) return false;
      RelationText& rel = rels_.emplace_back();
      od::json_type et;
      if (!Type(e, et)) return false;
      if (et == od::json_type::null) {
        if (!Null(e)) return false;
        continue;
      }
      od::object o;
      if (e.get_object().get(o)) return false;
      for (auto field_result : o) {
        if (field_result.error()) return false;
        od::field field = std::move(field_result).value_unsafe();
        std::string_view key;
        if (field.unescaped_key().get(key)) return false;
        od::value fv = field.value();
        bool ok = true;
        if (key == "kind") {
          ok = Text(fv, rel.first);
        } else if (key == "target") {
          ok = Text(fv, rel.second);
        } else {
          ok = Skip(fv);
        }
        if (!ok) return false;
      }
    }
    return true;
  }

  od::parser parser_;
  std::string props_, skip_;
  std::vector<RelationText> rels_;
  // By depth; a deque, so that a deeper level added keeps the shallower ones in place.
  std::deque<std::vector<Member>> members_;
};

class ScanFd {
 public:
  explicit ScanFd(int fd) : fd_(fd) {}
  ScanFd(const ScanFd&) = delete;
  ScanFd& operator=(const ScanFd&) = delete;
  ~ScanFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

base::Result<size_t> ScanRead(int fd, const std::string& path, char* buf, size_t n, uint64_t at) {
  for (;;) {
    const ssize_t got = ::pread(fd, buf, n, static_cast<off_t>(at));
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return base::Error::from_errno("read", path, errno);
  }
}

// A line's failure: its number within its range and the cause.
struct LineFailure {
  size_t line = 0;  // 0: not tied to a line
  base::Error cause{""};
};

// Calls fn(data, len, capacity, line) for every line that starts in
// [begin, end) (line feed and one carriage return before it removed;
// capacity is at least len plus the JSON padding), counting the lines in
// lines. Empty lines are counted but not handed over. Stops at fn's first
// failure.
template <class Fn>
std::optional<LineFailure> ScanLines(int fd, const std::string& path, uint64_t begin, uint64_t end, size_t& lines,
                                     Fn&& fn) {
  std::string buf;
  size_t cap = kScanReadBlock;
  buf.resize(cap + base::kJsonPadding);
  size_t start = 0, have = 0, scanned = 0;
  uint64_t pos = begin;
  bool eof = begin >= end;
  lines = 0;
  auto emit = [&](size_t from, size_t to) -> std::optional<LineFailure> {
    ++lines;
    size_t len = to - from;
    if (len > 0 && buf[from + len - 1] == '\r') --len;
    if (len == 0) return std::nullopt;
    return fn(buf.data() + from, len, buf.size() - from, lines);
  };
  for (;;) {
    const char* nl = static_cast<const char*>(std::memchr(buf.data() + scanned, '\n', have - scanned));
    if (nl != nullptr) {
      const size_t at = static_cast<size_t>(nl - buf.data());
      if (auto failed = emit(start, at)) return failed;
      start = scanned = at + 1;
      continue;
    }
    scanned = have;
    if (eof) {
      if (start < have) return emit(start, have);
      return std::nullopt;
    }
    if (start > 0) {
      std::memmove(buf.data(), buf.data() + start, have - start);
      have -= start;
      scanned -= start;
      start = 0;
    }
    if (have == cap) {
      if (cap >= kScanMaxLine) {
        return LineFailure{lines + 1,
                           base::Error("fact line too long (" + std::to_string(kScanMaxLine) + " bytes or more)")};
      }
      cap = std::min(cap * 2, kScanMaxLine);
      buf.resize(cap + base::kJsonPadding);
    }
    const size_t want = static_cast<size_t>(std::min<uint64_t>(cap - have, end - pos));
    auto n = ScanRead(fd, path, buf.data() + have, want, pos);
    if (!n.ok()) return LineFailure{0, n.error()};
    if (*n == 0) {
      eof = true;
    } else {
      have += *n;
      pos += *n;
      if (pos >= end) eof = true;
    }
  }
}

// The number of lines and of relation targets in [begin, end): room to
// reserve before a range is read (a target key inside a prop only makes the
// room larger).
base::Result<RangeHint> ScanHint(int fd, const std::string& path, uint64_t begin, uint64_t end) {
  static constexpr std::string_view kTarget = "\"target\"";
  std::string buf(kScanReadBlock + kTarget.size(), '\0');
  RangeHint hint;
  size_t carried = 0;
  for (uint64_t pos = begin; pos < end;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kScanReadBlock, end - pos));
    auto n = ScanRead(fd, path, buf.data() + carried, want, pos);
    if (!n.ok()) return n.error();
    if (*n == 0) break;
    pos += *n;
    const std::string_view text(buf.data(), carried + *n);
    hint.facts += static_cast<size_t>(std::count(text.begin() + static_cast<ptrdiff_t>(carried), text.end(), '\n'));
    for (size_t at = text.find(kTarget); at != std::string_view::npos; at = text.find(kTarget, at + 1)) {
      ++hint.relations;
    }
    // The tail that could begin a key cut by the block's end.
    carried = std::min(text.size(), kTarget.size() - 1);
    std::memmove(buf.data(), text.data() + text.size() - carried, carried);
  }
  hint.facts += 1;  // a last line without its line feed
  return hint;
}

// Where each range begins: just after the first line feed at or after its
// share of the bytes, so that every range holds whole lines.
base::Result<std::vector<uint64_t>> ScanBounds(int fd, const std::string& path, uint64_t size, size_t ranges) {
  std::vector<uint64_t> bounds(ranges + 1, size);
  bounds[0] = 0;
  char block[4096];
  for (size_t c = 1; c < ranges; ++c) {
    uint64_t at = std::max(size * c / ranges, bounds[c - 1] + 1) - 1;
    uint64_t found = size;
    while (at < size) {
      auto n = ScanRead(fd, path, block, sizeof block, at);
      if (!n.ok()) return n.error();
      if (*n == 0) break;
      if (const void* nl = std::memchr(block, '\n', *n)) {
        found = at + static_cast<uint64_t>(static_cast<const char*>(nl) - block) + 1;
        break;
      }
      at += *n;
    }
    bounds[c] = std::max(found, bounds[c - 1]);
  }
  return bounds;
}

base::Error AtLine(const std::string& path, size_t line, base::Error cause) {
  return base::Error::wrap(fmt::format("{}:{}", path, line), std::move(cause));
}

class JSONLFileReader final : public FactReader {
 public:
  explicit JSONLFileReader(std::string path) : path_(std::move(path)) {
    struct stat st {};
    const uint64_t size = ::stat(path_.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    ranges_ = size < kScanMinRangeBytes ? 1 : RangesFor(static_cast<size_t>(size / kScanMinRangeBytes), 1);
  }

  size_t Ranges() const override { return ranges_; }

  base::Status Each(bool with_props, const Begin& begin, const Visit& visit) const override {
    int raw = -1;
    do {
      raw = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) return base::Error::from_errno("open", path_, errno);
    const ScanFd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return base::Error::from_errno("stat", path_, errno);
    auto bounds = ScanBounds(fd.get(), path_, static_cast<uint64_t>(st.st_size), ranges_);
    if (!bounds.ok()) return bounds.error();

    std::vector<std::optional<LineFailure>> failures(ranges_);
    std::vector<size_t> lines(ranges_, 0);
    // The lowest range that failed: the ranges above it may stop early.
    std::atomic<size_t> lowest_failed{ranges_};
    facts::ForEachChunk(ranges_, ranges_, [&](size_t c, size_t, size_t) {
      const uint64_t from = (*bounds)[c], to = (*bounds)[c + 1];
      RangeHint hint;
      if (with_props) {
        auto h = ScanHint(fd.get(), path_, from, to);
        if (!h.ok()) {
          failures[c] = LineFailure{0, h.error()};
          return;
        }
        hint = *h;
      }
      begin(c, hint);
      LineDecoder decoder;
      FactScratch scratch;
      CountFact f;
      const base::Error stopped("stopped");
      failures[c] = ScanLines(fd.get(), path_, from, to, lines[c],
                              [&](const char* data, size_t len, size_t capacity,
                                  size_t line) -> std::optional<LineFailure> {
                                if (lowest_failed.load(std::memory_order_relaxed) < c) {
                                  return LineFailure{0, stopped};
                                }
                                if (decoder.Decode(data, len, capacity, with_props, f)) {
                                  visit(c, f);
                                  return std::nullopt;
                                }
                                return DecodeWhole(std::string_view(data, len), line, with_props, scratch, c, visit);
                              });
      if (failures[c]) {
        size_t seen = lowest_failed.load();
        while (c < seen && !lowest_failed.compare_exchange_weak(seen, c)) {
        }
      }
    });
    size_t before = 0;
    for (size_t c = 0; c < ranges_; ++c) {
      if (failures[c]) {
        LineFailure& failure = *failures[c];
        if (failure.line == 0) return std::move(failure.cause);
        return AtLine(path_, before + failure.line, std::move(failure.cause));
      }
      before += lines[c];
    }
    return {};
  }

 private:
  // The line decoded as the fact decoder decodes it.
  static std::optional<LineFailure> DecodeWhole(std::string_view text, size_t line, bool with_props,
                                                FactScratch& scratch, size_t range, const Visit& visit) {
    base::StringSource source(text);
    std::optional<facts::Fact> decoded;
    base::Status st = facts::ScanJSONL(source, [&](facts::Fact fact) -> base::Status {
      decoded = std::move(fact);
      return {};
    });
    if (!st) return LineFailure{line, st.error()};
    if (decoded) {
      CountFact f;
      FromFact(*decoded, with_props, scratch, f);
      visit(range, f);
    }
    return std::nullopt;
  }

  std::string path_;
  size_t ranges_ = 1;
};

}  // namespace

std::unique_ptr<FactReader> ReadJSONLFile(const std::string& path) {
  return std::make_unique<JSONLFileReader>(path);
}

}  // namespace tarvo::diff::counting
