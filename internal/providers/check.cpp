// The provider vocabulary and the reading of fact lines.
#include <algorithm>
#include <array>
#include <unordered_set>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/json_simd.h"
#include "internal/base/utf8.h"
#include "internal/facts/fact_json.h"
#include "internal/providers/check.h"
#include "internal/providers/shared.h"

namespace tarvo::providers {
namespace {

constexpr std::array<std::string_view, 9> kFactKinds = {
    "module", "symbol", "route", "storage", "dependency", "association", "test_ref", "file_ref", "lint"};
constexpr std::array<std::string_view, 9> kRelationKinds = {"declares",     "imports", "calls",
                                                            "implements",   "depends_on", "instantiates",
                                                            "injects",      "has_method", "handled_by"};
constexpr std::array<std::string_view, 10> kResolutionLevels = {
    "constant-receiver", "lexical-self", "name-only", "literal-declared", "markup-declared",
    "convention-derived", "runtime-observed", "declared", "tool-reported", "resolved"};

constexpr std::string_view kLevelProp = "resolution_level";
constexpr std::string_view kRuntimeObserved = "runtime-observed";
constexpr std::string_view kDeclared = "declared";

// The keys of a fact line and of a relation in it; any other key is refused.
constexpr std::array<std::string_view, 10> kFactKeys = {"kind", "name", "file", "line", "end_line",
                                                        "column", "end_column", "repo", "props", "relations"};
constexpr std::array<std::string_view, 2> kRelationKeys = {"kind", "target"};

template <size_t N>
bool InTable(const std::array<std::string_view, N>& table, std::string_view s) {
  return std::find(table.begin(), table.end(), s) != table.end();
}

template <size_t N>
std::string SortedJoin(std::array<std::string_view, N> table) {
  std::sort(table.begin(), table.end());
  std::string out;
  for (std::string_view s : table) {
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

size_t endOfFirstValue(std::string_view text) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0 || --depth == 0) return i + 1;
    }
  }
  return std::string_view::npos;
}

namespace {

base::Status UnknownKeys(simdjson::dom::object fact) {
  for (auto [key, value] : fact) {
    if (!InTable(kFactKeys, key)) return base::Error(fmt::format("json: unknown field {}", base::quote(key)));
    simdjson::dom::array relations;
    if (key != "relations" || value.get(relations)) continue;
    for (simdjson::dom::element r : relations) {
      simdjson::dom::object rel;
      if (r.get(rel)) continue;  // the decoder names the wrong type
      for (auto [rkey, rvalue] : rel) {
        if (!InTable(kRelationKeys, rkey)) {
          return base::Error(fmt::format("json: unknown field {}", base::quote(rkey)));
        }
      }
    }
  }
  return {};
}

// The line without the white space around it, as trim_space gives it; the
// ASCII ends that nearly every line has are dealt with at once.
std::string_view TrimLine(std::string_view line) {
  line = base::trim_ascii_space(line);
  if (line.empty() || (static_cast<unsigned char>(line.front()) < 0x80 &&
                       static_cast<unsigned char>(line.back()) < 0x80)) {
    return line;
  }
  return base::trim_space(line);
}

}  // namespace

const std::string& joinSorted(Vocabulary table) {
  static const std::string kinds = SortedJoin(kFactKinds);
  static const std::string relations = SortedJoin(kRelationKinds);
  static const std::string levels = SortedJoin(kResolutionLevels);
  switch (table) {
    case Vocabulary::FactKinds:
      return kinds;
    case Vocabulary::RelationKinds:
      return relations;
    case Vocabulary::ResolutionLevels:
      break;
  }
  return levels;
}

base::Status validateFact(const facts::Fact& fact) {
  if (!InTable(kFactKinds, fact.kind)) {
    return base::Error(fmt::format("kind {} is not a provider-emittable fact kind (allowed: {})",
                                   base::quote(fact.kind), joinSorted(Vocabulary::FactKinds)));
  }
  if (fact.name.empty()) return base::Error("fact has no name");
  if (!fact.repo.empty()) return base::Error("repo is engine-assigned; a provider must not set it");
  for (const facts::Relation& r : fact.Rels()) {
    if (!InTable(kRelationKinds, r.kind)) {
      return base::Error(fmt::format("relation kind {} is not in the vocabulary (allowed: {})", base::quote(r.kind),
                                     joinSorted(Vocabulary::RelationKinds)));
    }
    if (r.target.empty()) return base::Error(fmt::format("relation {} has no target", base::quote(r.kind)));
  }
  const std::string_view level = fact.PropString(kLevelProp);
  if (level.empty()) {
    return base::Error(fmt::format("fact {} carries no {} prop — a provider must say how it resolved what it emitted",
                                   base::quote(fact.name), kLevelProp));
  }
  if (!InTable(kResolutionLevels, level)) {
    return base::Error(fmt::format("fact {} carries {} {}, which is not in the vocabulary (allowed: {})",
                                   base::quote(fact.name), kLevelProp, base::quote(level),
                                   joinSorted(Vocabulary::ResolutionLevels)));
  }
  if (level == kRuntimeObserved && fact.PropString("observed_via").empty()) {
    return base::Error(fmt::format(
        "fact {} is {} but carries no {} prop — a runtime fact must name its observation channel",
        base::quote(fact.name), kRuntimeObserved, "observed_via"));
  }
  if (level == kDeclared && fact.PropString("declared_in").empty()) {
    return base::Error(fmt::format(
        "fact {} is {} but carries no {} prop — a declared fact must name the signature file that claims it",
        base::quote(fact.name), kDeclared, "declared_in"));
  }
  for (std::string_view stamped : {"provider", "provider_version"}) {
    if (fact.Prop(stamped) != nullptr) {
      return base::Error(fmt::format("prop {} is stamped by the seam; a provider must not set it",
                                     base::quote(stamped)));
    }
  }
  return {};
}

