// The mixin-owner binder: a Ruby class or module that includes, extends or
// prepends a module owns that module's methods at run time, while the
// extractor records them only under the module. The binder projects each
// module's members onto its includers as `has_method` relations and records
// through which kind of mixin each member came in `mixin_members`.
//
// Modules are looked up by name over the whole store (a shared gem
// repository defines modules that other repositories mix in), but each
// includer is one repository's: only that repository's facts of the
// includer's name receive its projection.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <vector>
#include <utility>

#include "internal/base/str.h"
#include "internal/facts/fact.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::binders::mixinowner {

// Views into the facts read, which outlive the sets.
using ModuleSet = std::unordered_set<std::string_view>;
// Module name -> the full names of its member symbols, ascending bytewise:
// the names of the facts read.
using MemberMap = std::unordered_map<std::string_view, std::vector<const base::Str*>>;

// The names of the Ruby module symbols (`symbol_kind` "interface").
ModuleSet moduleFacts(const facts::FactList& facts);
// The symbols whose owner is one of the modules, under that module.
MemberMap membersByModule(const facts::FactList& facts, const ModuleSet& modules);

// The scope a member name belongs to: the text before the last "#", else
// before the last "." when no "::" follows it (a singleton method); empty
// when neither is found past the first character.
std::string_view memberOwner(std::string_view name);

// "Includer -> Module" split into the two trimmed texts; two empty texts
// when the name has no " -> ".
std::pair<std::string_view, std::string_view> splitMixin(std::string_view name);

// The module that text names when written inside includer, tried from the
// innermost enclosing scope outwards as Ruby's constant lookup does; a
// leading "::" names the top level only. Empty when no module matches.
std::string resolveLexically(std::string_view text, std::string_view includer, const ModuleSet& modules);

class Binder : public plugin::Binder {
 public:
  base::Status Bind(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "mixin-owner"; }
  plugin::BindStage Stage() override { return plugin::kBindPostLink; }
};

}  // namespace tarvo::binders::mixinowner
