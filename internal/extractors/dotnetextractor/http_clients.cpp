// Outgoing HTTP calls: HttpClient calls with their paths resolved from
// literals, constants, locals and interpolations, Refit interface methods,
// and their client route facts.
#include "internal/extractors/dotnetextractor/http_clients.h"

#include <re2/re2.h>

#include <array>
#include <unordered_set>

#include "internal/base/utf8.h"
#include "internal/extractors/dotnetextractor/hooks.h"
#include "internal/extractors/dotnetextractor/services.h"
#include "internal/extractors/tsutil/arguments.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::dotnetextractor {

namespace {

// Turns C# syntax nodes into outgoing HTTP call records and those records into route facts.
// collectHTTPClientCalls first fills a table of literals and a set of client names, then walks the
// invocations, which needs both to be complete. For an accepted invocation, resolve turns the
// first argument into text and normalizeClientPath reduces that text to a path or rejects it.
// noteRefit takes a separate way to the same clientCall form, from method attributes into the
// scaffold, and clientRouteFacts drops repeated calls while it builds the facts.
struct httpKindSets {
  tsutil::KindSet functionScope;
  tsutil::KindSet variableDeclarator;
  tsutil::KindSet propertyDecl;
  tsutil::KindSet arrowClause;
  tsutil::KindSet identifier;
  tsutil::KindSet stringLiteral;  // regular and verbatim
  tsutil::KindSet rawStringLiteral;
  tsutil::KindSet binaryExpr;
  tsutil::KindSet interpolatedString;
  tsutil::KindSet invocation;
  tsutil::KindSet memberAccess;
  tsutil::KindSet argument;
  tsutil::KindSet attributeList;
  tsutil::KindSet attribute;
  tsutil::KindSet attributeArgList;
  tsutil::KindSet typedDeclaration;  // variable declarations, parameters, properties
};

// Built on the first call and shared afterwards; a local static is initialised once even when
// several threads reach it together.
const httpKindSets& httpK() {
  static const httpKindSets k = [] {
    const tsutil::KindTable& t = csKinds();
    httpKindSets s;
    s.functionScope = t.Set({"method_declaration", "constructor_declaration", "accessor_declaration",
                             "local_function_statement", "lambda_expression", "operator_declaration"});
    s.variableDeclarator = t.Set({"variable_declarator"});
    s.propertyDecl = t.Set({"property_declaration"});
    s.arrowClause = t.Set({"arrow_expression_clause"});
    s.identifier = t.Set({"identifier"});
    s.stringLiteral = t.Set({"string_literal", "verbatim_string_literal"});
    s.rawStringLiteral = t.Set({"raw_string_literal"});
    s.binaryExpr = t.Set({"binary_expression"});
    s.interpolatedString = t.Set({"interpolated_string_expression"});
    s.invocation = t.Set({"invocation_expression"});
    s.memberAccess = t.Set({"member_access_expression"});
    s.argument = t.Set({"argument"});
    s.attributeList = t.Set({"attribute_list"});
    s.attribute = t.Set({"attribute"});
    s.attributeArgList = t.Set({"attribute_argument_list"});
    s.typedDeclaration = t.Set({"variable_declaration", "parameter", "property_declaration"});
    return s;
  }();
  return k;
}

// The client methods and the HTTP method each one sends.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> httpClientMethodRows{{
      {"GetAsync", "GET"},
      {"GetStringAsync", "GET"},
      {"GetStreamAsync", "GET"},
      {"GetByteArrayAsync", "GET"},
      {"GetFromJsonAsync", "GET"},
      {"GetFromJsonAsAsyncEnumerable", "GET"},
      {"PostAsync", "POST"},
      {"PostAsJsonAsync", "POST"},
      {"PostAsJsonAsyncEnumerable", "POST"},
      {"PutAsync", "PUT"},
      {"PutAsJsonAsync", "PUT"},
      {"PatchAsync", "PATCH"},
      {"PatchAsJsonAsync", "PATCH"},
      {"DeleteAsync", "DELETE"},
      {"DeleteFromJsonAsync", "DELETE"},
}};

