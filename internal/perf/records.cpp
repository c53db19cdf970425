// Collection: the function records read from the symbol facts, the name sets
// taken from storage, route and dependency facts, and the path tests that
// decide which files are analysed and which are one-shot code.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/base/value.h"
#include "internal/explainers/queryloops/queryloops.h"
#include "internal/facts/fact.h"
#include "internal/facts/store.h"
#include "internal/facts/vocab.h"
#include "internal/parallel/map_files.h"
#include "internal/pathglob/pathglob.h"
#include "internal/perf/analysis.h"
#include "pkg/mcputil/mcputil.h"

namespace tarvo::perf {

// Vectors of records grow by moving their elements only when the move cannot throw; otherwise
// std::vector copies them, with all their strings and lists, on each reallocation.
static_assert(std::is_nothrow_move_constructible_v<funcInfo>);

// A big-O label wins over the depth. Without one, compounded findings of depth 4 and 5 share
// "depth 4+", while a nested-loop finding of depth 5 keeps "depth 5".
std::string Finding::Label() const {
  if (!BigO.empty()) return BigO;
  if (Kind == "compounded" && Depth >= 4) return "depth 4+";
  return fmt::format("depth {}", Depth);
}

// Presence decides, not the value: a scaling depth given as 0 is returned as 0, and LoopDepth
// stands in only when the property is absent.
int funcInfo::scalingDepth() const { return HasScalingDepth ? ScalingLoopDepth : LoopDepth; }

// True when some of the nesting does not count as scaling, as with LoopDepth 3 and a scaling depth
// of 0. Without the scaling property nothing is discounted.
bool funcInfo::loopDiscounted() const { return HasScalingDepth && ScalingLoopDepth < LoopDepth; }

// A scaling list that is present but empty is returned as it is, without falling back to
// CallsInLoop. The reference points into the record and is valid only as long as it.
const std::vector<Str>& funcInfo::scalingLoopCalls() const {
  return HasScalingLoopCalls ? CallsInScalingLoop : CallsInLoop;
}

// A null CallDepth means there are no usable per-call depths, so the function's own depth stands
// in. Once a map exists, a callee it lacks gets 0: with x at 1 and y at 2, y gives 2 and z gives
// 0.
int ownCallDepth(const funcInfo& rec, std::string_view callee) {
  if (!rec.CallDepth) return rec.scalingDepth();
  auto it = rec.CallDepth->find(callee);
  return it == rec.CallDepth->end() ? 0 : it->second;
}

bool RepoNames::Has(std::string_view repo, std::string_view name) const {
  auto it = by_repo_.find(repo);
  return it != by_repo_.end() && it->second.contains(name);
}

// An unknown repository gets one shared empty set, so a reference can be returned without adding
// an entry to the map.
const Names& RepoNames::In(std::string_view repo) const {
  static const Names kNone;
  auto it = by_repo_.find(repo);
  return it == by_repo_.end() ? kNone : it->second;
}

void RepoNames::Add(std::string_view repo, std::string_view name) {
  auto it = by_repo_.find(repo);
  if (it == by_repo_.end()) it = by_repo_.emplace(std::string(repo), Names{}).first;
  it->second.emplace(name);
}

namespace {

// Property readers: each accepts the native value an extractor writes and
// the form a snapshot read back from JSON gives (floats, lists of values).

// Counts and depths beyond the range of int are held at its ends.
std::optional<int> recordsIntOf(const base::Value& v) {
  constexpr int64_t kMin = std::numeric_limits<int>::min();
  constexpr int64_t kMax = std::numeric_limits<int>::max();
  // Clamped while still 64 bits wide; narrowing first would wrap a large count into an unrelated
  // number.
  if (const int64_t* i = v.as_int()) return static_cast<int>(std::clamp(*i, kMin, kMax));
  if (const double* d = v.as_float()) {
    // NaN has to go before the clamp: it compares false with both bounds, would come through
    // unchanged, and converting it to int is undefined.
    if (std::isnan(*d)) return std::nullopt;
    // Clamping also brings infinities to the ends of int, so the cast below stays in range. The
    // fraction is cut toward zero: 2.9 gives 2 and -2.9 gives -2.
    const double t = std::trunc(std::clamp(*d, static_cast<double>(kMin), static_cast<double>(kMax)));
    return static_cast<int>(t);
  }
  return std::nullopt;
}

// Absent and non-numeric both read as 0. A caller that must tell them apart tests the pointer
// itself, as recordFill does for the scaling depth.
int recordsInt(const base::Value* v) {
  if (!v) return 0;
  return recordsIntOf(*v).value_or(0);
}

// Only a real boolean counts; the text "true" and the number 1 read as false.
bool recordsBool(const base::Value* v) {
  const bool* b = v ? v->as_bool() : nullptr;
  return b && *b;
}

std::vector<Str> recordsStrings(const base::Value* v) {
  std::vector<Str> out;
  if (!v) return out;
  if (const base::StringList* l = v->as_string_list()) return *l;
  if (const base::ValueList* l = v->as_list()) {
    // Elements that are not strings are dropped, so the result can be shorter than the stored
    // list. recordsAligned compares its numbers with this shortened list.
    for (const base::Value& e : *l) {
      if (const Str* s = e.as_string()) out.push_back(*s);
    }
  }
  return out;
}

// A list whose every element is a number; nullopt for anything else.
std::optional<std::vector<int>> recordsIntList(const base::Value* v) {
  const base::ValueList* l = v ? v->as_list() : nullptr;
  if (!l) return std::nullopt;
  std::vector<int> out;
  out.reserve(l->size());
  for (const base::Value& e : *l) {
    std::optional<int> n = recordsIntOf(e);
    if (!n) return std::nullopt;
    out.push_back(*n);
  }
  return out;
}

// Pairs calls with numbers by position. With differing lengths, such as three depths for two
// calls, no pairing can be trusted and the result is null, which ownCallDepth treats differently
// from an empty map.
std::shared_ptr<const CallInts> recordsAligned(const base::Value* v,
                                               const std::vector<Str>& calls) {
  std::optional<std::vector<int>> ints = recordsIntList(v);
  if (!ints || ints->size() != calls.size()) return nullptr;
  auto out = std::make_shared<CallInts>();
  // Assignment through the index lets a later duplicate win: "handle" listed with 0 and then with
  // 1 ends as 1.
  for (size_t i = 0; i < calls.size(); ++i) (*out)[calls[i].str()] = (*ints)[i];
  return out;
}

// The properties a record reads.
enum recordsKey : uint8_t {
  kCallsInLoop,
  kCallsInScalingLoop,
  kCallsInScalingLoopDepth,
  kCallsOnLoopElement,
  kCallsOnLoopElementArg,
  kCyclomatic,
  kExported,
  kIOCalls,
  kIODirect,
  kLoopCount,
  kLoopDepth,
  kLoopsOverParam,
  kLoopsOverParamIndex,
  kPerformsIO,
  kPureCalls,
  kRecursiveSelf,
  kScalingLoopDepth,
  kSymbolKind,
  kRecordsKeyCount,
};

// In the order of recordsKey, whose values index this array. A new key needs the same position in
// both; a name left out here still compiles and leaves an empty view at the end.
constexpr std::array<std::string_view, kRecordsKeyCount> kRecordsKeys = {
    "calls_in_loop",      "calls_in_scaling_loop",  "calls_in_scaling_loop_depth",
    "calls_on_loop_element", "calls_on_loop_element_arg", "cyclomatic",
    "exported",           "io_calls",               "io_direct",
    "loop_count",         "loop_depth",             "loops_over_param",
    "loops_over_param_index", "performs_io",        "pure_calls",
    "recursive_self",     "scaling_loop_depth",     "symbol_kind"};

using recordsProps = std::array<const base::Value*, kRecordsKeyCount>;

// Computed from the table so that byLength_ grows with it. The longest key now is
// calls_in_scaling_loop_depth with 27 characters, which gives 28 buckets, 0 to 27.
constexpr size_t kRecordsLongestKey = [] {
  size_t n = 0;
  for (std::string_view k : kRecordsKeys) n = std::max(n, k.size());
  return n;
}();

// The keys by length, so that a property's key is compared only with the
// two or three of its own length.
class recordsKeyTable {
 public:
  recordsKeyTable() {
    for (size_t k = 0; k < kRecordsKeyCount; ++k) {
      byLength_[kRecordsKeys[k].size()].push_back(static_cast<recordsKey>(k));
    }
  }
  // The key's slot, or kRecordsKeyCount for a key the records do not read.
  size_t Of(std::string_view key) const {
    // Property keys can have any length, so one longer than every known key must be turned away
    // before it is used as an index.
    if (key.size() >= byLength_.size()) return kRecordsKeyCount;
    for (recordsKey k : byLength_[key.size()]) {
      const std::string_view known = kRecordsKeys[k];
      // The first characters are compared before the whole key to reject most mismatches cheaply.
      // An empty key finds an empty bucket, so front() is not reached for it.
      if (known.front() == key.front() && known == key) return k;
    }
    return kRecordsKeyCount;
  }

