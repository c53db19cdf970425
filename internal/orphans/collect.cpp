#include "internal/orphans/collect.h"

#include <algorithm>
#include <functional>
#include <set>

#include "internal/explainers/deadmethods/deadmethods.h"
#include "internal/facts/store.h"
#include "pkg/mcputil/mcputil.h"

namespace tarvo::orphans {

namespace {

using facts::Fact;

// The text before the last ".", empty when there is none or it is the
// first byte.
std::string_view collectOwnerOf(std::string_view source) {
  const size_t dot = source.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return source.substr(0, dot);
}

// The text after the last "." or "#"; empty when there is neither.
std::string_view collectShortName(std::string_view target) {
  const size_t at = target.find_last_of(".#");
  return at == std::string_view::npos ? std::string_view() : target.substr(at + 1);
}

bool collectIsUsageKind(std::string_view kind) {
  return kind == "calls" || kind == "names" || kind == "injects" || kind == "implements" ||
         kind == "instantiates";
}

// Adds the target and the keys derived from it.
void collectAddTarget(refAdder& index, std::string_view target, const base::Str& source,
                      bool receivers, bool self) {
  index.add(target, source);
  index.add(collectShortName(target), source);
  if (receivers) {
    for (std::string_view key : constReceiverRefs(target)) index.add(key, source);
  }
  if (self) index.add(selfReceiverRefs(target), source);
}

// The non-empty texts of a list prop, written natively or read back.
template <class Fn>
void collectEachListText(const Fact& f, std::string_view key, Fn&& fn) {
  const base::Value* v = f.Prop(key);
  if (v == nullptr) return;
  if (const base::StringList* list = v->as_string_list()) {
    for (const base::Str& s : *list) {
      if (!s.empty()) fn(s.view());
    }
  } else if (const base::ValueList* values = v->as_list()) {
    for (const base::Value& e : *values) {
      const base::Str* s = e.as_string();
      if (s != nullptr && !s->empty()) fn(s->view());
    }
  }
}

enum class collectField : uint8_t {
  Exported, Override, DIProvider, CLICommand, FrameworkReg, ObjectMember, Generated, CompileTime,
  DubboActivate, ScannedPlugin, Kind, AndroidComponent, IOSComponent, WebComponent, Language,
  SpringComponent,
};

const std::unordered_map<std::string_view, collectField>& collectFieldTable() {
  static const std::unordered_map<std::string_view, collectField> table = {
      {"exported", collectField::Exported},
      {"override", collectField::Override},
      {"di_provider", collectField::DIProvider},
      {"cli_command", collectField::CLICommand},
      {"framework_registered", collectField::FrameworkReg},
      {"object_member", collectField::ObjectMember},
      {"generated", collectField::Generated},
      {"compile_time_context", collectField::CompileTime},
      {"dubbo_activate", collectField::DubboActivate},
      {"scanned_plugin", collectField::ScannedPlugin},
      {"symbol_kind", collectField::Kind},
      {"android_component", collectField::AndroidComponent},
      {"ios_component", collectField::IOSComponent},
      {"web_component", collectField::WebComponent},
      {"language", collectField::Language},
      {"component", collectField::SpringComponent},
  };
  return table;
}

void collectSetFlag(symInput& in, collectField field) {
  switch (field) {
    case collectField::Exported: in.Exported = true; break;
    case collectField::Override: in.Override = true; break;
    case collectField::DIProvider: in.DIProvider = true; break;
    case collectField::CLICommand: in.CLICommand = true; break;
    case collectField::FrameworkReg: in.FrameworkReg = true; break;
    case collectField::ObjectMember: in.ObjectMember = true; break;
    case collectField::Generated: in.Generated = true; break;
    case collectField::CompileTime: in.CompileTime = true; break;
    case collectField::DubboActivate: in.DubboActivate = true; break;
    case collectField::ScannedPlugin: in.ScannedPlugin = true; break;
    default: break;
  }
}

base::Str* collectTextField(symInput& in, collectField field) {
  switch (field) {
    case collectField::Kind: return &in.Kind;
    case collectField::AndroidComponent: return &in.AndroidComponent;
    case collectField::IOSComponent: return &in.IOSComponent;
    case collectField::WebComponent: return &in.WebComponent;
    case collectField::Language: return &in.Language;
    case collectField::SpringComponent: return &in.SpringComponent;
    default: return nullptr;
  }
}

// Merges one fact's props into its name's input: flags are set by a
// boolean true, texts are taken while still empty; other types are absent.
void collectMergeProps(symInput& in, const Fact& f) {
  const base::ValueMap* props = f.props.get();
  if (props == nullptr) return;
  const auto& table = collectFieldTable();
  for (const auto& [key, value] : *props) {
    const auto it = table.find(key.view());
    if (it == table.end()) continue;
    if (const bool* b = value.as_bool()) {
      if (*b) collectSetFlag(in, it->second);
    } else if (const base::Str* s = value.as_string()) {
      base::Str* field = collectTextField(in, it->second);
      if (field != nullptr && field->empty()) *field = *s;
    }
  }
}

// Hands fn the keys a symbol is looked up under, without building a list:
// the finder asks this for every symbol.
template <class Fn>
void eachCandidateName(std::string_view name, std::string_view kind, Fn&& fn) {
  if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
  // The last two fields between "." and "#", empty ones dropped.
  std::string_view last, prev;
  size_t fields = 0;
  size_t end = name.size();
  while (end > 0 && fields < 2) {
    const size_t at = name.find_last_of(".#", end - 1);
    const size_t start = at == std::string_view::npos ? 0 : at + 1;
    if (end > start) {
      (fields == 0 ? last : prev) = name.substr(start, end - start);
      ++fields;
    }
    if (at == std::string_view::npos) break;
    end = at;
  }
  if (fields == 0) return;
  const auto strip = [](std::string_view f) { return f.starts_with("::") ? f.substr(2) : f; };
  last = strip(last);
  if (last.empty()) return;
  const bool qualified = kind == "method" && fields >= 2;
  prev = strip(prev);
  std::string joined;
  const auto qualify = [&](std::string_view member) {
    joined.assign(prev);
    joined += '.';
    joined += member;
    fn(std::string_view(joined));
  };
  fn(last);
  if (qualified) qualify(last);
  if (const size_t sep = last.rfind("::"); sep != std::string_view::npos && sep + 2 < last.size()) {
    fn(last.substr(sep + 2));
  }
  if (last.size() > 1 && last.back() == '=') {
    const std::string_view plain = last.substr(0, last.size() - 1);
    fn(plain);
    if (qualified) qualify(plain);
  }
}

bool collectIsTypeKind(std::string_view kind) {
  return kind == "type" || kind == "class" || kind == "struct" || kind == "interface";
}

// A type counts as used when code outside it uses one of its members; use
// from the type itself or its sibling members does not count.
void foldMemberUseIntoOwner(const std::vector<symInput>& inputs,
                            const std::unordered_map<std::string_view, size_t>& byName, refIndex& index) {
  for (const symInput& member : inputs) {
    const std::string_view name = member.Name.view();
    if (name.size() < 2 || name.find('.', 1) == std::string_view::npos) continue;
    const std::string_view owner = name.substr(0, name.rfind('.'));
    const auto it = byName.find(owner);
    if (it == byName.end() || !collectIsTypeKind(inputs[it->second].Kind.view())) continue;
    // The owner's text lives in its own input, which outlives the index's use.
    const std::string_view ownerKey = inputs[it->second].Name.view();
    eachCandidateName(name, member.Kind.view(), [&](std::string_view candidate) {
      // add may move the index's entries: work on a copy of the fold list.
      const auto span = index.sources(candidate);
      std::array<const base::Str*, 4> found{};
      std::copy(span.begin(), span.end(), found.begin());
      for (size_t i = 0; i < span.size(); ++i) {
        const base::Str& source = *found[i];
        if (source == name || source == ownerKey || collectOwnerOf(source.view()) == ownerKey) continue;
        index.add(ownerKey, source);
        index.add(collectShortName(ownerKey), source);
      }
    });
  }
}

// Tells the index every key the finder will look up: the candidate names
// of the inputs. Those that are no substring of the symbol's name (a
// qualified member) are kept in names.
void collectWantCandidates(const std::vector<symInput>& inputs, std::deque<std::string>& names, refIndex& index) {
  index.reserve(inputs.size() * 2);
  for (const symInput& in : inputs) {
    const std::string_view name = in.Name.view();
    eachCandidateName(name, in.Kind.view(), [&](std::string_view key) {
      const bool inside = key.data() >= name.data() && key.data() + key.size() <= name.data() + name.size();
      if (inside) {
        index.want(key);
      } else {
        index.want(names.emplace_back(key));
      }
    });
  }
  index.close();
}

// The relations of the symbols lie all over the heap: their lists and
// target texts are fetched a few facts ahead of the one being read.
void collectPrefetchAhead(const std::vector<const Fact*>& facts, size_t i) {
  if (i + 16 < facts.size()) __builtin_prefetch(facts[i + 16]->relations.get());
  if (i + 8 < facts.size()) {
    if (const facts::RelationList* rels = facts[i + 8]->relations.get()) __builtin_prefetch(rels->data());
  }
  if (i + 4 < facts.size()) {
    for (const facts::Relation& r : facts[i + 4]->Rels()) __builtin_prefetch(r.target.data());
  }
}

struct collectByKind {
  std::vector<const Fact*> symbols, modules, routes, testRefs, fileRefs, dependencies;
};

collectByKind collectSortByKind(const facts::FactList& list) {
  collectByKind out;
  for (const Fact& f : list) {
    const std::string_view kind = f.kind.view();
    if (kind == "symbol") {
      out.symbols.push_back(&f);
    } else if (kind == "module") {
      out.modules.push_back(&f);
    } else if (kind == "route") {
      out.routes.push_back(&f);
    } else if (kind == "test_ref") {
      out.testRefs.push_back(&f);
    } else if (kind == "file_ref") {
      out.fileRefs.push_back(&f);
    } else if (kind == "dependency") {
      out.dependencies.push_back(&f);
    }
  }
  return out;
}

}  // namespace

const base::Str& DynamicDispatchSource() {
  static const base::Str source(std::string_view("\0dynamic-dispatch", 17));
  return source;
}

namespace {

constexpr uint64_t kSlotIndexMask = 0xffffffffu;

}  // namespace

uint64_t refIndex::hashOf(std::string_view key) {
  return std::hash<std::string_view>()(key) & ~kSlotIndexMask;
}

void refIndex::reserve(size_t n) {
  entries_.reserve(n);
  size_t slots = 16;
  while (slots < 2 * n) slots *= 2;
  if (slots <= slots_.size()) return;
  slots_.assign(slots, 0);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const uint64_t hash = hashOf(entries_[i].key);
    slots_[slotFor(entries_[i].key, hash)] = hash | (i + 1);
  }
}

