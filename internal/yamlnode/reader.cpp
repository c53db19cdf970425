#include "internal/yamlnode/reader.h"

#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/base/bom.h"
#include "internal/base/format.h"
#include "internal/yamlnode/scalars.h"

namespace tarvo::yamlnode {

std::string Key::Path() const {
  // Root first: the chain is walked from the leaf up, then written down.
  std::vector<const Key*> chain;
  for (const Key* k = this; k != nullptr; k = k->parent_) chain.push_back(k);
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Key& k = **it;
    switch (k.kind_) {
      case Kind::kRoot:
        break;
      case Kind::kName:
        if (k.parent_ != nullptr && !out.empty()) out += '.';
        out += base::clip(k.name_, kMaxShownBytes);
        break;
      case Kind::kItem:
        fmt::format_to(std::back_inserter(out), "[{}]", k.index_);
        break;
    }
  }
  return out;
}

void Fail(const YAML::Node& at, const Key& key, std::string_view what) {
  std::string message;
  if (const YAML::Mark mark = at.Mark(); !mark.is_null()) message = fmt::format("line {}: ", mark.line + 1);
  if (std::string path = key.Path(); !path.empty()) message += fmt::format("{}: ", path);
  message += what;
  throw DecodeFailure{std::move(message)};
}

std::string Describe(const YAML::Node& n) {
  switch (n.Type()) {
    case YAML::NodeType::Sequence:
      return "a list";
    case YAML::NodeType::Map:
      return "a map";
    case YAML::NodeType::Scalar:
      return base::quote_clipped(n.Scalar(), kMaxShownBytes);
    default:
      return "nothing";
  }
}

bool IsLooseText(const YAML::Node& n) {
  if (!n.IsScalar()) return false;
  const std::string& s = n.Scalar();
  if (Resolvable(n, "int") && IsIntLiteral(s)) return false;
  if (Resolvable(n, "float") && IsFloatLiteral(s)) return false;
  if (Resolvable(n, "bool") && (s == "true" || s == "false")) return false;
  return true;
}

bool Resolvable(const YAML::Node& n, std::string_view type) {
  const std::string& tag = n.Tag();
  constexpr std::string_view kCore = "tag:yaml.org,2002:";
  return tag == "?" || (tag.starts_with(kCore) && std::string_view(tag).substr(kCore.size()) == type);
}

Reader::Level::Level(Reader& reader, const YAML::Node& n, const Key& key) : reader_(reader) {
  if (++reader_.depth_ > reader_.limits_.max_depth) {
    --reader_.depth_;
    Fail(n, key, fmt::format("nested more than {} levels deep", reader_.limits_.max_depth));
  }
}

void Reader::TooMany(const YAML::Node& n, const Key& key) const {
  Fail(n, key, fmt::format("more than {} values (through aliases?)", limits_.max_values));
}

int Reader::SeenNames::Add(std::string_view name, int line) {
  if (count_ < kSmall) {
    for (size_t i = 0; i < count_; ++i) {
      if (small_[i].first == name) return small_[i].second;
    }
    small_[count_++] = {name, line};
    return 0;
  }
  if (large_.empty()) {
    for (const auto& [seen, seen_line] : small_) large_.emplace(seen, seen_line);
  }
  auto [it, fresh] = large_.emplace(name, line);
  return fresh ? 0 : it->second;
}

void ReadText(const YAML::Node& n, const Key& key, std::string& out) {
  if (n.IsNull()) return;
  if (!n.IsScalar()) Fail(n, key, "expected a text, got " + Describe(n));
  out = n.Scalar();
}

int64_t ReadInt(const YAML::Node& n, const Key& key) {
  if (n.IsScalar() && Resolvable(n, "int")) {
    if (auto v = ParseInt(n.Scalar())) return *v;
  }
  Fail(n, key, "expected an integer, got " + Describe(n));
}

