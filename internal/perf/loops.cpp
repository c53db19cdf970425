// Loops that do not scale (event loops, bounded fan-out) and the loop depth
// carried across loop calls, over the indexes one analysis builds.
#include <algorithm>
#include <array>
#include <functional>

#include "internal/perf/analysis.h"

namespace tarvo::perf {

namespace {

constexpr std::array<std::string_view, 13> kEventLoopNames = {
    "awaitPointerEvent",
    "awaitPointerEventScope",
    "awaitFirstDown",
    "awaitEachGesture",
    "awaitGesture",
    "awaitFrame",
    "withFrameNanos",
    "withFrameMillis",
    "awaitDragOrCancellation",
    "awaitTouchSlopOrCancellation",
    "awaitLongPressOrCancellation",
    "awaitVerticalDragOrCancellation",
    "awaitHorizontalDragOrCancellation"};

constexpr std::array<std::string_view, 7> kDispatchNames = {
    "perform_now", "perform_later", "perform_async", "perform_in",
    "perform_at",  "deliver_now",   "deliver_later"};

template <size_t N>
bool loopsIn(const std::array<std::string_view, N>& table, std::string_view s) {
  return std::find(table.begin(), table.end(), s) != table.end();
}

bool loopsListed(const std::vector<Str>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// The callee walks the element it was handed, part of the caller's own
// collection, so its loop does not multiply the caller's.
bool loopsWalksElement(const funcInfo& rec, std::string_view callee, const funcInfo& target) {
  if (!target.LoopsOverParam || !loopsListed(rec.CallsOnLoopElement, callee)) return false;
  if (!rec.ElementArg) return true;
  auto pos = rec.ElementArg->find(callee);
  if (pos == rec.ElementArg->end() || !target.LoopParams) return true;
  return target.LoopParams->contains(pos->second);
}

}  // namespace

bool isEventLoop(const funcInfo& rec) {
  for (const Str& c : rec.CallsInLoop) {
    // Every event-loop name begins "await" or "with" and is 10 bytes or more.
    const std::string_view name = shortName(c);
    if (name.size() < 10 || (name.front() != 'a' && name.front() != 'w')) continue;
    if (loopsIn(kEventLoopNames, name)) return true;
  }
  return false;
}

bool isDispatchCall(std::string_view callee, std::string_view callerFile) {
  const std::string_view name = shortName(callee);
  if (loopsIn(kDispatchNames, name)) return true;
  return (callerFile.ends_with(".java") || callerFile.ends_with(".kt")) && name == "submit";
}

bool isBoundedFanout(const FuncIndex& functions, const Names& storage, const Names& associations,
                     const funcInfo& rec) {
  if (rec.LoopDepth <= 0 || rec.CallsInLoop.empty()) return false;
  const bool ruby = rec.File.ends_with(".rb");
  bool dispatches = false;
  for (const Str& c : rec.CallsInLoop) {
    if (isDispatchCall(c, rec.File)) {
      dispatches = true;
      continue;
    }
    const funcInfo* known = functions.Find(c);
    if (known && known->LoopDepth > 0) return false;
    if (isExpensiveCall(c, storage, &associations)) {
      if (ruby && rubyInMemory(c)) continue;
      return false;
    }
  }
  return dispatches;
}

struct Analysis::Tables {
  FuncIndex functions;
  // Only a callee without "/" is looked up in the dotted index, and most
  // repositories never have one in a loop: it is built at its first use.
  mutable NameIndex dotted{true};
  mutable bool dottedBuilt = false;
  std::vector<const funcInfo*> slashed;  // members whose names hold "/", in order
  NameViews ioNames;
  const Names* storage = nullptr;
  const Names* handlers = nullptr;
  const Names* associations = nullptr;
  size_t members = 0;

