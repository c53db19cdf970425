/*
 * Decides whether a repository serves GraphQL and turns the Query, Mutation and Subscription
 * fields of its SDL into route facts. Detection filters files by a word search, confirms a server
 * in the syntax tree and resolves the schema documents imported there. For templates,
 * extractGraphQLServerSDL blanks the comments, finds each lead-in, cuts out the template body and
 * passes it to sdlRootFields, which also serves whole documents. That function finds the root type
 * heads and reads the field names in their bodies. Blanking overwrites bytes and never removes
 * them, so offsets and line counts agree between a blanked copy and its original.
 */
#include "internal/extractors/tsextractor/graphql_server.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/graphql_client.h"
#include "internal/extractors/tsextractor/service_nodes.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/facts/vocab.h"
#include "internal/parallel/map_files.h"

namespace tarvo::tsextractor::graphql {
namespace {

using svcnodes::fieldOf;
using svcnodes::isKind;

// Latin-1 makes RE2 take each byte as one character, so source text that is not valid UTF-8 still
// matches. Log output for a bad pattern is turned off.
RE2::Options latin1() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  o.set_log_errors(false);
  return o;
}

const RE2& leadInRE() {
  // Compiled on the first call and then shared; C++ guards the initialisation of a local static
  // against concurrent first calls.
  static const RE2 re(sdlTemplateLeadInPattern, latin1());
  return re;
}

const RE2& rootTypeRE() {
  static const RE2 re(rootTypeHeadPattern, latin1());
  return re;
}

// These words are searched as plain substrings, so a hit in a comment is enough to have the file
// parsed but not to make it a server. A signal known to graphQLServerASTSignals has to contain one
// of them, or detection would never parse the file.
constexpr std::array<std::string_view, 16> kServerSignalWords = {
    "ApolloServer",  "GraphQLServer", "buildSchema",  "makeExecutableSchema",  "graphqlHTTP",     "@apollo/server",
    "apollo-server", "graphql-yoga",  "mercurius",    "express-graphql",       "graphql-http",    "@graphql-tools/schema",
    "@nestjs/graphql", "type-graphql", "nexus",       "@pothos/core",
};

// Each name that the lead-in pattern accepts contains one of these words, so a file without them
// can be turned away before it is parsed.
constexpr std::array<std::string_view, 7> kSchemaWords = {
    "schema", "Schema", "typeDefs", "TypeDefs", "typeDefinitions", "TypeDefinitions", "buildSchema",
};

bool isGraphQLDocumentName(std::string_view path) { return path.ends_with(".graphql") || path.ends_with(".gql"); }

// The JSX grammar is kept to these endings because it reads an angle-bracket cast such as <T>x as
// the start of an element.
bool tsxPath(std::string_view path) { return path.ends_with(".tsx") || path.ends_with(".jsx"); }

// Tree-sitter objects must be released through its own delete functions; with these deleters
// unique_ptr does so on early returns too.
struct ParserDeleter {
  void operator()(TSParser* p) const { ts_parser_delete(p); }
};
struct TreeDeleter {
  void operator()(TSTree* t) const { ts_tree_delete(t); }
};

// A fresh parse of content with the grammar its path asks for; a null tree
// when the parser cannot take the grammar.
std::unique_ptr<TSTree, TreeDeleter> parseFor(std::string_view content, std::string_view path) {
  std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
  if (!ts_parser_set_language(parser.get(), tsGrammarLanguage(tsxPath(path)))) return nullptr;
  // The parser is freed on return while the tree lives on, which works because a tree does not
  // depend on its parser.
  return std::unique_ptr<TSTree, TreeDeleter>(
      ts_parser_parse_string(parser.get(), nullptr, content.data(), static_cast<uint32_t>(content.size())));
}

facts::Fact serverSDLFact(std::string_view name, std::string_view file, int line) {
  facts::Fact f;
  f.kind = "route";
  f.name = name;
  f.file = file;
  f.line = line;
  f.SetProp("language", "typescript");
  f.SetProp("framework", "graphql-sdl");
  f.SetProp("role", "server");
  f.SetProp("type", "graphql");
  f.SetProp("source", "graphql-sdl");
  return f;
}

// Works on bytes: a character of two bytes becomes two spaces, so the text keeps its length. Line
// feeds and carriage returns stay, so line counts do too.
void blankRange(std::string& text, size_t from, size_t to) {
  to = std::min(to, text.size());
  for (size_t i = from; i < to; ++i) {
    if (text[i] != '\n' && text[i] != '\r') text[i] = ' ';
  }
}

// Templates nest inside interpolations and interpolations inside
// templates; one explicit stack walks both, so deep nesting cannot exhaust
// the call stack. Returns the offset just past the construct that was open
// at `start` and whether it closed before the text ended.
struct NestedEnd {
  size_t end = 0;
  bool closed = false;
};
NestedEnd scanNested(std::string_view text, size_t start, bool in_template) {
  struct Frame {
    bool is_template;
    int depth;  // brace depth of an interpolation
  };
  // The caller has already stepped over the opening backtick or "${", so the first frame is in
  // place from the start, with depth 1 for that open brace.
  std::vector<Frame> stack{{in_template, 1}};
  const size_t n = text.size();
  size_t i = start;
  while (i < n) {
    // A push can move the vector's storage and a pop ends the frame, so top must not be used after
    // either. The branches below change the stack as their last use of it.
    Frame& top = stack.back();
    const char c = text[i];
    // An escaped character never opens or closes anything. A backslash at the very end moves i
    // past n, which ends the loop as unclosed.
    if (c == '\\') {
      i += 2;
      continue;
    }
    if (top.is_template) {
      if (c == '`') {
        stack.pop_back();
        ++i;
        if (stack.empty()) return {i, true};
        continue;
      }
      if (c == '$' && i + 1 < n && text[i + 1] == '{') {
        stack.push_back({false, 1});
        i += 2;
        continue;
      }
      ++i;
      continue;
    }
    if (c == '`') {
      stack.push_back({true, 1});
      ++i;
      continue;
    }
    if (c == '{') ++top.depth;
    if (c == '}') --top.depth;
    ++i;
    // In "a { b } } rest" the depth goes 1, 2, 1, 0, and the zero falls on the brace at offset 8,
    // so the scan returns 9.
    if (top.depth == 0) {
      stack.pop_back();
      if (stack.empty()) return {i, true};
    }
  }
  return {n, false};
}

// std::isalpha is undefined for negative values, which a plain char can hold for non-ASCII bytes,
// hence the cast.
bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }
// GraphQL treats commas as insignificant, like white space.
bool isSDLBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; }

}  // namespace

