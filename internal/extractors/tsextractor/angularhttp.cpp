// The requests Angular classes send through an injected HttpClient: found
// per class during the per-file pass, kept pending with the class's string
// constants, and turned into client route facts once the constants of the
// whole run are known.
#include <re2/re2.h>

#include <array>
#include <set>
#include <utility>

#include "internal/extractors/tsextractor/angular.h"
#include "internal/extractors/tsextractor/angular_helpers.h"
#include "internal/extractors/tsextractor/service_nodes.h"
#include "internal/extractors/tsutil/arguments.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::tsextractor {
namespace {

using svcnodes::fieldOf;
using svcnodes::isKind;

// Client method (matched exactly, lower case) to the verb of its facts.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kAngularHTTPVerbs = {{
    {"get", "GET"},
    {"post", "POST"},
    {"put", "PUT"},
    {"patch", "PATCH"},
    {"delete", "DELETE"},
    {"head", "HEAD"},
    {"options", "OPTIONS"},
}};

const NameSet& angularHTTPClientTypes() {
  static const NameSet types = {"HttpClient", "HttpXhrBackend"};
  return types;
}

std::optional<std::string_view> httpVerb(std::string_view method) {
  for (const auto& [name, verb] : kAngularHTTPVerbs) {
    if (name == method) return verb;
  }
  return std::nullopt;
}

// `this.member.verb` written in a shape the member-expression reading does
// not take apart (the text ends with the verb).
const RE2& thisMemberVerbRE() {
  static const RE2 re = [] {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    o.set_log_errors(false);
    return RE2(R"((?s)this\s*\.\s*([A-Za-z_$][\w$]*)\s*\.\s*([a-z]+)$)", o);
  }();
  return re;
}

// The name a class member gives the requests inside it: a method's or a
// field's own name, "" for any other member.
std::string requestMemberName(const tsutil::KindTable& kinds, TSNode member, std::string_view src) {
  if (!isKind(kinds, member, "method_definition") && !isKind(kinds, member, "public_field_definition")) return "";
  return tsutil::Text(svcnodes::firstChildOfKind(kinds, member, "property_identifier"), src);
}

}  // namespace

std::optional<angularReceiverCall> angularHTTPReceiverCall(const tsutil::KindTable& kinds, TSNode function,
                                                           std::string_view src) {
  if (isKind(kinds, function, "member_expression")) {
    TSNode property = fieldOf(function, "property");
    TSNode object = fieldOf(function, "object");
    if (!ts_node_is_null(property) && !ts_node_is_null(object)) {
      if (std::optional<std::string_view> verb = httpVerb(tsutil::TextView(property, src))) {
        if (std::optional<std::string> member = angularThisMember(kinds, object, src)) {
          return angularReceiverCall{std::string(*verb), std::move(*member)};
        }
      }
    }
  }
  if (ts_node_is_null(function)) return std::nullopt;
  const std::string_view text = tsutil::TextView(function, src);
  re2::StringPiece member, method;
  if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), thisMemberVerbRE(), &member, &method)) {
    return std::nullopt;
  }
  std::optional<std::string_view> verb = httpVerb(std::string_view(method.data(), method.size()));
  if (!verb) return std::nullopt;
  return angularReceiverCall{std::string(*verb), std::string(member.data(), member.size())};
}

std::vector<angularPathPart> angularRequestParts(const tsutil::KindTable& kinds, TSNode arg, std::string_view src) {
  // A concatenation gives its operands' pieces left to right, and none at
  // all when any operand has none; the operands nest as deeply as the
  // source does, so they are taken from an explicit stack.
  std::vector<angularPathPart> out;
  std::vector<TSNode> stack{arg};
  while (!stack.empty()) {
    TSNode node = stack.back();
    stack.pop_back();
    if (isKind(kinds, node, "string")) {
      out.push_back({std::string(svcnodes::trimQuotes(tsutil::TextView(node, src))), ""});
    } else if (isKind(kinds, node, "template_string")) {
      out.push_back({std::string(svcnodes::trimChars(tsutil::TextView(node, src), "`")), ""});
    } else if (isKind(kinds, node, "identifier") || isKind(kinds, node, "member_expression")) {
      out.push_back({"", tsutil::Text(node, src)});
    } else if (isKind(kinds, node, "binary_expression")) {
      TSNode left = fieldOf(node, "left");
      TSNode right = fieldOf(node, "right");
      if (ts_node_is_null(left) || ts_node_is_null(right)) return {};
      stack.push_back(right);
      stack.push_back(left);
    } else {
      return {};
    }
  }
  return out;
}