void refIndex::grow() { reserve(std::max<size_t>(16, entries_.size() * 2)); }

size_t refIndex::slotFor(std::string_view key, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = (hash >> 32) & mask;; i = (i + 1) & mask) {
    const uint64_t slot = slots_[i];
    if (slot == 0) return i;
    if ((slot & ~kSlotIndexMask) == hash && entries_[(slot & kSlotIndexMask) - 1].key == key) return i;
  }
}

refIndex::entry* refIndex::entryFor(std::string_view key, uint64_t hash) {
  if (slots_.empty()) {
    if (closed_) return nullptr;
    grow();
  }
  size_t slot = slotFor(key, hash);
  if (slots_[slot] != 0) return &entries_[(slots_[slot] & kSlotIndexMask) - 1];
  if (closed_) return nullptr;
  if (2 * (entries_.size() + 1) > slots_.size()) {
    grow();
    slot = slotFor(key, hash);
  }
  entries_.push_back(entry{key, refSummary{}});
  slots_[slot] = hash | entries_.size();
  return &entries_.back();
}

void refIndex::want(std::string_view key) {
  if (!key.empty()) entryFor(key, hashOf(key));
}

void refIndex::add(std::string_view key, const base::Str& source) {
  if (!key.empty()) addHashed(key, hashOf(key), source);
}

