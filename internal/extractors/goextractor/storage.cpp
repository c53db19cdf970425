// S3 holders and SQL tables named in string literals as storage facts. The
// SQL reading is textual: any literal that looks like a statement counts,
// wherever it stands in the file, except the messages of error and log
// calls.
#include <re2/re2.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/goextractor/services.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/extractors/goextractor/walker.h"

namespace tarvo::goextractor {

const goSQLPatternTexts& goSQLPatterns() {
  static const goSQLPatternTexts patterns{
      R"(--[^\n]*)",
      R"((?i)CREATE\s+TABLE\s+(?:IF\s+NOT\s+EXISTS\s+)?`?"?'?(\w+))",
      R"((?i)INSERT\s+INTO\s+`?"?'?(\w+))",
      R"((?i)UPDATE\s+`?"?'?(\w+)\s+SET\b)",
      R"((?i)DELETE\s+FROM\s+`?"?'?(\w+))",
      R"((?i)ALTER\s+TABLE\s+`?"?'?(\w+))",
      R"((?i)\bSELECT\b)",
      R"((?i)\bFROM\s+`?"?'?(\w+))",
      R"((?i)\bJOIN\s+`?"?'?(\w+))",
      R"((?i)\b(WHERE|GROUP\s+BY|ORDER\s+BY|HAVING|LIMIT|OFFSET|UNION|RETURNING)\b|;)",
  };
  return patterns;
}

namespace {

// Literals longer than this are not read as SQL.
constexpr size_t kStorageMaxSQLLiteral = 16384;

struct storageRegexes {
  std::unique_ptr<RE2> lineComment, create, alter, insert, update, del, select, from, join, clauseEnd;
  // Every statement keyword a reader needs: a text without one yields no
  // table, so it is not scanned further. Case folding as in the readers.
  std::unique_ptr<RE2> keyword;
};

const storageRegexes& storageRE() {
  static const storageRegexes re = [] {
    const goSQLPatternTexts& p = goSQLPatterns();
    auto mk = [](std::string_view text) { return std::make_unique<RE2>(re2::StringPiece(text.data(), text.size())); };
    storageRegexes r;
    r.lineComment = mk(p.lineComment);
    r.create = mk(p.createTable);
    r.alter = mk(p.alterTable);
    r.insert = mk(p.insert);
    r.update = mk(p.update);
    r.del = mk(p.deleteFrom);
    r.select = mk(p.select);
    r.from = mk(p.from);
    r.join = mk(p.join);
    r.clauseEnd = mk(p.fromEnd);
    r.keyword = mk("(?i)CREATE|ALTER|INSERT|UPDATE|DELETE|SELECT");
    return r;
  }();
  return re;
}

// Group 1 of every non-overlapping match of re in text, in order. Each
// search sees the text before it, so \b reads as over the whole text.
void storageFirstGroups(const RE2& re, std::string_view text, std::vector<std::string_view>& out) {
  re2::StringPiece whole(text.data(), text.size());
  re2::StringPiece m[2];
  size_t at = 0;
  while (at <= text.size() && re.Match(whole, at, text.size(), RE2::UNANCHORED, m, 2)) {
    out.emplace_back(m[1].data(), m[1].size());
    const size_t end = static_cast<size_t>(m[0].data() - text.data()) + m[0].size();
    at = m[0].empty() ? end + 1 : end;
  }
}

// The tables of the SELECT reading, in order, repeats kept: each FROM
// clause's first table and the joins up to the clause's end.
void storageSelectTables(std::string_view text, std::vector<std::string_view>& out) {
  const storageRegexes& re = storageRE();
  re2::StringPiece whole(text.data(), text.size());
  if (!re.select->Match(whole, 0, text.size(), RE2::UNANCHORED, nullptr, 0)) return;
  re2::StringPiece m[2];
  re2::StringPiece endMatch;
  // The start of the first clause end at or after the last search's start
  // (text.size() when there is none); reused while it lies ahead.
  size_t clauseEnd = 0;
  size_t clauseSearchedFrom = std::string_view::npos;
  size_t at = 0;
  while (at <= text.size() && re.from->Match(whole, at, text.size(), RE2::UNANCHORED, m, 2)) {
    out.emplace_back(m[1].data(), m[1].size());
    const size_t end = static_cast<size_t>(m[0].data() - text.data()) + m[0].size();
    at = end;
    if (clauseSearchedFrom == std::string_view::npos || clauseEnd < end) {
      clauseEnd = re.clauseEnd->Match(whole, end, text.size(), RE2::UNANCHORED, &endMatch, 1)
                      ? static_cast<size_t>(endMatch.data() - text.data())
                      : text.size();
      clauseSearchedFrom = end;
    }
    storageFirstGroups(*re.join, text.substr(end, clauseEnd - end), out);
  }
}

bool storageIsSQLNoise(std::string_view name) {
  static const StringSet noise = {"as",     "by",     "if",      "not",      "set",       "dual",       "from",
                                  "into",   "view",   "index",   "table",    "where",     "exists",     "length",
                                  "select", "values", "trigger", "function", "procedure", "pg_catalog",
                                  "information_schema"};
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return noise.count(lower) > 0;
}

// A call that builds an error or writes a log line: its string arguments
// are messages, which may well read like SQL ("create table file") without
// being any.
bool storageIsMessageCall(TSNode call, std::string_view src) {
  TSNode fn = goField(call, "function");
  if (goKind(fn) != "selector_expression") return false;
  const std::string_view method = goText(goField(fn, "field"), src);
  TSNode operand = goField(fn, "operand");
  const std::string_view pkg = goKind(operand) == "identifier" ? goText(operand, src) : std::string_view();
  static const StringSet errorPackages = {"errors", "xerrors", "pkgerrors", "errs", "eris"};
  static const StringSet errorMethods = {"New",  "Newf",      "Errorf",       "Wrap",
                                         "Wrapf", "WithMessage", "WithMessagef", "Annotate", "Annotatef"};
  static const StringSet logPackages = {"log", "slog", "logrus", "klog", "glog", "zap", "zerolog"};
  // Logger and test methods on any receiver: logger.Infof, t.Fatalf, ...
  static const StringSet logMethods = {
      "Print",  "Printf",  "Println", "Fatal",  "Fatalf",  "Fatalln",  "Panic",   "Panicf", "Panicln",
      "Debug",  "Debugf",  "Debugw",  "Info",   "Infof",   "Infow",    "Warn",    "Warnf",  "Warnw",
      "Warning", "Warningf", "Error", "Errorf", "Errorw",  "Trace",    "Tracef",  "Log",    "Logf",
      "Msg",    "Msgf",    "Skip",    "Skipf"};
  if (errorPackages.count(pkg) > 0 && errorMethods.count(method) > 0) return true;
  if (pkg == "fmt" && method == "Errorf") return true;
  if (logPackages.count(pkg) > 0) return true;
  return logMethods.count(method) > 0;
}

// Marks the string literals among a message call's arguments, also inside a
// concatenation, by their start byte.
void storageMarkMessageArgs(TSNode call, std::set<uint32_t>& marked) {
  std::vector<TSNode> stack;
  TSNode args = goField(call, "arguments");
  for (TSNode a : tsutil::NamedChildren(args)) stack.push_back(a);
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    const std::string_view k = goKind(n);
    if (k == "interpreted_string_literal" || k == "raw_string_literal") {
      marked.insert(ts_node_start_byte(n));
    } else if (k == "binary_expression" || k == "parenthesized_expression") {
      for (TSNode c : tsutil::NamedChildren(n)) stack.push_back(c);
    }
  }
}

bool storageImportsS3(const goFile& file) {
  for (TSNode spec : goImportSpecs(file.root())) {
    std::string_view path = goImportPath(spec, file.src);
    if (path.find("aws-sdk-go") != std::string_view::npos && path.find("/s3") != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// Whether a type spec declares a struct with a field of an S3 client type.
bool storageHoldsS3(TSNode spec, std::string_view src) {
  TSNode type = goField(spec, "type");
  if (goKind(type) != "struct_type") return false;
  for (TSNode list : goNamedChildren(type)) {
    if (goKind(list) != "field_declaration_list") continue;
    for (TSNode field : goNamedChildren(list)) {
      if (goKind(field) != "field_declaration") continue;
      std::string t = typeExprToString(goField(field, "type"), src);
      if (t.find("s3.Client") != std::string::npos || t.find("s3.S3") != std::string::npos) return true;
    }
  }
  return false;
}

facts::Fact storageFact(std::string name, std::string_view rel, int line, std::string_view pkgDir) {
  facts::Fact f;
  f.kind = "storage";
  f.name = std::move(name);
  f.file = rel;
  f.line = line;
  f.AddRelation("declares", std::string(pkgDir));
  return f;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> goSQLTableOps(std::string_view text, bool prefilter) {
  std::vector<std::pair<std::string, std::string>> out;
  const storageRegexes& re = storageRE();
  if (prefilter && !RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re.keyword)) return out;
  std::string stripped;
  std::string_view clean = text;
  if (text.find("--") != std::string_view::npos) {
    stripped.assign(text);
    RE2::GlobalReplace(&stripped, *re.lineComment, "");
    clean = stripped;
  }
  const std::pair<const RE2*, const char*> readers[] = {
      {re.create.get(), "CREATE"}, {re.alter.get(), "ALTER"},   {re.insert.get(), "INSERT"},
      {re.update.get(), "UPDATE"}, {re.del.get(), "DELETE"},    {nullptr, "SELECT"},
  };
  std::vector<std::string_view> names;
  for (const auto& [pattern, op] : readers) {
    names.clear();
    if (pattern) {
      storageFirstGroups(*pattern, clean, names);
    } else {
      storageSelectTables(clean, names);
    }
    for (std::string_view n : names) {
      if (!storageIsSQLNoise(n)) out.emplace_back(std::string(n), op);
    }
  }
  return out;
}

namespace {

struct storageKinds {
  tsutil::KindSet call = goKinds().Set({"call_expression"});
  tsutil::KindSet typeSpec = goKinds().Set({"type_spec", "type_alias"});
  tsutil::KindSet literal = goKinds().Set({"interpreted_string_literal", "raw_string_literal"});
};

const storageKinds& storageK() {
  static const storageKinds k;
  return k;
}

// Subtrees shorter than this are walked rather than looked up.
constexpr uint32_t kStorageSkipBytes = 48;

}  // namespace

FactVec extractStorage(const goPosTable& pos, const goFile& file, std::string_view rel, std::string_view pkgDir) {
  FactVec out;
  const std::string_view src = file.src;
  const bool s3 = storageImportsS3(file);
  std::set<std::pair<std::string, std::string>> seen;
  std::set<uint32_t> messages;  // literals that are error or log messages
  // Where the quotes of the file lie: an error-free subtree without one holds
  // no string literal, so (unless S3 holders are looked for, which any type
  // may be) nothing under it can give a fact or mark a message.
  std::vector<uint32_t> quotes;
  if (!s3) {
    for (size_t i = 0; i < src.size(); ++i) {
      if (src[i] == '"' || src[i] == '`') quotes.push_back(static_cast<uint32_t>(i));
    }
  }
  const storageKinds& K = storageK();
  tsutil::Preorder(file.root(), [&](TSNode n) {
    if (!s3) {
      const uint32_t start = ts_node_start_byte(n);
      const uint32_t end = ts_node_end_byte(n);
      if (end - start >= kStorageSkipBytes) {
        auto q = std::lower_bound(quotes.begin(), quotes.end(), start);
        if ((q == quotes.end() || *q >= end) && !ts_node_has_error(n)) return tsutil::Visit::kSkipChildren;
      }
    }
    const TSSymbol k = ts_node_symbol(n);
    if (K.call.Has(k)) {
      if (storageIsMessageCall(n, src)) storageMarkMessageArgs(n, messages);
    } else if (s3 && K.typeSpec.Has(k) && storageHoldsS3(n, src)) {
      TSNode name = goField(n, "name");
      facts::Fact f = storageFact(std::string(goText(name, src)), rel, pos.LineOf(file, name), pkgDir);
      f.SetProp("storage_kind", "s3");
      f.SetProp("language", "go");
      out.push_back(std::move(f));
    } else if (K.literal.Has(k) && !messages.contains(ts_node_start_byte(n))) {
      std::optional<std::string> value = stringLitValue(n, src);
      if (!value) {
        std::string_view text = goText(n, src);
        while (!text.empty() && text.front() == '`') text.remove_prefix(1);
        while (!text.empty() && text.back() == '`') text.remove_suffix(1);
        value = std::string(text);
      }
      if (value->size() <= kStorageMaxSQLLiteral) {
        const int line = pos.LineOf(file, n);
        for (auto& [table, op] : goSQLTableOps(*value)) {
          if (!seen.emplace(table, op).second) continue;
          facts::Fact f = storageFact(table, rel, line, pkgDir);
          f.SetProp("storage_kind", op == "CREATE" || op == "ALTER" ? "table" : "table_reference");
          f.SetProp("operation", op);
          f.SetProp("language", "go");
          out.push_back(std::move(f));
        }
      }
    }
    return tsutil::Visit::kDescend;
  });
  return out;
}

}  // namespace tarvo::goextractor
