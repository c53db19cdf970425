// The mining report: the would-be declaration of each candidate as YAML, the
// text report a person reads and the JSON lines a tool reads.
#include <fmt/format.h>

#include <string>

#include "internal/base/format.h"
#include "internal/base/json_writer.h"
#include "internal/mining/mining.h"
#include "internal/mining/scope.h"

namespace tarvo::mining {

namespace {

// Printable ASCII needs no escape but for the quote and the backslash; any
// other text takes the general quoting.
void reportAppendQuoted(std::string& out, std::string_view value) {
  // Scans the whole value before writing anything, since the general quoting must take it from the
  // start. Bytes from 0x80 up fail one test or the other, whether char is signed or not.
  for (const char ch : value) {
    if (ch < 0x20 || ch > 0x7e) {
      out += base::quote(value);
      return;
    }
  }
  out += '"';
  size_t from = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '"' && value[i] != '\\') continue;
    out.append(value.substr(from, i - from));
    out += '\\';
    // The escaped character itself starts the next run: for a"b the loop writes a and a backslash,
    // and the final append writes the quote and b.
    from = i;
  }
  out.append(value.substr(from));
  out += '"';
}

// The prefix carries the indentation and the key and is written as it stands; only the value is
// quoted.
void reportYamlLine(std::string& out, std::string_view prefix, std::string_view value) {
  out += prefix;
  reportAppendQuoted(out, value);
  out += '\n';
}

// Gives "name (file), name", leaving out the brackets where no file is known.
void reportExceptionList(std::string& out, const std::vector<Exception>& exceptions) {
  for (size_t i = 0; i < exceptions.size(); ++i) {
    if (i > 0) out += ", ";
    out += exceptions[i].Name;
    if (!exceptions[i].File.empty()) {
      out += " (";
      out += exceptions[i].File;
      out += ')';
    }
  }
}

}  // namespace

// The quoting of Go-style %q: every scalar a double-quoted YAML string, which
// a YAML reader decodes back to the same text.
std::string yamlQuote(std::string_view text) { return base::quote(text); }

namespace {

// One renderer for declared components and rules and mined ones: both
// carry the keys read here under the same names.
template <class Component, class Rule>
void reportRenderYAML(std::string& out, const std::vector<Component>& components, const Rule& rule,
                      std::string_view because) {
  out += "components:\n";
  for (const Component& c : components) {
    reportYamlLine(out, "  - name: ", c.name);
    // Empty service and kind are left out rather than written as empty strings.
    if (!c.service.empty()) reportYamlLine(out, "    service: ", c.service);
    if (!c.kind.empty()) reportYamlLine(out, "    kind: ", c.kind);
    out += "    match:\n";
    for (const std::string& m : c.match) reportYamlLine(out, "      - ", m);
  }
  out += "rules:\n";
  reportYamlLine(out, "  - id: ", rule.id);
  // The first non-empty field among require, require_name, require_defines, forbid and allow picks
  // the form, and only that form's keys are written. A naming candidate sets require_name and a
  // prop candidate sets require, so a rule should fill just one of them.
  if (!rule.require.empty()) {
    reportYamlLine(out, "    require: ", rule.require);
    if (rule.when_prop_contains) {
      out += "    when_prop_contains:\n";
      reportYamlLine(out, "      prop: ", rule.when_prop_contains->prop);
      reportYamlLine(out, "      value: ", rule.when_prop_contains->value);
    }
    out += "    must_prop_contain:\n";
    // A rule without this condition falls back to a default PropMatch, so both keys are still
    // printed.
    const intent::PropMatch must = rule.must_prop_contain.value_or(intent::PropMatch{});
    reportYamlLine(out, "      prop: ", must.prop);
    reportYamlLine(out, "      value: ", must.value);
  } else if (!rule.require_name.empty()) {
    reportYamlLine(out, "    require_name: ", rule.require_name);
    reportYamlLine(out, "    pattern: ", rule.pattern);
  } else if (!rule.require_defines.empty()) {
    reportYamlLine(out, "    require_defines: ", rule.require_defines);
    reportYamlLine(out, "    method: ", rule.method);
  } else if (!rule.forbid.empty()) {
    reportYamlLine(out, "    forbid: ", rule.forbid);
    reportYamlLine(out, "    to: ", rule.to);
    reportYamlLine(out, "    via: ", rule.via);
  } else if (!rule.allow.empty()) {
    reportYamlLine(out, "    allow: ", rule.allow);
    out += "    only:\n";
    for (const std::string& o : rule.only) reportYamlLine(out, "      - ", o);
    reportYamlLine(out, "    via: ", rule.via);
  }
  // Written for every form, after the keys that belong to it.
  reportYamlLine(out, "    mode: ", rule.mode);
  reportYamlLine(out, "    because: ", because);
}

// A candidate's declaration into a buffer the writers reuse, its rationale
// built in another.
void reportCandidateYAML(std::string& out, const Candidate& c) {
  // Keeps its capacity from one candidate to the next, with one buffer per thread. It has to be
  // cleared first because the rationale is appended to it.
  thread_local std::string because;
  because.clear();
  appendMinedBecause(because, c.Statement, c.Exceptions);
  reportRenderYAML(out, c.Components, c.Rule, because);
}

}  // namespace

