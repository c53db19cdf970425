/*
 * Finds Ruby methods that no call or naming relation in the fact store reaches, or that only spec
 * and test files reach, and turns them into insights. candidates() first filters methods by their
 * own facts, in parallel, and then looks up what the other facts name in a table of the surviving
 * method names. The table is filled between the two passes, so workers only read it. reportable()
 * caps the sorted lists, and both Explain and ClaimedSymbols go through it, so they agree on what
 * is listed. Views and pointers into the store are held during a run, so the store must not change
 * meanwhile.
 */
#include "internal/explainers/deadmethods/deadmethods.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/facts/store.h"
#include "internal/parallel/map_files.h"
#include "internal/railsnames/railsnames.h"

namespace tarvo::explainers::deadmethods {
namespace {

// Applied to each of the two lists on its own, so one repository can have up to 50 unnamed and 50
// spec-only methods listed.
constexpr size_t kPerRepoCap = 50;

// Facts per range of the pass over the store, and facts whose relations
// name methods per range of the look-ups, on the workers.
constexpr size_t kFactsPerRange = 16384;
// Both range sizes are also divisors: a worker finds its result slot as begin / size. The size
// passed to ForEachChunk, the one used to count the slots and the one in that division must stay
// the same constant.
constexpr size_t kNamersPerRange = 4096;

// The prefix is compared with a path that repoRelative has already cut, so a rule for app/models/
// also covers packs/billing/app/models/. A narrower prefix must stand before the wider one that
// contains it, as lib/tasks/ does before lib/.
struct surfaceRule {
  std::string_view prefix;
  std::string_view surface;  // empty: the file is not judged
};

// Tried in order; the first prefix that matches decides. Generated and
// one-off code (development services, tasks, imports, migrations) and
// surfaces that frameworks call by convention (serializers, mailers) are
// never judged.
constexpr std::array<surfaceRule, 24> kSurfaceRules = {{
    {"app/services/development/", ""},
    {"lib/tasks/", ""},
    {"lib/development", ""},
    {"lib/imports/", ""},
    {"db/", ""},
    {"spec/", ""},
    {"test/", ""},
    {"app/services/", "service"},
    {"app/jobs/", "job"},
    {"app/workers/", "job"},
    {"app/queries/", "query"},
    {"app/models/", "model"},
    {"app/controllers/", "controller"},
    {"app/helpers/", "helper"},
    {"app/presenters/", "presenter"},
    {"app/components/", "component"},
    {"app/graphql/", "graphql"},
    {"app/serializers/", ""},
    {"app/resources/", "resource"},
    {"app/avo/", "avo"},
    {"app/mailers/", ""},
    {"app/policies/", "policy"},
    {"app/mcp_public_tools/", "mcp"},
    {"lib/", "lib"},
}};

// Methods frameworks call by convention.
const std::unordered_set<std::string_view> kConventionalEntryNames = {
    "perform", "call",    "deliver", "change",  "up",         "down",
    "execute", "handle",  "run",     "fields",  "filters",    "actions",
    "before_render",      "render?", "process", "collection", "task_enumerator"};

// Ruby and Rails protocol and hook methods.
const std::unordered_set<std::string_view> kProtocolMethodNames = {
    "initialize", "to_s", "to_str", "to_h", "to_a", "to_json", "as_json", "to_param",
    "to_proc", "to_partial_path", "inspect", "hash", "eql?", "==", "<=>", "[]", "[]=", "each",
    "method_missing", "respond_to_missing?", "serializable_hash", "cache_key", "cache_version",
    "model_name", "persisted?", "inherited", "included", "extended", "prepended", "call_with",
    "validate"};

// Each suffix starts with a dot, so none of them is the end of another and their order does not
// matter. All end in "s", which candidates() uses as a quick test before it tries them; a new
// suffix with another ending needs that test changed too.
constexpr std::array<std::string_view, 4> kReflectionSuffixes = {
    ".instance_methods", ".public_instance_methods", ".methods", ".public_methods"};

// The trailing slash makes a root match a whole path segment: apps/ is not taken for app/.
constexpr std::array<std::string_view, 6> kPathRoots = {"app/", "lib/", "db/",
                                                        "spec/", "test/", "config/"};

// The text after the last "::" (all of it when there is none).
std::string_view deadAfterScope(std::string_view s) {
  // Runs from the end so that the first hit is the last "::": Admin::Billing::Charger gives
  // Charger. Text that ends in "::" gives an empty view.
  for (size_t i = s.size(); i >= 2; --i) {
    if (s[i - 1] == ':' && s[i - 2] == ':') return s.substr(i);
  }
  return s;
}

// The first root segment of the path decides, so packs/billing/spec/a_spec.rb is a spec file while
// lib/spec/a.rb belongs to lib/.
bool deadIsSpecFile(std::string_view file) {
  const std::string_view rel = repoRelative(file);
  return rel.starts_with("spec/") || rel.starts_with("test/");
}

// Rejects operators and names with bytes outside ASCII. An empty name would pass, so deadJudged
// turns that away before it asks.
bool deadPlainMethodName(std::string_view m) {
  for (const char c : m) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '?' || c == '!';
    if (!ok) return false;
  }
  return true;
}

// The owner class of a method symbol without its namespaces.
std::string_view deadOwnerClass(std::string_view name) {
  // The cut is at whichever of the last "#" and the last "." comes later, and what stands before
  // it loses its namespaces: Admin::UsersController#index gives UsersController. With neither sign
  // the whole name is taken as the owner. The result has the same form as that of reflectedClass,
  // against which it is compared.
  const size_t hash = name.rfind('#');
  const size_t dot = name.rfind('.');
  size_t cut = std::string_view::npos;
  if (hash != std::string_view::npos) cut = hash;
  if (dot != std::string_view::npos && (cut == std::string_view::npos || dot > cut)) cut = dot;
  const std::string_view owner = cut == std::string_view::npos ? name : name.substr(0, cut);
  return deadAfterScope(owner);
}

// A method that passed every rule the call index plays no part in.
struct deadPending {
  // Points into the store, as does the method view; the surface view points into the static rule
  // table.
  const facts::Fact* fact;
  std::string_view method;
  std::string_view surface;
};

// The call index over the bare names of the methods still in question: an
// open-addressing table, since every call and naming relation of the store
// is looked up in it once. It is filled before the look-ups, which then
// only read it, on the workers.
class deadNameTable {
 public:
  // Starts small: many methods share a few names, and a table much larger
  // than its entries costs a cache miss on every look-up.
  deadNameTable() : slots_(1024) {}