// The match is exact and case-sensitive. An empty view means the name is not a listed method, and
// callers test for that instead of a separate flag.
std::string_view httpClientVerb(std::string_view name) {
  for (const auto& [method, verb] : httpClientMethodRows) {
    if (method == name) return verb;
  }
  return {};
}

// The verb of a member access's method, type arguments cut:
// GetFromJsonAsync<User>(...) is the generic form of a listed method, and
// the usual way to call it.
std::string_view httpClientVerbOf(TSNode memberAccess, std::string_view src) {
  return httpClientVerb(simpleTypeName(csText(csField(memberAccess, "name"), src)));
}

// The Refit attributes and their HTTP methods.
std::string_view httpRefitVerb(std::string_view name) {
  // Names stand here without the Attribute suffix, which noteRefit cuts first, so [Get(...)] and
  // [GetAttribute(...)] reach the same row.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> rows{{
      {"Get", "GET"},
      {"Post", "POST"},
      {"Put", "PUT"},
      {"Patch", "PATCH"},
      {"Delete", "DELETE"},
      {"Head", "HEAD"},
      {"Options", "OPTIONS"},
  }};
  for (const auto& [attr, verb] : rows) {
    if (attr == name) return verb;
  }
  return {};
}

// The name a receiver expression ends in: an identifier, the member of a
// member access, or the method of a call; "" for anything else.
std::string_view httpReceiverName(TSNode receiver, std::string_view src) {
  const httpKindSets& k = httpK();
  // The order of these two steps matters. factory.CreateClient("x") is an invocation whose
  // function is a member access, so the first step exposes factory.CreateClient and the second
  // takes CreateClient from it.
  if (k.invocation.Has(receiver)) receiver = csField(receiver, "function");
  if (k.memberAccess.Has(receiver)) receiver = csField(receiver, "name");
  if (!k.identifier.Has(receiver) && csKinds().Of(receiver) != "generic_name") return {};
  return csText(receiver, src);
}

// Markers of a hole already read, around its index in the replacements:
// bytes no C# source holds, so later passes never read them as a hole.
constexpr char kHoleOpen = '\x01';
constexpr char kHoleClose = '\x02';

// A brace pair with no brace inside; the group is the hole's expression.
const RE2& httpInterpolationHole() {
  static const RE2 re("\\{([^{}]*)\\}", textmatch::textOptions());
  return re;
}

// Without named children the result is a zeroed node, which counts as null, so resolve reports it
// as not found.
TSNode httpLastNamedChild(TSNode node) {
  uint32_t n = ts_node_named_child_count(node);
  return n == 0 ? TSNode{} : ts_node_named_child(node, n - 1);
}

// The literal text of a raw string: what lies between the opening and the
// closing run of double quotes.
std::string httpRawStringText(std::string_view t) {
  size_t begin = 0;
  while (begin < t.size() && t[begin] == '"') ++begin;
  // The lower bound at begin keeps text made of quotes alone from giving a negative length; it
  // yields an empty string.
  size_t end = t.size();
  while (end > begin && t[end - 1] == '"') --end;
  return std::string(t.substr(begin, end - begin));
}

}  // namespace

bool isFunctionScope(TSNode node) { return httpK().functionScope.Has(node); }

// The names form one set for the whole file, with no regard to scope: a parameter declared as
// HttpClient in one method makes the same name a client in the others too.
void httpClientScan::collectClientNames(TSNode root) {
  const httpKindSets& k = httpK();
  tsutil::Preorder(root, [&](TSNode node) {
    if (!k.typedDeclaration.Has(node)) return tsutil::Visit::kDescend;
    const TSNode type = csField(node, "type");
    // A declaration with var does not show HttpClient as its type, so such a variable is left to
    // the name test in clientReceiver.
    if (simpleTypeName(csText(type, src)) != "HttpClient") return tsutil::Visit::kDescend;
    if (const TSNode name = csField(node, "name"); !ts_node_is_null(name)) clients.emplace(csText(name, src));
    // A variable declaration keeps its type on itself and its names on child declarators, so one
    // declaration can add several names. Parameters and properties carry their own name, read
    // above.
    for (TSNode child : csNamedChildren(node)) {
      if (k.variableDeclarator.Has(child)) clients.emplace(csText(csField(child, "name"), src));
    }
    return tsutil::Visit::kDescend;
  });
}