// Uses the rationale the rule already carries, where a mined candidate has its own built from its
// statement and exceptions.
std::string renderDeclarationYAML(const std::vector<intent::ConstraintComponent>& components,
                                  const intent::ConstraintRule& rule) {
  std::string out;
  reportRenderYAML(out, components, rule, rule.because);
  return out;
}

std::string Candidate::Because() const { return minedBecause(Statement, Exceptions); }

std::string Candidate::YAML() const {
  std::string out;
  reportCandidateYAML(out, *this);
  return out;
}

// Gathers the whole report in one string and hands it to the sink in a single write.
void Report::WriteText(base::ByteSink& out, int64_t top) const {
  std::string b;
  const int64_t total = static_cast<int64_t>(Candidates.size());
  fmt::format_to(std::back_inserter(b),
                 "Mined {} candidate constraints over {} facts — proposals for operator review, never "
                 "self-adopting law.\n",
                 total, FactCount);
  fmt::format_to(std::back_inserter(b),
                 "Thresholds: support >= {}, confidence >= {:.2f}, exceptions <= {} per candidate. Ranked by "
                 "confidence x support.\n",
                 Config.MinSupport, Config.MinConfidence, Config.MaxExceptions);
  // A top of zero or less, or one at or above the total, prints everything. With 25 candidates and
  // a top of 10, ten are printed and the closing line speaks of 15 more.
  const int64_t printed = top > 0 && top < total ? top : total;
  std::string rendered;
  for (int64_t r = 0; r < printed; ++r) {
    // The rank printed is just the position plus one, so Candidates must already be in ranked
    // order.
    const Candidate& c = Candidates[r];
    // The padding keeps the columns aligned: a denominator of 20 is followed by four spaces of
    // fill, and ranks below 100 are indented to three places.
    fmt::format_to(std::back_inserter(b), "\n{:3d}. {:.3f} x {:<6d} [{}", r + 1, c.Confidence, c.Denominator,
                   c.Family);
    if (!c.Kind.empty()) {
      b += ' ';
      b += c.Kind;
    }
    b += "] ";
    b += c.Statement;
    b += '\n';
    if (c.Exceptions.empty()) {
      b += "     exceptions: none in the mined snapshot\n";
    } else {
      fmt::format_to(std::back_inserter(b), "     exceptions ({}): ", c.Exceptions.size());
      reportExceptionList(b, c.Exceptions);
      b += '\n';
    }
    b += "     would-be rule (adopt by hand: copy into tarvo/constraints/, rewrite because:, review mode):\n";
    rendered.clear();
    // Appends, so rendered is cleared first; it lives outside the loop to reuse its storage.
    reportCandidateYAML(rendered, c);
    std::string_view yaml = rendered;
    while (!yaml.empty() && yaml.back() == '\n') yaml.remove_suffix(1);
    // Splitting at line feeds: an empty text is one empty line.
    while (true) {
      // On the last line nl is npos, so substr takes all that is left, and the loop ends only
      // after that line is written.
      const size_t nl = yaml.find('\n');
      b += "       ";
      b += yaml.substr(0, nl);
      b += '\n';
      if (nl == std::string_view::npos) break;
      yaml.remove_prefix(nl + 1);
    }
  }
  if (printed < total) {
    fmt::format_to(std::back_inserter(b),
                   "\n... and {} more candidates below rank {} — raise --top or read the --jsonl artifact.\n",
                   total - printed, printed);
  }
  b += "\nSuppressed below the floors (counted, never silent):\n";
  int64_t tautological = 0;
  for (const SuppressedCount& s : Suppressed) {
    // The colon is joined to the family before formatting, so that it counts toward the 17 columns
    // and the padding falls after it.
    fmt::format_to(std::back_inserter(b),
                   "  {:<17} {} would-be candidates under the support floor of {}; {} over the exception ceiling "
                   "of {}; {} tautological\n",
                   s.Family + ":", s.BelowSupportFloor, Config.MinSupport, s.OverExceptionCeiling,
                   Config.MaxExceptions, s.Tautological);
    // Summed over the families, so the hint about the flag appears only when something was held
    // back.
    tautological += s.Tautological;
  }
  if (tautological > 0) {
    fmt::format_to(std::back_inserter(b),
                   "{} tautological candidate(s) suppressed — the statement holds by construction; "
                   "--include-tautologies prints them\n",
                   tautological);
  }
  (void)out.Write(b);
}