 private:
  std::array<std::vector<recordsKey>, kRecordsLongestKey + 1> byLength_;
};

// Gathers every property of interest in one pass over the map instead of one lookup per key. A
// null slot means the property is absent. The pointers lead into the fact's own properties and
// must not outlive them.
recordsProps recordsRead(const facts::Fact& f) {
  // Built once, on the first call, even when several workers arrive together; afterwards it is
  // only read.
  static const recordsKeyTable keys;
  recordsProps props{};
  const base::ValueMap* m = f.props.get();
  if (!m) return props;
  for (const auto& [key, value] : *m) {
    const size_t k = keys.Of(key.view());
    if (k < kRecordsKeyCount) props[k] = &value;
  }
  return props;
}

// Any symbol of kind function or method is admitted; others need one of three properties, whose
// presence alone counts. A constant with recursive_self "yes" is therefore admitted, though
// recordFill then reads Recursive as false.
bool recordsAdmitted(const recordsProps& p) {
  if (const base::Value* kind = p[kSymbolKind]) {
    const Str* s = kind->as_string();
    if (s && (*s == "function" || *s == "method")) return true;
  }
  return p[kLoopDepth] || p[kCallsInLoop] || p[kRecursiveSelf];
}

// Whether a kind is this word. Kinds come from a handful of shared
// buffers, so the last buffer found equal is tried first, by address.
class recordsWord {
 public:
  explicit recordsWord(std::string_view word) : word_(word) {}
  bool Is(const Str& s) {
    // hit_ starts empty, and the first test keeps that initial value from counting as a match.
    if (!hit_.empty() && s.shares_with(hit_)) return true;
    if (s.view() != word_) return false;
    hit_ = s;
    return true;
  }

