// The doctor command: whether the agent hooks of a repository actually
// fire. An install reports success even when the client ignores the hook
// shape it was given; only the firing record (internal/hookstate) tells.
// Around it the command reports the runtime, the built-in providers, the
// cached update state and whether the pinned baseline can be graded
// against. It reads only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "internal/base/value.h"

namespace tarvo::hookstate {
struct State;
}
namespace tarvo::updatecheck {
struct Settings;
}

namespace tarvo::command {

// The soft memory limit as the start-up set it: the limit in bytes (the
// largest int64 for none), how it was set, and the line that says both.
struct MemoryLimitReading {
  int64_t limit = INT64_MAX;
  std::string from = "unset (system memory could not be detected)";
  std::string line = "no soft memory limit — unset (system memory could not be detected)";
};

// What doctor takes from the assembly, which this package cannot reach.
struct DoctorSeams {
  // The entry point reads the limit it set; unset, the default reading.
  std::function<MemoryLimitReading()> memory_limit;
  // The update check's settings; null for the build's own.
  const updatecheck::Settings* update_settings = nullptr;
};

// Where a hook configuration of the program is found, first match wins:
// the repository's Claude Code settings, its Pi extension written with
// hooks on, its Codex hooks, then the same three of the user (shown under
// "~"; skipped when home is empty). "" when none.
std::string hooksConfiguredIn(const std::string& repo, const std::string& home);

// Whether a JSON file's "hooks" object holds an entry of the program
// anywhere inside; false for a file that cannot be read or decoded.
bool hooksConfigured(const std::string& file);

// Whether the value holds, at any depth, an object whose "source" is
// "tarvo": the mark install puts on its own hook entries.
bool containsTarvoMarker(const base::Value& v);

// The time since t in words: "less than a minute", "%d minute(s)",
// "%d hour(s)", "%d day(s)".
std::string humanSince(std::chrono::system_clock::time_point t, std::chrono::system_clock::time_point now);

// The session-hooks block of the text report for a configuration found at
// configured_in ("" for none).
std::string doctorHooksBlock(std::string_view program, std::string_view configured_in, const hookstate::State& state,
                             std::chrono::system_clock::time_point now);

}  // namespace tarvo::command
