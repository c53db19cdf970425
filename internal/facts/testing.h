// Readers of fact lists for tests: the facts as facts.jsonl lines, the
// first fact of a kind and name, and the props and relations tests ask
// about most.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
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

// The names of the facts of a kind, in order.
inline std::vector<std::string> NamesOf(const std::vector<Fact>& facts, std::string_view kind) {
  std::vector<std::string> out;
  for (const Fact& f : facts) {
    if (f.kind == kind) out.emplace_back(f.name.view());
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

// The first fact of the kind and name; a failure listing the facts, and an
// empty fact to read on, when there is none.
inline const Fact& ExpectFact(const std::vector<Fact>& facts, std::string_view kind, std::string_view name) {
  static const Fact none;
  const Fact* f = FindFact(facts, kind, name);
  EXPECT_NE(f, nullptr) << "no " << kind << " " << name << "\n" << FactLines(facts);
  return f != nullptr ? *f : none;
}

// The targets of the fact's relations of one kind, in order.
inline std::vector<std::string> Targets(const Fact& f, std::string_view kind) {
  std::vector<std::string> out;
  for (const Relation& r : f.Rels()) {
    if (r.kind == kind) out.emplace_back(r.target.view());
  }
  return out;
}

// A string list prop as strings; empty when absent or of another type.
inline std::vector<std::string> Strings(const Fact& f, std::string_view key) {
  std::vector<std::string> out;
  const Value* v = f.Prop(key);
  if (v == nullptr) return out;
  if (const base::StringList* l = v->as_string_list()) {
    for (const Str& s : *l) out.emplace_back(s.view());
  }
  return out;
}

// An integer list prop; empty when absent or of another type.
inline std::vector<int64_t> Ints(const Fact& f, std::string_view key) {
  std::vector<int64_t> out;
  const Value* v = f.Prop(key);
  if (v == nullptr) return out;
  if (const ValueList* l = v->as_list()) {
    for (const Value& e : *l) {
      if (const int64_t* i = e.as_int()) out.push_back(*i);
    }
  }
  return out;
}

// An integer prop, or -1 when absent or of another type.
inline int64_t Int(const Fact& f, std::string_view key) {
  const Value* v = f.Prop(key);
  return v != nullptr && v->as_int() != nullptr ? *v->as_int() : -1;
}

// A bool prop that is there and true.
inline bool Flag(const Fact& f, std::string_view key) {
  const Value* v = f.Prop(key);
  return v != nullptr && v->as_bool() != nullptr && *v->as_bool();
}

// The names of the module facts, in list order; also checks that they come
// last and have the module shape: the directory as name and file, line 0,
// no relations, and the language where one is given.
inline std::vector<std::string> ModuleNames(const std::vector<Fact>& facts, std::string_view language = {}) {
  std::vector<std::string> out;
  for (const Fact& f : facts) {
    if (f.kind != "module") {
      EXPECT_TRUE(out.empty()) << "a " << f.kind.view() << " fact after the modules";
      continue;
    }
    out.emplace_back(f.name.view());
    EXPECT_EQ(f.file, f.name);
    EXPECT_EQ(f.line, 0);
    EXPECT_TRUE(f.Rels().empty()) << "module " << f.name.view() << " has relations";
    if (!language.empty()) {
      EXPECT_EQ(f.PropString("language").view(), language) << "module " << f.name.view();
    }
  }
  return out;
}

// The module_role of the directory's module fact; "<no module>" when there
// is none.
inline std::string ModuleRole(const std::vector<Fact>& facts, std::string_view dir) {
  const Fact* m = FindFact(facts, "module", dir);
  return m == nullptr ? "<no module>" : std::string(m->PropString("module_role").view());
}

// How many facts are of the kind.
inline size_t CountKind(const std::vector<Fact>& facts, std::string_view kind) {
  size_t n = 0;
  for (const Fact& f : facts) n += f.kind == kind;
  return n;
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
