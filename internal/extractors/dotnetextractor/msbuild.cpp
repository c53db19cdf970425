// MSBuild project and solution files: the project index, records and graph.
#include "internal/extractors/dotnetextractor/msbuild.h"

#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "internal/extractors/dotnetextractor/xmltok.h"
#include "internal/facts/vocab.h"
#include "internal/factpath/factpath.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::dotnetextractor {

namespace {

// Keys are lowercase and keep the leading dot, so a lookup has to go through msbuildExt and
// msbuildLower first. The table decides both what counts as a project file and which language it
// gets, so a new entry changes both.
const std::map<std::string, std::string, std::less<>>& msbuildProjectLanguages() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {".csproj", "csharp"},
      {".fsproj", "fsharp"},
      {".vbproj", "vbnet"},
  };
  return table;
}

// The solution's project entries: type identifier, display name, then path.
const RE2& msbuildSlnProjectPattern() {
  // (?m) lets ^ match at each line start, so an indented entry does not match. The single group
  // holds the path. The type identifier is not examined: solution folders match too and fall out
  // later in msbuildRefDir, because their path has no project extension.
  static const RE2 re(R"re((?m)^Project\("\{[^}]*\}"\)\s*=\s*"[^"]*",\s*"([^"]+)")re",
                      textmatch::textOptions());
  return re;
}

