/*
 * Turns the import forms of a TypeScript file into dependency facts and into a table of the names
 * they bind. Both ways read a specifier off the syntax tree and pass it to resolveImportPath,
 * which yields a repository path or an external package. An optional index, built beforehand from
 * the run's files, settles paths shared by a file and a directory, and specifiers no alias covers.
 * Default imports are first bound under their local names; renameDefaultImports corrects them once
 * the exporting files' names are known.
 */
#include "internal/extractors/tsextractor/imports.h"

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/path.h"
#include "internal/extractors/tsextractor/bodykinds.h"
#include "internal/extractors/tsextractor/filerefs.h"
#include "internal/extractors/tsextractor/service_nodes.h"
#include "internal/extractors/tsextractor/walk.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/extractors/tsutil/wordspans.h"

namespace tarvo::tsextractor {
namespace {

namespace path = base::path;

// Tried in this order after an extension-less module path, then after
// "/index".
constexpr std::string_view kModuleExtensions[] = {".ts", ".tsx", ".js", ".jsx", ".mjs", ".vue", ".svelte", ".gts", ".gjs"};

using svcnodes::fieldOf;
using svcnodes::lineOf;
using svcnodes::stringValue;

// The path without the extension of its last element.
std::string_view stem(std::string_view p) {
  std::string_view ext = path::ext(p);
  return p.substr(0, p.size() - ext.size());
}

// The last two match only with their slash, so a name like $application/x is not taken for a
// framework module.
bool isSvelteKitModule(std::string_view spec) {
  return spec == "$service-worker" || spec.starts_with("$app/") || spec.starts_with("$env/");
}

// The name joins the importing directory and the resolved target, not the specifier, so two
// spellings of one module share a name. The duplicate check in extractImports rests on that.
facts::Fact dependencyFact(std::string_view dir, const ResolvedImport& target, std::string_view spec,
                           std::string_view file, int at, bool sveltekit) {
  facts::Fact fact;
  fact.kind = "dependency";
  std::string name;
  name.reserve(dir.size() + 4 + target.path.size());
  name.append(dir).append(" -> ").append(target.path);
  fact.name = name;
  fact.file = file;
  fact.line = at;
  fact.SetProp("language", "typescript");
  std::string_view source = target.external ? "external" : "internal";
  // Tests the specifier as written, because an alias may already have turned the target into a
  // repository path.
  if (sveltekit && isSvelteKitModule(spec)) source = "framework";
  fact.SetProp("source", source);
  fact.AddRelation("imports", target.path);
  return fact;
}

// Whether the source may hold a require(...) or import(...) call: it spells
// "require", or "import" followed by "(" after blanks and comments (the only
// tokens that may stand between a keyword and its parenthesis). A yes only
// costs the tree walk; a no is exact.
bool mayHoldDynamicImport(std::string_view src) {
  // The word is enough even inside a longer one such as "required"; the tree walk sorts such hits
  // out.
  if (src.find("require") != std::string_view::npos) return true;
  for (size_t at = src.find("import"); at != std::string_view::npos; at = src.find("import", at + 1)) {
    size_t i = at + 6;
    while (i < src.size()) {
      const char c = src[i];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++i;
      } else if (src.compare(i, 2, "//") == 0) {
        i = src.find('\n', i);
        if (i == std::string_view::npos) return false;
      } else if (src.compare(i, 2, "/*") == 0) {
        i = src.find("*/", i + 2);
        if (i == std::string_view::npos) return false;
        i += 2;
      } else {
        break;
      }
    }
    // With a comment between import and its parenthesis the loop passes both blanks and comment
    // and lands here on the parenthesis. For import { x } it stops at the brace, and the search
    // moves on to the next "import".
    if (i < src.size() && src[i] == '(') return true;
  }
  return false;
}

}  // namespace