std::optional<angularPendingRequest> angularHTTPCall(const tsutil::KindTable& kinds, TSNode call,
                                                     const tsFileContext& ctx, const NameMap& receivers) {
  std::optional<angularReceiverCall> target = angularHTTPReceiverCall(kinds, fieldOf(call, "function"), ctx.source);
  if (!target || !receivers.contains(target->member)) return std::nullopt;
  const TSNode first = tsutil::FirstArgument(fieldOf(call, "arguments"));
  if (ts_node_is_null(first)) return std::nullopt;
  std::vector<angularPathPart> parts = angularRequestParts(kinds, first, ctx.source);
  if (parts.empty()) return std::nullopt;
  angularPendingRequest request;
  request.verb = std::move(target->verb);
  request.line = svcnodes::lineOf(call);
  request.site_line = svcnodes::lineOf(fieldOf(fieldOf(call, "function"), "property"));
  request.parts = std::move(parts);
  return request;
}

void angularHTTPRoutes(const tsutil::KindTable& kinds, TSNode class_body, const tsFileContext& ctx,
                       std::string_view class_name, const SymbolIndex& symbols, angularHTTPFile& record) {
  if (ts_node_is_null(class_body)) return;
  // The first class of the file that defines a key keeps it.
  for (auto& [key, value] : angularClassConstants(kinds, class_body, ctx.source, class_name)) {
    record.constants.emplace(key, std::move(value));
  }
  const NameMap receivers = typedReceivers(kinds, class_body, ctx.source, angularHTTPClientTypes());
  if (receivers.empty()) return;
  const std::string member_prefix = ctx.dir + "." + std::string(class_name) + ".";
  // Member by member, so that each request knows the member holding it
  // without climbing back up the tree.
  svcnodes::forEachChild(class_body, [&](TSNode member) {
    const std::string member_name = requestMemberName(kinds, member, ctx.source);
    std::string caller;
    if (!member_name.empty() && symbols.contains(member_prefix + member_name)) caller = member_prefix + member_name;
    svcnodes::walkPreorder(member, [&](TSNode node) {
      if (!isKind(kinds, node, "call_expression")) return true;
      std::optional<angularPendingRequest> request = angularHTTPCall(kinds, node, ctx, receivers);
      if (!request) return true;
      request->caller = caller;
      record.pending.push_back(std::move(*request));
      return true;
    });
    return true;
  });
}

std::optional<std::string> angularResolveParts(const std::vector<angularPathPart>& parts, const NameMap& constants) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    const angularPathPart& part = parts[i];
    if (part.ref.empty()) {
      out += part.literal;
      continue;
    }
    auto value = constants.find(part.ref);
    if (value == constants.end()) {
      // A member of some configuration object takes the value of the
      // class field of that name.
      if (const size_t dot = part.ref.rfind('.'); dot != std::string::npos) {
        value = constants.find(std::string_view(part.ref).substr(dot + 1));
      }
    }
    if (value != constants.end()) {
      out += value->second;
    } else if (i == 0) {
      return std::nullopt;
    } else {
      out += "{}";
    }
  }
  return out;
}

angularComposed composeAngularRequests(const std::vector<angularHTTPFile>& requests) {
  // A key defined with two different values anywhere is no constant.
  NameMap constants;
  NameSet conflicting;
  for (const angularHTTPFile& record : requests) {
    for (const auto& [key, value] : record.constants) {
      auto [it, added] = constants.emplace(key, value);
      if (!added && it->second != value) conflicting.insert(key);
    }
  }
  for (const std::string& key : conflicting) constants.erase(key);

  angularComposed out;
  for (const angularHTTPFile& record : requests) {
    std::set<std::pair<std::string, std::string>> seen;
    for (const angularPendingRequest& request : record.pending) {
      std::optional<std::string> joined = angularResolveParts(request.parts, constants);
      std::optional<std::string> path = joined ? rootRequestPath(*joined) : std::nullopt;
      if (!path) {
        ++out.counts.unresolved["dynamic_request_path"];
        continue;
      }
      if (!seen.emplace(request.verb, *path).second) continue;
      facts::Fact route;
      route.kind = "route";
      route.name = *path;
      route.file = record.relFile;
      route.line = request.line;
      route.SetProp("role", "client");
      route.SetProp("method", request.verb);
      route.SetProp("framework", "angular");
      route.SetProp("language", "typescript");
      route.SetProp("source", "ts-http-client");
      route.SetProp("api", "angular-httpclient");
      if (!request.caller.empty()) route.SetProp("caller", request.caller);
      route.AddRelation("declares", record.dir);
      out.facts.push_back(std::move(route));
      ++out.counts.resolved;
    }
  }
  return out;
}

}  // namespace tarvo::tsextractor
