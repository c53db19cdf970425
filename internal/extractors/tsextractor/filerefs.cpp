// The file-level reference facts ("file_ref", "test_ref") and the roots of
// member calls.
#include "internal/extractors/tsextractor/filerefs.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/extractors/tsextractor/aliases.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/fsroutes.h"
#include "internal/extractors/tsextractor/imports.h"
#include "internal/extractors/tsextractor/service_nodes.h"
#include "internal/extractors/tsextractor/webroles.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/factpath/factpath.h"
#include "internal/parallel/map_files.h"

namespace tarvo::tsextractor {
namespace {

// Kinds and fields of the reference walk, resolved once per grammar.
struct RefKinds {
  tsutil::KindSet identifier, type_identifier, call, import_statement, member, jsx_element, export_statement,
      export_clause, export_specifier, import_clause, named_imports, import_specifier, namespace_import, string,
      declaration, variable_declarator, object_pattern, shorthand_pattern, object, nested_identifier, opaque;
  TSFieldId f_source, f_name, f_alias, f_value, f_function, f_arguments, f_object, f_property, f_declaration;

  explicit RefKinds(const TSLanguage* language) {
    const tsutil::KindTable& k = tsutil::KindsFor(language);
    identifier = k.Set({"identifier"});
    type_identifier = k.Set({"type_identifier"});
    call = k.Set({"call_expression"});
    import_statement = k.Set({"import_statement"});
    member = k.Set({"member_expression"});
    jsx_element = k.Set({"jsx_opening_element", "jsx_self_closing_element"});
    export_statement = k.Set({"export_statement"});
    export_clause = k.Set({"export_clause"});
    export_specifier = k.Set({"export_specifier"});
    import_clause = k.Set({"import_clause"});
    named_imports = k.Set({"named_imports"});
    import_specifier = k.Set({"import_specifier"});
    namespace_import = k.Set({"namespace_import"});
    string = k.Set({"string"});
    declaration = k.Set({"lexical_declaration", "variable_declaration"});
    variable_declarator = k.Set({"variable_declarator"});
    object_pattern = k.Set({"object_pattern"});
    shorthand_pattern = k.Set({"shorthand_property_identifier_pattern"});
    object = k.Set({"object"});
    nested_identifier = k.Set({"nested_identifier"});
    // Nodes whose pieces are text, never a name.
    opaque = k.Set({"string", "regex", "comment"});
    auto field = [language](std::string_view name) {
      return ts_language_field_id_for_name(language, name.data(), static_cast<uint32_t>(name.size()));
    };
    f_source = field("source");
    f_name = field("name");
    f_alias = field("alias");
    f_value = field("value");
    f_function = field("function");
    f_arguments = field("arguments");
    f_object = field("object");
    f_property = field("property");
    f_declaration = field("declaration");
  }
};

// Each table is built once, on first use, even when several threads of the test pass arrive
// together. The choice goes by the node's own language, because symbol and field ids are numbered
// per grammar: an id from one grammar would match unrelated nodes of the other.
const RefKinds& refKinds(TSNode node) {
  static const RefKinds ts(tsGrammarLanguage(false));
  static const RefKinds tsx(tsGrammarLanguage(true));
  return ts_node_language(node) == tsGrammarLanguage(true) ? tsx : ts;
}

// tree-sitter gives id 0 for a field name the grammar does not know. Such a field reads as a null
// node here, just like a field this node lacks.
TSNode field(TSNode node, TSFieldId id) { return id ? ts_node_child_by_field_id(node, id) : TSNode{}; }

// The node's children in order. Reading them through one cursor keeps
// this linear: asking for child i of a node walks its first i children.
std::vector<TSNode> children(TSNode node) {
  std::vector<TSNode> out;
  if (ts_node_is_null(node)) return out;
  out.reserve(ts_node_child_count(node));
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      out.push_back(ts_tree_cursor_current_node(&cursor));
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return out;
}

// Looks at direct children only. A null result stands both for a null parent and for no match, so
// lookups can be chained and tested once at the end, as the search for the string argument of
// require does.
TSNode firstChildIn(TSNode node, const tsutil::KindSet& kinds) {
  if (ts_node_is_null(node)) return TSNode{};
  TSNode found{};
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      if (TSNode c = ts_tree_cursor_current_node(&cursor); kinds.Has(c)) {
        found = c;
        // Leaves the loop rather than the function, because the cursor owns memory that the delete
        // below has to release.
        break;
      }
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return found;
}

using svcnodes::stringValue;

// dir is the prefix of the symbol names built from an import: dir src/hooks and the imported name
// useUser make src/hooks.useUser.
struct ImportTarget {
  std::string dir;
  std::string file;  // empty when the target file is not known
};

// Turns an import's string node into the directory its symbols are named by. External packages
// give nullopt, and callers then record no binding, so uses of those names are not taken for
// references into the repository.
std::optional<ImportTarget> resolveSource(TSNode source_node, const tsFileContext& ctx, const AliasTable* aliases) {
  const ResolvedImport r = resolveImportPath(stringValue(source_node, ctx.source), ctx.dir, aliases);
  if (r.external) return std::nullopt;
  // With a file list the module may prove to be a folder. From src/pages, "../hooks" is src/hooks;
  // if src/hooks/index.ts is listed, dir becomes src/hooks and not src.
  if (ctx.ts_files) {
    if (auto found = resolveModuleFile(r.path, *ctx.ts_files)) return ImportTarget{found->dir, found->file};
  }
  // With no file found, the last element of the path counts as a file name: "./lib/m" seen from
  // src gives dir src/lib.
  return ImportTarget{base::path::dir(r.path), ""};
}

// Names in order of first addition, each once.
class OrderedNames {
 public:
  // Whether name was new.
  bool add(std::string name) {
    // Refusing the empty name lets callers pass on a failed lookup, such as the "" of an HTML tag,
    // without a test. The insert copies name, which leaves it whole for the move below.
    if (name.empty() || !seen_.insert(name).second) return false;
    list_.push_back(std::move(name));
    return true;
  }
  const std::vector<std::string>& list() const { return list_; }

