/*
 * Finds the GraphQL operations that a source sends as a client and gives "route" facts named after
 * the fields they select, such as Query.user. extractGraphQLClientOps works on plain GraphQL text.
 * The two AST walkers find such text in template strings and string literals, hand it over without
 * its quotes and move the resulting lines to their place in the source. Import bindings have to be
 * collected before the client-call walk, which uses them to decide how widely it looks; callExport
 * reads the same bindings to tell which export a callee stands for.
 */
#include "internal/extractors/tsextractor/graphql_client.h"

#include <algorithm>
#include <cctype>

#include "internal/base/utf8.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/service_nodes.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/gqlscan/gqlscan.h"

namespace tarvo::tsextractor::graphql {
namespace {

using svcnodes::fieldOf;
using svcnodes::isKind;

facts::Fact clientOpFact(std::string_view name, std::string_view file, int line, std::string_view source) {
  facts::Fact f;
  f.kind = "route";
  f.name = name;
  f.file = file;
  f.line = line;
  f.SetProp("language", "typescript");
  f.SetProp("framework", "graphql");
  f.SetProp("role", "client");
  f.SetProp("type", "graphql");
  f.SetProp("source", source);
  return f;
}

// Counts line feeds incrementally for offsets that only grow.
class FeedCounter {
 public:
  explicit FeedCounter(std::string_view text) : text_(text) {}
  // Counts just the stretch between the last position and pos, so growing offsets cost one pass
  // over the text in all. A smaller pos starts again from zero, slower but with the right result.
  // In "a\nb\nc", before(2) gives 1, and before(4) then scans two more characters and gives 2. A
  // pos past the end counts the whole text.
  int before(size_t pos) {
    pos = std::min(pos, text_.size());
    if (pos < pos_) {
      pos_ = 0;
      feeds_ = 0;
    }
    feeds_ += static_cast<int>(std::count(text_.begin() + pos_, text_.begin() + pos, '\n'));
    pos_ = pos;
    return feeds_;
  }

