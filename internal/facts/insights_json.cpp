// Reading insights.json back.
#include "internal/facts/fact_json.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/json_simd.h"

namespace tarvo::facts {
namespace {

namespace dom = simdjson::dom;

// Keys not named here are skipped: st stays at its default, which counts as success. The first
// field that fails ends the decoding, with the fields read before it already stored in out.
base::Status DecodeEvidence(dom::element e, Evidence& out) {
  dom::object obj;
  // simdjson's get returns an error code, so a true result means the value is no object.
  if (e.get(obj)) return base::json_type_error(e, "evidence", "object");
  for (auto [key, value] : obj) {
    base::Status st;
    int pos = 0;
    // Decodes through an int because the position fields are int32_t. pos starts from the field's
    // present value, so that value stands if decode_field leaves pos alone.
    auto position = [&](int32_t& field) {
      pos = field;
      st = base::decode_field(value, key, pos);
      field = pos;
    };
    if (key == "file") {
      st = base::decode_field(value, key, out.file);
    } else if (key == "symbol") {
      st = base::decode_field(value, key, out.symbol);
    } else if (key == "fact") {
      st = base::decode_field(value, key, out.fact);
    } else if (key == "detail") {
      st = base::decode_field(value, key, out.detail);
    } else if (key == "line") {
      position(out.line);
    } else if (key == "end_line") {
      position(out.end_line);
    } else if (key == "column") {
      position(out.column);
    } else if (key == "end_column") {
      position(out.end_column);
    }
    if (!st) return st;
  }
  return {};
}

base::Status DecodeInsight(dom::element e, Insight& out) {
  dom::object obj;
  if (e.get(obj)) return base::json_type_error(e, "insight", "object");
  for (auto [key, value] : obj) {
    base::Status st;
    if (key == "title") {
      st = base::decode_field(value, key, out.title);
    } else if (key == "source") {
      st = base::decode_field(value, key, out.source);
    } else if (key == "description") {
      st = base::decode_field(value, key, out.description);
    } else if (key == "confidence") {
      st = base::decode_field(value, key, out.confidence);
    } else if (key == "informational") {
      st = base::decode_field(value, key, out.informational);
    } else if (key == "metrics") {
      st = base::decode_field(value, key, out.metrics);
    } else if (key == "evidence") {
      // Reset before the null test, so null leaves evidence absent while [] gives a present but
      // empty list. A repeated key replaces the earlier list instead of adding to it.
      out.evidence.reset();
      if (value.is_null()) continue;
      dom::array list;
      if (value.get(list)) return base::json_type_error(value, key, "array");
      auto& items = out.evidence.emplace();
      for (dom::element x : list) {
        if (base::Status ev = DecodeEvidence(x, items.emplace_back()); !ev) return ev;
      }
    } else if (key == "suggested_actions") {
      // Unlike evidence, actions has no absent state here: null and [] both leave it empty.
      out.actions.clear();
      if (value.is_null()) continue;
      dom::array list;
      if (value.get(list)) return base::json_type_error(value, key, "array");
      for (dom::element x : list) {
        if (base::Status a = base::decode_field(x, key, out.actions.emplace_back()); !a) return a;
      }
    }
    if (!st) return st;
  }
  return {};
}

}  // namespace

// A document of null gives an empty optional and [] a present, empty vector, which keeps apart the
// two cases that MarshalInsights writes differently.
base::Result<std::optional<std::vector<Insight>>> ParseInsights(std::string_view json) {
  // The simdjson elements point into memory the parser holds, so it has to outlive the loop below.
  base::JsonDocParser parser;
  auto doc = parser.parse(json);
  if (!doc.ok()) return doc.error();
  if (doc->is_null()) return std::optional<std::vector<Insight>>();
  dom::array list;
  if (doc->get(list)) return base::json_type_error(*doc, "insights", "array");
  std::vector<Insight> out;
  out.reserve(list.size());
  for (dom::element x : list) {
    // One bad insight fails the whole read: the insights decoded before it are dropped with the
    // local vector.
    if (base::Status st = DecodeInsight(x, out.emplace_back()); !st) return st.error();
  }
  return std::optional<std::vector<Insight>>(std::move(out));
}

}  // namespace tarvo::facts
