// The Ember pass over one parsed script file: component, service, model and
// resolver-folder marks on the file's symbols, "calls" edges from a
// component to what its template uses, ember-data storage facts, and the
// symbol of a .gts/.gjs template that belongs to no declaration.
#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <utility>

#include "internal/base/path.h"
#include "internal/extractors/tsextractor/ember.h"
#include "internal/extractors/tsextractor/service_nodes.h"
#include "internal/extractors/tsextractor/walk.h"
#include "internal/extractors/tsextractor/webroles.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::tsextractor {
namespace {

using svcnodes::fieldOf;
using svcnodes::firstChildOfKind;
using svcnodes::isKind;

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kEmberDataRoleFolders = {
    {{"adapters", "adapter"}, {"serializers", "serializer"}, {"transforms", "transform"}}};
// The three data folders are listed here as well, so a file under app/adapters/ gets both a data
// role and the framework_registered mark.
constexpr std::array<std::string_view, 7> kEmberResolverFolders = {
    "adapters", "serializers", "transforms", "initializers", "instance-initializers", "routes", "controllers"};

// "app" must be a whole path segment: app/routes/x.ts and packages/web/app/routes/x.ts match,
// myapp/routes/x.ts does not. The closing slash keeps out a file such as app/routes.ts.
bool underAppFolder(std::string_view path, std::string_view folder) {
  const std::string tail = "app/" + std::string(folder) + "/";
  return path.starts_with(tail) || path.find("/" + tail) != std::string_view::npos;
}

// std::unique removes only neighbouring repeats, so the sort has to come first.
std::vector<std::string> sortedUnique(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// The strings of a stored list prop; empty when absent or not a list.
std::vector<std::string> storedStrings(const facts::Fact& fact, std::string_view key) {
  std::vector<std::string> out;
  const base::Value* v = fact.Prop(key);
  if (v == nullptr) return out;
  // A list prop can be held as a string list or as a general value list; in the second form, items
  // that are not strings are skipped.
  if (const base::StringList* list = v->as_string_list()) {
    for (const base::Str& s : *list) out.emplace_back(s.view());
  } else if (const base::ValueList* values = v->as_list()) {
    for (const base::Value& item : *values) {
      if (const base::Str* s = item.as_string()) out.emplace_back(s->view());
    }
  }
  return out;
}

// The pointer leads into the given list and stays valid only until that list grows, so emberEnrich
// must not add to it while holding one.
facts::Fact* firstSymbolNamed(FactVec& facts, std::string_view name) {
  for (facts::Fact& f : facts) {
    if (f.kind == "symbol" && f.name.view() == name) return &f;
  }
  return nullptr;
}

// The per-call state of one file's enrichment.
struct EmberFile {
  // Borrowed from the caller and must outlive this object. The claimed flags run parallel to it
  // and need the same length.
  const std::vector<emberTemplateSegment>& segments;
  EmberBindings imports;
  litfold::Assignments constants;
  std::vector<bool> claimed;

  // The segments whose Start lies in [start, end), marked claimed.
  std::vector<emberTemplateSegment> claim(uint32_t start, uint32_t end) {
    std::vector<emberTemplateSegment> out;
    for (size_t i = 0; i < segments.size(); ++i) {
      // The start offset alone decides. Offsets are byte positions in the same source as the node
      // ranges passed in, with the end exclusive.
      if (segments[i].Start >= start && segments[i].Start < end) {
        claimed[i] = true;
        out.push_back(segments[i]);
      }
    }
    return out;
  }

  // A yielded Key=?Ident entry becomes Key=@symbol when Ident names one;
  // entries naming nothing are dropped.
  std::vector<std::string> resolveYieldHash(const std::vector<std::string>& entries) const {
    std::vector<std::string> out;
    for (const std::string& entry : entries) {
      const size_t q = entry.find("=?");
      if (q == std::string::npos) {
        out.push_back(entry);
        continue;
      }
      // With CardHeader known as app/ui.CardHeader, Header=?CardHeader becomes
      // Header=@app/ui.CardHeader; the offset of 2 skips the "=?".
      auto it = imports.importTargets.find(std::string_view(entry).substr(q + 2));
      if (it != imports.importTargets.end()) out.push_back(entry.substr(0, q) + "=@" + it->second);
    }
    return sortedUnique(std::move(out));
  }

  // Replaces the part before "#" with the symbol it names, so Card#Header becomes
  // app/ui.Card#Header. Unlike resolveYieldHash, it keeps an entry whose name is unknown as it
  // stands.
  std::vector<std::string> resolveContextual(const std::vector<std::string>& entries) const {
    std::vector<std::string> out;
    for (const std::string& entry : entries) {
      const size_t hash = entry.find('#');
      if (hash != std::string::npos) {
        auto it = imports.importTargets.find(std::string_view(entry).substr(0, hash));
        if (it != imports.importTargets.end()) {
          out.push_back(it->second + entry.substr(hash));
          continue;
        }
      }
      out.push_back(entry);
    }
    // Replacing names can change the order and make two entries equal, so the list is sorted
    // again.
    return sortedUnique(std::move(out));
  }

  void setDynamic(facts::Fact& fact, std::string_view text) const {
    emberDynamicInvocations dynamic = countDynamicInvocations(text, &constants);
    // A template without dynamic invocations leaves the fact without either prop, rather than with
    // a zero.
    if (dynamic.count < 1) return;
    fact.SetProp("ember_dynamic_count", dynamic.count);
    setEmberList(fact, "ember_dynamic_samples", dynamic.samples);
  }

  // The template props of the segments' text on the fact.
  void annotate(facts::Fact& fact, const std::vector<emberTemplateSegment>& held) const {
    const std::string text = joinedText(held);
    if (text.empty()) return;
    if (std::vector<std::string> literal = scanTypedLiteralInvocations(text, &constants); !literal.empty()) {
      // The new names are merged with the list the fact may already carry, so earlier entries
      // survive.
      setEmberList(fact, "ember_invocations", mergeSorted(storedStrings(fact, "ember_invocations"), literal));
    }
    setEmberList(fact, "ember_yield_hash", resolveYieldHash(scanEmberYieldHash(text)));
    setEmberList(fact, "ember_contextual", resolveContextual(scanEmberContextualUses(text)));
    setDynamic(fact, text);
  }

  // "calls" to each referenced symbol other than the fact itself, once.
  static void addCalls(facts::Fact& fact, const std::vector<std::string>& refs) {
    for (const std::string& ref : refs) {
      // Skips a component that uses itself and an edge that the fact already has, for example from
      // an ordinary call in its code.
      if (ref != fact.name.view() && !fact.HasRelation("calls", ref)) fact.AddRelation("calls", ref);
    }
  }

  static std::string joinedText(const std::vector<emberTemplateSegment>& held) {
    std::string text;
    for (const emberTemplateSegment& seg : held) {
      text += seg.Content;
      // The NUL byte separates the segments, so an identifier at the end of one cannot run into
      // the start of the next.
      text.push_back('\0');
    }
    return text;
  }

  static std::vector<std::string> routeLinks(const std::vector<emberTemplateSegment>& held) {
    std::vector<std::string> out;
    for (const emberTemplateSegment& seg : held) out = mergeSorted(std::move(out), scanEmberRouteLinks(seg.Content));
    return sortedUnique(std::move(out));
  }
};

void markComponent(facts::Fact& fact) {
  fact.SetProp("web_component", "component");
  fact.SetProp("framework", "ember");
}

}  // namespace

// Collects top-level const, let and var declarators whether or not they hold a template;
// emberEnrich finds that out by claiming segments within the value's range.
std::vector<emberBindingInfo> collectEmberTemplateBindings(const tsutil::KindTable& kinds, TSNode root,
                                                           std::string_view src) {
  std::vector<emberBindingInfo> out;
  tsForEachChild(root, [&](TSNode node) {
    if (isKind(kinds, node, "export_statement")) {
      if (TSNode decl = firstDeclChild(kinds, node); !ts_node_is_null(decl)) node = decl;
    }
    if (!isKind(kinds, node, "lexical_declaration") && !isKind(kinds, node, "variable_declaration")) return;
    tsForEachChild(node, [&](TSNode declarator) {
      if (!isKind(kinds, declarator, "variable_declarator")) return;
      TSNode name = firstChildOfKind(kinds, declarator, "identifier");
      TSNode value = fieldOf(declarator, "value");
      if (ts_node_is_null(name) || ts_node_is_null(value)) return;
      out.push_back(emberBindingInfo{tsutil::Text(name, src), ts_node_start_byte(value), ts_node_end_byte(value)});
    });
  });
  return out;
}

std::string emberDataRoleForFile(std::string_view path) {
  // A path under two role folders takes the first in table order.
  for (const auto& [folder, role] : kEmberDataRoleFolders) {
    if (underAppFolder(path, folder)) return std::string(role);
  }
  return "";
}

bool emberFrameworkRegisteredFile(std::string_view path) {
  return std::any_of(kEmberResolverFolders.begin(), kEmberResolverFolders.end(),
                     [&](std::string_view folder) { return underAppFolder(path, folder); });
}

// Works in a fixed order: import and constant tables, classes and bindings, local names, marks on
// existing symbols, and last the template segments that nobody claimed. The tree, the source and
// the segment offsets must all describe the same bytes. The facts are taken by value and returned
// with the new ones at the end.
FactVec emberEnrich(const tsutil::KindTable& kinds, FactVec facts, TSNode root, std::string_view src,
                    const AliasTable* aliases, std::string_view file,
                    const std::vector<emberTemplateSegment>& segments) {
  const std::string dir = base::path::dir(file);
  std::string stem = base::path::base(file);
  // Cuts at the last dot only, so blog-post.ts gives blog-post and user.model.ts gives user.model.
  // The stem becomes the service name and the model's table.
  if (const size_t dot = stem.rfind('.'); dot != std::string::npos) stem.resize(dot);

  EmberFile ef{segments, buildEmberImportBindings(kinds, root, src, file, aliases), emberBuildFoldMap(kinds, root, src),
               std::vector<bool>(segments.size(), false)};
  const std::vector<emberClassInfo> classes = collectEmberClasses(kinds, root, src, ef.imports, &ef.constants);
  const std::vector<emberBindingInfo> bindings = collectEmberTemplateBindings(kinds, root, src);

  // Names declared in the file resolve to their own symbols; imports win.
  for (const emberClassInfo& c : classes) {
    // All local names are entered before the first template is resolved, so a template can refer
    // to something declared further down. try_emplace leaves an existing import untouched.
    if (!c.name.empty()) ef.imports.importTargets.try_emplace(c.name, dir + "." + c.name);
  }
  for (const emberBindingInfo& b : bindings) ef.imports.importTargets.try_emplace(b.name, dir + "." + b.name);

  if (std::string name = emberDefaultExportName(kinds, root, src); !name.empty()) {
    if (facts::Fact* f = firstSymbolNamed(facts, dir + "." + name)) f->SetProp("ember_default_export", true);
  }
  if (emberFrameworkRegisteredFile(file)) {
    for (facts::Fact& f : facts) {
      // Symbols with a receiver, such as methods, are left out; the mark goes on the module's own
      // symbols.
      if (f.kind == "symbol" && f.Prop("receiver") == nullptr) f.SetProp("framework_registered", true);
    }
  }

  const std::string data_role = emberDataRoleForFile(file);
  // New facts wait here so that the list does not grow while a pointer from firstSymbolNamed is in
  // use.
  FactVec appended;
  for (const emberClassInfo& c : classes) {
    // The templates of an anonymous class are not claimed and so fall to the file's own symbol
    // below.
    if (c.name.empty()) continue;
    // Claimed before the symbol is looked up, so the segments count as taken even when the facts
    // hold no symbol for the class.
    const std::vector<emberTemplateSegment> held = ef.claim(c.start, c.end);
    const std::string symbol = dir + "." + c.name;
    if (facts::Fact* f = firstSymbolNamed(facts, symbol)) {
      // Either sign is enough: a component superclass without a template, or a template in a class
      // whose superclass is unknown.
      if (c.isComponent || !held.empty()) {
        markComponent(*f);
        EmberFile::addCalls(*f, emberTemplateRefs(held, ef.imports));
        ef.annotate(*f, held);
      }
      // Set for classes that are not components as well, since a route or controller can call
      // transitionTo without any template.
      setEmberList(*f, "ember_route_links", mergeSorted(EmberFile::routeLinks(held), c.codeLinks));
      if (c.isDefault) f->SetProp("ember_default_export", true);
      if (c.isService) f->SetProp("ember_service", stem);
      if (!data_role.empty()) f->SetProp("ember_data_role", data_role);
      setEmberList(*f, "ember_injected_services", c.services);
    }
    // Stands outside the symbol lookup, so a model gets its storage fact even when no symbol was
    // found. A model in app/models/blog-post.ts gets the table blog-post.
    if (c.isModel) {
      facts::Fact storage;
      storage.kind = "storage";
      storage.name = symbol;
      storage.file = std::string(file);
      storage.line = c.line;
      storage.SetProp("storage_kind", "model");
      storage.SetProp("framework", "ember-data");
      storage.SetProp("table", stem);
      storage.SetProp("language", "typescript");
      setEmberList(storage, "ember_relationships", c.relationships);
      setEmberList(storage, "ember_attr_transforms", c.attrTransforms);
      storage.AddRelation("declares", dir);
      appended.push_back(std::move(storage));
    }
  }

  for (const emberBindingInfo& b : bindings) {
    const std::vector<emberTemplateSegment> held = ef.claim(b.start, b.end);
    // An ordinary variable holds no template and must not be marked as a component.
    if (held.empty()) continue;
    facts::Fact* f = firstSymbolNamed(facts, dir + "." + b.name);
    if (f == nullptr) continue;
    markComponent(*f);
    EmberFile::addCalls(*f, emberTemplateRefs(held, ef.imports));
    setEmberList(*f, "ember_route_links", EmberFile::routeLinks(held));
    ef.annotate(*f, held);
  }

  // Has to follow both claiming loops, because it takes what they left over. In other kinds of
  // file, unclaimed segments produce no symbol.
  if (isEmberTemplateTagFile(file)) {
    std::vector<emberTemplateSegment> unclaimed;
    for (size_t i = 0; i < segments.size(); ++i) {
      if (!ef.claimed[i]) unclaimed.push_back(segments[i]);
    }
    if (!unclaimed.empty()) {
      facts::Fact sym;
      sym.kind = "symbol";
      sym.name = dir + "." + fileSymbolName(file);
      sym.file = std::string(file);
      // The template belongs to no declaration that could supply a line, so the symbol points to
      // the top of the file.
      sym.line = 1;
      sym.SetProp("symbol_kind", "function");
      sym.SetProp("exported", true);
      sym.SetProp("language", "typescript");
      markComponent(sym);
      sym.SetProp("ember_default_export", true);
      sym.AddRelation("declares", dir);
      // The references are distinct and the symbol has no calls yet, so the checks of addCalls are
      // not needed.
      for (const std::string& ref : emberTemplateRefs(unclaimed, ef.imports)) sym.AddRelation("calls", ref);
      const std::string text = EmberFile::joinedText(unclaimed);
      setEmberList(sym, "ember_route_links", EmberFile::routeLinks(unclaimed));
      setEmberList(sym, "ember_invocations", scanTypedLiteralInvocations(text, &ef.constants));
      setEmberList(sym, "ember_yield_hash", ef.resolveYieldHash(scanEmberYieldHash(text)));
      setEmberList(sym, "ember_contextual", scanEmberContextualUses(text));
      ef.setDynamic(sym, text);
      appended.push_back(std::move(sym));
    }
  }

  // Models come first in source order, then the file's symbol. This may reallocate the list, so
  // pointers into it must not be used afterwards.
  facts.insert(facts.end(), std::make_move_iterator(appended.begin()), std::make_move_iterator(appended.end()));
  return facts;
}

}  // namespace tarvo::tsextractor