bool possibleGraphQLServerSignal(std::string_view content) {
  for (std::string_view word : kServerSignalWords) {
    if (content.find(word) != std::string_view::npos) return true;
  }
  return false;
}

bool isHasuraSDLPath(std::string_view path) {
  // The added slashes make whole directory names match, also at the start of the path:
  // "myhasura/metadata/x" contains no "/hasura/".
  const std::string lower = "/" + base::ascii_lower(path) + "/";
  return lower.find("/hasura/metadata/") != std::string::npos;
}

serverSignals graphQLServerASTSignals(std::string_view content, std::string_view path) {
  serverSignals out;
  auto tree = parseFor(content, path);
  if (!tree) return out;
  const tsutil::KindTable& kinds = tsKindsFor(tsxPath(path));
  const std::string dir = base::path::dir(path);
  svcnodes::walkPreorder(ts_tree_root_node(tree.get()), [&](TSNode node) {
    if (isKind(kinds, node, "call_expression")) {
      // The whole callee text is compared, so a member call such as x.buildSchema is not taken for
      // the builder.
      const std::string_view callee = tsutil::TextView(fieldOf(node, "function"), content);
      if (callee == "buildSchema" || callee == "makeExecutableSchema" || callee == "graphqlHTTP") out.server = true;
    } else if (isKind(kinds, node, "import_statement")) {
      const std::string_view specifier =
          svcnodes::trimQuotes(tsutil::TextView(svcnodes::firstChildOfKind(kinds, node, "string"), content));
      if (isGraphQLPackage(graphqlPackageBase(specifier))) out.server = true;
      // Packages are not looked into; a relative import is resolved against the importing file. In
      // src/server.ts, "./schema.graphql" becomes src/schema.graphql, the form in which the file
      // list has to name it for later lookups to succeed.
      if (isGraphQLDocumentName(specifier) && specifier.starts_with('.')) {
        out.documents.push_back(base::path::clean(dir + "/" + std::string(specifier)));
      }
    } else if (isKind(kinds, node, "new_expression")) {
      std::string_view ctor = tsutil::TextView(fieldOf(node, "constructor"), content);
      // Drops type arguments, so "ApolloServer<Ctx>" compares as "ApolloServer". Without a "<",
      // find gives npos and the text stays whole.
      ctor = ctor.substr(0, ctor.find('<'));
      if (ctor == "ApolloServer" || ctor == "GraphQLServer") out.server = true;
    }
    return true;
  });
  // Imports usually come before the code that shows a server, so documents are collected first and
  // dropped here if none was found. A client may import its operation documents in the same way.
  if (!out.server) out.documents.clear();
  return out;
}