 private:
  // A view, so the text must outlive the counter. feeds_ is the number of line feeds in the first
  // pos_ bytes, and the two have to change together.
  std::string_view text_;
  size_t pos_ = 0;
  int feeds_ = 0;
};

// Turns "query" into "Query", the form of the type in a fact's name. The cast to unsigned char is
// needed because toupper is undefined for negative char values.
std::string operationType(std::string_view keyword) {
  std::string type(keyword);
  if (!type.empty()) type[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
  return type;
}

}  // namespace

const std::vector<std::string_view>& graphqlPackageTable() {
  static const std::vector<std::string_view> table = {
      "@apollo/server",  "apollo-server", "apollo-server-express", "apollo-server-fastify", "apollo-server-koa",
      "graphql-yoga",    "mercurius",     "express-graphql",       "graphql-http",          "@graphql-tools/schema",
      "@nestjs/graphql", "type-graphql",  "nexus",                 "@pothos/core",
  };
  return table;
}

bool isGraphQLPackage(std::string_view package_base) {
  const auto& table = graphqlPackageTable();
  return std::find(table.begin(), table.end(), package_base) != table.end();
}

// Cuts a subpath off an import specifier: "graphql-yoga/x" gives "graphql-yoga", and
// "@apollo/server/standalone" gives "@apollo/server", since a scoped name includes its first
// slash. When the slash is not found, npos as the length keeps the whole specifier.
std::string graphqlPackageBase(std::string_view specifier) {
  const size_t first = specifier.find('/');
  if (!specifier.starts_with('@') || first == std::string_view::npos) return std::string(specifier.substr(0, first));
  const size_t second = specifier.find('/', first + 1);
  return std::string(specifier.substr(0, second));
}

// Gives one fact for each distinct Type.field. Lines count from 1 within text, so a caller that
// cut text out of a larger file has to add the offset. A query selecting user and posts gives
// Query.user and Query.posts, both on the operation's line.
FactVec extractGraphQLClientOps(std::string_view text, std::string_view file, std::string_view source_label) {
  FactVec out;
  NameSet emitted;
  FeedCounter feeds(text);
  const std::vector<gqlscan::OperationHead> heads = gqlscan::OperationHeads(text);
  for (const gqlscan::OperationHead& head : heads) {
    const std::string type =
        operationType(text.substr(head.keyword_start, head.keyword_end - head.keyword_start));
    const int line = 1 + feeds.before(head.line_start);
    const gqlscan::SelectionScan scan = gqlscan::scanSelectionSet(text.substr(head.body_start), 0, true);
    for (std::string_view field : scan.fields) {
      std::string name = type + "." + std::string(field);
      // When two operations select the same field, the first one keeps the fact and its line.
      if (!emitted.insert(name).second) continue;
      out.push_back(clientOpFact(name, file, line, source_label));
    }
  }
  // Once an operation head is found, even one whose scan gave no fields, the text is not tried as
  // shorthand.
  if (!heads.empty()) return out;

  // The anonymous query shorthand: a document that is itself a selection set.
  const size_t brace = text.find_first_not_of(" \t\r\n,");
  // Commas are skipped with the blanks because GraphQL ignores them. The next character must open
  // the selection set: "{ user }" gives Query.user.
  if (brace == std::string_view::npos || text[brace] != '{') return out;
  const int line = 1 + feeds.before(brace);
  const gqlscan::SelectionScan scan = gqlscan::scanSelectionSet(text.substr(brace + 1), 0, true);
  for (std::string_view field : scan.fields) {
    std::string name = "Query." + std::string(field);
    if (!emitted.insert(name).second) continue;
    out.push_back(clientOpFact(name, file, line, source_label));
  }
  return out;
}

// Handles gql`...` and graphql`...`. Duplicates are dropped within one template, not across them,
// so two templates asking for the same field give a fact each.
FactVec extractGraphQLTagFactsAST(std::string_view src, std::string_view file, const tsutil::KindTable& kinds,
                                  TSNode root) {
  FactVec out;
  // A tag is the text "gql" or "graphql" itself, so a source spelling
  // neither holds none: skip the walk, the costliest step here.
  if (src.find("gql") == std::string_view::npos && src.find("graphql") == std::string_view::npos) return out;
  // Each template string with the node it stands in, from one walk.
  std::vector<std::pair<TSNode, TSNode>> templates;
  tsutil::PreorderWithParent(root, [&](TSNode n, TSNode parent) {
    if (isKind(kinds, n, "template_string")) templates.emplace_back(n, parent);
    return tsutil::Visit::kDescend;
  });
  for (const auto& [tmpl, parent] : templates) {
    // A tagged template parses as a call_expression with the template directly beneath it. In
    // gql(`...`) the parent is the argument list, so that form is passed over here.
    if (!isKind(kinds, parent, "call_expression")) continue;
    const std::string_view tag = tsutil::TextView(fieldOf(parent, "function"), src);
    if (tag != "gql" && tag != "graphql") continue;
    const std::string_view text = tsutil::TextView(tmpl, src);
    // Both backticks must be there, or size() - 2 below would wrap around.
    if (text.size() < 2) continue;
    // Rows count from 0 and fact lines from 1, so adding them fits: a template on row 9 with its
    // operation on the template's third line gives 3 + 9 = 12.
    const int row = static_cast<int>(ts_node_start_point(tmpl).row);
    for (facts::Fact& f : extractGraphQLClientOps(text.substr(1, text.size() - 2), file, "graphql-tag")) {
      f.line += row;
      out.push_back(std::move(f));
    }
  }
  return out;
}

// A plain text test that needs no parse. The two strings may stand anywhere in the source and need
// not belong together, so a hit is a hint and no proof.
bool hasGraphQLFetchBodyCandidate(std::string_view src) {
  return src.find("fetch(") != std::string_view::npos && src.find("query:") != std::string_view::npos;
}

// Reads the import statements directly under root and files their local names by package base. For
// import { gql as g, request } from "graphql-request", named["graphql-request"] maps g to gql and
// request to request.
graphqlImportBindings collectGraphQLImportBindings(const tsutil::KindTable& kinds, TSNode root,
                                                   std::string_view src) {
  graphqlImportBindings out;
  svcnodes::forEachChild(root, [&](TSNode stmt) {
    if (!isKind(kinds, stmt, "import_statement")) return true;
    const std::string_view specifier =
        svcnodes::trimQuotes(tsutil::TextView(svcnodes::firstChildOfKind(kinds, stmt, "string"), src));
    const std::string base = graphqlPackageBase(specifier);
    // graphql-request is not in the package table, but the client-call walk depends on finding it
    // in packages.
    if (!isGraphQLPackage(base) && base != "graphql-request") return true;
    out.packages.insert(base);
    // operator[] creates the entries, so a recognised package has one in each of the three maps
    // even when it is imported without any names.
    NameMap& named = out.named[base];
    NameSet& namespaces = out.namespaces[base];
    NameSet& defaults = out.defaults[base];
    svcnodes::forEachChild(svcnodes::firstChildOfKind(kinds, stmt, "import_clause"), [&](TSNode part) {
      if (isKind(kinds, part, "identifier")) {
        defaults.insert(tsutil::Text(part, src));
      } else if (isKind(kinds, part, "named_imports")) {
        svcnodes::forEachChild(part, [&](TSNode spec) {
          if (!isKind(kinds, spec, "import_specifier")) return true;
          const std::string exported = tsutil::Text(fieldOf(spec, "name"), src);
          TSNode alias = fieldOf(spec, "alias");
          // The key is the local name, as that is what callExport sees at a call.
          named[ts_node_is_null(alias) ? exported : tsutil::Text(alias, src)] = exported;
          return true;
        });
      } else if (isKind(kinds, part, "namespace_import")) {
        namespaces.insert(tsutil::Text(svcnodes::firstChildOfKind(kinds, part, "identifier"), src));
      }
      return true;
    });
    return true;
  });
  return out;
}

// Gives the exported name behind a callee, or "" when it does not come from package_base. An
// identifier is looked up among the named imports, so a local g for gql gives "gql". For ns.name,
// ns has to be a namespace import of the package, and the property is returned as written. Default
// imports are not consulted.
std::string graphqlImportBindings::callExport(const tsutil::KindTable& kinds, TSNode callee, std::string_view src,
                                              std::string_view package_base) const {
  if (isKind(kinds, callee, "identifier")) {
    auto pkg = named.find(package_base);
    if (pkg == named.end()) return {};
    auto it = pkg->second.find(tsutil::TextView(callee, src));
    return it == pkg->second.end() ? std::string() : it->second;
  }
  if (isKind(kinds, callee, "member_expression")) {
    auto pkg = namespaces.find(package_base);
    if (pkg == namespaces.end() || !pkg->second.contains(tsutil::TextView(fieldOf(callee, "object"), src))) return {};
    return tsutil::Text(fieldOf(callee, "property"), src);
  }
  return {};
}

// Finds operations in ordinary strings. In a file that imports graphql-request each string and
// template is tried; otherwise just those standing directly in a query: pair of an object, and
// then only when the caller sets fetch_candidate.
FactVec extractGraphQLClientCallFactsAST(std::string_view src, std::string_view file, const tsutil::KindTable& kinds,
                                         TSNode root, bool fetch_candidate, const graphqlImportBindings& bindings) {
  FactVec out;
  const bool uses_request = bindings.packages.contains("graphql-request");
  if (!uses_request && !fetch_candidate) return out;
  NameSet emitted;
  tsutil::PreorderWithParent(root, [&](TSNode node, TSNode parent) {
    if (!isKind(kinds, node, "string") && !isKind(kinds, node, "template_string")) return tsutil::Visit::kDescend;
    if (!uses_request) {
      if (!isKind(kinds, parent, "pair")) return tsutil::Visit::kDescend;
      const std::string_view pair = base::trim_ascii_space(tsutil::TextView(parent, src));
      if (!pair.starts_with("query:") && !pair.starts_with("\"query\":") && !pair.starts_with("'query':")) {
        return tsutil::Visit::kDescend;
      }
    }
    const size_t start = ts_node_start_byte(node);
    // Looks back at most 12 bytes, fewer near the start of the source so that the subtraction
    // cannot wrap around. "graphql" takes 7 of them, which leaves 5 for blanks before the
    // template. Tagged templates are left to extractGraphQLTagFactsAST, or their operations would
    // be reported twice.
    const size_t lead = std::min<size_t>(start, 12);
    const std::string_view before = base::trim_ascii_space(src.substr(start - lead, lead));
    if (before.ends_with("gql") || before.ends_with("graphql")) return tsutil::Visit::kDescend;
    const std::string_view text = tsutil::TextView(node, src);
    if (text.size() < 2) return tsutil::Visit::kDescend;
    const int row = static_cast<int>(ts_node_start_point(node).row);
    for (facts::Fact& f : extractGraphQLClientOps(text.substr(1, text.size() - 2), file, "graphql-client-call")) {
      // Unlike in the tag walk, a name is reported once for the whole source, at its first string
      // in preorder.
      if (!emitted.insert(f.name.str()).second) continue;
      f.line += row;
      out.push_back(std::move(f));
    }
    return tsutil::Visit::kDescend;
  });
  return out;
}

}  // namespace tarvo::tsextractor::graphql