  // The entry of the name, entered when it is new.
  uint32_t insert(std::string_view name) {
    // Linear probing from the slot the low bits of the hash select; the mask works because the
    // slot count is a power of two. A known name returns from the loop, so only a new one can make
    // the table grow.
    const uint64_t h = hashOf(name);
    size_t i = h & (slots_.size() - 1);
    while (slots_[i].used) {
      if (slots_[i].hash == h && keys_[slots_[i].index] == name) return slots_[i].index;
      i = (i + 1) & (slots_.size() - 1);
    }
    // Keeps at least half of the slots free, which keeps probe runs short and makes every probe
    // loop end at a free slot. With 1024 slots the 512th name still fits (512 * 2 = 1024) and the
    // 513th doubles the table.
    if ((keys_.size() + 1) * 2 > slots_.size()) {
      grow();
      // The slot found above belongs to the old layout, so the search starts again in the larger
      // table.
      return insert(name);
    }
    slots_[i] = {h, static_cast<uint32_t>(keys_.size()), true};
    keys_.push_back(name);
    return slots_[i].index;
  }

  // The entry of the name, or -1 when it is not tracked.
  int64_t find(std::string_view name) const {
    // Must probe in the same way as insert. Entries are never removed, so the first free slot
    // proves that the name is absent.
    const uint64_t h = hashOf(name);
    size_t i = h & (slots_.size() - 1);
    while (slots_[i].used) {
      if (slots_[i].hash == h && keys_[slots_[i].index] == name) return slots_[i].index;
      i = (i + 1) & (slots_.size() - 1);
    }
    return -1;
  }

  // Entries are numbered from 0 in order of first insertion, so a vector of this size can be
  // indexed by entry.
  size_t size() const { return keys_.size(); }

