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

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// The insights of an insights.json text; nullopt for the text null. Unknown
// keys are skipped.
base::Result<std::optional<std::vector<Insight>>> ParseInsights(std::string_view json);

// A relation of a facts.jsonl record: its kind, its target's text (the
// relation's own or an equal copy) and the id of its target ("" for none).
struct RelationRef {
  const Relation* relation;
  std::string_view target;
  std::string_view target_id;
};

// A fact as a facts.jsonl record, appended to out: props in place of the
// fact's own (null: none), the relations given in their order (each with its
// "target_id" when it has one), and the fact's "id" last. The ids are fact
// ids (hexadecimal digits), written as they are. The bytes are the
// ones a JsonWriter writes for these members; the error is the JsonWriter's
// (a props value it refuses), out then holding text to throw away.
base::Status AppendFactRecord(std::string& out, const Fact& f, const ValueMap* props,
                              std::span<const RelationRef> relations, std::string_view id);

// Decodes fact objects one after another. The keys of the plain form fill
// the fields, every other key ("id", "target_id" ...) is skipped; numbers
// inside props become floats, arrays lists of values, objects maps. Texts
// that repeat from fact to fact (kinds, relation kinds, repository labels,
// the file of consecutive facts) are shared between the decoded facts.
// The relation targets of decoded facts as bytes, one text per relation in
// order (empty for a null or absent target): a reader that interns targets
// in bulk looks each up before making a text of it.
struct TargetTexts {
  std::string bytes;
  std::vector<uint32_t> ends;  // text i runs from ends[i - 1] (0 for the first) to ends[i]
  std::string_view Text(size_t i) const {
    const uint32_t b = i == 0 ? 0 : ends[i - 1];
    return std::string_view(bytes).substr(b, ends[i] - b);
  }
  void Clear() {
    bytes.clear();
    ends.clear();
  }
};

class FactDecoder {
 public:
  // With texts set, relation targets are left empty and their bytes added to
  // texts instead; a fact that fails to decode adds none. Null: targets are
  // decoded into the relations.
  void DeferTargets(TargetTexts* texts) { deferred_ = texts; }

  // out starts empty. Errors: the element is not an object, or a field has
  // the wrong type ("json: cannot unmarshal string into field line of type
  // integer").
  base::Status Decode(const simdjson::dom::element& e, Fact& out);

 private:
  const Str& Shared(std::string_view s);
  base::Status DecodeRelations(const simdjson::dom::element& e, Fact& out);
  // A props object; its keys are shared like kinds, as most facts reuse a few.
  ValueMap DecodeProps(const simdjson::dom::object& o);

  base::Status DecodeFields(const simdjson::dom::element& e, Fact& out);
  // Takes back the deferred texts of the fact being decoded.
  void DropDeferred();

  std::unordered_map<std::string_view, Str> shared_;
  Str last_file_;
  TargetTexts* deferred_ = nullptr;
  size_t deferred_bytes_ = 0;  // the sizes when the fact being decoded began
  size_t deferred_texts_ = 0;
};

}  // namespace tarvo::facts