// Equal short texts of one output held once: a provider repeats its
// relation targets and prop values from fact to fact, and a million facts
// would otherwise hold a million copies of each. An output whose texts
// rarely repeat soon turns the pool off.
class TextPool {
 public:
  base::Str Share(std::string_view text) {
    if (!Usable(text.size())) return base::Str(text);
    if (auto it = texts_.find(text); it != texts_.end()) {
      ++found_;
      return *it;
    }
    base::Str s(text);
    Keep(s);
    return s;
  }
  // The same for a text already made: the held one replaces it.
  void Share(base::Str& text) {
    if (!Usable(text.size())) return;
    if (auto it = texts_.find(text.view()); it != texts_.end()) {
      ++found_;
      text = *it;
      return;
    }
    Keep(text);
  }

 private:
  static constexpr size_t kLongest = 128;
  static constexpr uint64_t kTrial = 8192;  // asks before the pool is judged
  static constexpr size_t kMostTexts = size_t{1} << 20;

  bool Usable(size_t size) {
    if (off_ || size == 0 || size > kLongest) return false;
    if (++asked_ == kTrial && found_ * 2 < asked_) {
      off_ = true;
      texts_ = {};
      return false;
    }
    return true;
  }
  void Keep(const base::Str& s) {
    if (texts_.size() < kMostTexts) texts_.insert(s);
  }

  std::unordered_set<base::Str, base::StrHash, base::StrEq> texts_;
  uint64_t asked_ = 0;
  uint64_t found_ = 0;
  bool off_ = false;
};

class FactLineDecoder {
 public:
  FactLineDecoder() { facts_.DeferTargets(&targets_); }

  // A trimmed, non-empty line; readable as LineSplitter gives it.
  base::Result<facts::Fact> Decode(std::string_view line, size_t readable) {
    auto doc = parser_.parse(line.data(), line.size(), readable);
    bool trailing = false;
    if (!doc.ok()) {
      // A whole object followed by more text on the line is told apart from
      // text that is not JSON, once the object itself has been read.
      const size_t end = endOfFirstValue(line);
      if (end == std::string_view::npos || end == line.size()) return doc.error();
      const std::string_view rest = line.substr(end);
      if (std::all_of(rest.begin(), rest.end(), IsJsonSpace)) return doc.error();
      doc = parser_.parse(line.data(), end, readable);
      if (!doc.ok()) return doc.error();
      trailing = true;
    }
    facts::Fact fact;
    simdjson::dom::object obj;
    if (!doc->get(obj)) {
      if (auto st = UnknownKeys(obj); !st) return st.error();
    }
    targets_.Clear();
    if (auto st = facts_.Decode(*doc, fact); !st) return st.error();
    if (trailing) return base::Error("trailing data after the fact object on the same line");
    Share(fact);
    if (auto st = validateFact(fact); !st) return st.error();
    return fact;
  }

 private:
  // The decoder left the relation targets to us: they and the text props
  // come from the pool.
  void Share(facts::Fact& fact) {
    if (!targets_.ends.empty()) {
      facts::RelationList& rels = fact.relations.mut();
      for (size_t i = 0; i < rels.size(); ++i) rels[i].target = texts_.Share(targets_.Text(i));
    }
    if (fact.PropCount() == 0) return;
    base::ValueMap& props = fact.props.mut();
    for (const auto& entry : props) {
      if (const base::Str* text = entry.second.as_string()) {
        base::Str shared = *text;
        texts_.Share(shared);
        if (!shared.shares_with(*text)) props.set(entry.first, base::Value(std::move(shared)));
      }
    }
  }

  base::JsonDocParser parser_;
  facts::FactDecoder facts_;
  facts::TargetTexts targets_;
  TextPool texts_;
};

base::Result<facts::Fact> parseFactLine(std::string_view line) {
  FactLineDecoder decoder;
  return decoder.Decode(line, line.size());
}

FactReader::FactReader(size_t max_line)
    : decoder_(std::make_unique<FactLineDecoder>()),
      lines_(max_line, [this](int64_t n, std::string_view line, size_t readable) { OnLine(n, line, readable); }) {}

FactReader::~FactReader() = default;

void FactReader::OnLine(int64_t number, std::string_view line, size_t readable) {
  if (err_) return;
  const char* start = line.data();
  line = TrimLine(line);
  if (line.empty()) return;
  auto fact = decoder_->Decode(line, readable - static_cast<size_t>(line.data() - start));
  if (!fact.ok()) {
    err_ = base::Error::wrap(fmt::format("line {}", number), fact.error());
    facts_ = std::vector<facts::Fact>();
    return;
  }
  facts_.push_back(std::move(*fact));
}

void FactReader::Feed(std::string_view chunk) {
  if (!err_) lines_.Feed(chunk);
}

base::Result<std::vector<facts::Fact>> FactReader::Finish() {
  if (!err_) lines_.Finish();
  if (err_) return *err_;
  if (lines_.error()) return *lines_.error();
  return std::move(facts_);
}

base::Result<std::vector<facts::Fact>> parseFacts(std::string_view out) {
  FactReader reader;
  reader.Feed(out);
  return reader.Finish();
}

}  // namespace tarvo::providers