double ReadNumber(const YAML::Node& n, const Key& key) {
  if (n.IsScalar() && (Resolvable(n, "float") || Resolvable(n, "int"))) {
    if (auto v = ParseFloat(n.Scalar())) return *v;
    if (auto v = ParseInt(n.Scalar())) return static_cast<double>(*v);  // "0x10" and friends
  }
  Fail(n, key, "expected a number, got " + Describe(n));
}

bool ReadBool(const YAML::Node& n, const Key& key) {
  if (n.IsScalar() && Resolvable(n, "bool")) {
    if (n.Scalar() == "true") return true;
    if (n.Scalar() == "false") return false;
  }
  Fail(n, key, "expected true or false, got " + Describe(n));
}

base::Error YamlError(const YAML::Exception& e) {
  if (e.mark.is_null()) return base::Error(e.msg);
  return base::Error(fmt::format("line {}, column {}: {}", e.mark.line + 1, e.mark.column + 1, e.msg));
}

namespace {

// The scalar that starts last in the document, visiting each node once
// (an alias shares its node, so a short file may stand for a huge tree).
std::optional<YAML::Node> lastScalar(const YAML::Node& root) {
  std::optional<YAML::Node> last;
  std::vector<YAML::Node> stack{root};
  std::set<std::pair<int, int>> seen;  // collections by start and type
  while (!stack.empty()) {
    const YAML::Node n = stack.back();
    stack.pop_back();
    if (n.IsScalar()) {
      // Never assign one node to another: yaml-cpp's assignment rewrites
      // the document (the old node becomes a reference to the new one).
      if (!last || n.Mark().pos > last->Mark().pos) {
        last.reset();
        last.emplace(n);
      }
      continue;
    }
    if (!n.IsSequence() && !n.IsMap()) continue;
    if (!seen.emplace(n.Mark().pos, static_cast<int>(n.Type())).second) continue;
    for (auto it = n.begin(); it != n.end(); ++it) {
      if (n.IsMap()) {
        stack.push_back(it->first);
        stack.push_back(it->second);
      } else {
        stack.push_back(*it);
      }
    }
  }
  return last;
}

// yaml-cpp ends a quoted scalar that has no closing quote at the end of the
// input when a line break follows it, so the rest of the document becomes
// one folded text (a directory named after it, an ignore glob that swallows
// every later key). Such a scalar runs to the end: it is the one that starts
// last, and its opening quote has no partner after it.
base::Status checkLastQuoteClosed(const YAML::Node& root, std::string_view text) {
  const std::optional<YAML::Node> last = lastScalar(root);
  if (!last || last->Tag() == "?") return {};  // plain scalars need no closing
  // Marks count from after a byte order mark.
  const size_t bom = text.size() - base::without_bom(text).size();
  size_t i = bom + static_cast<size_t>(last->Mark().pos);
  // Past the node's properties (a tag, an anchor) to its opening quote.
  while (i < text.size() && (text[i] == '!' || text[i] == '&')) {
    while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r') ++i;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  }
  if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return {};
  const char quote = text[i];
  for (size_t j = i + 1; j < text.size(); ++j) {
    if (quote == '"' && text[j] == '\\') {
      ++j;
    } else if (text[j] == quote) {
      if (quote == '\'' && j + 1 < text.size() && text[j + 1] == '\'') {
        ++j;  // '' stands for one quote inside a single-quoted scalar
      } else {
        return {};
      }
    }
  }
  const YAML::Mark mark = last->Mark();
  return base::Error(fmt::format("line {}, column {}: unterminated quoted scalar: no closing {} before the end "
                                 "of the document",
                                 mark.line + 1, mark.column + 1, quote == '"' ? "\"" : "'"));
}

}  // namespace

base::Result<YAML::Node> Parse(std::string_view text) {
  try {
    YAML::Node root = YAML::Load(std::string(text));
    if (auto st = checkLastQuoteClosed(root, text); !st) return st.error();
    return root;
  } catch (const YAML::Exception& e) {
    return YamlError(e);
  }
}

}  // namespace tarvo::yamlnode
