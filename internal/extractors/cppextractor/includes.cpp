/*
 * Turns include texts into repository directories and uses them in two ways. A path index built
 * from the parsed headers gives the target directory of each dependency fact. One pass makes those
 * targets edges of a directory graph, which answers reachability by a cached walk; another writes
 * them into the facts. The index must be complete before facts are resolved, and all edges added
 * before the graph is asked, since cached sets are not recomputed.
 */
#include "internal/extractors/cppextractor/includes.h"

#include <deque>
#include <utility>

#include "internal/base/path.h"
#include "internal/extractors/cppextractor/cpp.h"
#include "internal/extractors/cppextractor/texts.h"
#include "internal/parallel/map_files.h"

namespace tarvo::cppextractor {

namespace {

// A missing property and one that is not a string both give an empty view. The view borrows the
// fact's value, so use it before that property is replaced.
std::string_view stringProp(const facts::Fact& f, std::string_view key) {
  const base::Value* v = f.Prop(key);
  const base::Str* s = v == nullptr ? nullptr : v->as_string();
  return s == nullptr ? std::string_view() : std::string_view(*s);
}

// The directory of the repository header each dependency fact's include
// names ("" for other facts and for includes of none), read in ranges on
// the workers: each answer is the fact's own.
std::vector<std::string> includeTargets(const FactVec& facts, const headerPathIndex& headers) {
  const cppTexts& T = cppT();
  std::vector<std::string> out(facts.size());
  parallel::ForEachRange(facts.size(), 2048, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const facts::Fact& f = facts[i];
      const std::string_view include = f.kind == T.dependency ? stringProp(f, "include") : std::string_view();
      // Each index is written by one range only, so the workers need no lock on the vector.
      if (!include.empty()) out[i] = headers.resolve(f.file, include, stringProp(f, "include_style"));
    }
  });
  return out;
}

}  // namespace

// For `include/lib/x.h` the keys are the full path, `lib/x.h` and `x.h`, all leading to
// `include/lib`. If `src/x.h` is added too, `x.h` becomes "" and stays so, whatever the order of
// adding.
void headerPathIndex::add(std::string_view header) {
  const std::string dir = base::path::dir(header);
  std::string key = base::path::clean(header);
  for (;;) {
    if (key == ".") return;
    auto [it, inserted] = dirs_.try_emplace(key, dir);
    if (!inserted && it->second != dir) it->second.clear();
    const size_t slash = key.find('/');
    if (slash == std::string::npos) return;
    key = key.substr(slash + 1);
  }
}

std::string headerPathIndex::resolve(std::string_view file, std::string_view include, std::string_view style) const {
  const std::string inc = base::path::clean(include);
  if (inc == ".") return {};
  if (style == "angle" && inc.find('/') == std::string::npos) return {};
  // The path beside the including file is tried first, so a neighbour wins over a header
  // elsewhere. From `src/a.cc`, `lib/x.h` is looked up as `src/lib/x.h`, then as `lib/x.h`, which
  // finds `include/lib/x.h` by its suffix.
  const std::string joined = base::path::clean(base::path::join(base::path::dir(file), inc));
  if (auto it = dirs_.find(joined); it != dirs_.end() && !it->second.empty()) return it->second;
  if (auto it = dirs_.find(inc); it != dirs_.end()) return it->second;
  return {};
}

headerPathIndex buildHeaderPathIndex(const std::vector<std::string>& parsedFiles) {
  headerPathIndex index;
  for (const std::string& f : parsedFiles) {
    if (isHeaderExt(f)) index.add(f);
  }
  return index;
}

// Walks the edges breadth first. The start is in the set only if a cycle leads back to it, which
// is why reaches compares the two names itself.
const nameSet& includeVisibility::reachable(const std::string& from) {
  {
    std::shared_lock lock(cacheMu_);
    if (const auto cached = cache_.find(from); cached != cache_.end()) return cached->second;
  }
  // Two threads may walk the same directory at once; both find the same
  // set and the first one kept serves.
  nameSet seen;
  std::deque<std::string> queue{from};
  while (!queue.empty()) {
    const std::string cur = std::move(queue.front());
    queue.pop_front();
    const auto out = edges_.find(cur);
    if (out == edges_.end()) continue;
    for (const std::string& next : out->second) {
      // Queuing only newly seen directories makes the walk end on include cycles.
      if (seen.insert(next).second) queue.push_back(next);
    }
  }
  std::unique_lock lock(cacheMu_);
  // The reference outlives the lock: an unordered_map keeps its elements in place when it grows.
  return cache_.try_emplace(from, std::move(seen)).first->second;
}

bool includeVisibility::reaches(const std::string& from, const std::string& to) {
  return from == to || reachable(from).contains(to);
}

bool includeVisibility::allows(const std::string& from, std::string_view name) {
  const size_t dot = symbolDirEnd(name);
  // A name without a directory part is refused.
  if (dot == std::string_view::npos) return false;
  return reaches(from, std::string(name.substr(0, dot)));
}

includeVisibility buildIncludeVisibility(const FactVec& facts, const headerPathIndex& headers) {
  const cppTexts& T = cppT();
  includeVisibility graph;
  const std::vector<std::string> targets = includeTargets(facts, headers);
  for (size_t i = 0; i < facts.size(); ++i) {
    const facts::Fact& f = facts[i];
    if (f.kind != T.dependency) continue;
    const std::string& target = targets[i];
    const std::string from = base::path::dir(f.file);
    // An edge to itself would add nothing, as a directory always reaches itself.
    if (!from.empty() && !target.empty() && from != target) graph.addEdge(from, target);
  }
  return graph;
}

FactVec resolveIncludeDependencies(FactVec facts, const headerPathIndex& headers) {
  const cppTexts& T = cppT();
  FactVec out;
  out.reserve(facts.size());
  // Must come before the loop, which moves the facts away one by one.
  const std::vector<std::string> targets = includeTargets(facts, headers);
  for (size_t i = 0; i < facts.size(); ++i) {
    facts::Fact& f = facts[i];
    const std::string_view include = f.kind == T.dependency ? stringProp(f, "include") : std::string_view();
    if (include.empty()) {
      out.push_back(std::move(f));
      continue;
    }
    const std::string_view style = stringProp(f, "include_style");
    const std::string& target = targets[i];
    // An ambiguous include has an empty target as well, so it is treated like one that names no
    // repository header.
    if (!target.empty()) {
      const base::Str dir(target);
      for (facts::Relation& r : f.relations.mut()) {
        if (r.kind == T.imports) r.target = dir;
      }
      f.SetProp(T.source, T.internal);
    } else if (style == "angle") {
      continue;
    } else {
      f.SetProp(T.source, T.external);
    }
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace tarvo::cppextractor