void refIndex::addHashed(std::string_view key, uint64_t hash, const base::Str& source) {
  entry* e = entryFor(key, hash);
  if (e == nullptr) return;
  refSummary& s = e->summary;
  if (s.n == 0) {
    s = refSummary{1, 1, {&source, nullptr, nullptr, nullptr}};
    ++referenced_;
    return;
  }
  if (s.n == 1 && source != s.one()) s.n = 2;
  if (s.folded == s.fold.size()) return;
  const std::string_view owner = collectOwnerOf(source.view());
  for (uint8_t i = 0; i < s.folded; ++i) {
    if (*s.fold[i] == source || collectOwnerOf(s.fold[i]->view()) == owner) return;
  }
  s.fold[s.folded++] = &source;
}

void refIndex::prefetchSlot(uint64_t hash) const {
  if (!slots_.empty()) __builtin_prefetch(&slots_[(hash >> 32) & (slots_.size() - 1)]);
}

void refIndex::prefetchEntry(std::string_view key, uint64_t hash) const {
  if (slots_.empty()) return;
  const uint64_t slot = slots_[(hash >> 32) & (slots_.size() - 1)];
  if (slot == 0 || (slot & ~kSlotIndexMask) != hash) return;
  const entry& e = entries_[(slot & kSlotIndexMask) - 1];
  __builtin_prefetch(&e);
  if (e.key.size() == key.size()) __builtin_prefetch(e.key.data());
}