 private:
  // The full hash is stored so that most unequal names are told apart without comparing text, and
  // so that grow need not hash the names again.
  struct slot {
    uint64_t hash = 0;
    uint32_t index = 0;
    bool used = false;
  };
  // FNV-1a, then a final mix so that the low bits spread.
  static uint64_t hashOf(std::string_view s) {
    uint64_t h = 1469598103934665603ull;
    for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 32;
    return h;
  }
  // Doubling keeps the slot count a power of two. Only slots move: the entry numbers already
  // handed out and keys_ stay as they are.
  void grow() {
    std::vector<slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const slot& sl : old) {
      if (!sl.used) continue;
      // The names are known to be distinct, so the first free slot will do and no text is
      // compared.
      size_t i = sl.hash & (slots_.size() - 1);
      while (slots_[i].used) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = sl;
    }
  }

  std::vector<slot> slots_;
  // Views only: the text behind the names must outlive the table.
  std::vector<std::string_view> keys_;
};

// The props the explainer reads, found in one walk over a fact's props
// (most keys differ in length, so the walk rarely compares bytes).
struct deadProps {
  // Each pointer stays null when the fact lacks the prop, and otherwise points into the fact's own
  // props, so it is valid only as long as they are.
  const facts::Value* symbolKind = nullptr;
  const facts::Value* language = nullptr;
  const facts::Value* root = nullptr;
  const facts::Value* exported = nullptr;
  const facts::Value* prefixes = nullptr;
  const facts::Value* suffixes = nullptr;

  explicit deadProps(const facts::Fact& f) {
    const facts::ValueMap* m = f.props.get();
    if (m == nullptr) return;
    for (const auto& [key, value] : *m) {
      const std::string_view k = key.view();
      // A new prop has to go under the case of its exact key length; under another length it would
      // never be found.
      switch (k.size()) {
        case 4:
          if (k == "root") root = &value;
          break;
        case 8:
          if (k == "language") {
            language = &value;
          } else if (k == "exported") {
            exported = &value;
          }
          break;
        case 11:
          if (k == "symbol_kind") symbolKind = &value;
          break;
        case 21:
          if (k == "dynamic_send_prefixes") {
            prefixes = &value;
          } else if (k == "dynamic_send_suffixes") {
            suffixes = &value;
          }
          break;
        default:
          break;
      }
    }
  }
};

// A missing prop and one that is not a string both read as empty, so the callers need no separate
// checks.
std::string_view deadText(const facts::Value* v) {
  const base::Str* s = v == nullptr ? nullptr : v->as_string();
  return s == nullptr ? std::string_view() : s->view();
}

bool deadRubyMethod(const deadProps& props) {
  return deadText(props.symbolKind) == "method" && deadText(props.language) == "ruby";
}

// Whether a method passes the rules that need only its own fact.
bool deadJudged(const facts::Fact& f, const deadProps& props, std::string_view& method,
                std::string_view& surface) {
  // The out parameters may already be written when a later rule rejects the method; they mean
  // something only when the result is true.
  if (!deadRubyMethod(props)) return false;
  surface = surfaceOf(repoRelative(f.file.view()));
  if (surface.empty()) return false;
  // Any non-empty root text rules the method out, whatever it says.
  if (!deadText(props.root).empty()) return false;
  if (surface == "controller" || surface == "model") {
    // Only what is known to be private is judged: a missing or odd
    // `exported` counts as public.
    const bool* b = props.exported == nullptr ? nullptr : props.exported->as_bool();
    if (b == nullptr || *b) return false;
  }
  method = methodName(f.name.view());
  // The name keeps its "?" here, so a policy's show? is left out while a service's show? is
  // judged.
  if (surface == "policy" && method.ends_with('?')) return false;
  if (method.empty() || kConventionalEntryNames.contains(method) ||
      kProtocolMethodNames.contains(method)) {
    return false;
  }
  if (method.ends_with('=') || method.starts_with('_')) return false;
  return deadPlainMethodName(method);
}

// The list may be a string list or a list of general values, of which only the strings are taken.
// A prop of another type, such as a lone string, adds nothing.
void deadAddAffixes(const facts::Value* v, affixSet& into) {
  if (v == nullptr) return;
  if (const auto* list = v->as_string_list()) {
    for (const base::Str& s : *list) into.add(s.view());
  } else if (const auto* values = v->as_list()) {
    for (const facts::Value& e : *values) {
      if (const base::Str* s = e.as_string()) into.add(s->view());
    }
  }
}

