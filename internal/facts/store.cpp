#include "internal/facts/store.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "internal/base/path.h"
#include "internal/facts/chunks.h"
#include "internal/facts/fact_json.h"

namespace tarvo::facts {

namespace {

using ReadLock = std::shared_lock<std::shared_mutex>;
using WriteLock = std::unique_lock<std::shared_mutex>;

// Appends key to keys unless it repeats the last one: a range usually holds
// long runs of facts with the same file or label.
void NoteKey(std::vector<Str>& keys, const Str& key) {
  if (keys.empty() || keys.back() != key) keys.push_back(key);
}

// Takes the positions that drop accepts out of the lists of the given keys,
// one pass per list, keeping the order of the others; a list left empty loses
// its key. Each position stands once in an index, so this is the same as
// taking the positions out one by one.
template <class Map, class Drop>
void RemoveFromIndex(Map& index, std::vector<Str>& keys, const Drop& drop) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  for (const Str& key : keys) {
    auto it = index.find(key.view());
    if (it == index.end()) continue;
    std::erase_if(it->second, drop);
    if (it->second.empty()) index.erase(it);
  }
}

// Appends pos to the list of path and makes the fact's file share the index
// key, so that the facts of one file hold one copy of its new path.
template <class Map>
void MoveToFile(Map& index, Fact& f, std::string&& path, int64_t pos) {
  auto it = index.find(std::string_view(path));
  if (it == index.end()) it = index.try_emplace(Str(path)).first;
  f.file = it->first;
  it->second.push_back(pos);
}

}  // namespace

Store::Store() : facts_(std::make_shared<std::vector<Fact>>()) {}

void Store::Clear() {
  WriteLock lock(mu_);
  facts_ = std::make_shared<std::vector<Fact>>();
  by_kind_ = {};
  by_file_ = {};
  by_name_ = {};
  by_name_dup_ = {};
  by_repo_ = {};
  graph_.reset();
  intern_.reset();
  frozen_ = false;
  target_aliases_.reset();
}

void Store::Reserve(size_t n) {
  std::vector<Fact>& list = *facts_;
  const size_t need = list.size() + n;
  if (need <= list.capacity()) return;
  const size_t cap = std::max(need, list.capacity() * 2);
  if (facts_.use_count() == 1) {
    list.reserve(cap);
    return;
  }
  // Someone views the current list: growing it in place would move the facts
  // under their feet. They keep the old list; the store goes on with a copy.
  auto fresh = std::make_shared<std::vector<Fact>>();
  fresh->reserve(cap);
  fresh->insert(fresh->end(), list.begin(), list.end());
  facts_ = std::move(fresh);
}

const Str& Store::Canonical(const Str& s) {
  if (s.empty()) return s;
  return Canonical(s, NameTable::Hash(s.view()));
}

const Str& Store::Canonical(const Str& s, uint32_t hash) {
  if (s.empty()) return s;
  if (!intern_) intern_ = std::make_unique<InternTable>();
  std::vector<Str>& texts = intern_->texts;
  bool inserted = false;
  const uint32_t id = intern_->ids.FindOrInsert(
      s.view(), hash, static_cast<uint32_t>(texts.size()),
      [&texts](uint32_t i) -> const Str& { return texts[i]; }, inserted);
  if (inserted) texts.push_back(s);
  return texts[id];
}

const Str& Store::InternText(std::string_view s, uint32_t hash) {
  static const Str kEmpty;
  if (s.empty()) return kEmpty;
  std::vector<Str>& texts = intern_->texts;
  bool inserted = false;
  const uint32_t id = intern_->ids.FindOrInsert(
      s, hash, static_cast<uint32_t>(texts.size()),
      [&texts](uint32_t i) -> const Str& { return texts[i]; }, inserted);
  if (inserted) texts.emplace_back(s);
  return texts[id];
}

uint32_t Store::NameIndex::Find(std::string_view name, uint32_t hash) const {
  return ids.Find(name, hash,
                  [this](uint32_t i) -> const Str& { return entries[i].name; });
}

