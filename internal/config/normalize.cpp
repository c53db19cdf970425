/*
 * Puts a configuration into its checked form and answers queries on it. Normalize fills defaults,
 * cleans the output directory, validates providers, clients and service aliases, and last extends
 * the ignore list with globs for the output directory and the listed tool files. It edits the
 * object in place and returns at the first error, so a failed call leaves earlier edits behind.
 * The extractor, explainer and renderer queries are exact, case-sensitive lookups in the
 * configured lists.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/config/config.h"

namespace tarvo::config {
namespace {

constexpr std::array<std::string_view, 6> kInstallWrittenFiles{
    ".claude/rules/tarvo.md",     ".cursor/rules/tarvo.mdc",   ".github/instructions/tarvo.instructions.md",
    ".opencode/tarvo.md",         ".opencode/plugin/tarvo.js", ".pi/extensions/tarvo.js",
};

// The output directory cleaned, or an error when it is absolute or names no
// subdirectory of the repository. Errors quote the value as written.
base::Result<std::string> CleanOutputDir(const std::string& written) {
  if (written.find('\0') != std::string::npos) {
    return base::Error(fmt::format("output.dir {} holds a NUL byte, which no path can", base::quote(written)));
  }
  if (written.starts_with("/")) {
    return base::Error(fmt::format(
        "output.dir {} must be a path inside the repository, not an absolute one (it is joined to the "
        "repository path, so an absolute value would nest the whole path inside the repo)",
        base::quote(written)));
  }
  // Cleaning comes before the checks below so that disguised forms are caught: "a/.." becomes "."
  // and "a/../../b" becomes "../b", and both are refused.
  std::string cleaned = base::path::clean(written);
  if (cleaned == "." || cleaned == ".." || cleaned.starts_with("../")) {
    return base::Error(
        fmt::format("output.dir {} must name a subdirectory of the repository", base::quote(written)));
  }
  // Snapshots written beside .git/config would be read by git itself.
  const std::string_view first = std::string_view(cleaned).substr(0, cleaned.find('/'));
  // Only the first component is compared, in lower case, because ".GIT" is the same directory as
  // ".git" on a case-insensitive file system. A name such as ".github" passes.
  if (base::ascii_lower(first) == ".git") {
    return base::Error(fmt::format("output.dir {} must not be .git or a path inside it", base::quote(written)));
  }
  return cleaned;
}

// Skipping globs already present lets Normalize run twice without growing the list, and keeps the
// user's entries first and in their order.
void AppendMissing(std::vector<std::string>& list, std::string glob) {
  if (std::find(list.begin(), list.end(), glob) == list.end()) list.push_back(std::move(glob));
}

// Former names under which an extractor may still be listed.
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> kExtractorAliases{{
    {"dotnet", "csharp"},
}};

bool Holds(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

const std::vector<std::string>& InstallWrittenGlobs() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<std::string> globs = [] {
    std::vector<std::string> out;
    for (std::string_view file : kInstallWrittenFiles) {
      size_t slash = file.rfind('/');
      std::string_view dir = slash == std::string_view::npos ? "" : file.substr(0, slash + 1);
      std::string_view base = slash == std::string_view::npos ? file : file.substr(slash + 1);
      out.push_back(fmt::format("**/{}**/{}", dir, base));
    }
    return out;
  }();
  return globs;
}

base::Status Config::Normalize() {
  if (output.dir.empty()) output.dir = ".tarvo";
  if (output.max_context_tokens == 0) output.max_context_tokens = 16000;
  auto dir = CleanOutputDir(output.dir);
  if (!dir) return dir.error();
  // The cleaned form is stored because the ignore globs below are built from it by plain
  // concatenation.
  output.dir = std::move(dir).value();

  if (auto st = providerspec::Validate(providers); !st) return st;
  clientspec::Normalize(clients);
  if (auto st = clientspec::Validate(clients); !st) return st;
  if (auto st = clientspec::ValidateAliases(service_aliases); !st) return st;

  AppendMissing(ignore, output.dir + "/**");
  AppendMissing(ignore, "**/" + output.dir + "/**");
  for (const std::string& glob : InstallWrittenGlobs()) AppendMissing(ignore, glob);
  return {};
}

bool Config::IsExtractorEnabled(std::string_view name) const {
  if (Holds(extractors, name)) return true;
  // The alias works one way: asking for "dotnet" succeeds when the list holds "csharp", but asking
  // for "csharp" does not succeed through a listed "dotnet".
  for (const auto& [current, former] : kExtractorAliases) {
    if (name == current && Holds(extractors, former)) return true;
  }
  return false;
}

bool Config::IsExplainerEnabled(std::string_view name) const { return Holds(explainers, name); }
bool Config::IsRendererEnabled(std::string_view name) const { return Holds(renderers, name); }

base::Result<vocab::Set> Config::LinkingVocab() const {
  auto set = vocab::Apply(vocab::Default(), linking ? &*linking : nullptr);
  if (!set) return set.error();
  // Configured aliases replace the set's aliases as a whole rather than merging with them; an
  // empty configuration keeps what the set already had.
  if (!service_aliases.empty()) set->service_aliases = service_aliases;
  return set;
}

}  // namespace tarvo::config
