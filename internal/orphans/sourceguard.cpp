#include "internal/orphans/sourceguard.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "internal/base/log.h"
#include "internal/factpath/factpath.h"
#include "internal/orphans/identifiers.h"
#include "internal/orphans/rules.h"
#include "internal/parallel/map_files.h"

namespace tarvo::orphans {

namespace {

// Far above any hand-written file, so that an amalgamated library is still
// read; only a generated blob is left out (and logged).
constexpr size_t kGuardMaxFileBytes = size_t{64} << 20;

bool guardIdentByte(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

// The simple names sought, each with a number. Most identifiers of a file
// name none of them: a bit for each length and first byte turns those away
// before any hash.
class guardNames {
 public:
  uint32_t add(std::string_view name) {
    const auto [it, fresh] = ids_.try_emplace(name, static_cast<uint32_t>(ids_.size()));
    if (fresh) {
      lengths_.set(std::min<size_t>(name.size(), 63));
      firsts_.set(static_cast<unsigned char>(name[0]));
    }
    return it->second;
  }
  static constexpr uint32_t kNone = UINT32_MAX;
  uint32_t find(std::string_view word) const {
    if (!lengths_.test(std::min<size_t>(word.size(), 63)) || !firsts_.test(static_cast<unsigned char>(word[0]))) {
      return kNone;
    }
    const auto it = ids_.find(word);
    return it == ids_.end() ? kNone : it->second;
  }
  size_t size() const { return ids_.size(); }
  bool empty() const { return ids_.empty(); }

 private:
  std::unordered_map<std::string_view, uint32_t> ids_;
  std::bitset<64> lengths_;
  std::bitset<256> firsts_;
};

// The numbers of the names one file spells, each once.
class guardHits : public identifierSink {
 public:
  explicit guardHits(const guardNames& names) : names_(names) {}
  void identifier(std::string_view word) override {
    const uint32_t id = names_.find(word);
    if (id != guardNames::kNone) ids.push_back(id);
  }
  std::vector<uint32_t> ids;

 private:
  const guardNames& names_;
};

struct guardFileResult {
  std::vector<uint32_t> names;
  bool tooLarge = false;
};

}  // namespace

std::string_view simpleName(std::string_view name) {
  if (isOperatorName(name)) return {};
  std::string_view s = bareName(name);
  for (std::string_view sep : {std::string_view("::"), std::string_view("\\"), std::string_view("/")}) {
    if (const size_t at = s.rfind(sep); at != std::string_view::npos) s = s.substr(at + sep.size());
  }
  while (!s.empty() && (s.back() == '=' || s.back() == '?' || s.back() == '!')) s.remove_suffix(1);
  size_t n = 0;
  while (n < s.size() && guardIdentByte(s[n])) ++n;
  s = s.substr(0, n);
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return {};
  return s;
}

size_t guardBySource(const base::Context& ctx, collected& c, const guardSources& sources) {
  // The inputs the guard may clear, each with the number of its name.
  struct sought {
    uint32_t input;
    uint32_t name;
  };
  std::vector<sought> inputs;
  guardNames names;
  for (size_t i = 0; i < c.inputs.size(); ++i) {
    const symInput& in = c.inputs[i];
    if (in.NamedElsewhere || in.Claimed || in.Repo != sources.repo || referencedByOther(c, i)) continue;
    const std::string_view simple = simpleName(in.Name.view());
    if (simple.empty()) continue;
    inputs.push_back({static_cast<uint32_t>(i), names.add(simple)});
  }
  if (inputs.empty()) return 0;

  std::vector<std::string_view> paths;
  paths.reserve(sources.files.size() + sources.tests.size());
  for (const auto list : {sources.files, sources.tests}) {
    for (const std::string& f : list) {
      if (lexRulesFor(f) != nullptr) paths.push_back(f);
    }
  }
  const std::string root(sources.root);
  const std::vector<guardFileResult> found = parallel::MapFiles(ctx, paths, [&](std::string_view file) {
    guardFileResult out;
    auto text = factpath::ReadInRootAtMost(root, file, kGuardMaxFileBytes);
    if (!text.ok()) {
      out.tooLarge = text.error().is(factpath::kErrTooLarge);
      return out;
    }
    guardHits hits(names);
    scanIdentifiers(*text, *lexRulesFor(file), hits);
    std::sort(hits.ids.begin(), hits.ids.end());
    hits.ids.erase(std::unique(hits.ids.begin(), hits.ids.end()), hits.ids.end());
    out.names = std::move(hits.ids);
    return out;
  });

  // Per name, the first file that spells it and whether a second one does.
  constexpr uint32_t kNoFile = UINT32_MAX;
  std::vector<uint32_t> first(names.size(), kNoFile);
  std::vector<uint8_t> several(names.size(), 0);
  size_t tooLarge = 0;
  std::string_view largeExample;
  for (uint32_t f = 0; f < found.size(); ++f) {
    if (found[f].tooLarge && tooLarge++ == 0) largeExample = paths[f];
    for (uint32_t id : found[f].names) {
      if (first[id] == kNoFile) {
        first[id] = f;
      } else {
        several[id] = 1;
      }
    }
  }
  if (tooLarge > 0) {
    base::logf("[dead-code] {} file(s) over {} MiB not read for identifiers, such as {}", tooLarge,
               kGuardMaxFileBytes >> 20, largeExample);
  }

  size_t set = 0;
  for (const sought& s : inputs) {
    symInput& in = c.inputs[s.input];
    bool elsewhere = several[s.name] != 0;
    if (!elsewhere && first[s.name] != kNoFile) {
      const std::string_view own = in.File.view();
      const std::string_view file = paths[first[s.name]];
      elsewhere = !(own.size() == sources.prefix.size() + file.size() && own.starts_with(sources.prefix) &&
                    own.ends_with(file));
    }
    if (elsewhere) {
      in.NamedElsewhere = true;
      ++set;
    }
  }
  return set;
}

}  // namespace tarvo::orphans
