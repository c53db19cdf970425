// EF Core contexts and migrations, entity configurations, MongoDB
// collections and Dapper queries: the walker's note of each class and the
// storage facts composed from the merged evidence.
//
// The evidence is read from the class's source text with fixed patterns
// (each search is one linear RE2 pass over the text); only the base types
// come from the syntax tree.
#include <re2/re2.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/extractors/dotnetextractor/hooks.h"
#include "internal/extractors/dotnetextractor/services.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/parallel/first_positions.h"
#include "internal/parallel/map_files.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::dotnetextractor {

namespace {

// The facts a worker tests at least, when the storage pass looks for the
// symbols it names.
constexpr size_t kStorageChunk = 4096;

const RE2& storageDbSetRe() {
  static const RE2 re(R"(\bDbSet<\s*([A-Za-z_][\w.]*)\s*>)", textmatch::textOptions());
  return re;
}

const RE2& storageEntityConfigRe() {
  static const RE2 re(R"(\bIEntityTypeConfiguration<\s*([A-Za-z_][\w.]*)\s*>)", textmatch::textOptions());
  return re;
}

const RE2& storageToTableRe() {
  static const RE2 re(R"re(\.ToTable\(\s*"([^"]+)")re", textmatch::textOptions());
  return re;
}

const RE2& storageMongoCollectionRe() {
  static const RE2 re(R"(\bIMongoCollection<\s*([A-Za-z_][\w.]*)\s*>)", textmatch::textOptions());
  return re;
}

const RE2& storageDapperQueryRe() {
  static const RE2 re(
      R"(\b(?:Query|QueryAsync|QueryFirst|QueryFirstAsync|QueryFirstOrDefault|QueryFirstOrDefaultAsync|QuerySingle|QuerySingleAsync|QuerySingleOrDefault|QuerySingleOrDefaultAsync)<\s*([A-Za-z_][\w.]*)\s*>)",
      textmatch::textOptions());
  return re;
}

// The part after the last ".": entity names are matched by simple name.
std::string_view storageLastPart(std::string_view name) {
  if (size_t dot = name.rfind('.'); dot != std::string_view::npos) return name.substr(dot + 1);
  return name;
}

// Group 1 of the first match; empty when nothing matches.
std::string_view storageFirstGroup(const RE2& re, std::string_view text) {
  re2::StringPiece group;
  if (RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re, &group)) {
    return std::string_view(group.data(), group.size());
  }
  return {};
}

// Every match's group 1 in order, after its last ".".
StringList storageAllNames(const RE2& re, std::string_view text) {
  StringList out;
  textmatch::forEachMatch(re, text, [&](const textmatch::ReMatch& m) {
    out.emplace_back(storageLastPart(m.group(1)));
  });
  return out;
}

std::vector<std::string_view> storageSplit(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t slash = s.find('/');
    out.push_back(s.substr(0, slash));
    if (slash == std::string_view::npos) break;
    s.remove_prefix(slash + 1);
  }
  return out;
}

// The node's text with every comment inside it blanked (line feeds kept):
// a `DbSet<Order>` in a block comment declares no entity.
std::string storageTextWithoutComments(TSNode node, std::string_view src) {
  static const tsutil::KindSet comment = csKinds().Set({"comment"});
  const uint32_t start = ts_node_start_byte(node);
  std::string out(csText(node, src));
  tsutil::Preorder(node, [&](TSNode n) {
    if (!comment.Has(n)) return tsutil::Visit::kDescend;
    for (uint32_t i = ts_node_start_byte(n); i < ts_node_end_byte(n) && i - start < out.size(); ++i) {
      if (out[i - start] != '\n') out[i - start] = ' ';
    }
    return tsutil::Visit::kSkipChildren;
  });
  return out;
}

}  // namespace