bool httpClientScan::clientReceiver(TSNode receiver) const {
  const std::string_view name = httpReceiverName(receiver, src);
  if (name.empty()) return false;
  // For a call the method name decides, and case counts: CreateClient passes. Type arguments are
  // cut first, so a type argument containing Client does not make the call a client.
  if (httpK().invocation.Has(receiver)) return simpleTypeName(name).find("Client") != std::string::npos;
  // Declared names come first because they need no hint in their spelling: a field "HttpClient
  // backend" is accepted here, though the test below would refuse it.
  if (clients.contains(name)) return true;
  const std::string lower = base::ascii_lower(name);
  return lower.find("http") != std::string::npos || lower.find("client") != std::string::npos;
}

void httpClientScan::collectLiterals(TSNode root) {
  if (ts_node_is_null(root)) return;
  const httpKindSets& k = httpK();
  std::vector<TSNode> stack{root};
  while (!stack.empty()) {
    TSNode node = stack.back();
    stack.pop_back();
    // Locals stay out of the file-wide table, where they would leak into other functions; localsOf
    // collects them per scope.
    if (k.functionScope.Has(node)) continue;
    if (k.variableDeclarator.Has(node)) {
      TSNode name = csField(node, "name");
      // A declarator without an initialiser has only its name as a named child. With more than
      // one, the last is taken as the value.
      if (!ts_node_is_null(name) && ts_node_named_child_count(node) > 1) {
        auto [value, ok] = resolve(httpLastNamedChild(node), nullptr);
        if (ok) literals[std::string(csText(name, src))] = std::move(value);
      }
    } else if (k.propertyDecl.Has(node)) {
      TSNode name = csField(node, "name");
      if (!ts_node_is_null(name)) {
        // Only a property with an arrow body of its own, such as Path => "/users", enters the
        // table. An accessor is a function scope and is not entered.
        for (TSNode child : csNamedChildren(node)) {
          if (!k.arrowClause.Has(child)) continue;
          auto [value, ok] = resolve(firstNamedChild(child), nullptr);
          if (ok) literals[std::string(csText(name, src))] = std::move(value);
        }
      }
    }
    std::vector<TSNode> kids = csNamedChildren(node);
    // Pushed in reverse so that nodes are popped in source order. A constant can then build on an
    // earlier one: with Base = "/api" already stored, Base + "/users" is stored as "/api/users".
    for (size_t i = kids.size(); i > 0; --i) stack.push_back(kids[i - 1]);
  }
}

StringMap httpClientScan::localsOf(TSNode scope) const {
  StringMap table;
  if (ts_node_is_null(scope)) return table;
  const httpKindSets& k = httpK();
  std::vector<TSNode> stack{scope};
  while (!stack.empty()) {
    TSNode node = stack.back();
    stack.pop_back();
    if (k.variableDeclarator.Has(node) && ts_node_named_child_count(node) > 1) {
      TSNode name = csField(node, "name");
      if (!ts_node_is_null(name)) {
        // Passing the table while it is being filled lets a local use those before it: after a =
        // "/x", b = a + "/y" gives "/x/y". Names missing from it are looked up in the file's
        // literals.
        auto [value, ok] = resolve(httpLastNamedChild(node), &table);
        if (ok) table[std::string(csText(name, src))] = std::move(value);
      }
    }
    std::vector<TSNode> kids = csNamedChildren(node);
    for (size_t i = kids.size(); i > 0; --i) stack.push_back(kids[i - 1]);
  }
  return table;
}

