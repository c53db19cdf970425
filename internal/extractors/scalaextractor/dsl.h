// The DSL recognisers of one Scala file: server routes written in the
// Pekko/Akka HTTP routing DSL (pekko.cpp) and as http4s case patterns
// (http4s.cpp), outbound HTTP client calls (clients.cpp), Slick tables and
// topic constants (storage.cpp). They share one walker record, the texts
// their facts repeat and the way a fact is made; dsl.cpp holds the entry
// that runs them in their fixed order.
//
// Every walk keeps its own stack or a tree cursor, never the call stack,
// and visits nodes in the order a depth-first walk would, which fixes the
// order of the facts.
#pragma once

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/str.h"
#include "internal/extractors/scalaextractor/grammar.h"

namespace tarvo::scalaextractor {

// A method of a directive or of a case pattern: the upper-case HTTP method,
// a text of the recognisers' static tables.
using dslMethods = std::vector<std::string_view>;

// What a directive call is made of: the directive's name, its argument list
// and the block or lambda it guards (absent nodes where there is none).
struct pekkoDirective {
  std::string_view name;
  TSNode args{};
  TSNode body{};
};

// The verbs each infix expression holds, kept for one routing walk.
struct pekkoVerbMemo;

// The state of one recogniser run over one file.
struct dslWalker {
  std::string_view src;
  std::string_view relFile;
  base::Str dir;  // the target of every fact's declares relation
  FactVec out;

  dslWalker(std::string_view src, std::string_view relFile, std::string_view dir)
      : src(src), relFile(relFile), dir(dir) {}

  // The node's source bytes (the end clamped to the source); "" for an
  // absent node.
  std::string_view text(TSNode node) const { return scalaText(node, src); }
  // A new fact of the kind, name and line in this file, with its declares
  // relation, appended to out.
  facts::Fact& emit(const base::Str& kind, std::string_view name, int line);

  // Pekko/Akka HTTP (pekko.cpp). walkPekko walks from node with the route
  // prefix, the inherited method ("" for none) and whether the prefix holds
  // a segment that is no string literal.
  void walkPekko(TSNode node, std::string_view prefix, std::string_view verb, bool unresolved);
  pekkoDirective splitDirective(TSNode call) const;
  // The verbs joined to a path directive by "&" or "|": ancestor is the
  // directive's first ancestor that is no parenthesized expression.
  dslMethods conjoinedVerbs(TSNode ancestor, pekkoVerbMemo& memo) const;
  dslMethods verbsInBlock(TSNode body) const;
  // The node's text if it is an identifier, else its last named child's.
  std::string_view lastIdentifier(TSNode node) const;
  // The segments of a directive's argument list joined by "/", and whether
  // each is a string literal.
  std::pair<std::string, bool> pathSegments(TSNode args) const;
  void emitPekkoRoute(TSNode call, std::string_view path, std::string_view method, bool unresolved);

  // http4s (http4s.cpp).
  bool isHTTP4sOf(TSNode call) const;
  void emitHTTP4sCases(TSNode caseBlock);
  // The method and path of a case pattern; ok false when it is no route.
  struct http4sRoute {
    std::string_view method;
    std::string path;
    bool ok = false;
  };
  http4sRoute parseHTTP4sPattern(TSNode pattern) const;
  std::string extractorBinding(TSNode pattern) const;

  // Topic constants (storage.cpp): the name and literal of a definition,
  // both empty when it does not fit.
  std::pair<std::string_view, std::string_view> valNameAndLiteral(TSNode definition) const;

  // HTTP client calls (clients.cpp).
  struct clientRequest {
    std::string_view method;
    std::string url;
    bool ok = false;
  };
  clientRequest clientCall(TSNode call) const;
  std::string_view firstStringArgument(TSNode call) const;
  // The receiver (absent when there is none) and the member of a field
  // expression.
  std::pair<TSNode, std::string_view> splitFieldExpressionDSL(TSNode fieldExpression) const;
};

// The four recognisers, each given the root, the source, the relative path
// and its directory, in the order dslFactsFrom runs them.
FactVec extractPekkoRoutes(TSNode root, std::string_view src, std::string_view relFile, std::string_view dir);
FactVec extractHTTP4sRoutes(TSNode root, std::string_view src, std::string_view relFile, std::string_view dir);
FactVec extractHTTPClients(TSNode root, std::string_view src, std::string_view relFile, std::string_view dir);
// The Slick tables, then the topic constants.
FactVec extractStorage(TSNode root, std::string_view src, std::string_view relFile, std::string_view dir);
FactVec extractTopics(TSNode root, std::string_view src, std::string_view relFile, std::string_view dir);

// The substring gates: a plain search of the whole file, comments and
// strings included.
bool importsPekkoHTTPServer(std::string_view src);
bool importsMessaging(std::string_view src);
bool importsScalaHTTPClient(std::string_view src);

bool plausibleTopicName(std::string_view literal);
// The host of an absolute http or https URL (the port kept), and whether
// the URL is one.
std::pair<std::string_view, bool> externalHost(std::string_view url);
// A client URL as facts keep it: without user info and without query or
// fragment.
std::string cleanClientURL(std::string_view url);

// The node's children in order, named ones only or all of them, into kids
// (a buffer the caller reuses). It moves the thread's cursor: nothing else
// may hold that cursor meanwhile.
void dslChildren(TSNode node, bool namedOnly, std::vector<TSNode>& kids);

// The text without all of its leading and trailing double quotes.
std::string_view dslTrimQuotes(std::string_view text);

// Texts the DSL facts repeat, made once per thread so that facts share
// them.
struct dslTexts {
  base::Str framework{"framework"}, role{"role"}, method{"method"}, path{"path"}, pathUnresolved{"path_unresolved"};
  base::Str pekkoHTTP{"pekko-http"}, http4s{"http4s"}, server{"server"}, client{"client"};
  base::Str storageKind{"storage_kind"}, table{"table"}, slick{"slick"}, topic{"topic"}, messaging{"messaging"},
      kafka{"kafka"}, topicConst{"scala-topic-const"}, declaredAs{"declared_as"};
  base::Str httpClient{"scala-http-client"}, external{"external"}, host{"host"};
};
const dslTexts& dslT();

}  // namespace tarvo::scalaextractor
