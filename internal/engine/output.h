// The output directory of a repository: the files of the written snapshot,
// the session mark that says who wrote them, and the previous and pinned
// baseline copies of that file set.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/base/json_writer.h"

namespace tarvo::engine {

// The files that rotation into "previous" and pinning into "baseline" copy,
// in copy order. Renderer artifacts and the extractor cache are not among
// them.
inline constexpr std::array<std::string_view, 5> kArtifactSet = {
    "facts.jsonl", "insights.json", "snapshot.meta.json", "receipt.json", "run.json"};

// The most bytes a reader takes of a file of an output directory (or of its
// previous or baseline copy): insights.json, and every other file read
// whole (snapshot.meta.json, receipt.json, run.json, pin.json). facts.jsonl
// is streamed, never read whole.
inline constexpr size_t kInsightsReadLimit = size_t{1} << 30;
inline constexpr size_t kOutputFileReadLimit = size_t{64} << 20;

// dir/name read whole when it is a regular file within its bound
// (base::read_regular_file): a link, a FIFO or a device there is refused
// unopened or at once, never followed or waited on.
base::Result<std::string> ReadOutputFile(std::string_view dir, std::string_view name);

// The regular file at path under a second name beside it, of the kind the
// artifact writer renames into place: a hard link where the file system
// makes one, else a copy (a link or special file at path is refused, never
// followed or read); the new name's path.
base::Result<std::string> KeepBeside(const std::string& path);

// Removes the temporary files and staging directories of out_dir
// (".<name>.tmp-*", ".tmp-<name>-*") older than base::kStaleTempAge before
// now, logging how many: a run does so as it begins. Links among them are
// removed, never followed.
void RemoveStaleTemps(const std::string& out_dir, std::chrono::system_clock::time_point now);

// Renderer artifacts are named by plug-ins; only a plain file name ("", ".",
// ".." and anything with "/", "\" or NUL are not) may become a file of the
// output directory.
bool IsPlainFileName(std::string_view name);

// Who wrote an output (run.json) or pinned a baseline (pin.json), and when.
struct SessionMark {
  int64_t agent_pid = 0;  // the agent client session served; 0 (left out) when none is known
  std::string at;         // RFC 3339, UTC, whole seconds
};

// Compact or indented as the writer is set up: {"agent_pid":N,"at":"..."}.
void WriteJSON(base::JsonWriter& w, const SessionMark& m);
// Unknown keys are ignored; a document that is not an object, or a key of
// the wrong type, is an error.
base::Result<SessionMark> ParseSessionMark(std::string_view json);

// The mark in dir/file_name; nullopt when it cannot be read or decoded.
std::optional<SessionMark> ReadSessionMark(const std::string& dir, std::string_view file_name);


// The directory a baseline choice names: "" or "pinned" (in any case, blanks
// around ignored) the baseline directory of output_dir, "previous" its
// previous directory, and anything else the choice itself, untouched, taken
// as a path.
std::string ResolveBaselineDir(std::string_view output_dir, std::string_view choice);

}  // namespace tarvo::engine