void astWalker::noteStorage(TSNode cls, std::string_view name, const StringList& bases, int line) {
  static const std::string_view kPatternWords[] = {"DbSet", "IEntityTypeConfiguration", "IMongoCollection", "Query"};
  std::string uncommented;
  std::string_view classText = text(cls);
  if (csMentionsAny(classText, kPatternWords)) {
    uncommented = storageTextWithoutComments(cls, src);
    classText = uncommented;
  }
  bool isContext = false;
  bool isMigration = false;
  std::string configured;
  for (const std::string& b : bases) {
    if (b.size() >= 9 && b.ends_with("DbContext")) {
      isContext = true;
    } else if (b == "Migration") {
      isMigration = true;
    } else if (b.starts_with("IEntityTypeConfiguration")) {
      // The type argument is read from the class head only, so a nested
      // configuration does not lend its entity to the outer class.
      std::string_view head = classText;
      if (size_t brace = classText.find('{'); brace != std::string_view::npos && brace > 0) {
        head = classText.substr(0, brace);
      }
      configured = std::string(storageFirstGroup(storageEntityConfigRe(), head));
    }
  }

  storageScaffold& storage = scaffold.storage;
  const csNameScope scope{namespacePath(), usingNamespaces};
  if (isContext) {
    storageDecl decl{std::string(name), dir, file, line, "context", {}, scope};
    for (std::string& entity : storageAllNames(storageDbSetRe(), classText)) {
      if (!isEntityName(entity)) continue;
      storage.noteEntity(entity, "efcore", "", dir, scope);
      decl.entities.push_back(std::move(entity));
    }
    decl.entities = dedupeSorted(std::move(decl.entities));
    storage.decls.push_back(std::move(decl));
  } else if (isMigration) {
    storage.decls.push_back(storageDecl{std::string(name), dir, file, line, "migration", {}});
  }

  if (!configured.empty()) {
    storage.noteEntity(storageLastPart(configured), "efcore", storageFirstGroup(storageToTableRe(), classText), dir,
                       scope);
  }

  for (const std::string& entity : storageAllNames(storageMongoCollectionRe(), classText)) {
    storage.noteEntity(entity, "mongo", "", dir, scope);
  }
  for (const std::string& entity : storageAllNames(storageDapperQueryRe(), classText)) {
    storage.noteEntity(entity, "dapper", "", dir, scope);
  }
}

namespace {

// The candidate whose directory shares the most leading segments with dir;
// none when no segment is shared or the best share is tied.
std::pair<std::string, bool> nearestDeclaration(const StringList& candidates, std::string_view dir) {
  if (candidates.empty()) return {"", false};
  if (candidates.size() == 1) return {candidates.front(), true};
  const std::vector<std::string_view> want = storageSplit(dir);
  int best = -1;
  size_t chosen = 0;
  bool tied = false;
  for (size_t i = 0; i < candidates.size(); ++i) {
    std::string_view candDir = candidates[i];
    if (size_t dot = candDir.rfind('.'); dot != std::string_view::npos) candDir = candDir.substr(0, dot);
    const std::vector<std::string_view> have = storageSplit(candDir);
    int count = 0;
    while (static_cast<size_t>(count) < want.size() && static_cast<size_t>(count) < have.size() &&
           want[count] == have[count]) {
      ++count;
    }
    if (count > best) {
      best = count;
      chosen = i;
      tied = false;
    } else if (count == best) {
      tied = true;
    }
  }
  if (best <= 0 || tied) return {"", false};
  return {candidates[chosen], true};
}

// The candidates a simple name written in the scope can mean, as C# looks
// names up: those of the enclosing namespace, then of each namespace around
// it, then those the using directives import; empty when the scope narrows
// nothing.
StringList candidatesInScope(const StringList& candidates, const csNameScope& scope,
                             const std::unordered_map<std::string, std::string>& namespaceOf) {
  const auto inNamespace = [&](std::string_view ns) {
    StringList out;
    for (const std::string& c : candidates) {
      auto it = namespaceOf.find(c);
      if (it != namespaceOf.end() && it->second == ns) out.push_back(c);
    }
    return out;
  };
  for (std::string_view ns = scope.ns; !ns.empty();) {
    if (StringList found = inNamespace(ns); !found.empty()) return found;
    const size_t dot = ns.rfind('.');
    ns = dot == std::string_view::npos ? std::string_view() : ns.substr(0, dot);
  }
  StringList out;
  for (const std::string& c : candidates) {
    auto it = namespaceOf.find(c);
    if (it == namespaceOf.end() || it->second.empty()) continue;
    for (const std::string& u : scope.usings) {
      if (it->second == u) {
        out.push_back(c);
        break;
      }
    }
  }
  return out;
}

}  // namespace

