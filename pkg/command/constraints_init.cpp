// constraints init: a repository's first declaration, one use_recipe entry
// for every shipped recipe whose roles land on directories the repository
// has. Nothing is guessed past a fixed list of conventional places, and an
// existing declaration is never overwritten.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/atomic_file.h"
#include "internal/base/error.h"
#include "internal/base/format.h"
#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/intent/builtin_recipes.h"
#include "internal/intent/recipes.h"
#include "pkg/cli/pad.h"
#include "pkg/command/flags.h"
#include "pkg/command/runner.h"
#include "pkg/command/target.h"

namespace tarvo::command {
namespace {

// Where a role of a shipped recipe conventionally lives, in the order the
// places are tried. A role without a row is never bound here.
struct InitRoleRow {
  // Compared exactly, case included, with the role names of the shipped recipes. The views point
  // at string literals, which outlive the table.
  std::string_view role;
  std::vector<std::string_view> dirs;
};

// Order within a row is preference: "domain" takes app/domain when it exists and app/models only
// otherwise. Rows are independent, so one directory may serve several roles, as app/components
// does for "view-components" and "presentation". The table is built on the first call and kept,
// which is what lets initCandidates hand out references into it.
const std::vector<InitRoleRow>& roleDirectories() {
  static const std::vector<InitRoleRow> rows = {
      {"controllers", {"app/controllers"}},
      {"jobs", {"app/jobs", "app/workers"}},
      {"models", {"app/models"}},
      {"mailers", {"app/mailers"}},
      {"policies", {"app/policies"}},
      {"serializers", {"app/serializers"}},
      {"view-components", {"app/components"}},
      {"helpers", {"app/helpers"}},
      {"services", {"app/services"}},
      {"forms", {"app/forms"}},
      {"decorators", {"app/decorators"}},
      {"presenters", {"app/presenters"}},
      {"presentation", {"app/controllers", "app/views", "app/components"}},
      {"application", {"app/services", "app/use_cases", "app/jobs"}},
      {"domain", {"app/domain", "app/models"}},
      {"infrastructure", {"app/adapters", "app/infrastructure", "lib"}},
      {"core", {"lib", "app/domain"}},
      {"ports", {"app/ports"}},
      {"adapters", {"app/adapters", "app/integrations", "app/infrastructure"}},
      {"frameworks", {"app/controllers", "app/jobs", "app/mailers"}},
      {"interface-adapters", {"app/adapters", "app/presenters", "app/serializers"}},
      {"use-cases", {"app/use_cases", "app/services"}},
      {"entities", {"app/entities", "app/domain", "app/models"}},
      {"commands", {"app/commands"}},
      {"queries", {"app/queries"}},
      {"read-models", {"app/read_models"}},
      {"events", {"app/events"}},
      {"publishers", {"app/publishers"}},
      {"handlers", {"app/subscribers", "app/handlers", "app/listeners"}},
      {"module-public", {"app/public", "packs"}},
      {"module-internal", {"app/internal"}},
      {"other-modules", {"packs"}},
      {"code", {"app", "lib"}},
  };
  return rows;
}

// An unlisted role gets a static empty list, so the returned reference stays valid and
// existingDirectory answers "" for it, just as for a role whose places are all absent.
const std::vector<std::string_view>& initCandidates(std::string_view role) {
  static const std::vector<std::string_view> none;
  for (const InitRoleRow& row : roleDirectories()) {
    if (row.role == role) return row.dirs;
  }
  return none;
}

// The first candidate that is a directory under repo (a link to one
// counts), "" when none is.
std::string existingDirectory(const std::string& repo, const std::vector<std::string_view>& candidates) {
  for (std::string_view dir : candidates) {
    struct stat st {};
    // stat follows links, and the mode check turns away a plain file that happens to be called
    // lib. A candidate that cannot be examined is passed over like an absent one.
    if (::stat(base::path::join(repo, dir).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::string(dir);
  }
  return "";
}

// Gives the name for the "as:" line, so "Clean_Layers" would become "clean-layers".
std::string instanceName(std::string_view recipe) {
  std::string name = base::ascii_lower(recipe);
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

// The report is filled even when text stays empty, so the caller can still show why each recipe
// was passed over.
struct InitDeclaration {
  std::string text;  // empty when no recipe was bound
  std::string report;
};

// Sorts a recipe's roles into three lists: bound to a directory, required but without one,
// optional and without one. One missing required role keeps the whole recipe out of the text, even
// if its other roles have directories. A non-empty filter must equal the recipe's name; when none
// matches, both strings come back empty.
base::Result<InitDeclaration> initDeclaration(const std::string& repo, const std::string& filter) {
  intent::RecipeList shipped = intent::BuiltinRecipes();
  // Any load message stops the command, so a declaration is not built from only those recipes that
  // happened to load.
  if (!shipped.texts.empty()) {
    return base::Error(fmt::format("shipped recipes do not load: {}", fmt::join(shipped.texts, "; ")));
  }
  std::vector<intent::Recipe>& recipes = shipped.recipes;
  // Sorting by name makes the declaration and the report come out in the same order whatever order
  // the recipes were loaded in.
  std::stable_sort(recipes.begin(), recipes.end(),
                   [](const intent::Recipe& a, const intent::Recipe& b) { return a.name < b.name; });

  InitDeclaration result;
  std::string text = "use_recipe:\n";
  bool any_bound = false;
  for (const intent::Recipe& recipe : recipes) {
    if (!filter.empty() && recipe.name != filter) continue;
    const std::vector<std::string> required = intent::RequiredRoles(recipe);
    std::vector<std::string> binds, missing, optional;
    for (const intent::RecipeRole& role : recipe.roles) {
      const std::string dir = existingDirectory(repo, initCandidates(role.name));
      if (!dir.empty()) {
        binds.push_back(fmt::format("      {}: {{ match: [{}] }}", role.name, base::quote(dir + "/**")));
      } else if (std::find(required.begin(), required.end(), role.name) != required.end()) {
        missing.push_back(role.name);
      } else {
        optional.push_back(role.name);
      }
    }
    cli::append_padded(result.report, recipe.name, 20);
    // Tested before binds, because a recipe can have bound roles and still lack a required one.
    if (!missing.empty()) {
      result.report += fmt::format(" not bound: no directory for {}\n", fmt::join(missing, ", "));
    } else if (!binds.empty()) {
      text += fmt::format("  - recipe: {}\n    as: {}\n    bind:\n{}\n", recipe.name, instanceName(recipe.name),
                          fmt::join(binds, "\n"));
      any_bound = true;
      result.report += fmt::format(" bound {} role(s)", binds.size());
      if (!optional.empty()) {
        result.report += fmt::format("; optional, left for the author: {}", fmt::join(optional, ", "));
      }
      result.report += '\n';
    } else {
      // Reached when no required role is missing and nothing was bound, for example when all roles
      // are optional and none has a directory.
      result.report += " no role resolves to a directory here; not bound\n";
    }
  }
  // The local text starts with the "use_recipe:" heading and is therefore not empty even without
  // an entry. It is handed over only when a recipe was bound, since the caller takes an empty text
  // to mean nothing to write.
  if (any_bound) result.text = std::move(text);
  return result;
}

// The declaration goes under tarvo/constraints: refuse when tarvo or
// tarvo/constraints already exists and resolves outside the repository, so
// a link planted in a checkout cannot make init write somewhere else.
base::Status initStaysInside(const std::string& repo) {
  // Both sides of the comparison are resolved, so a repository that is itself reached through a
  // link is not mistaken for one whose directories lead outside.
  auto root = base::real_path(repo);
  if (!root) return root.error();
  // Parent before child: once tarvo is absent, nothing can exist below it and the loop may stop.
  for (std::string_view rel : {"tarvo", "tarvo/constraints"}) {
    const std::string p = base::path::join(repo, rel);
    struct stat st {};
    // lstat looks at the link itself, so a dangling link does not count as absent here and goes on
    // to be resolved.
    if (::lstat(p.c_str(), &st) != 0) break;  // absent: what follows is made afresh
    auto real = base::real_path(p);
    if (!real) return real.error();
    const std::string& r = *root;
    // The slash keeps siblings apart: with the root /work/shop, a plain prefix test would also
    // accept /work/shop-old. A root of "/" already ends in one, and a second slash would match no
    // resolved path.
    const bool inside = *real == r || real->starts_with(r.back() == '/' ? r : r + "/");
    if (!inside) {
      return base::Error(
          fmt::format("{} leads outside the repository (to {}); refusing to write a declaration there", p, *real));
    }
  }
  return {};
}

std::string initUsageText(std::string_view program) {
  return fmt::format(
      "Usage: {} constraints init [--recipe NAME] [--dry-run] [repo_path]\n\n"
      "Writes a first declaration under tarvo/constraints/ binding every shipped recipe\n"
      "whose roles resolve to directories the repository has. Nothing is guessed: a role\n"
      "with no directory is left unbound and named in the output.\n"
      "\n"
      "Flags:\n",
      program);
}

}  // namespace

// Composes the declaration in memory, prints the report, and only then touches the disk. The
// status is 0 when a file was written, when nothing could be bound and for a dry run; kFatalStatus
// for unusable arguments, recipes that do not load or a declaration already there; and 1 when the
// location check, the directory or the write fails.
int Runner::ConstraintsInit(const std::vector<std::string>& args) {
  const std::string program = Name();
  FlagSet flags("constraints init", *err);
  std::string recipe;
  bool dry_run = false;
  flags.StringVar(&recipe, "recipe", "",
                  "bind only this shipped recipe (default: every recipe with at least one bound role)");
  flags.BoolVar(&dry_run, "dry-run", false, "print the declaration instead of writing it");
  flags.usage = [&] { (void)err->Write(initUsageText(program) + flags.Defaults()); };
  if (auto status = flags.ParseOrStatus(args)) return *status;

  const std::vector<std::string>& words = flags.Args();
  if (!words.empty() && !IsDirectory(words.front())) {
    (void)err->Write(fmt::format("constraints init: {} is not a directory\n", base::quote(words.front())));
    return kFatalStatus;
  }
  auto repo_abs = base::path::abs(words.empty() ? std::string(".") : words.front());
  if (!repo_abs) {
    (void)err->Write(fmt::format("{}\n", repo_abs.error()));
    return kFatalStatus;
  }
  const std::string repo = *repo_abs;

  auto declaration = initDeclaration(repo, recipe);
  if (!declaration) {
    (void)err->Write(fmt::format("constraints init: {}\n", declaration.error()));
    return kFatalStatus;
  }
  (void)out->Write(declaration->report);
  if (declaration->text.empty()) {
    (void)out->Write("nothing to bind: no shipped recipe's roles resolve to a directory here\n");
    return 0;
  }
  // Returns before the checks on the target path, so a dry run prints its text even where a
  // recipes.yaml already exists.
  if (dry_run) {
    (void)out->Write("\n" + declaration->text);
    return 0;
  }

  const std::string dir = base::path::join(repo, "tarvo/constraints");
  const std::string file = base::path::join(dir, "recipes.yaml");
  // Shared by the look before writing and by the write itself, so both ways of finding an existing
  // file give the same message and status.
  const auto exists = [&] {
    (void)err->Write(
        fmt::format("constraints init: {} exists; this command never overwrites a declaration\n", file));
    return kFatalStatus;
  };
  // Must come before make_dirs and the write, both of which would follow a link at tarvo or
  // tarvo/constraints and create things at its target.
  if (base::Status inside = initStaysInside(repo); !inside) {
    (void)err->Write(fmt::format("{}\n", inside.error()));
    return 1;
  }
  // lstat, not stat: a dangling link at the path is something too.
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0) return exists();
  // Runs after the check for an existing file, so a refused run creates no directories.
  if (base::Status made = base::make_dirs(dir, 0755); !made) {
    (void)err->Write(fmt::format("{}\n", made.error()));
    return 1;
  }
  if (base::Status written = base::write_file_new(file, declaration->text, 0644); !written) {
    // A file that appeared since the look above stays untouched.
    if (written.error().is(base::ErrorKind::Exists)) return exists();
    (void)err->Write(fmt::format("{}\n", written.error()));
    return 1;
  }
  (void)out->Write(fmt::format("\nwrote {}; run `{} constraints lint {}` to see what each part resolves to\n", file,
                               program, repo));
  return 0;
}

}  // namespace tarvo::command