 private:
  std::string_view word_;
  Str hit_;
};

// Is() writes to its word, so an instance must not be shared between threads; recordsCollect gives
// each run of facts its own.
struct recordsWords {
  recordsWord symbol{"symbol"};
  recordsWord storage{"storage"};
  recordsWord route{"route"};
  recordsWord dependency{"dependency"};
  recordsWord calls{"calls"};
  recordsWord declares{"declares"};
};

// p must come from recordsRead on the same f. Without withCalls, Calls stays empty, but the
// relations are still walked because Package comes from them.
void recordFill(funcInfo& r, const facts::Fact& f, const recordsProps& p, bool withCalls,
                recordsWords& words) {
  r.Name = f.name;
  r.File = f.file;
  r.Line = f.line;
  r.Repo = f.repo;
  const facts::RelationList& rels = f.Rels();
  if (withCalls) {
    r.Calls.reserve(std::count_if(rels.begin(), rels.end(),
                                  [&](const facts::Relation& rel) { return words.calls.Is(rel.kind); }));
  }
  // The first declares relation with a non-empty target sets Package; later ones are ignored.
  for (const facts::Relation& rel : rels) {
    if (words.calls.Is(rel.kind)) {
      if (withCalls) r.Calls.push_back(rel.target);
    } else if (words.declares.Is(rel.kind) && r.Package.empty() && !rel.target.empty()) {
      r.Package = rel.target;
    }
  }
  r.Exported = recordsBool(p[kExported]);
  r.Cyclomatic = recordsInt(p[kCyclomatic]);
  r.LoopDepth = recordsInt(p[kLoopDepth]);
  // Presence is kept apart from the value: a scaling depth stored as the text "2" sets this flag
  // and reads as depth 0.
  r.HasScalingDepth = p[kScalingLoopDepth] != nullptr;
  r.ScalingLoopDepth = recordsInt(p[kScalingLoopDepth]);
  r.LoopCount = recordsInt(p[kLoopCount]);
  r.CallsInLoop = recordsStrings(p[kCallsInLoop]);
  r.HasScalingLoopCalls = p[kCallsInScalingLoop] != nullptr;
  r.CallsInScalingLoop = recordsStrings(p[kCallsInScalingLoop]);
  // Must follow the line that fills CallsInScalingLoop, since the depths are matched to that list
  // by position. ElementArg depends on CallsOnLoopElement in the same way.
  r.CallDepth = recordsAligned(p[kCallsInScalingLoopDepth], r.CallsInScalingLoop);
  r.CallsOnLoopElement = recordsStrings(p[kCallsOnLoopElement]);
  r.LoopsOverParam = recordsBool(p[kLoopsOverParam]);
  r.ElementArg = recordsAligned(p[kCallsOnLoopElementArg], r.CallsOnLoopElement);
  // An empty list gives an empty set, while an absent or partly non-numeric one leaves LoopParams
  // null.
  if (std::optional<std::vector<int>> ps = recordsIntList(p[kLoopsOverParamIndex])) {
    r.LoopParams = std::make_shared<const std::set<int>>(ps->begin(), ps->end());
  }
  r.Recursive = recordsBool(p[kRecursiveSelf]);
  r.PerformsIO = recordsBool(p[kPerformsIO]);
  r.IODirect = recordsBool(p[kIODirect]);
  r.IOCalls = recordsStrings(p[kIOCalls]);
  r.PureCalls = recordsStrings(p[kPureCalls]);
}

// Whether a file's functions are left out: generated or vendored, a test,
// or excluded by the user's globs. The symbols of one file come together in
// store order, so the answer for the last file is kept.
class recordsFileFilter {
 public:
  recordsFileFilter() : globs_(ignoreGlobs()) {}
  bool Skipped(const Str& file) {
    // known_ is needed because last_ starts empty: a first fact with an empty path would otherwise
    // equal it and take the default answer untested.
    if (!known_ || file != last_) {
      known_ = true;
      last_ = file;
      const std::string_view path = file;
      answer_ = mcputil::IsGeneratedPath(path) || facts::IsTestPath(path) ||
                isIgnoredPath(path, globs_);
    }
    return answer_;
  }

