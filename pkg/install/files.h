// The four kinds of file operation every target goes through, so that the
// rules of ownership are the same for all seven: a whole file the program
// owns, a marked section of a Markdown file the user owns, the program's
// entries in a JSON file the user owns, and the atomic write and directory
// pruning under them.
//
// Every operation acts only inside the run's root (the repository, or the
// home directory): a path whose existing parents resolve outside it, or a
// file that is a symbolic link to somewhere outside it, is "skipped" and
// nothing is read, copied, written or removed. A link whose target lies
// inside is followed and its target edited, so the link survives.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "internal/base/error.h"
#include "pkg/install/install.h"

namespace tarvo::install {

inline constexpr std::string_view kBeginMarker = "<!-- tarvo:begin -->";
inline constexpr std::string_view kEndMarker = "<!-- tarvo:end -->";
inline constexpr std::string_view kBackupSuffix = ".tarvo-backup";

// Writes bytes beside path and renames them over it, creating the parent
// directories (0755) first; the file ends up with exactly mode.
base::Status atomicWrite(const std::string& path, std::string_view bytes, mode_t mode);

// Removes dir and its parents while they are empty, up to but never
// including stop (both compared after lexical cleaning) and never one that
// keep answers yes for. A symbolic link is never removed.
void pruneEmptyDirs(const std::string& dir, const std::string& stop,
                    const std::function<bool(const std::string& dir)>& keep = {});

// Where a run keeps, under its root, what the user had empty before the
// program first wrote into it: the directories, one root-relative path a
// line, and the empty objects and lists of JSON files, as the file's
// root-relative path, the member's JSON pointer and "{}" or "[]" separated
// by tabs.
inline constexpr std::string_view kKeptDirsFile = ".tarvo/install-kept-dirs";

// The JSON texts of a document: compact (the comparison form) or indented
// with a final line feed (the written form); keys in byte order, "<", ">"
// and "&" escaped. Fails for a number that has no JSON text.
base::Result<std::string> encodeJSON(const nlohmann::json& doc, bool indented);

// The top-level object of a JSON text; nullopt, with why it is not one,
// for malformed text, a value that is not an object (null included), or
// nesting deeper than any client's file needs.
std::optional<nlohmann::json> parseJSONObject(std::string_view text, std::string* why);

// Whether two values encode to the same compact text.
bool sameJSON(const nlohmann::json& a, const nlohmann::json& b);

class Files {
 public:
  // root is the directory every path must stay inside; with dry_run the
  // operations read what they need and write nothing. removing says the
  // run is an uninstall.
  Files(std::string root, bool dry_run, bool removing = false);

  bool DryRun() const { return dry_run_; }

  // The text of a file inside the root; nullopt when it is missing, cannot
  // be read, or lies outside the root.
  std::optional<std::string> ReadInside(const std::string& path) const;

  // A whole file the program owns: written whole (created, updated or
  // unchanged), removed whole with its emptied parents up to stop.
  base::Result<Result> WriteOwned(const std::string& path, std::string_view content) const;
  base::Result<Result> RemoveOwned(const std::string& path, const std::string& stop) const;

  // The program's marked section of a Markdown file: inserted or replaced
  // (the file is created when missing), or cut out (the file deleted when
  // nothing but white space would remain).
  base::Result<Result> UpsertSection(const std::string& path, std::string_view section) const;
  base::Result<Result> RemoveSection(const std::string& path, const std::string& stop) const;

  // A JSON file the user owns: its top-level object is handed to mutate,
  // which changes only the program's entries; the file is edited in place
  // only when the document changed (every byte of what the mutation left
  // alone stays as it was), and deleted when it ends up empty. A file that
  // does not parse as an object is copied beside itself and "skipped"; an
  // uninstall leaves it too, and takes away the copy an install made of it
  // while the file still holds those bytes.
  //
  // An object or list the user had empty and an install filled is noted;
  // when an uninstall empties it again it stays, empty, as the user had it.
  using Mutation = std::function<void(nlohmann::json& doc)>;
  base::Result<Result> MutateJSON(const std::string& path, const std::string& stop, const Mutation& mutate) const;

  // Removals prune only directories the program made: one that was there,
  // empty, when a run first wrote into it is the user's and stays. Every
  // run ends by saving what it noted in the record under the root, less
  // what stands again as the user had it (a directory holding nothing but
  // the user's empty ones, a JSON member empty again); the record goes
  // when nothing is left in it, or with forget_all (an uninstall of every
  // target).
  base::Status SaveKeptRecord(bool forget_all) const;

 private:
  // Where an operation on path acts: the path itself, or the file a link
  // there leads to; skip holds the reason when it must not act at all.
  struct Placement {
    std::string file;
    std::string skip;
  };
  Placement place(const std::string& path) const;
  const std::string& realRoot() const;

  base::Result<Result> applySection(const std::string& path, const std::string& file, std::string_view old_text,
                                    std::string_view new_text, std::string_view action) const;
  // Writes the file (the placed one) with the mode of the file it replaces,
  // or 0644 when it is new.
  base::Status write(const std::string& file, std::string_view bytes) const;
  // Deletes the placed file and prunes the path's emptied parents.
  base::Status remove(const std::string& path, const std::string& file, const std::string& stop) const;
  // Notes the empty directories above file, up to the root, before a write.
  void noteEmptyParents(const std::string& file) const;
  // Whether dir lies strictly below the root, lexically.
  bool insideRoot(const std::string& dir) const;

  // The record as read, once, from under the root.
  struct Record {
    std::set<std::string> dirs;     // joined to the root
    std::set<std::string> members;  // record lines
  };
  const Record& record() const;
  // Whether pruning keeps dir: the record's or one this run found empty.
  bool keptDir(const std::string& dir) const;
  // Whether dir holds nothing but kept directories that hold nothing.
  bool bare(const std::string& dir, const std::set<std::string>& kept) const;
  // For the JSON file at path edited from before to after: puts back the
  // recorded empty members the edit took away, and notes the ones it
  // filled and the ones standing empty again.
  void keepMembers(const std::string& path, const nlohmann::json& before, nlohmann::json& after) const;

  std::string root_;
  bool dry_run_;
  mutable std::string real_root_;
  bool removing_;
  mutable std::set<std::string> found_;          // empty directories this run wrote into
  mutable std::set<std::string> found_members_;  // empty JSON members this run filled
  mutable std::set<std::string> done_members_;   // recorded members empty again
  mutable std::optional<Record> record_;
};

}  // namespace tarvo::install
