// The fact: the unit of knowledge every extractor, provider and binder
// produces, and the small records around it (relation, insight, evidence,
// artifact, identity key).
//
// A Fact is a plain value. Its props map and relation list are shared with
// its copies until one copy edits them (copy on write), so handing facts out
// is cheap and an edit through one copy never shows on another.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/cow.h"
#include "internal/base/str.h"
#include "internal/base/value.h"

namespace tarvo::facts {

using base::Str;
using base::Value;
using base::ValueList;
using base::ValueMap;

// A typed edge to the fact whose Name is `target`.
struct Relation {
  Str kind;
  Str target;
  friend bool operator==(const Relation&, const Relation&) = default;
};

using RelationList = std::vector<Relation>;
using Props = base::Cow<ValueMap>;
using Relations = base::Cow<RelationList>;

struct Evidence;

struct Fact {
  Str kind;
  Str name;
  Str file;  // repository-relative; in a union prefixed with "<label>/"
  int32_t line = 0;
  int32_t end_line = 0;
  int32_t column = 0;
  int32_t end_column = 0;
  Str repo;
  Props props;
  Relations relations;

  // The value under key and true when the props hold the key (a stored null
  // included); null and false otherwise.
  const Value* Prop(std::string_view key) const;
  // The stored value, or null.
  const Value& PropAny(std::string_view key) const;
  // The value when it is text; the empty text otherwise.
  const Str& PropString(std::string_view key) const;
  // The value when it is a boolean; false otherwise (the text "true" too).
  bool PropBool(std::string_view key) const;
  void SetProp(std::string_view key, Value value);
  void DelProp(std::string_view key);
  size_t PropCount() const;
  // A new map holding every entry (values shared); empty, never absent.
  ValueMap CloneProps() const;

  bool HasRelation(std::string_view kind, std::string_view target) const;
  // The relations, empty when there are none.
  const RelationList& Rels() const;
  void AddRelation(Str kind, Str target);

  // The fact id: FactID of repo, kind, name and file.
  std::string Identity() const;
  Evidence EvidenceHere(std::string_view detail) const;
};

// The identity tuple of a fact as a value.
struct FactKey {
  Str repo;
  Str kind;
  Str name;
  Str file;
  friend bool operator==(const FactKey&, const FactKey&) = default;
  friend auto operator<=>(const FactKey&, const FactKey&) = default;
};

struct Evidence {
  Str file;
  Str symbol;
  Str fact;
  Str detail;
  int32_t line = 0;
  int32_t end_line = 0;
  int32_t column = 0;
  int32_t end_column = 0;
  friend bool operator==(const Evidence&, const Evidence&) = default;
};

// An explainer's finding.
struct Insight {
  std::string title;
  std::string source;  // the explainer's name
  std::string description;
  double confidence = 0;  // below 1 marks a heuristic finding
  // Absent evidence is written as null, an empty list as [].
  std::optional<std::vector<Evidence>> evidence;
  std::vector<std::string> actions;  // "suggested_actions"
  bool informational = false;
  ValueMap metrics;

  // Integers as they are, floats truncated toward zero; 0 otherwise.
  int64_t MetricInt(std::string_view key) const;
  // Integers converted, floats as they are; 0 otherwise.
  double MetricFloat(std::string_view key) const;
  // A list of texts, or the text elements of a list of values; nullopt when
  // the metric is neither.
  std::optional<std::vector<Str>> MetricStrings(std::string_view key) const;
  // A map of texts, or the text entries of a map of values; nullopt otherwise.
  std::optional<base::StringMap> MetricStringMap(std::string_view key) const;
};

// A renderer's output: written as the file `name` under the output directory.
struct Artifact {
  std::string name;
  std::string content;
  std::string type;
};

// 32 lowercase hex characters: the first 16 bytes of the SHA-256 of repo,
// kind, name and file joined by single zero bytes.
std::string FactID(std::string_view repo, std::string_view kind, std::string_view name,
                   std::string_view file);
// The length of a fact id.
inline constexpr size_t kFactIDLen = 32;
// The same id written into out[0..kFactIDLen), for writers that compute
// millions.
void FactIDInto(char out[kFactIDLen], std::string_view repo, std::string_view kind,
                std::string_view name, std::string_view file);
std::string FactID(const FactKey& key);

// Same repo, kind, name and file, byte for byte.
bool SameIdentity(const Fact& a, const Fact& b);

// The part after the last "." (the whole name when there is none).
std::string_view ShortName(std::string_view name);

// A read-only view of the facts a store held at one moment. It keeps that
// list alive: later additions are not seen, in-place edits of existing
// positions are, and a store that replaces its list (RemoveWhere, Clear)
// leaves the view on the old one.
class FactList {
 public:
  FactList() = default;
  FactList(std::shared_ptr<const std::vector<Fact>> owner, size_t n)
      : owner_(std::move(owner)), n_(n) {}
  // A list that owns its facts, for snapshots not taken from a store.
  explicit FactList(std::vector<Fact> facts)
      : owner_(std::make_shared<const std::vector<Fact>>(std::move(facts))), n_(owner_->size()) {}
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const Fact& operator[](size_t i) const { return (*owner_)[i]; }
  const Fact* begin() const { return owner_ ? owner_->data() : nullptr; }
  const Fact* end() const { return begin() + n_; }

 private:
  std::shared_ptr<const std::vector<Fact>> owner_;
  size_t n_ = 0;
};

// Replaces each element of the fact's string-list prop for which rename
// gives a text that is not empty; a prop that is absent or no string list
// stays as it is.
void RenameInStringList(Fact& f, std::string_view key, const std::function<std::string(std::string_view)>& rename);

}  // namespace tarvo::facts