 private:
  std::vector<std::string> globs_;
  Str last_;
  bool known_ = false;
  bool answer_ = false;
};

// ignoreGlobs runs once for each run of facts, possibly on several threads, so the set of patterns
// already reported is shared and locked; each bad pattern is logged once per process.
void recordsLogBadGlob(const std::string& glob) {
  static std::mutex mu;
  static std::set<std::string, std::less<>> logged;
  std::lock_guard lock(mu);
  if (!logged.insert(glob).second) return;
  base::logf("[performance] TARVO_PERF_EXCLUDE: {} is not a valid glob; it excludes nothing",
             base::quote(glob));
}

// Compared with whole, lower-cased directory names, so entries must be lower case: "Docs" matches,
// "mydocs" does not.
constexpr std::array<std::string_view, 13> kColdDirs = {
    "migrations", "versions", "alembic",    "dev",  "scripts", "devel-common", "benchmark",
    "benchmarks", "examples", "cli",        "docs", ".github", "build-logic"};

std::string recordsLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// The text from the last dot on, matched case-sensitively. An extension in no table is its own
// family, so "a/b.PY" gives ".PY". The dot is sought in the whole path: "Makefile" gives itself
// and "a.d/Makefile" gives ".d/Makefile".
std::string langFamily(std::string_view path) {
  const size_t dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot);
  static constexpr std::array<std::string_view, 7> kC = {".c",   ".h",   ".cc", ".cpp",
                                                         ".cxx", ".hpp", ".hxx"};
  static constexpr std::array<std::string_view, 3> kDotnet = {".cs", ".fs", ".vb"};
  static constexpr std::array<std::string_view, 8> kJS = {".js",  ".ts",  ".cjs", ".mjs",
                                                          ".jsx", ".tsx", ".vue", ".svelte"};
  static constexpr std::array<std::string_view, 3> kJvm = {".kt", ".java", ".scala"};
  auto in = [&](const auto& table) {
    for (std::string_view e : table) {
      if (e == ext) return true;
    }
    return false;
  };
  if (in(kC)) return "c";
  if (in(kDotnet)) return "dotnet";
  if (in(kJS)) return "js";
  if (in(kJvm)) return "jvm";
  return std::string(ext);
}

bool isColdPath(std::string_view path) {
  std::vector<std::string_view> parts = base::split_views(path, '/');
  const std::string_view file = parts.back();
  // Stops before the last piece, which is taken as the file name; "db/migrate" alone is therefore
  // not cold, but "db/migrate/001_init.rb" is.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string_view seg = parts[i];
    const std::string lower = recordsLower(seg);
    for (std::string_view cold : kColdDirs) {
      if (lower == cold) return true;
    }
    // This test and the next use the segment as written, unlike the table above: "db/migrate/"
    // counts and "DB/migrate/" does not. i > 0 guards the look at the parent.
    if (i > 0 && seg.find("migrat") != std::string_view::npos && parts[i - 1] == "db") return true;
    if (i > 0 && seg == "tasks" && parts[i - 1] == "lib") return true;
  }
  if (file.ends_with(".rake")) return true;
  if (path.ends_with("/__main__.py") || file == "__main__.py" || file == "setup.py" ||
      file == "conftest.py") {
    return true;
  }
  return path.find("/cli/commands/") != std::string_view::npos;
}

