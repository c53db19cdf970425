#include "internal/extractors/asyncapiextractor/decode.h"

#include <simdjson.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/json_simd.h"
#include "internal/base/utf8.h"
#include "internal/yamlnode/reader.h"
#include "internal/yamlnode/scalars.h"

namespace tarvo::asyncapiextractor {
namespace {

constexpr int kDecodeMaxDepth = 256;

struct DecodeStop {
  std::string message;
};

[[noreturn]] void DecodeFail(const YAML::Node& at, std::string_view what) {
  std::string message;
  if (const YAML::Mark mark = at.Mark(); !mark.is_null()) message = fmt::format("line {}: ", mark.line + 1);
  message += what;
  throw DecodeStop{std::move(message)};
}

base::Value DecodeScalar(const YAML::Node& n) {
  const std::string& s = n.Scalar();
  if (yamlnode::Resolvable(n, "null") && (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL")) {
    return base::Value();
  }
  if (yamlnode::Resolvable(n, "bool") && (s == "true" || s == "false")) return base::Value(s == "true");
  if (yamlnode::Resolvable(n, "int") && yamlnode::IsIntLiteral(s)) {
    if (auto v = yamlnode::ParseInt(s)) return base::Value(*v);
    if (auto f = yamlnode::ParseFloat(s)) return base::Value(*f);  // past 64 bits
  }
  if (yamlnode::Resolvable(n, "float") && yamlnode::IsFloatLiteral(s)) {
    if (auto f = yamlnode::ParseFloat(s)) return base::Value(*f);
  }
  return base::Value(std::string_view(s));
}

// The entries of one mapping in file order, sorted once it is complete:
// inserting each key into a sorted map as it comes would cost time
// quadratic in the number of keys.
struct DecodeEntries {
  struct Entry {
    std::string key;
    base::Value value;
    int line = 0;
  };
  std::vector<Entry> entries;

  // The finished mapping; false (and the entry given second) when a key is
  // given twice.
  bool Finish(base::ValueMap& out, const Entry** twice) {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    for (size_t i = 1; i < entries.size(); ++i) {
      if (entries[i].key == entries[i - 1].key) {
        *twice = &entries[i];
        return false;
      }
    }
    out.reserve(entries.size());
    for (Entry& e : entries) out.set(e.key, std::move(e.value));  // ascending: each goes at the end
    return true;
  }
};

// One list or mapping being built; its finished children are added as the
// walk comes back up, so containers are wrapped bottom-up without recursion.
struct DecodeFrame {
  explicit DecodeFrame(const YAML::Node& n) : it(n.begin()), end(n.end()), is_map(n.IsMap()) {}
  YAML::const_iterator it, end;
  bool is_map = false;
  DecodeEntries map;  // the child being built is the last entry
  base::ValueList list;
};

base::Value FinishYamlMap(DecodeEntries& entries) {
  base::ValueMap m;
  const DecodeEntries::Entry* twice = nullptr;
  if (!entries.Finish(m, &twice)) {
    throw DecodeStop{fmt::format("line {}: key {} given twice", twice->line, base::quote(twice->key))};
  }
  return base::Value(std::move(m));
}

class DocumentDecoder {
 public:
  explicit DocumentDecoder(size_t max_values) : max_values_(max_values) {}

  base::Value Decode(const YAML::Node& root) {
    if (!root.IsMap() && !root.IsSequence()) return Leaf(root);
    std::vector<DecodeFrame> stack;
    Push(stack, root);
    base::Value done;
    while (!stack.empty()) {
      DecodeFrame& top = stack.back();
      if (top.it == top.end) {
        base::Value v = top.is_map ? FinishYamlMap(top.map) : base::Value(std::move(top.list));
        stack.pop_back();
        if (stack.empty()) {
          done = std::move(v);
        } else {
          Add(stack.back(), std::move(v));
        }
        continue;
      }
      // Copies: yaml-cpp's assignment between nodes would write through.
      const YAML::Node child = top.is_map ? YAML::Node(top.it->second) : YAML::Node(*top.it);
      if (top.is_map) {
        const YAML::Node key(top.it->first);
        top.map.entries.push_back({Key(key), base::Value(), key.Mark().is_null() ? 0 : key.Mark().line + 1});
      }
      ++top.it;
      Count(child);
      if (child.IsMap() || child.IsSequence()) {
        Push(stack, child);  // `top` is not used past this point
      } else {
        Add(top, Leaf(child));
      }
    }
    return done;
  }

 private:
  void Push(std::vector<DecodeFrame>& stack, const YAML::Node& n) {
    if (static_cast<int>(stack.size()) >= kDecodeMaxDepth) {
      DecodeFail(n, fmt::format("nested more than {} levels deep", kDecodeMaxDepth));
    }
    stack.emplace_back(n);
  }
  static void Add(DecodeFrame& parent, base::Value v) {
    if (parent.is_map) {
      parent.map.entries.back().value = std::move(v);
    } else {
      parent.list.push_back(std::move(v));
    }
  }
  static base::Value Leaf(const YAML::Node& n) {
    if (n.IsScalar()) return DecodeScalar(n);
    return base::Value();
  }
  static std::string Key(const YAML::Node& key) {
    if (key.IsNull()) return {};
    if (!key.IsScalar()) DecodeFail(key, "a key must be a text, got " + yamlnode::Describe(key));
    return key.Scalar();
  }
  void Count(const YAML::Node& n) {
    if (++values_ > max_values_) {
      DecodeFail(n, fmt::format("more than {} values (through aliases?)", max_values_));
    }
  }

  size_t max_values_;
  size_t values_ = 0;
};

// One JSON array or object being built, as DecodeFrame is for YAML.
struct JsonDecodeFrame {
  bool is_map = false;
  simdjson::dom::array::iterator ait, aend;
  simdjson::dom::object::iterator oit, oend;
  DecodeEntries map;
  base::ValueList list;
};

// The JSON reading of a document that a YAML reader would give as well:
// integers apart from other numbers, a key given twice refused. Nullopt
// when the text is not JSON the fast reader takes; the YAML reader then
// has the last word.
std::optional<base::Value> DecodeJsonFast(std::string_view text) {
  base::JsonDocParser parser;
  auto doc = parser.parse(text);
  if (!doc.ok() || !doc->is_object()) return std::nullopt;
  auto leaf = [](simdjson::dom::element e) -> base::Value {
    switch (e.type()) {
      case simdjson::dom::element_type::INT64:
        return base::Value(int64_t(e.get_int64().value_unsafe()));
      case simdjson::dom::element_type::UINT64:
        return base::Value(static_cast<double>(e.get_uint64().value_unsafe()));
      case simdjson::dom::element_type::DOUBLE:
        return base::Value(e.get_double().value_unsafe());
      case simdjson::dom::element_type::STRING:
        return base::Value(e.get_string().value_unsafe());
      case simdjson::dom::element_type::BOOL:
        return base::Value(e.get_bool().value_unsafe());
      default:
        return base::Value();
    }
  };
  auto open = [](std::vector<JsonDecodeFrame>& stack, simdjson::dom::element e) {
    JsonDecodeFrame f;
    if (e.is_object()) {
      simdjson::dom::object o = e.get_object().value_unsafe();
      f.is_map = true;
      f.oit = o.begin();
      f.oend = o.end();
    } else {
      simdjson::dom::array a = e.get_array().value_unsafe();
      f.ait = a.begin();
      f.aend = a.end();
    }
    stack.push_back(std::move(f));
  };
  std::vector<JsonDecodeFrame> stack;
  open(stack, *doc);
  base::Value done;
  while (!stack.empty()) {
    JsonDecodeFrame& top = stack.back();
    const bool finished = top.is_map ? !(top.oit != top.oend) : !(top.ait != top.aend);
    if (finished) {
      base::Value v;
      if (top.is_map) {
        base::ValueMap m;
        const DecodeEntries::Entry* twice = nullptr;
        if (!top.map.Finish(m, &twice)) return std::nullopt;  // the YAML reader words the error
        v = base::Value(std::move(m));
      } else {
        v = base::Value(std::move(top.list));
      }
      stack.pop_back();
      if (stack.empty()) {
        done = std::move(v);
        break;
      }
      JsonDecodeFrame& parent = stack.back();
      if (parent.is_map) {
        parent.map.entries.back().value = std::move(v);
      } else {
        parent.list.push_back(std::move(v));
      }
      continue;
    }
    simdjson::dom::element child;
    if (top.is_map) {
      const simdjson::dom::key_value_pair kv = *top.oit;
      ++top.oit;
      top.map.entries.push_back({std::string(kv.key), base::Value(), 0});
      child = kv.value;
    } else {
      child = *top.ait;
      ++top.ait;
    }
    if (child.is_object() || child.is_array()) {
      if (static_cast<int>(stack.size()) >= kDecodeMaxDepth) return std::nullopt;
      open(stack, child);  // `top` is not used past this point
      continue;
    }
    if (top.is_map) {
      top.map.entries.back().value = leaf(child);
    } else {
      top.list.push_back(leaf(child));
    }
  }
  return done;
}

}  // namespace

base::Result<base::Value> DecodeDocument(std::string_view text) {
  // JSON documents, the large ones above all, take the fast reader.
  if (std::string_view t = base::trim_ascii_space(text); t.starts_with('{')) {
    if (auto fast = DecodeJsonFast(t)) return std::move(*fast);
  }
  auto root = yamlnode::Parse(text);
  if (!root.ok()) return root.error();
  try {
    if (root->IsNull() || !root->IsDefined()) return base::Value(base::ValueMap{});
    if (!root->IsMap()) DecodeFail(*root, "the document is not a mapping, got " + yamlnode::Describe(*root));
    // A document's values are bounded by its size; only aliases can go past.
    DocumentDecoder decoder(100'000 + text.size());
    return decoder.Decode(*root);
  } catch (const DecodeStop& s) {
    return base::Error(s.message);
  } catch (const YAML::Exception& e) {
    return yamlnode::YamlError(e);
  }
}

}  // namespace tarvo::asyncapiextractor