void Store::IndexName(const Str& name, uint32_t hash, int32_t pos) {
  std::vector<NameEntry>& entries = by_name_.entries;
  bool inserted = false;
  const uint32_t id = by_name_.ids.FindOrInsert(
      name.view(), hash, static_cast<uint32_t>(entries.size()),
      [&entries](uint32_t i) -> const Str& { return entries[i].name; }, inserted);
  if (inserted) {
    entries.push_back(NameEntry{name, pos});
    return;
  }
  int32_t& slot = entries[id].pos;
  if (slot >= 0) {
    by_name_dup_.push_back({slot, pos});
    slot = ~static_cast<int32_t>(by_name_dup_.size() - 1);
  } else {
    by_name_dup_[~slot].push_back(pos);
  }
}

void Store::IndexFact(int64_t pos, IndexCursor& cursor, uint32_t name_hash) {
  Fact& f = (*facts_)[pos];
  // The fact takes the index's copy of its kind and label: a store holds a
  // handful of distinct ones, repeated by every fact.
  if (!cursor.kind_positions || !f.kind.shares_with(cursor.kind)) {
    auto kind = by_kind_.try_emplace(f.kind).first;
    if (!f.kind.shares_with(kind->first)) f.kind = kind->first;
    cursor.kind = kind->first;
    cursor.kind_positions = &kind->second;
  }
  cursor.kind_positions->push_back(pos);
  if (!f.file.empty()) {
    if (!cursor.file_positions || !f.file.shares_with(cursor.file)) {
      cursor.file_positions = &by_file_[f.file];
      cursor.file = f.file;
    }
    cursor.file_positions->push_back(pos);
  }
  if (!f.name.empty()) IndexName(f.name, name_hash, static_cast<int32_t>(pos));
  if (!f.repo.empty()) {
    auto repo = by_repo_.try_emplace(f.repo).first;
    if (!f.repo.shares_with(repo->first)) f.repo = repo->first;
    repo->second.push_back(pos);
  }
}

void Store::RebuildIndexes() {
  by_kind_ = {};
  by_file_ = {};
  by_name_ = {};
  by_name_dup_ = {};
  by_repo_ = {};
  const int64_t n = static_cast<int64_t>(facts_->size());
  by_name_.ids.Reserve(static_cast<size_t>(n));
  by_name_.entries.reserve(static_cast<size_t>(n));
  IndexCursor cursor;
  for (int64_t p = 0; p < n; p++) {
    IndexFact(p, cursor, NameTable::Hash((*facts_)[p].name.view()));
  }
}

void Store::Add(std::vector<Fact> facts) {
  WriteLock lock(mu_);
  AddLocked(facts);
}