// Commas and colons both separate, so a pattern cannot contain either. Blank pieces vanish: " , :
// ," yields no globs, just like an unset variable.
std::vector<std::string> ignoreGlobs() {
  std::vector<std::string> globs;
  const char* env = std::getenv("TARVO_PERF_EXCLUDE");
  if (!env) return globs;
  std::string_view rest(env);
  while (true) {
    const size_t at = rest.find_first_of(",:");
    std::string_view piece = rest.substr(0, at);
    // isspace is undefined for negative values, which a plain char can hold for non-ASCII bytes;
    // hence the cast.
    while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.front()))) {
      piece.remove_prefix(1);
    }
    while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.back()))) {
      piece.remove_suffix(1);
    }
    if (!piece.empty()) {
      std::string glob(piece);
      // A malformed pattern would never match; say so rather than let the
      // user believe the file is excluded.
      if (base::path::match(glob, "").ok()) {
        globs.push_back(std::move(glob));
      } else {
        recordsLogBadGlob(glob);
      }
    }
    // Tested only after the piece is handled, because the last pattern has no separator behind it.
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + 1);
  }
  return globs;
}

bool isIgnoredPath(std::string_view path, const std::vector<std::string>& globs) {
  if (globs.empty()) return false;
  if (pathglob::Match(path, globs)) return true;
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return false;
  return pathglob::Match(path.substr(slash + 1), globs).has_value();
}

