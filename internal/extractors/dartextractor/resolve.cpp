#include "internal/extractors/dartextractor/resolve.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/calltarget/guess.h"
#include "internal/extractors/ioclosure/ioclosure.h"
#include "internal/parallel/map_files.h"

namespace tarvo::dartextractor {

// Each fact changes only itself and the passes read nothing another fact
// changes, so the facts are spread over every core with the result of one.
constexpr size_t kResolveChunk = 512;

void attributeSymbolsToModules(FactVec& facts) {
  parallel::ForEachChunk(facts.size(), kResolveChunk, [&](size_t begin, size_t end) {
    const base::Str& declares = dartT().declares;
    for (size_t i = begin; i < end; ++i) {
      facts::Fact& f = facts[i];
      if (f.kind != "symbol" || f.file.empty()) continue;
      facts::RelationList& rels = f.relations.mut();
      rels.insert(rels.begin(), facts::Relation{declares, base::Str(dirOf(f.file.view()))});
    }
  });
}

void resolveRoutePathRefs(FactVec& facts, const ConstMap& consts) {
  size_t kept = 0;
  for (size_t i = 0; i < facts.size(); ++i) {
    facts::Fact& f = facts[i];
    const std::string_view ref = f.kind == "route" ? f.PropString("path_ref").view() : std::string_view{};
    if (!ref.empty()) {
      auto it = consts.find(ref);
      if (it == consts.end()) {
        if (const size_t dot = ref.find('.'); dot != std::string_view::npos) it = consts.find(ref.substr(dot + 1));
      }
      if (it == consts.end() || it->second.empty()) continue;
      const std::string& value = it->second;
      const std::string prefix(f.PropString("path_prefix").view());
      std::string path;
      if (value.starts_with('/')) {
        path = value;
      } else if (prefix.empty()) {
        path = "/" + value;
      } else if (prefix.ends_with('/')) {
        path = prefix + value;
      } else {
        path = prefix + "/" + value;
      }
      f.name = path;
      f.DelProp("path_ref");
      f.DelProp("path_prefix");
    }
    if (kept != i) facts[kept] = std::move(f);
    ++kept;
  }
  facts.resize(kept);
}

namespace {

// Short name to the one full name it stands for, or to none when several
// symbols share it.
class uniqueNames {
 public:
  void add(std::string_view shortName, const base::Str& full) {
    auto [it, fresh] = names_.try_emplace(shortName, full);
    if (!fresh) it->second = base::Str();
  }
  const base::Str* find(std::string_view shortName) const {
    const auto it = names_.find(shortName);
    return it == names_.end() || it->second.empty() ? nullptr : &it->second;
  }

 private:
  std::unordered_map<std::string_view, base::Str> names_;
};

}  // namespace

namespace {

// The methods and functions of the repository by short name, each with what
// the shared rule for guessed targets weighs: a name written with a leading
// "_" is private to its library, and a file's path tells test and mock code.
class guessIndex {
 public:
  // testCode: whether the fact's file is test or mock code.
  void add(const facts::Fact& f, bool testCode) {
    const std::string_view name = f.name.view();
    const std::string_view shortName = facts::ShortName(name);
    calltarget::Candidate c{name, f.file.view()};
    c.hidden = shortName.starts_with('_');
    c.test_code = testCode;
    byShort_[shortName].push_back({c, &f.name});
  }

  // The one callable the rule leaves for a call of the short name from the
  // fact; null when none or several remain.
  const base::Str* decide(const facts::Fact& caller, std::string_view shortName) const {
    const auto it = byShort_.find(shortName);
    if (it == byShort_.end()) return nullptr;
    std::vector<calltarget::Candidate> candidates;
    candidates.reserve(it->second.size());
    for (const entry& e : it->second) candidates.push_back(e.candidate);
    const calltarget::Caller from{caller.file.view(), calltarget::IsTestCode(caller.file.view())};
    const std::optional<size_t> at = calltarget::DecideGuess(from, candidates);
    return at ? it->second[*at].name : nullptr;
  }

