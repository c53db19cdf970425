#include "internal/orphans/sourceguard.h"

#include <algorithm>
#include <bitset>
#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/base/log.h"
#include "internal/factpath/factpath.h"
#include "internal/facts/vocab.h"
#include "internal/orphans/classobjects.h"
#include "internal/orphans/declspan.h"
#include "internal/orphans/embedded.h"
#include "internal/orphans/enumerators.h"
#include "internal/orphans/gohanded.h"
#include "internal/orphans/identifiers.h"
#include "internal/orphans/inorder.h"
#include "internal/orphans/rules.h"
#include "internal/orphans/runtimenames.h"
#include "internal/parallel/map_files.h"

namespace tarvo::orphans {

namespace {

// Far above any hand-written file, so that an amalgamated library is still
// read; only a generated blob is left out (and logged).
constexpr size_t kGuardMaxFileBytes = size_t{64} << 20;

// Inputs per range of the passes on the workers: fewer run on the calling
// thread.
constexpr size_t kGuardInputsPerRange = 4096;

bool guardIdentByte(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

// The simple names sought, each with a number. Most identifiers of a file
// name none of them: a bit for each length and first byte turns those away
// before any hash.
class guardNames {
 public:
  uint32_t add(std::string_view name) {
    const auto [it, fresh] = ids_.try_emplace(name, static_cast<uint32_t>(ids_.size()));
    if (fresh) {
      lengths_.set(std::min<size_t>(name.size(), 63));
      firsts_.set(static_cast<unsigned char>(name[0]));
    }
    return it->second;
  }
  static constexpr uint32_t kNone = UINT32_MAX;
  uint32_t find(std::string_view word) const {
    if (!lengths_.test(std::min<size_t>(word.size(), 63)) || !firsts_.test(static_cast<unsigned char>(word[0]))) {
      return kNone;
    }
    const auto it = ids_.find(word);
    return it == ids_.end() ? kNone : it->second;
  }
  size_t size() const { return ids_.size(); }
  bool empty() const { return ids_.empty(); }

 private:
  std::unordered_map<std::string_view, uint32_t> ids_;
  std::bitset<64> lengths_;
  std::bitset<256> firsts_;
};

// The numbers of the names one file spells, each once; for a file that
// declares candidates, every spelling with its offset and the file's code
// structure too.
class guardHits : public identifierSink {
 public:
  guardHits(const guardNames& names, bool positions, bool classObjects = false)
      : names_(names), positions_(positions), classObjects_(classObjects) {}
  void identifier(std::string_view word) override {
    prefixes.identifier(text_, word);
    if (classObjects_ && isClassObjectHandedOver(text_, word)) classObjects.emplace_back(word);
    if (php_) dispatch.identifier(text_, word);
    const uint32_t id = names_.find(word);
    if (id == guardNames::kNone) return;
    ids.push_back(id);
    if (positions_) offsets.push_back(static_cast<uint32_t>(word.data() - base_));
  }
  bool wantsStructure() const override { return positions_; }
  void structure(char c, size_t at) override { marks.push_back({static_cast<uint32_t>(at), c}); }
  void scan(std::string_view text, const lexRules& rules) {
    base_ = text.data();
    text_ = text;
    php_ = rules.phpTags;
    scanIdentifiers(text, rules, *this);
  }
  std::vector<uint32_t> ids;
  std::vector<uint32_t> offsets;  // beside ids, when positions are kept
  std::vector<structureMark> marks;
  prefixFilterScan prefixes;
  std::vector<std::string> classObjects;  // the types of class literals handed over
  dispatchScan dispatch;

 private:
  const guardNames& names_;
  const bool positions_;
  const bool classObjects_;
  bool php_ = false;
  const char* base_ = nullptr;
  std::string_view text_;
};

// A candidate the guard may clear: its input, the numbers of the names
// that spell it (the second, when there is one, is the short form a
// language lets a use write) and where it is declared.
struct guardSought {
  uint32_t input;
  uint32_t name;
  uint32_t alias;
  int32_t line;
  int32_t endLine;
  // The alias is the object literal that holds the candidate: a use of the
  // object outside its own declaration is a use of the member.
  bool aliasIsOwner = false;
  // Names a framework's convention derives from the candidate, sought in
  // other files only (a Rails model's underscored singular and plural).
  std::array<uint32_t, 2> derived = {guardNames::kNone, guardNames::kNone};
  // A type, which a C or C++ declaration may give its variable at once.
  bool type = false;
  // The names of a C or C++ enumeration's enumerators, kept in
  // guardEnumerators: index of its first and how many.
  uint32_t enumeratorsBegin = 0;
  uint32_t enumerators = 0;
};

struct guardFileResult {
  std::vector<uint32_t> names;          // spelled here, each once
  std::vector<uint32_t> usedInOwnFile;  // the file's own candidates spelled here outside their declaration
  std::vector<std::string> prefixes;    // that a loop here filters a namespace's names by
  std::vector<std::string> classObjects;  // types whose class object the file hands over
  std::vector<std::string> dispatched;  // types whose methods a request here may call by name
  std::vector<std::string> embedded;    // files the code here embeds as data
  std::vector<std::string> handed;      // Go types whose values the code here hands to another package
  bool tooLarge = false;
};

// The offset at which each line starts (line 1 at index 0).
std::vector<uint32_t> guardLineStarts(std::string_view text) {
  std::vector<uint32_t> starts{0};
  for (size_t p = text.find('\n'); p != std::string_view::npos; p = text.find('\n', p + 1)) {
    starts.push_back(static_cast<uint32_t>(p + 1));
  }
  return starts;
}

size_t guardLineStart(const std::vector<uint32_t>& starts, int32_t line, size_t size) {
  if (line < 1) return 0;
  return static_cast<size_t>(line) <= starts.size() ? starts[static_cast<size_t>(line) - 1] : size;
}

// Whether a variable follows the body a type's declaration ends with at
// end (static struct fncs_s {...} fncs;, inline constexpr struct any_t
// {...} any{};): the variable uses the type, as a later declaration of it
// would. Attributes before the declarator are passed over.
bool guardDeclaresVariable(std::string_view text, size_t end) {
  if (end == 0 || end > text.size() || text[end - 1] != '}') return false;
  const size_t limit = std::min(text.size(), end + 256);
  for (size_t p = end; p < limit;) {
    const char c = text[p];
    if (c == ';' || c == '{' || c == '}' || c == '=' || c == ',' || c == '#') return false;
    if (!guardIdentByte(c) || (c >= '0' && c <= '9')) {
      ++p;
      continue;
    }
    size_t q = p;
    while (q < limit && guardIdentByte(text[q])) ++q;
    const std::string_view word = text.substr(p, q - p);
    if (word != "__attribute__" && word != "__declspec" && word != "alignas" && word != "const" &&
        word != "volatile") {
      return true;
    }
    // An attribute's arguments hold no declarator.
    p = q;
    while (p < limit && (text[p] == ' ' || text[p] == '\t')) ++p;
    if (p < limit && text[p] == '(') {
      int depth = 0;
      for (; p < limit; ++p) {
        if (text[p] == '(') ++depth;
        if (text[p] == ')' && --depth == 0) break;
      }
      ++p;
    }
  }
  return false;
}

// Names are looked for this many lines from where a declaration starts:
// annotations, attributes and comments may stand between.
constexpr int32_t kDeclarationWindow = 16;

// Which of the file's own candidates it spells outside their own
// declaration: past its body (or the line of a declaration without one),
// or before the line it starts on.
void guardOwnFile(std::string_view text, const lexRules& rules, const guardHits& hits,
                  std::span<const guardSought> sought, std::span<const uint32_t> enumerators,
                  std::span<const uint32_t> own, guardFileResult& out) {
  const std::vector<uint32_t> starts = guardLineStarts(text);
  // Each name's hits in order of offset, so that a candidate looks at its own.
  std::vector<uint32_t> byName(hits.ids.size());
  for (uint32_t h = 0; h < byName.size(); ++h) byName[h] = h;
  std::stable_sort(byName.begin(), byName.end(), [&](uint32_t a, uint32_t b) { return hits.ids[a] < hits.ids[b]; });
  const auto hitsOf = [&](uint32_t id) {
    const auto lo = std::lower_bound(byName.begin(), byName.end(), id,
                                     [&](uint32_t h, uint32_t want) { return hits.ids[h] < want; });
    const auto hi = std::upper_bound(lo, byName.end(), id,
                                     [&](uint32_t want, uint32_t h) { return want < hits.ids[h]; });
    return std::span<const uint32_t>(byName.data() + (lo - byName.begin()), static_cast<size_t>(hi - lo));
  };
  for (uint32_t o : own) {
    const guardSought& s = sought[o];
    const std::span<const uint32_t> named = hitsOf(s.name);
    const size_t begin = guardLineStart(starts, s.line, text.size());
    size_t end = 0;
    if (s.endLine >= s.line && s.endLine > 0) {
      end = guardLineStart(starts, s.endLine + 1, text.size());
    } else {
      // The declaration's name: its first spelling from the line it starts
      // on, within a few lines.
      const size_t window = guardLineStart(starts, s.line + kDeclarationWindow, text.size());
      const auto token = std::find_if(named.begin(), named.end(), [&](uint32_t h) {
        return hits.offsets[h] >= begin && hits.offsets[h] < window;
      });
      if (token != named.end()) {
        end = declarationEnd(text, rules.spans, hits.marks, hits.offsets[*token]);
      } else {
        const size_t nl = text.find('\n', begin);
        end = nl == std::string_view::npos ? text.size() : nl;
      }
    }
    const auto outside = [&](uint32_t h) { return hits.offsets[h] < begin || hits.offsets[h] >= end; };
    bool used = std::any_of(named.begin(), named.end(), outside) ||
                (s.type && rules.typeDeclaresVariable && guardDeclaresVariable(text, end));
    for (uint32_t e = 0; e < s.enumerators && !used; ++e) {
      const std::span<const uint32_t> member = hitsOf(enumerators[s.enumeratorsBegin + e]);
      used = std::any_of(member.begin(), member.end(), outside);
    }
    if (!used && s.alias != guardNames::kNone) {
      const std::span<const uint32_t> alias = hitsOf(s.alias);
      size_t aliasBegin = begin, aliasEnd = end;
      if (s.aliasIsOwner) {
        // The object's own declaration: the last spelling of its name
        // before the member.
        const auto owner = std::find_if(alias.rbegin(), alias.rend(), [&](uint32_t h) { return hits.offsets[h] < begin; });
        if (owner != alias.rend()) {
          const size_t at = hits.offsets[*owner];
          aliasBegin = *(std::upper_bound(starts.begin(), starts.end(), at) - 1);
          aliasEnd = declarationEnd(text, rules.spans, hits.marks, at);
        }
      }
      used = std::any_of(alias.begin(), alias.end(),
                         [&](uint32_t h) { return hits.offsets[h] < aliasBegin || hits.offsets[h] >= aliasEnd; });
    }
    if (used) out.usedInOwnFile.push_back(o);
  }
}

// The other name a use may write for a candidate, or empty: C# lets an
// attribute class named ...Attribute be applied without the suffix, and a
// member of an object literal is reached through the object.
std::string_view guardAlias(const symInput& in, std::string_view simple) {
  if (in.ObjectMember) {
    const std::string_view name = in.Name.view();
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return simpleName(name.substr(0, dot));
  }
  constexpr std::string_view kSuffix = "Attribute";
  if (!in.File.view().ends_with(".cs") || simple.size() <= kSuffix.size() || !simple.ends_with(kSuffix)) return {};
  return simple.substr(0, simple.size() - kSuffix.size());
}

// A Rails model: a Ruby class under a models directory, which Rails and
// its DSLs reach by its underscored name (belongs_to :line_item,
// activity_provider :meetings, create(:line_item)).
bool guardIsRailsModel(const symInput& in) {
  const std::string_view file = in.File.view();
  return in.Language == "ruby" && in.Kind == "class" &&
         (file.starts_with("models/") || file.find("/models/") != std::string_view::npos);
}

// The stem of a Ruby validator class (DateValidator's Date), which Rails
// finds by its underscored form as a validation's option (validates
// :start_date, date: true); empty for any other symbol.
std::string_view guardValidatorStem(const symInput& in, std::string_view simple) {
  constexpr std::string_view kSuffix = "Validator";
  if (in.Language != "ruby" || in.Kind != "class" || simple.size() <= kSuffix.size() || !simple.ends_with(kSuffix)) {
    return {};
  }
  return simple.substr(0, simple.size() - kSuffix.size());
}

// LineItem is line_item, HTMLParser html_parser.
std::string guardUnderscore(std::string_view camel) {
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto lower = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  std::string out;
  for (size_t i = 0; i < camel.size(); ++i) {
    const char c = camel[i];
    if (upper(c) && i > 0 &&
        (lower(camel[i - 1]) || (upper(camel[i - 1]) && i + 1 < camel.size() && lower(camel[i + 1])))) {
      out += '_';
    }
    out += upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// The plural by English's regular rules: categories, boxes, matches, users.
std::string guardPlural(std::string_view singular) {
  std::string out(singular);
  const auto vowel = [](char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; };
  if (out.size() > 1 && out.back() == 'y' && !vowel(out[out.size() - 2])) {
    out.replace(out.size() - 1, 1, "ies");
  } else if (out.ends_with('s') || out.ends_with('x') || out.ends_with('z') || out.ends_with("ch") ||
             out.ends_with("sh")) {
    out += "es";
  } else {
    out += 's';
  }
  return out;
}

// Which sought candidates belong to a family of functions that a loop of
// the repository reaches by a prefix, or to a family of type dispatch: the
// families count every function and method of the repository, used or not.
std::vector<bool> guardPrefixFamilies(const collected& c, std::span<const std::string_view> simples,
                                      std::string_view repo, std::span<const guardFileResult> found,
                                      std::span<const guardSought> sought) {
  std::vector<bool> out(sought.size());
  std::vector<std::string> prefixes;
  std::unordered_set<std::string_view> seen;
  for (const guardFileResult& f : found) {
    for (const std::string& p : f.prefixes) {
      if (seen.insert(p).second) prefixes.push_back(p);
    }
  }
  // Every function and method of the repository, and apart those of the
  // snake-case languages, whose visitors build names from a type's.
  std::vector<familyMember> members, snake;
  // By input: its place in members and in snake, or kNone.
  constexpr uint32_t kNone = UINT32_MAX;
  std::vector<uint32_t> memberOf(c.inputs.size(), kNone), snakeOf(c.inputs.size(), kNone);
  for (size_t i = 0; i < c.inputs.size(); ++i) {
    const symInput& in = c.inputs[i];
    if (in.Repo != repo || (in.Kind != "function" && in.Kind != "method")) continue;
    const std::string_view simple = simples[i];
    if (simple.empty()) continue;
    memberOf[i] = static_cast<uint32_t>(members.size());
    members.push_back({in.File.view(), simple});
    if (in.Language == "ruby" || in.Language == "python") {
      snakeOf[i] = static_cast<uint32_t>(snake.size());
      snake.push_back({in.File.view(), simple});
    }
  }
  const std::vector<bool> inFamily = prefixes.empty() ? std::vector<bool>(members.size())
                                                      : inPrefixFamily(members, prefixes);
  const std::vector<bool> inDispatch = inTypeDispatchFamily(snake);
  for (size_t k = 0; k < sought.size(); ++k) {
    const uint32_t member = memberOf[sought[k].input], dispatch = snakeOf[sought[k].input];
    out[k] = (member != kNone && inFamily[member]) || (dispatch != kNone && inDispatch[dispatch]);
  }
  return out;
}

// Which sought candidates are bean accessors of a Java or Kotlin type whose
// class object the repository's code hands over: a binder reads and writes
// them by reflection.
std::vector<bool> guardBoundAccessors(const collected& c, std::span<const guardFileResult> found,
                                      std::span<const guardSought> sought) {
  std::vector<bool> out(sought.size());
  std::unordered_set<std::string_view> types;
  for (const guardFileResult& f : found) types.insert(f.classObjects.begin(), f.classObjects.end());
  if (types.empty()) return out;
  const auto bound = [&](size_t begin, size_t end, std::vector<uint32_t>& at) {
    for (size_t k = begin; k < end; ++k) {
      const symInput& in = c.inputs[sought[k].input];
      if (in.Kind != "method" || (in.Language != "java" && in.Language != "kotlin")) continue;
      const auto [owner, member] = splitMember(in.Name.view());
      if (!owner.empty() && isBeanAccessor(member) && types.contains(bareName(owner))) at.push_back(static_cast<uint32_t>(k));
    }
  };
  for (const uint32_t k : findInOrder<uint32_t>(sought.size(), kGuardInputsPerRange, bound)) out[k] = true;
  return out;
}

// Reads the enumerators of each C or C++ enumeration sought, from the
// files that declare them, and adds their names to those sought: a use of
// one is a use of its enumeration. Returns the names' numbers, which each
// enumeration's range in its guardSought indexes.
std::vector<uint32_t> guardReadEnumerators(const base::Context& ctx, const collected& c, const guardSources& sources,
                                           const std::string& root, std::span<guardSought> sought, guardNames& names,
                                           std::deque<std::string>& texts) {
  std::unordered_map<std::string_view, std::vector<uint32_t>> byFile;
  for (uint32_t k = 0; k < sought.size(); ++k) {
    const symInput& in = c.inputs[sought[k].input];
    const std::string_view file = in.File.view();
    if (in.Kind != "enum" || (in.Language != "c" && in.Language != "cpp") || !file.starts_with(sources.prefix)) {
      continue;
    }
    byFile[file.substr(sources.prefix.size())].push_back(k);
  }
  std::vector<uint32_t> out;
  if (byFile.empty()) return out;
  std::vector<std::string_view> files;
  for (const auto& [file, enums] : byFile) files.push_back(file);
  std::sort(files.begin(), files.end());
  const std::vector<std::vector<std::vector<std::string>>> read =
      parallel::MapFiles(ctx, files, [&](std::string_view file) {
        std::vector<std::vector<std::string>> each;
        auto text = factpath::ReadInRootAtMost(root, file, kGuardMaxFileBytes);
        if (!text.ok()) return each;
        const std::vector<uint32_t> starts = guardLineStarts(*text);
        for (uint32_t k : byFile.at(file)) {
          const size_t from = guardLineStart(starts, c.inputs[sought[k].input].Line, text->size());
          std::vector<std::string>& names = each.emplace_back();
          for (const std::string_view e : readEnumerators(*text, from)) names.emplace_back(e);
        }
        return each;
      });
  for (size_t f = 0; f < files.size(); ++f) {
    const std::vector<uint32_t>& enums = byFile.at(files[f]);
    for (size_t j = 0; j < read[f].size() && j < enums.size(); ++j) {
      guardSought& s = sought[enums[j]];
      s.enumeratorsBegin = static_cast<uint32_t>(out.size());
      for (const std::string& e : read[f][j]) out.push_back(names.add(texts.emplace_back(e)));
      s.enumerators = static_cast<uint32_t>(out.size()) - s.enumeratorsBegin;
    }
  }
  return out;
}

// Which sought candidates are public methods a front controller may run
// by a request's name: those of the types a dispatching file makes or
// tests its object against, and of their subtypes in the repository,
// which it makes by that name too.
std::vector<bool> guardDispatchedMembers(const collected& c, std::string_view repo,
                                         std::span<const guardFileResult> found, std::span<const guardSought> sought) {
  // A hierarchy deeper or wider than this is no handler family's.
  constexpr size_t kMaxDispatchedTypes = 4096;
  std::vector<bool> out(sought.size());
  std::vector<std::string_view> roots;
  for (const guardFileResult& f : found) roots.insert(roots.end(), f.dispatched.begin(), f.dispatched.end());
  if (roots.empty()) return out;
  // Only a type the repository declares is a handler's: a core or outside
  // one (new Exception) would reach every subtype of it.
  std::unordered_set<std::string_view> declared;
  for (const symInput& in : c.inputs) {
    if (in.Repo == repo && declaresMembers(in.Kind.view())) declared.insert(baseSimpleName(in.Name.view()));
  }
  std::vector<std::string_view> todo;
  for (const std::string_view r : roots) {
    if (declared.contains(r)) todo.push_back(r);
  }
  std::unordered_map<std::string_view, std::vector<std::string_view>> subtypesOf;
  for (const supertypeEdge& e : c.supertypes) {
    const symInput& type = c.inputs[e.type];
    if (type.Repo == repo) subtypesOf[baseSimpleName(e.super)].push_back(baseSimpleName(type.Name.view()));
  }
  std::unordered_set<std::string_view> reached;
  while (!todo.empty() && reached.size() < kMaxDispatchedTypes) {
    const std::string_view type = todo.back();
    todo.pop_back();
    if (!reached.insert(type).second) continue;
    if (const auto subs = subtypesOf.find(type); subs != subtypesOf.end()) {
      todo.insert(todo.end(), subs->second.begin(), subs->second.end());
    }
  }
  for (size_t k = 0; k < sought.size(); ++k) {
    const symInput& in = c.inputs[sought[k].input];
    if (in.Language != "php") continue;
    // The handler's class itself is made by the request's name.
    if (in.Kind == "class") out[k] = reached.contains(baseSimpleName(in.Name.view()));
    if (in.Kind != "method" || !in.Exported) continue;
    const std::string_view owner = splitMember(in.Name.view()).first;
    out[k] = !owner.empty() && reached.contains(baseSimpleName(owner));
  }
  return out;
}

// Marks the type that holds each member another file names (a Rails
// helper module whose methods the views call, a class whose method a
// template or a configuration names): removing the type removes the
// member. A use from the type's own file, which its siblings make, does
// not count, as for members the facts reach. Nor does a name that
// another declaration of the repository spells too (each of a hundred
// request types declaring call0): that spelling may be the other
// declaration, no use. Returns how many it marked.
size_t guardOwnersOfUsedMembers(collected& c, std::span<const std::string_view> simples,
                                std::span<const uint32_t> members) {
  size_t set = 0;
  if (members.empty()) return set;
  // How many of the repository's declarations bear each member's simple
  // name: counted on the workers, for those names only.
  std::unordered_map<std::string_view, uint32_t> declarations;
  for (const uint32_t m : members) declarations.emplace(simples[m], 0);
  const std::string_view repo = c.inputs[members[0]].Repo.view();
  const auto bearing = [&](size_t begin, size_t end, std::vector<std::string_view>& out) {
    for (size_t i = begin; i < end; ++i) {
      if (!simples[i].empty() && c.inputs[i].Repo == repo && declarations.contains(simples[i])) {
        out.push_back(simples[i]);
      }
    }
  };
  for (const std::string_view simple : findInOrder<std::string_view>(c.inputs.size(), kGuardInputsPerRange, bearing)) {
    ++declarations[simple];
  }
  // Each member's type is looked up on the workers, in order; only the
  // marking, which a type's first member makes, is left to this thread.
  const auto owners = [&](size_t begin, size_t end, std::vector<uint32_t>& out) {
    for (size_t k = begin; k < end; ++k) {
      const uint32_t m = members[k];
      const std::string_view owner = splitMember(c.inputs[m].Name.view()).first;
      if (owner.empty() || declarations.find(simples[m])->second > 1) continue;
      const uint32_t at = c.sources.find(owner);
      if (at >= c.inputs.size()) continue;
      const symInput& type = c.inputs[at];
      if (type.NamedElsewhere || type.Claimed || type.Repo != c.inputs[m].Repo || !declaresMembers(type.Kind.view()) ||
          referencedByOther(c, at)) {
        continue;
      }
      out.push_back(at);
    }
  };
  for (const uint32_t at : findInOrder<uint32_t>(members.size(), kGuardInputsPerRange, owners)) {
    symInput& type = c.inputs[at];
    if (type.NamedElsewhere) continue;
    type.NamedElsewhere = true;
    ++set;
  }
  return set;
}

}  // namespace

std::string_view simpleName(std::string_view name) {
  if (isOperatorName(name)) return {};
  std::string_view s = bareName(name);
  // A C++ overload spelled with the keyword is sought by the keyword, as
  // every other one is: the "/" of `Path::operator /=` divides no path.
  constexpr std::string_view kOperator = "operator";
  if (const size_t at = s.find(kOperator); at != std::string_view::npos && (at == 0 || s.substr(0, at).ends_with("::"))) {
    const size_t symbol = s.find_first_not_of(' ', at + kOperator.size());
    if (symbol != std::string_view::npos && s[symbol] == '/') s = s.substr(0, at + kOperator.size());
  }
  for (std::string_view sep : {std::string_view("::"), std::string_view("\\"), std::string_view("/")}) {
    if (const size_t at = s.rfind(sep); at != std::string_view::npos) s = s.substr(at + sep.size());
  }
  while (!s.empty() && (s.back() == '=' || s.back() == '?' || s.back() == '!')) s.remove_suffix(1);
  // Scala's setter x_= is called by an assignment to x.
  if (name.ends_with("_=") && s.size() > 1 && s.back() == '_') s.remove_suffix(1);
  size_t n = 0;
  while (n < s.size() && guardIdentByte(s[n])) ++n;
  s = s.substr(0, n);
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return {};
  return s;
}

size_t guardBySource(const base::Context& ctx, collected& c, const guardSources& sources) {
  std::vector<guardSought> sought;
  guardNames names;
  std::deque<std::string> derivedNames;  // the texts of derived names, which names views
  // The candidates each file declares, by the file's path in the walk.
  std::unordered_map<std::string_view, std::vector<uint32_t>> declaredIn;
  // Every input's simple name, which the passes below ask for again and
  // again, and the inputs nothing else references: read on the workers.
  std::vector<std::string_view> simples(c.inputs.size());
  const std::vector<uint32_t> unreferenced = findInOrder<uint32_t>(
      c.inputs.size(), kGuardInputsPerRange, [&](size_t begin, size_t end, std::vector<uint32_t>& out) {
        for (size_t i = begin; i < end; ++i) {
          const symInput& in = c.inputs[i];
          simples[i] = simpleName(in.Name.view());
          if (in.NamedElsewhere || in.Claimed || in.Repo != sources.repo || referencedByOther(c, i)) continue;
          if (!simples[i].empty()) out.push_back(static_cast<uint32_t>(i));
        }
      });
  for (const uint32_t i : unreferenced) {
    const symInput& in = c.inputs[i];
    const std::string_view simple = simples[i];
    const std::string_view alias = guardAlias(in, simple);
    const uint32_t name = names.add(simple);
    sought.push_back({static_cast<uint32_t>(i), name, alias.empty() ? guardNames::kNone : names.add(alias), in.Line,
                      in.EndLine, in.ObjectMember});
    const std::string_view kind = in.Kind.view();
    sought.back().type = kind == "struct" || kind == "class" || kind == "union" || kind == "enum" || kind == "type";
    if (guardIsRailsModel(in)) {
      const std::string& singular = derivedNames.emplace_back(guardUnderscore(simple));
      const std::string& plural = derivedNames.emplace_back(guardPlural(singular));
      sought.back().derived = {names.add(singular), names.add(plural)};
    } else if (const std::string_view stem = guardValidatorStem(in, simple); !stem.empty()) {
      sought.back().derived[0] = names.add(derivedNames.emplace_back(guardUnderscore(stem)));
    }
    if (const std::string_view file = in.File.view(); file.starts_with(sources.prefix)) {
      declaredIn[file.substr(sources.prefix.size())].push_back(static_cast<uint32_t>(sought.size() - 1));
    }
  }
  if (sought.empty()) return 0;
  const std::string root(sources.root);
  const std::vector<uint32_t> enumerators = guardReadEnumerators(ctx, c, sources, root, sought, names, derivedNames);

  std::vector<std::string_view> paths;
  paths.reserve(sources.files.size() + sources.tests.size());
  for (const auto list : {sources.files, sources.tests}) {
    for (const std::string& f : list) {
      if (lexRulesFor(f) != nullptr) paths.push_back(f);
    }
  }
  // A Go import names the repository's own package when one of its Go
  // directories ends with the import path (a tree of packages laid out by
  // their paths) or the path ends with the directory (a module's own).
  std::unordered_set<std::string_view> goDirs, goDirTails;
  for (std::string_view path : paths) {
    if (!path.ends_with(".go")) continue;
    std::string_view dir = path.substr(0, path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/'));
    if (dir.empty() || !goDirs.insert(dir).second) continue;
    for (size_t at = dir.find('/'); at != std::string_view::npos; at = dir.find('/', at + 1)) {
      goDirTails.insert(dir.substr(at + 1));
    }
    goDirTails.insert(dir);
  }
  const goOwnImport ownImport = [&](std::string_view importPath) {
    if (goDirTails.contains(importPath)) return true;
    for (size_t at = importPath.find('/'); at != std::string_view::npos; at = importPath.find('/', at + 1)) {
      if (goDirs.contains(importPath.substr(at + 1))) return true;
    }
    return false;
  };
  const std::vector<guardFileResult> found = parallel::MapFiles(ctx, paths, [&](std::string_view file) {
    guardFileResult out;
    auto text = factpath::ReadInRootAtMost(root, file, kGuardMaxFileBytes);
    if (!text.ok()) {
      out.tooLarge = text.error().is(factpath::kErrTooLarge);
      return out;
    }
    const lexRules& rules = *lexRulesFor(file);
    const auto own = declaredIn.find(file);
    // A test's class literals (mock(Usage.class)) bind nothing of the type.
    const bool classObjects = (file.ends_with(".java") || file.ends_with(".kt")) && !facts::IsTestPath(file);
    guardHits hits(names, own != declaredIn.end(), classObjects);
    hits.scan(*text, rules);
    if (own != declaredIn.end()) guardOwnFile(*text, rules, hits, sought, enumerators, own->second, out);
    std::sort(hits.ids.begin(), hits.ids.end());
    hits.ids.erase(std::unique(hits.ids.begin(), hits.ids.end()), hits.ids.end());
    out.names = std::move(hits.ids);
    out.prefixes = hits.prefixes.take();
    out.classObjects = std::move(hits.classObjects);
    out.dispatched = hits.dispatch.take();
    out.embedded = embeddedFiles(file, *text);
    // A test hands its values to assertions, which call nothing on them.
    if (file.ends_with(".go") && !file.ends_with("_test.go")) out.handed = goHandedTypes(*text, ownImport);
    return out;
  });

  // Per name, the first file that spells it and whether a second one does.
  constexpr uint32_t kNoFile = UINT32_MAX;
  std::vector<uint32_t> first(names.size(), kNoFile);
  std::vector<uint8_t> several(names.size(), 0);
  std::vector<uint8_t> usedInOwnFile(sought.size(), 0);
  size_t tooLarge = 0;
  std::string_view largeExample;
  for (uint32_t f = 0; f < found.size(); ++f) {
    if (found[f].tooLarge && tooLarge++ == 0) largeExample = paths[f];
    for (uint32_t id : found[f].names) {
      if (first[id] == kNoFile) {
        first[id] = f;
      } else {
        several[id] = 1;
      }
    }
    for (uint32_t s : found[f].usedInOwnFile) usedInOwnFile[s] = 1;
  }
  if (tooLarge > 0) {
    base::logf("[dead-code] {} file(s) over {} MiB not read for identifiers, such as {}", tooLarge,
               kGuardMaxFileBytes >> 20, largeExample);
  }

  // Whether a file other than the candidate's own spells the name.
  const auto inAnotherFile = [&](const symInput& in, uint32_t id) {
    if (id == guardNames::kNone || first[id] == kNoFile) return false;
    if (several[id] != 0) return true;
    const std::string_view own = in.File.view();
    const std::string_view file = paths[first[id]];
    return !(own.size() == sources.prefix.size() + file.size() && own.starts_with(sources.prefix) &&
             own.ends_with(file));
  };
  // The files the code embeds as data, whose declarations are text.
  std::unordered_set<std::string_view> embedded;
  for (const guardFileResult& r : found) embedded.insert(r.embedded.begin(), r.embedded.end());
  const auto isEmbedded = [&](const symInput& in) {
    const std::string_view file = in.File.view();
    return !embedded.empty() && file.starts_with(sources.prefix) && embedded.contains(file.substr(sources.prefix.size()));
  };
  // The Go types whose values their package hands to another, by the
  // package's directory and the type's name.
  std::unordered_set<std::string> handed;
  for (uint32_t f = 0; f < found.size(); ++f) {
    const std::string_view path = paths[f];
    const std::string_view dir = path.substr(0, path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/'));
    for (const std::string& type : found[f].handed) handed.insert(std::string(dir) + '\t' + type);
  }
  const auto isHanded = [&](const symInput& in) {
    if (handed.empty() || !in.Exported || in.Language != "go" || in.Kind != "method") return false;
    const std::string_view file = in.File.view();
    if (!file.starts_with(sources.prefix)) return false;
    const std::string_view local = file.substr(sources.prefix.size());
    const std::string_view dir = local.substr(0, local.rfind('/') == std::string_view::npos ? 0 : local.rfind('/'));
    const std::string_view owner = bareName(splitMember(in.Name.view()).first);
    return !owner.empty() && handed.contains(std::string(dir) + '\t' + std::string(owner));
  };
  const std::vector<bool> family = guardPrefixFamilies(c, simples, sources.repo, found, sought);
  const std::vector<bool> bound = guardBoundAccessors(c, found, sought);
  const std::vector<bool> dispatched = guardDispatchedMembers(c, sources.repo, found, sought);
  size_t set = 0;
  std::vector<uint32_t> usedFromOutside;  // members another file names
  for (size_t k = 0; k < sought.size(); ++k) {
    const guardSought& s = sought[k];
    symInput& in = c.inputs[s.input];
    bool enumeratorUsed = false;
    for (uint32_t e = 0; e < s.enumerators && !enumeratorUsed; ++e) {
      enumeratorUsed = inAnotherFile(in, enumerators[s.enumeratorsBegin + e]);
    }
    const bool outside = inAnotherFile(in, s.name) || inAnotherFile(in, s.alias) || inAnotherFile(in, s.derived[0]) ||
                         inAnotherFile(in, s.derived[1]) || enumeratorUsed;
    if (outside || usedInOwnFile[k] != 0 || family[k] || bound[k] || dispatched[k] || isEmbedded(in) || isHanded(in)) {
      in.NamedElsewhere = true;
      ++set;
    }
    if (outside) usedFromOutside.push_back(s.input);
  }
  return set + guardOwnersOfUsedMembers(c, simples, usedFromOutside);
}

}  // namespace tarvo::orphans
