/*
 * Turns a finished verdict into a readable report and into short strings that can be compared
 * between runs. Render owns one string and hands it by reference to the block writers, so the
 * order of its calls is the order of the report, and blocks with nothing to say append nothing.
 * The verdict is only read. The finding lists in this file all pass through writeFindings, which
 * adds a detail line and asks writeFrame for the source line and its carets. The status decides
 * the headline and also whether failures are worded as graded.
 */
#include "pkg/check/render.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/utf8.h"
#include "internal/config/config.h"
#include "pkg/check/census.h"
#include "pkg/check/ledger.h"
#include "pkg/check/package_metrics.h"
#include "pkg/check/render_blocks.h"
#include "pkg/check/sources.h"
#include "pkg/check/verdict.h"

namespace tarvo::check {

namespace {

// Expects a value that is not finite: fixed2 and fixed0 format finite numbers themselves, and one
// passed here would come out as an infinity. NaN has to be tested first, because x > 0 is false
// for it and it would print as "-Inf".
std::string renderSpecialNumber(double x) {
  if (std::isnan(x)) return "NaN";
  return x > 0 ? "+Inf" : "-Inf";
}

// The separator goes before each part but the first, so an empty list gives "" and a single part
// comes back unchanged.
std::string renderJoin(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// Under these two statuses no grade was given, so renderFailures drops its wording about failing.
bool renderNotGraded(std::string_view status) { return status == kIncomparable || status == kUsageError; }

// Breaches that are not fatal still show as "warn" lines in writeBreaches but do not raise the
// count in the FAIL headline.
int64_t renderFatalBreaches(const Verdict& v) {
  return std::count_if(v.Breaches.begin(), v.Breaches.end(), [](const Breach& b) { return b.Fatal; });
}

// Picks one headline for a clean status, and the order of the tests matters. Failures present
// under a clean status come first, worded as reported and not failed; then advisories under a
// policy that enforces nothing; then the general PASS phrases. Testing for content earlier would
// hide the first two cases behind a general phrase.
void renderCleanHeadline(std::string& out, const Verdict& v) {
  const bool partial = v.Status == kPartialClean;
  const std::string_view label = partial ? "PASS (partial verdict)" : "PASS";
  const std::string_view phrase =
      partial ? "no structural regression in the graded intersection" : "no structural regression";
  const std::string_view warn_label = partial ? "PASS (partial verdict, --warn-only)" : "PASS (--warn-only)";
  if (!v.Failures.empty()) {
    out += fmt::format("{} — {} reported, not failed.\n", warn_label,
                       plural(static_cast<long long>(v.Failures.size()), "structural regression",
                              "structural regressions"));
    return;
  }
  if (!v.Policy.Enforcing() && !v.Advisories.empty()) {
    out += fmt::format("{} — {} reported, nothing enforced: no policy set.\n", label,
                       plural(static_cast<long long>(v.Advisories.size()), "new finding", "new findings"));
    return;
  }
  const bool has_content = !v.Advisories.empty() || !v.Suppressed.empty() || !v.Exempted.empty() ||
                           !v.Silenced.empty() || !v.Undeclared.empty() || !v.Declared.empty() ||
                           !v.Unattributed.empty() || v.EdgesAdded > 0 || v.FactsAdded > 0 ||
                           v.FactsRemoved > 0;
  if (has_content) {
    out += fmt::format("{} — {}.\n", label, phrase);
  } else if (partial) {
    out += fmt::format("{} — no architectural change in the graded intersection.\n", label);
  } else {
    out += "PASS — no architectural change.\n";
  }
}

// A status that matches none of the branches appends nothing, and the report then starts with the
// next block.
void renderHeadline(std::string& out, const Verdict& v) {
  const std::string_view status = v.Status;
  if (status == kUsageError) {
    out += "ERROR — the gate could not run.\n";
  } else if (status == kIncomparable) {
    out += "DECLINED — refusing to grade: the baseline is not comparable to the current snapshot.\n";
    out += "This is NOT a statement about your change. The delta below would describe how the two\n"
           "snapshots were produced, not what you edited.\n";
  } else if (status == kRegression || status == kPartialRegression) {
    // Failing findings and fatal threshold breaches are added into one number: 2 failures and 1
    // fatal breach read as "3 structural regressions introduced".
    const long long n = static_cast<long long>(v.Failures.size()) + renderFatalBreaches(v);
    out += fmt::format("{} — {} introduced.\n", status == kPartialRegression ? "FAIL (partial verdict)" : "FAIL",
                       plural(n, "structural regression", "structural regressions"));
  } else if (status == kClean || status == kPartialClean) {
    renderCleanHeadline(out, v);
  }
}

// One list, three possible titles. The ungraded case is tested before warn-only, so a declined run
// is not described as one that would fail.
void renderFailures(std::string& out, const Verdict& v) {
  if (v.Failures.empty()) return;
  const bool not_graded = renderNotGraded(v.Status);
  std::string_view title = "Regressions (fail)";
  if (not_graded) {
    title = "Findings in this delta (NOT graded — see above)";
  } else if (v.Policy.WarnOnly) {
    title = "Regressions (would fail; --warn-only)";
  }
  out += fmt::format("\n{}:\n", title);
  writeFindings(out, v, v.Failures);
  if (!not_graded) {
    out += fmt::format("\nPolicy: fail on new findings from [{}] at confidence >= {}.\n",
                       renderJoin(v.Policy.FailExplainers, ", "), fixed2(v.Policy.minConfidence()));
  }
}

// Explains why the advisories just listed did not fail the run. If the policy names explainers,
// the text depends on which side of the confidence floor the findings lie; if not, it depends on
// whether a threshold is set, since a measurement could then still fail the run.
void advisoryNote(std::string& out, const std::vector<facts::Insight>& advisories, const Policy& policy) {
  const double floor = policy.minConfidence();
  if (!policy.FailExplainers.empty()) {
    bool below = false;
    bool at = false;
    // The conditional yields a reference to one of the two flags, so each finding sets exactly
    // one. The comparison uses the full value, not the two printed decimals: with a floor of 0.80,
    // a confidence of 0.798 prints as "0.80" and still counts as below.
    for (const facts::Insight& in : advisories) (in.confidence < floor ? below : at) = true;
    const std::string explainers = renderJoin(policy.FailExplainers, ", ");
    if (below && at) {
      out += fmt::format(
          "\nMixed: the ones under {} are candidates to verify, not verdicts. The rest met the\n"
          "floor and were not failed because their explainer is outside [{}].\n",
          fixed2(floor), explainers);
    } else if (at) {
      out += fmt::format(
          "\nThese met the {} confidence floor. They did not fail the build because their\n"
          "explainer is outside [{}] — add it to --fail-on to enforce them.\n",
          fixed2(floor), explainers);
    } else if (below) {
      out += fmt::format("\nConfidence < {} is a candidate to verify, not a verdict.\n", fixed2(floor));
    }
    return;
  }
  // The number comes from the list itself, so the hint about the help text follows any change to
  // it.
  const size_t n = config::DefaultExplainers().size();
  if (!policy.Thresholds.empty()) {
    out += "\nNo --fail-on policy is set, so no FINDING could fail this run — only the threshold\n"
           "above grades it. These are reported for you to judge; enforce the ones you want\n";
    out += fmt::format("enforced: --fail-on=layers (`tarvo check --help` lists all {}).\n", n);
  } else {
    out += "\nNo --fail-on policy is set, so nothing in this run could fail the build. These are\n"
           "reported for you to judge. Enforce the ones you want enforced: --fail-on=layers\n";
    out += fmt::format("(`tarvo check --help` lists all {}).\n", n);
  }
}

void renderAdvisories(std::string& out, const Verdict& v) {
  if (v.Advisories.empty()) return;
  out += v.Policy.FailExplainers.empty() ? "\nNew findings (reported — no failure policy set):\n"
                                         : "\nNew findings (advisory — below the failure policy):\n";
  writeFindings(out, v, v.Advisories);
  // The note has to come last, because words such as "These" and "The rest" point at the findings
  // written just before it.
  advisoryNote(out, v.Advisories, v.Policy);
}

// A counted section: the heading (with the count in its first "{}") and the
// findings, when there are any.
void renderSection(std::string& out, const Verdict& v, std::string_view heading,
                   const std::vector<facts::Insight>& findings) {
  if (findings.empty()) return;
  // The heading is a parameter, so fmt cannot check it at compile time and fmt::runtime is needed.
  // A malformed heading throws fmt::format_error, and only once its section has findings to print;
  // a literal brace in a heading must be doubled.
  out += fmt::format(fmt::runtime(heading), findings.size());
  writeFindings(out, v, findings);
}

}  // namespace

std::string fixed2(double x) { return std::isfinite(x) ? fmt::format("{:.2f}", x) : renderSpecialNumber(x); }

std::string fixed0(double x) { return std::isfinite(x) ? fmt::format("{:.0f}", x) : renderSpecialNumber(x); }

std::string oneLine(std::string_view text) {
  std::string out;
  // Splitting and joining again folds line breaks, tabs and runs of blanks, so a title such as
  // "a\n  b" becomes "a b" and cannot break the one-line layout.
  for (std::string_view word : base::split_space_fields(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return base::printable_text(out);
}

std::string repoRelative(std::string_view path) {
  const size_t slash = path.find('/');
  if (slash == std::string_view::npos) return std::string(path);
  struct stat st {};
  // stat needs a terminated string, which a string_view does not promise, hence the copy. The
  // answer depends on where the process runs: "app/src/x.go" stays whole if it exists from there
  // and becomes "src/x.go" if not. Any stat failure counts as absent, a denied permission
  // included.
  if (::stat(std::string(path).c_str(), &st) == 0) return std::string(path);
  return std::string(path.substr(slash + 1));
}

// Columns are 1-based byte positions and the end is exclusive. For the line "\tfoo(x);" with
// column 2 and end_column 5 on the same line, the result is one tab and three carets, which fall
// under "foo".
std::string underline(std::string_view source_line, const facts::Evidence& e) {
  const int64_t len = static_cast<int64_t>(source_line.size());
  const int64_t column = e.column;
  if (column <= 0 || column > len + 1) return "";
  // Carets run to the end of the line unless the span closes here at a later column, so a span
  // that continues on further lines is marked to the end of this one. The clamp to len + 1 keeps
  // carets from running past the text.
  int64_t end = len + 1;
  if (e.line >= e.end_line && e.end_column > column) end = std::min<int64_t>(e.end_column, len + 1);
  std::string out;
  out.reserve(static_cast<size_t>(end - 1));
  for (int64_t i = 0; i < column - 1; ++i) out += source_line[static_cast<size_t>(i)] == '\t' ? '\t' : ' ';
  out.append(static_cast<size_t>(end - column), '^');
  return out;
}

void writeFrame(std::string& out, const Verdict& v, const facts::Evidence& e) {
  if (e.line <= 0 || e.file.empty()) return;
  const std::optional<std::string> content = frameSource(v, e.file.view());
  if (!content) return;
  std::string_view rest = *content;
  std::string_view line;
  for (int32_t n = 1;; ++n) {
    const size_t nl = rest.find('\n');
    if (n == e.line) {
      line = rest.substr(0, nl);
      break;
    }
    if (nl == std::string_view::npos) return;  // fewer lines than the evidence names
    rest.remove_prefix(nl + 1);
  }
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  out += fmt::format("      {}:{}\n      {}\n", base::printable_text(e.file.view()), e.line,
                     base::printable_text(line, true));
  const std::string marks = underline(line, e);
  if (!marks.empty()) out += fmt::format("      {}\n", marks);
}

void writeFindings(std::string& out, const Verdict& v, const std::vector<facts::Insight>& findings) {
  for (const facts::Insight& in : findings) {
    out += fmt::format("  - [{}] {} — {}\n", in.source.empty() ? "unknown" : in.source, fixed2(in.confidence),
                       oneLine(in.title));
    if (!in.evidence) continue;
    // Items are tried in order until one has a detail that is not blank. That item alone supplies
    // the detail and the frame; if its frame cannot be drawn, no later item is tried.
    for (const facts::Evidence& e : *in.evidence) {
      const std::string_view detail = base::trim_space(e.detail.view());
      if (detail.empty()) continue;
      out += fmt::format("      {}\n", oneLine(detail));
      writeFrame(out, v, e);
      break;
    }
  }
}

// Some blocks refer to earlier ones, so their order is part of the meaning: the ungraded title in
// renderFailures says "see above" of the headline, and the note in renderAdvisories speaks of "the
// threshold above", which writeBreaches prints.
std::string Render(const Verdict& v) {
  std::string out;
  renderHeadline(out, v);
  if (v.Census) {
    out += Line(v.Census.get());
    out += '\n';
  }
  // The line may be empty, and the test keeps that from leaving a stray blank line.
  if (std::string law = LawLine(v.Law.get()); !law.empty()) {
    out += law;
    out += '\n';
  }
  writeIntersection(out, v);
  writeComparability(out, v);
  writeBreaches(out, v);
  renderFailures(out, v);
  renderAdvisories(out, v);
  if (!v.Descriptive.empty()) {
    out += "\nDescriptive (never graded) — what the change declared or renamed, not a problem:\n";
    writeFindings(out, v, v.Descriptive);
  }
  renderSection(out, v, "\nSuppressed ({}) — excused by .tarvo/suppressions.yaml, never failed:\n", v.Suppressed);
  renderSection(out, v,
                "\nExempted by declaration ({}) — carve-outs the rules themselves declare, never failed:\n",
                v.Exempted);
  renderSection(out, v, "\nResolved by this change ({}):\n", v.Resolved);
  renderSection(out, v,
                "\nNo longer verdicted ({}) — the code these breaches named is still measured and\n"
                "no longer selected by the component its rule binds. The rule lost its subject;\n"
                "nothing was fixed:\n",
                v.Silenced);
  renderSection(out, v,
                "\nNewly declared ({}) — a rule this change declares, re-forms or un-exempts\n"
                "reports these on code the change did not touch. The baseline the rule starts\n"
                "from, not regressions the change made:\n",
                v.Declared);
  renderSection(out, v,
                "\nNo longer declared ({}) — the rule that reported these was deleted, re-formed\n"
                "under the same id, or carved out by an exemption. The breaching code is\n"
                "unchanged; the law stopped asking:\n",
                v.Undeclared);
  renderSection(out, v,
                "\nNot attributable to this change ({}) — the repository these breaches were\n"
                "measured in is absent from this snapshot, or the baseline carried the finding\n"
                "without the declaration that produced it. Nothing here was compared; whether\n"
                "the code was fixed is not something these two snapshots can say:\n",
                v.Unattributed);
  writeGuidance(out, v);
  writeReviewers(out, v);
  writePackageMetrics(out, v);
  writeAlteredFindings(out, v);
  if (!v.Incidental.empty()) {
    out += fmt::format(
        "\nIncidental shifts ({}) — findings that moved with no structural cause in this\n"
        "change (a drifting statistical threshold or a re-ranked list). Never graded.\n",
        v.Incidental.size());
  }
  writeWhatChanged(out, v);
  return out;
}

std::string Detail(const Verdict& v) { return v.Diff ? v.Diff->RenderCompact() : std::string(); }

std::string DeclineReason(const Verdict& v) {
  if (v.Status != kIncomparable || v.BlockingKinds.empty()) return "";
  std::vector<std::string> parts;
  for (const diff::WarningKind& kind : v.BlockingKinds) {
    const std::string_view description = KindDescription(kind);
    // A kind without a description stands alone, without empty parentheses. The order of
    // BlockingKinds is kept here, unlike in DeclineKey.
    parts.push_back(description.empty() ? kind : fmt::format("{} ({})", kind, description));
  }
  return renderJoin(parts, "; ");
}

std::string DeclineKey(const Verdict& v) {
  if (v.Status != kIncomparable || v.BlockingKinds.empty()) return "";
  std::vector<std::string> kinds(v.BlockingKinds.begin(), v.BlockingKinds.end());
  // Sorting a copy makes the key independent of the order in which the kinds were recorded, so two
  // declines for the same kinds compare equal.
  std::sort(kinds.begin(), kinds.end());
  return renderJoin(kinds, ",");
}

std::string ReportKey(const Verdict& v) {
  if (v.Status == kIncomparable) return DeclineKey(v);
  const std::vector<facts::Insight> taken = v.Status == kRegression ? v.Failures : UnenforcedAtFloor(v);
  if (taken.empty()) return "";
  std::vector<std::string> parts;
  parts.reserve(taken.size());
  for (const facts::Insight& in : taken) parts.push_back(in.source + ":" + in.title);
  // Sorting removes the effect of finding order: b:Y and a:X give "<status>|a:X,b:Y" whichever
  // comes first. The status in front keeps equal findings under another status from sharing a key.
  std::sort(parts.begin(), parts.end());
  return v.Status + "|" + renderJoin(parts, ",");
}

std::vector<facts::Insight> UnenforcedAtFloor(const Verdict& v) {
  const double floor = v.Policy.minConfidence();
  std::vector<facts::Insight> out;
  for (const facts::Insight& in : v.Advisories) {
    if (in.confidence >= floor) out.push_back(in);
  }
  return out;
}

}  // namespace tarvo::check
