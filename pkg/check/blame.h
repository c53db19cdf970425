// Author dates of witness lines, from git's blame of the witness file. The
// per-line author times of every file content blamed are kept in
// blame_cache.json in the output directory, keyed by the content's git blob
// hash, so later runs over unchanged files run no blame at all.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/git.h"
#include "pkg/check/ruledates.h"

namespace tarvo::check {

// Runs git in dir with the given words and returns its standard output as
// written; base::RunGitRaw unless a test counts the calls.
using GitRunner = std::function<base::Result<std::string>(const std::string& dir, const std::vector<std::string>& words,
                                                          const base::GitRead& read)>;

// What the cache keeps for one line.
struct blameLine {
  int64_t At = 0;            // "at": author time, seconds since 1970-01-01 UTC
  bool Boundary = false;     // "boundary", left out when false
  bool Uncommitted = false;  // "uncommitted", left out when false
  friend bool operator==(const blameLine&, const blameLine&) = default;
};

// Line number (as decimal text) to its line, ascending byte order.
using blameTable = std::map<std::string, blameLine>;

// The content of blame_cache.json.
struct blameCache {
  std::string Version = "1";                // "version"
  std::map<std::string, blameTable> Files;  // "files": content hash to its table
};

// The cache's compact JSON text.
std::string encodeBlameCache(const blameCache& cache);
// The cache a file's bytes hold: empty (version "1", no files) when they do
// not parse or name another version.
blameCache decodeBlameCache(std::string_view bytes);

// The line tables of git blame --porcelain output: final line number to
// its commit's author time and marks. Lines that do not read are skipped.
std::map<int64_t, blameLine> parseBlamePorcelain(std::string_view out);

// One per check run; not safe for concurrent use.
class BlameReader {
 public:
  BlameReader(std::string repo, std::string cache_path, blameCache cache, GitRunner git);

  // The author time of a line of a repository-relative file, or the cause
  // ("no_git", "uncommitted", "shallow") that keeps git from giving it.
  LineAge Age(std::string_view file, int64_t line, Instant rule_date);
  // Age bound to this reader, for ApplyTime. The reader must outlive it.
  LineDater AgeLookup();
  // Keys the cache for the files the verdict's failures name with one git
  // call for all of them, instead of a process per file when each is first
  // dated; a file git cannot hash is left to be hashed on its own.
  void PrimeHashes(const Verdict& v);
  // Writes the cache when this run added a table; the first error otherwise.
  base::Status Save();

 private:
  using lineTable = std::map<int64_t, blameLine>;

  bool hasGit();
  bool isShallow();
  std::optional<std::string> locate(std::string_view file) const;
  const lineTable* linesOf(const std::string& path);
  std::optional<lineTable> blame(const std::string& path);
  std::string hashOf(const std::string& path);
  base::Result<std::string> git(std::vector<std::string> words, const base::GitRead& read = {}) const;

  std::string repo_;
  std::string cache_path_;
  blameCache cache_;
  std::map<std::string, std::optional<lineTable>> loaded_;
  std::map<std::string, std::string, std::less<>> hashes_;  // located path -> content hash
  std::optional<bool> shallow_;
  std::optional<bool> git_ok_;
  bool dirty_ = false;
  GitRunner git_;
};

// A reader over the repository with the cache of output_dir; git defaults
// to base::RunGitRaw. Never fails: a cache that does not read is empty.
BlameReader NewBlameReader(const std::string& repo, const std::string& output_dir, GitRunner git = {});

}  // namespace tarvo::check
