#include "internal/orphans/collect.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <set>
#include <string>
#include <unordered_set>

#include "internal/explainers/deadmethods/deadmethods.h"
#include "internal/facts/store.h"
#include "internal/parallel/map_files.h"
#include "internal/orphans/annotations.h"
#include "internal/orphans/inorder.h"
#include "internal/orphans/overrides.h"
#include "pkg/mcputil/mcputil.h"

namespace tarvo::orphans {

namespace {

using facts::Fact;

// Symbol facts per range of the passes on the workers: fewer run on the
// calling thread.
constexpr size_t kSymbolsPerRange = 4096;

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

// Adds the target and the keys derived from it, to an adder or a batch.
template <class Refs>
void collectAddTarget(Refs& index, std::string_view target, refSource source, bool receivers, bool self) {
  index.add(target, source);
  index.add(collectShortName(target), source);
  if (receivers) {
    for (std::string_view key : constReceiverRefs(target)) index.add(key, source);
  }
  if (self) index.add(selfReceiverRefs(target), source);
}

// The owner of a member: the text before its last ".", "#" or "::"; empty
// when there is none after the first byte.
std::string_view collectOwnerOf(std::string_view member) {
  const size_t dot = member.find_last_of(".#");
  const size_t colons = member.rfind("::");
  size_t at = std::string_view::npos;
  if (dot != std::string_view::npos) at = dot;
  if (colons != std::string_view::npos && (at == std::string_view::npos || colons > at)) at = colons;
  return at == std::string_view::npos || at == 0 ? std::string_view() : member.substr(0, at);
}

// A route's handler: the target's keys, and the function after a "::"
// path (users::create_user names create_user).
void collectAddHandler(refAdder& index, std::string_view handler, refSource source) {
  collectAddTarget(index, handler, source, true, false);
  if (const size_t colons = handler.rfind("::"); colons != std::string_view::npos && colons > 0) {
    index.add(handler.substr(colons + 2), source);
  }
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
  None, Exported, Override, Implicit, DIProvider, CLICommand, FrameworkReg, ObjectMember, Generated, CompileTime,
  DubboActivate, ScannedPlugin, NamedElsewhere, LibraryAPI, Kind, AndroidComponent, IOSComponent, WebComponent,
  Language, SpringComponent, Annotations, AnnotationType, InertMarker,
  // No prop's own: what a fact's annotations say of it.
  Annotated, Published,
};

// The field a prop key feeds; every symbol has a few props, so this is a
// switch on the length rather than a hash of each key.
collectField collectFieldOf(std::string_view key) {
  using F = collectField;
  switch (key.size()) {
    case 8:
      if (key == "exported") return F::Exported;
      if (key == "override") return F::Override;
      if (key == "implicit") return F::Implicit;
      if (key == "language") return F::Language;
      return F::None;
    case 10:
      return key == "decorators" ? F::Annotations : F::None;
    case 9:
      if (key == "generated") return F::Generated;
      if (key == "component") return F::SpringComponent;
      if (key == "di_module") return F::FrameworkReg;
      return F::None;
    case 11:
      if (key == "symbol_kind") return F::Kind;
      if (key == "di_provider") return F::DIProvider;
      if (key == "cli_command") return F::CLICommand;
      if (key == "library_api") return F::LibraryAPI;
      if (key == "annotations") return F::Annotations;
      return F::None;
    case 12:
      if (key == "di_component") return F::FrameworkReg;
      if (key == "inert_marker") return F::InertMarker;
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
    case 15:
      return key == "named_elsewhere" ? F::NamedElsewhere : F::None;
    case 16:
      return key == "annotation_class" ? F::AnnotationType : F::None;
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
    case collectField::Implicit: in.Implicit = true; break;
    case collectField::DIProvider: in.DIProvider = true; break;
    case collectField::CLICommand: in.CLICommand = true; break;
    case collectField::FrameworkReg: in.FrameworkReg = true; break;
    case collectField::ObjectMember: in.ObjectMember = true; break;
    case collectField::Generated: in.Generated = true; break;
    case collectField::CompileTime: in.CompileTime = true; break;
    case collectField::DubboActivate: in.DubboActivate = true; break;
    case collectField::ScannedPlugin: in.ScannedPlugin = true; break;
    case collectField::NamedElsewhere: in.NamedElsewhere = true; break;
    case collectField::LibraryAPI: in.LibraryAPI = true; break;
    case collectField::AnnotationType: in.AnnotationType = true; break;
    case collectField::InertMarker: in.InertMarker = true; break;
    case collectField::Annotated: in.Annotated = true; break;
    case collectField::Published: in.Published = true; break;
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

// Hands fn each annotation name of the value: a list, written natively or
// read back, or a text of names between spaces (TypeScript's decorators).
template <class Fn>
void collectEachAnnotation(const base::Value& value, Fn&& fn) {
  if (const base::StringList* list = value.as_string_list()) {
    for (const base::Str& s : *list) fn(s.view());
  } else if (const base::ValueList* values = value.as_list()) {
    for (const base::Value& e : *values) {
      if (const base::Str* s = e.as_string()) fn(s->view());
    }
  } else if (const base::Str* text = value.as_string()) {
    std::string_view rest = text->view();
    while (!rest.empty()) {
      const size_t space = rest.find(' ');
      if (space != 0) fn(rest.substr(0, space));
      if (space == std::string_view::npos) break;
      rest.remove_prefix(space + 1);
    }
  }
}

// What one symbol fact's props say, read on the workers before its name's
// input is merged: the flags a boolean true sets (as bits of their fields)
// and the texts, by field.
struct collectProps {
  static constexpr size_t kTexts = 6;
  uint32_t flags = 0;
  std::array<const base::Str*, kTexts> texts{};

  void set(collectField field) { flags |= uint32_t{1} << static_cast<unsigned>(field); }
  const base::Str* kind() const { return texts[0]; }
};
static_assert(static_cast<unsigned>(collectField::Published) < 32);

// A text field's slot in collectProps::texts, or kTexts for a flag.
size_t collectTextSlot(collectField field) {
  switch (field) {
    case collectField::Kind: return 0;
    case collectField::AndroidComponent: return 1;
    case collectField::IOSComponent: return 2;
    case collectField::WebComponent: return 3;
    case collectField::Language: return 4;
    case collectField::SpringComponent: return 5;
    default: return collectProps::kTexts;
  }
}

// What a fact's annotations tell of its symbol, judged in the fact's own
// language: whether one registers it, whether one marks an override.
void collectJudgeAnnotations(collectProps& out, const Fact& f, const base::Value& annotations,
                             const localInertAnnotations& markers) {
  const std::string_view language = f.PropString("language").view();
  collectEachAnnotation(annotations, [&](std::string_view name) {
    if (annotationMarksOverride(language, name)) out.set(collectField::Override);
    if (annotationRegisters(language, name, markers)) out.set(collectField::Annotated);
    if (annotationPublishes(language, name)) out.set(collectField::Published);
  });
}

// Reads one fact's props: flags are set by a boolean true, texts by a
// string; other types are absent.
collectProps collectReadProps(const Fact& f, const localInertAnnotations& markers) {
  collectProps out;
  const base::ValueMap* props = f.props.get();
  if (props == nullptr) return out;
  for (const auto& [key, value] : *props) {
    const collectField field = collectFieldOf(key.view());
    if (field == collectField::None) continue;
    if (field == collectField::Annotations) {
      collectJudgeAnnotations(out, f, value, markers);
      continue;
    }
    const size_t slot = collectTextSlot(field);
    if (const bool* b = value.as_bool()) {
      if (*b && slot == collectProps::kTexts) out.set(field);
    } else if (const base::Str* text = value.as_string()) {
      if (slot < collectProps::kTexts) out.texts[slot] = text;
    }
  }
  return out;
}

// Merges one fact's props into its name's input: a flag set stays set, and
// a text is taken while the input's is still empty.
void collectMergeProps(symInput& in, const collectProps& props) {
  for (uint32_t bits = props.flags; bits != 0; bits &= bits - 1) {
    collectSetFlag(in, static_cast<collectField>(std::countr_zero(bits)));
  }
  static constexpr collectField kTextFields[collectProps::kTexts] = {
      collectField::Kind,         collectField::AndroidComponent, collectField::IOSComponent,
      collectField::WebComponent, collectField::Language,         collectField::SpringComponent};
  for (size_t slot = 0; slot < collectProps::kTexts; ++slot) {
    if (props.texts[slot] == nullptr) continue;
    base::Str* text = collectTextField(in, kTextFields[slot]);
    if (text->empty()) *text = *props.texts[slot];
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

}  // namespace

std::pair<std::string_view, std::string_view> splitMember(std::string_view name) {
  const size_t dot = name.find_last_of(".#");
  const size_t colons = name.rfind("::");
  size_t at = dot;
  size_t width = 1;
  if (colons != std::string_view::npos && (dot == std::string_view::npos || colons > dot)) {
    at = colons;
    width = 2;
  }
  if (at == std::string_view::npos || at == 0) return {{}, name};
  return {name.substr(0, at), name.substr(at + width)};
}

bool isProgramEntry(const symInput& in) {
  const std::string_view bare = bareName(in.Name.view());
  return bare == "main" || (bare == "Main" && (in.Language == "csharp" || in.Language == "vbnet"));
}

bool declaresMembers(std::string_view kind) {
  return !kind.empty() && kind != "function" && kind != "method" && kind != "getter" && kind != "variable" &&
         kind != "constant";
}

std::string_view baseSimpleName(std::string_view target) {
  if (const size_t args = target.find_first_of("<[("); args != std::string_view::npos) {
    target = target.substr(0, args);
  }
  while (!target.empty() && (target.back() == ' ' || target.back() == '?')) target.remove_suffix(1);
  for (std::string_view sep : {std::string_view("."), std::string_view("#"), std::string_view("::"),
                               std::string_view("\\"), std::string_view("/")}) {
    if (const size_t at = target.rfind(sep); at != std::string_view::npos) target = target.substr(at + sep.size());
  }
  return target;
}

bool isCoreBase(std::string_view base) {
  static const std::unordered_set<std::string_view> kCore = {
      "object", "Object", "Any", "AnyObject", "NSObject", "dict", "list", "set", "tuple", "str", "int",
      "Exception", "BaseException", "ValueError", "TypeError", "KeyError", "RuntimeError", "Error",
      "StandardError", "RuntimeException", "IllegalArgumentException", "IllegalStateException",
      "Throwable", "Enum", "IntEnum", "StrEnum", "NamedTuple", "TypedDict", "Protocol", "ABC", "Generic",
      "Struct", "EventArgs", "Attribute", "Comparable", "Equatable", "Hashable", "Codable", "Serializable",
      "Cloneable", "IDisposable", "IEquatable", "IComparable", "Iterable", "Iterator", "Sequence"};
  return kCore.contains(base);
}

namespace {

// The keys an input is looked up under: its candidate names and, for a
// member of an object literal, the object's name. Such a member is called
// through the object (a table of handlers or operators), so a use of the
// object is a use of its members.
template <class Fn>
void eachLookupKey(const symInput& in, Fn&& fn) {
  eachCandidateName(in.Name.view(), in.Kind.view(), fn);
  if (in.ObjectMember) {
    const std::string_view owner = collectOwnerOf(in.Name.view());
    const std::string_view ownerShort = owner.substr(collectLastSeparator(owner) + 1);
    if (!ownerShort.empty()) fn(ownerShort);
  }
}

// The classes that register their subclasses as these are declared: the
// owner of a Ruby self.inherited (by its full name, which a subclass's
// superclass is resolved against) or of a Python __init_subclass__ (by its
// simple name, as a class statement writes its base).
struct collectSubclassHooks {
  std::unordered_set<std::string_view> ruby;
  std::unordered_set<std::string_view> python;

  explicit collectSubclassHooks(const base::HugeVector<symInput>& inputs) {
    for (const symInput& in : inputs) {
      const std::string_view name = in.Name.view();
      if (name.ends_with(".inherited") && in.Language == "ruby") {
        ruby.insert(name.substr(0, name.size() - std::string_view(".inherited").size()));
      } else if (name.ends_with(".__init_subclass__") && in.Language == "python") {
        python.insert(baseSimpleName(collectOwnerOf(name)));
      }
    }
  }

  bool any() const { return !ruby.empty() || !python.empty(); }

  // Whether the class's base, as its implements relation writes it, is
  // such a class. A Ruby base is looked up as Ruby looks up a constant:
  // in the class's own namespace, then in each enclosing one.
  bool registers(const symInput& in, std::string_view base) const {
    if (in.Language == "python") return !python.empty() && python.contains(baseSimpleName(base));
    if (in.Language != "ruby" || ruby.empty()) return false;
    if (base.starts_with("::")) base.remove_prefix(2);
    std::string_view ns = in.Name.view();
    std::string candidate;
    for (;;) {
      const size_t sep = ns.rfind("::");
      ns = sep == std::string_view::npos ? std::string_view() : ns.substr(0, sep);
      candidate.assign(ns);
      if (!ns.empty()) candidate += "::";
      candidate += base;
      if (ruby.contains(candidate)) return true;
      if (ns.empty()) return false;
    }
  }
};

// A bare call from a class body that hands the class to a registry.
bool collectIsSelfRegistration(std::string_view target) {
  return target == "add" || target == "register" || target.starts_with("register_");
}

bool collectIsTypeKind(std::string_view kind) {
  return kind == "type" || kind == "class" || kind == "struct" || kind == "interface";
}


// A member that a framework calls: a DI provider, a registered handler or
// hook, a member an annotation registers, a CLI command, a route's
// handler, the program's entry point (a Java or Kotlin `main`, C#'s
// `Main`).
bool collectIsFrameworkCalled(const symInput& in) {
  return in.DIProvider || in.FrameworkReg || in.Annotated || in.CLICommand ||
         (!in.WebComponent.empty() && in.WebComponent == "route_handler") || isProgramEntry(in);
}

// A type counts as used when code outside it uses one of its members; use
// from the type itself or its sibling members does not count. A type that
// holds a member a framework calls (a Dagger module's @Provides, an object
// of binding adapters) is the framework's as well.
void foldMemberUseIntoOwner(collected& c) {
  base::HugeVector<symInput>& inputs = c.inputs;
  const refSources& sources = c.sources;
  refIndex& index = c.index;
  // A member has a ".", "#" or "::" after its first byte; its owner is the
  // text before the last one. Which type input an owner names (if any) is worked out
  // once an owner, from the owners the sources were given.
  constexpr uint32_t kUnknown = refSources::kNone - 1;
  struct ownerType {
    uint32_t input;  // the type, refSources::kNone, or kUnknown until asked
    uint32_t own;    // the owner id of sources that are its members
  };
  std::vector<ownerType> types(sources.owners(), ownerType{kUnknown, 0});
  for (size_t m = 0; m < inputs.size(); ++m) {
    const uint32_t owner = sources.ownerOf(static_cast<uint32_t>(m));
    if (owner == refSource::kNoOwner) continue;
    ownerType& t = types[owner];
    if (t.input == kUnknown) {
      // Only a symbol is an owner; another source of that name is not.
      const uint32_t at = sources.find(sources.ownerText(owner));
      t.input = at < inputs.size() && collectIsTypeKind(inputs[at].Kind.view()) ? at : refSources::kNone;
      if (t.input != refSources::kNone) t.own = sources.ownerId(inputs[at].Name.view());
    }
    if (t.input == refSources::kNone) continue;
    if (collectIsFrameworkCalled(inputs[m])) inputs[t.input].FrameworkReg = true;
    // The owner's text lives in its own input, which outlives the index's use.
    const std::string_view ownerKey = inputs[t.input].Name.view();
    for (uint32_t k = c.keyBegin[m]; k < c.keyBegin[m + 1]; ++k) {
      const refSummary* s = index.at(c.keys[k]);
      if (s == nullptr) continue;
      // add may change the summary: work on a copy of the fold list.
      const std::array<refSource, 4> found = s->fold;
      const size_t folded = s->folded;
      for (size_t i = 0; i < folded; ++i) {
        const refSource source = found[i];
        if (source.id == m || source.id == t.input || source.owner == t.own) continue;
        index.add(ownerKey, source);
        index.add(collectShortName(ownerKey), source);
      }
    }
  }
}

// The candidate keys of the inputs are listed (as refKey) in the pass that
// meets each input's name, its bytes at hand then, until the index is
// entered all at once. A long key views the symbol's name or, when it is
// no substring of the name (a qualified member), a copy in names.
void collectPendKeys(const symInput& in, base::HugeVector<refKey>& pending, std::deque<std::string>& names) {
  const std::string_view name = in.Name.view();
  const auto pend = [&](std::string_view key) {
    const bool inside = key.data() >= name.data() && key.data() + key.size() <= name.data() + name.size();
    const bool kept = inside || key.size() <= refKeyBytes::kInline;
    pending.push_back(refIndex::keyOf(kept ? key : std::string_view(names.emplace_back(key))));
  };
  eachLookupKey(in, pend);
}

// Lists the keys again, those of the inputs given (in any order) anew.
void collectRependKeys(collected& c, base::HugeVector<refKey>& pending, const std::vector<uint32_t>& anew) {
  std::vector<bool> redo(c.inputs.size());
  for (uint32_t i : anew) redo[i] = true;
  std::deque<std::string>& names = c.names.emplace_back();
  base::HugeVector<refKey> out;
  out.reserve(pending.size() + anew.size());
  for (size_t i = 0; i < c.inputs.size(); ++i) {
    const uint32_t begin = c.keyBegin[i], end = c.keyBegin[i + 1];
    c.keyBegin[i] = static_cast<uint32_t>(out.size());
    if (redo[i]) {
      collectPendKeys(c.inputs[i], out, names);
    } else {
      out.insert(out.end(), pending.begin() + begin, pending.begin() + end);
    }
  }
  c.keyBegin.back() = static_cast<uint32_t>(out.size());
  pending = std::move(out);
}

// Merges one symbol fact into its name's input (fresh: its first fact).
void collectMergeFact(symInput& in, const Fact& f, bool fresh, const localInertAnnotations& markers) {
  const collectProps props = collectReadProps(f, markers);
  if (fresh) {
    in.Name = f.name;
    in.File = f.file;
    in.Line = f.line;
    in.EndLine = f.end_line;
    in.Repo = f.repo;
  }
  // A namespace merged with a declaration of its name (a TypeScript class
  // and its namespace) is that declaration, whichever of the two facts
  // comes first: a run and a snapshot read back order them differently.
  if (!fresh && in.Kind == "namespace") {
    const std::string_view kind = props.kind() == nullptr ? std::string_view() : props.kind()->view();
    if (!kind.empty() && kind != "namespace") {
      in.Kind = base::Str();
      in.File = f.file;
      in.Line = f.line;
      in.EndLine = f.end_line;
      in.Repo = f.repo;
    }
  }
  collectMergeProps(in, props);
}

// Inputs per range of the merge of facts into inputs.
constexpr size_t kInputsPerRange = 2048;

// Merges the kept symbol facts into their names' inputs, source i's facts
// into input i in store order, and lists each input's keys while its first
// fact alone is merged (pending, keyBegin); the inputs a later fact makes
// methods are named in becameMethods. The inputs are merged in ranges on
// the workers, each reading only its own facts.
void collectInputs(collected& out, const base::HugeVector<const Fact*>& kept,
                   const base::HugeVector<refSource>& keptSources, const localInertAnnotations& markers,
                   base::HugeVector<refKey>& pending, std::vector<uint32_t>& becameMethods) {
  const size_t n = out.sources.size();
  // Each input's facts as a chain through kept, in store order.
  constexpr uint32_t kEnd = UINT32_MAX;
  std::vector<uint32_t> first(n, kEnd), last(n, kEnd), next(kept.size(), kEnd);
  for (uint32_t k = 0; k < kept.size(); ++k) {
    const uint32_t id = keptSources[k].id;
    (first[id] == kEnd ? first[id] : next[last[id]]) = k;
    last[id] = k;
  }
  std::vector<uint32_t>().swap(last);
  out.inputs.resize(n);
  struct rangeKeys {
    base::HugeVector<refKey> pending;
    std::vector<uint32_t> keyBegin;  // within pending
    std::vector<uint32_t> becameMethods;
    std::deque<std::string> names;
  };
  const size_t ranges = (n + kInputsPerRange - 1) / kInputsPerRange;
  std::vector<rangeKeys> parts(ranges);
  parallel::ForEachChunk(n, kInputsPerRange, [&](size_t begin, size_t end) {
    rangeKeys& part = parts[begin / kInputsPerRange];
    part.keyBegin.reserve(end - begin);
    for (size_t id = begin; id < end; ++id) {
      symInput& in = out.inputs[id];
      for (uint32_t k = first[id]; k != kEnd; k = next[k]) {
        const Fact* f = kept[k];
        const bool fresh = k == first[id];
        const bool wasMethod = in.Kind == "method";
        collectMergeFact(in, *f, fresh, markers);
        if (fresh) {
          part.keyBegin.push_back(static_cast<uint32_t>(part.pending.size()));
          collectPendKeys(in, part.pending, part.names);
        } else if (!wasMethod && in.Kind == "method") {
          part.becameMethods.push_back(static_cast<uint32_t>(id));
        }
      }
    }
  });
  size_t keys = 0;
  for (const rangeKeys& part : parts) keys += part.pending.size();
  pending.reserve(keys);
  out.keyBegin.reserve(n + 1);
  for (rangeKeys& part : parts) {
    const uint32_t base = static_cast<uint32_t>(pending.size());
    for (const uint32_t at : part.keyBegin) out.keyBegin.push_back(base + at);
    pending.insert(pending.end(), part.pending.begin(), part.pending.end());
    becameMethods.insert(becameMethods.end(), part.becameMethods.begin(), part.becameMethods.end());
    // The long keys view these texts, which a deque moved whole keeps in place.
    out.names.push_back(std::move(part.names));
  }
  out.keyBegin.push_back(static_cast<uint32_t>(pending.size()));
}

// Tells the index every key the finder will look up, the pending keys of
// the inputs in order, whose entries each input remembers.
void collectWantCandidates(collected& c, const base::HugeVector<refKey>& pending) {
  c.keys.resize(pending.size());
  c.index.wantAll(pending, c.keys);
}

// The relations of the symbols lie all over the heap: their lists and
// texts are fetched a few facts ahead of the one being read. A function
// that does nothing but prefetch counts as free of effects to the
// optimiser, which then drops every call to it: such helpers are always
// inlined.
[[gnu::always_inline]] inline void collectPrefetchAhead(const base::HugeVector<const Fact*>& facts, size_t i) {
  if (i + 16 < facts.size()) __builtin_prefetch(facts[i + 16]->relations.get());
  if (i + 8 < facts.size()) {
    if (const facts::RelationList* rels = facts[i + 8]->relations.get()) __builtin_prefetch(rels->data());
  }
  if (i + 4 < facts.size()) {
    for (const facts::Relation& r : facts[i + 4]->Rels()) __builtin_prefetch(r.target.data());
  }
}

// The same for the first pass, which reads each symbol's name and props.
[[gnu::always_inline]] inline void collectPrefetchSymbol(const base::HugeVector<const Fact*>& facts, size_t i) {
  if (i + 16 < facts.size()) {
    const Fact* f = facts[i + 16];
    __builtin_prefetch(f->name.data());
    __builtin_prefetch(f->props.get());
  }
  if (i + 8 < facts.size()) {
    const Fact* f = facts[i + 8];
    if (const base::ValueMap* props = f->props.get(); props != nullptr && !props->empty()) {
      __builtin_prefetch(&*props->begin());
    }
  }
}

struct collectByKind {
  base::HugeVector<const Fact*> symbols, modules, routes, testRefs, fileRefs, dependencies, associations;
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
    } else if (kind == "association") {
      out.associations.push_back(&f);
    }
  }
  return out;
}

// What one symbol fact's relations tell of its input, to be merged into
// it in store order: its first package, and flags a fact sets.
struct collectRelationNote {
  uint32_t input = 0;
  const base::Str* package = nullptr;
  bool usageOut = false;
  bool frameworkReg = false;
  bool outsideBase = false;
};

// Kept facts per range of the relations pass, and per window of ranges
// read before the adder takes their references.
constexpr size_t kRelationsPerRange = 4096;
constexpr size_t kRelationsPerWindow = 16 * kRelationsPerRange;

// The symbols' relations: their references, and what they tell of the
// symbol (its package, whether it uses anything, whether it extends a type
// from outside, its supertypes). Read in ranges on the workers, each range
// listing its references, supertypes and notes in store order; they are
// handed to the adder and merged into the inputs in that order.
void collectSymbolRelations(collected& out, const base::HugeVector<const Fact*>& kept,
                            const base::HugeVector<refSource>& keptSources, const collectSubclassHooks& subclassHooks,
                            refAdder& adder, std::vector<supertypeEdge>& supertypes) {
  // The names the store's types are declared under, to tell a base type
  // of the repository from one outside it: worked out when the first base
  // is met, from every symbol that is no function, method or value.
  std::unordered_set<std::string_view> declared;
  std::once_flag declaredOnce;
  const auto isDeclared = [&](std::string_view base) {
    std::call_once(declaredOnce, [&] {
      for (const symInput& in : out.inputs) {
        const std::string_view kind = in.Kind.view();
        if (kind == "function" || kind == "method" || kind == "variable" || kind == "constant") continue;
        declared.insert(baseSimpleName(bareName(in.Name.view())));
      }
    });
    return declared.contains(base);
  };
  struct rangeFindings {
    explicit rangeFindings(const refIndex& index) : refs(index) {}
    refBatch refs;
    std::vector<supertypeEdge> supertypes;
    std::vector<collectRelationNote> notes;
  };
  const base::HugeVector<symInput>& inputs = out.inputs;
  // A window of facts at a time, so that the references waiting for the
  // adder stay about as many as its own batches hold.
  for (size_t window = 0; window < kept.size(); window += kRelationsPerWindow) {
    const size_t windowEnd = std::min(kept.size(), window + kRelationsPerWindow);
    std::vector<std::optional<rangeFindings>> parts((windowEnd - window + kRelationsPerRange - 1) / kRelationsPerRange);
    parallel::ForEachChunk(windowEnd - window, kRelationsPerRange, [&](size_t begin, size_t end) {
      rangeFindings& part = parts[begin / kRelationsPerRange].emplace(out.index);
      collectRelationKinds relKinds;
      for (size_t i = window + begin; i < window + end; ++i) {
        collectPrefetchAhead(kept, i);
        const refSource source = keptSources[i];
        const symInput& in = inputs[source.id];
        // A type declared inside another (Api::V1::UsersController in module
        // Api::V1) needs every declaration it is nested in: removing one would
        // remove it.
        if (in.Kind == "class" || in.Kind == "interface" || in.Kind == "struct") {
          const std::string_view name = in.Name.view();
          for (size_t at = name.find("::"); at != std::string_view::npos && at > 0; at = name.find("::", at + 2)) {
            part.refs.add(name.substr(0, at), source);
          }
        }
        collectRelationNote note{source.id};
        for (const facts::Relation& r : kept[i]->Rels()) {
          const auto meaning = relKinds.of(r.kind);
          if (meaning == collectRelationKinds::Declares) {
            // The first that names one: an empty target leaves the package
            // to a later relation, as it leaves the input's empty.
            if (note.package == nullptr || note.package->empty()) note.package = &r.target;
          } else if (meaning == collectRelationKinds::Usage) {
            note.usageOut = true;
            collectAddTarget(part.refs, r.target.view(), source, true, true);
            // A Ruby class that adds or registers itself from its body
            // (add 'bool', register :json) is in a registry's hands.
            if (collectIsSelfRegistration(r.target.view()) && in.Language == "ruby" && in.Kind == "class" &&
                r.kind == "calls") {
              note.frameworkReg = true;
            }
            if (r.kind != "implements") continue;
            // A class whose base registers its subclasses is registered too.
            if (subclassHooks.any() && !note.frameworkReg && subclassHooks.registers(in, r.target.view())) {
              note.frameworkReg = true;
            }
            if (declaresMembers(in.Kind.view())) part.supertypes.push_back(supertypeEdge{source.id, r.target.view()});
            if (!note.outsideBase) {
              const std::string_view base = baseSimpleName(r.target.view());
              note.outsideBase = !base.empty() && !isCoreBase(base) && !isDeclared(base);
            }
          }
        }
        if (note.package != nullptr || note.usageOut || note.frameworkReg || note.outsideBase) {
          part.notes.push_back(note);
        }
      }
    });
    for (std::optional<rangeFindings>& part : parts) {
      adder.add(part->refs);
      supertypes.insert(supertypes.end(), part->supertypes.begin(), part->supertypes.end());
      for (const collectRelationNote& note : part->notes) {
        symInput& in = out.inputs[note.input];
        if (note.package != nullptr && in.Package.empty()) in.Package = *note.package;
        in.UsageOut = in.UsageOut || note.usageOut;
        in.FrameworkReg = in.FrameworkReg || note.frameworkReg;
        in.OutsideBase = in.OutsideBase || note.outsideBase;
      }
      part.reset();
    }
  }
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
  for (uint32_t k = c.keyBegin[i]; k < c.keyBegin[i + 1]; ++k) {
    const refSummary* s = c.index.at(c.keys[k]);
    if (s != nullptr && s->referenced(static_cast<uint32_t>(i))) return true;
  }
  return false;
}

bool referencedByOther(const refIndex& index, const refSources& sources, const symInput& in) {
  // A name that is no source can only be referenced by others.
  const uint32_t self = sources.find(in.Name.view());
  bool referenced = false;
  eachLookupKey(in, [&](std::string_view key) {
    const refSummary* s = referenced ? nullptr : index.find(key);
    if (s != nullptr && s->referenced(self)) referenced = true;
  });
  return referenced;
}

collected collect(const facts::Store& store) { return collect(store, {}); }

collected collectAnnotationTypes(const facts::Store& store) {
  collected out;
  out.facts = store.FactsRef();
  const facts::FactList& list = out.facts;
  // A symbol fact that counts: one outside generated files.
  const auto counts = [](const Fact& f) { return f.kind == "symbol" && !mcputil::IsGeneratedPath(f.file.view()); };
  const auto names = findInOrder<std::string_view>(
      list.size(), kSymbolsPerRange, [&](size_t begin, size_t end, std::vector<std::string_view>& found) {
        for (size_t i = begin; i < end; ++i) {
          const Fact& f = list[i];
          const base::Value* v = f.Prop("annotation_class");
          if (v != nullptr && v->as_bool() != nullptr && *v->as_bool() && counts(f)) found.push_back(f.name.view());
        }
      });
  if (names.empty()) return out;
  const std::unordered_set<std::string_view> wanted(names.begin(), names.end());
  // Every fact of those names, in store order, merged into its name's
  // input as collect merges it.
  const auto facts = findInOrder<const Fact*>(
      list.size(), kSymbolsPerRange, [&](size_t begin, size_t end, std::vector<const Fact*>& found) {
        for (size_t i = begin; i < end; ++i) {
          const Fact& f = list[i];
          if (wanted.contains(f.name.view()) && counts(f)) found.push_back(&f);
        }
      });
  const localInertAnnotations none;
  std::unordered_map<std::string_view, uint32_t> inputOf;
  for (const Fact* f : facts) {
    const auto [it, fresh] = inputOf.try_emplace(f->name.view(), static_cast<uint32_t>(out.inputs.size()));
    if (fresh) out.inputs.emplace_back();
    collectMergeFact(out.inputs[it->second], *f, fresh, none);
  }
  return out;
}

collected collect(const facts::Store& store, std::span<const std::string> inertMarkers) {
  collected out;
  out.facts = store.FactsRef();
  const collectByKind kinds = collectSortByKind(out.facts);
  // The repository's own annotation types that register nothing: those a
  // run names and those the facts already mark.
  localInertAnnotations markers;
  for (const std::string& name : inertMarkers) markers.insert(name);
  const auto marked = findInOrder<std::string_view>(
      kinds.symbols.size(), kSymbolsPerRange, [&](size_t begin, size_t end, std::vector<std::string_view>& found) {
        for (size_t i = begin; i < end; ++i) {
          const Fact* f = kinds.symbols[i];
          const base::Value* v = f->Prop(kInertMarkerPropName);
          if (v != nullptr && v->as_bool() != nullptr && *v->as_bool()) found.push_back(baseSimpleName(f->name.view()));
        }
      });
  markers.insert(marked.begin(), marked.end());
  refIndex& index = out.index;
  refSources& sources = out.sources;

  collectRelationKinds relKinds;
  out.inputs.reserve(kinds.symbols.size());
  sources.reserve(kinds.symbols.size() + kinds.modules.size() + kinds.routes.size());
  // The symbols' own facts first, so that every name the finder will look
  // up is known before the first reference is counted. A symbol's name is
  // entered as a source with its input, so input i is source i.
  base::HugeVector<const Fact*> kept;
  base::HugeVector<refSource> keptSources;
  kept.reserve(kinds.symbols.size());
  keptSources.reserve(kinds.symbols.size());
  // Whether the dead-methods explainer may claim a symbol: it is asked only
  // then, since it reads the whole store.
  bool claimable = false;
  // The keys each new input will be looked up under, while its name is at
  // hand. An input whose kind a later fact of its name makes "method" gains
  // keys: those are listed again once every fact is read.
  base::HugeVector<refKey> pending;
  pending.reserve(kinds.symbols.size() + kinds.symbols.size() / 4);
  out.keyBegin.reserve(kinds.symbols.size() + 1);
  std::vector<uint32_t> becameMethods;
  // Whether each symbol fact's file is generated, whether the dead-methods
  // explainer may claim it, the hash of its name: read on the workers.
  struct symbolNote {
    uint32_t hash = 0;
    bool generated = false;
    bool mayClaim = false;
  };
  base::HugeVector<symbolNote> notes(kinds.symbols.size());
  parallel::ForEachRange(kinds.symbols.size(), kSymbolsPerRange, [&](size_t begin, size_t end) {
    // The facts of one file come together: its path is judged once.
    const base::Str* lastFile = nullptr;
    bool lastGenerated = false;
    for (size_t i = begin; i < end; ++i) {
      if (i + 16 < end) __builtin_prefetch(kinds.symbols[i + 16]->name.data());
      const Fact* f = kinds.symbols[i];
      symbolNote& note = notes[i];
      if (lastFile == nullptr || f->file != *lastFile) {
        lastFile = &f->file;
        lastGenerated = mcputil::IsGeneratedPath(f->file.view());
      }
      note.generated = lastGenerated;
      note.mayClaim = explainers::deadmethods::MayClaim(*f);
      if (!note.generated) note.hash = refSources::hashOf(f->name.view());
    }
  });
  // The names in store order: a name's first fact makes its source and
  // input, in the order of first appearance.
  constexpr size_t kSlotAhead = 8;
  for (size_t i = 0; i < kinds.symbols.size(); ++i) {
    if (i + kSlotAhead < notes.size()) sources.prefetch(notes[i + kSlotAhead].hash);
    if (i + kSlotAhead / 2 < kinds.symbols.size()) __builtin_prefetch(kinds.symbols[i + kSlotAhead / 2]->name.data());
    const symbolNote& note = notes[i];
    claimable = claimable || note.mayClaim;
    if (note.generated) continue;
    const Fact* f = kinds.symbols[i];
    bool fresh = false;
    kept.push_back(f);
    keptSources.push_back(sources.add(f->name, note.hash, fresh));
  }
  base::HugeVector<symbolNote>().swap(notes);
  // The dead-methods explainer reads the store alone, and nothing below
  // reads what it claims: it works on a thread of its own meanwhile, and its
  // answer is taken last.
  std::future<std::set<std::string, std::less<>>> claimed;
  if (claimable) {
    claimed = std::async(std::launch::async, [&store] { return explainers::deadmethods::ClaimedSymbols(store); });
  }
  collectInputs(out, kept, keptSources, markers, pending, becameMethods);
  if (!becameMethods.empty()) collectRependKeys(out, pending, becameMethods);
  collectWantCandidates(out, pending);
  base::HugeVector<refKey>().swap(pending);

  const collectSubclassHooks subclassHooks(out.inputs);

  refAdder adder(index);
  std::vector<supertypeEdge> supertypes;
  collectSymbolRelations(out, kept, keptSources, subclassHooks, adder, supertypes);

  markOverrides(out.inputs, supertypes);
  out.supertypes = std::move(supertypes);
  markMembersOfRegisteredInterfaces(out.inputs);

  std::vector<refSource> moduleSources;
  moduleSources.reserve(kinds.modules.size());
  for (const Fact* f : kinds.modules) {
    moduleSources.push_back(sources.add(f->name));
    for (const facts::Relation& r : f->Rels()) {
      if (relKinds.usage(r.kind)) collectAddTarget(adder, r.target.view(), moduleSources.back(), false, false);
    }
  }
  for (const Fact* f : kinds.routes) {
    const std::string_view handler = f->PropString("handler").view();
    const facts::RelationList& handlers = f->Rels();
    const bool bound = std::any_of(handlers.begin(), handlers.end(),
                                   [](const facts::Relation& r) { return r.kind == "handled_by"; });
    if (handler.empty() && !bound) continue;
    const refSource source = sources.add(f->name);
    if (!handler.empty()) collectAddHandler(adder, handler, source);
    for (const facts::Relation& r : handlers) {
      if (r.kind != "handled_by") continue;
      adder.add(r.target.view(), source);
      // The class of a routed action is in use, whatever separator the
      // language writes between them (Ruby's "#", PHP's "::").
      collectAddTarget(adder, collectOwnerOf(r.target.view()), source, false, false);
    }
  }
  // A model reached through an association (has_many :comments) is in
  // use: the association names its class.
  for (const Fact* f : kinds.associations) {
    const std::string_view target = f->PropString("target").view();
    if (target.empty()) continue;
    const refSource source = sources.add(f->name);
    adder.add(target, source);
    if (const size_t colons = target.rfind("::"); colons != std::string_view::npos && colons > 0) {
      adder.add(target.substr(colons + 2), source);
    }
  }
  // File-level code (top-level statements, a test's body) uses what it
  // calls, names, instantiates, injects or implements.
  for (const auto* list : {&kinds.testRefs, &kinds.fileRefs}) {
    for (const Fact* f : *list) {
      const refSource source = sources.add(f->name);
      for (const facts::Relation& r : f->Rels()) {
        if (relKinds.usage(r.kind)) collectAddTarget(adder, r.target.view(), source, true, true);
      }
    }
  }
  for (size_t i = 0; i < kinds.modules.size(); ++i) {
    for (const facts::Relation& r : kinds.modules[i]->Rels()) {
      if (relKinds.usage(r.kind)) collectAddTarget(adder, r.target.view(), moduleSources[i], true, true);
    }
  }
  adder.flush();
  foldMemberUseIntoOwner(out);

  for (const Fact* f : kinds.dependencies) {
    // Most dependencies add nothing: their name is entered as a source
    // only when one does.
    std::optional<refSource> source;
    const auto add = [&](std::string_view key) {
      if (!source) source = sources.add(f->name);
      index.add(key, *source);
    };
    collectEachListText(*f, "reexports", add);
    for (const facts::Relation& r : f->Rels()) {
      if (r.kind == "implements") {
        add(r.target.view());
        add(collectShortName(r.target.view()));
      }
    }
  }

  // Methods named by a dispatch whose name is built around a value
  // (send("export_#{f}"), send("#{name}_from_params")).
  explainers::deadmethods::affixSet prefixes, suffixes;
  for (const Fact* f : kinds.fileRefs) {
    collectEachListText(*f, "dynamic_send_prefixes", [&](std::string_view p) { prefixes.add(p); });
    collectEachListText(*f, "dynamic_send_suffixes", [&](std::string_view s) { suffixes.add(s); });
  }
  if (!prefixes.empty() || !suffixes.empty()) {
    const refSource dispatch = sources.add(DynamicDispatchSource());
    // Which functions and methods a dispatch names is asked on the workers;
    // their names are added in input order.
    const std::vector<uint32_t> dispatched = findInOrder<uint32_t>(
        out.inputs.size(), kSymbolsPerRange, [&](size_t begin, size_t end, std::vector<uint32_t>& found) {
          for (size_t i = begin; i < end; ++i) {
            const symInput& in = out.inputs[i];
            if (in.Kind != "function" && in.Kind != "method") continue;
            const std::string_view bare = bareName(in.Name.view());
            if (prefixes.startsOf(bare) || suffixes.endsOf(bare)) found.push_back(static_cast<uint32_t>(i));
          }
        });
    for (const uint32_t i : dispatched) index.add(bareName(out.inputs[i].Name.view()), dispatch);
  }
  if (claimed.valid()) {
    const auto names = claimed.get();
    if (!names.empty()) {
      for (symInput& in : out.inputs) in.Claimed = names.contains(in.Name.view());
    }
  }
  return out;
}

}  // namespace tarvo::orphans