std::pair<std::string, bool> httpClientScan::resolve(TSNode expr, const StringMap* locals) const {
  const httpKindSets& k = httpK();
  // Post-order over the "+" operands: a frame is visited once to push its
  // operands and once more to join their two results.
  struct frame {
    TSNode node;
    bool joined;
  };
  std::vector<frame> stack{{expr, false}};
  std::vector<std::pair<std::string, bool>> results;
  while (!stack.empty()) {
    frame f = stack.back();
    stack.pop_back();
    TSNode node = f.node;
    if (f.joined) {
      // The left operand was evaluated first, so the right result lies on top of the left one. The
      // join takes the right off and writes the sum over the left.
      std::pair<std::string, bool> right = std::move(results.back());
      results.pop_back();
      std::pair<std::string, bool>& left = results.back();
      // One unknown operand spoils the whole chain: "/users/" + id is not found when id has no
      // known text. An interpolation would keep "{id}" as a placeholder instead.
      if (left.second && right.second) {
        left.first += right.first;
      } else {
        left = {"", false};
      }
      continue;
    }
    if (ts_node_is_null(node)) {
      results.emplace_back("", false);
    } else if (k.identifier.Has(node)) {
      std::string_view name = csText(node, src);
      if (locals != nullptr) {
        // Locals are asked before the file's literals, so a local hides a field of the same name.
        if (auto it = locals->find(name); it != locals->end()) {
          results.emplace_back(it->second, true);
          continue;
        }
      }
      if (auto it = literals.find(name); it != literals.end()) {
        results.emplace_back(it->second, true);
      } else {
        results.emplace_back("", false);
      }
    } else if (k.stringLiteral.Has(node)) {
      results.push_back(stringLiteralText(node, src));
    } else if (k.rawStringLiteral.Has(node)) {
      results.emplace_back(httpRawStringText(csText(node, src)), true);
    } else if (k.binaryExpr.Has(node)) {
      if (operatorText(node, src) != "+") {
        results.emplace_back("", false);
        continue;
      }
      // The join frame goes in first and so comes out last, after both operands. For "/a" + "/b" +
      // "/c" the left operand is itself a sum; it is joined to "/a/b" before "/c" is read and
      // appended.
      stack.push_back({node, true});
      stack.push_back({csField(node, "right"), false});
      stack.push_back({csField(node, "left"), false});
    } else if (k.interpolatedString.Has(node)) {
      results.push_back(interpolated(node, locals));
    } else {
      results.emplace_back("", false);
    }
  }
  // Each expression frame leads to exactly one result, and a join turns two into one, so a single
  // entry is left here.
  return std::move(results.back());
}

