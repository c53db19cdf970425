// The two Markdown forms of a diff. Both are pure functions of the diff and
// render its lists in the order they are stored; only the fact kinds of the
// tally and the prop keys of a changed fact are sorted here.
#include <fmt/format.h>

#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/format.h"
#include "internal/diff/diff.h"

namespace tarvo::diff {
namespace {

// Caps the edge and fact lists, which only the compact form prints. New, resolved and incidental
// findings are printed without a cap.
constexpr size_t kRenderListLimit = 25;
// Applies to the altered findings in both forms.
constexpr size_t kRenderAlteredLimit = 10;
// Counts evidence items per finding, not per document.
constexpr size_t kRenderEvidenceLimit = 8;

constexpr std::string_view kRenderDash = "—";

// Every name and text a snapshot carries reaches the document through the
// printable form, so none can start a line (a heading, a CI workflow
// command) or move a terminal's cursor.
std::string sourceOrDash(std::string_view source) {
  // Also used for the two generation times, so a missing one still leaves a visible mark in its
  // sentence.
  return source.empty() ? std::string(kRenderDash) : base::printable_text(source);
}

// "%.2f" of a confidence; a value with no digits reads NaN, +Inf or -Inf.
std::string renderConfidence(double c) {
  // A confidence of 0.857 reads 0.86. The finite check comes first because fmt would write the
  // other values in lowercase, as nan and inf.
  return std::isfinite(c) ? fmt::format("{:.2f}", c) : base::format_float_v(c);
}

// The limit must be the one the caller's loop stopped at, or the count is wrong: 26 items with a
// limit of 25 leave "1 more". The early return also keeps the unsigned subtraction from wrapping
// around when the list is shorter than the limit.
void writeOverflow(std::string& out, std::string_view indent, size_t total, size_t limit) {
  if (total <= limit) return;
  fmt::format_to(std::back_inserter(out), "{}- … and {} more (output_mode='full' for all)\n", indent, total - limit);
}

// Line breaks become blanks and "|" becomes "\|", so a title stays safe
// inside a Markdown bullet or table cell.
std::string oneLine(std::string_view text) {
  // The text is put on one line first and escaped after that, so "a|b", a line break and "c" come
  // out as "a\|b c".
  std::string out;
  for (char c : base::printable_line(text)) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

// fact, symbol and file where present, then " — " and the detail; the
// detail alone when the others are all empty.
std::string formatEvidence(const facts::Evidence& e) {
  std::string out;
  // A blank is added only when something was already written, so an empty part leaves neither a
  // leading nor a double blank. Symbol and file without a fact read "Run a.go".
  for (const facts::Str* part : {&e.fact, &e.symbol, &e.file}) {
    if (part->empty()) continue;
    if (!out.empty()) out += ' ';
    out += std::string_view(*part);
  }
  if (!e.detail.empty()) {
    if (!out.empty()) out += " — ";
    out += std::string_view(e.detail);
  }
  // Cleaning the joined text covers all four fields in one pass. The item's line and column are
  // not part of it, and an item with no text gives an empty string.
  return base::printable_line(out);
}

// One line per prop whose text differs between the two sides, in key order.
// Values are compared by their "%v" text, so the integer 1 and the real 1.0
// count as equal.
std::vector<std::string> changedProps(const Fact& before, const Fact& after) {
  std::vector<std::string> lines;
  // A fact without props may hold a null pointer or an empty map; both are treated as having none,
  // and the pointers are read only after these checks.
  const facts::ValueMap* b = before.props.get();
  const facts::ValueMap* a = after.props.get();
  const bool hasBefore = b != nullptr && !b->empty();
  const bool hasAfter = a != nullptr && !a->empty();
  if (!hasBefore && !hasAfter) return lines;
  // Merges the keys of both sides, with the value before first and the value after second; a null
  // pointer means that side lacks the key. The map's order gives the key order of the output.
  // Views and pointers refer into the two facts, so nothing here may outlive or change them.
  std::map<std::string_view, std::pair<const base::Value*, const base::Value*>> keys;
  if (hasBefore) {
    for (const auto& [k, v] : *b) keys[std::string_view(k)].first = &v;
  }
  if (hasAfter) {
    for (const auto& [k, v] : *a) keys[std::string_view(k)].second = &v;
  }
  for (const auto& [raw_key, pair] : keys) {
    const std::string key = base::printable_text(raw_key);
    const auto [was, now] = pair;
    // At least one pointer is set, since each key came from one of the sides. A key that is
    // present with a null value is not unset: it goes through format_value and prints as <nil>.
    if (was == nullptr) {
      lines.push_back(fmt::format("{}: (unset) → {}", key, base::printable_line(base::format_value(*now))));
    } else if (now == nullptr) {
      lines.push_back(fmt::format("{}: {} → (unset)", key, base::printable_line(base::format_value(*was))));
    } else {
      // The raw texts are compared and cleaned only for printing, so a difference that cleaning
      // would hide still produces a line.
      std::string wasText = base::format_value(*was);
      std::string nowText = base::format_value(*now);
      if (wasText != nowText) {
        lines.push_back(
            fmt::format("{}: {} → {}", key, base::printable_line(wasText), base::printable_line(nowText)));
      }
    }
  }
  return lines;
}

// Shared by the fact lists and the changed facts. The repository is not printed, and a line number
// of 0 is printed as it is.
void writeFactLine(std::string& out, const Fact& f) {
  fmt::format_to(std::back_inserter(out), "- {} {} ({}:{})\n", base::printable_text(f.kind),
                 base::printable_text(f.name), base::printable_text(f.file), f.line);
}

// Both forms call this before they test for an empty diff, so the times and warnings show even
// when nothing changed. One known time is enough for the sentence; the other then reads as a dash.
void writeProvenance(std::string& out, const SnapshotDiff& d) {
  if (!d.BaselineGeneratedAt.empty() || !d.CurrentGeneratedAt.empty()) {
    fmt::format_to(std::back_inserter(out), "_Baseline {} → current {}._\n\n", sourceOrDash(d.BaselineGeneratedAt),
                   sourceOrDash(d.CurrentGeneratedAt));
  }
  const auto& warnings = d.Comparability.Warnings;
  if (warnings.empty()) return;
  out += "> ⚠️ **Comparability warnings** — read before trusting the delta:\n";
  for (const std::string& w : warnings) fmt::format_to(std::back_inserter(out), ">  - {}\n", base::printable_line(w));
  // The blank line ends the block quote; without it Markdown could draw following text into the
  // quote.
  out += '\n';
}

// Unlike the regressions, this section vanishes altogether when it has nothing to list.
void writeResolvedFindings(std::string& out, const SnapshotDiff& d) {
  if (d.FindingsResolved.empty()) return;
  fmt::format_to(std::back_inserter(out), "## Improvements — findings resolved ({})\n\n", d.FindingsResolved.size());
  for (const Insight& in : d.FindingsResolved) {
    fmt::format_to(std::back_inserter(out), "- [{}] {}\n", sourceOrDash(in.source), oneLine(in.title));
  }
  out += '\n';
}

void writeAlteredFindings(std::string& out, const SnapshotDiff& d) {
  const auto& changed = d.FindingsChanged;
  if (changed.empty()) return;
  fmt::format_to(std::back_inserter(out), "## Findings altered ({})\n\n", changed.size());
  out +=
      "_Same finding, changed content — a metric in the title, the confidence, or the evidence moved. Not a new or "
      "resolved finding; the subject is the same one._\n\n";
  // The source is taken from the current side. Both titles are printed even when they are equal,
  // since the change may lie in the confidence or the evidence. With 11 changes, ten are printed
  // and the overflow line counts one.
  for (size_t i = 0; i < changed.size() && i < kRenderAlteredLimit; ++i) {
    const InsightChange& c = changed[i];
    fmt::format_to(std::back_inserter(out), "- [{}] {}\n    → {}\n", sourceOrDash(c.After.source),
                   oneLine(c.Before.title), oneLine(c.After.title));
  }
  writeOverflow(out, "", changed.size(), kRenderAlteredLimit);
  out += '\n';
}

// A decided verdict: a constraint finding at full confidence. Anything else
// that shifted without a structural cause is a moving heuristic.
bool isDecidedVerdict(const Insight& in) { return in.source == "constraints" && in.confidence == 1.0; }

void writeIncidentalShifts(std::string& out, const SnapshotDiff& d) {
  const auto& appeared = d.FindingsNewIncidental;
  const auto& cleared = d.FindingsResolvedIncidental;
  if (appeared.empty() && cleared.empty()) return;
  // The heading counts both lists together; the words "appeared" and "cleared" on the bullets tell
  // them apart.
  fmt::format_to(std::back_inserter(out), "## Incidental finding shifts ({})\n\n", appeared.size() + cleared.size());
  bool heuristic = false;
  bool decided = false;
  for (const auto* list : {&appeared, &cleared}) {
    // The conditional yields one of the two flags as an lvalue, and that one is set. Each finding
    // therefore sets exactly one flag, and as one list is not empty here, at least one of the
    // notes below is written.
    for (const Insight& in : *list) (isDecidedVerdict(in) ? decided : heuristic) = true;
  }
  if (heuristic) {
    out +=
        "_Heuristic findings appeared or cleared with no structural cause in this change — a moving statistical "
        "threshold or a re-ranked top-N list. Likely NOT caused by this change; verify only if relevant._\n\n";
  }
  if (decided) {
    out +=
        "_Constraint verdicts at confidence 1.0 are decided rules, not statistical thresholds: a breach that appeared "
        "or cleared here changed state without a structural cause attributable to this change — check the rule's "
        "membership or its declaration rather than dismissing it as drift._\n\n";
  }
  for (const Insight& in : appeared) {
    fmt::format_to(std::back_inserter(out), "- appeared · [{}] {}\n", sourceOrDash(in.source), oneLine(in.title));
  }
  for (const Insight& in : cleared) {
    fmt::format_to(std::back_inserter(out), "- cleared · [{}] {}\n", sourceOrDash(in.source), oneLine(in.title));
  }
  out += '\n';
}

void writeStructuralSummary(std::string& out, const SnapshotDiff& d) {
  out += "## Structural changes\n\n";
  // The index operator starts a missing kind at zero on both sides, so a kind that was only
  // removed still prints, as "+0 / -1". The map sorts the kinds, and its keys are views into the
  // facts of the diff.
  std::map<std::string_view, std::pair<size_t, size_t>> byKind;  // added, removed
  for (const Fact& f : d.FactsAdded) ++byKind[std::string_view(f.kind)].first;
  for (const Fact& f : d.FactsRemoved) ++byKind[std::string_view(f.kind)].second;
  for (const auto& [kind, counts] : byKind) {
    fmt::format_to(std::back_inserter(out), "- {}: +{} / -{}\n", base::printable_text(kind), counts.first,
                   counts.second);
  }
  // Written even when both counts are 0, so this section is never an empty heading; the line for
  // changed facts appears only when there are some.
  fmt::format_to(std::back_inserter(out), "- edges: +{} / -{}\n", d.EdgesAdded.size(), d.EdgesRemoved.size());
  if (!d.FactsChanged.empty()) {
    fmt::format_to(std::back_inserter(out), "- facts changed (props): {}\n", d.FactsChanged.size());
  }
  out += '\n';
}

// The heading gives the size of the full list, not of the part printed. The same limit goes to the
// loop and to the overflow line, so the two add up to that size.
void writeEdgeList(std::string& out, std::string_view title, const std::vector<Edge>& edges, size_t limit) {
  if (edges.empty()) return;
  fmt::format_to(std::back_inserter(out), "## {} ({})\n\n", title, edges.size());
  for (size_t i = 0; i < edges.size() && i < limit; ++i) {
    fmt::format_to(std::back_inserter(out), "- {} --{}--> {}\n", base::printable_text(edges[i].Source),
                   base::printable_text(edges[i].Kind), base::printable_text(edges[i].Target));
  }
  writeOverflow(out, "", edges.size(), limit);
  out += '\n';
}

void writeFactList(std::string& out, std::string_view title, const std::vector<Fact>& list, size_t limit) {
  if (list.empty()) return;
  fmt::format_to(std::back_inserter(out), "## {} ({})\n\n", title, list.size());
  for (size_t i = 0; i < list.size() && i < limit; ++i) writeFactLine(out, list[i]);
  writeOverflow(out, "", list.size(), limit);
  out += '\n';
}

void writeChangedFacts(std::string& out, const std::vector<FactChange>& changes, size_t limit) {
  if (changes.empty()) return;
  fmt::format_to(std::back_inserter(out), "## Facts changed ({})\n\n", changes.size());
  for (size_t i = 0; i < changes.size() && i < limit; ++i) {
    // The fact line shows the place after the change, and the earlier fact serves only for its
    // props. When no prop text differs, as with 1 against 1.0, the fact line stands alone.
    writeFactLine(out, changes[i].After);
    for (const std::string& line : changedProps(changes[i].Before, changes[i].After)) {
      fmt::format_to(std::back_inserter(out), "    {}\n", line);
    }
  }
  writeOverflow(out, "", changes.size(), limit);
  out += '\n';
}

void writeEvidenceSample(std::string& out, const std::optional<std::vector<facts::Evidence>>& evidence,
                         size_t limit) {
  // An absent list and an empty one are treated alike. The check must come first, because the
  // optional is dereferenced below.
  if (!evidence || evidence->empty()) return;
  fmt::format_to(std::back_inserter(out), "- evidence ({}):\n", evidence->size());
  for (size_t i = 0; i < evidence->size() && i < limit; ++i) {
    fmt::format_to(std::back_inserter(out), "    - {}\n", formatEvidence((*evidence)[i]));
  }
  // The indent keeps the overflow line in the nested list. No blank line follows, since the
  // finding goes on with its actions.
  writeOverflow(out, "    ", evidence->size(), limit);
}

// The heading is written even for zero findings, so the reader is told outright that there are no
// regressions.
void writeRegressionsHeading(std::string& out, const SnapshotDiff& d) {
  fmt::format_to(std::back_inserter(out), "## Regressions introduced ({})\n\n", d.FindingsNew.size());
  if (d.FindingsNew.empty()) out += "None — the change introduced no new findings.\n\n";
}

void writeDetailedFinding(std::string& out, size_t number, const Insight& in) {
  // The title is a heading here, outside any bullet or table cell, so it is put on one line but
  // its "|" stays unescaped.
  fmt::format_to(std::back_inserter(out), "### {}. {}\n", number, base::printable_line(in.title));
  fmt::format_to(std::back_inserter(out), "- explainer: {} · confidence: {}\n", sourceOrDash(in.source),
                 renderConfidence(in.confidence));
  if (!in.description.empty()) fmt::format_to(std::back_inserter(out), "- {}\n", base::printable_line(in.description));
  writeEvidenceSample(out, in.evidence, kRenderEvidenceLimit);
  if (!in.actions.empty()) {
    out += "- suggested actions:\n";
    for (const std::string& a : in.actions) {
      fmt::format_to(std::back_inserter(out), "    - {}\n", base::printable_line(a));
    }
  }
  out += '\n';
}

}  // namespace

// Names the new findings in one line each and gives the structural changes only as counts. A diff
// may be non-empty through findings no section prints; it then shows zero regressions and the
// structural tally instead of the message about no changes.
std::string SnapshotDiff::RenderSummary() const {
  std::string out = "# Architecture diff\n\n";
  writeProvenance(out, *this);
  if (Empty()) {
    out +=
        "**No architectural changes detected.** The change did not add, remove, or alter any facts, edges, or "
        "findings.\n";
    return out;
  }
  writeRegressionsHeading(out, *this);
  if (!FindingsNew.empty()) {
    for (const Insight& in : FindingsNew) {
      fmt::format_to(std::back_inserter(out), "- [{}] {} — {}\n", sourceOrDash(in.source),
                     renderConfidence(in.confidence), oneLine(in.title));
    }
    // The leading line break ends the bullet list, so that the note becomes a paragraph of its own
    // and not part of the last bullet.
    out +=
        "\n_Confidence < 1.0 is a candidate to verify, not a verdict. Use output_mode='compact' for descriptions, "
        "evidence, and caveats._\n\n";
  }
  writeResolvedFindings(out, *this);
  writeAlteredFindings(out, *this);
  writeIncidentalShifts(out, *this);
  writeStructuralSummary(out, *this);
  return out;
}

// Follows the summary section by section, but writes each new finding in detail and appends the
// capped edge and fact lists after the tally. The shared helpers keep the common sections the same
// in both forms, so a change to one of them alters both.
std::string SnapshotDiff::RenderCompact() const {
  std::string out = "# Architecture diff\n\n";
  writeProvenance(out, *this);
  if (Empty()) {
    out += "**No architectural changes detected.**\n";
    return out;
  }
  writeRegressionsHeading(out, *this);
  for (size_t i = 0; i < FindingsNew.size(); ++i) writeDetailedFinding(out, i + 1, FindingsNew[i]);
  writeResolvedFindings(out, *this);
  writeAlteredFindings(out, *this);
  writeIncidentalShifts(out, *this);
  writeStructuralSummary(out, *this);
  writeEdgeList(out, "New coupling — edges added", EdgesAdded, kRenderListLimit);
  writeEdgeList(out, "Coupling removed — edges removed", EdgesRemoved, kRenderListLimit);
  writeFactList(out, "Facts added", FactsAdded, kRenderListLimit);
  writeFactList(out, "Facts removed", FactsRemoved, kRenderListLimit);
  writeChangedFacts(out, FactsChanged, kRenderListLimit);
  return out;
}

}  // namespace tarvo::diff
