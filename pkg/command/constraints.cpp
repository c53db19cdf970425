// constraints: the declared law's subcommands. mine, init, explain and
// ledger have handlers of their own; lint is carried out here. lint
// validates every declaration the configuration reaches, prints every
// problem, and resolves what the valid ones name against the first
// repository's snapshot when there is one. It never generates a snapshot
// and never writes a file; its exit status says whether every declaration
// is valid, so CI can run it beside check.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/path.h"
#include "internal/engine/engine.h"
#include "internal/engine/gitinfo.h"
#include "internal/engine/restore.h"
#include "internal/explainers/constraints/contracts.h"
#include "internal/explainers/constraints/selectors.h"
#include "internal/explainers/constraints/unreachable.h"
#include "internal/explainers/layers/layers.h"
#include "internal/factpath/factpath.h"
#include "internal/facts/store.h"
#include "internal/intent/builtin_recipes.h"
#include "internal/intent/constraintsdir.h"
#include "internal/intent/decode.h"
#include "internal/intent/instantiate.h"
#include "internal/intent/intent.h"
#include "internal/intent/recipes.h"
#include "pkg/cli/pad.h"
#include "pkg/command/constraints_common.h"
#include "pkg/command/flags.h"
#include "pkg/command/runner.h"
#include "pkg/command/target.h"

namespace tarvo::command {
namespace {

constexpr std::string_view kLintIntentFile = "tarvo-intent.yaml";
// This name and the recipes one below serve only for messages and source labels. The loaders
// receive just the repository path, so changing the names here does not move where files are
// looked for.
constexpr std::string_view kLintConstraintsDir = "tarvo/constraints";
constexpr std::string_view kLintRecipesDir = "tarvo/recipes";
// Long module listings stop after this many names.
constexpr size_t kLintModuleListCap = 12;

// Printed both for a help request and for a word that is not a subcommand. The program name is
// filled in wherever {0} stands.
std::string constraintsUsageText(std::string_view program) {
  return fmt::format(
      "Usage: {0} constraints <lint|mine|init|explain|ledger> [repo_path|config_path]\n"
      "\n"
      "lint validates the declared constraint vocabulary — inline in tarvo-intent.yaml\n"
      "and per-domain files under tarvo/constraints/ — and resolves each component\n"
      "against the current snapshot, if one exists (else validation only).\n"
      "\n"
      "mine searches the current snapshot's fact store for near-invariants and\n"
      "reports them as candidate constraint declarations — proposals for operator\n"
      "review, never self-adopting law. Run `{0} constraints mine --help`.\n"
      "init writes a first declaration binding every shipped recipe whose roles\n"
      "resolve to directories the repository has. Run `{0} constraints init --help`.\n"
      "explain names the components a file's facts belong to, the selector that\n"
      "admitted each, and the edges the file makes. Run `{0} constraints explain --help`.\n"
      "ledger reports how much of the declared law is being EXCUSED rather than\n"
      "obeyed — every rule's breaches beside the suppressions and exemptions that\n"
      "signed them away, with each excuse's owner and age. Run `{0} constraints ledger --help`.\n"
      "\n"
      "Exit codes (lint):\n"
      "  0  every declaration is valid\n"
      "  1  validation problems were reported\n"
      "  2  the command could not run\n"
      "\n"
      "Exit codes (mine, init, explain, ledger):\n"
      "  0  a report was produced\n"
      "  2  the command could not run — no snapshot to read, or a declaration\n"
      "     init would have had to overwrite\n",
      program);
}

// Adds up the exemptions of the separate rules: two rules with 2 and 1 exemptions give 3.
int64_t lintExemptionCount(const std::vector<intent::ConstraintRule>& rules) {
  int64_t n = 0;
  for (const intent::ConstraintRule& r : rules) n += static_cast<int64_t>(r.exempt.size());
  return n;
}

std::string lintCountLine(std::string_view label, const std::vector<intent::ConstraintComponent>& components,
                          const std::vector<intent::ConstraintRule>& rules) {
  return fmt::format("  {}: {} component(s), {} rule(s), {} exemption(s)\n", label, components.size(), rules.size(),
                     lintExemptionCount(rules));
}

std::string lintJoin(const std::vector<std::string>& items, std::string_view sep) {
  return fmt::format("{}", fmt::join(items, sep));
}

// "  <value padded to 24 characters> <rest>"; the padding counts
// characters, so a non-ASCII name lines up too.
std::string lintPaddedRow(std::string_view first, std::string_view rest) {
  std::string line = "  ";
  cli::append_padded(line, first, 24);
  line += ' ';
  line += rest;
  line += '\n';
  return line;
}

// The report of one repository's declarations; writes to the runner's
// standard output and fails through cmdFatal.
class lintRepo {
 public:
  // The given text is the start of the report; run appends to it, and text() hands it back even
  // after run has failed.
  lintRepo(const Runner& r, std::string out) : r_(r), out_(std::move(out)) {}

