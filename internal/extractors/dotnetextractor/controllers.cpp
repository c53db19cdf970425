// ASP.NET Core controllers and their attribute routes: the walker's notes of
// controller classes and actions, the shared attribute and string-literal
// readers, and the composition of controller routes after the minimal-API
// ones.
#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "internal/base/log.h"
#include "internal/extractors/dotnetextractor/hooks.h"
#include "internal/extractors/dotnetextractor/services.h"
#include "internal/facts/annotations.h"
#include "internal/facts/vocab.h"

namespace tarvo::dotnetextractor {

namespace {

// Kind sets for the attribute readers below, so that a node is tested by set membership instead of
// by comparing kind names.
struct ctrlKindSets {
  tsutil::KindSet attributeList, attribute, attributeArgumentList, attributeArgument, stringLiteral,
      verbatimStringLiteral;
};

// The sets are built from the C# kind table on the first call and shared by later ones.
// Initialising a function-local static is thread-safe, so concurrent first calls still build them
// once.
const ctrlKindSets& ctrlK() {
  static const ctrlKindSets k = [] {
    const tsutil::KindTable& t = csKinds();
    ctrlKindSets s;
    s.attributeList = t.Set({"attribute_list"});
    s.attribute = t.Set({"attribute"});
    s.attributeArgumentList = t.Set({"attribute_argument_list"});
    s.attributeArgument = t.Set({"attribute_argument"});
    s.stringLiteral = t.Set({"string_literal"});
    s.verbatimStringLiteral = t.Set({"verbatim_string_literal"});
    return s;
  }();
  return k;
}

}  // namespace

// Flattens the attribute lists of a declaration in source order: `[HttpPost, Route("items")]
// [Authorize]` gives three entries. Only direct children are searched, so attributes of parameters
// or of nested members do not count as the declaration's own. A null node gives an empty list.
std::vector<csAttribute> parseAttributes(TSNode declaration, std::string_view src) {
  std::vector<csAttribute> out;
  if (ts_node_is_null(declaration)) return out;
  const ctrlKindSets& k = ctrlK();
  for (TSNode list : csChildren(declaration)) {
    if (!k.attributeList.Has(list)) continue;
    for (TSNode attr : csNamedChildren(list)) {
      if (!k.attribute.Has(attr)) continue;
      csAttribute a;
      TSNode nameNode = csField(attr, "name");
      // Reducing the name to its simple form lets `Microsoft.AspNetCore.Mvc.HttpGet` match the
      // same table entry as `HttpGet`.
      a.Name = ts_node_is_null(nameNode) ? std::string() : simpleTypeName(typeFullName(nameNode, src));
      constexpr std::string_view suffix = "Attribute";
      // C# accepts an attribute with or without this suffix, so both spellings must end up equal.
      // `[Attribute]` itself becomes an empty name: the entry stays in the list, and
      // setAttributeNames drops it.
      if (a.Name.size() >= suffix.size() && a.Name.ends_with(suffix)) a.Name.resize(a.Name.size() - suffix.size());
      auto [arg, found] = firstStringArgument(attr, src);
      a.Arg = std::move(arg);
      // `[HttpGet("")]` and `[HttpGet]` both leave Arg empty. Only HasArg tells them apart, and
      // noteAction depends on that difference.
      a.HasArg = found;
      a.Present = true;
      out.push_back(std::move(a));
    }
  }
  return out;
}

// Passes the non-empty attribute names on in source order, repeats included; the call is made even
// when the list is empty.
void setAttributeNames(facts::Fact& symbol, TSNode declaration, std::string_view src) {
  std::vector<std::string> names;
  for (csAttribute& a : parseAttributes(declaration, src)) {
    if (!a.Name.empty()) names.push_back(std::move(a.Name));
  }
  facts::SetAnnotations(symbol, names);
}

// The flag says whether a literal was found, so an empty literal comes back as {"", true}. The
// loops stop at the first argument whatever it holds: a constant such as `Routes.X` ends the
// search with false, and a string after it is not considered.
std::pair<std::string, bool> firstStringArgument(TSNode attribute, std::string_view src) {
  if (ts_node_is_null(attribute)) return {"", false};
  const ctrlKindSets& k = ctrlK();
  for (TSNode child : csChildren(attribute)) {
    if (!k.attributeArgumentList.Has(child)) continue;
    for (TSNode arg : csNamedChildren(child)) {
      if (!k.attributeArgument.Has(arg)) continue;
      // Only the first argument is read. A property set by name
      // (`Name = "ListItems"`, `Order = 1`) is no template; a parameter
      // named with a colon (`template: "x"`) is the positional one.
      const TSNode name = csField(arg, "name");
      if (!ts_node_is_null(name)) {
        // Both named forms carry a "name" field, so the token after the name decides: "=" marks a
        // property, anything else goes on to the value.
        const TSNode next = ts_node_next_sibling(name);
        if (!ts_node_is_null(next) && csText(next, src) == "=") return {"", false};
      }
      for (TSNode part : csNamedChildren(arg)) {
        // The name is itself a named child of the argument and has to be passed over to reach the
        // value.
        if (!ts_node_is_null(name) && sameNode(part, name)) continue;
        auto found = stringLiteralText(part, src);
        if (found.second) return found;
      }
      return {"", false};
    }
    return {"", false};
  }
  return {"", false};
}

// Returns the source text between the quotes without decoding escapes, so `"a\"b"` keeps its
// backslash. Other kinds, such as interpolated strings, give false because they are neither of the
// two literal kinds.
std::pair<std::string, bool> stringLiteralText(TSNode node, std::string_view src) {
  if (ts_node_is_null(node)) return {"", false};
  const ctrlKindSets& k = ctrlK();
  std::string_view t = csText(node, src);
  if (k.stringLiteral.Has(node)) {
    // The length check keeps a lone quote from serving as both ends. The check of the last
    // character also turns away `"u"u8`, which ends in 8.
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return {std::string(t.substr(1, t.size() - 2)), true};
    return {"", false};
  }
  if (k.verbatimStringLiteral.Has(node)) {
    // Three characters are the shortest form, `@""`, where substr(2, 0) gives the empty string.
    // For `@"ab"` the length is 5 and substr(2, 2) gives ab. Doubled quotes inside stay doubled.
    if (t.size() >= 3 && t.starts_with("@\"") && t.back() == '"') return {std::string(t.substr(2, t.size() - 3)), true};
    return {"", false};
  }
  return {"", false};
}

namespace {

// Verb attribute name to HTTP method.
const std::map<std::string, std::string, std::less<>>& ctrlVerbAttributes() {
  // Lookup is exact and case-sensitive. An attribute that is not listed, such as `AcceptVerbs`,
  // does not make a method an action in noteAction.
  static const std::map<std::string, std::string, std::less<>> m{
      {"HttpGet", "GET"},     {"HttpPost", "POST"}, {"HttpPut", "PUT"},         {"HttpDelete", "DELETE"},
      {"HttpPatch", "PATCH"}, {"HttpHead", "HEAD"}, {"HttpOptions", "OPTIONS"},
  };
  return m;
}

// Every Route template of a class: one route per template.
StringList ctrlRouteTemplates(const std::vector<csAttribute>& attrs) {
  // A bare `[Route]` adds an empty template, so the list is not empty and the class still counts
  // as having a route.
  StringList out;
  for (const csAttribute& a : attrs) {
    if (a.Name == "Route") out.push_back(a.Arg);
  }
  return out;
}

// The result points into attrs and is valid only while that vector lives unchanged; nullptr means
// no attribute has the name.
const csAttribute* ctrlFirstNamed(const std::vector<csAttribute>& attrs, std::string_view name) {
  for (const csAttribute& a : attrs) {
    if (a.Name == name) return &a;
  }
  return nullptr;
}

// The search resumes after the inserted text, so a replacement that contains the token is not
// expanded again. The token must not be empty, or the loop would never end.
void ctrlReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

// [controller] and [action], exactly and case-sensitively; other bracketed
// text ([area], [Controller]) stays as written.
std::string ctrlReplaceRouteTokens(std::string_view tmpl, std::string_view controllerType, std::string_view action) {
  std::string out(tmpl);
  if (out.empty() || out.find('[') == std::string::npos) return out;
  std::string_view ctrl = controllerType;
  constexpr std::string_view suffix = "Controller";
  // UsersController becomes Users, while a class named without the suffix, such as Users, is used
  // whole.
  if (ctrl.size() >= suffix.size() && ctrl.ends_with(suffix)) ctrl.remove_suffix(suffix.size());
  ctrlReplaceAll(out, "[controller]", ctrl);
  ctrlReplaceAll(out, "[action]", action);
  return out;
}

// Tokens are replaced in both templates before joining: `api/[controller]` and `{id}` on
// UsersController give /api/Users/{id}.
std::string ctrlComposeRoutePath(std::string_view controllerTemplate, std::string_view verbTemplate,
                                 std::string_view controllerType, std::string_view action) {
  std::string prefix = ctrlReplaceRouteTokens(controllerTemplate, controllerType, action);
  std::string verb = ctrlReplaceRouteTokens(verbTemplate, controllerType, action);
  std::string_view v = verb;
  // Dropping only the "~" leaves `/health` from `~/health`. Both absolute forms leave out the
  // controller's prefix.
  if (v.starts_with("~/")) return facts::JoinRoutePath("", v.substr(1));
  if (v.starts_with("/")) return facts::JoinRoutePath("", v);
  return facts::JoinRoutePath(prefix, v);
}

// The declaration is borrowed from the scaffold, which must outlive the index. The bases are
// filled in later from the symbol facts.
struct ctrlIndexed {
  const controllerDecl* decl = nullptr;
  StringList bases;
};

using ctrlIndex = std::unordered_map<std::string, ctrlIndexed>;

// The controller's own templates or, breadth-first through its bases in the
// repository (at most 8 levels), those of the first one found; none when
// no class on the way carries [Route].
const StringList* ctrlEffectiveTemplates(const std::string& name, const ctrlIndex& index) {
  auto it = index.find(name);
  if (it == index.end()) return nullptr;
  // A class's own templates hide those of its bases; they are not combined.
  if (it->second.decl->HasRoute) return &it->second.decl->Templates;
  std::unordered_set<std::string> visited{name};
  StringList frontier = it->second.bases;
  // Level 0 looks at the direct bases, so level 7 reaches a template eight steps up and one nine
  // steps up is not found.
  for (int level = 0; level < 8 && !frontier.empty(); ++level) {
    StringList next;
    for (const std::string& b : frontier) {
      // Breaks inheritance cycles and avoids searching a shared base twice. The starting class is
      // already in the set.
      if (!visited.insert(b).second) continue;
      auto bit = index.find(b);
      if (bit == index.end()) continue;
      if (bit->second.decl->HasRoute) return &bit->second.decl->Templates;
      next.insert(next.end(), bit->second.bases.begin(), bit->second.bases.end());
    }
    frontier = std::move(next);
  }
  return nullptr;
}

// Must accept the same prefixes as the two tests in ctrlComposeRoutePath, since
// composeControllerRoutes uses it to decide when the controller's template is ignored.
bool ctrlAbsoluteTemplate(std::string_view t) { return t.starts_with("/") || t.starts_with("~/"); }

}  // namespace

// A class is recorded even without a template, because ctrlEffectiveTemplates needs it as a link
// on the way to a base that has one.
void astWalker::noteController(TSNode cls, std::string_view factName, std::string_view simpleName) {
  controllerDecl d;
  d.Fact = std::string(factName);
  d.Type = std::string(simpleName);
  d.Templates = ctrlRouteTemplates(parseAttributes(cls, src));
  d.HasRoute = !d.Templates.empty();
  scaffold.controllers.push_back(std::move(d));
}

void astWalker::noteAction(TSNode method, std::string_view controllerFact, std::string_view methodFact,
                           std::string_view methodName) {
  // An empty controller name drops the method here, before it could be counted as conventionally
  // routed.
  if (controllerFact.empty()) return;
  std::vector<csAttribute> attrs = parseAttributes(method, src);
  const csAttribute* route = ctrlFirstNamed(attrs, "Route");
  const auto& table = ctrlVerbAttributes();
  std::vector<verbAttr> verbs;
  for (const csAttribute& a : attrs) {
    auto it = table.find(a.Name);
    if (it == table.end()) continue;
    verbAttr v;
    v.HTTPMethod = it->second;
    v.Template = a.Arg;
    // The verb's own template comes first: `[Route("x")] [HttpGet("y")]` gives y, while
    // `[HttpPost] [Route("items")]` gives items. Only the first `[Route]` of the method serves as
    // the fallback.
    if (!a.HasArg && route && route->HasArg) v.Template = route->Arg;
    verbs.push_back(std::move(v));
  }
  // `[Route]` alone names no HTTP method, so such a method is not recorded.
  if (verbs.empty()) return;
  actionDecl d;
  d.Controller = std::string(controllerFact);
  d.Symbol = std::string(methodFact);
  d.Method = std::string(methodName);
  d.File = file;
  d.Line = csLine(method);
  d.Verbs = std::move(verbs);
  scaffold.actions.push_back(std::move(d));
}

// Indexes the controllers, adds their bases from the symbol facts and only then composes.
// Minimal-API routes come first in the result, followed by controller routes in the order of the
// actions, their verbs and the templates.
FactVec composeControllerRoutes(const FactVec& facts, const aspnetScaffold& scaffold) {
  FactVec out;
  if (scaffold.controllers.empty() && scaffold.actions.empty() && scaffold.minimal.empty()) return out;

  // A part of a partial class that carries [Route] is never replaced by one
  // without.
  ctrlIndex index;
  for (const controllerDecl& c : scaffold.controllers) {
    ctrlIndexed& slot = index[c.Fact];
    if (slot.decl == nullptr || c.HasRoute || !slot.decl->HasRoute) slot.decl = &c;
  }

  StringSet symbolNames;
  for (const facts::Fact& f : facts) {
    if (f.kind != "symbol") continue;
    symbolNames.emplace(f.name.view());
    auto it = index.find(std::string(f.name.view()));
    if (it == index.end()) continue;
    for (const auto& r : f.Rels()) {
      // Symbol facts with the same name add to one list of bases. A target helps the template
      // search only if it equals the Fact name of a noted controller.
      if (r.kind == "implements") it->second.bases.emplace_back(r.target.view());
    }
  }

  // The loop above must have finished, because this call takes the complete set of symbol names.
  out = minimalRouteFacts(composeMinimalGroups(scaffold.minimal, scaffold.minimalCalls), symbolNames);

  int64_t conventional = 0;
  // Gives the route loop exactly one pass for an absolute template; the empty string itself has no
  // effect on the path.
  static const StringList kNoTemplate{""};
  for (const actionDecl& a : scaffold.actions) {
    auto it = index.find(a.Controller);
    if (it == index.end()) continue;
    // Without a controller template only an absolute action template
    // (`~/alive`, `/alive`) is an attribute route.
    const StringList* templates = ctrlEffectiveTemplates(a.Controller, index);
    if (templates == nullptr) {
      const bool allAbsolute = std::all_of(a.Verbs.begin(), a.Verbs.end(),
                                           [](const verbAttr& v) { return ctrlAbsoluteTemplate(v.Template); });
      // Counts actions, not verbs. An action that mixes absolute and relative templates is counted
      // and still gives routes for the absolute ones.
      if (!allAbsolute) ++conventional;
    }
    // The directory of the declaring file, the value the walk gives the
    // file's own symbols (the controller's name is that directory, ".", its
    // type path).
    const std::string dir = csDirOf(a.File);
    for (const verbAttr& v : a.Verbs) {
      const bool absolute = ctrlAbsoluteTemplate(v.Template);
      if (templates == nullptr && !absolute) continue;
      // An absolute template ignores the controller's: one route however
      // many the controller has.
      for (const std::string& tmpl : templates == nullptr || absolute ? kNoTemplate : *templates) {
        facts::Fact f;
        f.kind = facts::Str("route");
        f.name = facts::Str(ctrlComposeRoutePath(tmpl, v.Template, it->second.decl->Type, a.Method));
        f.file = facts::Str(a.File);
        f.line = static_cast<int32_t>(a.Line);
        f.SetProp("method", v.HTTPMethod);
        f.SetProp("framework", "aspnetcore");
        f.SetProp("language", "csharp");
        f.SetProp("handler", a.Symbol);
        f.AddRelation(facts::Str("declares"), facts::Str(dir));
        // The relation is added only when the symbol exists, so it cannot point at a missing fact;
        // the handler property is set either way.
        if (symbolNames.count(a.Symbol)) f.AddRelation(facts::Str("handled_by"), facts::Str(a.Symbol));
        out.push_back(std::move(f));
      }
    }
  }
  if (conventional > 0) {
    base::logf(
        "[dotnet-extractor] {} controller action(s) use conventional routing; their paths come from Program.cs and "
        "were not extracted",
        conventional);
  }
  return out;
}

}  // namespace tarvo::dotnetextractor
