// Optional's map, flatMap and filter share their names with the stream
// operations but run their lambda once at most: on an Optional they are no
// loop. A receiver is an Optional when the file declares it so (a local,
// field or parameter of type Optional<...>, an own method returning one),
// when its chain starts at Optional.of, ofNullable or empty, or when it is
// a call of a method that the repository declares only with an Optional
// return type (a repository's findBySlug).
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/javaextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::javaextractor {

namespace {

bool optionalTypeName(std::string_view type) {
  return type == "Optional" || type == "java.util.Optional" || type.ends_with(".Optional");
}

// The operations Optional and Stream both have; Optional's keep an Optional.
bool optionalSharedOp(std::string_view name) { return name == "map" || name == "flatMap" || name == "filter"; }

}  // namespace

bool astWalker::optionalReceiver(TSNode invocation) {
  const javaKindSets& k = javaK();
  const javaFieldIds& F = javaF();
  if (!optionalSharedOp(text(javaField(invocation, F.name)))) return false;
  TSNode recv = javaField(invocation, F.object);
  // A chain of Optional's own operations (opt.map(..).filter(..)) keeps it.
  while (k.method_invocation.Has(recv)) {
    const std::string_view name = text(javaField(recv, F.name));
    if (!optionalSharedOp(name) && name != "or") break;
    recv = javaField(recv, F.object);
  }
  if (ts_node_is_null(recv)) return false;
  if (!k.method_invocation.Has(recv)) return optionalTypeName(receiverType(recv));
  const std::string_view name = text(javaField(recv, F.name));
  const TSNode object = javaField(recv, F.object);
  if (name == "of" || name == "ofNullable" || name == "empty") return optionalTypeName(text(object));
  if (optionalTypeName(receiverType(recv))) return true;  // an own method's declared return type
  if (optionalMethods != nullptr) return optionalMethods->contains(name);
  // Another file may declare it: the driver walks this file again once it
  // knows which methods the repository declares returning an Optional.
  pendingOptional.emplace(name);
  return false;
}

void collectReturnKinds(TSNode root, std::string_view src, HashSet& optional, HashSet& other) {
  const javaKindSets& k = javaK();
  const javaFieldIds& F = javaF();
  // Below the file's own top level, a clean tree declares methods only in
  // class and interface bodies, whose "{" lies inside every node around
  // them, and in an enum's declarations after its constants (inside the
  // enum body's "{", but holding none of its own). So a subtree without a
  // "{" byte declares no method, and most statements and expressions are
  // passed over without being entered. A tree with an error or a missing
  // node may place a declaration anywhere: it is walked whole.
  std::vector<uint32_t> braces;
  const bool whole = ts_node_has_error(root);
  if (!whole) {
    for (size_t at = src.find('{'); at != std::string_view::npos; at = src.find('{', at + 1)) {
      braces.push_back(static_cast<uint32_t>(at));
    }
  }
  const auto holdsBrace = [&](TSNode n) {
    const auto it = std::lower_bound(braces.begin(), braces.end(), ts_node_start_byte(n));
    return it != braces.end() && *it < ts_node_end_byte(n);
  };
  tsutil::Preorder(root, [&](TSNode n) {
    if (k.method_declaration.Has(n)) {
      const std::string name(javaText(javaField(n, F.name), src));
      if (!name.empty()) (optionalTypeName(typeFullName(javaField(n, F.type), src)) ? optional : other).insert(name);
      return tsutil::Visit::kDescend;
    }
    if (whole || sameNode(n, root) || k.enum_body_declarations.Has(n) || holdsBrace(n)) {
      return tsutil::Visit::kDescend;
    }
    return tsutil::Visit::kSkipChildren;
  });
}

}  // namespace tarvo::javaextractor