void Store::AddLocked(std::vector<Fact>& facts, const TargetTexts* targets) {
  Reserve(facts.size());
  // A batch larger than the store so far (a whole file read back, the
  // facts of a finished run) sizes the name table once; smaller ones let it
  // grow by itself.
  const size_t names = by_name_.entries.size();
  if (facts.size() > names) {
    by_name_.ids.Reserve(names + facts.size());
    by_name_.entries.reserve(names + facts.size());
  }
  if (!intern_) intern_ = std::make_unique<InternTable>();
  const size_t interned = intern_->texts.size();
  if (facts.size() > interned) {
    intern_->ids.Reserve(interned + facts.size());
    intern_->texts.reserve(interned + facts.size());
  }
  // Facts come file by file: a path equal to the previous fact's takes the
  // same interned copy without a table look-up.
  Str last_file;
  Str last_kind;
  IndexCursor cursor;
  // The look-ups of names and relation targets hit the tables at random.
  // They run as a pipeline over the facts, kLead facts between stages: each
  // text is hashed and its first slot requested; the entry that slot names
  // is requested; that entry's text is requested; the fact is entered, its
  // look-ups mostly finding their lines loaded. Relation targets are
  // interned only in lists the store owns alone.
  constexpr size_t kLead = 6, kRing = 32;  // the ring spans more than three leads
  struct Hashes {
    uint32_t name = 0;
    std::vector<uint32_t> targets;
    std::vector<uint32_t> found;  // the id each target's slot holds, when its hash matches
  };
  std::array<Hashes, kRing> ring;
  const size_t count = facts.size();
  // Where each fact's relations start among the given target texts.
  std::vector<uint32_t> first_target;
  if (targets) {
    first_target.reserve(count + 1);
    uint32_t k = 0;
    for (const Fact& f : facts) {
      first_target.push_back(k);
      k += static_cast<uint32_t>(f.Rels().size());
    }
  }
  auto target_text = [&](size_t i, size_t k, const Relation& r) -> std::string_view {
    return targets ? targets->Text(first_target[i] + k) : r.target.view();
  };
  auto stage_hash = [&](size_t i) {
    const Fact& f = facts[i];
    Hashes& h = ring[i % kRing];
    h.name = NameTable::Hash(f.name.view());
    by_name_.ids.PrefetchSlot(h.name);
    h.targets.clear();
    if (!f.relations.unique()) return;
    size_t k = 0;
    for (const Relation& r : f.Rels()) {
      const uint32_t t = NameTable::Hash(target_text(i, k++, r));
      intern_->ids.PrefetchSlot(t);
      h.targets.push_back(t);
    }
  };
  auto stage_entry = [&](size_t i) {
    Hashes& h = ring[i % kRing];
    const uint32_t name = by_name_.ids.PeekSlot(h.name);
    if (name != NameTable::kNone) __builtin_prefetch(&by_name_.entries[name]);
    h.found.clear();
    for (uint32_t t : h.targets) {
      const uint32_t id = intern_->ids.PeekSlot(t);
      if (id != NameTable::kNone) __builtin_prefetch(&intern_->texts[id]);
      h.found.push_back(id);
    }
  };
  auto stage_text = [&](size_t i) {
    const Hashes& h = ring[i % kRing];
    for (uint32_t id : h.found) {
      if (id != NameTable::kNone) __builtin_prefetch(intern_->texts[id].data());
    }
  };
  for (size_t i = 0; i < std::min(count, 3 * kLead); ++i) stage_hash(i);
  for (size_t i = 0; i < std::min(count, 2 * kLead); ++i) stage_entry(i);
  for (size_t i = 0; i < std::min(count, kLead); ++i) stage_text(i);
  for (size_t i = 0; i < count; ++i) {
    if (i + 3 * kLead < count) stage_hash(i + 3 * kLead);
    if (i + 2 * kLead < count) stage_entry(i + 2 * kLead);
    if (i + kLead < count) stage_text(i + kLead);
    Fact& f = facts[i];
    const Hashes& h = ring[i % kRing];
    if (!f.file.empty()) {
      if (f.file == last_file) {
        f.file = last_file;
      } else {
        f.file = Canonical(f.file);
        last_file = f.file;
      }
    }
    // A relation list that another holder still sees is left as it is: the
    // caller must never find its own list edited. Relation kinds and prop
    // keys are a handful of texts repeated by every fact: the list's or
    // map's own copies give way to the interned ones.
    if (f.relations.unique()) {
      size_t k = 0;
      for (Relation& r : f.relations.mut()) {
        // The kind met last is checked first: the facts of one extractor
        // repeat a kind or two.
        if (r.kind.c_str() != last_kind.c_str()) {
          if (r.kind == last_kind) {
            r.kind = last_kind;
          } else {
            r.kind = Canonical(r.kind);
            last_kind = r.kind;
          }
        }
        if (targets) {
          r.target = InternText(targets->Text(first_target[i] + k), h.targets[k]);
        } else {
          r.target = Canonical(r.target, h.targets[k]);
        }
        ++k;
      }
    }
    if (f.props.get() && f.props.unique()) {
      f.props.mut().share_keys([this](const Str& key) -> const Str& { return Canonical(key); });
    }
    const auto pos = static_cast<int64_t>(facts_->size());
    facts_->push_back(std::move(f));
    IndexFact(pos, cursor, h.name);
  }
  facts.clear();
}

void Store::Add(Fact fact) {
  std::vector<Fact> one;
  one.push_back(std::move(fact));
  Add(std::move(one));
}

