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

// The last "." or "#" at or before pos, or npos: find_last_of would look
// each byte up in the set of two, and the finder asks this for every
// reference.
size_t collectLastSeparator(std::string_view s, size_t pos = std::string_view::npos) {
  for (size_t i = std::min(pos, s.size() - 1) + 1; i-- > 0;) {
    if (s[i] == '.' || s[i] == '#') return i;
  }
  return std::string_view::npos;
}

// The text after the last "." or "#"; empty when there is neither.
std::string_view collectShortName(std::string_view target) {
  const size_t at = collectLastSeparator(target);
  return at == std::string_view::npos ? std::string_view() : target.substr(at + 1);
}

bool collectIsUsageKind(std::string_view kind) {
  return kind == "calls" || kind == "names" || kind == "injects" || kind == "implements" ||
         kind == "instantiates";
}

// What a relation kind means to the finder. A store shares one text per
// kind, so the answer for the last text is kept and most relations are
// judged by comparing a pointer.
class collectRelationKinds {
 public:
  enum meaning : uint8_t { Other, Declares, Usage };

  meaning of(const base::Str& kind) {
    if (kind.data() != last_) {
      last_ = kind.data();
      const std::string_view k = kind.view();
      meaning_ = k == "declares" ? Declares : collectIsUsageKind(k) ? Usage : Other;
    }
    return meaning_;
  }
  bool usage(const base::Str& kind) { return of(kind) == Usage; }

 private:
  const char* last_ = nullptr;
  meaning meaning_ = Other;
};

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
  None, Exported, Override, DIProvider, CLICommand, FrameworkReg, ObjectMember, Generated, CompileTime,
  DubboActivate, ScannedPlugin, Kind, AndroidComponent, IOSComponent, WebComponent, Language,
  SpringComponent,
};

// The field a prop key feeds; every symbol has a few props, so this is a
// switch on the length rather than a hash of each key.
collectField collectFieldOf(std::string_view key) {
  using F = collectField;
  switch (key.size()) {
    case 8:
      if (key == "exported") return F::Exported;
      if (key == "override") return F::Override;
      if (key == "language") return F::Language;
      return F::None;
    case 9:
      if (key == "generated") return F::Generated;
      if (key == "component") return F::SpringComponent;
      return F::None;
    case 11:
      if (key == "symbol_kind") return F::Kind;
      if (key == "di_provider") return F::DIProvider;
      if (key == "cli_command") return F::CLICommand;
      return F::None;
    case 13:
      if (key == "object_member") return F::ObjectMember;
      if (key == "ios_component") return F::IOSComponent;
      if (key == "web_component") return F::WebComponent;
      return F::None;
    case 14:
      if (key == "dubbo_activate") return F::DubboActivate;
      if (key == "scanned_plugin") return F::ScannedPlugin;
      return F::None;
    case 17:
      return key == "android_component" ? F::AndroidComponent : F::None;
    case 20:
      if (key == "framework_registered") return F::FrameworkReg;
      if (key == "compile_time_context") return F::CompileTime;
      return F::None;
    default:
      return F::None;
  }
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
  for (const auto& [key, value] : *props) {
    const collectField field = collectFieldOf(key.view());
    if (field == collectField::None) continue;
    if (const bool* b = value.as_bool()) {
      if (*b) collectSetFlag(in, field);
    } else if (const base::Str* s = value.as_string()) {
      base::Str* text = collectTextField(in, field);
      if (text != nullptr && text->empty()) *text = *s;
    }
  }
}

// Symbol name -> input number, open addressing sized once for every
// symbol: a node per name would cost more than the look-ups. A slot holds
// the name's hash in its high half and the input number + 1 in the low.
class collectNameTable {
 public:
  collectNameTable(const std::vector<symInput>& inputs, size_t names) : inputs_(inputs) {
    size_t n = 16;
    while (n < 2 * names) n *= 2;
    slots_.assign(n, 0);
  }

  static uint64_t hashOf(std::string_view name) { return std::hash<std::string_view>()(name) << 32; }