ResolvedImport resolveImportPath(std::string_view specifier, std::string_view dir, const AliasTable* aliases) {
  if (aliases != nullptr) {
    // Exact aliases go before prefixes. A key that equals the specifier but is not exact falls
    // through and matches below as a prefix with nothing left over.
    if (auto it = aliases->find(specifier); it != aliases->end() && it->second.exact) {
      return {path::clean(it->second.replacement), false};
    }
    const std::string* best_key = nullptr;
    const tsAlias* best = nullptr;
    for (const auto& [key, alias] : *aliases) {
      // An empty key is a prefix of every specifier and would turn package imports into repository
      // paths.
      if (alias.exact || key.empty() || !specifier.starts_with(key)) continue;
      // The longest key wins whatever the table's order: with "@/" and "@/ui/" as keys,
      // "@/ui/button" goes by "@/ui/".
      if (best_key == nullptr || key.size() > best_key->size()) {
        best_key = &key;
        best = &alias;
      }
    }
    if (best != nullptr) {
      std::string joined = best->replacement;
      // Only the part after the key is carried over: key "@/", replacement "src/" and no suffix
      // turn "@/ui/button" into "src/ui/button".
      joined.append(specifier.substr(best_key->size())).append(best->suffix);
      return {path::clean(joined), false};
    }
  }
  // Once no alias fits, a leading dot is the only mark of a repository path. An empty specifier
  // counts as external too.
  if (specifier.empty() || specifier.front() != '.') return {std::string(specifier), true};
  return {path::join(dir, specifier), false};
}

std::vector<facts::Fact> extractImports(const tsutil::KindTable& kinds, TSNode root, std::string_view source,
                                        std::string_view file, const AliasTable* aliases, bool sveltekit,
                                        const tsFileIndex* index) {
  std::vector<facts::Fact> out;
  if (ts_node_is_null(root)) return out;
  const std::string dir = path::dir(file);
  const auto resolve = [&](std::string_view spec) {
    ResolvedImport target = resolveImportPath(spec, dir, aliases);
    if (!target.external && index != nullptr) target.path = index->importTarget(target.path);
    return target;
  };

  // Reads only the direct children of the root. This pass does not check for duplicates, so two
  // statements naming one module give two facts.
  tsForEachChild(root, [&](TSNode stmt) {
    std::string_view kind = kinds.Of(stmt);
    TSNode spec_node{};
    bool reexport = false;
    if (kind == "export_statement") {
      // An export without a from clause has no source, and the null check below then skips it.
      spec_node = fieldOf(stmt, "source");
      reexport = true;
    } else if (kind == "import_statement") {
      spec_node = findChildByKind(kinds, stmt, "string");
    }
    if (ts_node_is_null(spec_node)) return;
    std::string_view spec = stringValue(spec_node, source);
    ResolvedImport target = resolve(spec);
    facts::Fact fact = dependencyFact(dir, target, spec, file, lineOf(stmt), sveltekit);
    if (reexport) fact.SetProp("reexport", true);
    out.push_back(std::move(fact));
  });

  NameSet seen;
  // The static names go in first, so a dynamic import of a module already imported statically adds
  // no fact; among dynamic ones the first is kept.
  for (const facts::Fact& f : out) seen.insert(f.name.str());

  // The dynamic forms may sit anywhere, so the tree is visited in
  // pre-order with one cursor, unless the text shows there is none; a
  // subtree whose bytes hold neither callee's word ("require", "import")
  // holds none of them and is passed over.
  if (!mayHoldDynamicImport(source)) return out;
  const tsutil::KindSet calls = kinds.Set({"call_expression"});
  const tsutil::WordSpans requireWords(source, "require"), importWords(source, "import");
  tsutil::Preorder(root, [&](TSNode node) {
    if (!requireWords.In(node) && !importWords.In(node)) return tsutil::Visit::kSkipChildren;
    if (calls.Has(node)) {
      TSNode callee = fieldOf(node, "function");
      std::string_view callee_kind = kinds.Of(callee);
      // require counts only as a plain identifier, so a member call such as loader.require('x') is
      // passed by.
      bool dynamic = (callee_kind == "identifier" && tsutil::TextView(callee, source) == "require") ||
                     callee_kind == "import";
      if (dynamic) {
        // A variable or a template string as the argument is no string node, so a computed
        // specifier yields no fact.
        TSNode spec_node = findChildByKind(kinds, fieldOf(node, "arguments"), "string");
        if (!ts_node_is_null(spec_node)) {
          std::string_view spec = stringValue(spec_node, source);
          ResolvedImport target = resolve(spec);
          facts::Fact fact = dependencyFact(dir, target, spec, file, lineOf(node), sveltekit);
          if (seen.insert(fact.name.str()).second) {
            fact.SetProp("dynamic", true);
            out.push_back(std::move(fact));
          }
        }
      }
    }
    // Goes on below a call, since imports nest: the callback in import('./a').then(...) may hold
    // another import().
    return tsutil::Visit::kDescend;
  });
  return out;
}

