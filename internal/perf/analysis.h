// The performance analysis: the findings it makes, the function records it
// reads from the symbol facts, the expensive-call detectors by language and
// the loop depth carried across calls.
//
// Everything works from facts alone. A union of several repositories is
// analysed repository by repository: a record's callees, and the storage,
// handler and association names it is judged against, are looked up in its
// own repository only, so one repository's `app/models` never lends another
// its I/O or its loops.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/base/str.h"

namespace tarvo::facts {
class Store;
}

namespace tarvo::perf {

using base::Str;

// ---------------------------------------------------------------------------
// Findings

// One reported expensive call.
struct CallEvidence {
  std::string Callee;  // the call exactly as the call list spells it
  std::string Basis;   // "storage", "io-primitive", "resolved-io", ...
  int Depth = 0;       // loops around the call, when the extractor said
};

// One performance finding.
struct Finding {
  std::string Symbol;
  std::string File;
  int Line = 0;
  std::string Repo;
  std::string Package;
  std::string Kind;  // "nested-loop", "compounded", "recursion", "call-in-loop", "query-loop"
  std::string BigO;
  int Depth = 0;
  std::string Severity;  // "high", "medium", "low"
  double Confidence = 0;
  double RiskScore = 0;
  std::string Why;
  std::vector<std::string> Evidence;
  std::vector<CallEvidence> Calls;

  // The short complexity label of listings and counts: BigO, else
  // "depth 4+" for a compounded finding 4 or more deep, else "depth %d".
  std::string Label() const;
};

// One row of a count breakdown.
struct Bucket {
  std::string Label;
  int Count = 0;
};

// ---------------------------------------------------------------------------
// Function records

// A set of names within one repository.
using Names = std::unordered_set<std::string, base::StrHash, base::StrEq>;
// Callee to an integer (a call's loop depth, an argument position).
using CallInts = std::unordered_map<std::string, int, base::StrHash, base::StrEq>;

// The function record: one per admitted symbol fact. A store holds a
// million of them, so the fields go largest first, leaving no padding.
struct funcInfo {
  Str Name;
  Str File;
  Str Repo;
  Str Package;  // the first non-empty `declares` target
  std::vector<Str> CallsInLoop;
  std::vector<Str> CallsInScalingLoop;
  std::shared_ptr<const CallInts> CallDepth;  // null: absent
  std::vector<Str> CallsOnLoopElement;
  std::shared_ptr<const CallInts> ElementArg;        // null: absent
  std::shared_ptr<const std::set<int>> LoopParams;  // null: absent
  std::vector<Str> IOCalls;
  std::vector<Str> PureCalls;
  std::vector<Str> Calls;
  int Line = 0;
  int Cyclomatic = 0;
  int LoopDepth = 0;
  int ScalingLoopDepth = 0;
  int LoopCount = 0;
  bool Exported = false;
  bool HasScalingDepth = false;
  bool Claimed = false;  // the query-loop explainer reports it
  bool HasScalingLoopCalls = false;
  bool LoopsOverParam = false;
  bool Recursive = false;
  bool PerformsIO = false;
  bool IODirect = false;
  bool BoundedFanout = false;  // set by the non-scaling marks

  // ScalingLoopDepth when reported, else LoopDepth.
  int scalingDepth() const;
  // Some enclosing loops were bounded and dropped out of the scaling depth.
  bool loopDiscounted() const;
  // CallsInScalingLoop when reported, else CallsInLoop.
  const std::vector<Str>& scalingLoopCalls() const;
};

// The loop depth of one call of rec: its CallDepth entry when rec has the
// map (0 when the map lacks the call), else rec's scalingDepth().
int ownCallDepth(const funcInfo& rec, std::string_view callee);

// Name sets per repository label; an unknown label holds no name.
class RepoNames {
 public:
  bool Has(std::string_view repo, std::string_view name) const;
  const Names& In(std::string_view repo) const;
  void Add(std::string_view repo, std::string_view name);

