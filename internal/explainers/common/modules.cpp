/*
 * Maps facts, file paths, import targets and symbol names to module names. ModuleNameSets first
 * splits the module facts into a production and a test set; the resolvers then take a fact's
 * directory, with and without its repository prefix, and cut trailing path segments until a name
 * in either set matches. The work is done on strings alone and does not touch the file system.
 */
#include "internal/explainers/common/modules.h"

#include "internal/facts/vocab.h"

namespace tarvo::explainers::common {

namespace {

bool Known(std::string_view dir, const NameSet& production, const NameSet& test) {
  return production.contains(dir) || test.contains(dir);
}

}  // namespace

std::string FileDir(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return std::string(path.substr(0, slash));
}

std::string ModuleDir(const facts::Fact& fact) {
  std::string_view file = fact.file.view();
  const std::string_view repo = fact.repo.view();
  // The size test keeps file[repo.size()] in range, and the slash test makes the prefix end at a
  // whole segment: repo "billing" is not cut from "billingx/app/a.rb".
  if (!repo.empty() && file.size() > repo.size() && file.starts_with(repo) &&
      file[repo.size()] == '/') {
    file.remove_prefix(repo.size() + 1);
  }
  return FileDir(file);
}

std::vector<std::string> ModuleDirCandidates(const facts::Fact& fact) {
  std::vector<std::string> out;
  out.push_back(FileDir(fact.file.view()));
  std::string rel = ModuleDir(fact);
  if (rel != out.front()) out.push_back(std::move(rel));
  return out;
}

bool IsTestModule(const facts::Fact& module) {
  const base::Value* role = module.Prop("module_role");
  if (role != nullptr) {
    if (const base::Str* s = role->as_string()) {
      if (*s == "test") return true;
      if (*s == "tooling" || *s == "production") return false;
    }
  }
  // Reached when the role is absent, is not a string or is some other word.
  return facts::IsTestPath(module.name.view());
}

ModuleSets ModuleNameSets(const facts::Store& store) {
  ModuleSets sets;
  for (const facts::Fact& m : store.ByKind("module")) {
    if (IsTestModule(m)) {
      sets.test.insert(m.name.str());
    } else {
      sets.production.insert(m.name.str());
    }
  }
  return sets;
}

std::string nearestModuleOrEmpty(std::string_view dir, const NameSet& production,
                                 const NameSet& test) {
  // Cuts one segment per round: "a/b/c", "a/b", "a". A name without a slash is the last one tried,
  // so "." is never reached from "a".
  while (!Known(dir, production, test)) {
    const size_t slash = dir.rfind('/');
    if (slash == std::string_view::npos) return "";
    dir = dir.substr(0, slash);
  }
  return std::string(dir);
}

std::string nearestModule(std::string_view dir, const NameSet& production, const NameSet& test) {
  std::string found = nearestModuleOrEmpty(dir, production, test);
  if (found.empty()) return std::string(dir);
  return found;
}

std::string resolveModuleDir(const NameSet& production, const NameSet& test,
                             const facts::Fact& fact) {
  // A roll-up of a module's edges stands at the module's own directory, not
  // at a file inside it.
  if (fact.kind.view() == "dependency") {
    std::string_view at = fact.file.view();
    const std::string_view repo = fact.repo.view();
    // The path as written is tried before the prefix is removed, so a module name that includes
    // the repository wins over the bare one.
    if (Known(at, production, test)) return std::string(at);
    if (!repo.empty() && at.size() > repo.size() && at.starts_with(repo) && at[repo.size()] == '/') {
      at.remove_prefix(repo.size() + 1);
      if (Known(at, production, test)) return std::string(at);
    }
  }
  std::vector<std::string> candidates = ModuleDirCandidates(fact);
  // Two passes, so that an exact match of the later candidate still beats a mere ancestor of the
  // first.
  for (const std::string& c : candidates) {
    if (Known(c, production, test)) return c;
  }
  for (const std::string& c : candidates) {
    std::string near = nearestModuleOrEmpty(c, production, test);
    if (!near.empty()) return near;
  }
  // ModuleDirCandidates returns at least one entry, so back() is valid here.
  return std::move(candidates.back());
}

std::string ResolveModule(const NameSet& production, const NameSet& test, std::string_view file) {
  facts::Fact f;
  f.file = file;
  return resolveModuleDir(production, test, f);
}

std::string ResolveRelativeImport(std::string_view dir, std::string_view target) {
  if (target.empty() || target.front() != '.') return std::string(target);
  std::vector<std::string_view> parts;
  // Empty segments are passed on too: an empty dir yields one empty part, which is why "" with
  // "./x" gives "/x".
  auto split = [](std::string_view s, auto&& each) {
    size_t start = 0;
    while (true) {
      const size_t slash = s.find('/', start);
      if (slash == std::string_view::npos) {
        each(s.substr(start));
        return;
      }
      each(s.substr(start, slash - start));
      start = slash + 1;
    }
  };
  split(dir, [&](std::string_view p) { parts.push_back(p); });
  split(target, [&](std::string_view p) {
    if (p == ".") return;
    if (p == "..") {
      // A ".." with nothing left to remove is ignored: "a" with "../../b" gives "b".
      if (!parts.empty()) parts.pop_back();
      return;
    }
    parts.push_back(p);
  });
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

std::string SymbolModuleIn(std::string_view name, const NameSet& modules) {
  // Scans from the end, so the longest prefix is found first: "app.x.y" is tried as "app.x", then
  // "app". The condition stops before index 0, and an empty name skips the loop.
  for (size_t i = name.size(); i-- > 1;) {
    if (name[i] == '.' && modules.contains(name.substr(0, i))) return std::string(name.substr(0, i));
  }
  return SymbolModule(name);
}

std::string SymbolModule(std::string_view name) {
  return std::string(name.substr(0, name.find('.')));
}

}  // namespace tarvo::explainers::common
