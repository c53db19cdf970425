// Annotations as written on a declaration, read into small records that the
// recognisers query by simple name, and the two class-level recognisers:
// framework component roles and JPA storage.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/utf8.h"
#include "internal/extractors/javaextractor/walker.h"
#include "internal/extractors/jvmsrc/jvmsrc.h"
#include "internal/extractors/tsutil/arguments.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/facts/annotations.h"

namespace tarvo::javaextractor {

namespace {

// The value of anything but an array: a literal's content, a constant's
// simple name, else the trimmed source text.
std::string annotationScalar(TSNode value, std::string_view src) {
  const javaKindSets& k = javaK();
  if (k.string_literal.Has(value)) {
    std::string_view t = javaText(value, src);
    while (t.starts_with('"')) t.remove_prefix(1);
    while (t.ends_with('"')) t.remove_suffix(1);
    return std::string(t);
  }
  // A qualified constant is cut to its last part, so Tables.ORDERS and com.acme.Tables.ORDERS both
  // give ORDERS.
  if (k.field_access.Has(value) || k.scoped_identifier.Has(value)) {
    return std::string(lastTypeComponent(javaText(value, src)));
  }
  // Numbers, class literals, concatenations and nested annotations end here, for example 3 or
  // Order.class, kept as written.
  return std::string(base::trim_space(javaText(value, src)));
}

// A braced list can come as either of two node kinds, and both must count, or the list would be
// kept as raw text with its braces.
bool annotationIsArray(TSNode value) {
  const javaKindSets& k = javaK();
  return k.array_initializer.Has(value) || k.element_value_array_initializer.Has(value);
}

}  // namespace

// A marker annotation, a missing key and a key with an empty value all give an empty view, so
// callers can't tell them apart here. The view points into the record and holds only while its map
// is left unchanged.
std::string_view javaAnnotation::get(std::string_view key) const {
  if (!named) return {};
  auto it = named->find(key);
  return it == named->end() ? std::string_view{} : std::string_view(it->second);
}

// Records come out in source order. Keywords such as public among the modifiers match neither
// annotation kind and are passed over, and a declaration without modifiers gives an empty list.
Annotations parseAnnotations(TSNode modifiers, std::string_view src) {
  Annotations out;
  if (ts_node_is_null(modifiers)) return out;
  const javaKindSets& k = javaK();
  for (TSNode c : javaChildren(modifiers)) {
    if (k.annotation.Has(c)) {
      javaAnnotation a;
      a.name = annotationSimpleName(c, src);
      // Set even when the parentheses are empty: @GetMapping() has a map with no entries, while
      // the marker @GetMapping has no map at all.
      a.named.emplace();
      const TSNode args = findChildByKind(c, k.annotation_argument_list);
      if (!ts_node_is_null(args)) parseAnnotationArgs(args, src, a);
      if (!a.name.empty()) out.push_back(std::move(a));
    } else if (k.marker_annotation.Has(c)) {
      javaAnnotation a;
      a.name = annotationSimpleName(c, src);
      if (!a.name.empty()) out.push_back(std::move(a));
    }
  }
  return out;
}

std::string annotationSimpleName(TSNode annotation, std::string_view src) {
  const TSNode name = javaField(annotation, javaF().name);
  if (ts_node_is_null(name)) return "";
  return std::string(lastTypeComponent(javaText(name, src)));
}

// Adds to the record it is given. A key written twice keeps its last value, and a pair lacking its
// key or value is skipped.
void parseAnnotationArgs(TSNode argumentList, std::string_view src, javaAnnotation& into) {
  const javaKindSets& k = javaK();
  const javaFieldIds& F = javaF();
  for (TSNode c : javaChildren(argumentList)) {
    if (k.element_value_pair.Has(c)) {
      const TSNode key = javaField(c, F.key);
      const TSNode value = javaField(c, F.value);
      if (ts_node_is_null(key) || ts_node_is_null(value)) continue;
      if (!into.named) into.named.emplace();
      (*into.named)[std::string(javaText(key, src))] = annotationValue(value, src);
    } else if (k.identifier.Has(c) || k.field_access.Has(c) || k.string_literal.Has(c) ||
               k.scoped_identifier.Has(c) || k.element_value_array_initializer.Has(c)) {
      // Other kinds of positional value leave no trace: @Retry(3) ends with an empty list, though
      // the same 3 under a key would be kept as text.
      into.positional.push_back(annotationValue(c, src));
    }
  }
}

// Flattens nested arrays into one comma-separated text. For {"/a", {"/b", "/c"}, K.V, 7} the inner
// array closes as "/b,/c", becomes a single part of the outer one, and the result is
// "/a,/b,/c,V,7". The explicit stack keeps deep nesting off the call stack.
std::string annotationValue(TSNode value, std::string_view src) {
  if (!annotationIsArray(value)) return annotationScalar(value, src);
  // Arrays nest: each open array keeps its parts until its elements are
  // done, then joins them with "," into its parent's parts.
  struct openArray {
    std::vector<TSNode> elements;
    size_t next = 0;
    StringList parts;
  };
  std::vector<openArray> stack;
  stack.push_back(openArray{tsutil::Arguments(value), 0, {}});
  for (;;) {
    openArray& top = stack.back();
    if (top.next < top.elements.size()) {
      // The position moves on before an inner array is opened, so the outer one resumes behind it.
      // Opening one may also move the stack's storage, after which top must not be used.
      const TSNode element = top.elements[top.next++];
      if (annotationIsArray(element)) {
        stack.push_back(openArray{tsutil::Arguments(element), 0, {}});
      } else {
        top.parts.push_back(annotationScalar(element, src));
      }
      continue;
    }
    // Joined before the pop, because top refers to the entry that the pop destroys. An array
    // without elements gives an empty text.
    std::string joined;
    for (size_t i = 0; i < top.parts.size(); ++i) {
      if (i > 0) joined += ',';
      joined += top.parts[i];
    }
    stack.pop_back();
    if (stack.empty()) return joined;
    stack.back().parts.push_back(std::move(joined));
  }
}

bool hasAnnotation(const Annotations& annotations, std::initializer_list<std::string_view> names) {
  for (const javaAnnotation& a : annotations) {
    for (std::string_view n : names) {
      if (a.name == n) return true;
    }
  }
  return false;
}

// Returns the first match in source order, so of two @Table annotations the earlier one counts.
// The pointer leads into the list and is good only while that list stays as it is.
const javaAnnotation* findAnnotation(const Annotations& annotations, std::string_view name) {
  for (const javaAnnotation& a : annotations) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// Compares whole simple names, so callers must drop any package first; JpaRepositoryImpl does not
// match.
bool isSpringDataRepository(std::string_view simpleName) {
  return simpleName == "Repository" || simpleName == "JpaRepository" || simpleName == "CrudRepository" ||
         simpleName == "MongoRepository" || simpleName == "ReactiveCrudRepository" ||
         simpleName == "PagingAndSortingRepository";
}

bool anySpringDataRepository(const StringList& simpleNames) {
  for (const std::string& n : simpleNames) {
    if (isSpringDataRepository(n)) return true;
  }
  return false;
}

// The order of the steps is the precedence: a later step may replace the framework or component an
// earlier one wrote.
void classifyComponent(facts::Fact& symbol, const Annotations& annotations, const StringList& supertypeSimpleNames) {
  const auto has = [&](std::string_view name) { return findAnnotation(annotations, name) != nullptr; };
  // Comes before the early return below, so an interface with both @Module and @Component gets
  // both flags.
  if (has("Module")) symbol.SetProp("di_module", true);
  // On an interface these are Dagger components. Returning here keeps @Component from also being
  // read as Spring's, and skips the supertype check as well.
  if (symbol.PropString("symbol_kind") == "interface" && (has("Component") || has("Subcomponent"))) {
    symbol.SetProp("di_component", true);
    return;
  }
  // Annotations that carry Spring's @Component or @Configuration make a
  // bean too: the application class and the advice and DGS components the
  // framework finds by scanning.
  static constexpr std::pair<std::string_view, std::string_view> kStereotypes[] = {
      {"RestController", "controller"},        {"Controller", "controller"},
      {"Service", "service"},                  {"Repository", "repository"},
      {"Configuration", "configuration"},      {"Component", "component"},
      {"SpringBootApplication", "configuration"}, {"RestControllerAdvice", "controller"},
      {"ControllerAdvice", "controller"},      {"DgsComponent", "component"},
  };
  // The order of the table decides, not the order in the source: @Service @Controller gives
  // controller, since Controller stands earlier in the table.
  for (const auto& [annotation, component] : kStereotypes) {
    if (has(annotation)) {
      symbol.SetProp("framework", "spring");
      symbol.SetProp("component", component);
      break;
    }
  }
  // Replaces the framework but leaves the component, so @Service @SPI ends as dubbo with component
  // service.
  if (has("SPI")) {
    symbol.SetProp("framework", "dubbo");
    symbol.SetProp("dubbo_spi", true);
  }
  if (has("Activate")) {
    symbol.SetProp("dubbo_activate", true);
    // Fills the framework only when nothing has set it, so @Service @Activate stays spring.
    if (symbol.Prop("framework") == nullptr) symbol.SetProp("framework", "dubbo");
  }
  if (has("DubboService")) {
    symbol.SetProp("framework", "dubbo");
    symbol.SetProp("component", "service");
  }
  if (has("RuleNode")) symbol.SetProp("scanned_plugin", true);
  // Runs last and so overrides the annotations: a @DubboService class that implements
  // PagingAndSortingRepository ends as a spring repository.
  if (anySpringDataRepository(supertypeSimpleNames)) {
    symbol.SetProp("framework", "spring");
    symbol.SetProp("component", "repository");
  }
}

bool frameworkInvokedMethod(const Annotations& annotations) {
  for (const javaAnnotation& a : annotations) {
    if (jvmsrc::FrameworkInvokedAnnotation(a.name)) return true;
  }
  return false;
}

void setAnnotationNames(facts::Fact& symbol, const Annotations& annotations) {
  std::vector<std::string> names;
  names.reserve(annotations.size());
  for (const javaAnnotation& a : annotations) names.push_back(a.name);
  facts::SetAnnotations(symbol, names);
}

// Entity is tested before Repository, so a class with both is stored as an entity. With neither
// there is no fact, even if @Table is present.
std::optional<facts::Fact> detectJpaStorage(std::string_view simpleName, const Annotations& annotations,
                                            std::string_view file, int line, std::string_view dir) {
  std::string_view kind;
  std::string_view framework;
  if (findAnnotation(annotations, "Entity") != nullptr) {
    kind = "entity";
    framework = "jpa";
  } else if (findAnnotation(annotations, "Repository") != nullptr) {
    kind = "repository";
    framework = "spring-data";
  } else {
    return std::nullopt;
  }
  facts::Fact f;
  f.kind = "storage";
  // Built from the directory and the simple name alone, so a nested class Line in Outer is named
  // dir.Line, without Outer.
  f.name = std::string(dir) + "." + std::string(simpleName);
  f.file = file;
  f.line = line;
  f.SetProp("storage_kind", kind);
  f.SetProp("language", "java");
  f.SetProp("framework", framework);
  if (const javaAnnotation* table = findAnnotation(annotations, "Table")) {
    // A name that is missing or empty falls back to the first positional value. With neither, the
    // property is left out rather than set to an empty text.
    if (const std::string_view name = table->get("name"); !name.empty()) {
      f.SetProp("table", name);
    } else if (!table->positional.empty()) {
      f.SetProp("table", table->positional.front());
    }
  }
  f.AddRelation("declares", dir);
  return f;
}

}  // namespace tarvo::javaextractor