std::pair<std::string, bool> httpClientScan::interpolated(TSNode node, const StringMap* locals) const {
  std::string_view t = csText(node, src);
  // C# allows both $@ and @$ before the quote, so either order is stripped.
  if (t.starts_with('$')) {
    t.remove_prefix(1);
    if (t.starts_with('@')) t.remove_prefix(1);
  } else if (t.starts_with('@')) {
    t.remove_prefix(1);
    if (t.starts_with('$')) t.remove_prefix(1);
  }
  if (t.starts_with('"')) t.remove_prefix(1);
  if (t.ends_with('"')) t.remove_suffix(1);

  // Holes are read innermost first, pass after pass: a hole that holds a
  // nested interpolated string is an expression, so it ends as "{}" whole.
  // Each read hole becomes a marked index into replacements, which no later
  // pass can take for a brace.
  std::vector<std::string> replacements;
  auto readHole = [&](std::string_view hole) -> std::string {
    // Alignment and format are cut before the lookup: {id:D4} and {id,8} both read as id.
    hole = base::trim_space(hole.substr(0, hole.find_first_of(":,")));
    if (locals != nullptr) {
      if (auto it = locals->find(hole); it != locals->end()) return it->second;
    }
    if (auto it = literals.find(hole); it != literals.end()) return it->second;
    if (isIdentifierPath(hole)) {
      // A dotted name keeps its last part: {user.Id} becomes "{Id}". An expression that is not a
      // plain path, such as a call, becomes "{}".
      size_t dot = hole.rfind('.');
      return "{" + std::string(dot == std::string_view::npos ? hole : hole.substr(dot + 1)) + "}";
    }
    return "{}";
  };
  std::string text(t);
  // Each pass replaces the innermost pairs, so nested holes take one pass per level. The loop ends
  // at the first pass without a match, and 32 passes are the upper limit.
  for (int pass = 0; pass < 32; ++pass) {
    std::string next;
    size_t last = 0;
    bool any = false;
    textmatch::forEachMatch(httpInterpolationHole(), text, [&](const textmatch::ReMatch& m) {
      any = true;
      next.append(text, last, m.start(0) - last);
      last = m.end(0);
      const std::string_view hole = m.group(1);
      // A marker inside the hole means an inner hole was read in an earlier pass. The outer one
      // then becomes "{}", and the inner replacement stays in the vector unused, which keeps the
      // other indices valid.
      replacements.push_back(hole.find(kHoleOpen) == std::string_view::npos ? readHole(hole) : "{}");
      next += kHoleOpen;
      next += std::to_string(replacements.size() - 1);
      next += kHoleClose;
    });
    if (!any) break;
    next.append(text, last);
    text = std::move(next);
  }
  // Replacements go in only now, after the last pass, because a placeholder such as "{Id}"
  // contains braces and would be matched again as a hole.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != kHoleOpen) {
      out += text[i];
      continue;
    }
    const size_t close = text.find(kHoleClose, i);
    out += replacements[std::stoul(text.substr(i + 1, close - i - 1))];
    // Lands on the closing marker, which the loop's increment then steps over.
    i = close;
  }
  // Empty text counts as not found, so an empty interpolation gives no call.
  bool found = !out.empty();
  return {std::move(out), found};
}

void httpClientScan::walk(TSNode node, const StringMap* locals) {
  const httpKindSets& k = httpK();
  walkWithScopes(*this, node, locals, [&](TSNode n, const lazyScopeLocals& bound) {
    if (!k.invocation.Has(n)) return;
    TSNode function = csField(n, "function");
    // These tests come before bound.get(), which may build the locals table of the whole scope.
    // Invocations of other methods never cause that work.
    if (!k.memberAccess.Has(function) || httpClientVerbOf(function, src).empty()) return;
    registration(n, bound.get());
  });
}

void httpClientScan::registration(TSNode invocation, const StringMap* locals) {
  const httpKindSets& k = httpK();
  TSNode function = csField(invocation, "function");
  if (!k.memberAccess.Has(function)) return;
  std::string_view verb = httpClientVerbOf(function, src);
  // The verb alone is not enough, since unrelated objects can have a GetAsync; the receiver must
  // also look like a client.
  if (verb.empty() || !clientReceiver(csField(function, "expression"))) return;
  TSNode arg = tsutil::FirstArgument(csField(invocation, "arguments"));
  if (ts_node_is_null(arg)) return;
  if (k.argument.Has(arg)) arg = firstNamedChild(arg);
  // For GetAsync($"users/{id}?full=1") with id unknown, resolve gives "users/{id}?full=1" and the
  // normaliser "/users/{id}", stored with the verb GET.
  auto [text, ok] = resolve(arg, locals);
  if (!ok) return;
  auto [path, usable] = normalizeClientPath(text);
  if (!usable) return;
  calls.push_back(clientCall{std::string(verb), std::move(path), file, dir, csLine(invocation)});
}

