// GraphQL-ruby surfaces: the fields a server's root types declare, and the
// operations a client embeds in Ruby strings and heredocs. Both sides are
// named by root type and field (Query.userProfile) so that the linking stage
// can join a client operation to the server field it asks for. Both work on
// the file's text alone; the syntax tree is not needed.
#include <re2/re2.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "internal/extractors/rubyextractor/graphql.h"
#include "internal/extractors/rubyextractor/hooks.h"
#include "internal/facts/vocab.h"
#include "internal/gqlscan/gqlscan.h"
#include "internal/textmatch/line_index.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::rubyextractor {

namespace {

// The pattern is compiled on the first call and kept for the life of the process; initialisation
// of a local static is thread-safe, and a const RE2 can be shared between threads. The three
// getters below work the same way.
const RE2& graphqlRootTypeRe() {
  static const RE2 re(graphqlRootTypePattern, textmatch::textOptions());
  return re;
}

const RE2& graphqlFieldRe() {
  static const RE2 re(graphqlFieldPattern, textmatch::textOptions());
  return re;
}

const RE2& graphqlStringOpRe() {
  static const RE2 re(graphqlStringOpPattern, textmatch::textOptions());
  return re;
}

const RE2& graphqlHeredocOpenRe() {
  static const RE2 re(graphqlHeredocOpenPattern, textmatch::textOptions());
  return re;
}

// A GraphQL route fact with the props both sides share.
facts::Fact graphqlRoute(std::string name, std::string_view path, int line) {
  // The framework, role, type and source properties differ between server and client, so the
  // callers set them.
  facts::Fact f;
  f.kind = "route";
  f.name = std::move(name);
  f.file = path;
  f.line = line;
  f.SetProp("language", "ruby");
  return f;
}

}  // namespace

// The tag is quoted so that it matches literally. The closing line may be indented, but nothing
// except whitespace may follow the tag: GRAPHQL_END does not close GRAPHQL.
std::string graphqlHeredocEndPattern(std::string_view tag) {
  return R"re((?m)^\s*)re" + RE2::QuoteMeta(re2::StringPiece(tag.data(), tag.size())) + R"re(\s*$)re";
}