void refAdder::add(std::string_view key, const base::Str& source) {
  if (key.empty()) return;
  if (size_ == kDepth) applyOldest();
  const uint64_t hash = refIndex::hashOf(key);
  index_.prefetchSlot(hash);
  ring_[(head_ + size_) % kDepth] = pending{key, hash, &source};
  ++size_;
  if (size_ > kEntryAt) {
    const pending& behind = ring_[(head_ + size_ - 1 - kEntryAt) % kDepth];
    index_.prefetchEntry(behind.key, behind.hash);
  }
}

void refAdder::applyOldest() {
  const pending& p = ring_[head_];
  index_.addHashed(p.key, p.hash, *p.source);
  head_ = (head_ + 1) % kDepth;
  --size_;
}

void refAdder::flush() {
  while (size_ > 0) applyOldest();
}

std::span<const base::Str* const> refIndex::sources(std::string_view key) const {
  const refSummary* s = find(key);
  if (s == nullptr) return {};
  return {s->fold.data(), s->folded};
}

const refSummary* refIndex::find(std::string_view key) const {
  if (slots_.empty()) return nullptr;
  const uint64_t slot = slots_[slotFor(key, hashOf(key))];
  if (slot == 0) return nullptr;
  const refSummary& s = entries_[(slot & kSlotIndexMask) - 1].summary;
  return s.n == 0 ? nullptr : &s;
}

std::string_view bareName(std::string_view name) {
  const size_t at = name.find_last_of(".#");
  return at == std::string_view::npos ? name : name.substr(at + 1);
}

std::array<std::string_view, 2> constReceiverRefs(std::string_view target) {
  size_t i = target.rfind('.');
  if (i == std::string_view::npos || i == 0) i = target.rfind("::");
  if (i == std::string_view::npos || i == 0 || target[0] < 'A' || target[0] > 'Z') return {};
  const std::string_view receiver = target.substr(0, i);
  std::string_view inner;
  if (const size_t sep = receiver.rfind("::"); sep != std::string_view::npos) {
    inner = receiver.substr(sep + 2);
  }
  return {receiver, inner};
}

std::string_view selfReceiverRefs(std::string_view target) {
  size_t at = target.rfind('.');
  size_t width = 1;
  if (at == std::string_view::npos || at == 0 || at + 1 >= target.size()) {
    at = target.rfind("::");
    width = 2;
    if (at == std::string_view::npos || at == 0 || at + 2 >= target.size()) return {};
  }
  const std::string_view receiver = target.substr(0, at);
  if (receiver == "cls" || receiver == "self" || receiver == "this" || receiver == "klass" ||
      receiver == "self.class" || receiver == "self.singleton_class") {
    return target.substr(at + width);
  }
  return {};
}

std::vector<std::string> candidateNames(std::string_view name, std::string_view kind) {
  std::vector<std::string> out;
  eachCandidateName(name, kind, [&out](std::string_view key) { out.emplace_back(key); });
  return out;
}

bool referencedByOther(const refIndex& index, const symInput& in) {
  bool referenced = false;
  eachCandidateName(in.Name.view(), in.Kind.view(), [&](std::string_view key) {
    const refSummary* s = referenced ? nullptr : index.find(key);
    if (s != nullptr && s->referenced(in.Name.view())) referenced = true;
  });
  return referenced;
}