std::pair<std::string, bool> normalizeClientPath(std::string_view text) {
  std::string_view t = base::trim_space(text);
  if (t.empty()) return {"", false};
  if (size_t scheme = t.find("://"); scheme != std::string_view::npos) {
    std::string_view rest = t.substr(scheme + 3);
    size_t slash = rest.find('/');
    // An address with a host and no slash after it names no path, so it is refused.
    if (slash == std::string_view::npos) return {"", false};
    t = rest.substr(slash);
  }
  t = t.substr(0, t.find_first_of("?#"));
  if (t.empty()) return {"", false};
  std::string path;
  // Text that starts with an unresolved base also gets its slash: "{baseUrl}/users" becomes
  // "/{baseUrl}/users".
  if (!t.starts_with('/')) path += '/';
  path.append(t);
  // A lone "/" becomes empty here and is then refused below for want of a literal segment.
  if (path.ends_with('/')) path.pop_back();
  bool literalSegment = false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string_view seg(path.data() + start, slash - start);
    // A segment that starts with "{" counts as a placeholder, whatever follows it. "/{id}/items"
    // is kept for its items, while "/{id}/{}" is refused.
    if (!seg.empty() && seg.front() != '{') {
      literalSegment = true;
      break;
    }
    start = slash + 1;
  }
  if (!literalSegment) return {"", false};
  return {std::move(path), true};
}

void astWalker::noteRefit(TSNode method, int line) {
  const httpKindSets& k = httpK();
  TSNode list = findChildByKind(method, "attribute_list");
  if (ts_node_is_null(list)) return;
  for (TSNode attr : csNamedChildren(list)) {
    if (!k.attribute.Has(attr)) continue;
    std::string_view name = text(csField(attr, "name"));
    if (name.size() >= 9 && name.ends_with("Attribute")) name.remove_suffix(9);
    std::string_view verb = httpRefitVerb(name);
    if (verb.empty()) continue;
    TSNode args = findChildByKind(attr, "attribute_argument_list");
    TSNode first = firstNamedChild(tsutil::FirstArgument(args));
    // Only a regular or verbatim literal is accepted, since no literal table is at hand here to
    // resolve names. Other arguments are passed over and the next attribute is tried.
    if (!k.stringLiteral.Has(first)) continue;
    auto [value, ok] = stringLiteralText(first, src);
    if (!ok) continue;
    // Placeholders of the template survive while its query is cut: "/users/{id}?sort={s}" is
    // stored as "/users/{id}".
    auto [path, usable] = normalizeClientPath(value);
    if (!usable) continue;
    scaffold.clients.push_back(clientCall{std::string(verb), std::move(path), file, dir, line});
  }
}

std::vector<clientCall> collectHTTPClientCalls(TSNode root, std::string_view src, std::string_view file,
                                               std::string_view dir) {
  static const std::vector<std::string_view> methods = [] {
    std::vector<std::string_view> names;
    for (const auto& row : httpClientMethodRows) names.push_back(row.first);
    return names;
  }();
  // A plain text test ahead of the tree passes: source that mentions none of the listed methods
  // cannot yield a call, so the tree is not walked.
  if (!csMentionsAny(src, methods)) return {};
  httpClientScan scan;
  // The scan keeps a view of the source, which must outlive it; file and dir are copied.
  scan.src = src;
  scan.file = std::string(file);
  scan.dir = std::string(dir);
  // Both tables must be filled before the walk. Run earlier, it would miss constants and client
  // fields declared further down the file.
  scan.collectLiterals(root);
  scan.collectClientNames(root);
  scan.walk(root, nullptr);
  return std::move(scan.calls);
}

FactVec clientRouteFacts(const std::vector<clientCall>& calls) {
  FactVec out;
  std::unordered_set<std::string> seen;
  for (const clientCall& c : calls) {
    // File and line are not part of the key, so of several equal calls in one directory the first
    // supplies both. The same method and path in another directory gives a fact of its own.
    if (!seen.insert(c.Method + " " + c.Path + " " + c.Dir).second) continue;
    facts::Fact f;
    f.kind = "route";
    f.name = c.Path;
    f.file = c.File;
    f.line = static_cast<int32_t>(c.Line);
    f.SetProp("method", base::Value(c.Method));
    f.SetProp("role", base::Value("client"));
    f.SetProp("language", base::Value("csharp"));
    f.SetProp("framework", base::Value("httpclient"));
    f.AddRelation(facts::Str("declares"), facts::Str(c.Dir));
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace tarvo::dotnetextractor
