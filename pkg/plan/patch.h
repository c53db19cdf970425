// Unified diffs as the plan reads them: the model of a parsed patch, the
// parser, the check that keeps a patch inside the repository, and the strict
// applier that plays it onto a scratch copy. Nothing here touches the working
// tree: the applier writes only below the directory it is given.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"

namespace tarvo::plan {

struct hunkLine {
  char op = ' ';  // ' ' context, '-' removed, '+' added
  std::string text;
};

struct hunk {
  int64_t oldStart = 0;
  int64_t oldCount = 0;
  int64_t newStart = 0;  // stored, never consulted: hunks are placed by the old side
  int64_t newCount = 0;
  std::vector<hunkLine> lines;
};

// One file section of a patch.
struct PatchFile {
  std::string Path;  // repository-relative, as the headers name it (not cleaned)
  std::string Op;    // "create", "delete" or "modify"
  std::vector<hunk> hunks;
  bool oldNoNewline = false;
  bool newNoNewline = false;
};

// The sections in patch order, no two with the same Path; an error whose
// message names the 1-based patch line at fault.
base::Result<std::vector<PatchFile>> ParsePatch(std::string_view data);

// The first section whose path is empty, absolute, climbs out of the
// repository, names a ".git" segment or lies in the output directory
// (as written in the configuration, relative to the repository root).
// Strings only: the disk is never looked at.
base::Status ValidatePatchScope(const std::vector<PatchFile>& files, std::string_view output_dir);

// Applies every section in order below root (the scratch copy). A section
// whose path passes through a symbolic link, or would lead outside root, is
// refused. Sections before a failing one stay applied: the caller discards
// the whole copy.
base::Status applyPatch(const std::string& root, const std::vector<PatchFile>& files);

// Copies the tree at src into dst (created as needed), leaving out every
// directory named ".git" and every directory whose slash path relative to
// src is in skip. Symbolic links are recreated with their target text,
// regular files copied in chunks with their permission bits, anything else
// left out.
base::Status copyTree(const std::string& src, const std::string& dst, const std::set<std::string>& skip);

// The lines of a file's content and whether it ends with a newline, and
// back; exposed for the applier's tests.
struct fileLines {
  std::vector<std::string> lines;
  bool finalNewline = false;
};
fileLines splitLines(std::string_view content);
std::string joinLines(const std::vector<std::string>& lines, bool finalNewline);

}  // namespace tarvo::plan
