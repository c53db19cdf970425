/*
 * Answers whether a baseline's session mark belongs to another live agent session, through a
 * replaceable table of functions. The public wrappers look the table up on each call and give 0,
 * nullopt or an empty string when a slot is empty, so a replaced or cleared hook takes effect at
 * once. The default hooks read a mark file from the baseline directory and report it only while
 * its writer runs.
 */
#include "pkg/command/agent_sessions.h"

#include <fmt/core.h>

#include "internal/base/utf8.h"
#include "pkg/status/instances.h"

namespace tarvo::command {
namespace {

// The mark of dir/file_name when a live agent session other than pid wrote
// it. A pid of 0 (no agent found) counts every live writer as another.
std::optional<engine::SessionMark> liveOtherMark(const std::string& dir, std::string_view file_name, int64_t pid) {
  std::optional<engine::SessionMark> mark = engine::ReadSessionMark(dir, file_name);
  // The cheap tests come first, so liveness is asked only about a positive pid that is not the
  // caller's own.
  if (!mark || mark->agent_pid <= 0 || mark->agent_pid == pid || !status::ProcessAlive(mark->agent_pid)) {
    return std::nullopt;
  }
  return mark;
}

std::optional<engine::SessionMark> markOfOtherSession(const std::string& baseline_dir, int64_t pid) {
  return liveOtherMark(baseline_dir, "pin.json", pid);
}

std::string otherSessionSentence(const std::string& baseline_dir, std::string_view mode, int64_t pid) {
  const std::string choice = base::ascii_lower(base::trim_space(mode));
  std::string_view file_name;
  std::string_view sentence;
  if (choice.empty() || choice == "pinned") {
    file_name = "pin.json";
    sentence = "the baseline was pinned at {} by another agent session that is still running on this repository";
  } else if (choice == "previous") {
    file_name = "run.json";
    sentence = "the previous run was taken at {} by another agent session that is still running on this repository";
  } else {
    return "";
  }
  const std::optional<engine::SessionMark> mark = liveOtherMark(baseline_dir, file_name, pid);
  if (!mark) return "";
  // The sentence is picked at run time, which fmt's compile-time format check cannot take, hence
  // fmt::runtime; its single {} receives the mark's time.
  return fmt::format(fmt::runtime(sentence), mark->at);
}

}  // namespace

AgentSessionHooks& AgentSessions() {
  static AgentSessionHooks hooks{
      [] { return status::AgentPID(); },
      markOfOtherSession,
      otherSessionSentence,
  };
  return hooks;
}

int64_t AgentPID() {
  const auto& hook = AgentSessions().agent_pid;
  return hook ? hook() : 0;
}

std::optional<engine::SessionMark> otherSessionPin(const std::string& baseline_dir, int64_t pid) {
  const auto& hook = AgentSessions().other_session_pin;
  return hook ? hook(baseline_dir, pid) : std::nullopt;
}

std::string otherSessionBefore(const std::string& baseline_dir, std::string_view mode, int64_t pid) {
  const auto& hook = AgentSessions().other_session_before;
  return hook ? hook(baseline_dir, mode, pid) : std::string();
}

}  // namespace tarvo::command