  // The input of the name; kMissing when there is none, and then the slot
  // where it belongs is in slot.
  uint32_t find(std::string_view name, uint64_t hash, size_t& slot) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = (hash >> 32) & mask;; i = (i + 1) & mask) {
      const uint64_t v = slots_[i];
      if (v == 0) {
        slot = i;
        return kMissing;
      }
      const uint32_t at = static_cast<uint32_t>(v) - 1;
      if ((v & ~uint64_t{0xffffffffu}) == hash && inputs_[at].Name.view() == name) return at;
    }
  }
  uint32_t find(std::string_view name) const {
    size_t slot = 0;
    return find(name, hashOf(name), slot);
  }
  void insertAt(size_t slot, uint64_t hash, uint32_t input) { slots_[slot] = hash | (uint64_t{input} + 1); }
  void prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[(hash >> 32) & (slots_.size() - 1)]); }

  static constexpr uint32_t kMissing = UINT32_MAX;

 private:
  const std::vector<symInput>& inputs_;
  base::HugeVector<uint64_t> slots_;
};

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
    const size_t at = collectLastSeparator(name, end - 1);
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
void foldMemberUseIntoOwner(collected& c, const collectNameTable& byName) {
  const std::vector<symInput>& inputs = c.inputs;
  refIndex& index = c.index;
  // Members of one owner come together: its look-up is made once.
  std::string_view lastOwner;
  uint32_t lastAt = collectNameTable::kMissing;
  bool haveLast = false;
  for (size_t m = 0; m < inputs.size(); ++m) {
    if (m + 8 < inputs.size()) __builtin_prefetch(inputs[m + 8].Name.data());
    const symInput& member = inputs[m];
    const std::string_view name = member.Name.view();
    // A member has a "." after its first byte; its owner is the text
    // before the last one.
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) continue;
    const std::string_view owner = name.substr(0, dot);
    const bool sameOwner = haveLast && owner.size() == lastOwner.size() &&
                           (owner.data() == lastOwner.data() || owner == lastOwner);
    if (!sameOwner) {
      lastOwner = owner;
      lastAt = byName.find(owner);
      haveLast = true;
    }
    if (lastAt == collectNameTable::kMissing || !collectIsTypeKind(inputs[lastAt].Kind.view())) continue;
    // The owner's text lives in its own input, which outlives the index's use.
    const std::string_view ownerKey = inputs[lastAt].Name.view();
    for (uint32_t k = c.keyBegin[m]; k < c.keyBegin[m + 1]; ++k) {
      const refSummary* s = index.at(c.keys[k]);
      if (s == nullptr) continue;
      // add may change the summary: work on a copy of the fold list.
      const std::array<const base::Str*, 4> found = s->fold;
      const size_t folded = s->folded;
      for (size_t i = 0; i < folded; ++i) {
        const base::Str& source = *found[i];
        if (source == name || source == ownerKey || collectOwnerOf(source.view()) == ownerKey) continue;
        index.add(ownerKey, source);
        index.add(collectShortName(ownerKey), source);
      }
    }
  }
}

// Tells the index every key the finder will look up: the candidate names
// of the inputs, whose entries each input remembers. Those that are no
// substring of the symbol's name (a qualified member) are kept in names.
void collectWantCandidates(collected& c) {
  c.keyBegin.reserve(c.inputs.size() + 1);
  c.keys.reserve(c.inputs.size() * 2);
  for (size_t i = 0; i < c.inputs.size(); ++i) {
    if (i + 8 < c.inputs.size()) __builtin_prefetch(c.inputs[i + 8].Name.data());
    const symInput& in = c.inputs[i];
    c.keyBegin.push_back(static_cast<uint32_t>(c.keys.size()));
    const std::string_view name = in.Name.view();
    eachCandidateName(name, in.Kind.view(), [&](std::string_view key) {
      const bool inside = key.data() >= name.data() && key.data() + key.size() <= name.data() + name.size();
      if (inside) {
        c.keys.push_back(c.index.want(key));
        return;
      }
      // A qualified name is copied only the first time it is met.
      const uint32_t known = c.index.entryOf(key);
      c.keys.push_back(known != refIndex::kNoEntry ? known : c.index.want(c.names.emplace_back(key)));
    });
  }
  c.keyBegin.push_back(static_cast<uint32_t>(c.keys.size()));
  c.index.close();
}

// The relations of the symbols lie all over the heap: their lists and
// texts are fetched a few facts ahead of the one being read.
void collectPrefetchAhead(const std::vector<const Fact*>& facts, size_t i) {
  if (i + 16 < facts.size()) __builtin_prefetch(facts[i + 16]->relations.get());
  if (i + 8 < facts.size()) {
    if (const facts::RelationList* rels = facts[i + 8]->relations.get()) __builtin_prefetch(rels->data());
  }
  if (i + 4 < facts.size()) {
    for (const facts::Relation& r : facts[i + 4]->Rels()) __builtin_prefetch(r.target.data());
  }
}

