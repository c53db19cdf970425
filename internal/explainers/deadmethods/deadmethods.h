// The "dead-methods" explainer: Ruby instance methods of application code
// that nothing in the graph names (the unnamed shape), or that only spec
// and test files name (the shape of a method only tests call).
//
// Ruby calls are recorded by bare method name, so the test is coarse in
// the method's favour: any call or naming relation anywhere whose bare name
// is the method's keeps it alive. Methods a framework invokes are left out:
// routed actions, framework roots, conventional entry and protocol names,
// exported controller and model methods, policy predicates, writers,
// names built at run time from a recorded prefix and classes whose method
// list is read by reflection.
//
// ClaimedSymbols lets the dead-code finder leave the methods listed here
// to this explainer.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "pkg/plugin/plugin.h"

namespace tarvo::facts {
class Store;
struct Fact;
}

namespace tarvo::explainers::deadmethods {

class Explainer : public plugin::Explainer {
 public:
  // Spec-only insights, then unnamed ones, then one "Additional" summary
  // when the per-repository cap dropped any. Never fails.
  base::Result<plugin::InsightList> Explain(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "dead-methods"; }
};

// The names of the symbols Explain lists one by one (both shapes, after the
// per-repository cap); those counted only in the summary are not claimed.
std::set<std::string, std::less<>> ClaimedSymbols(const facts::Store& store);

// Whether a symbol fact is of the kind Explain judges at all (a Ruby
// method): ClaimedSymbols is empty for a store that holds none, so a caller
// can tell without the pass over the store.
bool MayClaim(const facts::Fact& symbol);

// Texts a name may start or end with (the recorded send prefixes and
// suffixes), asked of every method: each name is looked up once for every
// distinct length of the texts, whatever their number. The texts must
// outlive the set; an empty one is ignored.
class affixSet {
 public:
  void add(std::string_view text);
  bool empty() const { return texts_.empty(); }
  // Whether one of the texts starts the name (or is all of it).
  bool startsOf(std::string_view name) const;
  // Whether one of the texts ends the name (or is all of it).
  bool endsOf(std::string_view name) const;

 private:
  std::unordered_set<std::string_view> texts_;
  std::vector<size_t> lengths_;  // distinct, ascending
};

// One reported method.
struct candidate {
  std::string name;     // Admin::UsersController#index
  std::string file;
  std::string repo;
  std::string method;   // methodName of name
  std::string surface;  // the surfaceRules label of the file
  std::vector<std::string> specs;  // spec and test files naming it, ascending; empty when unnamed
};

struct candidateLists {
  std::vector<candidate> unnamed;
  std::vector<candidate> specOnly;
};

// Both lists sorted by name, then repository, then file (stably). Empty
// when the store holds no call or naming relation with a usable target.
candidateLists candidates(const facts::Store& store);

struct reportableLists {
  std::vector<candidate> unnamed;
  std::vector<candidate> specOnly;
  size_t dropped = 0;  // from both lists
};

// At most 50 candidates per repository label and shape, the first by name.
reportableLists reportable(const facts::Store& store);

// "Controller#action" for every route whose text handler has a "#" after a
// non-empty controller path (admin/users#export ->
// Admin::UsersController#export).
std::set<std::string, std::less<>> routedActions(const facts::Store& store);

// The method name a relation target names: after the last "::", then after
// the last ".", then after the last "#" (Admin::Billing.charge -> charge).
std::string_view bareName(std::string_view target);

// The class whose method list a target reads by reflection, without its
// namespaces (Admin::Widget.instance_methods -> Widget); empty otherwise.
std::string_view reflectedClass(std::string_view target);

// The text after the last "#"; without one, after the last "."; else empty.
std::string_view methodName(std::string_view symbol);

// The path from its first app/, lib/, db/, spec/, test/ or config/ segment
// on (packs/billing/app/models/invoice.rb -> app/models/invoice.rb); the
// whole path when there is none.
std::string_view repoRelative(std::string_view path);

// The surface label of a repository-relative path; empty when the path is
// not judged.
std::string_view surfaceOf(std::string_view relative);

}  // namespace tarvo::explainers::deadmethods
