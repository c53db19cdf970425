/*
 * Turns facts, relations, evidence, insights and artifacts into JSON, and JSON fact objects back
 * into facts. Writing takes two routes: the Write functions go member by member through a
 * JsonWriter, while AppendFactRecord fills a presized stretch of a string through a raw pointer
 * and uses a JsonWriter only for props. Reading goes from Decode through DecodeFields to the
 * helpers for props and relations. One decoder is meant to serve many facts, since its table of
 * shared texts and its last file carry over from one to the next. With deferred targets it also
 * appends to a buffer outside the decoder, and takes back what a failed fact added.
 */
#include "internal/facts/fact_json.h"

#include <simdjson.h>

#include <charconv>
#include <cstring>

#include "internal/base/json_simd.h"

namespace tarvo::facts {

namespace dom = simdjson::dom;

namespace {

// Shared by facts and evidence, so both give positions the same keys in the same order; a zero
// counts as unknown and is left out.
void WritePosition(base::JsonWriter& w, int32_t line, int32_t end_line, int32_t column,
                   int32_t end_column) {
  w.field_omitempty("line", line);
  w.field_omitempty("end_line", end_line);
  w.field_omitempty("column", column);
  w.field_omitempty("end_column", end_column);
}

// Writes members into an object the caller has already begun and will end. The props come as a
// separate argument, and both null and an empty map leave the key out.
void WriteFactHead(base::JsonWriter& w, const Fact& f, const ValueMap* props) {
  w.field("kind", f.kind);
  w.field("name", f.name);
  w.field_omitempty("file", f.file);
  WritePosition(w, f.line, f.end_line, f.column, f.end_column);
  w.field_omitempty("repo", f.repo);
  if (props && !props->empty()) w.field("props", *props);
}

}  // namespace

void WriteRelation(base::JsonWriter& w, const Relation& r) {
  w.begin_object();
  w.field("kind", r.kind);
  w.field("target", r.target);
  w.end_object();
}

void WriteFact(base::JsonWriter& w, const Fact& f) {
  w.begin_object();
  WriteFactHead(w, f, f.props.get());
  if (const RelationList& rels = f.Rels(); !rels.empty()) {
    w.key("relations");
    w.begin_array();
    for (const Relation& r : rels) WriteRelation(w, r);
    w.end_array();
  }
  w.end_object();
}

namespace {

// The record writer runs once for every fact of a snapshot. It writes
// through a raw cursor into room made beforehand for the longest text the
// members can take (an escape is at most six bytes for each byte), and
// copies the fixed parts whole.
constexpr size_t kEscapedMax = 6;

// N counts the literal's closing zero byte, which is not copied: "{\"kind\":" has N = 9 and moves
// the cursor by 8. The caller must have made the room.
template <size_t N>
char* PutLiteral(char* p, const char (&text)[N]) {
  std::memcpy(p, text, N - 1);
  return p + N - 1;
}

// A text that needs no escape, such as an id (hexadecimal digits).
char* PutPlainString(char* p, std::string_view s) {
  *p++ = '"';
  if (!s.empty()) std::memcpy(p, s.data(), s.size());  // an empty view may hold no pointer
  p += s.size();
  *p++ = '"';
  return p;
}

// Text with nothing to escape is copied straight between quotes; otherwise the escaped form is
// built in a temporary string first. Either way the result must fit in Room(s) bytes.
char* PutString(char* p, std::string_view s) {
  if (base::json_plain_prefix(s) != s.size()) {
    std::string escaped;
    base::append_json_string(escaped, s);
    std::memcpy(p, escaped.data(), escaped.size());
    return p + escaped.size();
  }
  return PutPlainString(p, s);
}

// Zero writes neither key nor number, matching field_omitempty. The 11 bytes given to to_chars
// hold the longest int32_t, -2147483648, so the conversion cannot run out of space.
template <size_t N>
char* PutInt(char* p, const char (&key)[N], int32_t v) {
  if (v == 0) return p;
  p = PutLiteral(p, key);
  return std::to_chars(p, p + 11, v).ptr;
}

template <size_t N>
char* PutText(char* p, const char (&key)[N], std::string_view v) {
  if (v.empty()) return p;
  return PutString(PutLiteral(p, key), v);
}

// Worst case for one quoted text, the 2 being its quotes: a 10-byte name reserves 6 * 10 + 2 = 62
// bytes.
size_t Room(std::string_view s) { return kEscapedMax * s.size() + 2; }

}  // namespace

// Works in three stages: the head through a raw cursor, the props through a JsonWriter, then
// relations and id through a cursor again. Each cursor stage grows out to an upper bound, writes,
// and cuts out back to the bytes used. A new key or a longer literal in a cursor stage must still
// fit its fixed allowance, because the Put functions check no bounds.
base::Status AppendFactRecord(std::string& out, const Fact& f, const ValueMap* props,
                              std::span<const RelationRef> relations, std::string_view id) {
  // Keys, separators and four numbers take less than this.
  constexpr size_t kHeadFixed = 160;
  size_t at = out.size();
  out.resize(at + kHeadFixed + Room(f.kind) + Room(f.name) + Room(f.file) + Room(f.repo));
  char* p = out.data() + at;
  p = PutString(PutLiteral(p, "{\"kind\":"), f.kind);
  p = PutString(PutLiteral(p, ",\"name\":"), f.name);
  p = PutText(p, ",\"file\":", f.file);
  p = PutInt(p, ",\"line\":", f.line);
  p = PutInt(p, ",\"end_line\":", f.end_line);
  p = PutInt(p, ",\"column\":", f.column);
  p = PutInt(p, ",\"end_column\":", f.end_column);
  p = PutText(p, ",\"repo\":", f.repo);
  // The unused room must go before the props are written, as the JsonWriter appends at the end of
  // out.
  out.resize(static_cast<size_t>(p - out.data()));

  if (props && !props->empty()) {
    out.append(",\"props\":");
    base::JsonWriter w(out);
    w.value(*props);
    // Returns with the record half written, so the caller has to cut out back to its earlier
    // length.
    if (!w.ok()) return w.error();
  }

  // The literals, comma and closing brace of one relation take 33 bytes at most, within the 48
  // allowed; its three texts are counted separately by Room.
  constexpr size_t kRelationFixed = 48, kTailFixed = 32;
  size_t room = kTailFixed + Room(id);
  for (const RelationRef& r : relations) {
    room += kRelationFixed + Room(r.relation->kind) + Room(r.target) + Room(r.target_id);
  }
  at = out.size();
  out.resize(at + room);
  // The cursor is taken afresh because appending props or resizing may have moved the string's
  // buffer, leaving the earlier pointer stale.
  p = out.data() + at;
  if (!relations.empty()) {
    p = PutLiteral(p, ",\"relations\":[");
    for (size_t i = 0; i < relations.size(); ++i) {
      const RelationRef& r = relations[i];
      if (i > 0) *p++ = ',';
      p = PutString(PutLiteral(p, "{\"kind\":"), r.relation->kind);
      p = PutString(PutLiteral(p, ",\"target\":"), r.target);
      if (!r.target_id.empty()) p = PutPlainString(PutLiteral(p, ",\"target_id\":"), r.target_id);
      *p++ = '}';
    }
    *p++ = ']';
  }
  p = PutPlainString(PutLiteral(p, ",\"id\":"), id);
  *p++ = '}';
  out.resize(static_cast<size_t>(p - out.data()));
  return {};
}

void WriteEvidence(base::JsonWriter& w, const Evidence& e, std::string_view fact_id) {
  w.begin_object();
  w.field_omitempty("file", e.file);
  w.field_omitempty("symbol", e.symbol);
  w.field_omitempty("fact", e.fact);
  w.field_omitempty("detail", e.detail);
  WritePosition(w, e.line, e.end_line, e.column, e.end_column);
  w.field_omitempty("fact_id", fact_id);
  w.end_object();
}

// Evidence ids pair with evidence by index. A span shorter than the list is allowed: items past
// its end get an empty id, so their "fact_id" is left out.
void WriteInsight(base::JsonWriter& w, const Insight& in,
                  std::span<const std::string_view> evidence_fact_ids) {
  w.begin_object();
  w.field("title", in.title);
  w.field_omitempty("source", in.source);
  w.field("description", in.description);
  w.field("confidence", in.confidence);
  w.key("evidence");
  if (!in.evidence) {
    w.null();
  } else {
    w.begin_array();
    for (size_t i = 0; i < in.evidence->size(); ++i) {
      WriteEvidence(w, (*in.evidence)[i],
                    i < evidence_fact_ids.size() ? evidence_fact_ids[i] : std::string_view());
    }
    w.end_array();
  }
  if (!in.actions.empty()) {
    w.key("suggested_actions");
    w.begin_array();
    for (const std::string& a : in.actions) w.string(a);
    w.end_array();
  }
  w.field_omitempty("informational", in.informational);
  w.field_omitempty("metrics", in.metrics);
  w.end_object();
}

void WriteArtifact(base::JsonWriter& w, const Artifact& a) {
  w.begin_object();
  w.field("name", a.name);
  w.field("type", a.type);
  w.end_object();
}

namespace {


}  // namespace

// Returns the table's copy of a text, adding it on first sight. Callers must copy the result at
// once, since a later call may clear the table and end the reference; facts already decoded hold
// their own Str and are unaffected.
const Str& FactDecoder::Shared(std::string_view s) {
  static const Str kEmpty;
  if (s.empty()) return kEmpty;
  auto it = shared_.find(s);
  if (it != shared_.end()) return it->second;
  // Only texts of few distinct values come here; the bound keeps a file of
  // unusual texts from growing the table without end.
  if (shared_.size() >= 4096) shared_.clear();
  Str owned(s);
  // The key views the Str that the entry itself will own, not s, whose bytes belong to the caller
  // and may be gone by the next lookup.
  std::string_view key = owned.view();
  return shared_.emplace(key, std::move(owned)).first->second;
}

ValueMap FactDecoder::DecodeProps(const dom::object& o) {
  ValueMap m;
  m.reserve(o.size());
  for (auto [k, v] : o) m.set(Shared(k), base::to_value(v));
  return m;
}

// Cuts both buffers back to the sizes Decode noted at the start of this fact, so texts of earlier
// facts stay. Needs deferred_ to be set.
void FactDecoder::DropDeferred() {
  deferred_->bytes.resize(deferred_bytes_);
  deferred_->ends.resize(deferred_texts_);
}

// Builds the list aside and stores it in out only once the whole array has decoded. A null element
// still yields a relation, with empty kind and target, which keeps positions in step with the
// array.
base::Status FactDecoder::DecodeRelations(const dom::element& e, Fact& out) {
  // A repeated key replaces the list, and the texts of the one replaced.
  if (deferred_) DropDeferred();
  if (e.is_null()) {
    out.relations.reset();
    return {};
  }
  dom::array arr;
  if (e.get(arr)) return base::json_type_error(e, "relations", "array");
  RelationList rels;
  rels.reserve(arr.size());
  std::string_view text;
  for (dom::element r : arr) {
    Relation& rel = rels.emplace_back();
    std::string_view target;
    if (!r.is_null()) {
      dom::object ro;
      if (r.get(ro)) return base::json_type_error(r, "relations", "relation object");
      for (auto [key, value] : ro) {
        if (key != "kind" && key != "target") continue;
        if (value.is_null()) continue;
        // A get call returns an error code, so true means failure. decode_field is called here
        // just to word the error; rel is dropped with the list.
        if (value.get(text)) return base::decode_field(value, key, rel.target);  // the type error
        if (key == "kind") {
          rel.kind = Shared(text);
        } else {
          target = text;
        }
      }
    }
    // Adds one end per relation even when the target is empty, so text i stays matched to relation
    // i. Starting from empty buffers, targets "ab" and "" give bytes "ab" and ends 2, 2.
    if (deferred_) {
      deferred_->bytes.append(target);
      deferred_->ends.push_back(static_cast<uint32_t>(deferred_->bytes.size()));
    } else {
      rel.target = Str(target);
    }
  }
  out.relations = Relations(std::move(rels));
  return {};
}

// Makes deferred texts all or nothing. If "relations" decodes but a later key fails, leftover
// texts would shift the targets of the facts that follow. out itself is not restored on failure.
base::Status FactDecoder::Decode(const dom::element& e, Fact& out) {
  if (!deferred_) return DecodeFields(e, out);
  deferred_bytes_ = deferred_->bytes.size();
  deferred_texts_ = deferred_->ends.size();
  base::Status st = DecodeFields(e, out);
  if (!st) DropDeferred();
  return st;
}

// Walks the keys in document order, so a repeated key overwrites the earlier value. Keys not in
// the object leave their fields untouched, which is why out has to start empty. Each key selects a
// text field, a number field, or is handled on the spot.
base::Status FactDecoder::DecodeFields(const dom::element& e, Fact& out) {
  dom::object obj;
  if (e.get(obj)) return base::Error("json: cannot unmarshal " + base::json_describe(e) + " into a fact object");
  std::string_view text;
  for (auto [key, value] : obj) {
    // Which text field the key names, and whether its values repeat enough
    // to be shared.
    Str* field = nullptr;
    bool shared = false;
    int32_t* number = nullptr;
    if (key == "kind") {
      field = &out.kind;
      shared = true;
    } else if (key == "name") {
      field = &out.name;
    } else if (key == "file") {
      field = &out.file;
    } else if (key == "repo") {
      field = &out.repo;
      shared = true;
    } else if (key == "line") {
      number = &out.line;
    } else if (key == "end_line") {
      number = &out.end_line;
    } else if (key == "column") {
      number = &out.column;
    } else if (key == "end_column") {
      number = &out.end_column;
    } else if (key == "props") {
      if (value.is_null()) {
        out.props.reset();
      } else if (value.is_object()) {
        out.props = Props(DecodeProps(value.get_object().value_unsafe()));
      } else {
        ValueMap unused;
        return base::decode_field(value, key, unused);  // the type error
      }
      continue;
    } else if (key == "relations") {
      if (base::Status st = DecodeRelations(value, out); !st) return st;
      continue;
    } else {
      continue;
    }
    if (number) {
      if (base::Status st = base::decode_field(value, key, *number); !st) return st;
      continue;
    }
    // A null text leaves the field as it is, so after an earlier value under the same key that
    // value stays.
    if (value.is_null()) continue;
    if (value.get(text)) return base::decode_field(value, key, *field);  // the type error
    if (shared) {
      *field = Shared(text);
    } else if (field == &out.file) {
      // Facts of one file tend to follow each other.
      if (last_file_.view() != text) last_file_ = Str(text);
      *field = last_file_;
    } else {
      *field = Str(text);
    }
  }
  return {};
}

}  // namespace tarvo::facts