graphqlServerContext detectGraphQLServerUsage(const std::vector<std::string>& files,
                                              const std::map<std::string, std::string, std::less<>>& contents) {
  struct fileSignals {
    bool hasura_sdl = false;
    serverSignals signals;
  };
  // Every file is searched (and, when a word matches, parsed) on all cores;
  // the findings merge in file order.
  std::vector<fileSignals> found = parallel::MapFiles(base::Context(), files, [&](const std::string& file) {
    fileSignals r;
    if (facts::IsTestPath(file)) return r;
    auto content = contents.find(file);
    if (content == contents.end()) return r;
    if (isGraphQLDocumentName(file)) {
      r.hasura_sdl = isHasuraSDLPath(file);
    } else if (possibleGraphQLServerSignal(content->second)) {
      r.signals = graphQLServerASTSignals(content->second, file);
    }
    return r;
  });
  graphqlServerContext ctx;
  for (size_t i = 0; i < files.size(); ++i) {
    fileSignals& r = found[i];
    // Documents under a Hasura metadata directory enable the repository by their path alone, with
    // no server code needed.
    if (r.hasura_sdl) {
      ctx.sdlDocuments.insert(files[i]);
      ctx.enabled = true;
    }
    if (!r.signals.server) continue;
    ctx.enabled = true;
    // The resolved path is not checked against files, so the result can name a document that is
    // not part of the run.
    for (std::string& doc : r.signals.documents) ctx.sdlDocuments.insert(std::move(doc));
  }
  return ctx;
}

std::string blankTSComments(std::string_view content, std::string_view path) {
  std::string out(content);
  // Comments are taken from the syntax tree because a text search would also hit "//" inside
  // strings and templates, such as a URL in an SDL description.
  auto tree = parseFor(content, path);
  if (!tree) return out;
  svcnodes::walkPreorder(ts_tree_root_node(tree.get()), [&](TSNode node) {
    if (std::string_view(ts_node_type(node)) != "comment") return true;
    blankRange(out, ts_node_start_byte(node), ts_node_end_byte(node));
    return false;
  });
  return out;
}