// The transparent comparator lets candidates() ask for a string_view without building a string for
// each method.
std::set<std::string, std::less<>> deadRoutedActions(const std::vector<const facts::Fact*>& routes) {
  std::set<std::string, std::less<>> out;
  for (const facts::Fact* f : routes) {
    if (std::string action = railsnames::RouteAction(*f); !action.empty()) out.insert(std::move(action));
  }
  return out;
}

bool deadByName(const candidate& a, const candidate& b) {
  if (a.name != b.name) return a.name < b.name;
  if (a.repo != b.repo) return a.repo < b.repo;
  return a.file < b.file;
}

// Keeps the first 50 of each repository in the order given, so the list must already be sorted by
// name. With 60 entries from one repository and 10 from another, 60 stay and 10 are returned as
// dropped.
size_t deadCap(std::vector<candidate>& list) {
  std::map<std::string, size_t, std::less<>> perRepo;
  std::vector<candidate> kept;
  kept.reserve(std::min(list.size(), kPerRepoCap));
  for (candidate& c : list) {
    size_t& n = perRepo[c.repo];
    if (n < kPerRepoCap) {
      ++n;
      kept.push_back(std::move(c));
    }
  }
  // Has to be computed before the list is replaced. The loop only moved the contents out of its
  // elements, so its size is still the original one.
  const size_t dropped = list.size() - kept.size();
  list = std::move(kept);
  return dropped;
}

// Expects c.specs sorted and without duplicates: its size is printed as the number of files, and
// each entry becomes one piece of evidence after the definition.
facts::Insight deadSpecOnly(const candidate& c) {
  facts::Insight in;
  in.title = fmt::format("{} is called only from specs", c.name);
  in.description = fmt::format(
      "{} is named by {} spec file(s) and by nothing else the graph holds: no symbol, template or "
      "DSL declaration calls {} outside spec/. A method kept alive by its tests is a candidate to "
      "delete together with those tests. The call index is by bare name, so any same-named method "
      "anywhere would keep it alive; what keeps it here is that nothing does. Verify before "
      "deleting: a send built at runtime that matches no recorded prefix is the one caller this "
      "cannot see.",
      c.name, c.specs.size(), base::quote(c.method));
  in.confidence = 0.6;
  std::vector<facts::Evidence> evidence;
  facts::Evidence def;
  def.file = c.file;
  def.symbol = c.name;
  def.detail = "defined here, surface: " + c.surface;
  evidence.push_back(std::move(def));
  for (const std::string& spec : c.specs) {
    facts::Evidence ev;
    ev.file = spec;
    ev.detail = "the only caller is a spec";
    evidence.push_back(std::move(ev));
  }
  in.evidence = std::move(evidence);
  in.actions = {
      "grep the repository for the bare name once; if only the specs name it, delete the method "
      "and those specs together",
      "if it is called through a name built at runtime, leave it and add the prefix to a literal "
      "send"};
  return in;
}

// Differs from the spec-only shape in having the definition as its sole evidence and a slightly
// lower confidence, 0.5 against 0.6.
facts::Insight deadUnnamed(const candidate& c) {
  facts::Insight in;
  in.title = fmt::format("{} has no caller the graph can see", c.name);
  in.description = fmt::format(
      "Nothing in the graph names {}: no symbol, template, spec or DSL declaration calls it, and "
      "the name matches no dynamic-send prefix. The call index is by bare name, so any same-named "
      "method anywhere would keep it alive; what keeps it here is that nothing does. A candidate "
      "to delete, after one grep: a send built at runtime that matches no recorded prefix is the "
      "one caller this cannot see.",
      base::quote(c.method));
  in.confidence = 0.5;
  facts::Evidence def;
  def.file = c.file;
  def.symbol = c.name;
  def.detail = "defined here, named nowhere, surface: " + c.surface;
  in.evidence = std::vector<facts::Evidence>{std::move(def)};
  in.actions = {
      "grep the repository for the bare name once; if nothing names it, delete it",
      "if it is reached through metaprogramming, say so next to the definition so the next reader "
      "does not ask again"};
  return in;
}

// Carries no evidence, only the number dropped from both lists together.
facts::Insight deadSummary(size_t dropped) {
  facts::Insight in;
  in.title = fmt::format("Additional unnamed methods: {} more", dropped);
  in.description = fmt::format(
      "{} further methods are named by nothing the graph holds, or only by specs, and are not "
      "listed individually. They are the same kind of candidate as those above, not a weaker one: "
      "the list is capped so a repository with hundreds does not bury every other finding. "
      "query_facts over the scoped surfaces returns the rest.",
      dropped);
  in.confidence = 0.5;
  in.actions = {"Read the listed candidates first; they are ranked by the stronger of the two shapes"};
  return in;
}

}  // namespace