// Folds ASCII letters only, whatever the locale; other bytes, including those of UTF-8 sequences,
// pass through unchanged.
std::string msbuildLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool msbuildEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Splits at "/" only, so a path written with backslashes needs msbuildSlashes before its directory
// part can be told from its name.
std::string_view msbuildBase(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// From the last "." of the last segment on; empty when it has none.
std::string_view msbuildExt(std::string_view path) {
  // Searching the last segment alone keeps a dot in a directory name from counting:
  // "a.csproj/readme" has no extension.
  std::string_view base = msbuildBase(path);
  size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : base.substr(dot);
}

std::string_view msbuildStem(std::string_view path) {
  std::string_view base = msbuildBase(path);
  // The last dot is the cut, so "src/Shop.Api.csproj" gives "Shop.Api".
  size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? base : base.substr(0, dot);
}

std::string_view msbuildTrim(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\v\f";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

std::string msbuildSlashes(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// A path that names its own root ("/x", "\\x" once turned, "C:..."): never a
// place inside the repository.
bool msbuildRooted(std::string_view slashed) {
  if (!slashed.empty() && slashed[0] == '/') return true;
  // A drive letter is enough without a slash after it, so "d:Core.csproj" counts as rooted too.
  if (slashed.size() >= 2 && slashed[1] == ':') {
    char c = slashed[0];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  }
  return false;
}

// Expects a cleaned path, where a climb can only remain at the front. The slash in "../" keeps a
// directory such as "..foo" inside.
bool msbuildOutside(std::string_view cleaned) { return cleaned == ".." || cleaned.substr(0, 3) == "../"; }

// The directory of a referenced project file, from the directory the
// reference is written in; empty when it is no project file or leaves the
// repository.
std::string msbuildRefDir(std::string_view fromDir, std::string_view reference) {
  std::string slashed = msbuildSlashes(reference);
  if (!isProjectFile(slashed) || msbuildRooted(slashed)) return {};
  // From "src/Api", "..\Core\Core.csproj" becomes "../Core/Core.csproj", its directory "../Core",
  // and the join "src/Core".
  std::string dir = factpath::Join(fromDir, factpath::Dir(slashed));
  // The repository root is spelled ".", which keeps the empty string free to mean a refused
  // reference.
  if (dir.empty()) dir = ".";
  if (msbuildOutside(dir)) return {};
  return dir;
}

// The pointer leads into the token and lives no longer than it. An attribute that is present but
// empty gives a pointer to an empty string, not null, so callers that need a value test for both.
const std::string* msbuildAttr(const xmltok::Token& t, std::string_view name) {
  for (const auto& a : t.attrs) {
    if (msbuildEqualFold(a.name.local, name)) return &a.value;
  }
  return nullptr;
}

}  // namespace

bool isProjectFile(std::string_view path) {
  return msbuildProjectLanguages().count(msbuildLower(msbuildExt(path))) > 0;
}

bool isSolutionFile(std::string_view path) {
  std::string ext = msbuildLower(msbuildExt(path));
  return ext == ".sln" || ext == ".slnx";
}

std::vector<projectInfo> buildProjectIndex(const std::vector<std::string>& projectPaths) {
  std::vector<projectInfo> index;
  index.reserve(projectPaths.size());
  for (const auto& p : projectPaths) {
    index.push_back({factpath::Dir(p), std::string(msbuildStem(p))});
  }
  // A directory nested in another named one has the longer path and so comes first. The root "."
  // has length one and sorts among the one-letter names. Projects sharing a directory keep their
  // input order, since the sort is stable.
  std::stable_sort(index.begin(), index.end(), [](const projectInfo& a, const projectInfo& b) {
    if (a.dir.size() != b.dir.size()) return a.dir.size() > b.dir.size();
    return a.dir < b.dir;
  });
  return index;
}

std::shared_ptr<msbuildProject> parseProjectFile(std::string_view root, std::string_view path) {
  // Only the listed file itself, checked to stay inside the repository:
  // nothing it imports or references is opened.
  auto content = factpath::ReadInRoot(root, path);
  if (!content.ok()) return nullptr;

  auto proj = std::make_shared<msbuildProject>();
  proj->file.assign(path);
  proj->dir = factpath::Dir(path);
  // The file's stem is the default; a non-blank AssemblyName element replaces it below.
  proj->assembly.assign(msbuildStem(path));
  auto lang = msbuildProjectLanguages().find(msbuildLower(msbuildExt(path)));
  if (lang != msbuildProjectLanguages().end()) proj->language = lang->second;

  // What was read before a syntax error stays.
  xmltok::Result doc = xmltok::Read(*content);
  // Name of the latest start tag, cleared by whichever end tag comes next. Text that follows a
  // closed child therefore belongs to no element, even while the parent is still open.
  std::string current;
  constexpr size_t none = static_cast<size_t>(-1);
  // An index and not a pointer, because a later push_back may move the packages in memory.
  size_t openPackage = none;
  for (const auto& tok : doc.tokens) {
    switch (tok.kind) {
      case xmltok::Kind::start: {
        current = tok.name.local;
        if (current == "PackageReference") {
          const std::string* id = msbuildAttr(tok, "Include");
          if (id == nullptr || id->empty()) id = msbuildAttr(tok, "Update");
          // A reference with neither name adds no package and leaves openPackage alone, so its
          // Version child has nothing to fill.
          if (id != nullptr && !id->empty()) {
            const std::string* version = msbuildAttr(tok, "Version");
            proj->packages.push_back({*id, version ? *version : std::string()});
            openPackage = proj->packages.size() - 1;
          }
        } else if (current == "ProjectReference") {
          const std::string* inc = msbuildAttr(tok, "Include");
          if (inc != nullptr && !inc->empty()) {
            std::string dir = resolveProjectRef(proj->dir, *inc);
            if (!dir.empty()) proj->refs.push_back(std::move(dir));
          }
        }
        break;
      }
      case xmltok::Kind::end:
        if (tok.name.local == "PackageReference") openPackage = none;
        current.clear();
        break;
      case xmltok::Kind::text: {
        std::string_view text = msbuildTrim(tok.text);
        // Blank text, such as the indentation between tags, must not overwrite a value already
        // read.
        if (text.empty()) break;
        if (current == "Version") {
          // Fills in only what the Version attribute left empty. A Version element outside a
          // package reference, such as the project's own, finds no open package and is ignored.
          if (openPackage != none && proj->packages[openPackage].version.empty()) {
            proj->packages[openPackage].version.assign(text);
          }
        } else if (current == "OutputType") {
          proj->outputType.assign(text);
        } else if (current == "AssemblyName") {
          proj->assembly.assign(text);
        } else if (current == "IsTestProject") {
          // Only ever sets the flag: a later "false" does not take back an earlier "true".
          if (msbuildEqualFold(text, "true")) proj->isTest = true;
        } else if (current == "TargetFramework" || current == "TargetFrameworks") {
          // Both elements write the same field, so the later one in the document wins; a list like
          // "net8.0;net9.0" is kept as one string.
          proj->tfm.assign(text);
        }
        break;
      }
    }
  }
  // Runs after all elements are read, so this package marks a test project even where
  // IsTestProject says false. The id is compared with its exact case.
  for (const auto& pkg : proj->packages) {
    if (pkg.id == "Microsoft.NET.Test.Sdk") proj->isTest = true;
  }
  return proj;
}

std::string resolveProjectRef(std::string_view projectDir, std::string_view reference) {
  return msbuildRefDir(projectDir, reference);
}

// Gives directories in file order, not project files, and repeats a directory named twice. An
// unreadable solution gives an empty list.
std::vector<std::string> parseSolution(std::string_view root, std::string_view path) {
  auto content = factpath::ReadInRoot(root, path);
  if (!content.ok()) return {};

  std::vector<std::string> named;
  if (msbuildLower(msbuildExt(path)) == ".slnx") {
    xmltok::Result doc = xmltok::Read(*content);
    for (const auto& tok : doc.tokens) {
      if (tok.kind != xmltok::Kind::start || tok.name.local != "Project") continue;
      const std::string* p = msbuildAttr(tok, "Path");
      // A missing Path goes in as an empty string, which has no project extension and is dropped
      // by msbuildRefDir below.
      named.push_back(p ? *p : std::string());
    }
  } else {
    textmatch::forEachMatch(msbuildSlnProjectPattern(), *content,
                            [&](const textmatch::ReMatch& m) { named.emplace_back(m.group(1)); });
  }

  // Entries are relative to the solution's own directory: in "sln/All.sln",
  // "..\src\App\App.csproj" means "src/App".
  std::string slnDir = factpath::Dir(path);
  std::vector<std::string> dirs;
  for (const auto& p : named) {
    std::string dir = msbuildRefDir(slnDir, p);
    if (!dir.empty()) dirs.push_back(std::move(dir));
  }
  return dirs;
}

projectList parseProjects(std::string_view root, const std::vector<std::string>& projectPaths,
                          const std::vector<std::string>& solutionPaths) {
  projectList projects;
  std::unordered_map<std::string, std::shared_ptr<msbuildProject>> byDir;
  for (const auto& p : projectPaths) {
    auto proj = parseProjectFile(root, p);
    if (!proj) continue;
    byDir.emplace(proj->dir, proj);  // the first project of a directory stays
    projects.push_back(std::move(proj));
  }

  // Sorting a copy by path makes the tags independent of the order in which the solutions were
  // handed in.
  std::vector<std::string> solutions = solutionPaths;
  std::stable_sort(solutions.begin(), solutions.end());
  for (const auto& sln : solutions) {
    std::string name(msbuildStem(sln));
    for (const auto& dir : parseSolution(root, sln)) {
      auto it = byDir.find(dir);
      // The first solution in path order keeps the project; later ones find the field filled. A
      // solution naming the second project of a directory still tags the first, since byDir holds
      // only that one.
      if (it != byDir.end() && it->second->solution.empty()) it->second->solution = name;
    }
  }
  return projects;
}

// Projects are applied in list order, and those of one directory write to the same module. Later
// ones replace its project name and any framework, output type or solution they have themselves,
// while the language stays as first set.
std::vector<facts::Fact> applyMSBuild(moduleTable& modules, const projectList& projects) {
  std::vector<facts::Fact> deps;
  for (const auto& projPtr : projects) {
    const msbuildProject& proj = *projPtr;
    auto it = modules.find(proj.dir);
    if (it == modules.end()) {
      facts::Fact m;
      m.kind = "module";
      m.name = proj.dir;
      m.file = proj.file;
      // A role guessed from the path; a test project overrides it below.
      m.SetProp("module_role", facts::ModuleRoleForPath(proj.dir));
      it = modules.emplace(proj.dir, std::move(m)).first;
    }
    facts::Fact& mod = it->second;
    // A directory with sources keeps the language of its sources.
    if (mod.Prop("language") == nullptr) mod.SetProp("language", proj.language);
    mod.SetProp("project", proj.assembly);
    mod.SetProp("msbuild", true);
    if (!proj.tfm.empty()) mod.SetProp("target_framework", proj.tfm);
    if (!proj.outputType.empty()) mod.SetProp("output_type", proj.outputType);
    if (!proj.solution.empty()) mod.SetProp("solution", proj.solution);
    if (proj.isTest) mod.SetProp("module_role", "test");

    // Holds the targets of this project only, so two projects in one directory that reference the
    // same place each add a relation.
    std::unordered_set<std::string> taken;
    for (const auto& dir : proj.refs) {
      if (dir == proj.dir || !taken.insert(dir).second) continue;
      mod.AddRelation("depends_on", dir);
    }

    std::unordered_set<std::string> seen;
    for (const auto& pkg : proj.packages) {
      // The first entry of an id wins with its version: Serilog 3.1.1 followed by Serilog 4.0.0
      // yields one fact with 3.1.1.
      if (!seen.insert(pkg.id).second) continue;
      facts::Fact d;
      d.kind = "dependency";
      d.name = proj.dir + " -> " + pkg.id;
      d.file = proj.file;
      d.SetProp("language", proj.language);
      d.SetProp("import", pkg.id);
      d.SetProp("source", "external");
      d.SetProp("package_manager", "nuget");
      if (!pkg.version.empty()) d.SetProp("version", pkg.version);
      d.AddRelation("imports", pkg.id);
      deps.push_back(std::move(d));
    }
  }
  return deps;
}

}  // namespace tarvo::dotnetextractor
