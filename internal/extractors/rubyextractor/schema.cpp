// Schema dumps: db/schema.rb and db/structure.sql, read line by line (neither
// is parsed as a language) and folded into the storage facts.
#include "internal/extractors/rubyextractor/schema.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <vector>
#include <utility>

#include <re2/re2.h>

#include "internal/base/format.h"
#include "internal/base/path.h"
#include "internal/extractors/rubyextractor/passes.h"
#include "internal/factpath/factpath.h"
#include "internal/linescan/linescan.h"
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

RE2::Options schemaReOptions() {
  RE2::Options opts;
  opts.set_encoding(RE2::Options::EncodingLatin1);
  opts.set_log_errors(false);
  return opts;
}

// The patterns, compiled once and shared read-only by every run.
struct schemaPatterns {
  RE2 rbCreate{R"re(^create_table (?:"([^"]+)"|:([a-z_][a-z0-9_]*))(.*)\bdo \|([a-z_][a-z0-9_]*)\|$)re",
               schemaReOptions()};
  RE2 rbForeignKey{
      R"re(^add_foreign_key (?:"([^"]+)"|:([a-z_][a-z0-9_]*)), (?:"([^"]+)"|:([a-z_][a-z0-9_]*))(.*)$)re",
      schemaReOptions()};
  RE2 rbMember{R"re(^([a-z_][a-z0-9_]*)\.([a-z_][a-z0-9_]*)\b(.*)$)re", schemaReOptions()};
  RE2 rbFirstArg{R"re(^[\s(]+(?:"([^"]+)"|:([a-z_][a-z0-9_]*)))re", schemaReOptions()};
  RE2 rbColumnOpt{R"re(\bcolumn: (?:"([^"]+)"|:([a-z_][a-z0-9_]*)))re", schemaReOptions()};
  RE2 rbToTableOpt{R"re(\bto_table: (?:"([^"]+)"|:([a-z_][a-z0-9_]*)))re", schemaReOptions()};
  RE2 rbPrimaryKeyOpt{R"re(\bprimary_key: (?:"([^"]+)"|:([a-z_][a-z0-9_]*)))re", schemaReOptions()};
  RE2 rbNoID{R"re(\bid: false\b)re", schemaReOptions()};
  RE2 rbForeignKeyOpt{R"re(\bforeign_key: (?:true|\{))re", schemaReOptions()};
  RE2 sqlCreate{R"re(^CREATE TABLE (?:IF NOT EXISTS )?(\S+) \($)re", schemaReOptions()};
  RE2 sqlAlter{R"re(^ALTER TABLE (?:ONLY )?(\S+)$)re", schemaReOptions()};
  RE2 sqlConstraint{R"re(^ADD CONSTRAINT \S+ FOREIGN KEY \(([a-z_][a-z0-9_]*)\) REFERENCES (\S+)\()re",
                    schemaReOptions()};
};

const schemaPatterns& schemaRe() {
  static const schemaPatterns* p = new schemaPatterns();
  return *p;
}

// The quoted group, else the symbol group, of a two-way name alternative.
std::string_view schemaEither(std::string_view quoted, std::string_view symbol) {
  return quoted.empty() ? symbol : quoted;
}

// The literal of an option such as `column: :post_id` or `column: "post_id"`;
// empty when the option is absent.
std::string schemaOptLiteral(const RE2& option, std::string_view text) {
  re2::StringPiece quoted, symbol;
  if (!RE2::PartialMatch(text, option, &quoted, &symbol)) return {};
  return std::string(schemaEither(quoted, symbol));
}

bool schemaPlainColumn(std::string_view s) {
  if (s.empty()) return false;
  auto lowerOr_ = [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; };
  if (!lowerOr_(s[0])) return false;
  return std::all_of(s.begin() + 1, s.end(), [&](char c) { return lowerOr_(c) || (c >= '0' && c <= '9'); });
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
  return schemaPlainColumn(word) ? word : std::string_view();
}

// The structure.sql patterns are asked only whether a line matches, which
// RE2 answers with its fast automaton; the groups are then cut out by hand,
// exactly where the patterns' leftmost-first rules put them. Asking RE2 for
// the groups costs several times the rest of the reading of a dump.

bool schemaNoSpace(std::string_view s) { return schemaFind(s, 0, schemaIsReSpace) == std::string_view::npos; }

// The name of a line that matches sqlCreate: what lies between the keywords
// and " (", the optional IF NOT EXISTS taken when what follows it is a name.
std::string_view schemaCreateGroup(std::string_view r) {
  std::string_view body = r.substr(13, r.size() - 13 - 2);  // "CREATE TABLE " ... " ("
  constexpr std::string_view kIf = "IF NOT EXISTS ";
  if (body.starts_with(kIf) && body.size() > kIf.size() && schemaNoSpace(body.substr(kIf.size()))) {
    return body.substr(kIf.size());
  }
  return body;
}

// The name of a line that matches sqlAlter.
std::string_view schemaAlterGroup(std::string_view r) {
  std::string_view body = r.substr(12);  // "ALTER TABLE "
  constexpr std::string_view kOnly = "ONLY ";
  if (body.starts_with(kOnly) && body.size() > kOnly.size() && schemaNoSpace(body.substr(kOnly.size()))) {
    return body.substr(kOnly.size());
  }
  return body;
}

// The column and the referenced table of a line that matches sqlConstraint:
// the column is the word in the parentheses after FOREIGN KEY, the table
// the longest run of non-space bytes after REFERENCES that a "(" follows.
std::pair<std::string_view, std::string_view> schemaConstraintGroups(std::string_view t) {
  constexpr std::string_view kKey = " FOREIGN KEY (";
  constexpr std::string_view kRefs = ") REFERENCES ";
  const size_t name = 15;  // "ADD CONSTRAINT "
  const size_t key = t.find(kKey, schemaFind(t, name, schemaIsReSpace));
  const size_t colStart = key + kKey.size();
  const size_t colEnd = t.find(')', colStart);
  const size_t refStart = colEnd + kRefs.size();
  std::string_view run = t.substr(refStart, schemaFind(t, refStart, schemaIsReSpace) - refStart);
  return {t.substr(colStart, colEnd - colStart), run.substr(0, run.rfind('('))};
}

// A table of schema.rb while it is read.
struct rbTable {
  int line = 0;
  std::set<std::string> cols;
  std::set<std::string> fks;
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

using rbTables = std::map<std::string, rbTable, std::less<>>;

rbTable& schemaTableOf(rbTables& tables, std::string_view name) {
  auto it = tables.find(name);
  if (it == tables.end()) it = tables.emplace(std::string(name), rbTable{}).first;
  return it->second;
}

// The key column a create_table line's options give the table.
std::optional<std::string> schemaPrimaryKeyColumn(std::string_view options) {
  const schemaPatterns& re = schemaRe();
  if (RE2::PartialMatch(options, re.rbNoID)) return std::nullopt;
  re2::StringPiece quoted, symbol;
  if (RE2::PartialMatch(options, re.rbPrimaryKeyOpt, &quoted, &symbol)) {
    return std::string(schemaEither(quoted, symbol));
  }
  if (options.find("primary_key: [") != std::string_view::npos) return std::nullopt;  // a composite key
  return "id";
}

// One line of a create_table block: the columns it declares, and the
// reference with a foreign key it makes, if any.
std::optional<rbReference> schemaReadTableMember(rbTable& table, std::string_view tableName,
                                                 std::string_view blockVar, std::string_view line) {
  const schemaPatterns& re = schemaRe();
  re2::StringPiece recvP, methodP, restP;
  if (!RE2::FullMatch(line, re.rbMember, &recvP, &methodP, &restP)) return std::nullopt;
  const std::string_view recv = recvP, method = methodP, rest = restP;
  if (recv != blockVar) return std::nullopt;
  if (method == "index" || method == "check_constraint" || method == "exclusion_constraint" ||
      method == "unique_constraint" || method == "foreign_key") {
    return std::nullopt;
  }
  if (method == "timestamps") {
    table.cols.emplace("created_at");
    table.cols.emplace("updated_at");
    return std::nullopt;
  }
  re2::StringPiece quoted, symbol;
  if (!RE2::PartialMatch(rest, re.rbFirstArg, &quoted, &symbol)) return std::nullopt;
  const std::string_view name = schemaEither(quoted, symbol);
  if (name.empty()) return std::nullopt;
  if (method != "references" && method != "belongs_to") {
    table.cols.emplace(name);
    return std::nullopt;
  }
  std::string idColumn = std::string(name) + "_id";
  table.cols.emplace(idColumn);
  if (rest.find("polymorphic: true") != std::string_view::npos) table.cols.emplace(std::string(name) + "_type");
  if (!RE2::PartialMatch(rest, re.rbForeignKeyOpt)) return std::nullopt;
  std::string to;
  if (RE2::PartialMatch(rest, re.rbToTableOpt, &quoted, &symbol)) {
    to = sqlTableName(schemaEither(quoted, symbol));
    if (to.empty()) return std::nullopt;
  }
  return rbReference{std::string(tableName), std::move(idColumn), std::string(name), std::move(to)};
}

// The one "<stem>_id" column of the table whose stem the referenced table
// is a plural of; none when there is no such column or more than one.
std::string schemaDerivedFKColumn(const rbTables& tables, std::string_view table, std::string_view referenced) {
  auto it = tables.find(table);
  if (it == tables.end()) return {};
  std::string found;
  int n = 0;
  for (const std::string& col : it->second.cols) {
    if (col.size() <= 3 || !col.ends_with("_id")) continue;
    if (!railsnames::isPluralOf(referenced, std::string_view(col).substr(0, col.size() - 3))) continue;
    if (++n > 1) return {};
    found = col;
  }
  return found;
}

schemaTables schemaCensusOf(rbTables& tables) {
  schemaTables out;
  for (auto& [name, t] : tables) {
    parsedTable& p = out[name];
    p.line = t.line;
    p.columns.assign(t.cols.begin(), t.cols.end());
    p.fks.assign(t.fks.begin(), t.fks.end());
  }
  return out;
}

// Reads a source line by line; trailing carriage returns stay for the
// readers to drop.
class schemaLines {
 public:
  explicit schemaLines(base::ByteSource& in) : scan_(in) {}
  bool Next(std::string_view& line) {
    if (!scan_.Scan()) return false;
    line = scan_.Text();
    ++number_;
    return true;
  }
  int number() const { return number_; }
  base::Status Err() const { return scan_.Err(); }

 private:
  linescan::Scanner scan_;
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

  base::Result<size_t> Read(char* buf, size_t n) override {
    // The scanner asks for small pieces; one larger read serves many.
    if (pos_ == len_) {
      ssize_t got;
      do {
        got = read(fd_, buf_.get(), kChunk);
      } while (got < 0 && errno == EINTR);
      if (got < 0) return base::Error::from_errno("read", path_, errno);
      pos_ = 0;
      len_ = static_cast<size_t>(got);
      if (len_ == 0) return size_t{0};
    }
    const size_t k = std::min(n, len_ - pos_);
    std::copy_n(buf_.get() + pos_, k, buf);
    pos_ += k;
    return k;
  }

 private:
  static constexpr size_t kChunk = 256 * 1024;
  schemaFileSource(int fd, std::string path) : fd_(fd), path_(std::move(path)), buf_(new char[kChunk]) {}
  int fd_;
  std::string path_;
  std::unique_ptr<char[]> buf_;
  size_t pos_ = 0;
  size_t len_ = 0;
};

base::Value schemaJoined(const StringList& items) {
  std::string out;
  for (const std::string& s : items) {
    if (!out.empty()) out += ' ';
    out += s;
  }
  return base::Value(std::move(out));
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
  const schemaPatterns& re = schemaRe();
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
      re2::StringPiece quoted, symbol, options, var;
      if (RE2::FullMatch(line, re.rbCreate, &quoted, &symbol, &options, &var)) {
        std::string name = sqlTableName(schemaEither(quoted, symbol));
        if (name.empty()) continue;
        rbTable& t = schemaTableOf(tables, name);
        t.line = lines.number();
        if (auto key = schemaPrimaryKeyColumn(options)) t.cols.insert(std::move(*key));
        current = &t;
        currentName = std::move(name);
        blockVar = var;
      }
      continue;
    }
    if (line.starts_with("add_foreign_key ")) {
      re2::StringPiece fq, fs, tq, ts, options;
      if (RE2::FullMatch(line, re.rbForeignKey, &fq, &fs, &tq, &ts, &options)) {
        std::string from = sqlTableName(schemaEither(fq, fs));
        std::string to = sqlTableName(schemaEither(tq, ts));
        if (!from.empty() && !to.empty()) {
          foreignKeys.push_back({std::move(from), std::move(to), schemaOptLiteral(re.rbColumnOpt, options)});
        }
      }
    }
  }
  if (auto err = lines.Err(); !err.ok()) return err.error();

  for (const rbForeignKey& fk : foreignKeys) {
    std::string column = fk.column.empty() ? schemaDerivedFKColumn(tables, fk.from, fk.to) : fk.column;
    if (column.empty()) continue;
    schemaTableOf(tables, fk.from).fks.insert(column + "->" + fk.to);
  }
  for (const rbReference& ref : references) {
    std::string to = ref.to;
    if (to.empty()) {
      to = railsnames::pluralize(ref.assoc);
      if (!tables.contains(to)) continue;
    }
    schemaTableOf(tables, ref.from).fks.insert(ref.column + "->" + to);
  }
  return schemaCensusOf(tables);
}

base::Result<schemaTables> parseStructureSQL(base::ByteSource& in) {
  const schemaPatterns& re = schemaRe();
  // Hashed while reading, ordered once at the end: a dump names its tables
  // again in every ALTER TABLE, and ordered look-ups of names that share
  // their first bytes cost a good part of the read.
  schemaTables tables;
  parsedTable* current = nullptr;
  // The open table's columns gather here and move into the table, sized to
  // fit, when it closes.
  StringList columns;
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
        StringList& into = current->columns;
        into.reserve(into.size() + columns.size());
        into.insert(into.end(), std::make_move_iterator(columns.begin()), std::make_move_iterator(columns.end()));
        std::sort(into.begin(), into.end());
        columns.clear();
        current = nullptr;
      } else if (const std::string_view col = schemaColumnName(t); !col.empty()) {
        columns.emplace_back(col);
      }
      continue;
    }
    if (r.starts_with("CREATE TABLE ") && RE2::FullMatch(r, re.sqlCreate)) {
      std::string name = sqlTableName(schemaCreateGroup(r));
      if (!name.empty()) {
        current = &tables[name];
        current->line = lines.number();
      }
      continue;
    }
    if (!pendingAlter.empty()) {
      if (t.starts_with("ADD CONSTRAINT ") && RE2::PartialMatch(t, re.sqlConstraint)) {
        const auto [column, referenced] = schemaConstraintGroups(t);
        if (std::string to = sqlTableName(referenced); !to.empty()) {
          tables[pendingAlter].fks.push_back(std::string(column) + "->" + to);
        }
      }
      pendingAlter.clear();
      continue;
    }
    if (r.starts_with("ALTER TABLE ") && RE2::FullMatch(r, re.sqlAlter)) {
      pendingAlter = sqlTableName(schemaAlterGroup(r));
    }
  }
  if (auto err = lines.Err(); !err.ok()) return err.error();
  // A table whose definition never closed keeps its columns in file order.
  if (current) {
    current->columns.insert(current->columns.end(), std::make_move_iterator(columns.begin()),
                            std::make_move_iterator(columns.end()));
  }
  for (auto& [name, table] : tables) std::sort(table.fks.begin(), table.fks.end());
  return tables;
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
  // Texts every new fact shares.
  const base::Str kind("storage"), file(path);
  const base::Value storageKind("table"), language("sql");
  for (const auto& [name, t] : tables) {
    auto it = byTable.find(name);
    if (it != byTable.end()) {
      for (size_t i : it->second) {
        if (!t.columns.empty()) facts[i].SetProp("columns", schemaJoined(t.columns));
        if (!t.fks.empty()) facts[i].SetProp("fk_constraints", schemaJoined(t.fks));
      }
      continue;
    }
    facts::Fact f;
    f.kind = kind;
    f.name = name;
    f.file = file;
    f.line = t.line;
    // In key order, so that each prop lands at the end of the sorted map.
    if (!t.columns.empty()) f.SetProp("columns", schemaJoined(t.columns));
    if (!t.fks.empty()) f.SetProp("fk_constraints", schemaJoined(t.fks));
    f.SetProp("language", language);
    f.SetProp("storage_kind", storageKind);
    f.SetProp("table", f.name);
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
