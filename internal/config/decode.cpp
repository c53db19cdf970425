#include "internal/config/decode.h"

#include <charconv>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "internal/base/format.h"
#include "internal/base/value.h"

namespace tarvo::config {
namespace {

// Raised inside the decoder only; DecodeYaml turns it into an Error.
struct DecodeFailure {
  std::string message;
};

[[noreturn]] void Fail(const YAML::Node& at, std::string_view key, std::string_view what) {
  std::string message;
  if (const YAML::Mark mark = at.Mark(); !mark.is_null()) message = fmt::format("line {}: ", mark.line + 1);
  if (!key.empty()) message += fmt::format("{}: ", key);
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
      return base::quote(n.Scalar());
    default:
      return "nothing";
  }
}

std::string Child(const std::string& key, std::string_view name) {
  return key.empty() ? std::string(name) : fmt::format("{}.{}", key, name);
}

// Whether a scalar may be read as the given core type: written plainly
// (quoted scalars are always texts) or tagged with that type.
bool Resolvable(const YAML::Node& n, std::string_view type) {
  const std::string& tag = n.Tag();
  return tag == "?" || (tag.starts_with("tag:yaml.org,2002:") && tag.substr(18) == type);
}

// Decimal, "0x" hexadecimal or "0o" octal, with an optional sign.
std::optional<int64_t> ParseInt(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int radix = 10;
  if (s.starts_with("0x")) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.starts_with("0o")) {
    radix = 8;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, radix);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  constexpr uint64_t kMax = std::numeric_limits<int64_t>::max();
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    return static_cast<int64_t>(0 - magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

// Digits with an optional fraction and exponent, or ".inf" with an optional
// sign. Not-a-number is refused: no setting has a use for it.
std::optional<double> ParseFloat(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == ".inf" || s == ".Inf" || s == ".INF") {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (s.empty() || !(digit(s[0]) || (s[0] == '.' && s.size() > 1 && digit(s[1])))) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return negative ? -v : v;
}

// --- Readers: one per kind of setting. A null value keeps a text, a number
// or a block as it is, and clears a list, a map or an optional value.

void Read(const YAML::Node& n, const std::string& key, std::string& out);
void Read(const YAML::Node& n, const std::string& key, int64_t& out);
void Read(const YAML::Node& n, const std::string& key, std::optional<int64_t>& out);
void Read(const YAML::Node& n, const std::string& key, std::optional<double>& out);
void Read(const YAML::Node& n, const std::string& key, std::optional<bool>& out);
void Read(const YAML::Node& n, const std::string& key, OutputConfig& out);
void Read(const YAML::Node& n, const std::string& key, DashboardConfig& out);
void Read(const YAML::Node& n, const std::string& key, HistoryConfig& out);
void Read(const YAML::Node& n, const std::string& key, providerspec::Spec& out);
void Read(const YAML::Node& n, const std::string& key, clientspec::Spec& out);
void Read(const YAML::Node& n, const std::string& key, clientspec::Method& out);
void Read(const YAML::Node& n, const std::string& key, vocab::ListOverlay& out);
void Read(const YAML::Node& n, const std::string& key, vocab::ThresholdOverlay& out);
void Read(const YAML::Node& n, const std::string& key, std::optional<vocab::Overlay>& out);
void Read(const YAML::Node& n, const std::string& key, std::optional<intent::Declaration>& out);

// Calls fn(name, value, key of the value) for each entry of a map, in file
// order. A name given twice is an error, as a second value would otherwise
// silently win or lose.
template <class Fn>
void ForEachEntry(const YAML::Node& n, const std::string& key, Fn&& fn) {
  if (!n.IsMap()) Fail(n, key, "expected a map, got " + Describe(n));
  std::map<std::string, int, std::less<>> seen;  // name -> line
  for (const auto& entry : n) {
    // Copies: an entry's nodes are handles, and the entry is a temporary.
    const YAML::Node name_node = entry.first;
    const YAML::Node value = entry.second;
    if (!name_node.IsNull() && !name_node.IsScalar()) {
      Fail(name_node, key, "a key must be a text, got " + Describe(name_node));
    }
    std::string name = name_node.IsNull() ? std::string() : name_node.Scalar();
    std::string at = Child(key, name);
    const int line = name_node.Mark().line + 1;
    if (auto [prev, fresh] = seen.emplace(name, line); !fresh) {
      Fail(name_node, at, fmt::format("given twice (first on line {})", prev->second));
    }
    fn(name, value, at);
  }
}

template <class T>
void Read(const YAML::Node& n, const std::string& key, std::vector<T>& out) {
  if (n.IsNull()) {
    out.clear();
    return;
  }
  if (!n.IsSequence()) Fail(n, key, "expected a list, got " + Describe(n));
  std::vector<T> items;
  items.reserve(n.size());
  for (const YAML::Node& item : n) {
    T value{};
    Read(item, fmt::format("{}[{}]", key, items.size()), value);
    items.push_back(std::move(value));
  }
  out = std::move(items);
}

template <class T>
void Read(const YAML::Node& n, const std::string& key, std::map<std::string, T>& out) {
  if (n.IsNull()) {
    out.clear();
    return;
  }
  std::map<std::string, T> entries;
  ForEachEntry(n, key, [&](const std::string& name, const YAML::Node& value, const std::string& at) {
    T item{};
    Read(value, at, item);
    entries.insert_or_assign(name, std::move(item));
  });
  out = std::move(entries);
}

using Field = std::pair<std::string_view, std::function<void(const YAML::Node&, const std::string&)>>;

template <class T>
Field F(std::string_view name, T& target) {
  return {name, [&target](const YAML::Node& v, const std::string& at) { Read(v, at, target); }};
}

// A block: the keys it gives replace those fields, the others keep their
// values; keys the block does not know are ignored.
void ReadFields(const YAML::Node& n, const std::string& key, std::initializer_list<Field> fields) {
  if (n.IsNull()) return;
  ForEachEntry(n, key, [&](const std::string& name, const YAML::Node& value, const std::string& at) {
    for (const Field& f : fields) {
      if (f.first == name) {
        f.second(value, at);
        return;
      }
    }
  });
}

void Read(const YAML::Node& n, const std::string& key, std::string& out) {
  if (n.IsNull()) return;
  if (!n.IsScalar()) Fail(n, key, "expected a text, got " + Describe(n));
  out = n.Scalar();
}

int64_t ReadInt(const YAML::Node& n, const std::string& key) {
  if (n.IsScalar() && Resolvable(n, "int")) {
    if (auto v = ParseInt(n.Scalar())) return *v;
  }
  Fail(n, key, "expected an integer, got " + Describe(n));
}

void Read(const YAML::Node& n, const std::string& key, int64_t& out) {
  if (!n.IsNull()) out = ReadInt(n, key);
}

void Read(const YAML::Node& n, const std::string& key, std::optional<int64_t>& out) {
  if (n.IsNull()) {
    out.reset();
  } else {
    out = ReadInt(n, key);
  }
}

void Read(const YAML::Node& n, const std::string& key, std::optional<double>& out) {
  if (n.IsNull()) {
    out.reset();
    return;
  }
  if (n.IsScalar() && (Resolvable(n, "float") || Resolvable(n, "int"))) {
    if (auto v = ParseFloat(n.Scalar())) {
      out = *v;
      return;
    }
    if (auto v = ParseInt(n.Scalar())) {  // "0x10" and friends
      out = static_cast<double>(*v);
      return;
    }
  }
  Fail(n, key, "expected a number, got " + Describe(n));
}

// Only true and false: "yes", "on" and the like are refused rather than
// guessed at.
void Read(const YAML::Node& n, const std::string& key, std::optional<bool>& out) {
  if (n.IsNull()) {
    out.reset();
    return;
  }
  if (n.IsScalar() && Resolvable(n, "bool")) {
    if (n.Scalar() == "true") {
      out = true;
      return;
    }
    if (n.Scalar() == "false") {
      out = false;
      return;
    }
  }
  Fail(n, key, "expected true or false, got " + Describe(n));
}

void Read(const YAML::Node& n, const std::string& key, OutputConfig& out) {
  ReadFields(n, key, {F("dir", out.dir), F("max_context_tokens", out.max_context_tokens)});
}

void Read(const YAML::Node& n, const std::string& key, DashboardConfig& out) {
  ReadFields(n, key, {F("port", out.port)});
}

void Read(const YAML::Node& n, const std::string& key, HistoryConfig& out) {
  ReadFields(n, key,
             {F("enabled", out.enabled), F("dir", out.dir), F("shared_dir", out.shared_dir),
              F("working_keep", out.working_keep), F("revision_keep", out.revision_keep), F("blobs", out.blobs),
              F("blob_keep", out.blob_keep)});
}

void Read(const YAML::Node& n, const std::string& key, providerspec::Spec& out) {
  ReadFields(n, key,
             {F("name", out.name), F("command", out.command), F("expected_version", out.expected_version),
              F("files", out.files), F("extensions", out.extensions)});
}

void Read(const YAML::Node& n, const std::string& key, clientspec::Spec& out) {
  ReadFields(n, key,
             {F("name", out.name), F("language", out.language), F("receiver_types", out.receiver_types),
              F("methods", out.methods)});
}

void Read(const YAML::Node& n, const std::string& key, clientspec::Method& out) {
  ReadFields(n, key,
             {F("name", out.name), F("path_arg", out.path_arg), F("service_arg", out.service_arg),
              F("options_arg", out.options_arg), F("verb_option", out.verb_option),
              F("default_verb", out.default_verb)});
}

void Read(const YAML::Node& n, const std::string& key, vocab::ListOverlay& out) {
  ReadFields(n, key, {F("add", out.add), F("remove", out.remove)});
}

void Read(const YAML::Node& n, const std::string& key, vocab::ThresholdOverlay& out) {
  ReadFields(n, key,
             {F("min_shared_segments", out.min_shared_segments), F("min_shared_symbols", out.min_shared_symbols),
              F("max_vocab_repo_share", out.max_vocab_repo_share),
              F("min_repos_for_vocab_filter", out.min_repos_for_vocab_filter),
              F("min_file_similarity", out.min_file_similarity),
              F("max_compared_file_bytes", out.max_compared_file_bytes),
              F("max_facts_per_identity_repo", out.max_facts_per_identity_repo), F("max_samples", out.max_samples)});
}

void Read(const YAML::Node& n, const std::string& key, std::optional<vocab::Overlay>& out) {
  if (n.IsNull()) {
    out.reset();
    return;
  }
  vocab::Overlay o;
  ReadFields(n, key,
             {F("generic_path_segments", o.generic_path_segments), F("generic_type_names", o.generic_type_names),
              F("framework_conventions", o.framework_conventions),
              F("generic_component_names", o.generic_component_names),
              F("convention_suffixes", o.convention_suffixes), F("non_contract_paths", o.non_contract_paths),
              F("format_extensions", o.format_extensions), F("topic_owner_separator", o.topic_owner_separator),
              F("match_literal_against_params", o.match_literal_against_params), F("thresholds", o.thresholds)});
  out = std::move(o);
}

// Free-form content (an intent declaration) as a dynamic value. Aliases may
// make a node its own descendant or expand a short file into a huge tree, so
// both the depth and the number of nodes are bounded.
class ValueReader {
 public:
  base::Value Read(const YAML::Node& n, const std::string& key, int depth = 0) {
    if (++nodes_ > kMaxNodes) Fail(n, key, fmt::format("more than {} values (through aliases?)", kMaxNodes));
    if (depth > kMaxDepth) Fail(n, key, fmt::format("nested more than {} levels deep", kMaxDepth));
    switch (n.Type()) {
      case YAML::NodeType::Scalar:
        return Scalar(n);
      case YAML::NodeType::Sequence: {
        base::ValueList items;
        items.reserve(n.size());
        for (const YAML::Node& item : n) {
          items.push_back(Read(item, fmt::format("{}[{}]", key, items.size()), depth + 1));
        }
        return base::Value(std::move(items));
      }
      case YAML::NodeType::Map: {
        base::ValueMap entries;
        ForEachEntry(n, key, [&](const std::string& name, const YAML::Node& value, const std::string& at) {
          entries.set(name, Read(value, at, depth + 1));
        });
        return base::Value(std::move(entries));
      }
      default:
        return base::Value();
    }
  }

 private:
  static constexpr size_t kMaxNodes = 100'000;
  static constexpr int kMaxDepth = 200;

  static base::Value Scalar(const YAML::Node& n) {
    const std::string& text = n.Scalar();
    if (Resolvable(n, "bool") && (text == "true" || text == "false")) return base::Value(text == "true");
    if (Resolvable(n, "int")) {
      if (auto v = ParseInt(text)) return base::Value(*v);
    }
    if (Resolvable(n, "float")) {
      if (auto v = ParseFloat(text)) return base::Value(*v);
    }
    return base::Value(std::string_view(text));
  }

  size_t nodes_ = 0;
};

void Read(const YAML::Node& n, const std::string& key, std::optional<intent::Declaration>& out) {
  if (n.IsNull()) {
    out.reset();
    return;
  }
  if (!n.IsMap()) Fail(n, key, "expected a map, got " + Describe(n));
  intent::Declaration d;
  d.content = ValueReader().Read(n, key);
  out = std::move(d);
}

void ReadConfig(const YAML::Node& root, Config& c) {
  if (root.IsNull()) return;  // an empty file, or one holding only comments
  if (!root.IsMap()) Fail(root, "", "expected a map of settings, got " + Describe(root));
  Field extractors{"extractors", [&c](const YAML::Node& v, const std::string& at) {
                     Read(v, at, c.extractors);
                     c.extractors_explicit = v.IsSequence();
                   }};
  ReadFields(root, "",
             {F("repo", c.repo), F("repos", c.repos), F("intent", c.intent), F("ignore", c.ignore),
              F("test_globs", c.test_globs), extractors, F("explainers", c.explainers),
              F("renderers", c.renderers), F("output", c.output), F("providers", c.providers),
              F("linking", c.linking), F("clients", c.clients), F("service_aliases", c.service_aliases),
              F("dashboard", c.dashboard), F("history", c.history), F("incremental", c.incremental)});
}

}  // namespace

base::Status DecodeYaml(std::string_view text, Config& config) {
  try {
    ReadConfig(YAML::Load(std::string(text)), config);
  } catch (const DecodeFailure& f) {
    return base::Error(f.message);
  } catch (const YAML::Exception& e) {
    if (e.mark.is_null()) return base::Error(e.msg);
    return base::Error(fmt::format("line {}, column {}: {}", e.mark.line + 1, e.mark.column + 1, e.msg));
  }
  return {};
}

}  // namespace tarvo::config