 private:
  std::map<std::string, Names, std::less<>> by_repo_;
};

// What collection gives the analysis.
// What collection learns of a record's name while the name is at hand, so
// that the analysis need not read a million names again.
struct NameFacts {
  uint64_t hash = 0;     // functionNameHash of the name
  bool slashed = false;  // the name holds "/"
};

struct Collected {
  std::vector<funcInfo> records;  // in store order of the symbol facts
  RepoNames storage;              // "storage" fact names
  RepoNames handlers;             // route handlers (`handled_by`, `handler`)
  RepoNames associations;         // `association` of "dependency" facts
  // By record, when collect made the records (a record renamed afterwards
  // must have them cleared); the analysis works them out itself when their
  // count is not the records'.
  std::vector<NameFacts> names;
};

// The records and the three name sets of the store. Reads the store in
// place; writes nothing.
Collected collect(const facts::Store& store);
// The same but for the records' Calls, which no finding reads: what the
// analysis collects, sparing a copy of every call of every function.
Collected collectForFindings(const facts::Store& store);

// Language family of a path: "c", "dotnet", "js", "jvm", or the extension
// itself (".go", ".py", ...).
std::string langFamily(std::string_view path);
// A one-shot or non-runtime file (migrations, scripts, rake tasks, ...).
bool isColdPath(std::string_view path);
// The user's exclusion globs from TARVO_PERF_EXCLUDE, split at "," and ":".
std::vector<std::string> ignoreGlobs();
// Whether the globs exclude path (whole path, else base name).
bool isIgnoredPath(std::string_view path, const std::vector<std::string>& globs);

// ---------------------------------------------------------------------------
// Expensive-call detectors
//
// Every look-up is within the caller's repository: `functions` is that
// repository's function index, `storage` its storage names. A null
// method-name set answers every question with no.

// The hash a function index files a name under.
uint64_t functionNameHash(std::string_view name);

// Records by name: open addressing over record pointers, the key being
// the record's own name. A dotted index reads every "/" of a name as "."
// (both in hashing and comparing), so "app/models.find" is found as
// "app.models.find"; only names holding "/" belong in it.
class NameIndex {
 public:
  explicit NameIndex(bool dotted = false) : dotted_(dotted) {}
  void Reserve(size_t n);
  // Enters rec under its name; gives the record it replaces, or null.
  const funcInfo* Put(const funcInfo* rec);
  // The same with the name's Hash worked out beforehand.
  const funcInfo* Put(const funcInfo* rec, uint64_t hash);
  const funcInfo* Find(std::string_view name) const;
  uint64_t Hash(std::string_view s) const;
  // Brings the slot a hash starts at into the cache, ahead of its Put.
  void Prefetch(uint64_t hash) const;
  bool contains(std::string_view name) const { return Find(name) != nullptr; }
  size_t size() const { return used_; }

 private:
  struct Slot {
    uint64_t hash = 0;
    const funcInfo* rec = nullptr;
  };
  bool Same(std::string_view a, std::string_view b) const;
  void Grow(size_t slots);