// A repeated text stops at the set insertion. Otherwise its length is entered at its sorted place
// unless already there: "on_", "handle_" and "export_" leave the lengths 3 and 7.
void affixSet::add(std::string_view text) {
  if (text.empty() || !texts_.insert(text).second) return;
  if (const auto at = std::lower_bound(lengths_.begin(), lengths_.end(), text.size());
      at == lengths_.end() || *at != text.size()) {
    lengths_.insert(at, text.size());
  }
}

// The lengths ascend, so the first one longer than the name ends the search. For handle_created
// and a recorded "handle_", the length 7 cuts out "handle_", which the set contains.
bool affixSet::startsOf(std::string_view name) const {
  for (const size_t n : lengths_) {
    if (n > name.size()) break;
    if (texts_.contains(name.substr(0, n))) return true;
  }
  return false;
}

bool affixSet::endsOf(std::string_view name) const {
  for (const size_t n : lengths_) {
    if (n > name.size()) break;
    if (texts_.contains(name.substr(name.size() - n))) return true;
  }
  return false;
}

// A single ":" does not cut. A target that ends in a separator, such as "Billing::", gives an
// empty name, which candidates() does not count as a naming.
std::string_view bareName(std::string_view target) {
  // Each cut keeps a suffix, so the result is what follows the last "::",
  // "." or "#", whichever comes last: one backward scan.
  for (size_t i = target.size(); i > 0; --i) {
    const char c = target[i - 1];
    if (c == '.' || c == '#' || (c == ':' && i >= 2 && target[i - 2] == ':')) return target.substr(i);
  }
  return target;
}

std::string_view reflectedClass(std::string_view target) {
  for (const std::string_view suffix : kReflectionSuffixes) {
    if (target.ends_with(suffix)) {
      return deadAfterScope(target.substr(0, target.size() - suffix.size()));
    }
  }
  return {};
}

// A "#" wins even when a dot follows it: a::b.c#d.methods gives d.methods, where bareName gives
// methods.
std::string_view methodName(std::string_view symbol) {
  size_t at = symbol.rfind('#');
  if (at == std::string_view::npos) at = symbol.rfind('.');
  return at == std::string_view::npos ? std::string_view() : symbol.substr(at + 1);
}

// Drops one leading segment at a time until the rest starts with a root. When the segments run out
// it returns the path as given, not the last piece: src/apps/app.rb stays whole.
std::string_view repoRelative(std::string_view path) {
  std::string_view rest = path;
  while (true) {
    for (const std::string_view root : kPathRoots) {
      if (rest.starts_with(root)) return rest;
    }
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return path;
    rest.remove_prefix(slash + 1);
  }
}

// An excluded prefix and a path that matches no rule both give an empty label, and callers treat
// the two alike.
std::string_view surfaceOf(std::string_view relative) {
  for (const surfaceRule& r : kSurfaceRules) {
    if (relative.starts_with(r.prefix)) return r.surface;
  }
  return {};
}

std::set<std::string, std::less<>> routedActions(const facts::Store& store) {
  std::vector<const facts::Fact*> routes;
  for (const facts::Fact& f : store.FactsRef()) {
    if (f.kind.view() == "route") routes.push_back(&f);
  }
  return deadRoutedActions(routes);
}