namespace {

// The least run of facts one worker reads.
constexpr size_t kRecordsFactsPerRange = 16384;

// What one run of facts gives: its records with their names, and the
// positions of the facts that fill the name sets.
struct recordsPart {
  std::vector<funcInfo> records;
  // Parallel to records: entry i describes record i, so the two must grow together.
  std::vector<NameFacts> names;
  // Positions in the whole fact list, not within this run.
  std::vector<size_t> named;
};

Collected recordsCollect(const facts::Store& store, bool withCalls) {
  Collected out;
  const facts::FactList all = store.FactsRef();
  // The records are read on the workers, each run of facts into its own
  // part, while the query-loop search finds the functions it claims; the
  // parts are joined in store order and the claims marked after.
  std::set<std::string, std::less<>> claimed;
  // Rounded up, so a partial last run gets its part: 60004 facts need 4. An empty store needs
  // none.
  const size_t parts_count = (all.size() + kRecordsFactsPerRange - 1) / kRecordsFactsPerRange;
  // Sized before the workers start, so each writes to its own element and nothing reallocates
  // under them.
  std::vector<recordsPart> parts(parts_count);
  parallel::ForEachTask(2, [&](size_t task) {
    if (task == 0) {
      claimed = explainers::queryloops::ClaimedSymbols(store);
      return;
    }
    parallel::ForEachChunk(all.size(), kRecordsFactsPerRange, [&](size_t begin, size_t end) {
      // A run begins at a multiple of the range size, so the division gives its index: a run
      // starting at 32768 fills part 2.
      recordsPart& part = parts[begin / kRecordsFactsPerRange];
      // Both objects remember their last answer and change as they are used, so they belong to
      // this run alone.
      recordsFileFilter files;
      recordsWords words;
      for (size_t i = begin; i < end; ++i) {
        const facts::Fact& f = all[i];
        if (words.symbol.Is(f.kind)) {
          const recordsProps props = recordsRead(f);
          if (!recordsAdmitted(props)) continue;
          if (files.Skipped(f.file)) continue;
          const std::string_view name = f.name;
          recordFill(part.records.emplace_back(), f, props, withCalls, words);
          part.names.push_back(NameFacts{functionNameHash(name), name.find('/') != std::string_view::npos});
        } else if (words.storage.Is(f.kind) || words.route.Is(f.kind) || words.dependency.Is(f.kind)) {
          // Only the position is noted here; the name sets are shared and are filled after the
          // workers have finished.
          part.named.push_back(i);
        }
      }
    });
  });
  size_t records = 0;
  for (const recordsPart& part : parts) records += part.records.size();
  out.records.reserve(records);
  out.names.reserve(records);
  recordsWords words;
  for (recordsPart& part : parts) {
    for (funcInfo& r : part.records) {
      // Possible only now that both tasks are done: claimed is written by one while the other
      // builds the records.
      r.Claimed = claimed.contains(r.Name.view());
      out.records.push_back(std::move(r));
    }
    out.names.insert(out.names.end(), part.names.begin(), part.names.end());
    for (const size_t i : part.named) {
      const facts::Fact& f = all[i];
      if (words.storage.Is(f.kind)) {
        out.storage.Add(f.repo, f.name);
      } else if (words.route.Is(f.kind)) {
        // A handler can be named by a handled_by relation, by the handler property or by both, and
        // each one found is added.
        for (const facts::Relation& rel : f.Rels()) {
          if (rel.kind == "handled_by" && !rel.target.empty()) out.handlers.Add(f.repo, rel.target);
        }
        const Str& handler = f.PropString("handler");
        if (!handler.empty()) out.handlers.Add(f.repo, handler);
      } else {
        // Only dependency facts reach this branch, since named holds just the three kinds.
        const Str& assoc = f.PropString("association");
        if (!assoc.empty()) out.associations.Add(f.repo, assoc);
      }
    }
    // Swapping with a temporary releases the memory, which clear() would keep, so the emptied
    // records do not pile up while later parts are joined.
    std::vector<funcInfo>().swap(part.records);
  }
  return out;
}

}  // namespace

Collected collect(const facts::Store& store) { return recordsCollect(store, true); }

// Leaves each record's Calls empty and spares the copying; everything else is the same as from
// collect.
Collected collectForFindings(const facts::Store& store) { return recordsCollect(store, false); }

}  // namespace tarvo::perf
