// The framework-roots binder: in a Rails code base most public methods are
// called by the framework, not by other code of the repository (a routed
// action, a job's perform, a mailer action, a channel subscription, a
// migration step, a method named in a before_action). It marks those methods
// with `root` (the mechanism that invokes them), gives each Rails route that
// names a known action `root` "route" and a `handled_by` relation, and marks
// every symbol a call-graph walk reaches from the roots with `reached_from`
// (the mechanisms it is reached from, sorted and joined by ","). Every table
// is keyed by repository label and name: a route finds its action, a class
// its superclass and a call its callee only in its own repository.
#pragma once

#include <string>
#include <string_view>

#include "pkg/plugin/plugin.h"

namespace tarvo::binders::frameworkroots {

struct member {
  std::string_view owner;  // empty when the name has no member part
  std::string_view name;
  bool singleton = false;  // Owner.method rather than Owner#method
};

// A Ruby member name split into its owner and member: A::B#m gives A::B, m;
// A::B.m gives A::B, m, singleton. A "." followed by a "::" is a namespace,
// not a member (lib.Foo::Bar), and a separator in first place owns nothing.
member splitMember(std::string_view name);

class Binder : public plugin::Binder {
 public:
  base::Status Bind(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "framework-roots"; }
  plugin::BindStage Stage() override { return plugin::kBindPostLink; }
};

}  // namespace tarvo::binders::frameworkroots
