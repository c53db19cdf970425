// The writers of the state file and the report decision.
#include <unistd.h>

#include "internal/base/atomic_file.h"
#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "internal/hookstate/hookstate.h"

namespace tarvo::hookstate {
namespace {

// Owner-only: the file names the agent's sessions and what was reported
// to them.
constexpr mode_t kFileMode = 0600;

Stamp now() { return Stamp::Local(Clock()()); }

// The event's record, made (first fired at t, nothing else set) when
// absent. One run reads the clock once, so a new record's two stamps agree.
Record& recordFor(State& s, std::string_view event, const Stamp& t) {
  auto [it, made] = s.events.try_emplace(std::string(event));
  if (made) it->second.first_fired = t;
  return it->second;
}

// One read-modify-write of dir's file. Every failure leaves the old file
// as it was and is not reported: a hook never fails over its bookkeeping.
template <class Change>
void mutate(const std::string& dir, Change&& change) {
  if (dir.empty()) return;
  if (!base::make_dirs(dir, 0755)) return;
  State s = Load(dir);
  change(s);
  (void)base::write_file_atomic(base::path::join(dir, kFileName), Encode(s), kFileMode);
}

}  // namespace

std::function<std::chrono::system_clock::time_point()>& Clock() {
  static std::function<std::chrono::system_clock::time_point()> clock = [] {
    return std::chrono::system_clock::now();
  };
  return clock;
}

void RecordFired(const std::string& dir, std::string_view event, std::string_view outcome) {
  RecordFiredWithReport(dir, event, outcome, "", "");
}

void RecordFiredWithReport(const std::string& dir, std::string_view event, std::string_view outcome,
                           std::string_view reason, std::string_view session) {
  mutate(dir, [&](State& s) {
    const Stamp t = now();
    Record& r = recordFor(s, event, t);
    r.last_fired = t;
    r.count++;
    r.last_outcome = outcome;
    r.last_reason = reason;
    r.last_session = session;
  });
}

void RecordSuppressed(const std::string& dir, std::string_view event) {
  mutate(dir, [&](State& s) {
    const Stamp t = now();
    Record& r = recordFor(s, event, t);
    r.last_fired = t;
    r.count++;
  });
}

void RecordInstalled(const std::string& dir, std::string_view hook_command) {
  mutate(dir, [&](State& s) {
    s.installed_at = now();
    s.hook_command = hook_command;
  });
}

void Clear(const std::string& dir) {
  if (dir.empty()) return;
  (void)::unlink(base::path::join(dir, kFileName).c_str());
}

bool ShouldReport(const std::string& dir, std::string_view event, std::string_view reason,
                  std::string_view session) {
  if (reason.empty()) return false;
  const State s = Load(dir);
  const Record* r = s.Get(event);
  if (r == nullptr) return true;
  return r->last_reason != reason || r->last_session != session;
}

}  // namespace tarvo::hookstate
