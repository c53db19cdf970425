// Schema dumps: db/schema.rb and db/structure.sql, read line by line (neither
// is parsed as a language) and folded into the storage facts.
#include "internal/extractors/rubyextractor/schema.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "internal/base/bom.h"
#include "internal/base/format.h"
#include "internal/base/path.h"
#include "internal/extractors/rubyextractor/passes.h"
#include "internal/factpath/factpath.h"
#include "internal/railsnames/railsnames.h"

namespace tarvo::rubyextractor {
namespace {

// White space as trimming sees it, and as the patterns' \s sees it (no
// vertical tab). Tests of single bytes: every line of a dump goes through
// them, and the library's set searches cost a scan of the set per byte.
constexpr bool schemaIsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool schemaIsReSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view schemaTrim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && schemaIsSpace(s[b])) ++b;
  while (e > b && schemaIsSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// The position of the first byte at or after from that pred accepts, or npos.
template <class Pred>
size_t schemaFind(std::string_view s, size_t from, Pred pred) {
  for (size_t i = from; i < s.size(); ++i) {
    if (pred(s[i])) return i;
  }
  return std::string_view::npos;
}

std::string_view schemaDropCR(std::string_view s) {
  while (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

// The lines a reader acts on follow a handful of fixed shapes, each written
// out below where it is matched, as the regular expression it amounts to,
// with \s white space without the vertical tab, \S the rest, \b an ASCII
// word boundary, and groups taken leftmost-first. Matched by hand: every
// line of a dump is tried, and a regular-expression engine costs several
// times the rest of the reading of a dump.

constexpr bool schemaIsIdentStart(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }
constexpr bool schemaIsIdentChar(char c) { return schemaIsIdentStart(c) || (c >= '0' && c <= '9'); }
// A byte of \w, which \b looks at: ASCII only.
constexpr bool schemaIsWordChar(char c) { return schemaIsIdentChar(c) || (c >= 'A' && c <= 'Z'); }

// The end of the [a-z_][a-z0-9_]* run that starts at from; from when none
// starts there. The run is the longest, as a greedy star takes it.
size_t schemaIdentEnd(std::string_view s, size_t from) {
  if (from >= s.size() || !schemaIsIdentStart(s[from])) return from;
  size_t i = from + 1;
  while (i < s.size() && schemaIsIdentChar(s[i])) ++i;
  return i;
}

// Whether s is [a-z_][a-z0-9_]*.
bool schemaIsIdent(std::string_view s) { return !s.empty() && schemaIdentEnd(s, 0) == s.size(); }

// The name (?:"([^"]+)"|:([a-z_][a-z0-9_]*)) matches at pos, the quoted
// text or the symbol, with end set past it; empty when neither matches.
std::string_view schemaNameAt(std::string_view s, size_t pos, size_t& end) {
  if (pos >= s.size()) return {};
  if (s[pos] == '"') {
    const size_t close = s.find('"', pos + 1);
    if (close == std::string_view::npos || close == pos + 1) return {};
    end = close + 1;
    return s.substr(pos + 1, close - pos - 1);
  }
  if (s[pos] != ':') return {};
  const size_t e = schemaIdentEnd(s, pos + 1);
  if (e == pos + 1) return {};
  end = e;
  return s.substr(pos + 1, e - pos - 1);
}

// Whether key starts at at on a word boundary; key starts with a word byte.
bool schemaKeyAtBoundary(std::string_view s, size_t at) { return at == 0 || !schemaIsWordChar(s[at - 1]); }

// The name of the leftmost option `\b<key>(?:"..."|:...)` in s, such as
// `column: :post_id` or `column: "post_id"`; empty when there is none.
std::string_view schemaOptName(std::string_view s, std::string_view key) {
  for (size_t at = s.find(key); at != std::string_view::npos; at = s.find(key, at + 1)) {
    if (!schemaKeyAtBoundary(s, at)) continue;
    size_t end = 0;
    if (std::string_view name = schemaNameAt(s, at + key.size(), end); !name.empty()) return name;
  }
  return {};
}

// Whether s holds `\bid: false\b`.
bool schemaHasNoID(std::string_view s) {
  constexpr std::string_view kNoID = "id: false";
  for (size_t at = s.find(kNoID); at != std::string_view::npos; at = s.find(kNoID, at + 1)) {
    const size_t after = at + kNoID.size();
    if (schemaKeyAtBoundary(s, at) && (after == s.size() || !schemaIsWordChar(s[after]))) return true;
  }
  return false;
}

// Whether s holds `\bforeign_key: (?:true|\{)`.
bool schemaHasForeignKeyOpt(std::string_view s) {
  constexpr std::string_view kKey = "foreign_key: ";
  for (size_t at = s.find(kKey); at != std::string_view::npos; at = s.find(kKey, at + 1)) {
    if (!schemaKeyAtBoundary(s, at)) continue;
    const std::string_view value = s.substr(at + kKey.size());
    if (value.starts_with("true") || value.starts_with("{")) return true;
  }
  return false;
}

// The column a structure.sql line inside CREATE TABLE declares: its first
// word, without one trailing ",", unquoted or plain. Empty for lines such
// as CONSTRAINT ... or PRIMARY KEY (...).
std::string_view schemaColumnName(std::string_view trimmed) {
  const size_t end = schemaFind(trimmed, 0, schemaIsSpace);
  std::string_view word = trimmed.substr(0, end);
  if (!word.empty() && word.back() == ',') word.remove_suffix(1);
  if (!word.empty() && word.front() == '"') {
    if (word.size() > 2 && word.back() == '"') return word.substr(1, word.size() - 2);
    return {};
  }
  return schemaIsIdent(word) ? word : std::string_view();
}

// Whether s is \S+.
bool schemaIsNonSpaceRun(std::string_view s) {
  return !s.empty() && schemaFind(s, 0, schemaIsReSpace) == std::string_view::npos;
}

// The name of a line `^CREATE TABLE (?:IF NOT EXISTS )?(\S+) \($`; none
// when the line is not one. IF NOT EXISTS is taken when what follows it is
// a name.
std::optional<std::string_view> schemaCreateName(std::string_view r) {
  constexpr std::string_view kHead = "CREATE TABLE ", kTail = " (", kIf = "IF NOT EXISTS ";
  if (r.size() <= kHead.size() + kTail.size() || !r.starts_with(kHead) || !r.ends_with(kTail)) return std::nullopt;
  const std::string_view body = r.substr(kHead.size(), r.size() - kHead.size() - kTail.size());
  if (body.starts_with(kIf) && schemaIsNonSpaceRun(body.substr(kIf.size()))) return body.substr(kIf.size());
  if (schemaIsNonSpaceRun(body)) return body;
  return std::nullopt;
}

// The name of a line `^ALTER TABLE (?:ONLY )?(\S+)$`; none when the line is
// not one.
std::optional<std::string_view> schemaAlterName(std::string_view r) {
  constexpr std::string_view kHead = "ALTER TABLE ", kOnly = "ONLY ";
  if (!r.starts_with(kHead)) return std::nullopt;
  const std::string_view body = r.substr(kHead.size());
  if (body.starts_with(kOnly) && schemaIsNonSpaceRun(body.substr(kOnly.size()))) return body.substr(kOnly.size());
  if (schemaIsNonSpaceRun(body)) return body;
  return std::nullopt;
}

// The column and the referenced table of a line that starts
// `^ADD CONSTRAINT \S+ FOREIGN KEY \(([a-z_][a-z0-9_]*)\) REFERENCES (\S+)\(`;
// none when the line does not. The constraint's name is the run of
// non-space bytes up to the first white space; the table is the longest
// run of non-space bytes after REFERENCES that a "(" follows.
std::optional<std::pair<std::string_view, std::string_view>> schemaConstraint(std::string_view t) {
  constexpr std::string_view kHead = "ADD CONSTRAINT ", kKey = " FOREIGN KEY (", kRefs = ") REFERENCES ";
  if (!t.starts_with(kHead)) return std::nullopt;
  const size_t nameEnd = schemaFind(t, kHead.size(), schemaIsReSpace);
  if (nameEnd == std::string_view::npos || nameEnd == kHead.size() || t.substr(nameEnd, kKey.size()) != kKey) {
    return std::nullopt;
  }
  const size_t colStart = nameEnd + kKey.size();
  const size_t colEnd = schemaIdentEnd(t, colStart);
  if (colEnd == colStart || t.substr(colEnd, kRefs.size()) != kRefs) return std::nullopt;
  const size_t refStart = colEnd + kRefs.size();
  const std::string_view run = t.substr(refStart, schemaFind(t, refStart, schemaIsReSpace) - refStart);
  const size_t paren = run.rfind('(');
  if (paren == std::string_view::npos || paren == 0) return std::nullopt;
  return std::pair{t.substr(colStart, colEnd - colStart), run.substr(0, paren)};
}

// A create_table line
// `^create_table (?:"([^"]+)"|:([a-z_][a-z0-9_]*))(.*)\bdo \|([a-z_][a-z0-9_]*)\|$`:
// the table's name, its options and the block's variable.
struct rbCreateLine {
  std::string_view name, options, var;
};

// None when the line is not one. The name ends where its quote closes or
// its symbol run ends; the variable lies between the last two "|", after
// a "do " that starts a word at or after the end of the name.
std::optional<rbCreateLine> schemaRBCreate(std::string_view line) {
  constexpr std::string_view kHead = "create_table ", kDo = "do |";
  if (!line.starts_with(kHead)) return std::nullopt;
  size_t nameEnd = 0;
  const std::string_view name = schemaNameAt(line, kHead.size(), nameEnd);
  if (name.empty() || line.back() != '|') return std::nullopt;
  const size_t bar = line.rfind('|', line.size() - 2);
  if (bar == std::string_view::npos || bar + 1 < nameEnd + kDo.size()) return std::nullopt;
  const size_t varStart = bar + 1;
  const std::string_view var = line.substr(varStart, line.size() - 1 - varStart);
  const size_t doAt = varStart - kDo.size();
  if (!schemaIsIdent(var) || line.substr(doAt, kDo.size()) != kDo || schemaIsWordChar(line[doAt - 1])) {
    return std::nullopt;
  }
  return rbCreateLine{name, line.substr(nameEnd, doAt - nameEnd), var};
}

// An add_foreign_key line
// `^add_foreign_key (?:"([^"]+)"|:([a-z_][a-z0-9_]*)), (?:"([^"]+)"|:([a-z_][a-z0-9_]*))(.*)$`:
// both tables and the options after them.
struct rbForeignKeyLine {
  std::string_view from, to, options;
};

std::optional<rbForeignKeyLine> schemaRBForeignKey(std::string_view line) {
  constexpr std::string_view kHead = "add_foreign_key ", kComma = ", ";
  if (!line.starts_with(kHead)) return std::nullopt;
  size_t fromEnd = 0, toEnd = 0;
  const std::string_view from = schemaNameAt(line, kHead.size(), fromEnd);
  if (from.empty() || line.substr(fromEnd, kComma.size()) != kComma) return std::nullopt;
  const std::string_view to = schemaNameAt(line, fromEnd + kComma.size(), toEnd);
  if (to.empty()) return std::nullopt;
  return rbForeignKeyLine{from, to, line.substr(toEnd)};
}

// A table of schema.rb while it is read; its columns and keys gather in
// file order and are sorted and made unique once the dump is read.
struct rbTable {
  int line = 0;
  StringList cols;
  StringList fks;
};

struct rbForeignKey {
  std::string from;
  std::string to;
  std::string column;
};

struct rbReference {
  std::string from;
  std::string column;
  std::string assoc;
  std::string to;
};

void schemaSortUnique(StringList& items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
}

// The tables of a dump while it is read: hashed by name, as a dump names
// its tables again and again (every ALTER TABLE, every foreign key), and
// ordered once at the end. The tables lie in one array in the order they
// first appear; the hash table holds positions in it, probed linearly.
template <class Table>
class schemaTableSet {
 public:
  // The table of that name, added when new; the reference holds until the
  // next table is added. The last table asked for is kept at hand: a dump
  // tends to name a table in lines close together.
  Table& Of(std::string_view name) {
    if (last_ != kNone && store_[last_].first == name) return store_[last_].second;
    const uint64_t h = Hash(name);
    size_t slot = h & mask_;
    for (; slots_[slot] != kNone; slot = (slot + 1) & mask_) {
      if (store_[slots_[slot]].first == name) {
        last_ = slots_[slot];
        return store_[last_].second;
      }
    }
    last_ = static_cast<uint32_t>(store_.size());
    store_.emplace_back(std::string(name), Table{});
    slots_[slot] = last_;
    if (2 * store_.size() > slots_.size()) Grow();
    return store_[last_].second;
  }
  const Table* Find(std::string_view name) const {
    for (size_t slot = Hash(name) & mask_; slots_[slot] != kNone; slot = (slot + 1) & mask_) {
      if (store_[slots_[slot]].first == name) return &store_[slots_[slot]].second;
    }
    return nullptr;
  }
  bool Contains(std::string_view name) const { return Find(name) != nullptr; }
  template <class Visit>
  void ForEach(Visit visit) {
    for (auto& [name, table] : store_) visit(table);
  }

  // The tables in name order, each made by make from its reading-time
  // table; the set is left empty.
  template <class Make>
  schemaTables Finish(Make make) {
    // Sorted by their first eight bytes, read as one big-endian number, and
    // only on a tie by the names: most names part within them.
    struct keyed {
      uint64_t prefix;
      uint32_t at;
    };
    std::vector<keyed> order;
    order.reserve(store_.size());
    for (uint32_t i = 0; i < store_.size(); ++i) order.push_back({Prefix(store_[i].first), i});
    std::sort(order.begin(), order.end(), [this](const keyed& a, const keyed& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      return store_[a.at].first < store_[b.at].first;
    });
    schemaTables out;
    for (const keyed& k : order) {
      auto& [name, table] = store_[k.at];
      out.emplace_hint(out.end(), std::move(name), make(table));
    }
    *this = schemaTableSet();
    return out;
  }

 private:
  static constexpr uint32_t kNone = ~uint32_t{0};

  static uint64_t Hash(std::string_view s) {
    uint64_t h = 14695981039346656037ull;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h ^ (h >> 29);
  }
  static uint64_t Prefix(std::string_view s) {
    uint64_t p = 0;
    for (size_t i = 0; i < 8; ++i) p = (p << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0);
    return p;
  }
  void Grow() {
    slots_.assign(slots_.size() * 2, kNone);
    mask_ = slots_.size() - 1;
    for (uint32_t i = 0; i < store_.size(); ++i) {
      size_t slot = Hash(store_[i].first) & mask_;
      while (slots_[slot] != kNone) slot = (slot + 1) & mask_;
      slots_[slot] = i;
    }
  }

  std::vector<std::pair<std::string, Table>> store_;
  std::vector<uint32_t> slots_ = std::vector<uint32_t>(64, kNone);
  size_t mask_ = 63;
  uint32_t last_ = kNone;
};

using rbTables = schemaTableSet<rbTable>;

// The key column a create_table line's options give the table.
std::optional<std::string> schemaPrimaryKeyColumn(std::string_view options) {
  if (schemaHasNoID(options)) return std::nullopt;
  if (std::string_view key = schemaOptName(options, "primary_key: "); !key.empty()) return std::string(key);
  if (options.find("primary_key: [") != std::string_view::npos) return std::nullopt;  // a composite key
  return "id";
}

// One line of a create_table block: the columns it declares, and the
// reference with a foreign key it makes, if any. Only lines of the form
// `<var>.<method>\b...` with var the block's variable count, the method
// a run of [a-z_][a-z0-9_]*.
std::optional<rbReference> schemaReadTableMember(rbTable& table, std::string_view tableName,
                                                 std::string_view blockVar, std::string_view line) {
  if (line.size() <= blockVar.size() || line[blockVar.size()] != '.' || !line.starts_with(blockVar)) {
    return std::nullopt;
  }
  const size_t methodStart = blockVar.size() + 1;
  const size_t methodEnd = schemaIdentEnd(line, methodStart);
  if (methodEnd == methodStart || (methodEnd < line.size() && schemaIsWordChar(line[methodEnd]))) {
    return std::nullopt;
  }
  const std::string_view method = line.substr(methodStart, methodEnd - methodStart);
  const std::string_view rest = line.substr(methodEnd);
  if (method == "index" || method == "check_constraint" || method == "exclusion_constraint" ||
      method == "unique_constraint" || method == "foreign_key") {
    return std::nullopt;
  }
  if (method == "timestamps") {
    table.cols.emplace_back("created_at");
    table.cols.emplace_back("updated_at");
    return std::nullopt;
  }
  // The first argument: ^[\s(]+ and then a name.
  size_t argAt = 0;
  while (argAt < rest.size() && (schemaIsReSpace(rest[argAt]) || rest[argAt] == '(')) ++argAt;
  if (argAt == 0) return std::nullopt;
  size_t nameEnd = 0;
  const std::string_view name = schemaNameAt(rest, argAt, nameEnd);
  if (name.empty()) return std::nullopt;
  if (method != "references" && method != "belongs_to") {
    table.cols.emplace_back(name);
    return std::nullopt;
  }
  std::string idColumn = std::string(name) + "_id";
  table.cols.push_back(idColumn);
  if (rest.find("polymorphic: true") != std::string_view::npos) table.cols.push_back(std::string(name) + "_type");
  if (!schemaHasForeignKeyOpt(rest)) return std::nullopt;
  std::string to;
  if (std::string_view toOpt = schemaOptName(rest, "to_table: "); !toOpt.empty()) {
    to = sqlTableName(toOpt);
    if (to.empty()) return std::nullopt;
  }
  return rbReference{std::string(tableName), std::move(idColumn), std::string(name), std::move(to)};
}

// The one "<stem>_id" column of the table whose stem the referenced table
// is a plural of; none when there is no such column or more than one. The
// columns are unique by now.
std::string schemaDerivedFKColumn(const rbTables& tables, std::string_view table, std::string_view referenced) {
  const rbTable* t = tables.Find(table);
  if (!t) return {};
  std::string found;
  int n = 0;
  for (const std::string& col : t->cols) {
    if (col.size() <= 3 || !col.ends_with("_id")) continue;
    if (!railsnames::isPluralOf(referenced, std::string_view(col).substr(0, col.size() - 3))) continue;
    if (++n > 1) return {};
    found = col;
  }
  return found;
}

// Reads a source line by line, in large pieces: a line that lies in one
// piece is handed out as a view of it, and only a line that spans pieces is
// copied. A line ends at "\n", which goes; the carriage returns before it
// stay for the readers to drop. A byte-order mark at the start goes too. A last line without an end counts too. A
// read error ends the reading, and Err gives it.
class schemaLines {
 public:
  explicit schemaLines(base::ByteSource& in) : in_(in), buf_(new char[kChunk]) {}
  bool Next(std::string_view& line) {
    if (done_) return false;
    carry_.clear();
    for (;;) {
      if (pos_ == len_) {
        base::Result<size_t> n = in_.Read(buf_.get(), kChunk);
        if (!n.ok()) {
          done_ = true;
          err_ = n.error();
          return false;
        }
        if (*n == 0) {
          done_ = true;
          if (carry_.empty()) return false;
          line = carry_;
          return handOut(line);
        }
        pos_ = 0;
        len_ = *n;
      }
      const char* start = buf_.get() + pos_;
      const auto* nl = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_));
      if (!nl) {
        carry_.append(start, len_ - pos_);
        pos_ = len_;
        continue;
      }
      const size_t take = static_cast<size_t>(nl - start);
      pos_ += take + 1;
      if (carry_.empty()) {
        line = std::string_view(start, take);
      } else {
        carry_.append(start, take);
        line = carry_;
      }
      return handOut(line);
    }
  }
  int number() const { return number_; }
  base::Status Err() const {
    if (err_) return *err_;
    return {};
  }

 private:
  // Counts the line; a byte-order mark before the first one is no text.
  bool handOut(std::string_view& line) {
    if (++number_ == 1) line = base::without_bom(line);
    return true;
  }

  static constexpr size_t kChunk = 256 * 1024;
  base::ByteSource& in_;
  std::unique_ptr<char[]> buf_;
  size_t pos_ = 0;
  size_t len_ = 0;
  std::string carry_;
  std::optional<base::Error> err_;
  bool done_ = false;
  int number_ = 0;
};

// A regular file under the root opened for streaming, checked as
// factpath::ReadInRoot checks the files it reads: inside the root after
// links are resolved, and never a directory, FIFO, socket or device.
class schemaFileSource : public base::ByteSource {
 public:
  static base::Result<std::unique_ptr<schemaFileSource>> Open(std::string_view root, std::string_view file) {
    auto path = factpath::InRoot(root, file);
    if (!path.ok()) return path.error();
    struct stat st;
    if (stat(path->c_str(), &st) != 0) return base::Error::from_errno("stat", *path, errno);
    if (!S_ISREG(st.st_mode)) return base::Error(factpath::kErrNotRegular);
    const int fd = open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return base::Error::from_errno("open", *path, errno);
    auto src = std::unique_ptr<schemaFileSource>(new schemaFileSource(fd, *path));
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return base::Error(factpath::kErrNotRegular);
    return src;
  }
  ~schemaFileSource() override { close(fd_); }
  schemaFileSource(const schemaFileSource&) = delete;
  schemaFileSource& operator=(const schemaFileSource&) = delete;

  // The line reader asks for large pieces, so they are read straight into
  // its buffer.
  base::Result<size_t> Read(char* buf, size_t n) override {
    ssize_t got;
    do {
      got = read(fd_, buf, n);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return base::Error::from_errno("read", path_, errno);
    return static_cast<size_t>(got);
  }

 private:
  schemaFileSource(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

// The items joined by single spaces, built in buf, which the calls share.
base::Value schemaJoined(const StringList& items, std::string& buf) {
  buf.clear();
  for (const std::string& s : items) {
    if (!buf.empty()) buf += ' ';
    buf += s;
  }
  return base::Value(std::string_view(buf));
}

template <class Parse>
FactVec schemaApply(std::string_view root, std::string_view path, FactVec& facts, Parse parse) {
  auto src = schemaFileSource::Open(root, path);
  if (!src.ok()) return {};
  auto tables = parse(**src);
  if (!tables.ok()) return {};
  return foldTables(*tables, facts, path);
}

bool schemaExists(std::string_view root, std::string_view path) {
  struct stat st;
  return stat(base::path::join(root, path).c_str(), &st) == 0;
}

}  // namespace

std::string sqlTableName(std::string_view raw) {
  if (!raw.empty() && raw.back() == ';') raw.remove_suffix(1);
  const size_t dot = raw.rfind('.');
  std::string_view name = dot == std::string_view::npos ? raw : raw.substr(dot + 1);
  while (!name.empty() && name.front() == '"') name.remove_prefix(1);
  while (!name.empty() && name.back() == '"') name.remove_suffix(1);
  if (name.empty() || name.find_first_of("\"()") != std::string_view::npos) return {};
  return std::string(name);
}

base::Result<schemaTables> parseSchemaRB(base::ByteSource& in) {
  rbTables tables;
  std::vector<rbForeignKey> foreignKeys;
  std::vector<rbReference> references;
  rbTable* current = nullptr;
  std::string currentName, blockVar;
  schemaLines lines(in);
  std::string_view raw;
  while (lines.Next(raw)) {
    const std::string_view line = schemaTrim(schemaDropCR(raw));
    if (current) {
      if (line == "end") {
        current = nullptr;
      } else if (auto ref = schemaReadTableMember(*current, currentName, blockVar, line)) {
        references.push_back(std::move(*ref));
      }
      continue;
    }
    if (line.starts_with("create_table ")) {
      if (const auto create = schemaRBCreate(line)) {
        std::string name = sqlTableName(create->name);
        if (name.empty()) continue;
        rbTable& t = tables.Of(name);
        t.line = lines.number();
        if (auto key = schemaPrimaryKeyColumn(create->options)) t.cols.push_back(std::move(*key));
        current = &t;
        currentName = std::move(name);
        blockVar = create->var;
      }
      continue;
    }
    if (const auto fk = schemaRBForeignKey(line)) {
      std::string from = sqlTableName(fk->from);
      std::string to = sqlTableName(fk->to);
      if (!from.empty() && !to.empty()) {
        foreignKeys.push_back({std::move(from), std::move(to), std::string(schemaOptName(fk->options, "column: "))});
      }
    }
  }
  if (auto err = lines.Err(); !err.ok()) return err.error();

  tables.ForEach([](rbTable& t) { schemaSortUnique(t.cols); });
  for (const rbForeignKey& fk : foreignKeys) {
    std::string column = fk.column.empty() ? schemaDerivedFKColumn(tables, fk.from, fk.to) : fk.column;
    if (column.empty()) continue;
    tables.Of(fk.from).fks.push_back(column + "->" + fk.to);
  }
  for (const rbReference& ref : references) {
    std::string to = ref.to;
    if (to.empty()) {
      to = railsnames::pluralize(ref.assoc);
      if (!tables.Contains(to)) continue;
    }
    tables.Of(ref.from).fks.push_back(ref.column + "->" + to);
  }
  return tables.Finish([](rbTable& t) {
    schemaSortUnique(t.fks);
    return parsedTable{t.line, std::move(t.cols), std::move(t.fks)};
  });
}

namespace {

// A structure.sql table while it is read.
struct sqlTable {
  int line = 0;
  StringList columns;
  StringList fks;
};

// Byte order, as std::string orders; written out, as the names compared
// are short and a call to memcmp costs more than the comparison.
struct schemaLess {
  bool operator()(std::string_view a, std::string_view b) const {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
  }
};

// The columns of the open table: their bytes gather in one text and are
// sorted as views of it when the table closes, so that each column is made
// a string once, in its place.
class sqlColumns {
 public:
  void Add(std::string_view col) {
    spans_.push_back({static_cast<uint32_t>(bytes_.size()), static_cast<uint32_t>(col.size())});
    bytes_.append(col);
  }
  // Adds the columns to into, sorted with what it holds.
  void CloseInto(StringList& into) {
    views_.clear();
    for (const auto& [at, n] : spans_) views_.emplace_back(bytes_.data() + at, n);
    std::sort(views_.begin(), views_.end(), schemaLess());
    if (into.empty()) {
      into.reserve(views_.size());
      for (std::string_view v : views_) into.emplace_back(v);
    } else {
      // The table was defined before: the columns of both, sorted together.
      into.insert(into.end(), views_.begin(), views_.end());
      std::sort(into.begin(), into.end());
    }
    Clear();
  }
  // Adds the columns to into in file order.
  void AppendInto(StringList& into) {
    for (const auto& [at, n] : spans_) into.emplace_back(bytes_.data() + at, n);
    Clear();
  }

 private:
  void Clear() {
    spans_.clear();
    bytes_.clear();
  }
  std::string bytes_;
  std::vector<std::pair<uint32_t, uint32_t>> spans_;
  std::vector<std::string_view> views_;
};

}  // namespace

base::Result<schemaTables> parseStructureSQL(base::ByteSource& in) {
  schemaTableSet<sqlTable> tables;
  sqlTable* current = nullptr;
  sqlColumns columns;
  std::string pendingAlter;
  schemaLines lines(in);
  std::string_view line;
  while (lines.Next(line)) {
    const std::string_view r = schemaDropCR(line);
    const std::string_view t = schemaTrim(r);
    if (current) {
      // ");" ends most tables; a partitioned table's ")" before PARTITION
      // BY, INHERITS (...) and WITH (...) end theirs as well.
      if (t.starts_with(")")) {
        columns.CloseInto(current->columns);
        current = nullptr;
      } else if (const std::string_view col = schemaColumnName(t); !col.empty()) {
        columns.Add(col);
      }
      continue;
    }
    if (const auto created = schemaCreateName(r)) {
      const std::string name = sqlTableName(*created);
      if (!name.empty()) {
        current = &tables.Of(name);
        current->line = lines.number();
      }
      continue;
    }
    if (!pendingAlter.empty()) {
      if (const auto constraint = schemaConstraint(t)) {
        const auto [column, referenced] = *constraint;
        if (std::string to = sqlTableName(referenced); !to.empty()) {
          std::string fk;
          fk.reserve(column.size() + 2 + to.size());
          fk.append(column).append("->").append(to);
          tables.Of(pendingAlter).fks.push_back(std::move(fk));
        }
      }
      pendingAlter.clear();
      continue;
    }
    if (const auto altered = schemaAlterName(r)) pendingAlter = sqlTableName(*altered);
  }
  if (auto err = lines.Err(); !err.ok()) return err.error();
  // A table whose definition never closed keeps its columns in file order.
  if (current) columns.AppendInto(current->columns);
  return tables.Finish([](sqlTable& t) {
    std::sort(t.fks.begin(), t.fks.end());
    return parsedTable{t.line, std::move(t.columns), std::move(t.fks)};
  });
}

schemaTables parseSchemaRB(std::string_view text) {
  base::StringSource in(text);
  return *parseSchemaRB(in);
}

schemaTables parseStructureSQL(std::string_view text) {
  base::StringSource in(text);
  return *parseStructureSQL(in);
}

FactVec foldTables(const schemaTables& tables, FactVec& facts, std::string_view path) {
  FactVec out;
  if (tables.empty()) return out;
  // Keys are copies: writing props may move the texts of a fact's map.
  std::map<std::string, std::vector<size_t>, std::less<>> byTable;
  for (size_t i = 0; i < facts.size(); ++i) {
    if (facts[i].kind != "storage") continue;
    const std::string_view table = facts[i].PropString("table");
    if (!table.empty()) byTable[std::string(table)].push_back(i);
  }
  out.reserve(tables.size() - std::min(tables.size(), byTable.size()));
  // Texts every new fact shares, the prop keys among them.
  const base::Str kind("storage"), file(path);
  const base::Value storageKind("table"), language("sql");
  const base::Str kColumns("columns"), kFKs("fk_constraints"), kLanguage("language"), kStorageKind("storage_kind"),
      kTable("table");
  std::string joined;
  for (const auto& [name, t] : tables) {
    auto it = byTable.find(name);
    if (it != byTable.end()) {
      for (size_t i : it->second) {
        if (!t.columns.empty()) facts[i].SetProp("columns", schemaJoined(t.columns, joined));
        if (!t.fks.empty()) facts[i].SetProp("fk_constraints", schemaJoined(t.fks, joined));
      }
      continue;
    }
    facts::Fact f;
    f.kind = kind;
    f.name = name;
    f.file = file;
    f.line = t.line;
    // In key order, so that each prop lands at the end of the sorted map.
    base::ValueMap props;
    props.reserve(5);
    if (!t.columns.empty()) props.set(kColumns, schemaJoined(t.columns, joined));
    if (!t.fks.empty()) props.set(kFKs, schemaJoined(t.fks, joined));
    props.set(kLanguage, language);
    props.set(kStorageKind, storageKind);
    props.set(kTable, base::Value(f.name));
    f.props = facts::Props(std::move(props));
    out.push_back(std::move(f));
  }
  return out;
}

FactVec applySchemaDump(std::string_view root, FactVec& facts) {
  constexpr std::string_view kStructure = "db/structure.sql";
  constexpr std::string_view kSchemaRB = "db/schema.rb";
  if (schemaExists(root, kStructure)) {
    return schemaApply(root, kStructure, facts, [](base::ByteSource& in) { return parseStructureSQL(in); });
  }
  return schemaApply(root, kSchemaRB, facts, [](base::ByteSource& in) { return parseSchemaRB(in); });
}

}  // namespace tarvo::rubyextractor