// The same for the first pass, which also reads each symbol's name, path
// and props.
void collectPrefetchSymbol(const std::vector<const Fact*>& facts, size_t i) {
  if (i + 16 < facts.size()) {
    const Fact* f = facts[i + 16];
    __builtin_prefetch(f->name.data());
    __builtin_prefetch(f->props.get());
    __builtin_prefetch(f->relations.get());
  }
  if (i + 8 < facts.size()) {
    const Fact* f = facts[i + 8];
    if (const base::ValueMap* props = f->props.get(); props != nullptr && !props->empty()) {
      __builtin_prefetch(&*props->begin());
    }
    if (const facts::RelationList* rels = f->relations.get()) __builtin_prefetch(rels->data());
  }
  if (i + 4 < facts.size()) {
    const Fact* f = facts[i + 4];
    if (const base::ValueMap* props = f->props.get()) {
      for (const auto& entry : *props) __builtin_prefetch(entry.first.data());
    }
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

// The texts an input shares with the facts lie all over the heap, and
// letting go of each touches its share count: they are fetched a few
// inputs ahead instead of one memory wait after another.
collected::~collected() {
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (i + 8 < inputs.size()) {
      const symInput& ahead = inputs[i + 8];
      for (const base::Str* s : {&ahead.Name, &ahead.Kind, &ahead.File, &ahead.Repo, &ahead.Package}) {
        if (!s->empty()) __builtin_prefetch(s->data(), 1);
      }
    }
    inputs[i] = symInput();
  }
}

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
    const uint64_t hash = entries_[i].hash;
    slots_[slotFor(entries_[i].key, hash)] = hash | (i + 1);
  }
}

void refIndex::grow() { reserve(std::max<size_t>(16, entries_.size() * 2)); }

namespace {

// Keys are mostly short member names, and a matching hash nearly always
// means equal bytes: a byte loop beats a call to memcmp for them.
inline bool collectSameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() > 16) return a == b;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

size_t refIndex::slotFor(std::string_view key, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = (hash >> 32) & mask;; i = (i + 1) & mask) {
    const uint64_t slot = slots_[i];
    if (slot == 0) return i;
    if ((slot & ~kSlotIndexMask) == hash && collectSameKey(entries_[(slot & kSlotIndexMask) - 1].key, key)) return i;
  }
}

uint32_t refIndex::entryIndexFor(std::string_view key, uint64_t hash) {
  if (slots_.empty()) {
    if (closed_) return kNoEntry;
    grow();
  }
  size_t slot = slotFor(key, hash);
  if (slots_[slot] != 0) return static_cast<uint32_t>((slots_[slot] & kSlotIndexMask) - 1);
  if (closed_) return kNoEntry;
  if (2 * (entries_.size() + 1) > slots_.size()) {
    grow();
    slot = slotFor(key, hash);
  }
  entries_.push_back(entry{key, hash, refSummary{}});
  slots_[slot] = hash | entries_.size();
  return static_cast<uint32_t>(entries_.size() - 1);
}

uint32_t refIndex::want(std::string_view key) {
  return key.empty() ? kNoEntry : entryIndexFor(key, hashOf(key));
}

uint32_t refIndex::entryOf(std::string_view key) const {
  if (slots_.empty() || key.empty()) return kNoEntry;
  const uint64_t slot = slots_[slotFor(key, hashOf(key))];
  return slot == 0 ? kNoEntry : static_cast<uint32_t>((slot & kSlotIndexMask) - 1);
}

namespace {

constexpr size_t kSketchBits = size_t{1} << 16;

}  // namespace

size_t refIndex::sketchBit(std::string_view key) {
  const uint32_t mix = static_cast<uint32_t>(key.size()) << 16 ^ static_cast<uint32_t>(static_cast<uint8_t>(key.front())) << 8 ^
                       static_cast<uint8_t>(key.back());
  return (mix * 2654435761u) >> 16 & (kSketchBits - 1);
}

void refIndex::close() {
  closed_ = true;
  sketch_.assign(kSketchBits / 64, 0);
  for (const entry& e : entries_) {
    const size_t bit = sketchBit(e.key);
    sketch_[bit / 64] |= uint64_t{1} << (bit % 64);
  }
}