FactVec composeStorageFacts(const FactVec& facts, const std::vector<storageDecl>& decls, const entityMap& entities) {
  // Without a context or an entity there is nothing to name.
  if (decls.empty() && entities.empty()) return {};
  std::unordered_map<std::string, StringList> byName;   // simple name -> type symbols, in fact order
  std::unordered_map<std::string, std::string> namespaceOf;  // type symbol -> its namespace
  // The symbols are numbered by name on the workers (the first fact of a
  // name is its place); the types, few among them, are found there too and
  // indexed in fact order.
  const std::vector<size_t> symbols =
      parallel::PositionsWhere(facts.size(), kStorageChunk, [&](size_t i) { return facts[i].kind == "symbol"; });
  const parallel::FirstPositions firstSymbol(symbols.size(), [&](size_t k) { return facts[symbols[k]].name.view(); });
  for (const size_t k : parallel::PositionsWhere(symbols.size(), kStorageChunk, [&](size_t k) {
         const std::string_view kind = facts[symbols[k]].PropString("symbol_kind");
         return kind == "class" || kind == "interface" || kind == "struct" || kind == "enum" || kind == "type";
       })) {
    const facts::Fact& f = facts[symbols[k]];
    const std::string name = f.name.str();
    byName[std::string(storageLastPart(name))].push_back(name);
    namespaceOf.emplace(name, f.PropString("namespace").str());
  }
  static const StringList kNone;
  // The type a simple name written in dir and scope means: the scope's
  // lookup narrows the candidates first, the nearest directory decides
  // among what is left.
  const auto declarationOf = [&](std::string_view simple, std::string_view dir, const csNameScope& scope) {
    auto it = byName.find(std::string(simple));
    const StringList& all = it == byName.end() ? kNone : it->second;
    if (all.size() > 1) {
      if (StringList narrowed = candidatesInScope(all, scope, namespaceOf); !narrowed.empty()) {
        return nearestDeclaration(narrowed, dir);
      }
    }
    return nearestDeclaration(all, dir);
  };

  FactVec out;
  for (const storageDecl& d : decls) {
    facts::Fact f;
    f.kind = "storage";
    f.name = d.name;
    f.file = d.file;
    f.line = d.line;
    f.SetProp("language", "csharp");
    f.SetProp("storage_kind", d.kind);
    f.SetProp("framework", "efcore");
    if (!d.entities.empty()) {
      std::string joined;
      for (const std::string& e : d.entities) {
        if (!joined.empty()) joined += ',';
        joined += e;
      }
      f.SetProp("entities", joined);
    }
    f.AddRelation(facts::Str("declares"), facts::Str(d.dir));
    for (const std::string& e : d.entities) {
      auto [target, ok] = declarationOf(e, d.dir, d.scope);
      if (ok) f.AddRelation(facts::Str("depends_on"), facts::Str(target));
    }
    out.push_back(std::move(f));
  }

  // Each place's evidence names the type its own scope sees; what several
  // places say of one type merges: the first framework and the first
  // non-empty table stay.
  std::vector<std::string> order;
  std::unordered_map<std::string, entityEvidence> bySymbol;
  for (const auto& [entity, places] : entities) {
    for (const entityEvidence& ev : places) {
      auto [symbol, ok] = declarationOf(entity, ev.fromDir, ev.fromScope);
      if (!ok) continue;
      auto [it, fresh] = bySymbol.try_emplace(symbol, ev);
      if (fresh) {
        order.push_back(symbol);
      } else if (it->second.table.empty()) {
        it->second.table = ev.table;
      }
    }
  }
  for (const std::string& symbol : order) {
    const entityEvidence& ev = bySymbol.at(symbol);
    facts::Fact f;
    f.kind = "storage";
    f.name = symbol;
    if (const size_t k = firstSymbol.Find(symbol); k != parallel::FirstPositions::npos) {
      f.file = facts[symbols[k]].file;
      f.line = facts[symbols[k]].line;
    }
    f.SetProp("language", "csharp");
    f.SetProp("storage_kind", "entity");
    f.SetProp("framework", ev.framework);
    if (!ev.table.empty()) f.SetProp("table", ev.table);
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace tarvo::dotnetextractor
