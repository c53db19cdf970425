// constraints explain: what the declared architecture says about one file
// (its facts, the components admitting them, its edges both ways and the
// verdicts that would change if it left every part) or about one declared
// part. Read from the snapshot on disk and the repository's own
// declaration; it never generates, writes or grades.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/base/path.h"
#include "internal/engine/engine.h"
#include "internal/engine/restore.h"
#include "internal/explainers/constraints/explainfile.h"
#include "internal/explainers/constraints/radius.h"
#include "internal/facts/store.h"
#include "internal/intent/intent.h"
#include "pkg/cli/pad.h"
#include "pkg/command/constraints_common.h"
#include "pkg/command/flags.h"
#include "pkg/command/runner.h"
#include "pkg/command/target.h"

namespace tarvo::command {
namespace {

namespace ec = explainers::constraints;

// Commits are shown by their first characters, as git abbreviates them.
constexpr size_t kExplainCommitWidth = 12;

// The text stops at the "Flags:" heading because the usage callback appends the flag defaults
// straight after it; anything added below that heading would come between it and the list.
std::string explainUsageText(std::string_view program) {
  return fmt::format(
      "Usage: {} constraints explain [--json] [--no-radius] <path|part> [repo_path]\n"
      "\n"
      "For a file: the components its facts belong to and the selector that admitted\n"
      "each, the edges the file makes, the edges landing on it by kind and part, and\n"
      "the verdicts that would appear or vanish if the file left every part.\n"
      "For a declared part: its members by file, public face, edges in and out by\n"
      "part, and the laws naming it. Read from the current snapshot, never a gate.\n"
      "\n"
      "Flags:\n",
      program);
}

std::string explainJoin(const std::vector<std::string>& items, std::string_view sep) {
  return fmt::format("{}", fmt::join(items, sep));
}

// s padded with blanks to width characters.
std::string explainPad(std::string_view s, size_t width) {
  std::string out;
  cli::append_padded(out, s, width);
  return out;
}

// Writes at most one line. No origin writes nothing, and an empty commit selects the wording
// without a commit, where dirty is not consulted: an empty time then gives "no receipt", a
// recorded time gives "the snapshot generated ...".
void renderOrigin(std::string& out, const std::optional<ec::Origin>& origin) {
  if (!origin) return;
  if (origin->commit.empty()) {
    if (origin->generated_at.empty()) {
      out += "  read from: the current snapshot (no receipt)\n";
    } else {
      out += fmt::format("  read from: the snapshot generated {}\n", origin->generated_at);
    }
    return;
  }
  // substr stops at the end of the string, so a commit shorter than 12 characters is shown whole;
  // "0123456789abcdef" becomes "0123456789ab".
  const std::string commit = origin->commit.substr(0, kExplainCommitWidth);
  if (origin->dirty) {
    out += fmt::format("  read from: the snapshot at {} with uncommitted changes, generated {}\n", commit,
                       origin->generated_at);
  } else {
    out += fmt::format("  read from: the snapshot at {}, generated {}\n", commit, origin->generated_at);
  }
}

// An empty list still gets a line, so a part without edges reads as "none" and not as a section
// that was left out.
void renderPartEdges(std::string& out, std::string_view label, const std::vector<ec::PartEdges>& edges) {
  if (edges.empty()) {
    out += fmt::format("  {}: none\n", label);
    return;
  }
  out += fmt::format("  {}:\n", label);
  // The name fills 24 columns and the count is right-aligned in 6, so 4 prints as five blanks and
  // the digit. Both are minimum widths: a longer name or count pushes the line wider and is not
  // cut.
  for (const ec::PartEdges& e : edges) out += fmt::format("    {} {:6d}\n", explainPad(e.component, 24), e.count);
}

// Indented two columns deeper than renderPartEdges because its lists hang under the heading
// renderRadius writes. The because and cut lines appear only for verdicts that carry them.
void renderRadiusList(std::string& out, std::string_view label, const std::vector<ec::RadiusVerdict>& verdicts) {
  if (verdicts.empty()) {
    out += fmt::format("    {}: nothing\n", label);
    return;
  }
  out += fmt::format("    {}:\n", label);
  for (const ec::RadiusVerdict& v : verdicts) {
    out += fmt::format("      {}\n", v.Title);
    if (!v.Because.empty()) out += fmt::format("        because: {}\n", v.Because);
    if (!v.Cut.empty()) out += fmt::format("        cut: {}\n", v.Cut);
  }
}

// Rules that could not be evaluated get their own lines after both lists; without them, a rule
// missing from the lists would be read as one whose verdicts stay the same.
void renderRadius(std::string& out, const ec::BlastRadius& radius) {
  out += fmt::format("  if {} left every part ({} rule(s) re-run over the loaded snapshot):\n",
                     explainJoin(radius.Files, ", "), radius.RulesRun);
  renderRadiusList(out, "would start failing", radius.Appear);
  renderRadiusList(out, "would stop being checked", radius.Vanish);
  for (const auto& nc : radius.NotComputed) out += fmt::format("    not computed: rule {} ({})\n", nc.Rule, nc.Cause);
}

// Serves both explanation types; the WriteJSON overload is picked by T. The document is built in
// memory and the writer checked before anything reaches the output, so a failed encoding leaves no
// partial JSON there.
template <class T>
int explainPrintJSON(const Runner& r, const T& x) {
  std::string text;
  base::JsonWriter w(text, base::JsonStyle::Indented);
  ec::WriteJSON(w, x);
  if (!w.ok()) return cmdFatal(r, "constraints explain", "failed to encode the explanation: {}", w.error());
  text += '\n';
  (void)r.out->Write(text);
  return 0;
}

}  // namespace

// A file without facts ends the text early, whatever the other fields hold. A file with facts but
// no membership still goes on to its edges. An empty outgoing list is left out entirely, while an
// empty incoming list is reported as "none".
std::string RenderFileExplanation(const ec::FileExplanation& x) {
  std::string out = x.file + "\n";
  renderOrigin(out, x.origin);
  out += "\n";
  if (x.facts.empty()) {
    out += "  no measured fact lives in this file\n";
    return out;
  }
  out += "  measured facts:\n";
  for (const std::string& f : x.facts) out += fmt::format("    {}\n", f);
  if (x.memberships.empty()) {
    out += "  components: none; no declared selector admits a fact in this file\n";
  } else {
    out += "  components:\n";
    for (const ec::FileMembership& m : x.memberships) {
      out += fmt::format("    {}: {} (declared in {})\n", m.component, m.selector, m.source);
      for (const std::string& member : m.members) out += fmt::format("      {}\n", member);
    }
  }
  if (!x.outgoing.empty()) {
    out += "  outgoing edges:\n";
    for (const ec::OutgoingEdge& e : x.outgoing) {
      // The source line number takes at least 4 columns: 7 prints as three blanks and the digit,
      // while 12345 takes five and shifts the rest of its line.
      out += fmt::format("    {:4d}  {} --{}--> {}\n", e.line, e.from, e.kind, e.target);
    }
  }
  if (x.incoming.empty()) {
    out += "  incoming edges: none\n";
  } else {
    out += "  incoming edges (by kind and the part the source belongs to):\n";
    for (const ec::IncomingGroup& g : x.incoming) {
      out += fmt::format("    {} from {} {:6d}  e.g. {}\n", explainPad(g.kind, 12), explainPad(g.component, 24),
                         g.count, explainJoin(g.sources, ", "));
    }
  }
  if (x.radius) renderRadius(out, *x.radius);
  return out;
}

// Apart from the origin line, every section is written even when it has nothing to list, so an
// undeclared public face or an absent law is stated outright.
std::string RenderPartExplanation(const ec::PartExplanation& x) {
  std::string out = fmt::format("part {}: {} (declared in {})\n", x.part, x.selector, x.source);
  renderOrigin(out, x.origin);
  out += "\n";
  if (x.files.empty()) {
    out += "  members: none; the selector admits no measured fact\n";
  } else {
    out += fmt::format("  members in {} file(s):\n", x.files.size());
    for (const ec::PartFile& f : x.files) {
      out += fmt::format("    {}\n", f.file);
      for (const std::string& member : f.members) out += fmt::format("      {}\n", member);
    }
  }
  if (x.public_face.empty()) {
    out += "  public face: none declared\n";
  } else {
    out += "  public face:\n";
    for (const std::string& p : x.public_face) out += fmt::format("    {}\n", p);
  }
  renderPartEdges(out, "fan-in (edges landing on the part, by source part)", x.fan_in);
  renderPartEdges(out, "fan-out (edges the part makes, by target part)", x.fan_out);
  if (x.laws.empty()) {
    out += "  laws naming the part: none\n";
  } else {
    out += "  laws naming the part:\n";
    for (const ec::PartLaw& law : x.laws) {
      // The because line is written even for an empty reason, unlike in renderRadiusList, so each
      // law takes two lines.
      out += fmt::format("    {} [{}]: {}\n      because: {}\n", law.rule, law.mode, law.statement, law.because);
    }
  }
  return out;
}

// Settles the arguments first, then loads the snapshot and the declaration, merges them into one
// store and asks it about the subject, as a part before as a file. A missing subject, a snapshot
// that does not load or an invalid declaration ends with kFatalStatus before anything goes to the
// standard output.
int Runner::ConstraintsExplain(const std::vector<std::string>& args) {
  FlagSet flags("constraints explain", *err);
  bool json = false;
  bool no_radius = false;
  flags.BoolVar(&json, "json", false, "print the explanation as JSON");
  flags.BoolVar(&no_radius, "no-radius", false, "skip the re-evaluation that names the verdicts a move would change");
  flags.usage = [&] { (void)err->Write(explainUsageText(Name()) + flags.Defaults()); };
  // A value here means the run is already settled and its status must be returned as is: help ends
  // with 0, an unknown flag with 2.
  if (auto status = flags.ParseOrStatus(args)) return *status;
  const std::vector<std::string>& words = flags.Args();
  if (words.empty()) {
    flags.usage();
    return kFatalStatus;
  }

  auto repo_abs = base::path::abs(words.size() > 1 ? std::string_view(words[1]) : std::string_view("."));
  if (!repo_abs) return cmdFatal(*this, "constraints explain", "{}", repo_abs.error());
  const std::string repo = *repo_abs;
  std::string subject = words.front();
  // The store is asked by repository-relative path, so with the repository at /work/shop the
  // subject /work/shop/app/a.ts becomes app/a.ts. When no relative path can be formed, the subject
  // stays as typed.
  if (subject.starts_with("/")) {
    if (auto rel = base::path::rel(repo, subject); rel.ok()) subject = *rel;
  }

  auto target = resolveTarget(*this, "constraints explain", repo);
  if (!target) return kFatalStatus;
  engine::Engine& eng = *target->engine;
  // The engine is used here only to find the output directory; turning cache persistence off goes
  // with the promise that this command writes nothing.
  eng.SetPersistCache(false);

  auto snap = engine::LoadSnapshotDir(eng.OutputDir(repo));
  if (!snap.ok()) {
    (void)err->Write(fmt::format("constraints explain: no snapshot for {}; generate one first\n", repo));
    return kFatalStatus;
  }
  // Success can still mean a null declaration, for a repository that declares nothing. That is no
  // failure: the file is then explained without components.
  auto declaration = intent::LoadRepoFile(repo);
  if (!declaration.ok()) {
    (void)err->Write(fmt::format("constraints explain: {}\n", declaration.error()));
    return kFatalStatus;
  }

  const facts::Snapshot& snapshot = **snap;
  const std::string label = base::path::base(repo);
  // The merged facts: measured ones from the snapshot, intent ones compiled from the declaration
  // as it is on disk now. Dropping the snapshot's own intent facts keeps a declaration from being
  // counted twice and lets an edited one take effect without generating again.
  std::vector<facts::Fact> all;
  if (snapshot.facts) {
    all.reserve(snapshot.facts->size());
    for (const facts::Fact& f : *snapshot.facts) {
      if (f.kind != "intent") all.push_back(f);
    }
  }
  for (facts::Fact& f : intent::CompileFacts(*declaration ? &**declaration : nullptr)) {
    // Compiled facts that name no repository get the last element of the path, "shop" for
    // /work/shop; those that name one keep it.
    if (f.repo.empty()) f.repo = label;
    all.push_back(std::move(f));
  }
  facts::Store store;
  store.Add(std::move(all));

  ec::Origin origin;
  origin.generated_at = snapshot.meta.generated_at;
  // Without git data the commit stays empty, which makes renderOrigin fall back to the generation
  // time.
  if (snapshot.meta.git) {
    origin.commit = snapshot.meta.git->commit;
    origin.dirty = snapshot.meta.git->dirty;
  }

  // A part name wins unless a file of the same name exists. With a part "lib" and a directory lib/
  // the part is explained; once a plain file named lib is there, the same word means the file.
  auto [part, is_part] = ec::ExplainPart(store, subject);
  if (is_part && !FileExists(base::path::join(repo, subject))) {
    part.origin = origin;
    if (json) return explainPrintJSON(*this, part);
    (void)out->Write(RenderPartExplanation(part));
    return 0;
  }

  ec::FileExplanation file = ec::ExplainFile(store, subject);
  file.origin = origin;
  // The rules are re-run only when the file has facts, since the text layout stops before the
  // radius otherwise. Leaving radius unset also drops the section from the output.
  if (!no_radius && !file.facts.empty()) {
    // Stands in when the snapshot carries no insights, so that the comparison gets an empty list
    // and a null is not dereferenced.
    static const std::vector<facts::Insight> kNoInsights;
    file.radius = ec::BlastRadiusAgainst(store, {subject}, snapshot.insights ? *snapshot.insights : kNoInsights);
  }
  if (json) return explainPrintJSON(*this, file);
  (void)out->Write(RenderFileExplanation(file));
  return 0;
}

}  // namespace tarvo::command
