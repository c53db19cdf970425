// The HTTP surface of a Java service: the routes a Spring MVC controller
// serves, the routes a Feign client interface calls and the routes a
// RestTemplate call site calls.
#include <cctype>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/utf8.h"
#include "internal/extractors/javaextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/facts/vocab.h"

namespace tarvo::javaextractor {

namespace {

// The verbs and route path of one mapping annotation; no verbs when it is
// none.
struct routeMapping {
  StringList verbs;
  std::string path;
};

routeMapping routeMappingOf(std::string_view basePath, const javaAnnotation& a) {
  routeMapping m;
  const auto& table = javaMappingVerbs();
  if (auto it = table.find(a.name); it != table.end()) {
    m.verbs.emplace_back(it->second);
  } else if (a.name == "RequestMapping") {
    m.verbs = requestMappingVerbs(a);
  } else {
    return m;
  }
  m.path = facts::JoinRoutePath(basePath, mappingPath(a));
  return m;
}

facts::Fact routeFact(std::string name, std::string_view file, int line) {
  facts::Fact f;
  f.kind = "route";
  f.name = std::move(name);
  f.file = file;
  f.line = line;
  return f;
}

std::string routeUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

const std::map<std::string_view, std::string_view>& javaMappingVerbs() {
  static const std::map<std::string_view, std::string_view> verbs = {
      {"GetMapping", "GET"},       {"PostMapping", "POST"},   {"PutMapping", "PUT"},
      {"DeleteMapping", "DELETE"}, {"PatchMapping", "PATCH"},
  };
  return verbs;
}

const std::map<std::string_view, std::string_view>& restTemplateVerbs() {
  static const std::map<std::string_view, std::string_view> verbs = {
      {"getForObject", "GET"},     {"getForEntity", "GET"},       {"postForObject", "POST"},
      {"postForEntity", "POST"},   {"postForLocation", "POST"},   {"put", "PUT"},
      {"delete", "DELETE"},        {"patchForObject", "PATCH"},   {"headForHeaders", "HEAD"},
      {"optionsForAllow", "OPTIONS"}, {"exchange", ""},           {"execute", ""},
  };
  return verbs;
}

// Of several paths given as an array only the first counts, for a class's
// base path as for a method's.
std::string mappingPath(const javaAnnotation& annotation) {
  if (!annotation.positional.empty()) return firstPath(annotation.positional.front());
  if (const std::string_view v = annotation.get("value"); !v.empty()) return firstPath(v);
  if (const std::string_view p = annotation.get("path"); !p.empty()) return firstPath(p);
  return "";
}

std::string firstPath(std::string_view value) { return std::string(value.substr(0, value.find(','))); }

StringList requestMappingVerbs(const javaAnnotation& annotation) {
  StringList verbs;
  std::string_view rest = annotation.get("method");
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view part = base::trim_space(rest.substr(0, comma));
    if (!part.empty()) verbs.emplace_back(part);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (verbs.empty()) verbs.emplace_back("ALL");
  return verbs;
}

std::string requestMappingPath(const Annotations& annotations) {
  const javaAnnotation* a = findAnnotation(annotations, "RequestMapping");
  return a == nullptr ? "" : mappingPath(*a);
}

std::string feignServiceHint(const Annotations& annotations) {
  const javaAnnotation* a = findAnnotation(annotations, "FeignClient");
  if (a == nullptr) return "";
  if (const std::string_view name = a->get("name"); !name.empty()) return std::string(name);
  if (const std::string_view value = a->get("value"); !value.empty()) return std::string(value);
  if (!a->positional.empty()) return a->positional.front();
  if (const std::string_view url = a->get("url"); !url.empty()) return feignURLHost(url);
  return "";
}

std::string feignURLHost(std::string_view url) {
  if (url.starts_with("https://")) url.remove_prefix(8);
  if (url.starts_with("http://")) url.remove_prefix(7);
  // User info (user:password@) never becomes a hint: credentials stay out
  // of every fact.
  const std::string_view authority = url.substr(0, url.find('/'));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  const std::string_view host = url.substr(0, url.find_first_of(":/"));
  if (host.empty() || host.find('$') != std::string_view::npos) return "";
  return std::string(host);
}

std::string cleanJavaClientPath(std::string_view path) {
  path = base::trim_space(path);
  return std::string(path.substr(0, path.find('?')));
}

std::string javaAPIHint(std::string_view file) {
  std::string_view base = file.substr(file.rfind('/') == std::string_view::npos ? 0 : file.rfind('/') + 1);
  if (const size_t dot = base.rfind('.'); dot != std::string_view::npos) base = base.substr(0, dot);
  return std::string(base);
}

FactVec springRouteFacts(std::string_view basePath, const Annotations& annotations, std::string_view file, int line,
                         std::string_view dir, std::string_view handler) {
  FactVec out;
  for (const javaAnnotation& a : annotations) {
    const routeMapping m = routeMappingOf(basePath, a);
    for (const std::string& verb : m.verbs) {
      facts::Fact f = routeFact(m.path, file, line);
      f.SetProp("method", verb);
      f.SetProp("framework", "spring");
      f.SetProp("language", "java");
      f.SetProp("handler", handler);
      f.AddRelation("declares", dir);
      f.AddRelation("handled_by", handler);
      out.push_back(std::move(f));
    }
  }
  return out;
}

FactVec feignClientFacts(std::string_view basePath, std::string_view hint, const Annotations& annotations,
                         std::string_view file, int line, std::string_view dir, std::string_view caller) {
  FactVec out;
  for (const javaAnnotation& a : annotations) {
    const routeMapping m = routeMappingOf(basePath, a);
    for (const std::string& verb : m.verbs) {
      facts::Fact f = routeFact(cleanJavaClientPath(m.path), file, line);
      f.SetProp("role", "client");
      f.SetProp("method", verb);
      f.SetProp("framework", "feign");
      f.SetProp("language", "java");
      f.SetProp("source", "feign");
      f.SetProp("api", javaAPIHint(file));
      if (!hint.empty()) f.SetProp("target_hint", hint);
      if (!caller.empty()) f.SetProp("caller", caller);
      f.AddRelation("declares", dir);
      out.push_back(std::move(f));
    }
  }
  return out;
}

std::string firstPathLiteral(TSNode arguments, std::string_view src) {
  const javaKindSets& k = javaK();
  std::string found;
  bool first = true;
  tsutil::Preorder(arguments, [&](TSNode n) {
    // The argument list itself is only looked into.
    if (first) {
      first = false;
      return tsutil::Visit::kDescend;
    }
    if (!k.string_literal.Has(n)) return tsutil::Visit::kDescend;
    std::string_view v = javaText(n, src);
    while (v.starts_with('"')) v.remove_prefix(1);
    while (v.ends_with('"')) v.remove_suffix(1);
    std::string_view inner = v;
    while (inner.starts_with('/')) inner.remove_prefix(1);
    while (inner.ends_with('/')) inner.remove_suffix(1);
    if (v.starts_with('/') && !inner.empty()) {
      found = std::string(v);
      return tsutil::Visit::kStop;
    }
    return tsutil::Visit::kSkipChildren;
  });
  return found;
}

std::string httpMethodArg(TSNode arguments, std::string_view src) {
  std::string verb;
  bool first = true;
  tsutil::Preorder(arguments, [&](TSNode n) {
    if (first) {
      first = false;
      return tsutil::Visit::kDescend;
    }
    const std::string_view t = javaText(n, src);
    if (t.starts_with("HttpMethod.") || t.starts_with("RequestMethod.")) {
      verb = routeUpper(base::trim_space(t.substr(t.rfind('.') + 1)));
      return tsutil::Visit::kStop;
    }
    return tsutil::Visit::kDescend;
  });
  return verb;
}

void astWalker::detectRestTemplateCall(TSNode invocation, std::string_view method) {
  // A test's HTTP calls (RestAssured's put and get read alike) are no
  // outbound routes of the service.
  if (facts::IsTestPath(file)) return;
  const auto& table = restTemplateVerbs();
  const auto verbIt = table.find(method);
  if (verbIt == table.end()) return;
  const TSNode args = javaField(invocation, javaF().arguments);
  if (ts_node_is_null(args)) return;
  const std::string literal = firstPathLiteral(args, src);
  if (literal.empty()) return;
  std::string verb(verbIt->second);
  if (verb.empty()) verb = httpMethodArg(args, src);
  if (verb.empty()) return;
  std::string path = cleanJavaClientPath(literal);
  if (path.empty() || path == "/") return;
  facts::Fact f = routeFact(std::move(path), file, javaLine(invocation));
  f.SetProp("role", "client");
  f.SetProp("method", verb);
  f.SetProp("framework", "resttemplate");
  f.SetProp("language", "java");
  f.SetProp("source", "java-http-client");
  f.SetProp("api", javaAPIHint(file));
  if (!owners.empty()) {
    const facts::Fact& owner = facts[owners.back()];
    const base::Str& kind = owner.PropString("symbol_kind");
    if (kind == "method" || kind == "function") f.SetProp("caller", owner.name);
  }
  f.AddRelation("declares", dir);
  facts.push_back(std::move(f));
}

}  // namespace tarvo::javaextractor