templateSpan templateBody(std::string_view text, size_t backtick) {
  const NestedEnd end = scanNested(text, backtick + 1, true);
  // A template that never closes gives an empty body, so no fields are read from text that may be
  // ordinary code.
  if (!end.closed) return {std::string_view(), text.size()};
  // end.end lies one past the closing backtick. For "`ab`" the scan starts at 1 and ends at 4, so
  // the length is 4 - 1 - 1 = 2 and the body is "ab". The view points into text, which has to
  // outlive it.
  return {text.substr(backtick + 1, end.end - 1 - (backtick + 1)), end.end};
}

size_t skipInterpolation(std::string_view text, size_t start) { return scanNested(text, start, false).end; }

size_t skipSDLString(std::string_view text, size_t start) {
  const size_t n = text.size();
  // Block strings are tested first, since their opening would otherwise read as an empty string
  // followed by a new one. In the one-quote form an unclosed string runs to the end of the text,
  // not of the line.
  if (text.substr(start, 3) == R"(""")") {
    const size_t close = text.find(R"(""")", start + 3);
    return close == std::string_view::npos ? n : close + 3;
  }
  size_t i = start + 1;
  while (i < n) {
    if (text[i] == '\\') {
      i += 2;
    } else if (text[i] == '"') {
      return i + 1;
    } else {
      ++i;
    }
  }
  return n;
}

std::string blankSDLNonStructuralText(std::string_view sdl) {
  std::string out(sdl);
  size_t i = 0;
  while (i < sdl.size()) {
    // Strings and comments are consumed whole from their first character, so a "#" inside a string
    // starts no comment and a quote inside a comment starts no string.
    if (sdl[i] == '"') {
      const size_t end = skipSDLString(sdl, i);
      blankRange(out, i, end);
      i = end;
    } else if (sdl[i] == '#') {
      size_t end = sdl.find('\n', i);
      if (end == std::string_view::npos) end = sdl.size();
      blankRange(out, i, end);
      i = end;
    } else {
      ++i;
    }
  }
  return out;
}

size_t matchingBrace(std::string_view text, size_t start) {
  int depth = 1;
  size_t i = start;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      i = skipSDLString(text, i);
      continue;
    }
    if (c == '#') {
      // Stops on the line feed, which the increment below steps over. Braces in comments and
      // strings therefore do not count.
      i = text.find('\n', i);
      if (i == std::string_view::npos) break;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (--depth == 0) return i;
    }
    ++i;
  }
  return text.size();
}

// A name is a field if it stands outside parentheses and braces, has no "@" before it and is
// followed by "(" or ":". In "a: Int @deprecated(reason: 1) b: Int", Int leads to "@" or the end,
// deprecated follows "@" and reason is inside parentheses, which leaves a and b.
std::vector<sdlField> sdlFieldNames(std::string_view body) {
  std::vector<sdlField> out;
  const size_t n = body.size();
  int line = 0;
  int parens = 0;
  int braces = 0;
  size_t i = 0;
  while (i < n) {
    const char c = body[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == '"') {
      const size_t end = skipSDLString(body, i);
      // Line feeds inside a description are jumped over with it and have to be counted here, or
      // later fields would get too small a line.
      line += static_cast<int>(std::count(body.begin() + i, body.begin() + std::min(end, n), '\n'));
      i = end;
    } else if (c == '#') {
      i = body.find('\n', i);
      if (i == std::string_view::npos) i = n;
    } else if (c == '(' || c == ')' || c == '{' || c == '}') {
      int& depth = (c == '(' || c == ')') ? parens : braces;
      // Clamping at zero keeps a stray closing bracket from making the depth negative, which would
      // hide the fields after it.
      depth = (c == '(' || c == '{') ? depth + 1 : std::max(0, depth - 1);
      ++i;
    } else if (isNameStart(c) && parens == 0 && braces == 0) {
      size_t end = i;
      while (end < n && isNameChar(body[end])) ++end;
      // Looks back past blanks because a directive may be written with a gap between "@" and its
      // name.
      size_t back = i;
      while (back > 0 && isSDLBlank(body[back - 1])) --back;
      if (back == 0 || body[back - 1] != '@') {
        size_t ahead = end;
        // Blanks and comments can alternate before the colon, as in "a # note" with ": Int" on the
        // next line. Only ahead moves here; i stays at the end of the name, so the main loop still
        // counts those line feeds.
        for (;;) {
          while (ahead < n && isSDLBlank(body[ahead])) ++ahead;
          if (ahead < n && body[ahead] == '#') {
            ahead = body.find('\n', ahead);
            if (ahead == std::string_view::npos) ahead = n;
            continue;
          }
          break;
        }
        if (ahead < n && (body[ahead] == '(' || body[ahead] == ':')) {
          out.push_back({std::string(body.substr(i, end - i)), line});
        }
      }
      i = end;
    } else {
      ++i;
    }
  }
  return out;
}