candidateLists candidates(const facts::Store& store) {
  candidateLists out;
  const facts::FactList all = store.FactsRef();

  // One pass over the facts, in ranges on the workers joined in store
  // order: the rules that need only the method's own fact, the send
  // prefixes, the routes, and the facts whose relations name methods. The
  // call index then only keeps the names of methods still in question.
  struct factFindings {
    std::vector<deadPending> pending;
    std::vector<const facts::Fact*> namers;
    std::vector<const facts::Fact*> routes;
    std::vector<const facts::Value*> prefixes, suffixes;
  };
  // Rounds up so that a last, partly filled range has a slot of its own; an empty store gives
  // none.
  const size_t factRanges = (all.size() + kFactsPerRange - 1) / kFactsPerRange;
  std::vector<factFindings> parts(factRanges);
  parallel::ForEachChunk(all.size(), kFactsPerRange, [&](size_t begin, size_t end) {
    // Each range writes to its own slot alone, so the workers need no lock.
    factFindings& part = parts[begin / kFactsPerRange];
    for (size_t i = begin; i < end; ++i) {
      const facts::Fact& f = all[i];
      const std::string_view kind = f.kind.view();
      const bool symbol = kind == "symbol";
      // Only symbols, file references and test references can name a method. Routes are kept aside
      // for the routed actions, and their relations do not count as calls.
      if (!symbol && kind != "file_ref" && kind != "test_ref") {
        if (kind == "route") part.routes.push_back(&f);
        continue;
      }
      const deadProps props(f);
      // Affixes are collected before the relations are looked at, so a fact that has none still
      // contributes its recorded prefixes and suffixes.
      if (props.prefixes != nullptr) part.prefixes.push_back(props.prefixes);
      if (props.suffixes != nullptr) part.suffixes.push_back(props.suffixes);
      if (!f.Rels().empty()) part.namers.push_back(&f);
      std::string_view method, surface;
      if (symbol && deadJudged(f, props, method, surface)) part.pending.push_back({&f, method, surface});
    }
  });
  std::vector<deadPending> pending;
  std::vector<const facts::Fact*> namers, routes;
  affixSet prefixes, suffixes;
  // Joining by range index gives store order whichever worker finished first, which keeps the
  // results repeatable.
  for (factFindings& part : parts) {
    pending.insert(pending.end(), part.pending.begin(), part.pending.end());
    namers.insert(namers.end(), part.namers.begin(), part.namers.end());
    routes.insert(routes.end(), part.routes.begin(), part.routes.end());
    for (const facts::Value* v : part.prefixes) deadAddAffixes(v, prefixes);
    for (const facts::Value* v : part.suffixes) deadAddAffixes(v, suffixes);
  }
  // Swapping with an empty vector gives the memory back before the second pass. The pointers
  // copied out lead into the store, not into the parts.
  std::vector<factFindings>().swap(parts);
  deadNameTable named;
  // Methods that share a bare name share one entry, and with it one verdict on whether they are
  // called.
  std::vector<uint32_t> entryOf(pending.size());
  for (size_t i = 0; i < pending.size(); ++i) entryOf[i] = named.insert(pending[i].method);

  // The namers' relations against the index, in ranges on the workers: a
  // name that a file outside the RSpec and test directories names is alive;
  // the RSpec and test files naming the others are listed in namer order.
  struct namerFindings {
    bool anyNamed = false;
    std::vector<uint32_t> alive;
    std::vector<std::pair<uint32_t, std::string_view>> specs;
    std::vector<std::string_view> reflected;
  };
  const size_t namerRanges = (namers.size() + kNamersPerRange - 1) / kNamersPerRange;
  std::vector<namerFindings> found(namerRanges);
  parallel::ForEachChunk(namers.size(), kNamersPerRange, [&](size_t begin, size_t end) {
    namerFindings& part = found[begin / kNamersPerRange];
    for (size_t n = begin; n < end; ++n) {
      const facts::Fact* f = namers[n];
      // The path is examined only when a relation hits a tracked name, and then once for the fact,
      // as its file does not change between relations.
      int spec = -1;  // whether f's file is a spec file, once asked
      for (const facts::Relation& r : f->Rels()) {
        const std::string_view rk = r.kind.view();
        if (rk != "calls" && rk != "names") continue;
        const std::string_view target = r.target.view();
        const std::string_view bare = bareName(target);
        if (!bare.empty()) {
          // Set for any usable name, tracked or not: it records that the store holds calls at all,
          // without which silence about a method would mean nothing.
          part.anyNamed = true;
          if (const int64_t at = named.find(bare); at >= 0) {
            if (spec < 0) spec = deadIsSpecFile(f->file.view()) ? 1 : 0;
            const auto entry = static_cast<uint32_t>(at);
            if (spec == 0) {
              // Duplicates are harmless here, as the join only sets a flag.
              part.alive.push_back(entry);
            } else if (part.specs.empty() || part.specs.back() != std::pair{entry, f->file.view()}) {
              part.specs.emplace_back(entry, f->file.view());
            }
          }
        }
        // Independent of the look-up above: Widget.instance_methods has the bare name
        // instance_methods and also protects the methods of Widget.
        if (target.ends_with('s')) {
          const std::string_view cls = reflectedClass(target);
          if (!cls.empty()) part.reflected.push_back(cls);
        }
      }
    }
  });
  bool anyNamed = false;
  std::vector<uint8_t> alive(named.size(), 0);
  std::vector<std::vector<std::string_view>> specFiles(named.size());
  std::unordered_set<std::string_view> reflected;
  // The alive flags of all ranges must be complete before any spec file is kept, since a late
  // range can hold the one outside caller of a name that an early range saw only in specs.
  for (const namerFindings& part : found) {
    anyNamed = anyNamed || part.anyNamed;
    for (const uint32_t e : part.alive) alive[e] = 1;
    reflected.insert(part.reflected.begin(), part.reflected.end());
  }
  for (const namerFindings& part : found) {
    for (const auto& [e, file] : part.specs) {
      if (alive[e] == 0) specFiles[e].push_back(file);
    }
  }
  std::vector<namerFindings>().swap(found);
  // Without a call index nothing is judged.
  if (!anyNamed) return out;

  const auto routed = deadRoutedActions(routes);
  for (size_t i = 0; i < pending.size(); ++i) {
    const deadPending& p = pending[i];
    // From here on each rule can only save a method. Routes are matched by the full name with its
    // namespace, reflection by the class without it, and affixes by the method alone.
    if (alive[entryOf[i]] != 0) continue;
    const facts::Fact& f = *p.fact;
    const std::string_view name = f.name.view();
    if (routed.contains(name)) continue;
    if (!reflected.empty() && reflected.contains(deadOwnerClass(name))) continue;
    if (prefixes.startsOf(p.method) || suffixes.endsOf(p.method)) continue;
    candidate c{f.name.str(), f.file.str(), f.repo.str(), std::string(p.method),
                std::string(p.surface), {}};
    std::vector<std::string_view>& files = specFiles[entryOf[i]];
    if (files.empty()) {
      out.unnamed.push_back(std::move(c));
      continue;
    }
    // A file can name the same method from several facts or ranges, and the check in the workers
    // drops only immediate repeats. Sorting first is what lets unique remove the others.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    // Copied rather than moved, because another pending method with the same bare name reads the
    // same list later.
    c.specs.assign(files.begin(), files.end());
    out.specOnly.push_back(std::move(c));
  }
  // Stable, so entries equal in name, repository and file stay in store order.
  std::stable_sort(out.unnamed.begin(), out.unnamed.end(), deadByName);
  std::stable_sort(out.specOnly.begin(), out.specOnly.end(), deadByName);
  return out;
}