 private:
  struct entry {
    calltarget::Candidate candidate;
    const base::Str* name;
  };
  std::unordered_map<std::string_view, std::vector<entry>> byShort_;
};

}  // namespace

void resolveCallTargets(FactVec& facts) {
  uniqueNames types;
  guessIndex callables;
  std::unordered_set<std::string_view> callableNames;
  // A file's facts come together: its path is judged once per run of them.
  std::optional<std::string_view> lastFile;
  bool lastTest = false;
  for (const facts::Fact& f : facts) {
    if (f.kind != "symbol") continue;
    const std::string_view kind = f.PropString("symbol_kind").view();
    if (kind == "class" || kind == "enum" || kind == "interface" || kind == "type") {
      types.add(facts::ShortName(f.name.view()), f.name);
    } else if (kind == "method" || kind == "function") {
      if (lastFile != f.file.view()) {
        lastFile = f.file.view();
        lastTest = calltarget::IsTestCode(*lastFile);
      }
      callables.add(f, lastTest);
      callableNames.insert(f.name.view());
    }
  }
  parallel::ForEachChunk(facts.size(), kResolveChunk, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      facts::Fact& f = facts[i];
      if (f.Rels().empty()) continue;
      // The walk made each list afresh, so editing it in place copies nothing.
      for (facts::Relation& r : f.relations.mut()) {
        const std::string_view target = r.target.view();
        if (target.find('/') != std::string_view::npos) continue;
        if (r.kind == "calls") {
          if (const base::Str* to = target.find('.') == std::string_view::npos ? callables.decide(f, target) : nullptr) {
            r.target = *to;
          } else if (const size_t dot = target.find('.'); dot != std::string_view::npos) {
            // A member of a repository type; one it inherits is the method
            // of that name when the repository has one. A type of outside
            // code keeps the call as written.
            if (const base::Str* type = types.find(target.substr(0, dot))) {
              std::string member = std::string(type->view()) + std::string(target.substr(dot));
              const std::string_view rest = target.substr(dot + 1);
              const base::Str* inherited = callableNames.contains(member) || rest.find('.') != std::string_view::npos
                                               ? nullptr
                                               : callables.decide(f, rest);
              r.target = inherited != nullptr ? *inherited : base::Str(member);
            }
          }
        } else if (r.kind == "instantiates" || r.kind == "injects" || r.kind == "implements") {
          if (const base::Str* to = types.find(target)) r.target = *to;
        }
      }
    }
  });
}

void computeDartPerformsIO(FactVec& facts) {
  std::unordered_map<std::string_view, size_t> byName;
  for (size_t i = 0; i < facts.size(); ++i) {
    if (facts[i].kind == "symbol") byName.insert_or_assign(facts[i].name.view(), i);
  }
  // Short name to the one indexed symbol carrying it; SIZE_MAX when several.
  std::unordered_map<std::string_view, size_t> byShort;
  for (const auto& [name, i] : byName) {
    auto [it, fresh] = byShort.try_emplace(facts::ShortName(name), i);
    if (!fresh) it->second = SIZE_MAX;
  }
  // Reachability from every symbol doing IO along the reversed calls, over
  // fact positions: a callee is always an indexed symbol, so a symbol that
  // shares its name with a later one is marked by what it calls but passes
  // nothing on. Each fact's flags and callees are read on every core; the
  // answer does not depend on the order the edges are found in.
  const size_t total = facts.size();
  std::vector<char> io(total, 0);
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> found((total + kResolveChunk - 1) / kResolveChunk);
  parallel::ForEachChunk(total, kResolveChunk, [&](size_t begin, size_t end) {
    std::vector<std::pair<uint32_t, uint32_t>>& pairs = found[begin / kResolveChunk];  // (callee, caller)
    for (size_t i = begin; i < end; ++i) {
      const facts::Fact& f = facts[i];
      if (f.kind != "symbol") continue;
      io[i] = static_cast<char>(f.PropBool("io_direct") || f.PropBool("performs_io"));
      for (const facts::Relation& r : f.Rels()) {
        if (r.kind != "calls") continue;
        size_t callee = SIZE_MAX;
        if (const auto it = byName.find(r.target.view()); it != byName.end()) {
          callee = it->second;
        } else if (const auto s = byShort.find(r.target.view()); s != byShort.end()) {
          callee = s->second;
        }
        if (callee != SIZE_MAX) pairs.emplace_back(static_cast<uint32_t>(callee), static_cast<uint32_t>(i));
      }
    }
  });
  std::vector<std::pair<uint32_t, uint32_t>> calls;
  for (const auto& pairs : found) calls.insert(calls.end(), pairs.begin(), pairs.end());
  const std::vector<char> before = io;
  ioclosure::ReachCallers(io, calls);
  parallel::ForEachChunk(total, kResolveChunk, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      if (io[i] && !before[i]) facts[i].SetProp("performs_io", true);
    }
  });
}

}  // namespace tarvo::dartextractor
