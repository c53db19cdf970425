// The two renderings of a plan report: indented JSON for tools and the text
// a developer reads.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "internal/base/json_writer.h"
#include "internal/facts/fact_json.h"
#include "pkg/plan/plan.h"

namespace tarvo::plan {

namespace {

// Each key is written only when its text is non-empty, so a default SnapshotInfo becomes an empty
// object. The caller has already written the "snapshot" key, so an object must follow in every
// case.
void writeSnapshotInfo(base::JsonWriter& w, const SnapshotInfo& s) {
  w.begin_object();
  if (!s.GeneratedAt.empty()) w.field("generated_at", s.GeneratedAt);
  if (!s.Staleness.empty()) w.field("staleness", s.Staleness);
  if (!s.Note.empty()) w.field("note", s.Note);
  w.end_object();
}

// The two counts are written even at zero, while an empty list and a false truncated are left out.
// The counts come from their own fields, not from the list sizes: 25 callers with 20 names in In
// gives fan_in 25 beside a list of 20.
void writePlanRadius(base::JsonWriter& w, const BlastRadius& r) {
  w.begin_object();
  w.field("fan_in", r.FanIn);
  w.field("fan_out", r.FanOut);
  if (!r.In.empty()) {
    w.key("in");
    base::write_strings(w, r.In, true);
  }
  if (!r.Out.empty()) {
    w.key("out");
    base::write_strings(w, r.Out, true);
  }
  if (r.Truncated) w.field("truncated", true);
  w.end_object();
}

// measured and no_rule_governs are written even when false, so a tool can read them without a
// default. Blast and Radius depend on being set, not on their content: one that is set but empty
// still gets its key.
void writeTarget(base::JsonWriter& w, const TargetReport& t) {
  w.begin_object();
  w.field("target", t.Target);
  w.field("kind", t.Kind);
  w.field("measured", t.Measured);
  if (!t.Components.empty()) {
    w.key("components");
    base::write_list(w, t.Components, true);
  }
  w.field("no_rule_governs", t.NoRuleGoverns);
  if (t.Blast) {
    w.key("blast_radius");
    writePlanRadius(w, *t.Blast);
  }
  if (t.Radius) {
    w.key("radius");
    explainers::constraints::WriteJSON(w, *t.Radius);
  }
  w.end_object();
}

// Only title is certain to be there; a verdict that carries nothing else becomes an object with
// that one key.
void writeVerdict(base::JsonWriter& w, const Verdict& v) {
  w.begin_object();
  if (!v.Rule.empty()) w.field("rule", v.Rule);
  w.field("title", v.Title);
  if (!v.Because.empty()) w.field("because", v.Because);
  if (!v.Evidence.empty()) {
    w.key("evidence");
    w.begin_array();
    for (const facts::Evidence& e : v.Evidence) facts::WriteEvidence(w, e);
    w.end_array();
  }
  w.end_object();
}

// Writes the key as well as the array, so it must be called inside an open object. An empty list
// still gives [], which lets a tool read every bucket without checking that it exists.
void writeVerdicts(base::JsonWriter& w, std::string_view key, const std::vector<Verdict>& verdicts) {
  w.key(key);
  w.begin_array();
  for (const Verdict& v : verdicts) writeVerdict(w, v);
  w.end_array();
}

void writeCounterfactual(base::JsonWriter& w, const Counterfactual& c) {
  w.begin_object();
  w.key("patch_files");
  base::write_strings(w, c.PatchFiles, true);
  w.field("constraints_declared", c.ConstraintsDeclared);
  writeVerdicts(w, "new", c.New);
  writeVerdicts(w, "resolved", c.Resolved);
  writeVerdicts(w, "unchanged", c.Unchanged);
  w.end_object();
}

// Text layout.

std::string joinWith(const std::vector<std::string>& items, std::string_view sep) {
  // The separator goes before each item but the first, so no items give an empty string and one
  // item stands alone; "a" and "b" with ", " give "a, b".
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

// Exactly one line comes out, and the order of the tests decides which: a note hides both the date
// and the staleness, whereas the JSON form writes whichever of the three are set.
void renderSnapshotInfo(std::string& out, const SnapshotInfo& s) {
  if (!s.Note.empty()) {
    out += fmt::format("Snapshot: {}\n", s.Note);
  } else if (!s.Staleness.empty()) {
    out += fmt::format("Snapshot: generated {} \u2014 STALE relative to the working tree: {}\n", s.GeneratedAt,
                       s.Staleness);
  } else {
    out += fmt::format("Snapshot: generated {}, matches the working tree\n", s.GeneratedAt);
  }
}

void renderRadiusList(std::string& out, std::string_view label,
                      const std::vector<explainers::constraints::RadiusVerdict>& verdicts) {
  if (verdicts.empty()) {
    out += fmt::format("    {}: nothing\n", label);
    return;
  }
  out += fmt::format("    {}:\n", label);
  for (const auto& v : verdicts) {
    out += fmt::format("      {}\n", v.Title);
    if (!v.Because.empty()) out += fmt::format("        because: {}\n", v.Because);
    if (!v.Cut.empty()) out += fmt::format("        cut: {}\n", v.Cut);
  }
}

// Both lists are printed even when empty, as "nothing", so the reader can tell an examined
// direction without findings from a rule that was not computed.
void renderRadius(std::string& out, const explainers::constraints::BlastRadius& r) {
  out += fmt::format("  If it left every part ({} rule(s) re-run over the loaded snapshot):\n", r.RulesRun);
  renderRadiusList(out, "would start failing", r.Appear);
  renderRadiusList(out, "would stop being checked", r.Vanish);
  for (const auto& nc : r.NotComputed) out += fmt::format("    not computed: rule {} ({})\n", nc.Rule, nc.Cause);
}

void renderTarget(std::string& out, const TargetReport& t, bool declared) {
  out += fmt::format("\nTarget {} ({})\n", t.Target, t.Kind);
  // Any kind other than "symbol" takes the path wording.
  if (!t.Measured) {
    out += t.Kind == "symbol"
               ? "  Nothing measured carries this name \u2014 the snapshot cannot answer for it.\n"
               : "  No measured fact lives at this path \u2014 governance below covers code about to be written.\n";
  }
  // declared is the report's flag. When it is false, Render has already said once that no rule
  // governs the targets, so the line is not repeated under each one.
  if (declared) {
    // This line does not exclude components: a target can belong to a component that has no rules,
    // and then both are printed.
    if (t.NoRuleGoverns) out += "  No rule governs this target.\n";
    for (const auto& c : t.Components) {
      out += fmt::format("  Component {}{}\n", c.Component,
                         c.Source.empty() ? std::string() : " (declared in " + c.Source + ")");
      for (const auto& r : c.Rules) {
        out += fmt::format("    rule {} [{}]: {}\n      because: {}\n", r.Rule, r.Mode, r.Statement, r.Because);
        for (const auto& e : r.Exemptions) {
          out += fmt::format("      exempt: {} (by {} since {} \u2014 {})\n", e.Witness, e.Owner, e.Since, e.Because);
        }
      }
      for (const auto& g : c.Guidance) {
        out += fmt::format("    guidance {} [{}]: {}\n      because: {}\n", g.Rule, g.Mode, g.Message, g.Because);
        for (const auto& x : g.Exemplars) out += fmt::format("      exemplar {} ({})\n", x.Exemplar, x.Label());
      }
    }
  }
  if (t.Blast) {
    const BlastRadius& b = *t.Blast;
    out += fmt::format("  Blast radius: fan-in {}, fan-out {}\n", b.FanIn, b.FanOut);
    if (!b.In.empty()) out += fmt::format("    in:  {}\n", joinWith(b.In, ", "));
    if (!b.Out.empty()) out += fmt::format("    out: {}\n", joinWith(b.Out, ", "));
    if (b.Truncated) out += fmt::format("    (samples capped at {}; the counts are exact)\n", kRadiusSample);
  }
  if (t.Radius) renderRadius(out, *t.Radius);
}

// Each bucket begins with its own blank line, so callers add no spacing between buckets.
void renderBucket(std::string& out, std::string_view label, const std::vector<Verdict>& verdicts) {
  if (verdicts.empty()) {
    out += fmt::format("\n{}: nothing.\n", label);
    return;
  }
  out += fmt::format("\n{}:\n", label);
  for (const Verdict& v : verdicts) {
    out += fmt::format("  {}\n", v.Title);
    if (!v.Because.empty()) out += fmt::format("    because: {}\n", v.Because);
    for (const facts::Evidence& e : v.Evidence) {
      // Only the non-empty fields are joined, so no stray separators appear: a file, a symbol and
      // a detail without a fact give three parts with two dots between them. The evidence's line
      // number is not shown in the text.
      std::vector<std::string> parts;
      for (const facts::Str* s : {&e.file, &e.symbol, &e.fact, &e.detail}) {
        if (!s->empty()) parts.push_back(s->str());
      }
      out += fmt::format("    witness: {}\n", joinWith(parts, " \u00b7 "));
    }
  }
}

void renderCounterfactual(std::string& out, const Counterfactual& c) {
  out += "\nCounterfactual over a scratch copy \u2014 the working tree was not touched.\n";
  out += fmt::format("Patched files: {}\n", joinWith(c.PatchFiles, ", "));
  // This tests the counterfactual's own flag, which is separate from the one on the report.
  if (!c.ConstraintsDeclared) out += "No constraints are declared, so the patch can breach nothing declared.\n";
  renderBucket(out, "NEW \u2014 this patch WOULD introduce", c.New);
  renderBucket(out, "RESOLVED \u2014 this patch would clear", c.Resolved);
  // Unchanged findings are only counted here, so two of them give "2 (present before and after)";
  // their titles appear in the JSON form.
  if (!c.Unchanged.empty()) {
    out += fmt::format("\nUnchanged constraint findings: {} (present before and after).\n", c.Unchanged.size());
  } else {
    out += "\nUnchanged constraint findings: none.\n";
  }
}

}  // namespace

// The writer appends to out as the calls are made, so their order is the key order of the
// document.
base::Result<std::string> JSON(const Report& report) {
  std::string out;
  base::JsonWriter w(out, base::JsonStyle::Indented);
  w.begin_object();
  w.field("repo", report.Repo);
  w.key("snapshot");
  writeSnapshotInfo(w, report.Snapshot);
  w.field("constraints_declared", report.ConstraintsDeclared);
  w.key("targets");
  // Unset targets become null and a set but empty list becomes [], two states that the text form
  // does not tell apart.
  if (report.Targets) {
    w.begin_array();
    for (const TargetReport& t : *report.Targets) writeTarget(w, t);
    w.end_array();
  } else {
    w.null();
  }
  if (report.Counterfactual) {
    w.key("counterfactual");
    writeCounterfactual(w, *report.Counterfactual);
  }
  w.end_object();
  // None of the writes above is checked on its own; a writer error surfaces here, and out is
  // returned only when there was none.
  if (!w.ok()) return w.error();
  return out;
}

// Unlike JSON, this returns a plain string with no error value. The sections come in a fixed
// order, and unset targets or an unset counterfactual add nothing.
std::string Render(const Report& report) {
  std::string out;
  out += fmt::format("Plan report for {}\n", report.Repo);
  renderSnapshotInfo(out, report.Snapshot);
  out += "\n";
  if (!report.ConstraintsDeclared) {
    out += "No constraint components are declared for this repository \u2014 no rule governs these targets.\n";
  }
  if (report.Targets) {
    for (const TargetReport& t : *report.Targets) renderTarget(out, t, report.ConstraintsDeclared);
  }
  if (report.Counterfactual) renderCounterfactual(out, *report.Counterfactual);
  out += "\nA report, never a gate: these verdicts are for the caller to weigh before editing.\n";
  return out;
}

}  // namespace tarvo::plan
