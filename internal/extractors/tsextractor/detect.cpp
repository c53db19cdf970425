// Whether a repository has TypeScript/JavaScript work, where its project
// root is, and which grammar a file is parsed with.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "internal/base/fs.h"
#include "internal/base/json_reader.h"
#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/fsroutes.h"
#include "internal/factpath/factpath.h"
#include "internal/grammars/grammars.h"

namespace tarvo::tsextractor {
namespace {

// Their presence in a directory is enough; the contents are not read.
constexpr std::array<std::string_view, 5> kMarkerFiles = {"tsconfig.json", "tsconfig.base.json", "deno.json",
                                                          "deno.jsonc", "import_map.json"};
constexpr std::array<std::string_view, 9> kMarkerPackages = {
    "typescript", "vue", "react", "svelte", "next", "nuxt", "ember-source", "@hotwired/stimulus",
    "@hotwired/turbo-rails"};
// Top-level package.json keys that count by being present, whatever their value.
constexpr std::array<std::string_view, 5> kPackageKeys = {"bin", "main", "exports", "type", "workspaces"};
// One of these in the root raises the search depth in findTSRoot from 2 to 8.
constexpr std::array<std::string_view, 7> kDeepProjectFiles = {
    "pom.xml", "build.gradle", "build.gradle.kts", "pyproject.toml", "setup.py", "setup.cfg", "requirements.txt"};
constexpr std::array<std::string_view, 5> kDetectionExts = {".ts", ".tsx", ".vue", ".svelte", ".gts"};
constexpr std::array<std::string_view, 4> kJavaScriptExts = {".js", ".jsx", ".mjs", ".cjs"};
// Excluded when looking for TypeScript-like files. The census list below also leaves out vendored
// code, which would distort a count of languages.
constexpr std::array<std::string_view, 5> kBuildSegments = {"node_modules", "dist", "build", "out", "coverage"};
constexpr std::array<std::string_view, 10> kCensusSegments = {
    "node_modules", "bower_components", "vendor", "vendors", "third_party", "third-party", "dist", "build", "out",
    "coverage"};

// Other-language extensions of the JavaScript census and the language each
// counts for.
const std::map<std::string_view, std::string_view>& otherLanguageExts() {
  // Extensions that share a language are pooled, so .c and .h add to one count, and .cc, .cpp,
  // .cxx and .hpp to another.
  static const std::map<std::string_view, std::string_view> table = {
      {".go", "go"},       {".py", "python"},     {".rb", "ruby"},      {".php", "php"},     {".rs", "rust"},
      {".java", "java"},   {".kt", "kotlin"},     {".kts", "kotlin"},   {".scala", "scala"}, {".groovy", "groovy"},
      {".swift", "swift"}, {".m", "objc"},        {".mm", "objc"},      {".dart", "dart"},   {".cs", "csharp"},
      {".fs", "fsharp"},   {".vb", "vb"},         {".c", "c"},          {".h", "c"},         {".cc", "cpp"},
      {".cpp", "cpp"},     {".cxx", "cpp"},       {".hpp", "cpp"},      {".ex", "elixir"},   {".exs", "elixir"},
      {".erl", "erlang"},  {".hs", "haskell"},    {".ml", "ocaml"},     {".clj", "clojure"}, {".lua", "lua"},
      {".pl", "perl"},     {".pm", "perl"},       {".r", "r"},          {".jl", "julia"},    {".zig", "zig"},
      {".nim", "nim"},     {".cr", "crystal"},    {".sh", "shell"},     {".bash", "shell"},  {".ps1", "powershell"},
  };
  return table;
}

template <size_t N>
bool oneOf(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

template <size_t N>
bool anySegmentIn(std::string_view path, const std::array<std::string_view, N>& segments) {
  return detectnames::HasAnySegment(path, std::span<const std::string_view>(segments.data(), segments.size()));
}

bool entryExists(const std::string& path) {
  struct stat st;
  // Follows symbolic links and accepts any type of entry. A failing stat of whatever cause counts
  // as absent.
  return ::stat(path.c_str(), &st) == 0;
}


// dir/package.json as a JSON object, or nullopt.
// Read as a regular file inside dir: a FIFO would hang detection, and a
// link out of the repository is not followed.
std::optional<base::Value> readPackageJSON(std::string_view dir) {
  auto text = factpath::ReadInRoot(dir, "package.json");
  if (!text) return std::nullopt;
  auto value = base::parse_json(*text);
  // Valid JSON that is not an object, such as an array, is refused here, which lets callers
  // dereference as_map() without a check.
  if (!value || !value->as_map()) return std::nullopt;
  return std::move(*value);
}

// Depth-first search in name order. Each directory is tested before its own children, but a match
// deep under "a" is returned before "b" is looked at. With limit 2 the calls at depth 0 and 1 list
// directories, so candidates lie at most two levels below the start.
std::optional<std::string> searchTSRoot(const std::string& dir, int depth, int limit) {
  if (depth >= limit) return std::nullopt;
  auto names = subdirectories(dir);
  // A directory that cannot be listed ends only its own branch; the caller goes on with the next
  // name.
  if (!names) return std::nullopt;
  for (const std::string& name : *names) {
    if (name.starts_with('.') || tsSkipDirs(name)) continue;
    std::string sub = dir + "/" + name;
    if (hasTSMarkers(sub)) return sub;
    if (auto found = searchTSRoot(sub, depth + 1, limit)) return found;
  }
  return std::nullopt;
}

}  // namespace

// The names of the subdirectories of dir, sorted; nullopt when dir cannot
// be listed. Symbolic links are not directories here.
std::optional<std::vector<std::string>> subdirectories(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = e->d_type == DT_DIR;
    // Some file systems do not report the type in the directory entry. lstat is used so that a
    // link to a directory stays excluded, as it is when the type is known; following links could
    // lead the search round in a cycle.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      is_dir = ::lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (is_dir) names.push_back(std::move(name));
  }
  ::closedir(d);
  // readdir promises no order, and searchTSRoot returns the first match, so sorting is what makes
  // the chosen root repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

bool tsSkipDirs(std::string_view name) {
  return std::find(std::begin(kTSSkipDirs), std::end(kTSSkipDirs), name) != std::end(kTSSkipDirs);
}

bool hasPkgDependency(std::string_view dir, std::string_view package) {
  auto pkg = readPackageJSON(dir);
  if (!pkg) return false;
  for (std::string_view key : {"dependencies", "devDependencies"}) {
    const base::Value* member = pkg->as_map()->find(key);
    // A missing key or a value that is not an object is skipped, and the other key is still tried.
    if (!member) continue;
    if (const base::ValueMap* deps = member->as_map(); deps && deps->contains(package)) return true;
  }
  return false;
}

bool packageJSONDeclaresPackage(std::string_view dir) {
  auto pkg = readPackageJSON(dir);
  if (!pkg) return false;
  const base::ValueMap& m = *pkg->as_map();
  for (std::string_view key : kPackageKeys) {
    if (m.contains(key)) return true;
  }
  for (std::string_view key : {"dependencies", "devDependencies"}) {
    const base::Value* member = m.find(key);
    // An empty dependency object does not count, so a package.json with just a name and
    // "dependencies": {} is no marker.
    if (const base::ValueMap* deps = member ? member->as_map() : nullptr; deps && !deps->empty()) return true;
  }
  return false;
}

bool hasTSMarkers(std::string_view dir) {
  const std::string d(dir);
  for (std::string_view marker : kMarkerFiles) {
    if (entryExists(d + "/" + std::string(marker))) return true;
  }
  for (std::string_view package : kMarkerPackages) {
    if (hasPkgDependency(dir, package)) return true;
  }
  if (entryExists(d + "/config/importmap.rb")) return true;
  // The broadest test: a single dependency of any name, or one of the package keys, makes the
  // directory a TypeScript/JavaScript root.
  return packageJSONDeclaresPackage(dir);
}

bool isDeepNestedProject(std::string_view root) {
  const std::string r(root);
  for (std::string_view file : kDeepProjectFiles) {
    // Only the root itself is checked, not its subdirectories.
    if (entryExists(r + "/" + std::string(file))) return true;
  }
  return false;
}

std::optional<std::string> findTSRoot(std::string_view root) {
  // The root takes precedence over any subdirectory, however strong the markers there.
  if (hasTSMarkers(root)) return std::string(root);
  // For example, web/app/tsconfig.json is found with either limit, while
  // src/main/webapp/tsconfig.json needs the larger one because its directory is three levels down.
  const int limit = isDeepNestedProject(root) ? 8 : 2;
  return searchTSRoot(std::string(root), 0, limit);
}

// JavaScript must outnumber each other language separately, not their sum: 3 JavaScript files
// against 2 Go and 2 Python files lead, but against 3 Go files they do not.
bool javaScriptLeads(const plugin::FileList& files) {
  int64_t js = 0;
  std::map<std::string_view, int64_t> others;
  const auto& table = otherLanguageExts();
  for (const std::string& file : files) {
    if (anySegmentIn(file, kCensusSegments)) continue;
    const std::string ext = lowerExtension(file);
    if (oneOf(kJavaScriptExts, ext)) {
      // A minified file is not counted, and the continue below also keeps it out of the other
      // languages.
      if (!base::ascii_lower(file).ends_with(".min.js")) ++js;
      continue;
    }
    if (auto it = table.find(ext); it != table.end()) ++others[it->second];
  }
  // Needed because with no other languages counted the loop below would let zero files win.
  if (js == 0) return false;
  for (const auto& [language, n] : others) {
    // A tie is enough to lose.
    if (n >= js) return false;
  }
  return true;
}

namespace {
bool isGraphQLDocument(std::string_view file) {
  const std::string ext = lowerExtension(file);
  if (ext != ".graphql" && ext != ".gql") return false;
  // Uses the directory names that the root search skips, not the build segments used for
  // TypeScript files.
  return !detectnames::HasAnySegment(file, std::span<const std::string_view>(kTSSkipDirs));
}
}  // namespace

base::Result<bool> TSExtractor::DetectFiles(std::string_view root, const plugin::FileList& files) {
  // Markers on disk decide first, and the file list is consulted only without them. After that one
  // GraphQL document or one file with a TypeScript-like extension outside build directories
  // suffices; plain JavaScript has to win the census.
  if (findTSRoot(root)) return true;
  for (const std::string& file : files) {
    if (isGraphQLDocument(file)) return true;
  }
  for (const std::string& file : files) {
    if (anySegmentIn(file, kBuildSegments)) continue;
    if (oneOf(kDetectionExts, lowerExtension(file))) return true;
  }
  return javaScriptLeads(files);
}

base::Result<bool> TSExtractor::Detect(std::string_view root) {
  // Builds the file list itself, for callers that have only a root.
  return DetectFiles(root, detectnames::Walk(std::string(root)));
}

// Two grammars are needed because JSX tags and angle-bracket type assertions such as <T>x
// conflict, so one parser cannot accept both.
const TSLanguage* tsGrammarLanguage(bool tsx) { return tsx ? grammars::tsx() : grammars::typescript(); }

// Node kind numbers belong to a grammar, so pass the same flag that chose the grammar for the
// parse; the other table would misname nodes.
const tsutil::KindTable& tsKindsFor(bool tsx) { return tsutil::KindsFor(tsGrammarLanguage(tsx)); }

// A .jsx file shares the TSX grammar, as there is no separate one for JavaScript here.
bool tsxFile(std::string_view file) { return file.ends_with(".tsx") || file.ends_with(".jsx"); }

}  // namespace tarvo::tsextractor
