#include "internal/extractors/cppextractor/includes.h"

#include <deque>
#include <utility>

#include "internal/base/path.h"
#include "internal/extractors/cppextractor/cpp.h"
#include "internal/extractors/cppextractor/texts.h"

namespace tarvo::cppextractor {

namespace {

std::string_view stringProp(const facts::Fact& f, std::string_view key) {
  const base::Value* v = f.Prop(key);
  const base::Str* s = v == nullptr ? nullptr : v->as_string();
  return s == nullptr ? std::string_view() : std::string_view(*s);
}

}  // namespace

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

bool includeVisibility::reaches(const std::string& from, const std::string& to) {
  if (from == to) return true;
  auto cached = cache_.find(from);
  if (cached == cache_.end()) {
    nameSet seen;
    std::deque<std::string> queue{from};
    while (!queue.empty()) {
      const std::string cur = std::move(queue.front());
      queue.pop_front();
      const auto out = edges_.find(cur);
      if (out == edges_.end()) continue;
      for (const std::string& next : out->second) {
        if (seen.insert(next).second) queue.push_back(next);
      }
    }
    cached = cache_.emplace(from, std::move(seen)).first;
  }
  return cached->second.contains(to);
}

bool includeVisibility::allows(const std::string& from, std::string_view name) {
  const size_t dot = symbolDirEnd(name);
  if (dot == std::string_view::npos) return false;
  return reaches(from, std::string(name.substr(0, dot)));
}

includeVisibility buildIncludeVisibility(const FactVec& facts, const headerPathIndex& headers) {
  const cppTexts& T = cppT();
  includeVisibility graph;
  for (const facts::Fact& f : facts) {
    if (f.kind != T.dependency) continue;
    const std::string target = headers.resolve(f.file, stringProp(f, "include"), stringProp(f, "include_style"));
    const std::string from = base::path::dir(f.file);
    if (!from.empty() && !target.empty() && from != target) graph.addEdge(from, target);
  }
  return graph;
}

FactVec resolveIncludeDependencies(FactVec facts, const headerPathIndex& headers) {
  const cppTexts& T = cppT();
  FactVec out;
  out.reserve(facts.size());
  for (facts::Fact& f : facts) {
    const std::string_view include = f.kind == T.dependency ? stringProp(f, "include") : std::string_view();
    if (include.empty()) {
      out.push_back(std::move(f));
      continue;
    }
    const std::string_view style = stringProp(f, "include_style");
    const std::string target = headers.resolve(f.file, include, style);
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