  // The scope of a caller whose loop calls are these.
  RepoScope Scope(const std::vector<Str>& calls) const {
    if (!dottedBuilt && std::any_of(calls.begin(), calls.end(),
                                    [](const Str& c) { return !c.contains("/"); })) {
      dottedBuilt = true;
      dotted.Reserve(slashed.size());
      for (const funcInfo* rec : slashed) dotted.Put(rec);
    }
    return RepoScope{functions, dotted, *storage, ioNames};
  }
};

namespace {

// The depth of loops reached through loop calls, evaluated without native
// recursion in the order a recursive walk would take. The memo and the
// on-stack marks are indexed by record position.
class loopsDepthWalk {
 public:
  // calleeAt and callees: the index entries of each record's scaling loop
  // calls, those of record i from calleeAt[i] on.
  loopsDepthWalk(const std::vector<funcInfo>& records, const std::vector<size_t>& calleeAt,
                 const std::vector<const funcInfo*>& callees, const std::vector<char>& eventLoop,
                 std::vector<int>& memo, std::vector<char>& onStack)
      : records_(records), calleeAt_(calleeAt), callees_(callees), eventLoop_(eventLoop),
        memo_(memo), onStack_(onStack) {}

  int Depth(const funcInfo& root) {
    if (std::optional<int> now = Enter(root)) return *now;
    while (true) {
      Frame& top = frames_.back();
      const std::vector<Str>& calls = top.rec->scalingLoopCalls();
      if (top.next < calls.size()) {
        const size_t j = top.next++;
        const Str& c = calls[j];
        const funcInfo* found = callees_[calleeAt_[Pos(*top.rec)] + j];
        if (!found) continue;
        const funcInfo& target = *found;
        if (loopsWalksElement(*top.rec, c, target)) continue;
        const int own = ownCallDepth(*top.rec, c);
        top.pendingOwn = own;
        // Enter may grow the frame list: nothing below reads `top`.
        if (std::optional<int> now = Enter(target)) {
          Frame& again = frames_.back();
          again.best = std::max(again.best, own + *now);
        }
        continue;
      }
      const size_t pos = Pos(*top.rec);
      const int result = std::max(top.rec->scalingDepth(), top.best);
      onStack_[pos] = 0;
      memo_[pos] = result;
      frames_.pop_back();
      if (frames_.empty()) return result;
      Frame& parent = frames_.back();
      parent.best = std::max(parent.best, parent.pendingOwn + result);
    }
  }

 private:
  struct Frame {
    const funcInfo* rec;
    size_t next = 0;
    int best = 0;
    int pendingOwn = 0;
  };

  size_t Pos(const funcInfo& rec) const { return static_cast<size_t>(&rec - records_.data()); }

  // The value at once, or nullopt when a frame was pushed for it.
  std::optional<int> Enter(const funcInfo& rec) {
    const size_t pos = Pos(rec);
    if (onStack_[pos]) return rec.scalingDepth();
    if (memo_[pos] >= 0) return memo_[pos];
    if (rec.BoundedFanout || eventLoop_[pos]) {
      memo_[pos] = 0;
      return 0;
    }
    onStack_[pos] = 1;
    frames_.push_back(Frame{&rec});
    return std::nullopt;
  }