  bool dotted_;
  std::vector<Slot> slots_;
  size_t used_ = 0;
};
using FuncIndex = NameIndex;
// Names as views into the records.
using NameViews = std::unordered_set<std::string_view, base::StrHash, base::StrEq>;

// The text after the last "." (the whole callee without one).
std::string_view shortName(std::string_view callee);

bool wordBoundary(char a, char b);
bool containsKeyword(std::string_view name, std::string_view keyword);

bool isExpensiveCall(std::string_view callee, const Names& storage, const Names* associations);
bool goStatesOrBuilds(std::string_view shortName);
std::string_view goPackageName(std::string_view callee);
bool goIOPackage(std::string_view callee, const FuncIndex& functions);
bool isExpensiveGoCall(std::string_view callee, const Names& storage, const FuncIndex& functions);
bool isSwiftIOSink(std::string_view callee);
bool isExpensiveSwiftCall(std::string_view callee, const Names& storage,
                          const FuncIndex& functions);
bool isJvmStorageBackedCall(std::string_view callee, const Names& storage,
                            const FuncIndex& functions, const Names* methods);
bool isExpensiveJvmCall(std::string_view callee, const Names& storage, const FuncIndex& functions,
                        const Names* methods);
bool isExpensiveTSCall(std::string_view callee, const Names& storage, const FuncIndex& functions,
                       const Names* methods);
bool isExpensiveDartCall(std::string_view callee, const Names& storage,
                         const FuncIndex& functions, const Names* methods);
bool isExpensiveRustCall(std::string_view callee, const Names& storage,
                         const FuncIndex& functions, const Names* methods);
bool isConfirmedIOCall(std::string_view callee, const Names& storage, const FuncIndex& functions,
                       const Names* methods);
bool phpInMemory(std::string_view callee);
bool rubyInMemory(std::string_view callee);
bool cacheReceiver(std::string_view callee);
bool constantReceiver(std::string_view callee);

// The tables of the caller's repository that the per-call verdict reads.
struct RepoScope {
  const FuncIndex& functions;
  const NameIndex& dotted;
  const Names& storage;
  const NameViews& ioNames;  // names of records that perform I/O
};

// The function index, else the dotted index.
const funcInfo* knownCallee(std::string_view callee, const RepoScope& scope);

// The method-name sets of one analysis: short names of records that perform
// I/O, across all families but Go, and per family the short names whose
// every record there performs I/O. Neutral names are never in them.
struct MethodSets {
  Names io;
  std::map<std::string, Names, std::less<>> byFamily;
};
MethodSets buildMethodSets(const std::vector<funcInfo>& records);

// The set a detector consults for one loop call of caller (null: none).
const Names* methodSetFor(std::string_view callee, const funcInfo& caller,
                          const FuncIndex& functions, const MethodSets& sets);
std::string callBasis(std::string_view callee, bool callerIsGo, const RepoScope& scope,
                      const Names* methods, const funcInfo& caller);
bool tokenIsOwnPath(std::string_view callee, const FuncIndex& functions, const NameViews& ioNames,
                    bool callerIsJvm);
// The per-call verdict for one of caller's scaling loop calls: the basis
// when the call counts and survives the own-path filter, else nullopt.
std::optional<std::string> loopCallVerdict(std::string_view callee, const funcInfo& caller,
                                           const RepoScope& scope, const MethodSets& sets);

// ---------------------------------------------------------------------------
// Non-scaling loops

bool isEventLoop(const funcInfo& rec);
bool isDispatchCall(std::string_view callee, std::string_view callerFile);
bool isBoundedFanout(const FuncIndex& functions, const Names& storage, const Names& associations,
                     const funcInfo& rec);

// ---------------------------------------------------------------------------
// One analysis over collected records

// A loop call that counts as expensive, with why.
struct ReportedCall {
  Str Callee;
  std::string Basis;
};

// The state one analysis builds before it makes findings: the indexes per
// repository, the bounded fan-out marks (set on the records in place), the
// effective-depth table and the method-name sets. The records must outlive
// it and stay where they are.
class Analysis {
 public:
  explicit Analysis(Collected& input);
  ~Analysis();
  Analysis(const Analysis&) = delete;
  Analysis& operator=(const Analysis&) = delete;

  const std::vector<funcInfo>& Records() const;
  const Collected& Input() const;

  // The function index: the last record under this name in this repository.
  const funcInfo* Function(std::string_view repo, std::string_view name) const;
  // How many records of this repository bear the name.
  int NameCount(std::string_view repo, std::string_view name) const;
  bool IsHandler(std::string_view repo, std::string_view name) const;

  // isEventLoop(rec), worked out once per record.
  bool IsEventLoop(const funcInfo& rec) const;
  // The effective loop depth of rec as the findings use it.
  int EffectiveDepth(const funcInfo& rec) const;
  // The effective-depth table entry of a name, when the table has it.
  std::optional<int> TableDepth(std::string_view repo, std::string_view name) const;

  // The per-call verdict over rec's scalingLoopCalls(), in order: the calls
  // that count (a call listed twice appears twice).
  std::vector<ReportedCall> ReportedCalls(const funcInfo& rec) const;

 private:
  struct Tables;
  const Tables& TablesOf(std::string_view repo) const;
  // The tables of rec's repository, looked up by position for a record of
  // this analysis.
  const Tables& TablesOf(const funcInfo& rec) const;
  size_t Pos(const funcInfo& rec) const;
  // rec is one of the records this analysis was made over.
  bool Owns(const funcInfo& rec) const;

  Collected& input_;
  std::map<std::string, std::unique_ptr<Tables>, std::less<>> repos_;
  std::unique_ptr<Tables> empty_;
  MethodSets methods_;
  // By record position, at the record the function index holds for a name.
  std::vector<int> nameCount_;
  std::vector<char> indexed_;  // the record is its name's index entry
  std::vector<int> table_;
  std::vector<Tables*> tablesOf_;  // by record position
  std::vector<char> eventLoop_;    // by record position: isEventLoop
  // The function-index entries of each record's scaling loop calls, in
  // order: those of the record at position i from calleeAt_[i] on.
  std::vector<size_t> calleeAt_;
  std::vector<const funcInfo*> callees_;
};

}  // namespace tarvo::perf