  // The problems printed, or nullopt once the fatal line is written.
  std::optional<int64_t> run(const intent::Declaration* entry, const std::string& repo, facts::Store& store);
  std::string& text() { return out_; }

 private:
  // Printing and counting happen together, so the total that decides the exit status matches the
  // lines shown. Remarks that must not fail the lint are appended to out_ directly instead.
  void problem(std::string line) {
    out_ += line;
    ++problems_;
  }

  const Runner& r_;
  std::string out_;
  int64_t problems_ = 0;
};

// Loads the intent file, the constraints files and the recipes, prints where the law comes from
// and what it holds, then the problems, and finally joins the parts into the one declaration that
// governs. Faulty declarations are counted and the work goes on; only a source that cannot be read
// ends it with nullopt. A null entry means the cluster config declares nothing for this
// repository. The store gains facts only from a governing declaration without problems.
std::optional<int64_t> lintRepo::run(const intent::Declaration* entry, const std::string& repo, facts::Store& store) {
  const std::string base = base::path::base(repo);
  const std::string intent_path = factpath::Join(repo, kLintIntentFile);

  // The intent file: absent, present and decoded, or present and not YAML.
  bool intent_present = false;
  std::optional<intent::Declaration> declaration;
  std::string decode_problem;
  if (auto bytes = factpath::ReadInRoot(repo, kLintIntentFile); bytes.ok()) {
    // Set before decoding, so a file that is not valid YAML still counts as present and its
    // problem is reported instead of the repository being called undeclared.
    intent_present = true;
    if (auto decoded = intent::DecodeDeclaration(*bytes); decoded.ok()) {
      declaration = std::move(*decoded);
      declaration->Normalize();
      declaration->source = std::string(kLintIntentFile);
    } else {
      decode_problem = fmt::format("not parseable as YAML: {}", decoded.error());
    }
  } else if (!bytes.error().is(base::ErrorKind::NotFound)) {
    // A missing intent file is ordinary, but one that exists and cannot be read must stop the
    // lint, or its rules would pass unchecked.
    cmdFatal(r_, "constraints lint", "reading {}: {}", intent_path, bytes.error());
    return std::nullopt;
  }

  auto constraints = intent::LoadConstraintsDir(repo);
  // An error here means loading as a whole failed. Faults in single files arrive in the problems
  // list instead and are printed further down.
  if (!constraints.ok()) {
    cmdFatal(r_, "constraints lint", "{}", constraints.error());
    return std::nullopt;
  }
  auto own_recipes = intent::LoadRecipesDir(repo);
  if (!own_recipes.ok()) {
    cmdFatal(r_, "constraints lint", "{}", own_recipes.error());
    return std::nullopt;
  }
  std::vector<intent::ConstraintsFile>& files = constraints->files;
  // Problems without a usable file also count as present; otherwise a directory whose files are
  // all broken would take the early return below and pass as nothing to lint.
  const bool constraints_present = !files.empty() || !constraints->problems.empty();
  const bool recipes_present = !own_recipes->recipes.empty() || !own_recipes->problems.empty();

  // The presence flags above look only at the repository's own recipes. The shipped ones are
  // merged in afterwards, since counting them would make a repository without declarations look as
  // if it had some.
  intent::RecipeList merged = intent::MergeBuiltinRecipes(own_recipes->recipes);
  const intent::RecipeReport recipe_report = intent::RecipeProblems(merged.recipes);
  // Warnings, merge remarks and unbound optional rules are gathered as notes, which are shown but
  // never counted as problems.
  std::vector<std::string> notes = recipe_report.warnings;
  notes.insert(notes.end(), merged.texts.begin(), merged.texts.end());
  for (std::string& n : intent::UnboundOptionalRules(merged.recipes, files)) notes.push_back(std::move(n));

  if (!intent_present && !constraints_present && !recipes_present && !entry) {
    out_ += fmt::format("\n{}: no declaration ({} absent, no {}/ files, no cluster intent entry) — nothing to lint.\n",
                        base, kLintIntentFile, kLintConstraintsDir);
    return 0;
  }
  // The order of these branches matters, as each relies on the earlier ones having failed. From
  // the fourth branch on there is no cluster entry and at least one of the intent file and the
  // constraints files is present, so the last branch is left with the intent file alone.
  if (!intent_present && !constraints_present && !entry) {
    out_ += fmt::format("\n{}: recipe definitions under {}/ only — nothing declares or instantiates them yet.\n", base,
                        kLintRecipesDir);
  } else if (entry && (intent_present || constraints_present)) {
    out_ += fmt::format("\n{}: cluster config overrides the repo's declaration wholesale; both are linted, the cluster "
                        "entry governs.\n",
                        base);
  } else if (entry) {
    out_ += fmt::format("\n{}: declared by the cluster config's intent entry.\n", base);
  } else if (constraints_present && !intent_present) {
    out_ += fmt::format("\n{}: declared by constraints files under {}/.\n", base, kLintConstraintsDir);
  } else if (constraints_present) {
    out_ += fmt::format("\n{}: declared by {} plus {} under {}/.\n", base, kLintIntentFile,
                        pluralS(static_cast<int64_t>(files.size()), "constraints file"), kLintConstraintsDir);
  } else {
    out_ += fmt::format("\n{}: declared by {}.\n", base, kLintIntentFile);
  }

  // The inventory.
  auto recipe_rules = [&merged](std::string_view name) -> int64_t {
    // An unknown recipe name gives 0, so the inventory line still prints with "0 rules" instead of
    // stopping the report.
    for (const intent::Recipe& recipe : merged.recipes) {
      if (recipe.name == name) return static_cast<int64_t>(recipe.rules.size());
    }
    return 0;
  };
  // Must run before the constraints files are appended below, so that this line counts only what
  // the intent file itself declares.
  if (declaration) out_ += lintCountLine(intent_path, declaration->components, declaration->rules);
  for (const intent::ConstraintsFile& file : files) {
    out_ += lintCountLine(file.path, file.components, file.rules);
    for (const intent::RecipeInstantiation& use : file.use_recipe) {
      std::vector<std::string> roles;
      // Only the role names are listed; what each one is bound to is left out.
      for (const auto& [role, binding] : use.bind) roles.push_back(role);
      out_ += fmt::format("    use_recipe {} (recipe {}): binds {}, expands {}\n", use.as, use.recipe,
                          roles.empty() ? std::string("nothing") : lintJoin(roles, ", "),
                          pluralS(recipe_rules(use.recipe), "rule"));
    }
  }
  for (const intent::Recipe& recipe : merged.recipes) {
    std::vector<std::string> roles;
    for (const intent::RecipeRole& role : recipe.roles) roles.push_back(role.name);
    out_ += fmt::format("  {}: recipe {} — roles {}, {}\n", recipe.path, recipe.name, lintJoin(roles, ", "),
                        pluralS(static_cast<int64_t>(recipe.rules.size()), "rule"));
  }

  // Problems, then the notes that do not count.
  if (!decode_problem.empty()) problem(fmt::format("  {}: {}\n", intent_path, decode_problem));
  for (const std::string& p : constraints->problems) problem(fmt::format("  {}\n", p));
  for (const std::string& p : own_recipes->problems) problem(fmt::format("  {}\n", p));
  for (const std::string& p : recipe_report.problems) problem(fmt::format("  {}\n", p));
  for (const std::string& n : notes) out_ += fmt::format("  {}\n", n);

  // The repository's own governing declaration: the intent file with the
  // constraints files appended, then the recipe instances.
  if (!files.empty()) {
    // The intent file may be missing or may have failed to decode. The constraints files then need
    // an empty declaration to be added to, and its source names their directory.
    if (!declaration) {
      declaration.emplace();
      declaration->source = std::string(kLintConstraintsDir);
    }
    for (const intent::ConstraintsFile& file : files) {
      declaration->components.insert(declaration->components.end(), file.components.begin(), file.components.end());
      declaration->rules.insert(declaration->rules.end(), file.rules.begin(), file.rules.end());
    }
  }
  // The declaration is moved in here, so only applied.declaration may be used afterwards. Recipes
  // are applied after the plain files are joined, which lets the check below see written and
  // expanded rules together.
  intent::Applied applied = intent::ApplyRecipes(std::move(declaration), files, merged.recipes);
  for (const std::string& p : applied.problems) problem(fmt::format("  {}\n", p));
  if (applied.declaration) {
    for (const std::string& p : applied.declaration->Problems()) {
      // A problem that already starts with its constraints file's path is printed as it is. The
      // others get the intent file's path in front, so each line names a place to look.
      if (p.starts_with("tarvo/constraints/")) {
        problem(fmt::format("  {}\n", p));
      } else {
        problem(fmt::format("  {}: {}\n", intent_path, p));
      }
    }
  }

  std::optional<intent::Declaration> governing = std::move(applied.declaration);
  if (entry) {
    out_ += fmt::format("  cluster intent entry {}: {} component(s), {} rule(s), {} exemption(s)\n", base,
                        entry->components.size(), entry->rules.size(), lintExemptionCount(entry->rules));
    // The repository's own declaration has been checked by now, so problems on both sides count
    // even though only the entry will govern.
    for (const std::string& p : entry->Problems()) problem(fmt::format("  cluster intent entry {}: {}\n", base, p));
    // Works on a copy, because the entry belongs to the engine's configuration and two of its
    // fields are changed here.
    intent::Declaration copy = *entry;
    copy.source = "cluster-config";
    // Has to be read before governing is replaced on the next line, when it still tells whether
    // the repository had a declaration of its own.
    copy.overridden = governing.has_value();
    governing = std::move(copy);
  }

  // One problem in the governing declaration holds back all its facts, so the later resolution
  // never works on a partly valid law.
  if (governing && governing->Problems().empty()) store.Add(intent::CompileFacts(&*governing));
  return problems_;
}

// The declared-layer section over the resolution store.
void reportLayerResolution(std::string& out, const facts::Store& store) {
  const std::vector<explainers::layers::LayerCount> rows = explainers::layers::MemberCounts(store);
  if (rows.empty()) return;
  out += "\nDeclared layer resolution (outermost first):\n";
  bool any_empty = false;
  std::vector<std::string> repos;
  for (size_t i = 0; i < rows.size(); ++i) {
    const explainers::layers::LayerCount& row = rows[i];
    // A heading is printed when the repository differs from the previous row's, so rows of one
    // repository must stand together to get a single heading. Rows without a repository name get
    // none.
    if ((i == 0 || row.Repo != rows[i - 1].Repo) && !row.Repo.empty()) out += fmt::format("  {}:\n", row.Repo);
    // Keeps each repository once, in the order first seen, for the listing further down.
    if (std::find(repos.begin(), repos.end(), row.Repo) == repos.end()) repos.push_back(row.Repo);
    std::string count = fmt::format("{} module(s)", row.Members);
    if (row.Members == 0) {
      count += "  <- matches nothing; no import can violate this layer";
      any_empty = true;
    }
    out += lintPaddedRow(row.Layer, count);
    // The empty first column puts the paths under the count, two characters further in.
    out += lintPaddedRow("", "  " + lintJoin(row.Paths, " "));
  }
  // The measured module paths are listed only when some layer matched nothing, to help correct its
  // paths. The list then covers the repositories of all rows, not just the one with the empty
  // layer.
  if (!any_empty) return;
  for (const std::string& repo : repos) {
    std::vector<std::string> names = explainers::layers::ModuleNames(store, repo);
    if (names.empty()) continue;
    if (names.size() > kLintModuleListCap) {
      // Taken before the resize, which would lose the real size. With 15 names, left is 3, so 12
      // names are shown, followed by "... and 3 more".
      const size_t left = names.size() - kLintModuleListCap;
      names.resize(kLintModuleListCap);
      names.push_back(fmt::format("... and {} more", left));
    }
    const std::string heading = (repo.empty() ? std::string() : repo + ": ") + "module paths this snapshot measured";
    out += fmt::format("\n  {}:\n    {}\n", heading, lintJoin(names, "\n    "));
  }
}

// The resolution report against the repository's snapshot; answers the
// number of selectors the snapshot cannot evaluate.
int64_t lintResolveComponents(std::string& out, engine::Engine& eng, const std::string& repo,
                              const facts::Store& declared) {
  // Without facts from a valid declaration there is nothing to resolve, so the snapshot is not
  // even loaded.
  if (declared.Count() == 0) return 0;
  const std::string dir = eng.OutputDir(repo);
  auto snap = engine::LoadSnapshotDir(dir);
  // A missing or unreadable snapshot is no failure: the report says so, and the exit status rests
  // on validation alone.
  if (!snap.ok()) {
    out += fmt::format("\nComponent resolution: no snapshot at {} - validation only.\n", dir);
    return 0;
  }
  const facts::Snapshot& snapshot = **snap;
  // A snapshot may carry no fact list, which is treated as an empty one.
  const facts::FactList snapshot_facts = snapshot.facts ? *snapshot.facts : facts::FactList();
  std::string label = snapshot.meta.repo_label;
  // Falls back to the first fact that names a repository. The label is given to declared facts
  // that have none, so that they are filed under the same repository as the measured ones.
  if (label.empty()) {
    for (const facts::Fact& f : snapshot_facts) {
      if (!f.repo.empty()) {
        label = std::string(f.repo);
        break;
      }
    }
  }
  std::unique_ptr<facts::Store> store = lintStore(snapshot_facts, declared.All(), label);

  namespace ec = explainers::constraints;
  const std::vector<ec::UnevaluableSelector> unevaluable = ec::UnevaluableSelectors(*store);
  std::set<std::string, std::less<>> unevaluable_names;
  for (const ec::UnevaluableSelector& s : unevaluable) unevaluable_names.insert(s.Component);
  const std::map<std::string, std::string> unasked = ec::UnaskedComponents(*store);
  const std::vector<ec::ComponentCount> counts = ec::MemberCounts(*store);
  const std::vector<ec::UnreachableRole> unreachable = ec::UnreachableRoles(*store);
  const std::vector<ec::ExemplarNote> absent = ec::AbsentExemplars(*store);

  out += fmt::format("\nComponent resolution against the snapshot at {}:\n", dir);
  for (const ec::ComponentCount& row : counts) {
    std::string remark;
    // The most specific reason wins. A component with no members may be unasked because its
    // service is absent, or have a selector that cannot be evaluated, and only when neither holds
    // is it said to match nothing.
    if (auto it = unasked.find(row.Component); it != unasked.end()) {
      remark = "  <- names service " + it->second + ", absent from this snapshot; unasked, never failed";
    } else if (unevaluable_names.contains(row.Component)) {
      remark = "  <- selector cannot be evaluated against this snapshot";
    } else if (row.Members == 0) {
      remark = "  <- matches nothing; every rule naming it holds vacuously";
    }
    out += lintPaddedRow(row.Component, fmt::format("{} member(s){}", row.Members, remark));
    if (!row.Selector.empty()) out += lintPaddedRow("", "  " + row.Selector);
  }
  if (!unevaluable.empty()) {
    out += "\nSelectors this snapshot cannot evaluate:\n";
    for (const ec::UnevaluableSelector& s : unevaluable) {
      const std::string near = s.NearMiss.empty() ? std::string()
                                                  : fmt::format(" (measured properties with similar names: {})",
                                                                lintJoin(s.NearMiss, ", "));
      out += fmt::format("  {}: {}{} — declared in {}\n", s.Component, s.Problem(), near, s.Source);
    }
  }
  if (!unreachable.empty()) {
    out += "\nRoles this snapshot resolves against nothing:\n";
    for (const ec::UnreachableRole& role : unreachable) {
      // A partial role leaves the rule's other edge kinds working, while otherwise the rule gives
      // no verdict at all.
      out += fmt::format("  {}: {} — {}\n", role.Rule, role.Problem(),
                         role.Partial ? "the rule's other edge kinds still verdict" : "the rule emits no verdict");
    }
  }
  if (!absent.empty()) {
    out += "\nGuidance exemplars the snapshot cannot resolve (a note, not an error):\n";
    for (const ec::ExemplarNote& note : absent) out += fmt::format("  {}: {}\n", note.Rule, note.Exemplar);
  }
  reportLayerResolution(out, *store);
  // Only selectors that cannot be evaluated count against the lint. Empty components, unreachable
  // roles, missing exemplars and empty layers are reported but leave the exit status alone.
  return static_cast<int64_t>(unevaluable.size());
}

// The label the engine files the repository's facts and intent entry under.
std::string lintRepoLabel(const engine::Engine& eng, const std::string& repo) {
  // Has to give the same label that keys the intent entries in the cluster config; with a
  // different one the lookup finds nothing and the entry is silently left out.
  return engine::RepoLabelFor(repo, engine::ProbeGit(repo, eng.Config().output.dir));
}

}  // namespace

// Adds a plain s unless the count is exactly 1, so 0 gives "0 rules" and 1 gives "1 rule". The
// noun must form its plural that way.
std::string pluralS(int64_t count, std::string_view noun) {
  return fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s");
}

// Joins the snapshot's measured facts with the freshly declared ones in a new store, which the
// caller owns.
std::unique_ptr<facts::Store> lintStore(const facts::FactList& snapshot, const std::vector<facts::Fact>& declared,
                                        std::string_view label) {
  std::vector<facts::Fact> all;
  all.reserve(snapshot.size() + declared.size());
  for (const facts::Fact& f : snapshot) {
    if (f.kind == "intent") {
      const std::string_view kind = f.PropString("intent_kind");
      // Drops the declaration recorded in the snapshot, so that old components and rules do not
      // mix with those just read from disk. Pages, anchors and relations stay, since the lint does
      // not compile them anew.
      if (kind != "page" && kind != "anchor" && kind != "relation") continue;
    }
    all.push_back(f);
  }
  for (const facts::Fact& f : declared) {
    all.push_back(f);
    // Fills in only missing labels; a declared fact that already names its repository keeps it.
    if (all.back().repo.empty()) all.back().repo = label;
  }
  auto store = std::make_unique<facts::Store>();
  store->Add(std::move(all));
  return store;
}

int Runner::Constraints(const std::vector<std::string>& args) {
  if (!args.empty()) {
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    const std::string& word = args.front();
    // Subcommands are picked out before flags are parsed, so their own flags reach them untouched.
    // The subcommand must therefore be the first argument; after a flag it would meet the check
    // for lint below and get the usage text.
    if (word == "mine") return ConstraintsMine(rest);
    if (word == "init") return ConstraintsInit(rest);
    if (word == "explain") return ConstraintsExplain(rest);
    if (word == "ledger") return ConstraintsLedger(rest);
  }

  FlagSet flags("constraints", *err);
  flags.usage = [&] { (void)err->Write(constraintsUsageText(Name())); };
  if (auto status = flags.ParseOrStatus(args)) return *status;
  const std::vector<std::string>& words = flags.Args();
  // Only lint is carried out from here on, so no word at all is treated like an unknown one.
  if (words.empty() || words.front() != "lint") {
    flags.usage();
    return kFatalStatus;
  }

  auto target = resolveTarget(*this, "constraints lint", words.size() > 1 ? std::string_view(words[1]) : std::string_view());
  if (!target) return kFatalStatus;
  (void)err->Write(fmt::format("{} constraints lint: {}\n", Name(), target->label));
  engine::Engine& eng = *target->engine;
  // Lint promises to write no file, so the engine must not save its cache either.
  eng.SetPersistCache(false);
  // Shared by the whole loop, so the resolution afterwards sees the valid declarations of all
  // repositories together.
  facts::Store declared;

  const auto& entries = eng.Config().intent;
  int64_t total = 0;
  for (const std::string& repo : target->repoPaths) {
    const intent::Declaration* entry = nullptr;
    if (!entries.empty()) {
      // Both a missing label and an empty value leave entry null. The pointer leads into the
      // engine's configuration, so target must stay alive while it is used.
      if (auto it = entries.find(lintRepoLabel(eng, repo)); it != entries.end() && it->second) entry = &*it->second;
    }
    // Each repository's report is written whole, before a later one can
    // end the command.
    lintRepo linted(*this, std::string());
    std::optional<int64_t> problems = linted.run(entry, repo, declared);
    (void)out->Write(linted.text());
    // Checked after the write, so text gathered before a fatal error is still shown. Repositories
    // after this one are not linted.
    if (!problems) return kFatalStatus;
    total += *problems;
  }

  std::string text;
  // Selectors that cannot be evaluated are added to the declaration problems: 2 problems and 1
  // such selector give "FAIL — 3 validation problems." and status 1.
  total += lintResolveComponents(text, eng, target->repoPaths.front(), declared);
  if (total > 0) {
    text += fmt::format("\nFAIL — {}.\n", pluralS(total, "validation problem"));
    (void)out->Write(text);
    return 1;
  }
  text += "\nOK — every declaration is valid.\n";
  (void)out->Write(text);
  return 0;
}

}  // namespace tarvo::command