  const std::vector<funcInfo>& records_;
  const std::vector<size_t>& calleeAt_;
  const std::vector<const funcInfo*>& callees_;
  const std::vector<char>& eventLoop_;
  std::vector<int>& memo_;
  std::vector<char>& onStack_;
  std::vector<Frame> frames_;
};

}  // namespace

Analysis::Analysis(Collected& input) : input_(input), empty_(std::make_unique<Tables>()) {
  static const Names kNone;
  empty_->storage = empty_->handlers = empty_->associations = &kNone;
  std::vector<funcInfo>& records = input_.records;
  nameCount_.assign(records.size(), 0);
  indexed_.assign(records.size(), 0);

  // The tables of each record's repository; the records of one repository
  // mostly come together, so the last answer is kept.
  std::vector<Tables*>& tablesOf = tablesOf_;
  tablesOf.assign(records.size(), nullptr);
  Tables* last = nullptr;
  for (size_t i = 0; i < records.size(); ++i) {
    const Str& repo = records[i].Repo;
    if (!last || i == 0 || records[i - 1].Repo != repo) {
      auto it = repos_.find(repo.view());
      if (it == repos_.end()) {
        auto t = std::make_unique<Tables>();
        t->storage = &input_.storage.In(repo);
        t->handlers = &input_.handlers.In(repo);
        t->associations = &input_.associations.In(repo);
        it = repos_.emplace(repo.str(), std::move(t)).first;
      }
      last = it->second.get();
    }
    tablesOf[i] = last;
    ++last->members;
  }
  for (auto& [repo, t] : repos_) t->functions.Reserve(t->members);

  // The indexes, record by record; a later record under a name replaces an
  // earlier one and takes over its count. The hashes are worked out first
  // so that each slot can be fetched a few records ahead of its Put.
  std::vector<NameFacts> computed;
  if (input_.names.size() != records.size()) {
    computed.resize(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      const std::string_view name = records[i].Name;
      computed[i] = NameFacts{functionNameHash(name), name.find('/') != std::string_view::npos};
    }
  }
  const std::vector<NameFacts>& nameFacts = computed.empty() ? input_.names : computed;
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < records.size(); ++i) {
    if (i + kAhead < records.size()) tablesOf[i + kAhead]->functions.Prefetch(nameFacts[i + kAhead].hash);
    const funcInfo& rec = records[i];
    Tables& t = *tablesOf[i];
    if (const funcInfo* replaced = t.functions.Put(&rec, nameFacts[i].hash)) {
      const size_t old = Pos(*replaced);
      indexed_[old] = 0;
      nameCount_[i] = nameCount_[old];
    }
    indexed_[i] = 1;
    ++nameCount_[i];
    if (rec.PerformsIO || rec.IODirect) t.ioNames.emplace(rec.Name.view());
    if (nameFacts[i].slashed) t.slashed.push_back(&rec);
  }

  // One visit per record: whether it is an event loop, the index entries
  // of its scaling loop calls (looked up once for the walk and the depth),
  // and bounded fan-out, judged against the unmarked records.
  eventLoop_.assign(records.size(), 0);
  calleeAt_.assign(records.size() + 1, 0);
  std::vector<char> bounded(records.size(), 0);
  for (size_t i = 0; i < records.size(); ++i) {
    const funcInfo& rec = records[i];
    const Tables& t = *tablesOf[i];
    eventLoop_[i] = isEventLoop(rec);
    calleeAt_[i] = callees_.size();
    for (const Str& c : rec.scalingLoopCalls()) callees_.push_back(t.functions.Find(c));
    bounded[i] = isBoundedFanout(t.functions, *t.storage, *t.associations, rec);
  }
  calleeAt_[records.size()] = callees_.size();
  for (size_t i = 0; i < records.size(); ++i) records[i].BoundedFanout = bounded[i];