bool refIndex::mayHold(std::string_view key) const {
  if (!closed_) return true;
  const size_t bit = sketchBit(key);
  return (sketch_[bit / 64] >> (bit % 64) & 1) != 0;
}

void refIndex::add(std::string_view key, const base::Str& source) {
  if (!key.empty() && mayHold(key)) addHashed(key, hashOf(key), source);
}

void refIndex::addHashed(std::string_view key, uint64_t hash, const base::Str& source) {
  const uint32_t at = entryIndexFor(key, hash);
  if (at == kNoEntry) return;
  refSummary& s = entries_[at].summary;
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
  if (key.empty() || !index_.mayHold(key)) return;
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
  const size_t at = collectLastSeparator(name);
  return at == std::string_view::npos ? name : name.substr(at + 1);
}

std::array<std::string_view, 2> constReceiverRefs(std::string_view target) {
  // Only a constant (capitalised) receiver counts: most targets are
  // turned away before any search.
  if (target.empty() || target[0] < 'A' || target[0] > 'Z') return {};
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
  // The receiver is the target's start: most targets are turned away
  // before any search.
  if (!target.starts_with("cls") && !target.starts_with("self") && !target.starts_with("this") &&
      !target.starts_with("klass")) {
    return {};
  }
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

bool referencedByOther(const collected& c, size_t i) {
  const std::string_view name = c.inputs[i].Name.view();
  for (uint32_t k = c.keyBegin[i]; k < c.keyBegin[i + 1]; ++k) {
    const refSummary* s = c.index.at(c.keys[k]);
    if (s != nullptr && s->referenced(name)) return true;
  }
  return false;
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

  collectRelationKinds relKinds;
  out.inputs.reserve(kinds.symbols.size());
  collectNameTable byName(out.inputs, kinds.symbols.size());
  // The symbols' own facts first, so that every name the finder will look
  // up is known before the first reference is counted.
  std::vector<const Fact*> kept;
  kept.reserve(kinds.symbols.size());
  // The facts of one file come together: its path is judged once.
  std::string_view lastFile;
  bool lastGenerated = false, haveFile = false;
  for (size_t i = 0; i < kinds.symbols.size(); ++i) {
    const Fact* f = kinds.symbols[i];
    const std::string_view file = f->file.view();
    if (!haveFile || file != lastFile) {
      lastFile = file;
      lastGenerated = mcputil::IsGeneratedPath(file);
      haveFile = true;
    }
    if (lastGenerated) continue;
    kept.push_back(f);
    collectPrefetchSymbol(kinds.symbols, i);
    if (i + 8 < kinds.symbols.size()) byName.prefetch(collectNameTable::hashOf(kinds.symbols[i + 8]->name.view()));
    const std::string_view name = f->name.view();
    const uint64_t hash = collectNameTable::hashOf(name);
    size_t slot = 0;
    uint32_t at = byName.find(name, hash, slot);
    if (at == collectNameTable::kMissing) {
      at = static_cast<uint32_t>(out.inputs.size());
      byName.insertAt(slot, hash, at);
      symInput in;
      in.Name = f->name;
      in.File = f->file;
      in.Line = f->line;
      in.Repo = f->repo;
      in.Claimed = !claimed.empty() && claimed.contains(name);
      out.inputs.push_back(std::move(in));
    }
    symInput& in = out.inputs[at];
    collectMergeProps(in, *f);
    for (const facts::Relation& r : f->Rels()) {
      const auto meaning = relKinds.of(r.kind);
      if (meaning == collectRelationKinds::Declares) {
        if (in.Package.empty()) in.Package = r.target;
      } else if (meaning == collectRelationKinds::Usage) {
        in.UsageOut = true;
      }
    }
  }
  collectWantCandidates(out);

  refAdder adder(index);
  for (size_t i = 0; i < kept.size(); ++i) {
    collectPrefetchAhead(kept, i);
    for (const facts::Relation& r : kept[i]->Rels()) {
      if (relKinds.usage(r.kind)) collectAddTarget(adder, r.target.view(), kept[i]->name, true, true);
    }
  }

  for (const Fact* f : kinds.modules) {
    for (const facts::Relation& r : f->Rels()) {
      if (relKinds.usage(r.kind)) collectAddTarget(adder, r.target.view(), f->name, false, false);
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
      if (relKinds.usage(r.kind)) collectAddTarget(adder, r.target.view(), f->name, true, true);
    }
  }
  adder.flush();

  foldMemberUseIntoOwner(out, byName);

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
