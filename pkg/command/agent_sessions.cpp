#include "pkg/command/agent_sessions.h"

#include "pkg/status/instances.h"

namespace tarvo::command {

AgentSessionHooks& AgentSessions() {
  static AgentSessionHooks hooks{
      [] { return status::AgentPID(); },
      [](const std::string&, int64_t) { return std::optional<engine::SessionMark>(); },
      [](const std::string&, std::string_view, int64_t) { return std::string(); },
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