// candidates() returns both lists sorted, which is what makes the cap keep the first by name.
reportableLists reportable(const facts::Store& store) {
  candidateLists lists = candidates(store);
  reportableLists out;
  out.dropped = deadCap(lists.unnamed) + deadCap(lists.specOnly);
  out.unnamed = std::move(lists.unnamed);
  out.specOnly = std::move(lists.specOnly);
  return out;
}

// Looks at kind and language only, so true does not mean that the method will be reported; path,
// name and callers are weighed in candidates().
bool MayClaim(const facts::Fact& symbol) { return symbol.kind == "symbol" && deadRubyMethod(deadProps(symbol)); }

// Equal names from different files or repositories fall together in the set, so it can be smaller
// than the two lists.
std::set<std::string, std::less<>> ClaimedSymbols(const facts::Store& store) {
  reportableLists lists = reportable(store);
  std::set<std::string, std::less<>> out;
  for (candidate& c : lists.specOnly) out.insert(std::move(c.name));
  for (candidate& c : lists.unnamed) out.insert(std::move(c.name));
  return out;
}

// The extra place reserved is for the summary, which is added last and only when something was
// dropped.
base::Result<plugin::InsightList> Explainer::Explain(const base::Context&, facts::Store& store) {
  const reportableLists lists = reportable(store);
  plugin::InsightList out;
  out.reserve(lists.specOnly.size() + lists.unnamed.size() + 1);
  for (const candidate& c : lists.specOnly) out.push_back(deadSpecOnly(c));
  for (const candidate& c : lists.unnamed) out.push_back(deadUnnamed(c));
  if (lists.dropped > 0) out.push_back(deadSummary(lists.dropped));
  return out;
}

}  // namespace tarvo::explainers::deadmethods
