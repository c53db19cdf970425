/*
 * Tells how old a line of a repository file is by asking git blame, and keeps the answers in a
 * cache file between runs. Age finds the file in the repository and takes its line table from
 * linesOf, which looks in memory, then in the cache under the file's content hash, and runs git
 * blame last. PrimeHashes may be called before the first Age to fetch many hashes with few git
 * calls; without it each file is hashed on its own. Tables blamed in this run reach the disk only
 * through Save.
 */
#include "pkg/check/blame.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "internal/base/atomic_file.h"
#include "internal/base/fs.h"
#include "internal/base/git.h"
#include "internal/base/json_reader.h"
#include "internal/base/json_writer.h"
#include "internal/base/path.h"
#include "internal/factpath/factpath.h"
#include "pkg/check/verdict.h"

namespace tarvo::check {

namespace {

constexpr std::string_view kBlameCacheFile = "blame_cache.json";
// The most bytes of the blame cache read; a larger file is a cold cache.
constexpr size_t kBlameCacheReadLimit = size_t{64} << 20;
// decodeBlameCache discards a file with any other version, so a change to the stored layout needs
// a new value here.
constexpr std::string_view kBlameCacheVersion = "1";

// Unlike std::isspace, this does not depend on the locale and accepts negative char values.
bool blameIsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view blameTrim(std::string_view s) {
  while (!s.empty() && blameIsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && blameIsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Splits at runs of whitespace and yields no empty fields, so " a  b" gives "a" and "b". The
// fields point into s, whose bytes must outlive them.
std::vector<std::string_view> blameFields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && blameIsSpace(s[i])) ++i;
    const size_t start = i;
    while (i < s.size() && !blameIsSpace(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// True for an empty string as well; a caller that needs a hash must also check the length or
// emptiness.
bool blameIsLowerHex(std::string_view s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A JSON number that is a whole signed 64-bit value.
std::optional<int64_t> blameWholeNumber(const base::Value& v) {
  if (const int64_t* i = v.as_int()) return *i;
  const double* d = v.as_float();
  // The upper bound is excluded because 2^63 does not fit in an int64_t, while -2^63 does. NaN
  // fails the comparison with its own truncation, and the infinities fail the range. 3.0 passes as
  // 3; 3.5 does not.
  if (!d || std::trunc(*d) != *d || *d < -9.2233720368547758e18 || *d >= 9.2233720368547758e18) return std::nullopt;
  return static_cast<int64_t>(*d);
}

// One line's record; nullopt when a member has the wrong type.
std::optional<blameLine> blameDecodeLine(const base::Value& v) {
  blameLine line;
  // A null record, like a missing or null member below, keeps the default values instead of
  // failing.
  if (v.is_null()) return line;
  const base::ValueMap* m = v.as_map();
  if (!m) return std::nullopt;
  if (const base::Value* at = m->find("at"); at && !at->is_null()) {
    const auto n = blameWholeNumber(*at);
    if (!n) return std::nullopt;
    line.At = *n;
  }
  // Pairs each key with the member it fills, so both flags go through the same type check.
  for (auto [key, flag] : {std::pair{"boundary", &line.Boundary}, std::pair{"uncommitted", &line.Uncommitted}}) {
    const base::Value* b = m->find(key);
    if (!b || b->is_null()) continue;
    if (!b->as_bool()) return std::nullopt;
    *flag = *b->as_bool();
  }
  return line;
}

// One value of the wrong type anywhere rejects the whole map, so a damaged cache is never used in
// part.
std::optional<std::map<std::string, blameTable>> blameDecodeFiles(const base::Value& v) {
  std::map<std::string, blameTable> files;
  if (v.is_null()) return files;
  const base::ValueMap* m = v.as_map();
  if (!m) return std::nullopt;
  for (const auto& [hash, table] : *m) {
    // The entry is made before the null check, so a hash with a null table stays present with no
    // lines.
    blameTable& lines = files[std::string(hash.view())];
    if (table.is_null()) continue;
    const base::ValueMap* t = table.as_map();
    if (!t) return std::nullopt;
    for (const auto& [number, record] : *t) {
      auto line = blameDecodeLine(record);
      if (!line) return std::nullopt;
      lines[std::string(number.view())] = *line;
    }
  }
  return files;
}

}  // namespace

// Writes the layout that blameDecodeFiles reads: content hash, then line number as a string, then
// the record, as in {"12":{"at":1700000000,"boundary":true}}. A false flag is left out and reads
// back as its default.
std::string encodeBlameCache(const blameCache& cache) {
  std::string out;
  base::JsonWriter w(out);
  w.begin_object();
  w.field("version", cache.Version);
  w.key("files");
  w.begin_object();
  for (const auto& [hash, table] : cache.Files) {
    w.key(hash);
    w.begin_object();
    for (const auto& [number, line] : table) {
      w.key(number);
      w.begin_object();
      w.field("at", line.At);
      w.field_omitempty("boundary", line.Boundary);
      w.field_omitempty("uncommitted", line.Uncommitted);
      w.end_object();
    }
    w.end_object();
  }
  w.end_object();
  w.end_object();
  return out;
}

// Reports no errors: text that is not JSON, another version or a wrong type all give an empty
// cache, which costs only a new blame of the files. A missing "files" member gives a cache without
// tables.
blameCache decodeBlameCache(std::string_view bytes) {
  blameCache empty;
  auto doc = base::parse_json(bytes);
  if (!doc) return empty;
  const base::ValueMap* m = doc->as_map();
  if (!m) return empty;
  const base::Value* version = m->find("version");
  if (!version || !version->as_string() || version->as_string()->view() != kBlameCacheVersion) return empty;
  blameCache cache;
  if (const base::Value* files = m->find("files")) {
    auto decoded = blameDecodeFiles(*files);
    if (!decoded) return empty;
    cache.Files = std::move(*decoded);
  }
  return cache;
}

// Reads the porcelain form, where a header "<hash> 4 7 2" says that the line now numbered 7 comes
// from that commit. Git gives a commit's details only at its first header, so they are gathered
// per commit and joined to the lines at the end.
std::map<int64_t, blameLine> parseBlamePorcelain(std::string_view out) {
  // A std::map does not move its nodes on insertion, so the pointer in current and the views of
  // the keys in final_lines stay valid as commits are added.
  std::map<std::string, blameLine, std::less<>> commits;
  std::vector<std::pair<int64_t, std::string_view>> final_lines;
  blameLine* current = nullptr;
  while (!out.empty()) {
    const size_t nl = out.find('\n');
    const std::string_view line = out.substr(0, nl);
    out = nl == std::string_view::npos ? std::string_view() : out.substr(nl + 1);
    if (line.empty()) continue;
    // A leading tab marks the text of the source line. It has to be skipped before the header
    // check, or source text could be taken for a header or a detail.
    if (line.front() == '\t') {
      current = nullptr;
      continue;
    }
    const auto fields = blameFields(line);
    if (fields.size() >= 3 && fields[0].size() == 40 && blameIsLowerHex(fields[0])) {
      const auto number = parseSignedDecimal(fields[2]);
      if (!number) continue;
      auto [it, made] = commits.try_emplace(std::string(fields[0]));
      // Git blames lines that are not committed yet on a hash of forty zeros.
      if (made) it->second.Uncommitted = fields[0].find_first_not_of('0') == std::string_view::npos;
      final_lines.emplace_back(*number, it->first);
      current = &it->second;
      continue;
    }
    // Details count only after a header; a stray line without one is skipped.
    if (!current) continue;
    constexpr std::string_view kAuthorTime = "author-time ";
    if (line.size() >= 12 && line.starts_with(kAuthorTime)) {
      if (auto at = parseSignedDecimal(blameTrim(line.substr(kAuthorTime.size())))) current->At = *at;
    } else if (line == "boundary") {
      current->Boundary = true;
    }
  }
  // Records are copied only now, because author-time and boundary follow the first header of their
  // commit. Each hash was taken from a key of commits, so find always succeeds.
  std::map<int64_t, blameLine> table;
  for (const auto& [number, hash] : final_lines) table[number] = commits.find(hash)->second;
  return table;
}

BlameReader::BlameReader(std::string repo, std::string cache_path, blameCache cache, GitRunner git)
    : repo_(std::move(repo)), cache_path_(std::move(cache_path)), cache_(std::move(cache)), git_(std::move(git)) {
  if (!git_) git_ = base::RunGitRaw;
}

// A cache file that is missing, unreadable or over the read limit gives an empty cache. Its path
// is kept all the same, for Save to write to.
BlameReader NewBlameReader(const std::string& repo, const std::string& output_dir, GitRunner git) {
  std::string cache_path = base::path::join(output_dir, kBlameCacheFile);
  blameCache cache;
  if (auto bytes = base::read_regular_file(cache_path, kBlameCacheReadLimit)) cache = decodeBlameCache(*bytes);
  return BlameReader(repo, std::move(cache_path), std::move(cache), std::move(git));
}

base::Result<std::string> BlameReader::git(std::vector<std::string> words, const base::GitRead& read) const {
  return git_(repo_, words, read);
}

// Asks git once and keeps the answer, even a failure, for the life of the reader.
bool BlameReader::hasGit() {
  if (!git_ok_) git_ok_ = git({"rev-parse", "--is-inside-work-tree"}).ok();
  return *git_ok_;
}

// A failed call counts as a full clone, and this answer is kept too.
bool BlameReader::isShallow() {
  if (!shallow_) {
    auto out = git({"rev-parse", "--is-shallow-repository"});
    shallow_ = out.ok() && blameTrim(*out) == "true";
  }
  return *shallow_;
}

// Tries the path as given, then without its first component: "app/src/a.ts" and then "src/a.ts".
// The answer is the candidate itself, relative to the repository, not the resolved path.
std::optional<std::string> BlameReader::locate(std::string_view file) const {
  if (file.empty()) return std::nullopt;
  std::vector<std::string_view> candidates{file};
  if (const size_t slash = file.find('/'); slash != std::string_view::npos && slash > 0) {
    candidates.push_back(file.substr(slash + 1));
  }
  for (std::string_view candidate : candidates) {
    // Only a regular file inside the repository ever reaches git.
    auto inside = factpath::InRoot(repo_, candidate);
    if (!inside) continue;
    struct stat st{};
    if (::stat(inside->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    return std::string(candidate);
  }
  return std::nullopt;
}

// Answers nullptr when the file cannot be blamed. Otherwise the pointer leads into loaded_, which
// holds one table per path.
const BlameReader::lineTable* BlameReader::linesOf(const std::string& path) {
  if (auto it = loaded_.find(path); it != loaded_.end()) return it->second ? &*it->second : nullptr;
  const std::string hash = hashOf(path);
  if (!hash.empty()) {
    if (auto cached = cache_.Files.find(hash); cached != cache_.Files.end()) {
      lineTable table;
      for (const auto& [number, line] : cached->second) {
        // The cache keeps line numbers as strings, as JSON keys must be; a key that is not a
        // number is dropped.
        if (auto n = parseSignedDecimal(number)) table[*n] = line;
      }
      return &*(loaded_[path] = std::move(table));
    }
  }
  auto table = blame(path);
  if (!table) {
    // Remembers the failure, so that further lines of the same file do not start git again.
    loaded_[path] = std::nullopt;
    return nullptr;
  }
  // Without a hash there is no key to store the table under, so it serves this run only.
  if (!hash.empty()) {
    blameTable& stored = cache_.Files[hash];
    stored.clear();
    for (const auto& [number, line] : *table) stored[std::to_string(number)] = line;
    dirty_ = true;
  }
  return &*(loaded_[path] = std::move(*table));
}

// Prefers the hash PrimeHashes left. An empty answer means unknown and sends linesOf straight to
// blame. With --no-filters git hashes the bytes on disk, without conversions such as those of line
// endings.
std::string BlameReader::hashOf(const std::string& path) {
  if (auto it = hashes_.find(path); it != hashes_.end()) return it->second;
  if (auto out = git({"hash-object", "--no-filters", "--", path})) {
    const std::string_view h = blameTrim(*out);
    if (blameIsLowerHex(h)) return std::string(h);
  }
  return {};
}

// Looks at the failures only; files of other findings are hashed singly when Age asks for them. It
// changes the number of git calls, not the answers, so its own failures are not reported.
void BlameReader::PrimeHashes(const Verdict& v) {
  if (!hasGit()) return;
  std::vector<std::string> paths;
  for (const Insight& f : v.Failures) {
    if (!f.evidence) continue;
    for (const facts::Evidence& e : *f.evidence) {
      if (e.file.empty() || e.line <= 0) continue;
      const auto path = locate(e.file.view());
      // Leaves out files already hashed, loaded or listed, so each path goes to git once.
      if (path && !hashes_.contains(*path) && !loaded_.contains(*path) &&
          std::find(paths.begin(), paths.end(), *path) == paths.end()) {
        paths.push_back(*path);
      }
    }
  }
  // git hashes the paths in order, one line each; a path it cannot read
  // fails the whole call, which leaves every file to its own call.
  constexpr size_t kPathsPerCall = 500;
  // Goes in steps that bound the length of a command line: 1200 paths make calls of 500, 500 and
  // 200.
  for (size_t from = 0; from < paths.size(); from += kPathsPerCall) {
    const size_t to = std::min(paths.size(), from + kPathsPerCall);
    std::vector<std::string> words = {"hash-object", "--no-filters", "--"};
    words.insert(words.end(), paths.begin() + static_cast<std::ptrdiff_t>(from),
                 paths.begin() + static_cast<std::ptrdiff_t>(to));
    auto out = git(std::move(words));
    if (!out) continue;
    std::vector<std::string> hashes;
    std::string_view text = *out;
    while (!text.empty()) {
      const size_t nl = text.find('\n');
      const std::string_view h = blameTrim(text.substr(0, nl));
      if (!h.empty()) hashes.emplace_back(h);
      if (nl == std::string_view::npos) break;
      text.remove_prefix(nl + 1);
    }
    // Hashes are matched to paths by position alone. With a different count a hash could land on
    // the wrong file, so the whole batch is dropped.
    if (hashes.size() != to - from) continue;
    for (size_t i = 0; i < hashes.size(); ++i) {
      // The index i counts within the batch: in the second call, i = 3 belongs to paths[503].
      if (blameIsLowerHex(hashes[i])) hashes_[paths[from + i]] = hashes[i];
    }
  }
}

// The -w option ignores changes of whitespace, so a line that was only indented anew keeps its
// earlier date.
std::optional<BlameReader::lineTable> BlameReader::blame(const std::string& path) {
  // The lines as the file holds them: a text conversion would renumber them
  // and start a program the repository's attributes picked.
  auto out = git({"blame", "--porcelain", "-w", "--no-textconv", "--", path},
                 {.opens = base::kGitOpensBlame, .path = path});
  if (!out) return std::nullopt;
  return parseBlamePorcelain(*out);
}

// The second member of the answer says how far the date can be used. "no_git" covers every case
// without a record: no repository, no such file, a failed blame or a line the table lacks.
// "uncommitted" carries no date, "shallow" a doubtful one, and an empty text a usable one.
LineAge BlameReader::Age(std::string_view file, int64_t line, Instant rule_date) {
  const LineAge no_git{Instant{}, "no_git"};
  if (!hasGit()) return no_git;
  const auto path = locate(file);
  if (!path) return no_git;
  const lineTable* table = linesOf(*path);
  if (!table) return no_git;
  const auto entry = table->find(line);
  if (entry == table->end()) return no_git;
  if (entry->second.Uncommitted) return {Instant{}, "uncommitted"};
  const Instant at{std::chrono::seconds(entry->second.At)};
  // In a shallow clone the boundary commit may only be where the history was cut, so the line may
  // be older than it says. That matters only when the date is not before the rule: with a rule of
  // 1 June, a boundary of 10 June is doubtful, while one of 1 May already precedes the rule.
  if (entry->second.Boundary && isShallow() && at >= rule_date) return {at, "shallow"};
  return {at, ""};
}

LineDater BlameReader::AgeLookup() {
  // The function holds a plain pointer to this reader, which must stay alive and in place while
  // the function is in use.
  return [this](std::string_view file, int64_t line, Instant rule_date) { return Age(file, line, rule_date); };
}

base::Status BlameReader::Save() {
  // With no newly blamed table the file on disk is left untouched and the call succeeds.
  if (!dirty_) return {};
  // The output directory may not exist yet, and the cache file is written inside it.
  if (auto st = base::make_dirs(base::path::dir(cache_path_), 0755); !st) return st;
  return base::write_file_atomic(cache_path_, encodeBlameCache(cache_), 0644);
}

}  // namespace tarvo::check