// For src/core both src/core.ts and src/core/index.ts may exist. The first wins and puts the
// symbols in src; the index file alone would put them in src/core.
std::optional<ModuleFile> resolveModuleFile(std::string_view module_path, const NameSet& files) {
  if (files.contains(module_path)) return ModuleFile{std::string(module_path), path::dir(module_path)};
  std::string candidate;
  for (std::string_view ext : kModuleExtensions) {
    candidate.assign(module_path).append(ext);
    if (files.contains(candidate)) return ModuleFile{candidate, path::dir(module_path)};
  }
  for (std::string_view ext : kModuleExtensions) {
    candidate.assign(module_path).append("/index").append(ext);
    if (files.contains(candidate)) return ModuleFile{candidate, std::string(module_path)};
  }
  // TypeScript sources written as ES modules import each other under the
  // name of the emitted JavaScript file ("./util.js" for util.ts).
  std::string_view ext = path::ext(module_path);
  if (ext != ".js" && ext != ".jsx") return std::nullopt;
  for (std::string_view source_ext : {".ts", ".tsx"}) {
    // A .js name may stand for a .ts or .tsx source, a .jsx name only for .tsx. A real file of the
    // written name was already returned by the first check.
    if (ext == ".jsx" && source_ext == ".ts") continue;
    candidate.assign(stem(module_path)).append(source_ext);
    if (files.contains(candidate)) return ModuleFile{candidate, path::dir(module_path)};
  }
  return std::nullopt;
}

ImportBindings buildImportBindings(const tsutil::KindTable& kinds, TSNode root, std::string_view source,
                                   std::string_view file, const AliasTable* aliases, const NameSet* files,
                                   const tsFileIndex* index) {
  ImportBindings out;
  if (ts_node_is_null(root)) return out;
  const std::string dir = path::dir(file);
  tsForEachChild(root, [&](TSNode stmt) {
    if (kinds.Of(stmt) != "import_statement") return;
    TSNode spec_node = findChildByKind(kinds, stmt, "string");
    if (ts_node_is_null(spec_node)) return;
    std::string_view spec = stringValue(spec_node, source);
    ResolvedImport target = resolveImportPath(spec, dir, aliases);

    std::string base_name;
    std::string target_file;
    bool in_repo = false;
    if (!target.external) {
      // Without a file list or a match, the import still counts as in the repository and falls
      // back to the directory part of its path.
      std::optional<ModuleFile> found = files ? resolveModuleFile(target.path, *files) : std::nullopt;
      if (found) target_file = found->file;
      base_name = found ? std::move(found->dir) : path::dir(target.path);
      in_repo = true;
    } else if (index != nullptr) {
      // A specifier that looks external may still name a file of the run. target_file stays empty
      // on this way, so such a default import is not queued for renaming.
      if (auto found = index->resolve(spec, file)) {
        base_name = path::dir(*found);
        in_repo = true;
      }
    }
    if (!in_repo) base_name = spec;

    TSNode clause = findChildByKind(kinds, stmt, "import_clause");
    if (ts_node_is_null(clause)) return;
    TSNode def = findChildByKind(kinds, clause, "identifier");
    if (!ts_node_is_null(def) && in_repo) {
      std::string local(tsutil::TextView(def, source));
      // The exported name is not known here, so the local one stands in for it; the pair queued
      // next lets renameDefaultImports replace it.
      std::string value = base_name + "." + local;
      if (!target_file.empty()) out.default_imports.emplace_back(value, target_file);
      out.local[local] = value;
      out.all.emplace(local, value);  // an earlier named import keeps the name
    }
    TSNode named = findChildByKind(kinds, clause, "named_imports");
    tsForEachChild(named, [&](TSNode specifier) {
      if (kinds.Of(specifier) != "import_specifier") return;
      TSNode name_node = fieldOf(specifier, "name");
      if (ts_node_is_null(name_node)) return;
      std::string_view imported = tsutil::TextView(name_node, source);
      TSNode alias_node = fieldOf(specifier, "alias");
      std::string local(ts_node_is_null(alias_node) ? imported : tsutil::TextView(alias_node, source));
      std::string value = base_name + "." + std::string(imported);
      // Takes a copy before the next line moves the value away, so the two must keep their order.
      // For { a as b } the key is b and the value ends in ".a".
      if (in_repo) out.local[local] = value;
      out.all[local] = std::move(value);
    });
  });
  return out;
}

