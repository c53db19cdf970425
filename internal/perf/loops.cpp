// Loops that do not scale (event loops, bounded fan-out) and the loop depth
// carried across loop calls, over the indexes one analysis builds.
#include <algorithm>
#include <array>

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
    if (loopsIn(kEventLoopNames, shortName(c))) return true;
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
  NameIndex dotted{true};
  NameViews ioNames;
  const Names* storage = nullptr;
  const Names* handlers = nullptr;
  const Names* associations = nullptr;
  size_t members = 0;

  RepoScope Scope() const { return RepoScope{functions, dotted, *storage, ioNames}; }
};

namespace {

// The depth of loops reached through loop calls, evaluated without native
// recursion in the order a recursive walk would take. The memo and the
// on-stack marks are indexed by record position.
class loopsDepthWalk {
 public:
  loopsDepthWalk(const std::vector<funcInfo>& records, const FuncIndex& functions,
                 std::vector<int>& memo, std::vector<char>& onStack)
      : records_(records), functions_(functions), memo_(memo), onStack_(onStack) {}

  int Depth(const funcInfo& root) {
    if (std::optional<int> now = Enter(root)) return *now;
    while (true) {
      Frame& top = frames_.back();
      const std::vector<Str>& calls = top.rec->scalingLoopCalls();
      if (top.next < calls.size()) {
        const Str& c = calls[top.next++];
        const funcInfo* found = functions_.Find(c);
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
    if (rec.BoundedFanout || isEventLoop(rec)) {
      memo_[pos] = 0;
      return 0;
    }
    onStack_[pos] = 1;
    frames_.push_back(Frame{&rec});
    return std::nullopt;
  }

  const std::vector<funcInfo>& records_;
  const FuncIndex& functions_;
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
  std::vector<Tables*> tablesOf(records.size());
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
  for (auto& [repo, t] : repos_) {
    t->functions.Reserve(t->members);
    t->dotted.Reserve(t->members);
  }

  // The indexes, record by record; a later record under a name replaces an
  // earlier one and takes over its count.
  for (size_t i = 0; i < records.size(); ++i) {
    const funcInfo& rec = records[i];
    Tables& t = *tablesOf[i];
    if (const funcInfo* replaced = t.functions.Put(&rec)) {
      const size_t old = Pos(*replaced);
      indexed_[old] = 0;
      nameCount_[i] = nameCount_[old];
    }
    indexed_[i] = 1;
    ++nameCount_[i];
    if (rec.PerformsIO || rec.IODirect) t.ioNames.emplace(rec.Name.view());
    if (rec.Name.contains("/")) t.dotted.Put(&rec);
  }

  // Bounded fan-out, judged against the unmarked records.
  std::vector<char> bounded(records.size(), 0);
  for (size_t i = 0; i < records.size(); ++i) {
    const Tables& t = *tablesOf[i];
    bounded[i] = isBoundedFanout(t.functions, *t.storage, *t.associations, records[i]);
  }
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
      table_[i] = rec.BoundedFanout || isEventLoop(rec) ? 0 : std::max(rec.scalingDepth(), 0);
    }
  }
  std::vector<int> memo(records.size(), -1);
  std::vector<char> onStack(records.size(), 0);
  for (auto& [t, names] : callers) {
    std::sort(names.begin(), names.end(),
              [](const funcInfo* a, const funcInfo* b) { return a->Name.view() < b->Name.view(); });
    loopsDepthWalk walk(records, t->functions, memo, onStack);
    for (const funcInfo* rec : names) table_[Pos(*rec)] = walk.Depth(*rec);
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

int Analysis::EffectiveDepth(const funcInfo& rec) const {
  if (isEventLoop(rec) || rec.BoundedFanout) return 0;
  const Tables& t = TablesOf(rec.Repo);
  static const funcInfo kNoRecord;
  int best = 0;
  for (const Str& c : rec.scalingLoopCalls()) {
    if (c == rec.Name) continue;
    const funcInfo* found = t.functions.Find(c);
    const funcInfo& target = found ? *found : kNoRecord;
    if (loopsWalksElement(rec, c, target)) continue;
    if (!found) continue;
    best = std::max(best, table_[Pos(target)] + ownCallDepth(rec, c));
  }
  return std::max(best, rec.scalingDepth());
}

std::vector<ReportedCall> Analysis::ReportedCalls(const funcInfo& rec) const {
  std::vector<ReportedCall> out;
  const Tables& t = TablesOf(rec.Repo);
  const RepoScope scope = t.Scope();
  for (const Str& c : rec.scalingLoopCalls()) {
    if (std::optional<std::string> basis = loopCallVerdict(c, rec, scope, methods_)) {
      out.push_back(ReportedCall{c, std::move(*basis)});
    }
  }
  return out;
}

}  // namespace tarvo::perf