std::string graphqlCamelize(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  bool first = true;
  size_t start = 0;
  while (true) {
    const size_t cut = name.find('_', start);
    std::string_view piece = name.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
    // Empty pieces, from doubled or trailing underscores, add nothing. A leading underscore makes
    // the first piece empty, so the next one is already capitalised: _private gives Private. Only
    // a to z are raised, so user_2fa gives user2fa.
    if (!first && !piece.empty()) {
      char c = piece[0];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      out += c;
      out.append(piece.substr(1));
    } else {
      out.append(piece);
    }
    first = false;
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  return out;
}

FactVec extractGraphQLRubyRoutes(std::string_view src, std::string_view path) {
  FactVec out;
  if (path.find("graphql") == std::string_view::npos) return out;
  re2::StringPiece root;
  // The leftmost match wins: the first root class in the file names all of its fields, even those
  // written under a later root class.
  if (!RE2::PartialMatch(re2::StringPiece(src.data(), src.size()), graphqlRootTypeRe(), &root)) return out;
  const std::string rootName(root.data(), root.size());
  textmatch::LineIndex lines(src);
  StringSet seen;
  textmatch::forEachMatch(graphqlFieldRe(), src, [&](const textmatch::ReMatch& m) {
    std::string name = rootName + "." + graphqlCamelize(m.group(1));
    // The set keeps its own copy, so the name can still be moved into the fact below.
    if (!seen.insert(name).second) return;
    // The line is taken from the symbol, not from the start of the match: the pattern's leading
    // \s* also runs over blank lines, so the match can start lines above the field.
    facts::Fact f = graphqlRoute(std::move(name), path, lines.lineAt(m.start(1)));
    f.SetProp("framework", "graphql-ruby");
    f.SetProp("role", "server");
    f.SetProp("type", "graphql");
    f.SetProp("source", "graphql-ruby-dsl");
    out.push_back(std::move(f));
  });
  return out;
}

FactVec extractGraphQLRubyClientOps(std::string_view src, std::string_view path) {
  FactVec out;
  if (path.find("graphql/") != std::string_view::npos || facts::IsTestPath(path)) return out;
  // A cheap substring test that spares files without a lower-case operation keyword the regex
  // passes.
  if (src.find("query") == std::string_view::npos && src.find("mutation") == std::string_view::npos &&
      src.find("subscription") == std::string_view::npos) {
    return out;
  }
  const re2::StringPiece whole(src.data(), src.size());
  // The server scan requires this same pattern to match, so one file never yields both server and
  // client facts.
  if (RE2::PartialMatch(whole, graphqlRootTypeRe())) return out;

  textmatch::LineIndex lines(src);
  StringSet seen;
  // keyword, the text just inside the operation's "{", the operation's offset.
  auto emit = [&](std::string_view keyword, std::string_view body, size_t offset) {
    std::string root(keyword);
    if (!root.empty() && root[0] >= 'a' && root[0] <= 'z') root[0] = static_cast<char>(root[0] - 'a' + 'A');
    const int line = lines.lineAt(offset);
    // The body may run far past the operation, for a string literal to the end of the file, so the
    // scan itself has to stop at the closing brace. Each field found takes the operation's line,
    // not its own.
    for (std::string_view field : gqlscan::scanSelectionSet(body, 0, true).fields) {
      std::string name = root + "." + std::string(field);
      if (!seen.insert(name).second) continue;
      facts::Fact f = graphqlRoute(std::move(name), path, line);
      f.SetProp("framework", "graphql");
      f.SetProp("role", "client");
      f.SetProp("type", "graphql");
      f.SetProp("source", "graphql-ruby-string");
      out.push_back(std::move(f));
    }
  };

  // Strings are scanned before heredocs and share the seen set, so a field asked for in both keeps
  // the string's line. The pattern ends with the brace, which puts m.end(0) just inside the
  // selection.
  textmatch::forEachMatch(graphqlStringOpRe(), src, [&](const textmatch::ReMatch& m) {
    emit(m.group(1), src.substr(m.end(0)), m.start(0));
  });

  // A file may open many heredocs with few tags: one end pattern per tag.
  std::map<std::string, std::unique_ptr<RE2>, std::less<>> endPatterns;
  textmatch::forEachMatch(graphqlHeredocOpenRe(), src, [&](const textmatch::ReMatch& m) {
    const std::string_view tag = m.group(1);
    // The heredoc body starts on the line after the opening; an opening on the last, unterminated
    // line has no body.
    const size_t newline = src.find('\n', m.end(0));
    if (newline == std::string_view::npos) return;
    const size_t bodyStart = newline + 1;
    auto it = endPatterns.find(tag);
    if (it == endPatterns.end()) {
      it = endPatterns
               .emplace(std::string(tag),
                        std::make_unique<RE2>(graphqlHeredocEndPattern(tag), textmatch::textOptions()))
               .first;
    }
    re2::StringPiece end;
    // An unclosed heredoc yields nothing. The search runs over the whole text from bodyStart, so
    // end points into src and the subtraction below gives a file offset.
    if (!it->second->Match(whole, bodyStart, src.size(), RE2::UNANCHORED, &end, 1)) return;
    const size_t bodyEnd = static_cast<size_t>(end.data() - src.data());
    const std::string_view body = src.substr(bodyStart, bodyEnd - bodyStart);
    // Head offsets count from the start of the body, so bodyStart is added to find the line in the
    // file. Cutting from body rather than src keeps the field scan inside this heredoc.
    for (const gqlscan::OperationHead& head : gqlscan::OperationHeads(body)) {
      emit(body.substr(head.keyword_start, head.keyword_end - head.keyword_start), body.substr(head.body_start),
           bodyStart + head.line_start);
    }
  });
  return out;
}

}  // namespace tarvo::rubyextractor