std::string defaultExportName(const tsutil::KindTable& kinds, TSNode root, std::string_view source) {
  std::string out;
  if (ts_node_is_null(root)) return out;
  tsForEachChild(root, [&](TSNode stmt) {
    // Returning true moves on to the next statement. An export with a source is skipped, because
    // the name it gives belongs to the other module.
    if (kinds.Of(stmt) != "export_statement" || !ts_node_is_null(fieldOf(stmt, "source"))) return true;
    if (!ts_node_is_null(findChildByKind(kinds, stmt, "default"))) {
      // `export default name`, or a named function or class declared there.
      TSNode value = fieldOf(stmt, "value");
      if (kinds.Of(value) == "identifier") {
        out = tsutil::Text(value, source);
      } else if (TSNode decl = fieldOf(stmt, "declaration"); !ts_node_is_null(decl)) {
        if (TSNode name = fieldOf(decl, "name"); !ts_node_is_null(name)) out = tsutil::Text(name, source);
      }
      // An anonymous default, such as an arrow function, leaves the name empty, and the search
      // goes on.
      return out.empty();
    }
    // `export { name as default }`
    tsForEachChild(findChildByKind(kinds, stmt, "export_clause"), [&](TSNode spec) {
      if (kinds.Of(spec) != "export_specifier") return true;
      TSNode name = fieldOf(spec, "name");
      TSNode alias = fieldOf(spec, "alias");
      if (ts_node_is_null(name) || ts_node_is_null(alias) || tsutil::TextView(alias, source) != "default") return true;
      out = tsutil::Text(name, source);
      return false;
    });
    return out.empty();
  });
  return out;
}

void renameDefaultImports(const std::vector<std::pair<std::string, std::string>>& default_imports,
                          const NameMap& default_exports, std::vector<facts::Fact>& facts, NameMap& scope) {
  NameMap renamed;
  for (const auto& [value, file] : default_imports) {
    auto exported = default_exports.find(file);
    if (exported == default_exports.end()) continue;
    const size_t dot = value.rfind('.');
    // The last dot splits directory from name, since directories may hold dots of their own:
    // src/v1.2.Foo splits before Foo. A name that already agrees needs no entry.
    if (dot == std::string::npos || value.substr(dot + 1) == exported->second) continue;
    renamed.emplace(value, value.substr(0, dot + 1) + exported->second);
  }
  if (renamed.empty()) return;
  for (facts::Fact& f : facts) {
    bool touches = false;
    // Looks before copying, so the relation list is rebuilt only for facts that name a renamed
    // symbol.
    for (const facts::Relation& r : f.Rels()) touches = touches || renamed.contains(r.target.view());
    if (!touches) continue;
    facts::RelationList rels = f.Rels();
    for (facts::Relation& r : rels) {
      if (auto it = renamed.find(r.target.view()); it != renamed.end()) r.target = it->second;
    }
    f.relations = facts::Relations(std::move(rels));
  }
  // Only targets change; the keys are the names the importing code uses. Each target is looked up
  // once, so a new name is not renamed again.
  for (auto& [name, target] : scope) {
    if (auto it = renamed.find(target); it != renamed.end()) target = it->second;
  }
}

std::string tsFileIndex::importTarget(std::string_view module_path) const {
  auto it = file_over_dir.find(module_path);
  return it == file_over_dir.end() ? std::string(module_path) : it->second;
}

tsFileIndex newTSFileIndex(const NameSet& ts_files) {
  tsFileIndex index;
  NameSet dirs;
  for (const std::string& file : ts_files) {
    // Climbs from the file towards the top: a/b/c.ts adds a/b, then a.
    for (std::string_view d = file;;) {
      const size_t slash = d.rfind('/');
      if (slash == std::string_view::npos) break;
      d = d.substr(0, slash);
      if (!dirs.emplace(d).second) break;  // its parents are in too
    }
  }
  for (const std::string& dir : dirs) {
    for (std::string_view ext : kModuleExtensions) {
      std::string candidate = dir + std::string(ext);
      // The first extension in table order wins, so src/core.ts is taken before src/core.js for
      // the directory src/core.
      if (ts_files.contains(candidate)) {
        index.file_over_dir.emplace(dir, std::move(candidate));
        break;
      }
    }
  }
  // The set is visited in sorted order and the first file of a stem is
  // kept, so a.ts wins over a.tsx whatever the walk order was.
  for (const std::string& file : ts_files) {
    std::string s(stem(file));
    index.stems.emplace(s, file);
    std::string base = path::base(s);
    // An index file is listed twice: src/core/index.ts as src/core under "core", and as
    // src/core/index under "index".
    if (base == "index") {
      std::string d = path::dir(s);
      index.byBase[path::base(d)].push_back(std::move(d));
    }
    index.byBase[std::move(base)].push_back(std::move(s));
  }
  return index;
}