 private:
  NameSet seen_;
  std::vector<std::string> list_;
};

// What the top level of one file binds. named maps a local name to a full symbol name, and
// namespaces maps a local name to a directory that still needs a member name. The two lists hold
// names that count as references even if the file's code never uses them.
struct RefTables {
  NameMap named;
  NameMap namespaces;
  // A re-exported default names its file's symbol, which need not exist.
  std::vector<FileSymbolRef> reexports;  // file empty: a plain name
  std::vector<FileSymbolRef> default_files;
};

// Reads only the direct children of the root, so a require inside a function binds nothing. A name
// bound twice keeps its last target, since the maps are filled with insert_or_assign.
RefTables buildRefTables(const RefKinds& k, TSNode root, const tsFileContext& ctx, const AliasTable* aliases) {
  RefTables t;
  const std::string_view src = ctx.source;
  for (TSNode stmt : children(root)) {
    if (k.export_statement.Has(stmt)) {
      TSNode source_node = field(stmt, k.f_source);
      // An export without a source declares or lists the file's own names; it is no re-export and
      // adds nothing to the tables.
      if (ts_node_is_null(source_node)) continue;
      auto target = resolveSource(source_node, ctx, aliases);
      if (!target) continue;
      TSNode clause = firstChildIn(stmt, k.export_clause);
      // "export * from" has no clause, hence no names to record.
      if (ts_node_is_null(clause)) continue;
      for (TSNode spec : children(clause)) {
        if (!k.export_specifier.Has(spec)) continue;
        TSNode name = field(spec, k.f_name);
        if (ts_node_is_null(name)) continue;
        std::string_view text = tsutil::TextView(name, src);
        // "export { default } from './Widget'" carries no usable name, so the target file's symbol
        // stands in for it, src.Widget for src/Widget.tsx. The file is kept with the name so that
        // confirmFileSymbols can check it. If the file is not known, the plain name src.default is
        // recorded.
        if (text == "default" && !target->file.empty()) {
          t.reexports.push_back({target->dir + "." + fileSymbolName(target->file), target->file});
        } else {
          // The exported alias plays no part: "x as y" refers to the target's x.
          t.reexports.push_back({target->dir + "." + std::string(text), ""});
        }
      }
    } else if (k.import_statement.Has(stmt)) {
      TSNode source_node = firstChildIn(stmt, k.string);
      if (ts_node_is_null(source_node)) continue;
      auto target = resolveSource(source_node, ctx, aliases);
      if (!target) continue;
      TSNode clause = firstChildIn(stmt, k.import_clause);
      if (ts_node_is_null(clause)) continue;
      for (TSNode c : children(clause)) {
        if (k.identifier.Has(c)) {
          std::string local = tsutil::Text(c, src);
          // The name a default export bears in its own file cannot be read here, so the local name
          // is assumed to match it. The file's symbol goes to default_files as a second candidate:
          // importing './useMobile' as useMobile yields src.useMobile here and src.UseMobile
          // there.
          t.named.insert_or_assign(local, target->dir + "." + local);
          if (!target->file.empty()) {
            t.default_files.push_back({target->dir + "." + fileSymbolName(target->file), target->file});
          }
        } else if (k.named_imports.Has(c)) {
          for (TSNode spec : children(c)) {
            if (!k.import_specifier.Has(spec)) continue;
            TSNode name = field(spec, k.f_name);
            if (ts_node_is_null(name)) continue;
            std::string imported = tsutil::Text(name, src);
            TSNode alias = field(spec, k.f_alias);
            // The code uses the alias but the target declares the imported name, so "Panel as P"
            // maps P to src/ui.Panel.
            std::string local = ts_node_is_null(alias) ? imported : tsutil::Text(alias, src);
            t.named.insert_or_assign(std::move(local), target->dir + "." + imported);
          }
        } else if (k.namespace_import.Has(c)) {
          TSNode id = firstChildIn(c, k.identifier);
          if (!ts_node_is_null(id)) t.namespaces.insert_or_assign(tsutil::Text(id, src), target->dir);
        }
      }
    } else if (k.declaration.Has(stmt)) {
      for (TSNode decl : children(stmt)) {
        if (!k.variable_declarator.Has(decl)) continue;
        TSNode value = field(decl, k.f_value);
        // Only a direct call of require counts; "require('./m').x" has a member expression as its
        // value and is passed over.
        if (!k.call.Has(value) || tsutil::TextView(field(value, k.f_function), src) != "require") continue;
        TSNode source_node = firstChildIn(field(value, k.f_arguments), k.string);
        if (ts_node_is_null(source_node)) continue;
        auto target = resolveSource(source_node, ctx, aliases);
        if (!target) continue;
        TSNode name = field(decl, k.f_name);
        if (k.identifier.Has(name)) {
          std::string local = tsutil::Text(name, src);
          t.named.insert_or_assign(local, target->dir + "." + local);
        } else if (k.object_pattern.Has(name)) {
          for (TSNode c : children(name)) {
            // Takes names that keep their spelling, as in "{ a, b }". A renamed property, "{ a: b
            // }", is a different node kind and binds nothing.
            if (!k.shorthand_pattern.Has(c)) continue;
            std::string local = tsutil::Text(c, src);
            t.named.insert_or_assign(local, target->dir + "." + local);
          }
        }
      }
    }
  }
  return t;
}

// An import wins over the spelling of the tag, so the first-letter test applies just to names that
// were not imported. The result is "" when the tag names no known symbol.
std::string resolveJSXTagWith(const RefKinds& k, TSNode name, std::string_view source, std::string_view dir,
                              const NameMap& named, const NameMap& namespaces) {
  if (k.identifier.Has(name)) {
    std::string_view text = tsutil::TextView(name, source);
    if (auto it = named.find(text); it != named.end()) return it->second;
    // JSX treats a capitalised tag as a component and a lowercase one as an HTML element. Card in
    // src/pages becomes src/pages.Card, while div falls through to "".
    if (!text.empty() && text.front() >= 'A' && text.front() <= 'Z') return std::string(dir) + "." + std::string(text);
    return "";
  }
  if (k.member.Has(name) || k.nested_identifier.Has(name)) {
    TSNode object = field(name, k.f_object);
    // Where the name has no object field, its first child is taken as the object.
    if (ts_node_is_null(object) && ts_node_child_count(name) > 0) object = ts_node_child(name, 0);
    std::string_view o = tsutil::TextView(object, source);
    TSNode property = field(name, k.f_property);
    if (auto it = namespaces.find(o); it != namespaces.end() && !ts_node_is_null(property)) {
      return it->second + "." + tsutil::Text(property, source);
    }
    // A member of a named import refers to the import itself, since the member is no symbol of its
    // own: with P bound to src/ui.Panel, "P.Header" gives src/ui.Panel.
    if (auto it = named.find(o); it != named.end()) return it->second;
  }
  return "";
}

}  // namespace

// Works in three passes: gather the files that pending references point to, gather the symbols
// those files declare, then strike the references without a match. It needs the results of all
// files at once, because a target may come after the file that refers to it.
void confirmFileSymbols(std::vector<tsFileResult>& results) {
  std::set<std::string_view> targets;
  for (const tsFileResult& r : results) {
    for (const FileSymbolRef& ref : r.file_symbols) targets.insert(ref.file);
  }
  if (targets.empty()) return;
  std::set<std::pair<std::string_view, std::string_view>> borne;  // (file, name) of the targets' symbols
  for (const tsFileResult& r : results) {
    for (const facts::Fact& f : r.facts) {
      // Limiting this to target files keeps the set small; symbols of other files could not
      // confirm anything.
      if (f.kind == "symbol" && targets.contains(f.file.view())) borne.emplace(f.file.view(), f.name.view());
    }
  }
  for (tsFileResult& r : results) {
    std::set<std::string_view> unborne;
    for (const FileSymbolRef& ref : r.file_symbols) {
      // File and name must both match: a symbol of the same name in a neighbouring file of the
      // directory does not confirm the reference.
      if (!borne.contains({ref.file, ref.name})) unborne.insert(ref.name);
    }
    if (unborne.empty()) continue;
    for (auto it = r.facts.begin(); it != r.facts.end(); ++it) {
      if (it->kind != "file_ref") continue;
      facts::RelationList& rels = it->relations.mut();
      // Removing by name alone is enough, because collectTSFileRefs hands back a name only if
      // nothing else in the file had added it. No relation with another reason to exist is lost.
      std::erase_if(rels, [&](const facts::Relation& rel) { return unborne.contains(rel.target.view()); });
      if (rels.empty()) r.facts.erase(it);
      // Stops at the first "file_ref" fact. The loop must not go on after the erase above either,
      // since that invalidates the iterator.
      break;
    }
  }
}

// The dotted suffixes decide by themselves, while the dashed ones also need a directory named
// exactly "tests" in the path. The comparison is case-sensitive, and "src/app.test.js" matches
// neither list.
bool isTSTestFile(std::string_view path) {
  for (std::string_view suffix : {".test.ts", ".test.tsx", ".spec.ts", ".spec.tsx"}) {
    if (path.ends_with(suffix)) return true;
  }
  for (std::string_view suffix : {"-test.ts", "-test.js", "-test.gts", "-test.gjs"}) {
    if (path.ends_with(suffix)) {
      size_t start = 0;
      while (start <= path.size()) {
        size_t slash = path.find('/', start);
        // Whole segments are compared, so "mytests/a-test.ts" does not pass for a file under
        // tests. After the last slash the count is npos, which takes the rest of the path.
        std::string_view segment = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (segment == "tests") return true;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
      }
      return false;
    }
  }
  return false;
}

std::string resolveJSXTag(const tsutil::KindTable&, TSNode name, std::string_view source, std::string_view dir,
                          const NameMap& named, const NameMap& namespaces) {
  if (ts_node_is_null(name)) return "";
  // The kinds come from the node's own grammar, so the table passed in is not consulted.
  return resolveJSXTagWith(refKinds(name), name, source, dir, named, namespaces);
}

NameMap memberCallRoots(const tsutil::KindTable& kinds, TSNode root, std::string_view source, std::string_view dir,
                        const NameMap& local_bindings) {
  // Starting from a copy means a top-level object declared below replaces a local binding of the
  // same name.
  NameMap roots = local_bindings;
  if (ts_node_is_null(root)) return roots;
  const RefKinds& k = refKinds(root);
  for (TSNode stmt : children(root)) {
    if (k.export_statement.Has(stmt)) {
      // An exported declaration sits one level deeper; unwrapping it lets "export const helpers =
      // {...}" take the same path as the plain form.
      if (TSNode d = field(stmt, k.f_declaration); !ts_node_is_null(d)) stmt = d;
    }
    if (!k.declaration.Has(stmt)) continue;
    for (TSNode decl : children(stmt)) {
      if (!k.variable_declarator.Has(decl)) continue;
      TSNode id = firstChildIn(decl, k.identifier);
      TSNode value = field(decl, k.f_value);
      // A destructuring declarator has a pattern in place of the identifier, and a plain value
      // such as "const n = 1" is no object. Neither can root a member call.
      if (ts_node_is_null(id) || !k.object.Has(value) || !hasObjectMembers(kinds, value, source)) continue;
      std::string name = tsutil::Text(id, source);
      roots.insert_or_assign(name, std::string(dir) + "." + name);
    }
  }
  return roots;
}

// Builds the import tables, walks the tree once to collect the names in use, and then appends the
// names that re-exports and default imports stand for. The relations keep that order. The result
// is nullopt when no name was found, so a returned fact has at least one relation.
std::optional<facts::Fact> TSExtractor::collectTSFileRefs(const tsutil::KindTable&, TSNode root,
                                                          const tsFileContext& ctx, const AliasTable* aliases,
                                                          std::string_view fact_kind,
                                                          std::vector<FileSymbolRef>* file_symbols) const {
  if (ts_node_is_null(root)) return std::nullopt;
  const RefKinds& k = refKinds(root);
  // The tables must be complete before the walk, because an import or require may stand below the
  // code that uses it.
  const RefTables t = buildRefTables(k, root, ctx, aliases);
  const std::string_view src = ctx.source;
  const std::string dot_dir = ctx.dir + ".";
  OrderedNames refs;

  // For calls and their arguments a name that was not imported is taken to belong to the file's
  // directory: "format(x)" in lib/util.ts gives lib.format and lib.x.
  auto local_or_named = [&](TSNode id) {
    std::string_view text = tsutil::TextView(id, src);
    if (auto it = t.named.find(text); it != t.named.end()) return it->second;
    return dot_dir + std::string(text);
  };

  // Pre-order over one cursor; visit says whether to enter the node.
  // Every node of the tree comes here: its kind is read once.
  auto visit = [&](TSNode node) -> bool {
    const TSSymbol kind = ts_node_symbol(node);
    if (k.identifier.Has(kind) || k.type_identifier.Has(kind)) {
      // A bare name counts only if it was imported or required. Otherwise each local variable
      // would become a reference.
      if (auto it = t.named.find(tsutil::TextView(node, src)); it != t.named.end()) refs.add(it->second);
      return false;
    }
    // Skipping import statements keeps an import from counting as its own use. Template strings
    // are not among the opaque kinds, so names in their substitutions are still met.
    if (k.import_statement.Has(kind) || k.opaque.Has(kind)) return false;
    if (k.call.Has(kind)) {
      if (TSNode fn = field(node, k.f_function); k.identifier.Has(fn)) refs.add(local_or_named(fn));
      TSNode args = field(node, k.f_arguments);
      for (TSNode a : children(args)) {
        // Takes identifiers passed directly, such as a callback. Names nested deeper in an
        // argument are left to the rest of the walk, where they need an import to count.
        if (k.identifier.Has(a)) refs.add(local_or_named(a));
      }
    } else if (k.member.Has(kind)) {
      TSNode object = field(node, k.f_object);
      if (k.identifier.Has(object)) {
        std::string_view o = tsutil::TextView(object, src);
        TSNode property = field(node, k.f_property);
        // "api.getUser" with api bound to the directory src names src.getUser. Both parts are used
        // up by this, so there is nothing left to enter.
        if (auto it = t.namespaces.find(o); it != t.namespaces.end() && !ts_node_is_null(property)) {
          refs.add(it->second + "." + tsutil::Text(property, src));
          return false;
        }
        if (auto it = t.named.find(o); it != t.named.end()) refs.add(it->second);
      }
    } else if (k.jsx_element.Has(kind)) {
      if (TSNode name = field(node, k.f_name); !ts_node_is_null(name)) {
        refs.add(resolveJSXTagWith(k, name, src, ctx.dir, t.named, t.namespaces));
      }
    }
    return true;
  };
  tsutil::Preorder(root, [&](TSNode node) {
    return visit(node) ? tsutil::Visit::kDescend : tsutil::Visit::kSkipChildren;
  });
  // A file's symbol is a name only when its default export is anonymous,
  // which only the target file's own symbols tell: the names that nothing
  // but these lists adds are handed back to be checked once every file's
  // symbols are known. Without a list to check against (the test pass)
  // default imports add nothing.
  for (const FileSymbolRef& r : t.reexports) {
    // add comes first in the condition because the name has to join the list even when it needs no
    // check. It is handed back only if it was new: a name the walk already found must survive
    // whatever the check says.
    if (refs.add(r.name) && !r.file.empty() && file_symbols) file_symbols->push_back(r);
  }
  if (file_symbols) {
    for (const FileSymbolRef& r : t.default_files) {
      if (refs.add(r.name)) file_symbols->push_back(r);
    }
  }
  if (refs.list().empty()) return std::nullopt;

  facts::Fact f = tsFileLevelFact(fact_kind, ctx.file);
  for (const std::string& name : refs.list()) f.AddRelation("calls", name);
  return f;
}

facts::Fact tsFileLevelFact(std::string_view kind, std::string_view file) {
  facts::Fact f;
  f.kind = kind;
  f.name = file;
  f.file = file;
  f.line = 1;
  // The value is fixed, so JavaScript files, such as a "-test.js" file, carry it too.
  f.SetProp("language", "typescript");
  return f;
}

// Parses one test file on its own and owns the tree for the length of the call. It returns nullopt
// when the grammar cannot be set, when parsing yields no tree, or when the file refers to nothing.
std::optional<facts::Fact> TSExtractor::testRefsFromFile(std::string_view src, const std::string& file,
                                                         const AliasTable* aliases, const NameSet* ts_files) const {
  const bool tsx = tsxFile(file);
  TSParser* parser = ts_parser_new();
  if (!ts_parser_set_language(parser, tsGrammarLanguage(tsx))) {
    ts_parser_delete(parser);
    return std::nullopt;
  }
  TSTree* tree = ts_parser_parse_string(parser, nullptr, src.data(), static_cast<uint32_t>(src.size()));
  // A tree does not depend on the parser that made it, so the parser can go before the tree is
  // read.
  ts_parser_delete(parser);
  if (!tree) return std::nullopt;
  tsFileContext ctx;
  ctx.source = src;
  ctx.file = file;
  ctx.dir = base::path::dir(file);
  ctx.tsx = tsx;
  ctx.ts_files = ts_files;
  auto fact = collectTSFileRefs(tsKindsFor(tsx), ts_tree_root_node(tree), ctx, aliases, "test_ref");
  // The tree goes last, since the nodes read above point into it; the fact's names were built as
  // strings of their own.
  ts_tree_delete(tree);
  return fact;
}

// One file's failure does not fail the pass: a file that is unreadable, skipped or without
// references yields an empty slot and the others go on.
base::Result<plugin::FactList> TSExtractor::ExtractTestRefs(const base::Context& ctx, std::string_view root,
                                                            const plugin::FileList& test_files,
                                                            const plugin::FileList& files) {
  std::vector<std::string> kept;
  for (const std::string& file : test_files) {
    if (isTSTestFile(file)) kept.push_back(file);
  }
  // Returning here spares the search for alias configuration when there is no test file to
  // resolve.
  if (kept.empty()) return plugin::FactList{};
  const std::vector<tsAliasRoot> roots = collectTSAliasRoots(root);
  // Imports resolve against the same TypeScript-family files as in the main
  // pass, so that a test's references name the symbols the main pass
  // declares (an import of a folder meets the folder's index file).
  NameSet ts_files;
  for (const std::string& file : files) {
    if (isTypeScriptFile(file)) ts_files.insert(file);
  }
  struct Yield {
    std::optional<facts::Fact> fact;
  };
  // One guard serves all files, so that what it skips can be reported together in a single fact at
  // the end.
  sourceguard::Guard guard("[ts-extractor]", "typescript:test_files", kTSSourceLimits);
  auto yields = parallel::MapFiles(ctx, kept, [&](const std::string& file) {
    auto src = guard.Read(root, file);
    // Tested before the general failure, because a deliberate skip has its own message and should
    // not be logged as a read error.
    if (!src.ok() && src.error().is(sourceguard::kErrSkipped)) {
      base::log_line(src.error().message());
      return Yield{};
    }
    if (!src) {
      base::logf("[ts-extractor] error reading test file {}: {}", file, src.error());
      return Yield{};
    }
    // The second check needs the content, as it judges things like line lengths; a message
    // returned means the file is to be left out.
    if (auto skip = guard.Check(file, *src)) {
      base::log_line(*skip);
      return Yield{};
    }
    return Yield{testRefsFromFile(*src, file, aliasesForDir(roots, base::path::dir(file)), &ts_files)};
  });
  plugin::FactList out;
  for (Yield& y : yields) {
    if (y.fact) out.push_back(std::move(*y.fact));
  }
  // Asked for after the map has finished, when the skips of all files have been counted.
  if (auto skipped = guard.CoverageFact(root)) out.push_back(std::move(*skipped));
  return out;
}

}  // namespace tarvo::tsextractor
