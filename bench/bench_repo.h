// The generated repository the server and constraint benchmarks share: a
// large Go-shaped code base, the same facts on every run.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/str.h"
#include "internal/base/value.h"
#include "internal/facts/fact.h"

namespace tarvo::benchrepo {

// The shape of the generated repository: 50 areas of 50 packages (one
// module per directory), 20 files per package, 19 symbols per file (one type
// with four methods, fourteen functions), a route in every other file and a
// few imported libraries per package. 1,000,000 facts in all.
inline constexpr int kAreas = 50;
inline constexpr int kPackagesPerArea = 50;
inline constexpr int kModules = kAreas * kPackagesPerArea;  // 2,500
inline constexpr int kFilesPerModule = 20;                   // 50,000 files
inline constexpr int kFunctionsPerFile = 14;
inline constexpr int kSymbolsPerFile = 1 + 4 + kFunctionsPerFile;  // 950,000 symbols
inline constexpr int kFacts = 1'000'000;
inline constexpr int kCalls = 200;  // calls per tool

inline const char* const kMethods[] = {"Get", "Put", "List", "Delete"};
inline const char* const kVerbs[] = {"parse", "load", "build", "check", "render", "apply", "merge"};

inline std::string ModuleName(int m) {
  return "src/area" + std::to_string(m / kPackagesPerArea) + "/pkg" + std::to_string(m % kPackagesPerArea);
}
inline std::string FileName(int m, int f) { return ModuleName(m) + "/file" + std::to_string(f) + ".go"; }
inline std::string TypeName(int m, int f) { return ModuleName(m) + ".Type" + std::to_string(f); }
inline std::string MethodName(int m, int f, int k) { return TypeName(m, f) + "." + kMethods[k]; }
// Unique over the repository, so that its short form resolves too.
inline std::string FunctionShort(int m, int f, int k) {
  return std::string(kVerbs[k % 7]) + "A" + std::to_string(m / kPackagesPerArea) + "P" +
         std::to_string(m % kPackagesPerArea) + "F" + std::to_string(f) + "N" + std::to_string(k);
}
inline std::string FunctionName(int m, int f, int k) { return ModuleName(m) + "." + FunctionShort(m, f, k); }
inline std::string Library(int n) { return "github.com/vendor/lib" + std::to_string(n); }

// The modules a module imports: three in its own area, one in the area
// below (a layered codebase: area 0 is the bottom).
inline std::vector<int> Imports(int m) {
  const int area = m / kPackagesPerArea;
  const int pkg = m % kPackagesPerArea;
  std::vector<int> out;
  for (int d : {1, 3, 7}) out.push_back(area * kPackagesPerArea + (pkg + d) % kPackagesPerArea);
  if (area > 0) out.push_back((area - 1) * kPackagesPerArea + (pkg * 7) % kPackagesPerArea);
  return out;
}

inline base::Value Text(std::string_view s) { return base::Value(base::Str(s)); }

inline facts::Fact Symbol(std::string name, int m, int f, int line, std::string_view symbol_kind, bool exported) {
  facts::Fact s;
  s.kind = "symbol";
  s.name = name;
  s.file = FileName(m, f);
  s.line = line;
  s.end_line = line + 15;
  s.SetProp("symbol_kind", Text(symbol_kind));
  s.SetProp("exported", base::Value(exported));
  s.SetProp("language", Text("go"));
  s.AddRelation("declares", ModuleName(m));
  return s;
}

// The repository itself, in a fixed order (a seeded generator).
inline std::vector<facts::Fact> Generate() {
  std::mt19937 rng(7);
  std::vector<facts::Fact> out;
  out.reserve(kFacts);
  // A random function of module m, or of one of its imports.
  const auto callee = [&](int m, bool same_module) {
    int target = m;
    if (!same_module) {
      const std::vector<int> imps = Imports(m);
      target = imps[rng() % imps.size()];
    }
    const int f = static_cast<int>(rng() % kFilesPerModule);
    const int k = static_cast<int>(rng() % kFunctionsPerFile);
    if (rng() % 5 == 0) return MethodName(target, f, static_cast<int>(rng() % 4));
    return FunctionName(target, f, k);
  };
  int libs_budget = kFacts - kModules * (1 + kFilesPerModule * kSymbolsPerFile) - kModules * kFilesPerModule / 2;
  for (int m = 0; m < kModules; ++m) {
    facts::Fact mod;
    mod.kind = "module";
    mod.name = ModuleName(m);
    mod.file = ModuleName(m);
    mod.SetProp("language", Text("go"));
    mod.SetProp("package", Text("pkg" + std::to_string(m % kPackagesPerArea)));
    for (int imp : Imports(m)) mod.AddRelation("imports", ModuleName(imp));
    if (m / kPackagesPerArea > 0) mod.AddRelation("depends_on", ModuleName(Imports(m).back()));
    out.push_back(std::move(mod));

    for (int f = 0; f < kFilesPerModule; ++f) {
      facts::Fact type = Symbol(TypeName(m, f), m, f, 10, "struct", true);
      for (int k = 0; k < 4; ++k) type.AddRelation("has_method", MethodName(m, f, k));
      out.push_back(std::move(type));
      for (int k = 0; k < 4; ++k) {
        facts::Fact method = Symbol(MethodName(m, f, k), m, f, 30 + 20 * k, "method", true);
        method.AddRelation("calls", callee(m, true));
        method.AddRelation("calls", callee(m, false));
        out.push_back(std::move(method));
      }
      for (int k = 0; k < kFunctionsPerFile; ++k) {
        facts::Fact fn = Symbol(FunctionName(m, f, k), m, f, 120 + 20 * k, "func", k % 3 == 0);
        fn.AddRelation("calls", callee(m, true));
        fn.AddRelation("calls", callee(m, true));
        fn.AddRelation("calls", callee(m, false));
        if (k % 5 == 0) fn.AddRelation("calls", Library(static_cast<int>(rng() % 300)) + ".Do");
        if (k % 4 == 0) fn.SetProp("complexity", base::Value(int64_t{static_cast<int>(rng() % 30)}));
        out.push_back(std::move(fn));
      }
      if (f % 2 == 0) {
        facts::Fact route;
        route.kind = "route";
        route.name = std::string(f % 4 == 0 ? "GET" : "POST") + " /v1/area" + std::to_string(m / kPackagesPerArea) +
                     "/pkg" + std::to_string(m % kPackagesPerArea) + "/res" + std::to_string(f);
        route.file = FileName(m, f);
        route.line = 5;
        route.AddRelation("handled_by", MethodName(m, f, 0));
        out.push_back(std::move(route));
      }
    }
  }
  // Imported libraries, recorded on the files that import them, until the
  // million is reached.
  for (int i = 0; i < libs_budget; ++i) {
    const int m = i % kModules;
    const int f = (i / kModules) % kFilesPerModule;
    const std::string lib = Library(static_cast<int>((static_cast<int64_t>(i) * 7919) % 300));
    facts::Fact dep;
    dep.kind = "dependency";
    dep.name = lib;
    dep.file = FileName(m, f);
    dep.line = 3;
    dep.AddRelation("imports", lib);
    out.push_back(std::move(dep));
  }
  return out;
}

}  // namespace tarvo::benchrepo