FactVec sdlRootFields(std::string_view sdl, std::string_view path, int base_line) {
  FactVec out;
  // Heads are searched in the blanked copy, so a "type Query {" inside a description or comment
  // does not match. Bodies are read from the original, whose readers skip strings and comments
  // themselves.
  const std::string blanked = blankSDLNonStructuralText(sdl);
  re2::StringPiece input(blanked);
  re2::StringPiece match[2];
  size_t pos = 0;
  while (pos <= blanked.size() &&
         rootTypeRE().Match(input, pos, blanked.size(), RE2::UNANCHORED, match, 2)) {
    const size_t body_start = static_cast<size_t>(match[0].data() - blanked.data()) + match[0].size();
    const std::string root_type(match[1].data(), match[1].size());
    // An unclosed body reaches to the end of the text. The search resumes at body_start and not at
    // body_end, so a root type head further down in such a body is still found.
    const size_t body_end = matchingBrace(sdl, body_start);
    const int body_line =
        base_line + static_cast<int>(std::count(sdl.begin(), sdl.begin() + body_start, '\n'));
    // Fields are not deduplicated: one that is repeated in an extension gives a second fact with
    // its own line.
    for (const sdlField& field : sdlFieldNames(sdl.substr(body_start, body_end - body_start))) {
      out.push_back(serverSDLFact(root_type + "." + field.name, path, body_line + field.lineOffset));
    }
    // A match always ends past its "{", so the search moves forward.
    pos = body_start;
  }
  return out;
}

FactVec extractGraphQLServerSDL(std::string_view content, std::string_view path) {
  FactVec out;
  if (content.find('`') == std::string_view::npos) return out;
  if (std::none_of(kSchemaWords.begin(), kSchemaWords.end(),
                   [&](std::string_view w) { return content.find(w) != std::string_view::npos; })) {
    return out;
  }
  const std::string blanked = blankTSComments(content, path);
  re2::StringPiece input(blanked);
  re2::StringPiece match[1];
  size_t pos = 0;
  // feeds holds the line feeds up to feeds_pos, so each search adds just the new stretch. Matches
  // move forward, which keeps backtick at or after feeds_pos.
  size_t feeds_pos = 0;
  int feeds = 0;
  while (pos <= blanked.size() && leadInRE().Match(input, pos, blanked.size(), RE2::UNANCHORED, match, 1)) {
    const size_t match_end = static_cast<size_t>(match[0].data() - blanked.data()) + match[0].size();
    const size_t backtick = match_end - 1;
    feeds += static_cast<int>(std::count(blanked.begin() + feeds_pos, blanked.begin() + backtick, '\n'));
    feeds_pos = backtick;
    const templateSpan tmpl = templateBody(blanked, backtick);
    FactVec fields = sdlRootFields(tmpl.body, path, 1 + feeds);
    out.insert(out.end(), std::make_move_iterator(fields.begin()), std::make_move_iterator(fields.end()));
    // Resumes just inside the template, so a lead-in within one of its interpolations is found as
    // well.
    pos = match_end;
  }
  return out;
}

}  // namespace tarvo::tsextractor::graphql