  // The effective-depth table: the names of each repository's index in
  // ascending byte order, one walk state per repository (a walk never
  // leaves its repository). A name without loop calls cannot meet a cycle,
  // so only names with loop calls need the ordered walk.
  table_.assign(records.size(), -1);
  std::map<const Tables*, std::vector<const funcInfo*>> callers;
  for (size_t i = 0; i < records.size(); ++i) {
    if (!indexed_[i]) continue;
    const funcInfo& rec = records[i];
    if (!rec.scalingLoopCalls().empty()) {
      callers[tablesOf[i]].push_back(&rec);
    } else {
      table_[i] = rec.BoundedFanout || eventLoop_[i] ? 0 : std::max(rec.scalingDepth(), 0);
    }
  }
  std::vector<int> memo(records.size(), -1);
  std::vector<char> onStack(records.size(), 0);
  for (auto& [t, names] : callers) {
    // Sorted by the names' views, one indirection nearer the bytes.
    std::vector<std::pair<std::string_view, const funcInfo*>> byName;
    byName.reserve(names.size());
    for (const funcInfo* rec : names) byName.emplace_back(rec->Name.view(), rec);
    std::sort(byName.begin(), byName.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    loopsDepthWalk walk(records, calleeAt_, callees_, eventLoop_, memo, onStack);
    for (const auto& [name, rec] : byName) table_[Pos(*rec)] = walk.Depth(*rec);
  }

  methods_ = buildMethodSets(records);
}

Analysis::~Analysis() = default;

size_t Analysis::Pos(const funcInfo& rec) const {
  return static_cast<size_t>(&rec - input_.records.data());
}

const std::vector<funcInfo>& Analysis::Records() const { return input_.records; }

const Collected& Analysis::Input() const { return input_; }

const Analysis::Tables& Analysis::TablesOf(std::string_view repo) const {
  auto it = repos_.find(repo);
  return it == repos_.end() ? *empty_ : *it->second;
}

const funcInfo* Analysis::Function(std::string_view repo, std::string_view name) const {
  return TablesOf(repo).functions.Find(name);
}

int Analysis::NameCount(std::string_view repo, std::string_view name) const {
  const funcInfo* rec = Function(repo, name);
  return rec ? nameCount_[Pos(*rec)] : 0;
}

bool Analysis::IsHandler(std::string_view repo, std::string_view name) const {
  return input_.handlers.Has(repo, name);
}

std::optional<int> Analysis::TableDepth(std::string_view repo, std::string_view name) const {
  const funcInfo* rec = Function(repo, name);
  if (!rec) return std::nullopt;
  return table_[Pos(*rec)];
}

const Analysis::Tables& Analysis::TablesOf(const funcInfo& rec) const {
  if (Owns(rec)) return *tablesOf_[Pos(rec)];
  return TablesOf(rec.Repo.view());
}

bool Analysis::IsEventLoop(const funcInfo& rec) const {
  return Owns(rec) ? eventLoop_[Pos(rec)] != 0 : isEventLoop(rec);
}

bool Analysis::Owns(const funcInfo& rec) const {
  const std::vector<funcInfo>& records = input_.records;
  const std::less<const funcInfo*> before;
  return !records.empty() && !before(&rec, records.data()) &&
         before(&rec, records.data() + records.size());
}

int Analysis::EffectiveDepth(const funcInfo& rec) const {
  if (IsEventLoop(rec) || rec.BoundedFanout) return 0;
  const Tables& t = TablesOf(rec);
  const bool owned = Owns(rec);
  const std::vector<Str>& calls = rec.scalingLoopCalls();
  static const funcInfo kNoRecord;
  int best = 0;
  for (size_t j = 0; j < calls.size(); ++j) {
    const Str& c = calls[j];
    if (c == rec.Name) continue;
    const funcInfo* found = owned ? callees_[calleeAt_[Pos(rec)] + j] : t.functions.Find(c);
    const funcInfo& target = found ? *found : kNoRecord;
    if (loopsWalksElement(rec, c, target)) continue;
    if (!found) continue;
    best = std::max(best, table_[Pos(target)] + ownCallDepth(rec, c));
  }
  return std::max(best, rec.scalingDepth());
}

std::vector<ReportedCall> Analysis::ReportedCalls(const funcInfo& rec) const {
  std::vector<ReportedCall> out;
  const std::vector<Str>& calls = rec.scalingLoopCalls();
  if (calls.empty()) return out;
  const Tables& t = TablesOf(rec);
  const RepoScope scope = t.Scope(calls);
  for (const Str& c : calls) {
    if (std::optional<std::string> basis = loopCallVerdict(c, rec, scope, methods_)) {
      out.push_back(ReportedCall{c, std::move(*basis)});
    }
  }
  return out;
}

}  // namespace tarvo::perf
