// Dependency injection: property wrappers of an injection or SwiftUI kind
// and initialiser parameters become `injects` relations of the enclosing
// type, and a SwiftUI view's observed objects `depends_on` relations.
#include <algorithm>
#include <cctype>
#include <string>

#include "internal/extractors/swiftextractor/ios.h"
#include "internal/extractors/swiftextractor/walker.h"

namespace tarvo::swiftextractor {

// Empty names, standard types and text that isTypeName refuses are all turned away, so each
// relation below points at something that may be a type of the repository.
bool astWalker::usableTypeName(std::string_view name) const {
  return !name.empty() && !isSystemType(name) && isTypeName(name);
}

// Needs both a wrapper and a written type: `@StateObject var model = Model()` has no annotation
// and adds nothing here.
void astWalker::handlePropertyInjection(TSNode decl, std::string_view component) {
  const StringList wrappers = attributeNames(findChildByKind(decl, swiftK().modifiers), src_);
  if (wrappers.empty()) return;
  const TSNode annotation = findChildByKind(decl, swiftK().type_annotation);
  if (ts_node_is_null(annotation)) return;
  const std::string type = simpleTypeName(firstTypeNode(annotation), src_);
  if (!usableTypeName(type)) return;
  auto has = [&](std::string_view w) { return std::find(wrappers.begin(), wrappers.end(), w) != wrappers.end(); };
  // The first wrapper found ends the loop, so a property carrying two of them still adds one
  // `injects` relation.
  for (std::string_view w : {"Injected", "Dependency", "Environment", "EnvironmentObject", "ObservedObject",
                             "StateObject"}) {
    if (has(w)) {
      addToOwner(swiftT().injects, type);
      break;
    }
  }
  // Comes on top of `injects`: `@StateObject var model: HomeModel` in a SwiftUI view gives
  // HomeModel both relations.
  if (component == "swiftui_view" && (has("StateObject") || has("ObservedObject") || has("EnvironmentObject"))) {
    addToOwner(swiftT().dependsOn, type);
  }
}

// A stored property's type and the types its wrappers are handed
// (@UIApplicationDelegateAdaptor(AppDelegate.self)) are used by the type
// that holds it.
void astWalker::handlePropertyTypeNames(TSNode decl) {
  const TSNode annotation = findChildByKind(decl, swiftK().type_annotation);
  if (!ts_node_is_null(annotation)) {
    const std::string type = simpleTypeName(firstTypeNode(annotation), src_);
    if (usableTypeName(type)) addToOwner(swiftT().names, type);
  }
  for (TSNode attr : swiftChildren(findChildByKind(decl, swiftK().modifiers))) {
    if (!swiftK().attribute.Has(attr)) continue;
    const std::string_view text = swiftText(attr, src_);
    // An attribute may name several types, so the search resumes five characters on, just past the
    // `.self` it found.
    for (size_t at = text.find(".self"); at != std::string_view::npos; at = text.find(".self", at + 5)) {
      size_t start = at;
      // Scanning back stops at the first character that cannot belong to an ASCII name:
      // `(AppDelegate.self)` gives AppDelegate, and `Outer.Inner.self` gives Inner. The cast
      // matters because std::isalnum is undefined for negative char values.
      while (start > 0 && (std::isalnum(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '_')) {
        --start;
      }
      const std::string_view type = text.substr(start, at - start);
      if (usableTypeName(type)) addToOwner(swiftT().names, type);
    }
  }
}

// Parameters are recorded before the body is walked for calls; an initialiser without a body, as
// in a protocol, only records parameters.
void astWalker::handleInit(TSNode decl) {
  for (TSNode c : swiftChildren(decl)) {
    if (!swiftK().parameter.Has(c)) continue;
    const std::string type = simpleTypeName(parameterTypeNode(c), src_);
    if (usableTypeName(type)) addToOwner(swiftT().injects, type);
  }
  const TSNode body = findChildByKind(decl, swiftK().function_body);
  if (!ts_node_is_null(body)) walkForCalls(body);
}

}  // namespace tarvo::swiftextractor