std::vector<Fact> Store::All() const {
  ReadLock lock(mu_);
  return std::vector<Fact>(facts_->begin(), facts_->end());
}

FactList Store::FactsRef() const {
  ReadLock lock(mu_);
  return FactList(facts_, facts_->size());
}

size_t Store::Count() const {
  ReadLock lock(mu_);
  return facts_->size();
}

std::vector<Str> Store::RepoLabels() const {
  ReadLock lock(mu_);
  std::vector<Str> labels;
  labels.reserve(by_repo_.size());
  for (const auto& [label, _] : by_repo_) {
    if (!label.empty()) labels.push_back(label);
  }
  std::sort(labels.begin(), labels.end());
  return labels;
}

std::span<const int32_t> Store::NamedIdxs(std::string_view name, int32_t& single) const {
  const uint32_t id = by_name_.Find(name);
  if (id == NameTable::kNone) return {};
  const int32_t pos = by_name_.entries[id].pos;
  if (pos >= 0) {
    single = pos;
    return {&single, 1};
  }
  return by_name_dup_[~pos];
}

size_t Store::NamedCount(std::string_view name) const {
  const uint32_t id = by_name_.Find(name);
  if (id == NameTable::kNone) return 0;
  const int32_t pos = by_name_.entries[id].pos;
  return pos >= 0 ? 1 : by_name_dup_[~pos].size();
}

std::vector<Fact> Store::CollectByIndex(const std::vector<int64_t>& positions) const {
  const std::vector<Fact>& list = *facts_;
  std::vector<Fact> out;
  out.reserve(positions.size());
  for (int64_t p : positions) {
    if (p >= 0 && static_cast<size_t>(p) < list.size()) out.push_back(list[p]);
  }
  return out;
}

std::vector<Fact> Store::CollectByName(std::string_view name) const {
  const std::vector<Fact>& list = *facts_;
  int32_t single = 0;
  const auto positions = NamedIdxs(name, single);
  std::vector<Fact> out;
  out.reserve(positions.size());
  for (int32_t p : positions) {
    if (p >= 0 && static_cast<size_t>(p) < list.size()) out.push_back(list[p]);
  }
  return out;
}

std::vector<Fact> Store::ByKind(std::string_view kind) const {
  ReadLock lock(mu_);
  auto it = by_kind_.find(kind);
  return it == by_kind_.end() ? std::vector<Fact>{} : CollectByIndex(it->second);
}

std::vector<Fact> Store::ByFile(std::string_view file) const {
  ReadLock lock(mu_);
  auto it = by_file_.find(file);
  return it == by_file_.end() ? std::vector<Fact>{} : CollectByIndex(it->second);
}

std::vector<Fact> Store::ByRepo(std::string_view label) const {
  ReadLock lock(mu_);
  auto it = by_repo_.find(label);
  return it == by_repo_.end() ? std::vector<Fact>{} : CollectByIndex(it->second);
}

std::vector<Fact> Store::ByName(std::string_view name) const {
  ReadLock lock(mu_);
  return CollectByName(name);
}

bool Store::HasName(std::string_view name) const {
  ReadLock lock(mu_);
  return !name.empty() && by_name_.Find(name) != NameTable::kNone;
}

int64_t Store::CountByRepo(std::string_view label) const {
  ReadLock lock(mu_);
  auto it = by_repo_.find(label);
  return it == by_repo_.end() ? 0 : static_cast<int64_t>(it->second.size());
}

std::vector<Fact> Store::ByRelation(std::string_view rel_kind) const {
  ReadLock lock(mu_);
  std::vector<Fact> out;
  for (const Fact& f : *facts_) {
    for (const Relation& r : f.Rels()) {
      if (r.kind == rel_kind) {
        out.push_back(f);
        break;
      }
    }
  }
  return out;
}

int64_t Store::CountFilesWithFacts(const std::vector<std::string>& files,
                                   std::string_view prefix) const {
  ReadLock lock(mu_);
  int64_t n = 0;
  std::string key;
  for (const std::string& file : files) {
    key.assign(prefix).append(file);
    if (by_file_.find(std::string_view(key)) != by_file_.end()) n++;
  }
  return n;
}

