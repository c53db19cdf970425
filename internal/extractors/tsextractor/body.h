// The body walker: the calls a function-like symbol makes and its body
// metrics (complexity, loops, calls in loops, direct I/O, field writes).
#pragma once

#include <tree_sitter/api.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/tsextractor/context.h"
#include "internal/extractors/tsutil/kinds.h"
#include "internal/facts/fact.h"

namespace tarvo::tsextractor {

// What the caller of a body walk knows about the symbol's surroundings. The
// pointers refer to per-file or per-class data that outlives the walk.
struct tsCallContext {
  const NameMap* imports = nullptr;      // the file's all bindings
  const NameMap* field_types = nullptr;  // of the enclosing class; null outside members
  const NameMap* member_roots = nullptr;
  const NameMap* return_types = nullptr;
  const NameSet* io_imports = nullptr;
  std::string self_name;   // dir.name, or dir.Class.member
  std::string self_short;  // the last name
};

// The result of one body walk. The lists keep first-seen order; each has a
// set beside it so that a name enters it once.
struct tsBodyMetrics {
  int loop_depth = 0;          // deepest loop nesting
  int scaling_loop_depth = 0;  // deepest nesting of loops that may grow with the input
  int loop_count = 0;          // loops, iteration callbacks included
  int decisions = 0;           // cyclomatic complexity is this plus one

  std::vector<std::string> calls_in_loop;
  NameSet in_loop_seen;
  std::vector<std::string> calls_in_scaling_loop;  // called inside a loop that is not constant-bounded
  NameSet in_scaling_seen;
  // For each name of calls_in_scaling_loop, the deepest unbounded-loop depth
  // it was called at.
  std::map<std::string, int, std::less<>> scaling_call_depth;

  // Resolved calls that receive a loop element, and where the element goes:
  // -1 for the receiver, else the argument position.
  std::vector<std::string> calls_on_loop_element;
  std::vector<int> calls_on_loop_element_arg;
  NameSet on_element_seen;

  std::set<int> loops_over_param;  // parameter positions (-1 for this) driving an unbounded loop
  bool recursive = false;
  bool io_direct = false;
  std::vector<std::string> io_calls;  // Angular HttpClient targets called

  std::vector<std::string> fields_written;  // fields of `this` assigned
  NameSet write_seen;

  // Records the field of `this` an assignment writes (this.a.b = x writes a).
  void noteFieldWrite(const tsutil::KindTable& kinds, TSNode assignment, std::string_view source);
};

struct CallsAndMetrics {
  std::vector<facts::Relation> relations;  // "calls" and the others the walk makes, each target once
  std::shared_ptr<tsBodyMetrics> metrics;  // never null
};

CallsAndMetrics collectCallsWithMetrics(const tsutil::KindTable& kinds, TSNode node, std::string_view source,
                                        std::string_view dir, std::string_view class_name,
                                        const tsCallContext& ctx);

// Writes the metric props; a null metrics writes nothing.
void applyTSMetrics(facts::Fact& symbol, const tsBodyMetrics* metrics);

// "yes" or "no" when a parameter list was found, nothing otherwise.
std::optional<std::string> declaresParameters(const tsutil::KindTable& kinds, TSNode node);

// A binary expression whose operator is &&, || or ??.
bool tsBooleanOp(const tsutil::KindTable& kinds, TSNode node);
// Whether inner's byte range lies within outer's, ends included.
bool tsByteContains(TSNode outer, TSNode inner);

}  // namespace tarvo::tsextractor
