// Calls of in-house HTTP client wrappers described in the configuration's
// `clients:` list: a class member typed with a receiver type
// (`constructor(private api: ApiClient)`, `api = inject(ApiClient)`) whose
// configured method is called as `this.api.get('/orders', opts)` becomes a
// client route fact with source "configured-http-client"; every call is
// counted per specification for the run's coverage facts.
//
// Also the caller attribution of the extractor: every client route fact of
// a file gets its enclosing function symbol as prop "caller".
#pragma once

#include <tree_sitter/api.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/clientspec/spec.h"
#include "internal/extractors/tsextractor/hooks.h"

namespace tarvo::tsextractor::clients {

// `this.member.method` at the end of a callee's text: 1 the member, 2 the method.
inline constexpr std::string_view thisMemberCallPattern =
    R"re((?s)this\s*\.\s*([A-Za-z_$][\w$]*)\s*\.\s*([A-Za-z_$][\w$]*)$)re";

// Why a configured call gave no route.
inline constexpr std::string_view kMissingPathArgument = "missing_path_argument";
inline constexpr std::string_view kDynamicPath = "dynamic_path";
inline constexpr std::string_view kNonRoutePath = "non_route_path";

struct configuredMethod {
  std::string spec;
  clientspec::Method method;
};

// Receiver type to method name to method; later entries replace earlier ones.
struct receiverIndex {
  std::map<std::string, std::map<std::string, configuredMethod, std::less<>>, std::less<>> methods;
  NameSet types;
};
receiverIndex indexClientSpecs(const clientspec::SpecList& specs);

// One piece of a resolved path; an unknown piece stands for a value the
// resolver cannot work out.
struct pathPart {
  std::string text;
  bool known = false;
  friend bool operator==(const pathPart&, const pathPart&) = default;
};

// Resolves path and service arguments from literals, the member's
// single-assigned locals (up to eight hops) and the class's constants.
class pathResolver {
 public:
  pathResolver(const tsutil::KindTable& kinds, std::string_view src, std::string_view class_name,
               const NameMap* constants, const std::map<std::string, TSNode, std::less<>>* locals)
      : kinds_(kinds), src_(src), class_name_(class_name), constants_(constants), locals_(locals) {}

  // The pieces joined, each unknown one written "{}"; nothing when there
  // are no pieces or the first is unknown.
  std::optional<std::string> text(TSNode node) const;
  std::vector<pathPart> parts(TSNode node, int depth) const;
  std::vector<pathPart> templateParts(TSNode tmpl, int depth) const;

 private:
  const tsutil::KindTable& kinds_;
  std::string_view src_;
  std::string_view class_name_;
  const NameMap* constants_;
  const std::map<std::string, TSNode, std::less<>>* locals_;
};

// What one class hands the call recogniser.
struct classState {
  const tsutil::KindTable& kinds;
  const tsFileContext& ctx;
  const receiverIndex& index;
  const NameMap& receivers;  // member name to receiver type
  const pathResolver& resolver;
};

struct configuredCall {
  std::string spec;   // empty: not a configured call
  std::string cause;  // empty when it resolved
  facts::Fact fact;
  bool resolved = false;
};
configuredCall configuredClientCall(TSNode call, const classState& state);

// The file's configured client facts in discovery order (a method, path and
// line reported once) and its counts per specification.
configuredClientResult configuredClientFacts(const tsutil::KindTable& kinds, TSNode root, const tsFileContext& ctx,
                                             const clientspec::SpecList& specs);

struct memberCall {
  std::string member;
  std::string method;
};
std::optional<memberCall> thisMemberCall(const tsutil::KindTable& kinds, TSNode callee, std::string_view src);

// The named children of the call's arguments, comments left out.
std::vector<TSNode> callArguments(const tsutil::KindTable& kinds, TSNode call);

// The verb under verb_option of an object literal argument, or "".
std::string objectVerb(const tsutil::KindTable& kinds, TSNode arg, std::string_view src, std::string_view verb_option);

// Every call expression of the subtree, a node before its children.
void walkCalls(const tsutil::KindTable& kinds, TSNode node, const std::function<void(TSNode)>& visit);

// Locals declared once with an initialiser, never assigned and not also
// parameters, to their initialiser.
std::map<std::string, TSNode, std::less<>> singleAssignedLocals(const tsutil::KindTable& kinds, TSNode member,
                                                                 std::string_view src);

// One coverage fact per specification, in specification order.
FactVec clientCoverageFacts(std::string_view root, const clientspec::SpecList& specs, const clientCounts& counts);

// Sets "caller" on the file's client route facts: the symbol of the
// innermost function around each.
void attributeClientCallers(const tsutil::KindTable& kinds, TSNode root, FactVec& facts);

}  // namespace tarvo::tsextractor::clients
