// Readers of fact lists for tests: the facts as facts.jsonl lines, and the
// first fact of a kind and name.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/facts/fact.h"
#include "internal/facts/fact_json.h"

namespace tarvo::facts::testing {

// Each fact as one JSON line, in list order: the text golden files hold.
inline std::string FactLines(const std::vector<Fact>& facts) {
  std::string out;
  for (const Fact& f : facts) {
    base::JsonWriter w(out);
    WriteFact(w, f);
    out += '\n';
  }
  return out;
}

// The first fact of the kind and name; nullptr when there is none.
inline const Fact* FindFact(const std::vector<Fact>& facts, std::string_view kind, std::string_view name) {
  for (const Fact& f : facts) {
    if (f.kind == kind && f.name == name) return &f;
  }
  return nullptr;
}

// One expectation on a golden run's facts, by the first fact of the kind
// and name (and file, when given): an empty want asks only that the prop be
// there; a want beginning with "->" names a relation target of kind key;
// "!" asks that the prop be absent; "true" and a number compare those
// values; a list compares as its entries joined by "|"; anything else is
// the prop's text.
struct Want {
  std::string kind;
  std::string name;
  std::string key;
  std::string want;
  std::string file = {};
};

inline std::string JoinedListProp(const Value& v) {
  std::string out;
  auto add = [&](std::string_view s) {
    if (!out.empty()) out += '|';
    out += s;
  };
  if (const base::StringList* l = v.as_string_list()) {
    for (const Str& s : *l) add(s.view());
  } else if (const ValueList* l = v.as_list()) {
    for (const Value& e : *l) {
      if (const int64_t* i = e.as_int()) add(std::to_string(*i));
      if (const Str* s = e.as_string()) add(s->view());
    }
  }
  return out;
}

inline void ExpectWants(const std::vector<Fact>& facts, const std::vector<Want>& wants) {
  for (const Want& w : wants) {
    const Fact* f = nullptr;
    for (const Fact& c : facts) {
      if (c.kind == w.kind && c.name == w.name && (w.file.empty() || c.file == w.file)) {
        f = &c;
        break;
      }
    }
    const std::string what = w.kind + " " + w.name + (w.file.empty() ? "" : " in " + w.file);
    if (f == nullptr) {
      ADD_FAILURE() << what << " is missing";
      continue;
    }
    const std::string_view want = w.want;
    const Value* v = f->Prop(w.key);
    if (want.starts_with("->")) {
      EXPECT_TRUE(f->HasRelation(w.key, want.substr(2))) << what << " lacks " << w.key << " " << want.substr(2);
    } else if (want == "!") {
      EXPECT_EQ(v, nullptr) << what << " has " << w.key;
    } else if (want.empty()) {
      EXPECT_NE(v, nullptr) << what << " lacks " << w.key;
    } else if (want == "true") {
      EXPECT_TRUE(v != nullptr && v->as_bool() != nullptr && *v->as_bool()) << what << " " << w.key;
    } else if (v != nullptr && v->as_int() != nullptr) {
      EXPECT_EQ(std::to_string(*v->as_int()), want) << what << " " << w.key;
    } else if (v != nullptr && (v->as_string_list() != nullptr || v->as_list() != nullptr)) {
      EXPECT_EQ(JoinedListProp(*v), want) << what << " " << w.key;
    } else {
      EXPECT_EQ(f->PropString(w.key).view(), want) << what << " " << w.key;
    }
  }
}

}  // namespace tarvo::facts::testing
