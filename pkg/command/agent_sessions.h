// What the gate's commands ask of the agent integration: the agent process
// this command runs under (found through the registry of live instances),
// and whether another live agent session wrote a baseline's session mark.
// Tests replace the hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/engine/output.h"

namespace tarvo::command {

struct AgentSessionHooks {
  // The agent client's process id among this process's ancestors; 0 when none.
  std::function<int64_t()> agent_pid;
  // The "pin.json" mark of baseline_dir when another live session wrote it.
  std::function<std::optional<engine::SessionMark>(const std::string& baseline_dir, int64_t pid)> other_session_pin;
  // Why the baseline (mode "", "pinned": pin.json; "previous": run.json) came
  // from another live session; "" when it did not.
  std::function<std::string(const std::string& baseline_dir, std::string_view mode, int64_t pid)>
      other_session_before;
};

// The hooks in use; the defaults read the marks and ask status::AgentPID
// and status::ProcessAlive.
AgentSessionHooks& AgentSessions();

int64_t AgentPID();
std::optional<engine::SessionMark> otherSessionPin(const std::string& baseline_dir, int64_t pid);
std::string otherSessionBefore(const std::string& baseline_dir, std::string_view mode, int64_t pid);

}  // namespace tarvo::command