collected collect(const facts::Store& store) {
  collected out;
  out.facts = store.FactsRef();
  const auto claimed = explainers::deadmethods::ClaimedSymbols(store);
  const collectByKind kinds = collectSortByKind(out.facts);
  refIndex& index = out.index;

  std::unordered_map<std::string_view, size_t> byName;
  byName.reserve(kinds.symbols.size());
  out.inputs.reserve(kinds.symbols.size());
  // The symbols' own facts first, so that every name the finder will look
  // up is known before the first reference is counted.
  std::vector<const Fact*> kept;
  kept.reserve(kinds.symbols.size());
  for (const Fact* f : kinds.symbols) {
    if (mcputil::IsGeneratedPath(f->file.view())) continue;
    kept.push_back(f);
    const std::string_view name = f->name.view();
    auto [it, fresh] = byName.try_emplace(name, out.inputs.size());
    if (fresh) {
      symInput in;
      in.Name = f->name;
      in.File = f->file;
      in.Line = f->line;
      in.Repo = f->repo;
      in.Claimed = claimed.contains(name);
      out.inputs.push_back(std::move(in));
    }
    symInput& in = out.inputs[it->second];
    collectMergeProps(in, *f);
    for (const facts::Relation& r : f->Rels()) {
      const std::string_view kind = r.kind.view();
      if (kind == "declares") {
        if (in.Package.empty()) in.Package = r.target;
      } else if (collectIsUsageKind(kind)) {
        in.UsageOut = true;
      }
    }
  }
  collectWantCandidates(out.inputs, out.names, index);

  refAdder adder(index);
  for (size_t i = 0; i < kept.size(); ++i) {
    collectPrefetchAhead(kept, i);
    for (const facts::Relation& r : kept[i]->Rels()) {
      if (collectIsUsageKind(r.kind.view())) collectAddTarget(adder, r.target.view(), kept[i]->name, true, true);
    }
  }

  for (const Fact* f : kinds.modules) {
    for (const facts::Relation& r : f->Rels()) {
      if (collectIsUsageKind(r.kind.view())) collectAddTarget(adder, r.target.view(), f->name, false, false);
    }
  }
  for (const Fact* f : kinds.routes) {
    const std::string_view handler = f->PropString("handler").view();
    if (handler.empty()) continue;
    collectAddTarget(adder, handler, f->name, true, false);
    for (const facts::Relation& r : f->Rels()) {
      if (r.kind == "handled_by") adder.add(r.target.view(), f->name);
    }
  }
  for (const auto* list : {&kinds.testRefs, &kinds.fileRefs}) {
    for (const Fact* f : *list) {
      for (const facts::Relation& r : f->Rels()) {
        if (r.kind == "calls" || r.kind == "names") collectAddTarget(adder, r.target.view(), f->name, true, true);
      }
    }
  }
  for (const Fact* f : kinds.modules) {
    for (const facts::Relation& r : f->Rels()) {
      if (collectIsUsageKind(r.kind.view())) collectAddTarget(adder, r.target.view(), f->name, true, true);
    }
  }
  adder.flush();

  foldMemberUseIntoOwner(out.inputs, byName, index);

  for (const Fact* f : kinds.dependencies) {
    const base::Str& source = f->name;
    collectEachListText(*f, "reexports", [&](std::string_view key) { index.add(key, source); });
    for (const facts::Relation& r : f->Rels()) {
      if (r.kind == "implements") {
        index.add(r.target.view(), source);
        index.add(collectShortName(r.target.view()), source);
      }
    }
  }

  std::vector<std::string_view> prefixes;
  for (const Fact* f : kinds.fileRefs) {
    collectEachListText(*f, "dynamic_send_prefixes", [&](std::string_view p) { prefixes.push_back(p); });
  }
  if (!prefixes.empty()) {
    for (const symInput& in : out.inputs) {
      if (in.Kind != "function" && in.Kind != "method") continue;
      const std::string_view bare = bareName(in.Name.view());
      const bool dispatched =
          std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return bare.starts_with(p); });
      if (dispatched) index.add(bare, DynamicDispatchSource());
    }
  }
  return out;
}

}  // namespace tarvo::orphans