std::optional<std::string> tsFileIndex::resolve(std::string_view specifier, std::string_view importing_file) const {
  std::string_view s = specifier;
  if (s.empty()) return std::nullopt;
  // The first segment is an alias here, not a directory, so "$lib/ui/button" is searched as
  // "ui/button".
  if (s.front() == '$' || s.front() == '~' || s.front() == '#' || s.starts_with("@/")) {
    size_t slash = s.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    s.remove_prefix(slash + 1);
  } else if (s.front() == '@' || s.find('/') == std::string_view::npos) {
    return std::nullopt;
  }
  s = stem(s);
  if (s.empty()) return std::nullopt;

  auto candidates = byBase.find(path::base(s));
  if (candidates == byBase.end()) return std::nullopt;
  const std::string* best = nullptr;
  int best_score = -1;
  bool tie = false;
  for (const std::string& c : candidates->second) {
    // The suffix has to start at a path segment: for "ui/button", src/ui/button fits and
    // src/gui/button does not. The size check keeps the index from wrapping below zero.
    bool match = c == s || (c.size() > s.size() && c.ends_with(s) && c[c.size() - s.size() - 1] == '/');
    if (!match) continue;
    auto it = stems.find(c);
    // A candidate without a file of its own stem is a directory, reached through its index file.
    if (it == stems.end()) it = stems.find(c + "/index");
    if (it == stems.end()) continue;
    const std::string& file = it->second;
    // a.ts and a.tsx list one stem twice, and both entries lead to the same file. Without this
    // check that file would tie with itself and be refused.
    if (best != nullptr && *best == file) continue;
    int score = sharedDirs(file, importing_file);
    // A higher score clears a tie among lower ones, so only a tie at the top counts. Scores start
    // at 0, so the first match beats the initial -1.
    if (score > best_score) {
      best = &file;
      best_score = score;
      tie = false;
    } else if (score == best_score) {
      tie = true;
    }
  }
  // Two files equally near the importer leave the specifier open, and no file is named rather than
  // an arbitrary one.
  if (tie || best == nullptr) return std::nullopt;
  return *best;
}

int sharedDirs(std::string_view a, std::string_view b) {
  std::string da = path::dir(a);
  std::string db = path::dir(b);
  std::string_view x = da;
  std::string_view y = db;
  int shared = 0;
  // Compares directory segments from the top: src/api/a.ts and src/api/v2/b.ts share src and api,
  // which gives 2. The first difference ends the count, so equal names further down add nothing.
  for (;;) {
    size_t i = x.find('/');
    size_t j = y.find('/');
    std::string_view ex = x.substr(0, i);
    std::string_view ey = y.substr(0, j);
    if (ex != ey) break;
    ++shared;
    if (i == std::string_view::npos || j == std::string_view::npos) break;
    x.remove_prefix(i + 1);
    y.remove_prefix(j + 1);
  }
  return shared;
}

std::vector<facts::Fact> importedDeclarationFiles(const std::vector<facts::Fact>& facts,
                                                  const NameSet& silent_declarations) {
  std::vector<facts::Fact> out;
  if (silent_declarations.empty()) return out;
  NameSet named;
  std::string probe;
  for (const facts::Fact& f : facts) {
    if (f.kind != "dependency" || f.PropString("source") != "internal") continue;
    for (const facts::Relation& rel : f.Rels()) {
      if (rel.kind != "imports") continue;
      probe.assign(rel.target.view());
      // The target is tried as it stands, then with ".d.ts" added, so imports of global.d.ts and
      // of global lead to one file, which the set holds once.
      if (!silent_declarations.contains(probe)) probe.append(".d.ts");
      if (silent_declarations.contains(probe)) named.insert(probe);
    }
  }
  for (const std::string& file : named) out.push_back(tsFileLevelFact("file_ref", file));
  return out;
}

}  // namespace tarvo::tsextractor
