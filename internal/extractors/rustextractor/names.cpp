// Names a module brings in with `use`, resolved once every file is walked:
// a call the walk named through a module (`src.set_cookie` for a function
// of lib.rs's `pub use infra::cookies::set_cookie`, `src/api.tests.helper`
// under `use super::*`) names the symbol the module imports, explicitly or
// through one glob, never a guess between two.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/extractors/rustextractor/walker.h"

namespace tarvo::rustextractor {

namespace {

// Re-exports chain (lib.rs re-exports what a module re-exports): a few hops
// reach every real one, and a cycle of uses ends there.
constexpr int kImportHops = 8;

}  // namespace

importedNames::importedNames(const FactVec& facts, const std::vector<moduleImport>& imports) {
  const rustTexts& T = rustT();
  for (const facts::Fact& f : facts) {
    if (f.kind == T.symbol) symbols_.emplace(f.name.view());
  }
  for (const moduleImport& m : imports) {
    if (m.glob) {
      std::vector<std::string>& globs = globs_[m.module];
      if (std::find(globs.begin(), globs.end(), m.symbol) == globs.end()) globs.push_back(m.symbol);
    } else {
      explicit_[m.module].try_emplace(m.name, m.symbol);
    }
  }
}

std::string importedNames::Resolve(std::string_view name) { return resolve(name, kImportHops); }

std::string importedNames::resolve(std::string_view name, int hops) {
  if (symbols_.count(name) > 0) return std::string(name);
  if (hops <= 0) return {};
  const std::string key(name);
  if (const auto it = memo_.find(key); it != memo_.end()) return it->second;
  // Held while the search runs, so a use that leads back to itself ends.
  memo_.emplace(key, std::string());
  std::string found;
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) {
    const std::string owner(name.substr(0, dot));
    const std::string_view last = name.substr(dot + 1);
    if (const auto m = explicit_.find(owner); m != explicit_.end()) {
      if (const auto it = m->second.find(std::string(last)); it != m->second.end() && it->second != name) {
        found = resolve(it->second, hops - 1);
      }
    }
    // A member of a type the module imports (`src/api.Session.new` with
    // Session used from src/session.rs).
    if (found.empty() && symbols_.count(owner) == 0) {
      const std::string through = resolve(owner, hops - 1);
      if (!through.empty() && through != owner) found = resolve(through + "." + std::string(last), hops - 1);
    }
    if (found.empty()) {
      if (const auto g = globs_.find(owner); g != globs_.end()) {
        std::string only;
        bool several = false;
        for (const std::string& module : g->second) {
          const std::string r = resolve(module + "." + std::string(last), hops - 1);
          if (r.empty() || r == only) continue;
          several = several || !only.empty();
          only = r;
        }
        if (!several) found = std::move(only);
      }
    }
  }
  memo_[key] = found;
  return found;
}

std::unordered_map<std::string, std::string> importedImplTypes(const std::vector<std::string>& implTypes,
                                                              importedNames& names) {
  std::unordered_map<std::string, std::string> out;
  for (const std::string& written : implTypes) {
    if (out.count(written) > 0) continue;
    const std::string to = names.Resolve(written);
    if (!to.empty() && to != written) out.emplace(written, to);
  }
  return out;
}

void renameImplMembers(FactVec& facts, const std::unordered_map<std::string, std::string>& types) {
  if (types.empty()) return;
  const rustTexts& T = rustT();
  // The written type of a name: the longest prefix before a "." that is one.
  const auto rename = [&](std::string_view name) -> std::string {
    for (size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0; dot = name.rfind('.', dot - 1)) {
      if (const auto it = types.find(std::string(name.substr(0, dot))); it != types.end()) {
        return it->second + std::string(name.substr(dot));
      }
    }
    return {};
  };
  for (facts::Fact& f : facts) {
    if (f.kind == T.symbol) {
      if (std::string to = rename(f.name.view()); !to.empty()) f.name = base::Str(to);
    }
    if (f.relations.absent()) continue;
    for (facts::Relation& r : f.relations.mut()) {
      if (r.kind != T.calls) continue;
      if (std::string to = rename(r.target.view()); !to.empty()) r.target = base::Str(to);
    }
  }
}

void resolveImportedCalls(FactVec& facts, importedNames& names, const NameSet& pathCalls) {
  const rustTexts& T = rustT();
  std::unordered_map<std::string, std::string> renamed;
  for (facts::Fact& f : facts) {
    if ((f.kind != T.symbol && f.kind != T.fileRef && f.kind != T.testRef) || f.relations.absent()) continue;
    renamed.clear();
    for (facts::Relation& r : f.relations.mut()) {
      if (r.kind != T.calls || r.target.view().find('.') == std::string_view::npos) continue;
      std::string to = names.Resolve(r.target.view());
      if (to.empty() && pathCalls.count(r.target.view()) > 0) {
        to = std::string(r.target.view().substr(r.target.view().rfind('.') + 1));
      }
      if (to.empty() || to == r.target.view()) continue;
      renamed.emplace(r.target.str(), to);
      r.target = base::Str(to);
    }
    if (renamed.empty()) continue;
    // A test reference names each callee once.
    if (f.kind == T.testRef) {
      std::unordered_set<std::string_view> seen;
      std::erase_if(f.relations.mut(), [&](const facts::Relation& r) {
        return r.kind == T.calls && !seen.insert(r.target.view()).second;
      });
    }
    for (std::string_view key : {"calls_in_loop", "calls_in_scaling_loop"}) {
      facts::RenameInStringList(f, key, [&](std::string_view name) {
        const auto it = renamed.find(std::string(name));
        return it == renamed.end() ? std::string() : it->second;
      });
    }
  }
}

}  // namespace tarvo::rustextractor
