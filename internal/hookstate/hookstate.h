// The firing record of a repository's agent hooks: "hooks.json" in its
// output directory. The hook commands count every run in it, the install
// command stamps the installation into it, and doctor reads it. It is the
// only evidence that tells a hook the client ignores from a hook that runs
// and finds nothing, and it remembers what the stop hook last reported to
// which session, so that a report is shown once per session.
//
// Nothing here fails or prints: an unreadable or damaged file reads as the
// empty state, and a write that cannot be made leaves the old file as it
// was. Each write is one read-modify-write of the whole file, replaced by a
// rename (readers see the old file or the new one); there is no lock
// between processes, so of two overlapping runs the later rename wins.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace tarvo::base {
class JsonWriter;
}

namespace tarvo::hookstate {

// The file's name inside the output directory.
inline constexpr std::string_view kFileName = "hooks.json";

// The events and outcomes the hook commands record.
inline constexpr std::string_view kSessionStart = "session-start";
inline constexpr std::string_view kStop = "stop";

inline constexpr std::string_view kOutcomeClean = "clean";
inline constexpr std::string_view kOutcomeReported = "reported";
inline constexpr std::string_view kOutcomeDeclined = "declined";
inline constexpr std::string_view kOutcomeUnavailable = "unavailable";
inline constexpr std::string_view kOutcomeNotARepository = "not_a_repository";
inline constexpr std::string_view kOutcomePinned = "pinned";
inline constexpr std::string_view kOutcomeSkipped = "skipped";

// An instant as the file holds it: whole seconds with the zone offset it
// was written in, so a record read and written back keeps its text. The
// default value is the zero time, written "0001-01-01T00:00:00Z".
struct Stamp {
  std::chrono::sys_seconds at = Zero();
  int32_t utc_offset = 0;  // seconds east of UTC

  static constexpr std::chrono::sys_seconds Zero() {
    return std::chrono::sys_days{std::chrono::year{1} / 1 / 1};
  }
  bool IsZero() const { return at == Zero(); }
  // RFC 3339 without a fraction: "2025-03-01T14:05:09+01:00", "...Z" for
  // offset 0.
  std::string Text() const;
  // The instant in local time, truncated to whole seconds.
  static Stamp Local(std::chrono::system_clock::time_point t);
  bool operator==(const Stamp&) const = default;
};

// One hook event's runs.
struct Record {
  Stamp first_fired;
  Stamp last_fired;
  int64_t count = 0;
  std::string last_outcome;
  std::string last_reason;   // the report key of the last run
  std::string last_session;  // the agent session the last run served
  bool operator==(const Record&) const = default;
};

// The whole file.
struct State {
  Stamp installed_at;                     // zero when install never ran
  std::map<std::string, Record> events;   // by event name, byte order
  std::string hook_command;

  // Whether the event's record exists with a count above 0.
  bool Fired(std::string_view event) const;
  // The event's record, or null.
  const Record* Get(std::string_view event) const;
  bool operator==(const State&) const = default;
};

// The state in JSON, keys in the file's order: indented with two blanks
// and a final line feed as the file holds it, or as the writer is set up.
std::string Encode(const State& s);
void WriteJSON(base::JsonWriter& w, const State& s);

// The state of dir's hooks.json; the empty state when it is missing,
// unreadable, or not valid JSON of this shape (a partly decoded file is
// discarded whole).
State Load(const std::string& dir);

// The writers. An empty dir changes nothing anywhere. Each creates dir
// (and its parents) when missing.
// A run of the event with its outcome; the last reason and session are
// cleared.
void RecordFired(const std::string& dir, std::string_view event, std::string_view outcome);
// A run of the event with its outcome, report key and session.
void RecordFiredWithReport(const std::string& dir, std::string_view event, std::string_view outcome,
                           std::string_view reason, std::string_view session);
// A run that was counted but decided nothing: outcome, reason and session
// keep their values.
void RecordSuppressed(const std::string& dir, std::string_view event);
// The installation: installed_at now and the hook command; the event
// records stay.
void RecordInstalled(const std::string& dir, std::string_view hook_command);
// Deletes dir's hooks.json; a missing file or a failed delete is ignored.
void Clear(const std::string& dir);

// Whether a report with this reason should be shown to this session now:
// never for an empty reason; otherwise unless the event's last run
// recorded this same reason for this same session. Reads only; callers ask
// before they record the run.
bool ShouldReport(const std::string& dir, std::string_view event, std::string_view reason,
                  std::string_view session);

// The clock of every stamp; tests replace it.
std::function<std::chrono::system_clock::time_point()>& Clock();

}  // namespace tarvo::hookstate
