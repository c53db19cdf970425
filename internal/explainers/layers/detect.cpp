/*
 * Recognises known architecture patterns from the directory names in module paths. detectPatterns
 * narrows the modules to each definition's cohort, classifies them, and keeps the definitions with
 * enough layers as candidates. selectPatterns then ranks the candidates and lets each language be
 * claimed by one of them. Matching works on lower-cased paths, so the names it compares against
 * must be lower case too.
 */
#include <algorithm>
#include <unordered_set>

#include "internal/base/utf8.h"
#include "internal/explainers/layers/patterns.h"

namespace tarvo::explainers::layers {
namespace {

// Asset and front-end folders under app/ hold no Ruby layer.
const std::set<std::string, std::less<>>& nonAutoloadedDirs() {
  static const std::set<std::string, std::less<>> dirs = {"assets", "javascript", "views",
                                                         "frontend"};
  return dirs;
}

// Keeps empty parts: "a//b" gives "a", "" and "b", and an empty text gives one empty part. The
// views point into the input, which must outlive them.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

// The texts a lower-cased path offers for matching: its segments and, when
// split, the dotted parts of each segment that has a ".".
std::vector<std::string_view> MatchCandidates(std::string_view lowered, bool split_dotted) {
  std::vector<std::string_view> out;
  for (std::string_view seg : Split(lowered, '/')) {
    out.push_back(seg);
    if (split_dotted && seg.find('.') != std::string_view::npos) {
      // The whole segment stays a candidate beside its parts: "shop.domain" offers "shop.domain",
      // "shop" and "domain".
      for (std::string_view part : Split(seg, '.')) out.push_back(part);
    }
  }
  return out;
}

// Compares whole texts, so a layer name "web" does not match the segment "webhooks".
bool AnyIn(const std::vector<std::string_view>& candidates, const std::vector<std::string>& names) {
  for (std::string_view c : candidates) {
    for (const std::string& n : names) {
      if (c == n) return true;
    }
  }
  return false;
}

// Ranks a definition tied to a framework above one tied only to a language, and that above a
// general one. selectPatterns sorts by this before it looks at confidence.
int SpecificityOf(const patternDef& p) {
  if (!p.Frameworks.empty()) return 2;
  if (!p.Languages.empty()) return 1;
  return 0;
}

}  // namespace

// A definition without languages takes in every module. The languages actually seen are recorded,
// an empty one included, and selectPatterns uses them to settle competing claims.
Cohort patternDef::cohort(const std::vector<const facts::Fact*>& modules) const {
  Cohort c;
  for (const facts::Fact* m : modules) {
    const std::string lang = m->PropString("language").str();
    if (!Languages.empty() && std::find(Languages.begin(), Languages.end(), lang) == Languages.end()) {
      continue;
    }
    c.modules.push_back(m);
    c.languages.insert(lang);
  }
  return c;
}

bool matchesLayerIn(std::string_view module_path, const std::vector<std::string>& names,
                    bool split_dotted) {
  const std::string lowered = base::ascii_lower(module_path);
  return AnyIn(MatchCandidates(lowered, split_dotted), names);
}

// Returns an index into pattern.Layers. Two passes are made, neutral layers before ordered ones;
// within a pass the earliest layer in the definition wins, whichever path segment matched.
std::optional<size_t> classifyModule(std::string_view module_path, const patternDef& pattern) {
  const std::string lowered = base::ascii_lower(module_path);
  const std::vector<std::string_view> candidates =
      MatchCandidates(lowered, pattern.SplitDottedSegments);
  // Wiring first: config/web in spring-layered is config, not controller.
  for (bool neutral : {true, false}) {
    for (size_t i = 0; i < pattern.Layers.size(); ++i) {
      const layerDef& l = pattern.Layers[i];
      if (l.Neutral == neutral && AnyIn(candidates, l.Patterns)) return i;
    }
  }
  return std::nullopt;
}

// Names a layer after the directory right below the root: with root "app", "app/Services/billing"
// gives "services". The root must be the first segment, so "lib/app/services" gives nothing, and
// neither does "app/views".
std::optional<std::string> autoloadedLayer(std::string_view module_path, std::string_view root) {
  const std::string lowered = base::ascii_lower(module_path);
  const std::vector<std::string_view> segs = Split(lowered, '/');
  if (segs.size() < 2 || segs[0] != root || segs[1].empty()) return std::nullopt;
  if (nonAutoloadedDirs().contains(segs[1])) return std::nullopt;
  return std::string(segs[1]);
}

std::vector<archPattern> detectPatterns(const std::vector<const facts::Fact*>& modules,
                                        const std::set<std::string>& frameworks) {
  std::vector<archPattern> out;
  for (const patternDef& def : knownPatterns()) {
    // A definition that names frameworks is tried only if at least one of them was seen in the
    // repository.
    if (!def.Frameworks.empty() &&
        std::none_of(def.Frameworks.begin(), def.Frameworks.end(),
                     [&](const std::string& f) { return frameworks.contains(f); })) {
      continue;
    }
    Cohort cohort = def.cohort(modules);
    if (cohort.modules.empty()) continue;

    archPattern p;
    p.Name = def.Name;
    p.Specificity = SpecificityOf(def);
    p.Languages = std::move(cohort.languages);
    int64_t count = 0;
    for (const facts::Fact* m : cohort.modules) {
      const std::optional<size_t> at = classifyModule(m->name, def);
      if (!at) continue;
      const layerDef& layer = def.Layers[*at];
      // A layer is added only once a module falls into it, so the later checks on required layers
      // and on layer count see populated layers only.
      p.Layers.emplace(layer.Name, layer);
      p.Modules[m->name.str()] = layer.Name;
      ++count;
    }
    if (!def.AutoloadRoot.empty()) {
      for (const facts::Fact* m : cohort.modules) {
        // The directory fallback covers only modules that the named layers left unclassified.
        if (p.Modules.contains(m->name.str())) continue;
        std::optional<std::string> name = autoloadedLayer(m->name, def.AutoloadRoot);
        if (!name) continue;
        if (!p.Layers.contains(*name)) {
          // The new layer takes the definition's shared autoload level and counts as ordered. If a
          // layer of that name exists already, it is kept and the module simply joins it.
          p.Layers.emplace(*name, layerDef{*name, {*name}, def.AutoloadLevel, false});
        }
        p.Modules[m->name.str()] = *name;
        ++count;
      }
    }
    if (count == 0) continue;

    for (const auto& [module, layer] : p.Modules) {
      auto it = p.Layers.find(layer);
      if (it != p.Layers.end() && !it->second.Neutral) ++p.Graded;
    }
    // Counts distinct names, because Modules is keyed by name; counting facts would let duplicates
    // lower the confidence.
    std::unordered_set<std::string_view> names;
    for (const facts::Fact* m : cohort.modules) names.insert(m->name.view());
    p.Scanned = static_cast<int64_t>(names.size());
    p.Classified = static_cast<int64_t>(p.Modules.size());

    if (!def.RequiredLayers.empty()) {
      const auto present = std::count_if(def.RequiredLayers.begin(), def.RequiredLayers.end(),
                                         [&](const std::string& l) { return p.Layers.contains(l); });
      if (present < def.MinRequired) continue;
    }
    // Confidence rests on graded modules, so wiring does not raise it: 30 graded of 40 scanned
    // gives 0.75. The cap keeps a recognised pattern below the 1 of a declared one. Scanned cannot
    // be zero, since empty cohorts were skipped above.
    p.Confidence = std::min(0.95, static_cast<double>(p.Graded) / static_cast<double>(p.Scanned));
    // A single layer has no other layer to be ordered against.
    if (p.Layers.size() < 2) continue;
    out.push_back(std::move(p));
  }
  return out;
}

// Walks the candidates from most specific to least, then by confidence and name, so the choice
// does not depend on input order.
std::vector<archPattern> selectPatterns(const std::vector<archPattern>& candidates) {
  std::vector<archPattern> ranked = candidates;
  std::stable_sort(ranked.begin(), ranked.end(), [](const archPattern& a, const archPattern& b) {
    if (a.Specificity != b.Specificity) return a.Specificity > b.Specificity;
    if (a.Confidence != b.Confidence) return a.Confidence > b.Confidence;
    return a.Name < b.Name;
  });
  std::set<std::string> claimed;
  std::vector<archPattern> out;
  for (archPattern& p : ranked) {
    // One shared language is enough to drop a candidate: once a Ruby pattern has claimed "ruby", a
    // general one covering "ruby" and "go" is skipped whole.
    if (std::any_of(p.Languages.begin(), p.Languages.end(),
                    [&](const std::string& l) { return claimed.contains(l); })) {
      continue;
    }
    // The claim must come before the move below, which may leave p without its languages.
    claimed.insert(p.Languages.begin(), p.Languages.end());
    // A candidate below a fifth keeps its languages claimed all the same.
    if (p.Scanned > 0 &&
        static_cast<double>(p.Classified) / static_cast<double>(p.Scanned) >= 0.2) {
      out.push_back(std::move(p));
    }
  }
  return out;
}

}  // namespace tarvo::explainers::layers
