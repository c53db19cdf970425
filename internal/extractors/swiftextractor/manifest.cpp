// SwiftPM manifests: the targets of a Package.swift and their dependencies,
// read from its syntax tree (the manifest is never run).
#include <optional>
#include <string>
#include <vector>

#include "internal/base/utf8.h"
#include "internal/extractors/swiftextractor/pipeline.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/factpath/factpath.h"

namespace tarvo::swiftextractor {
namespace {

// Takes the first call in pre-order whose callee is the plain identifier `Package`; the result is
// a null node when there is none, which readPackageManifest treats as no manifest.
TSNode findPackageCall(TSNode root, std::string_view src) {
  const swiftKindSets& K = swiftK();
  TSNode found{};
  tsutil::Preorder(root, [&](TSNode n) {
    if (!K.call_expression.Has(n)) return tsutil::Visit::kDescend;
    const TSNode callee = firstNamedChild(n);
    if (K.identifiers.Has(callee) && swiftText(callee, src) == "Package") {
      found = n;
      return tsutil::Visit::kStop;
    }
    return tsutil::Visit::kDescend;
  });
  return found;
}

// Arguments normally sit under the call's suffix node; without one, the call's own children are
// searched. Either way a call without arguments gives a null node.
TSNode callValueArguments(TSNode call) {
  const TSNode suffix = findChildByKind(call, swiftK().call_suffix);
  return findChildByKind(ts_node_is_null(suffix) ? call : suffix, swiftK().value_arguments);
}

// Prefers the identifier inside the label node, so surrounding text does not spoil the comparison;
// the trimmed source text is the fallback.
std::string_view argLabelText(TSNode node, std::string_view src) {
  const TSNode id = findFirstIdentifier(node);
  if (!ts_node_is_null(id)) return swiftText(id, src);
  return base::trim_space(swiftText(node, src));
}

// The first argument with the label wins. Unlabelled arguments are passed over, and a missing
// label gives a null node.
TSNode argValue(TSNode args, std::string_view label, std::string_view src) {
  for (TSNode arg : swiftChildren(args)) {
    if (!swiftK().value_argument.Has(arg)) continue;
    const TSNode name = swiftField(arg, swiftF().name);
    if (ts_node_is_null(name) || argLabelText(name, src) != label) continue;
    const TSNode value = swiftField(arg, swiftF().value);
    if (!ts_node_is_null(value)) return value;
    TSNode last{};
    // Without a value field, the last named child stands for the value. The label can be a named
    // child too, so a child covering exactly the label's bytes is left out; otherwise `name:`
    // could be returned as its own value.
    for (TSNode c : swiftNamedChildren(arg)) {
      if (ts_node_start_byte(c) != ts_node_start_byte(name) || ts_node_end_byte(c) != ts_node_end_byte(name)) last = c;
    }
    return last;
  }
  return TSNode{};
}

// Accepts single-line literals only: a constant, a concatenation or a null node gives an empty
// string, which callers treat as an absent argument.
std::string stringLiteralText(TSNode node, std::string_view src) {
  if (!swiftK().line_string_literal.Has(node)) return {};
  const TSNode text = swiftField(node, swiftF().text);
  if (!ts_node_is_null(text)) return std::string(swiftText(text, src));
  // With no text field to read, the quotes are stripped from the literal's source, so `""` comes
  // out empty.
  std::string_view t = swiftText(node, src);
  while (t.starts_with('"')) t.remove_prefix(1);
  while (t.ends_with('"')) t.remove_suffix(1);
  return std::string(t);
}

std::string argString(TSNode args, std::string_view label, std::string_view src) {
  return stringLiteralText(argValue(args, label, src), src);
}

// Handles `target(...)` and the implicit member form `.target(...)`, both giving `target`. Other
// callee forms give an empty name, which matches none of the names the callers test for.
std::string_view memberCallName(TSNode call, std::string_view src) {
  const swiftKindSets& K = swiftK();
  const TSNode first = firstNamedChild(call);
  if (K.identifiers.Has(first)) return swiftText(first, src);
  if (K.prefix_expression.Has(first)) {
    const TSNode target = swiftField(first, swiftF().target);
    return swiftText(ts_node_is_null(target) ? findFirstIdentifier(first) : target, src);
  }
  return {};
}

// Anything but an array literal, a null node included, has no elements, so callers need no check
// of their own.
std::vector<TSNode> arrayElements(TSNode node) {
  if (!swiftK().array_literal.Has(node)) return {};
  return swiftNamedChildren(node);
}

// A plain string and a call with a `name` argument both give a dependency; elements that yield no
// name are dropped. `"Core"` and `.target(name: "Core")` both give Core as possibly local.
std::vector<manifestDep> parseManifestDeps(TSNode array, std::string_view src) {
  std::vector<manifestDep> out;
  for (TSNode e : arrayElements(array)) {
    if (swiftK().line_string_literal.Has(e)) {
      std::string text = stringLiteralText(e, src);
      if (!text.empty()) out.push_back({std::move(text), false});
    } else if (swiftK().call_expression.Has(e)) {
      const TSNode args = callValueArguments(e);
      std::string name = ts_node_is_null(args) ? std::string() : argString(args, "name", src);
      // Only `.product(...)` is marked external, which later keeps it from being matched with a
      // target of this manifest.
      if (!name.empty()) out.push_back({std::move(name), memberCallName(e, src) == "product"});
    }
  }
  return out;
}

// The directory SwiftPM looks in for a target declared without a path:
// test targets under Tests, plugins under Plugins, the rest under Sources.
std::string_view manifestDefaultRoot(std::string_view member) {
  if (member == "testTarget") return "Tests";
  if (member == "plugin") return "Plugins";
  return "Sources";
}

// The name a top-level `let` or `var` binds the call to ("package" in
// `let package = Package(...)`); empty when it binds none.
std::string_view boundName(TSNode root, TSNode call, std::string_view src) {
  const swiftKindSets& K = swiftK();
  for (TSNode c : swiftNamedChildren(root)) {
    if (!K.property_declaration.Has(c)) continue;
    // Keeps the one declaration whose byte range encloses the call; a declaration that starts
    // after it or ends before its end cannot hold it.
    if (ts_node_start_byte(c) > ts_node_start_byte(call) || ts_node_end_byte(c) < ts_node_end_byte(call)) continue;
    const TSNode pattern = swiftField(c, swiftF().name);
    const TSNode id = ts_node_is_null(pattern) ? TSNode{} : swiftField(pattern, swiftF().bound_identifier);
    return ts_node_is_null(id) ? std::string_view() : swiftText(id, src);
  }
  return {};
}

// The array a top-level `let` or `var` of that name is bound to.
TSNode boundArray(TSNode root, std::string_view name, std::string_view src) {
  const swiftKindSets& K = swiftK();
  for (TSNode c : swiftNamedChildren(root)) {
    if (!K.property_declaration.Has(c)) continue;
    const TSNode pattern = swiftField(c, swiftF().name);
    const TSNode id = ts_node_is_null(pattern) ? TSNode{} : swiftField(pattern, swiftF().bound_identifier);
    if (ts_node_is_null(id) || swiftText(id, src) != name) continue;
    const TSNode value = swiftField(c, swiftF().value);
    // A declaration of the right name that is not bound to an array literal does not end the
    // search.
    if (swiftK().array_literal.Has(value)) return value;
  }
  return TSNode{};
}

// True only for `package.targets` with a plain identifier on the left, where `package` stands for
// the name passed in; `other.targets` or `self.package.targets` is refused.
bool isTargetsOf(TSNode node, std::string_view package, std::string_view src) {
  if (!swiftK().navigation_expression.Has(node)) return false;
  const TSNode target = swiftField(node, swiftF().target);
  const TSNode suffix = swiftField(node, swiftF().suffix);
  const TSNode member = ts_node_is_null(suffix) ? TSNode{} : swiftField(suffix, swiftF().suffix);
  return swiftK().simple_identifier.Has(target) && swiftText(target, src) == package && !ts_node_is_null(member) &&
         swiftText(member, src) == "targets";
}

// The target expressions a manifest adds after the Package call, wherever
// the statement stands (inside an `if`, an `#if`): `package.targets +=
// [...]`, `package.targets.append(contentsOf: [...])` and
// `package.targets.append(.target(...))`.
std::vector<TSNode> appendedTargets(TSNode root, TSNode packageCall, std::string_view package, std::string_view src) {
  const swiftKindSets& K = swiftK();
  std::vector<TSNode> out;
  // Without a bound name there is nothing later statements could refer to, so no walk is made.
  if (package.empty()) return out;
  tsutil::Preorder(root, [&](TSNode n) {
    // The call's own `targets` argument is read by readPackageManifest; the walk looks only for
    // additions outside it.
    if (ts_node_eq(n, packageCall)) return tsutil::Visit::kSkipChildren;
    if (K.assignment.Has(n)) {
      const TSNode target = swiftField(n, swiftF().target);
      const TSNode assigned = ts_node_is_null(target) ? TSNode{} : firstNamedChild(target);
      // The operator is an unnamed child, so all children are scanned for it. A plain `=` leaves
      // `adds` false and its targets are not collected.
      bool adds = false;
      for (TSNode c : swiftChildren(n)) {
        if (!ts_node_is_named(c) && swiftText(c, src) == "+=") adds = true;
      }
      if (adds && isTargetsOf(assigned, package, src)) {
        for (TSNode e : arrayElements(swiftField(n, swiftF().result))) out.push_back(e);
      }
      return tsutil::Visit::kSkipChildren;
    }
    if (!K.call_expression.Has(n)) return tsutil::Visit::kDescend;
    const TSNode callee = firstNamedChild(n);
    if (!K.navigation_expression.Has(callee)) return tsutil::Visit::kDescend;
    const TSNode suffix = swiftField(callee, swiftF().suffix);
    const TSNode method = ts_node_is_null(suffix) ? TSNode{} : swiftField(suffix, swiftF().suffix);
    if (ts_node_is_null(method) || swiftText(method, src) != "append" ||
        !isTargetsOf(swiftField(callee, swiftF().target), package, src)) {
      // Descends instead of skipping, because an unrelated call may hold a matching append in its
      // closure or arguments.
      return tsutil::Visit::kDescend;
    }
    const TSNode args = callValueArguments(n);
    for (TSNode arg : swiftChildren(args)) {
      if (!K.value_argument.Has(arg)) continue;
      const TSNode label = swiftField(arg, swiftF().name);
      const TSNode value = swiftField(arg, swiftF().value);
      // `append(.target(...))` has no label and passes one target; `append(contentsOf: [...])`
      // passes an array, whose elements are added one by one.
      if (ts_node_is_null(label)) {
        if (!ts_node_is_null(value)) out.push_back(value);
      } else if (argLabelText(label, src) == "contentsOf") {
        for (TSNode e : arrayElements(value)) out.push_back(e);
      }
    }
    return tsutil::Visit::kSkipChildren;
  });
  return out;
}

}  // namespace

// No value means there is no readable Package call with arguments; a manifest that declares no
// targets still gives a value with an empty list. The nodes point into `tree`, which must outlive
// all the reading below, while the result keeps its own strings.
std::optional<packageManifest> readPackageManifest(std::string_view content, std::string_view manifestPath) {
  const tsutil::ParsedSource tree = parseSwift(content);
  if (!tree.ok()) return std::nullopt;
  const TSNode call = findPackageCall(tree.root(), content);
  if (ts_node_is_null(call)) return std::nullopt;
  const TSNode args = callValueArguments(call);
  if (ts_node_is_null(args)) return std::nullopt;
  packageManifest out;
  out.pkgName = argString(args, "name", content);
  const std::string pkgDir = slashDir(manifestPath);
  TSNode targets = argValue(args, "targets", content);
  // `targets: targets`, the list declared above the call.
  if (swiftK().simple_identifier.Has(targets)) targets = boundArray(tree.root(), swiftText(targets, content), content);
  std::vector<TSNode> elements = arrayElements(targets);
  // Appended targets follow the declared ones, so where both use a name, the maps built later keep
  // the appended directory.
  for (TSNode e : appendedTargets(tree.root(), call, boundName(tree.root(), call, content), content)) {
    elements.push_back(e);
  }
  for (TSNode e : elements) {
    if (!swiftK().call_expression.Has(e)) continue;
    const std::string_view member = memberCallName(e, content);
    // Elements that are not one of these target calls are ignored, and the matched name also picks
    // the default directory and the test flag.
    if (member != "target" && member != "executableTarget" && member != "testTarget" && member != "macro" &&
        member != "plugin" && member != "binaryTarget" && member != "systemLibrary") {
      continue;
    }
    const TSNode targs = callValueArguments(e);
    if (ts_node_is_null(targs)) continue;
    manifestTarget t;
    t.name = argString(targs, "name", content);
    if (t.name.empty()) continue;
    const std::string path = argString(targs, "path", content);
    // An absolute path cannot be placed relative to the package directory, so the target is
    // skipped.
    if (path.starts_with("/")) continue;
    // For `libs/Core/Package.swift`, a testTarget named NetTests without a path gets
    // `libs/Core/Tests/NetTests`; with `path: "Checks"` it gets `libs/Core/Checks`, and the name
    // plays no part.
    t.dir = path.empty() ? factpath::Join(pkgDir, manifestDefaultRoot(member), t.name) : factpath::Join(pkgDir, path);
    // A target whose directory lies outside the repository names no module.
    if (!factpath::StaysInside(t.dir)) continue;
    t.line = swiftLine(e);
    t.isTest = member == "testTarget";
    const TSNode deps = argValue(targs, "dependencies", content);
    if (!ts_node_is_null(deps)) t.deps = parseManifestDeps(deps, content);
    out.targets.push_back(std::move(t));
  }
  return out;
}

// Maps target name to directory; if a name occurs twice, the later target wins.
TextMap manifestTargetRoots(const packageManifest& read) {
  TextMap roots;
  for (const manifestTarget& t : read.targets) roots[t.name] = t.dir;
  return roots;
}

// Keeps an unreadable manifest (no value) apart from one without targets (an empty map).
std::optional<TextMap> manifestTargetRoots(std::string_view content, std::string_view manifestPath) {
  const std::optional<packageManifest> read = readPackageManifest(content, manifestPath);
  if (!read) return std::nullopt;
  return manifestTargetRoots(*read);
}

// Works in two passes: the first emits a module fact per target and fills `dirOf`, the second
// resolves dependencies against it. Merging them would make a dependency on a target declared
// further down look external.
FactVec packageManifestFacts(const packageManifest& read, std::string_view manifestPath, const TextMap& anchors) {
  FactVec out;
  const swiftTexts& T = swiftT();
  TextMap dirOf;
  for (const manifestTarget& t : read.targets) {
    dirOf[t.name] = t.dir;
    facts::Fact m;
    m.kind = T.module;
    m.name = base::Str(t.dir);
    m.file = m.name;
    m.SetProp(T.language.view(), T.swift);
    m.SetProp("spm_target", t.name);
    m.SetProp("spm_package", read.pkgName);
    m.SetProp(T.moduleRole.view(), t.isTest ? "test" : "production");
    out.push_back(std::move(m));
  }
  const base::Str manifest(manifestPath);
  for (const manifestTarget& t : read.targets) {
    // `anchors` is keyed by target directory and supplies the file its dependency facts are filed
    // under; a directory without an entry gets a Package.swift path inside itself.
    const auto anchor = anchors.find(t.dir);
    const base::Str file(anchor != anchors.end() ? anchor->second : t.dir + "/Package.swift");
    for (const manifestDep& d : t.deps) {
      // A product skips the lookup, so `.product(name: "Core", ...)` stays external even when this
      // manifest has a target named Core.
      const auto local = d.external ? dirOf.end() : dirOf.find(d.name);
      const bool internal = local != dirOf.end();
      // A local dependency is named by its directory and an external one by its written name: a
      // target in `Sources/App` gives `Sources/App -> Sources/Core` for local Core, but
      // `Sources/App -> Logging` for a Logging not declared here.
      const std::string module = internal ? local->second : d.name;
      facts::Fact f;
      f.kind = T.dependency;
      f.name = base::Str(t.dir + " -> " + module);
      f.file = file;
      f.line = t.line;
      f.SetProp(T.language.view(), T.swift);
      f.SetProp(T.source.view(), internal ? "internal" : "external");
      f.SetProp("spm", true);
      f.SetProp("manifest", manifest);
      f.AddRelation(T.imports, base::Str(module));
      out.push_back(std::move(f));
    }
  }
  return out;
}


// Reads and converts in one call; an unreadable manifest gives no facts, the same result as one
// without targets.
FactVec parsePackageManifest(std::string_view content, std::string_view manifestPath, const TextMap& anchors) {
  const std::optional<packageManifest> read = readPackageManifest(content, manifestPath);
  if (!read) return {};
  return packageManifestFacts(*read, manifestPath, anchors);
}

}  // namespace tarvo::swiftextractor