// Writes one header line, then every candidate regardless of any top limit, then one line per
// suppressed family. The first error ends the output and is returned, so lines already written
// stay in the sink.
base::Status Report::WriteJSONL(base::ByteSink& out) const {
  std::string line;
  std::string yaml;
  // Checks the JSON writer before touching the sink, so a line that failed to build is not
  // written. The line feed is added here, after the object is closed.
  auto flush = [&](base::JsonWriter& w) -> base::Status {
    if (!w.ok()) return w.error();
    line += '\n';
    return out.Write(line);
  };
  {
    // The writer builds into this shared buffer, so each record clears it before making a new
    // writer.
    line.clear();
    base::JsonWriter w(line);
    w.begin_object();
    w.key("candidates");
    w.integer(static_cast<int64_t>(Candidates.size()));
    w.key("fact_count");
    w.integer(FactCount);
    w.key("max_exceptions");
    w.integer(Config.MaxExceptions);
    w.key("min_confidence");
    w.number(Config.MinConfidence);
    w.key("min_support");
    w.integer(Config.MinSupport);
    // The type stands last in the header but first in the lines that follow, so a reader should
    // look it up by key rather than by position.
    w.field("type", "mining-report");
    w.end_object();
    if (auto st = flush(w); !st.ok()) return st;
  }
  for (size_t i = 0; i < Candidates.size(); ++i) {
    const Candidate& c = Candidates[i];
    line.clear();
    base::JsonWriter w(line);
    w.begin_object();
    w.field("type", "candidate");
    w.key("rank");
    // Counts from 1, so a rank here names the same candidate as in the text report.
    w.integer(static_cast<int64_t>(i + 1));
    w.field("family", c.Family);
    if (!c.Kind.empty()) w.field("kind", c.Kind);
    if (!c.Service.empty()) w.field("service", c.Service);
    w.field("identity", c.Identity);
    w.field("statement", c.Statement);
    w.key("numerator");
    w.integer(c.Numerator);
    w.key("denominator");
    w.integer(c.Denominator);
    w.key("confidence");
    w.number(c.Confidence);
    w.key("exceptions");
    // This key is present on every candidate, as null when there are no exceptions, whereas
    // witnesses below are left out entirely when there are none.
    if (c.Exceptions.empty()) {
      w.null();
    } else {
      w.begin_array();
      for (const Exception& e : c.Exceptions) {
        w.begin_object();
        w.field("name", e.Name);
        if (!e.File.empty()) w.field("file", e.File);
        if (!e.Detail.empty()) w.field("detail", e.Detail);
        w.end_object();
      }
      w.end_array();
    }
    if (!c.Witnesses.empty()) {
      w.key("witnesses");
      w.begin_array();
      for (const Witness& x : c.Witnesses) {
        w.begin_object();
        w.field("name", x.Name);
        if (!x.File.empty()) w.field("file", x.File);
        if (!x.Target.empty()) w.field("target", x.Target);
        w.end_object();
      }
      w.end_array();
    }
    yaml.clear();
    // The same rendering the text report indents, carried here as one JSON string with its line
    // feeds escaped.
    reportCandidateYAML(yaml, c);
    w.field("yaml", yaml);
    w.end_object();
    if (auto st = flush(w); !st.ok()) return st;
  }
  // Families with nothing suppressed get a line too, with zero counts.
  for (const SuppressedCount& s : Suppressed) {
    line.clear();
    base::JsonWriter w(line);
    w.begin_object();
    w.field("type", "suppressed");
    w.field("family", s.Family);
    w.key("below_support_floor");
    w.integer(s.BelowSupportFloor);
    w.key("over_exception_ceiling");
    w.integer(s.OverExceptionCeiling);
    w.key("tautological");
    w.integer(s.Tautological);
    w.end_object();
    if (auto st = flush(w); !st.ok()) return st;
  }
  return {};
}

}  // namespace tarvo::mining