std::set<std::string> Store::FilesWithFacts(const std::vector<std::string>& files,
                                            std::string_view prefix) const {
  ReadLock lock(mu_);
  std::set<std::string> out;
  std::string key;
  for (const std::string& file : files) {
    key.assign(prefix).append(file);
    if (by_file_.find(std::string_view(key)) != by_file_.end()) out.insert(file);
  }
  return out;
}

int64_t Store::SourceBytesWithFacts(const std::vector<std::string>& files, std::string_view prefix,
                                    std::string_view root, size_t workers) const {
  ReadLock lock(mu_);
  // A stat for every file with facts: in ranges on threads of their own,
  // each range's sum kept apart (a sum is the same in any order).
  constexpr size_t kFilesPerRange = 512;
  const size_t ranges = std::clamp<size_t>(files.size() / kFilesPerRange, 1, std::max<size_t>(workers, 1));
  std::vector<int64_t> sums(ranges, 0);
  ForEachChunk(files.size(), ranges, [&](size_t c, size_t begin, size_t end) {
    std::string key;
    for (size_t i = begin; i < end; ++i) {
      const std::string& file = files[i];
      key.assign(prefix).append(file);
      if (by_file_.find(std::string_view(key)) == by_file_.end()) continue;
      const std::string disk = file.starts_with('/') || root.empty() ? file : base::path::join(root, file);
      struct stat st {};
      if (::stat(disk.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
      sums[c] += static_cast<int64_t>(st.st_size);
    }
  });
  int64_t total = 0;
  for (const int64_t s : sums) total += s;
  return total;
}

bool Store::HasFileOutside(std::string_view label, std::string_view kind,
                           std::string_view prefix) const {
  ReadLock lock(mu_);
  auto it = by_repo_.find(label);
  if (it == by_repo_.end()) return false;
  const std::vector<Fact>& list = *facts_;
  for (int64_t p : it->second) {
    if (p < 0 || static_cast<size_t>(p) >= list.size()) continue;
    const Fact& f = list[p];
    if (f.kind == kind && !f.file.empty() && !f.file.starts_with(prefix)) return true;
  }
  return false;
}

void Store::SetRepoRange(size_t start, const Str& label) {
  WriteLock lock(mu_);
  std::vector<Fact>& list = *facts_;
  // An empty label would leave the facts as unlabelled as they were.
  if (label.empty() || start >= list.size()) return;
  PosList* repo = nullptr;
  for (size_t p = start; p < list.size(); p++) {
    Fact& f = list[p];
    if (!f.repo.empty()) continue;
    if (!repo) repo = &by_repo_[label];
    f.repo = label;
    repo->push_back(static_cast<int64_t>(p));
  }
}

void Store::TagRange(size_t start, const Str& label, std::string_view prefix) {
  WriteLock lock(mu_);
  std::vector<Fact>& list = *facts_;
  if (start >= list.size()) return;
  const auto first = static_cast<int64_t>(start);
  // Every fact from the start leaves its old label (when it is another one)
  // and its old path: take those positions out first, one pass per list,
  // then append them under their new keys in position order.
  std::vector<Str> old_repos, old_files;
  for (size_t p = start; p < list.size(); p++) {
    const Fact& f = list[p];
    if (!f.repo.empty() && f.repo != label) NoteKey(old_repos, f.repo);
    if (!f.file.empty()) NoteKey(old_files, f.file);
  }
  const auto moved = [first](int64_t p) { return p >= first; };
  RemoveFromIndex(by_repo_, old_repos, moved);
  RemoveFromIndex(by_file_, old_files, moved);
  PosList* repo = label.empty() ? nullptr : &by_repo_[label];
  for (size_t p = start; p < list.size(); p++) {
    Fact& f = list[p];
    if (f.repo != label) {
      if (repo) repo->push_back(static_cast<int64_t>(p));
      f.repo = label;
    }
    if (!f.file.empty()) {
      std::string path(prefix);
      path += f.file;
      MoveToFile(by_file_, f, std::move(path), static_cast<int64_t>(p));
    }
  }
}

int64_t Store::TagUntagged(const Str& label, std::string_view prefix) {
  WriteLock lock(mu_);
  std::vector<Fact>& list = *facts_;
  std::vector<bool> moves(list.size());
  std::vector<Str> old_files;
  int64_t count = 0;
  PosList* repo = nullptr;
  for (size_t p = 0; p < list.size(); p++) {
    Fact& f = list[p];
    if (!f.repo.empty() && f.repo != label) continue;
    if (f.repo.empty() && !label.empty()) {
      if (!repo) repo = &by_repo_[label];
      f.repo = label;
      repo->push_back(static_cast<int64_t>(p));
    }
    if (!f.file.empty() && !f.file.starts_with(prefix)) {
      moves[p] = true;
      NoteKey(old_files, f.file);
      count++;
    }
  }
  if (count == 0) return 0;
  RemoveFromIndex(by_file_, old_files, [&moves](int64_t p) { return moves[p]; });
  for (size_t p = 0; p < list.size(); p++) {
    if (!moves[p]) continue;
    Fact& f = list[p];
    std::string path(prefix);
    path += f.file;
    MoveToFile(by_file_, f, std::move(path), static_cast<int64_t>(p));
  }
  return count;
}

int64_t Store::SetPropRange(size_t start, std::string_view key, const Value& value,
                            const std::function<bool(std::string_view file)>& accept) {
  WriteLock lock(mu_);
  std::vector<Fact>& list = *facts_;
  int64_t count = 0;
  for (size_t p = start; p < list.size(); p++) {
    Fact& f = list[p];
    if (f.file.empty() || !accept(f.file)) continue;
    f.SetProp(key, value);
    count++;
  }
  return count;
}

void Store::UpdateRange(size_t start, const std::function<void(Fact&)>& fn) {
  WriteLock lock(mu_);
  std::vector<Fact>& list = *facts_;
  const size_t n = list.size();
  for (size_t p = start; p < n; p++) fn(list[p]);
}

void Store::UpdateWhere(const std::function<void(Fact&)>& fn) {
  WriteLock lock(mu_);
  std::vector<Fact>& list = *facts_;
  const size_t n = list.size();
  for (size_t p = 0; p < n; p++) fn(list[p]);
}

void Store::UpdateAt(std::span<const size_t> positions, const std::function<void(size_t, Fact&)>& fn) {
  WriteLock lock(mu_);
  std::vector<Fact>& list = *facts_;
  for (size_t k = 0; k < positions.size(); k++) {
    if (positions[k] < list.size()) fn(k, list[positions[k]]);
  }
}

int64_t Store::RemoveWhere(const std::function<bool(const Fact&)>& pred) {
  WriteLock lock(mu_);
  std::vector<Fact>& list = *facts_;
  const size_t n = list.size();
  size_t first = 0;
  while (first < n && !pred(list[first])) first++;
  if (first == n) return 0;
  std::vector<bool> drop(n);
  drop[first] = true;
  size_t removed = 1;
  for (size_t p = first + 1; p < n; p++) {
    if (pred(list[p])) {
      drop[p] = true;
      removed++;
    }
  }
  // The old list may still be viewed (FactsRef, the graph): its facts are
  // copied then, moved only when the store is its sole holder.
  const bool sole = facts_.use_count() == 1;
  auto fresh = std::make_shared<std::vector<Fact>>();
  fresh->reserve(n - removed);
  for (size_t p = 0; p < n; p++) {
    if (drop[p]) continue;
    if (sole) {
      fresh->push_back(std::move(list[p]));
    } else {
      fresh->push_back(list[p]);
    }
  }
  facts_ = std::move(fresh);
  RebuildIndexes();
  graph_.reset();
  return static_cast<int64_t>(removed);
}

void Store::SetTargetAliases(std::shared_ptr<const TargetAliases> aliases) {
  WriteLock lock(mu_);
  target_aliases_ = std::move(aliases);
}

std::shared_ptr<const TargetAliases> Store::Aliases() const {
  ReadLock lock(mu_);
  return target_aliases_;
}

}  // namespace tarvo::facts
