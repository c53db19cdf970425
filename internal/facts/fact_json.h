// The JSON forms of facts, relations, evidence and insights.
//
// The plain forms carry the records' own keys (a fact without ids) and serve
// every file that embeds facts; the facts.jsonl and insights.json writers
// add the ids of the facts that relations and evidence name. Keys are
// written in record order, empty optional keys left out:
//   fact      kind, name (always), file, line, end_line, column, end_column,
//             repo, props, relations
//   relation  kind, target (always)
//   evidence  file, symbol, fact, detail, line, end_line, column, end_column
//   insight   title (always), source, description, confidence, evidence
//             (always; null when absent), suggested_actions, informational,
//             metrics
//   artifact  name, type (always; the content is the file itself)
#pragma once

#include <span>
#include <string_view>
#include <unordered_map>

#include "internal/base/error.h"
#include "internal/base/json_writer.h"
#include "internal/facts/fact.h"

namespace simdjson::dom {
class element;
class object;
}

namespace tarvo::facts {

void WriteFact(base::JsonWriter& w, const Fact& f);
void WriteRelation(base::JsonWriter& w, const Relation& r);
// fact_id, when not empty, is written last as "fact_id".
void WriteEvidence(base::JsonWriter& w, const Evidence& e, std::string_view fact_id = {});
// evidence_fact_ids, when given, holds one id (or "") per evidence item.
void WriteInsight(base::JsonWriter& w, const Insight& in,
                  std::span<const std::string_view> evidence_fact_ids = {});
void WriteArtifact(base::JsonWriter& w, const Artifact& a);

// A relation of a facts.jsonl record and the id of its target ("" for none).
struct RelationRef {
  const Relation* relation;
  std::string_view target_id;
};

// A fact as a facts.jsonl record: props in place of the fact's own (null:
// none), the relations given in their order (each with its "target_id" when
// it has one), and the fact's "id" last.
void WriteFactRecord(base::JsonWriter& w, const Fact& f, const ValueMap* props,
                     std::span<const RelationRef> relations, std::string_view id);

// Decodes fact objects one after another. The keys of the plain form fill
// the fields, every other key ("id", "target_id" ...) is skipped; numbers
// inside props become floats, arrays lists of values, objects maps. Texts
// that repeat from fact to fact (kinds, relation kinds, repository labels,
// the file of consecutive facts) are shared between the decoded facts.
class FactDecoder {
 public:
  // out starts empty. Errors: the element is not an object, or a field has
  // the wrong type ("json: cannot unmarshal string into field line of type
  // integer").
  base::Status Decode(const simdjson::dom::element& e, Fact& out);

 private:
  const Str& Shared(std::string_view s);
  base::Status DecodeRelations(const simdjson::dom::element& e, Fact& out);
  // A props object; its keys are shared like kinds, as most facts reuse a few.
  ValueMap DecodeProps(const simdjson::dom::object& o);

  std::unordered_map<std::string_view, Str> shared_;
  Str last_file_;
};

}  // namespace tarvo::facts
