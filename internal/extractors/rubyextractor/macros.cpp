// Class-body macros of Ruby classes and modules, and the call-argument
// readers they share with the route, Grape and association walkers.
//
// A macro turns into `calls` relations on the enclosing class or module (so
// callbacks and delegated methods do not look dead), into symbol facts
// (attributes, model scopes) or into dependency facts (mixins, requires,
// associations, specification files).
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "internal/extractors/rubyextractor/associations.h"
#include "internal/extractors/rubyextractor/macros.h"
#include "internal/extractors/rubyextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/railsnames/railsnames.h"

namespace tarvo::rubyextractor {
namespace {

using macrosNameSet = std::unordered_set<std::string_view>;

// Callbacks and validations whose symbol arguments name methods of the class.
const macrosNameSet& macrosCallbacks() {
  // Built on the first call and shared afterwards. The views point at string literals, which live
  // as long as the program, so the set holds no dangling text.
  static const macrosNameSet set = {
      "before_action",       "after_action",         "around_action",        "append_before_action",
      "prepend_before_action", "skip_before_action", "skip_after_action",    "skip_around_action",
      "before_save",         "after_save",           "around_save",          "before_create",
      "after_create",        "around_create",        "before_update",        "after_update",
      "around_update",       "before_destroy",       "after_destroy",        "around_destroy",
      "before_validation",   "after_validation",     "after_commit",         "after_rollback",
      "after_initialize",    "after_create_commit",  "after_update_commit",  "after_destroy_commit",
      "after_save_commit",   "before_commit",        "after_find",           "after_touch",
      "validate",
  };
  return set;
}

// Macros whose options (and, for some, symbol arguments) name methods.
const macrosNameSet& macrosOptionMacros() {
  static const macrosNameSet set = {"field", "helper_method", "rescue_from", "validates", "alias_method"};
  return set;
}

// Serializer declarations: each named attribute is read through a method
// and an include_<name>? predicate.
const macrosNameSet& macrosSerializerMacros() {
  // Consulted only for a serializer scope. The association names also occur in models, where
  // handleBodyCall treats them as dependencies instead.
  static const macrosNameSet set = {"attributes", "attribute", "has_one", "has_many", "belongs_to",
                                    "has_and_belongs_to_many"};
  return set;
}

const macrosNameSet& macrosPreloadMethods() {
  static const macrosNameSet set = {"includes", "preload", "eager_load"};
  return set;
}

// Drops one leading colon, so ":user" becomes "user". The result is a view into the same text and
// must not outlive it.
std::string_view macrosChopColon(std::string_view text) {
  if (!text.empty() && text.front() == ':') text.remove_prefix(1);
  return text;
}

// The text of the string's first "string_content" child, and whether it
// has one.
bool macrosStringContent(TSNode str, std::string_view src, std::string& out) {
  // When there is no such child, out keeps its old value, so callers test the result or start from
  // an empty string. For "a#{x}b" only the leading "a" is returned.
  const auto& kinds = rubyKinds();
  for (TSNode c : tsutil::Children(str)) {
    if (kinds.Of(c) == "string_content") {
      out = std::string(nodeText(c, src));
      return true;
    }
  }
  return false;
}

bool macrosHasInterpolation(TSNode str) {
  const auto& kinds = rubyKinds();
  for (TSNode c : tsutil::Children(str)) {
    if (kinds.Of(c) == "interpolation") return true;
  }
  return false;
}

bool macrosIsAssociation(std::string_view n) {
  return n == "has_one" || n == "has_many" || n == "belongs_to" || n == "has_and_belongs_to_many";
}

// The argument lists of the with_options calls whose blocks hold the call,
// innermost first, up to the class or module around it.
std::vector<TSNode> macrosWithOptions(TSNode call, std::string_view src) {
  std::vector<TSNode> out;
  for (TSNode cur = ts_node_parent(call); !ts_node_is_null(cur); cur = ts_node_parent(cur)) {
    const std::string_view kind = kindOf(cur);
    // Options given outside the enclosing class do not reach its associations, so the climb ends
    // at the first class, module or singleton class.
    if (kind == "class" || kind == "module" || kind == "singleton_class") break;
    if (kind != "call" || nodeText(rubyField(cur, "method"), src) != "with_options") continue;
    TSNode args = rubyField(cur, "arguments");
    if (!ts_node_is_null(args) && !ts_node_is_null(rubyField(cur, "block"))) {
      out.push_back(args);
    }
  }
  return out;
}

// The class an association depends on: the association pass's target, so
// class_name: and source_type: name it here too. A polymorphic association
// has none; a through association names the class of its source: when it
// has one, else the class its own name implies.
std::string macrosAssociationTarget(TSNode call, std::string_view macro, std::string_view assoc, TSNode args,
                                    std::string_view src) {
  // The enclosing with_options arguments go in along with the call's own, so an option set there
  // counts as if written on the association itself.
  for (const modelAssociation& a : readAssociations(macro, args, macrosWithOptions(call, src), src)) {
    if (a.name != assoc) continue;
    if (a.polymorphic) return "";
    if (!a.target.empty()) return a.target;
    // through: with source: names the association of the through model
    // that leads to the class (source: :user is User).
    if (!a.source.empty()) return railsnames::snakeToCamel(railsnames::singularize(a.source));
    // A matched association without a target or source falls back to its own name, the same path
    // as when no entry matches.
    break;
  }
  // The collection macros take a plural name, so has_many :order_items is first cut to order_item
  // and gives OrderItem, while belongs_to :order_item is converted as it stands.
  const bool plural = macro == "has_many" || macro == "has_and_belongs_to_many";
  return railsnames::snakeToCamel(plural ? railsnames::singularize(assoc) : assoc);
}

}  // namespace

// Adds a calls relation from the innermost scope's symbol fact to the target. Does nothing for an
// empty target, outside any scope, or when the scope has no valid fact index. A target already
// present is not added twice, so a method named by several macros gets one relation.
void rubyWalker::addOwnerCall(std::string_view target) {
  if (target.empty()) return;
  const rubyScope* scope = innermost();
  if (scope == nullptr || scope->symFactIdx < 0 || static_cast<size_t>(scope->symFactIdx) >= facts.size()) return;
  // The scope keeps an index, not a pointer, because facts grows and may move its elements. This
  // reference is valid only until the next push_back.
  facts::Fact& owner = facts[static_cast<size_t>(scope->symFactIdx)];
  if (owner.HasRelation("calls", target)) return;
  owner.AddRelation("calls", facts::Str(target));
}

// Sorts a call in a class or module body by its method name. The first matching branch handles it
// and returns, so the order of branches matters where a name fits two of them; a name that fits
// none leaves facts unchanged.
void rubyWalker::handleBodyCall(TSNode call) {
  // A macro is called on the implicit self. With an explicit receiver, as in Foo.include(Bar), the
  // call concerns another object and must not be credited to this class.
  if (!ts_node_is_null(rubyField(call, "receiver"))) return;
  const std::string_view n = nodeText(rubyField(call, "method"), src);
  if (n.empty()) return;
  TSNode args = rubyField(call, "arguments");
  const rubyScope* scope = innermost();
  const bool hasOwner =
      scope != nullptr && scope->symFactIdx >= 0 && static_cast<size_t>(scope->symFactIdx) < facts.size();

  // Builds a fact positioned at the call but does not store it. Each branch adds its properties
  // and relations first and then pushes it.
  auto newFact = [&](std::string_view kind, std::string name) {
    facts::Fact f;
    f.kind = facts::Str(kind);
    f.name = facts::Str(name);
    f.file = facts::Str(file);
    setPosition(f, call);
    return f;
  };
  // S, or D when S is empty, joined to the rest.
  auto scopedOrDir = [&](std::string_view sep, std::string_view rest) {
    // With scope User, separator "#" and rest "email" this gives "User#email". With no scope and
    // dir "app/models" it gives "app/models#email".
    std::string s = scopeQual();
    if (s.empty()) s = dir;
    s += sep;
    s += rest;
    return s;
  };

  if (macrosCallbacks().count(n)) {
    if (!hasOwner) return;
    for (const auto& name : symbolArgs(args, src)) addOwnerCall(name);
    // before_action :auth, if: :admin? yields calls to both auth and admin?. Values of other
    // options, such as only: :show, name no method of the class and are left out.
    for (const auto& name : symbolOptionArgs(args, src, {"if", "unless"})) addOwnerCall(name);
    return;
  }
  if (macrosOptionMacros().count(n)) {
    if (!hasOwner) return;
    // The with key serves rescue_from, whose handler is named as with: :not_found. For validates,
    // only these options count, since its plain symbols are attributes.
    StringList names = symbolOptionArgs(args, src, {"if", "unless", "with"});
    if (n == "alias_method") {
      StringList syms = symbolArgs(args, src);
      // alias_method takes the new name first and the existing method second, so only the second
      // symbol is a use of a method.
      if (syms.size() == 2) names.push_back(syms[1]);
    } else if (n == "helper_method" || n == "field") {
      for (auto& s : symbolArgs(args, src)) names.push_back(std::move(s));
    }
    for (const auto& name : names) addOwnerCall(name);
    return;
  }
  if (n == "delegate") {
    if (!hasOwner) return;
    // In delegate :name, to: :account only name is added, because symbolArgs does not look inside
    // option pairs.
    for (const auto& name : symbolArgs(args, src)) addOwnerCall(name);
    return;
  }
  // Must stay ahead of the association branch, which shares has_many and its kin. In a serializer,
  // attribute :email adds calls to email and include_email?.
  if (hasOwner && scope->isSerializer && macrosSerializerMacros().count(n)) {
    for (const auto& name : symbolArgs(args, src)) {
      addOwnerCall(name);
      addOwnerCall("include_" + name + "?");
    }
    return;
  }
  if (n == "scope" && scope != nullptr && scope->isModel) {
    StringList syms = symbolArgs(args, src);
    if (syms.empty()) return;
    facts::Fact f = newFact("symbol", "scope:" + syms.front());
    f.SetProp("symbol_kind", "function");
    f.SetProp("language", "ruby");
    f.SetProp("scope", true);
    f.SetProp("model", scope->name);
    // The scope's lambda is among the arguments, so scope :recent, -> { includes(:author) } gives
    // the fact "scope:recent" with author in preloads. The property is left off when nothing is
    // preloaded.
    StringList preloads = preloadsIn(args, src);
    if (!preloads.empty()) f.SetProp("preloads", base::StringList(preloads.begin(), preloads.end()));
    facts.push_back(std::move(f));
    return;
  }
  if (n == "include" || n == "extend" || n == "prepend") {
    // Every constant argument is mixed in: `include A, B` uses both.
    for (const auto& mixin : constArgs(args, src)) {
      // Extending this module only turns the enclosing module into a concern, so it makes no
      // dependency fact. Other constants in the same call are still handled.
      if (mixin == "ActiveSupport::Concern") continue;
      if (rails && hasOwner) {
        // Re-read the owner each time: facts may have grown.
        facts::Fact& owner = facts[static_cast<size_t>(scope->symFactIdx)];
        // The first mixin that implies a component decides it; a value already on the owner is not
        // overwritten by later ones.
        if (owner.Prop("rails_component") == nullptr) {
          std::string component = railsComponent("", "", StringList{mixin}, file);
          if (!component.empty()) owner.SetProp("rails_component", component);
        }
      }
      facts::Fact f = newFact("dependency", scopedOrDir(" -> ", mixin));
      f.SetProp("language", "ruby");
      f.SetProp("mixin_kind", n);
      f.AddRelation("implements", facts::Str(mixin));
      facts.push_back(std::move(f));
    }
    return;
  }
  if (n == "require" || n == "require_relative") {
    std::string path = firstStringArg(args, src);
    if (path.empty()) return;
    // The name is built from the directory even inside a class, unlike mixins. The path is kept as
    // written, and a relative one is only flagged, not resolved.
    facts::Fact f = newFact("dependency", dir + " -> " + path);
    f.SetProp("language", "ruby");
    if (n == "require_relative") f.SetProp("require_relative", true);
    f.AddRelation("imports", facts::Str(path));
    facts.push_back(std::move(f));
    return;
  }
  if (n == "openapi_spec_path") {
    std::string path = firstStringArg(args, src);
    if (path.empty()) return;
    facts::Fact f = newFact("dependency", scopedOrDir(" -> ", path));
    f.SetProp("language", "ruby");
    f.SetProp("type", "openapi_spec");
    f.SetProp("spec_file", path);
    f.AddRelation("depends_on", facts::Str(path));
    facts.push_back(std::move(f));
    return;
  }
  if (macrosIsAssociation(n) && scope != nullptr && scope->isModel) {
    StringList syms = symbolArgs(args, src);
    if (syms.empty()) return;
    const std::string& assoc = syms.front();
    // The name carries the file, as in "app/models/user.rb:has_many :posts", so equal associations
    // in different files stay distinct.
    facts::Fact f = newFact("dependency", file + ":" + std::string(n) + " :" + assoc);
    f.SetProp("language", "ruby");
    f.SetProp("association_kind", n);
    f.SetProp("association", assoc);
    const std::string target = macrosAssociationTarget(call, n, assoc, args, src);
    // A polymorphic association has no single class, so its fact is stored without a depends_on
    // relation.
    if (!target.empty()) f.AddRelation("depends_on", facts::Str(target));
    facts.push_back(std::move(f));
    return;
  }
  if (n == "attr_reader" || n == "attr_writer" || n == "attr_accessor") {
    // Cuts the five characters of "attr_", leaving reader, writer or accessor.
    const std::string_view attrKind = n.substr(5);
    const bool exported = exportedHere();
    for (const auto& attr : symbolArgs(args, src)) {
      facts::Fact f = newFact("symbol", scopedOrDir("#", attr));
      f.SetProp("symbol_kind", "variable");
      f.SetProp("exported", exported);
      f.SetProp("language", "ruby");
      f.SetProp("attr_kind", attrKind);
      f.AddRelation("declares", facts::Str(dir));
      facts.push_back(std::move(f));
    }
    return;
  }
}

// Collects the symbol values of pairs whose key is in keys, given without colons. Values of other
// kinds, such as lambdas, are passed over.
StringList symbolOptionArgs(TSNode node, std::string_view src, const std::vector<std::string_view>& keys) {
  StringList out;
  const auto& kinds = rubyKinds();
  tsutil::Preorder(node, [&](TSNode cur) {
    if (kinds.Of(cur) != "pair") return tsutil::Visit::kDescend;
    TSNode key = rubyField(cur, "key");
    TSNode value = rubyField(cur, "value");
    if (!ts_node_is_null(key) && !ts_node_is_null(value) && kinds.Of(value) == "simple_symbol") {
      std::string_view k = nodeText(key, src);
      // The key's text may end in a colon, as in "if:", while the caller's keys do not, so it is
      // cut before the comparison.
      if (!k.empty() && k.back() == ':') k.remove_suffix(1);
      if (std::find(keys.begin(), keys.end(), k) != keys.end()) {
        out.emplace_back(macrosChopColon(nodeText(value, src)));
      }
    }
    // A pair's inside is not searched, so a hash given as an option's value does not contribute
    // its own keys.
    return tsutil::Visit::kSkipChildren;
  });
  return out;
}

// Visits the whole subtree, so chained and nested calls are all found. Duplicates are dropped and
// the result is sorted, which makes it independent of the order in the source.
StringList preloadsIn(TSNode node, std::string_view src) {
  StringList out;
  StringSet seen;
  const auto& kinds = rubyKinds();
  tsutil::Preorder(node, [&](TSNode cur) {
    if (kinds.Of(cur) == "call" &&
        macrosPreloadMethods().count(nodeText(rubyField(cur, "method"), src))) {
      for (auto& name : symbolNamesIn(rubyField(cur, "arguments"), src)) {
        // The set takes its own copy before the name is moved into out, so the order of these two
        // steps matters.
        if (seen.insert(name).second) out.push_back(std::move(name));
      }
    }
    return tsutil::Visit::kDescend;
  });
  std::sort(out.begin(), out.end());
  return out;
}

// Takes the first string in preorder at any depth, so a string nested in another call counts. The
// search ends there even if that string has no content, and the result is then empty.
std::string firstStringArg(TSNode node, std::string_view src) {
  std::string out;
  const auto& kinds = rubyKinds();
  tsutil::Preorder(node, [&](TSNode cur) {
    if (kinds.Of(cur) != "string") return tsutil::Visit::kDescend;
    macrosStringContent(cur, src, out);
    return tsutil::Visit::kStop;
  });
  return out;
}

std::string firstConstArg(TSNode args, std::string_view src) {
  StringList all = constArgs(args, src);
  return all.empty() ? std::string() : std::move(all.front());
}

// Looks at direct children only, so constants inside options or nested calls are ignored. A scoped
// name is kept whole, as in "Admin::Audit".
StringList constArgs(TSNode args, std::string_view src) {
  StringList out;
  if (ts_node_is_null(args)) return out;
  const auto& kinds = rubyKinds();
  for (TSNode c : tsutil::Children(args)) {
    const std::string_view k = kinds.Of(c);
    if (k == "constant" || k == "scope_resolution") out.emplace_back(nodeText(c, src));
  }
  return out;
}

// Returns only direct symbol arguments, in source order and without the colon. Symbols within
// option pairs are excluded, which lets callers treat the result as names and read options through
// symbolOptionArgs.
StringList symbolArgs(TSNode args, std::string_view src) {
  StringList out;
  if (ts_node_is_null(args)) return out;
  const auto& kinds = rubyKinds();
  for (TSNode c : tsutil::Children(args)) {
    if (kinds.Of(c) == "simple_symbol") out.emplace_back(macrosChopColon(nodeText(c, src)));
  }
  return out;
}

// Returns the first argument that can serve as a path: a string, a symbol, or the string key of a
// pair, so get "/users" => "users#index" gives "/users". With partial set, an interpolated string
// yields an empty result and true in *partial. The flag is never cleared here, so the caller must
// start it at false.
std::string firstPositionalPath(TSNode args, std::string_view src, bool* partial) {
  if (ts_node_is_null(args)) return {};
  const auto& kinds = rubyKinds();
  std::string out;
  for (TSNode c : tsutil::Children(args)) {
    const std::string_view k = kinds.Of(c);
    if (k == "string") {
      if (partial != nullptr && macrosHasInterpolation(c)) {
        *partial = true;
        return {};
      }
      // A string without content does not end the search; the next argument is tried.
      if (macrosStringContent(c, src, out)) return out;
    } else if (k == "simple_symbol") {
      return std::string(macrosChopColon(nodeText(c, src)));
    } else if (k == "pair") {
      TSNode key = rubyField(c, "key");
      // Options such as to: "users#index" have a symbol key and are skipped, so their values are
      // not mistaken for the path.
      if (kinds.Of(key) == "string" && macrosStringContent(key, src, out)) return out;
    }
  }
  return {};
}

// Tells whether a symbol comes before any string or string-keyed pair among the direct arguments.
// Other arguments, including symbol-keyed options, do not decide; if nothing does, the answer is
// false.
bool firstPositionalIsSymbol(TSNode args) {
  if (ts_node_is_null(args)) return false;
  const auto& kinds = rubyKinds();
  for (TSNode c : tsutil::Children(args)) {
    const std::string_view k = kinds.Of(c);
    if (k == "string") return false;
    if (k == "simple_symbol") return true;
    if (k == "pair" && kinds.Of(rubyField(c, "key")) == "string") return false;
  }
  return false;
}

}  // namespace tarvo::rubyextractor
