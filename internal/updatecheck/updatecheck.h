// The update check: whether a newer release of the program is published,
// without any command waiting on the network. At most every 12 hours a
// background run (Refresh) fetches the latest-release manifest and caches
// the answer in ~/.tarvo/update.json; every notice is a read of that cache.
//
// The check is off when TARVO_NO_UPDATE_CHECK or CI is set to anything
// non-empty, for a "dev" build, and for a build that names no manifest
// location (no release repository).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/cancel.h"
#include "internal/base/error.h"
#include "internal/base/io.h"
#include "internal/base/json_writer.h"
#include "internal/download/download.h"

namespace tarvo::updatecheck {

// The release manifest ("version.json"), and what --version --json prints
// of the running build.
struct Manifest {
  std::string version;            // may start with "v"
  std::string extractor_version;  // left out of JSON when empty
};

// What a caller learns from the cache; the "update" member of doctor's
// report.
struct Notice {
  bool available = false;  // a newer release is cached
  std::string current;     // this build, without a leading "v"
  std::string latest;      // the cached release, without a leading "v"
  bool extractor_moved = false;
};

// {"version":…,"extractor_version":…} and {"available":…,"current":…,
// "latest":…,"extractor_moved":…}, empty members left out (available is
// always written).
void WriteManifest(base::JsonWriter& w, const Manifest& m);
void WriteNotice(base::JsonWriter& w, const Notice& n);

// Everything the check depends on besides the environment and the home
// directory. BuildSettings are this build's; tests make their own.
struct Settings {
  std::string version;         // "dev" turns the check off
  std::string install_method;  // "" or "pip"
  std::string manifest_url;    // empty turns the check off
  download::Options client;
};
const Settings& BuildSettings();

inline constexpr std::chrono::hours kFreshFor{12};
inline constexpr std::chrono::seconds kFetchTimeLimit{10};
inline constexpr int64_t kMaxManifestBytes = 64 * 1024;

bool Suppressed(const Settings& s = BuildSettings());
// The check is on, the cache path is known and the cache is not fresh.
bool Due(const Settings& s = BuildSettings());
// Fetches and caches the manifest when due, with only one process of the
// machine fetching at a time; reports nothing, whatever fails.
void Refresh(const base::Context& ctx, const Settings& s = BuildSettings());

// The notice from the cache, however old it is; empty when the check is
// off or the cache does not read.
Notice For(std::string_view extractor_version, const Settings& s = BuildSettings());
// "tarvo v%s is available (you have v%s)…. Run `tarvo upgrade`." or "".
std::string HumanLine(std::string_view extractor_version, const Settings& s = BuildSettings());
// The human line framed by line breaks, or nothing.
void Fprint(base::ByteSink& w, std::string_view extractor_version, const Settings& s = BuildSettings());
// The line for agents, or "".
std::string AgentLine(std::string_view extractor_version, const Settings& s = BuildSettings());

// ---- The parts, for their tests and for doctor ----

// ~/.tarvo/update.json; an error when the home directory is unknown.
base::Result<std::string> CachePath();

// The cache record: one flat object of checked_at, version and
// extractor_version.
struct State {
  std::chrono::system_clock::time_point checked_at;
  Manifest manifest;
};
base::Result<State> ReadState(const std::string& path);
// The record, two-space indented with a final newline, replaced through a
// temporary file (0600); a failure leaves the old file.
base::Status WriteState(const std::string& path, const State& state);
// The record as WriteState writes it; checked_at in local time with its
// offset, whole seconds.
std::string EncodeState(const State& state);

// The manifest from the first bytes of an answer: one JSON value, so that
// anything after a complete object does not matter.
base::Result<Manifest> DecodeManifest(std::string_view body);
// GETs the manifest within the fetch time limit and 64 KiB of body.
base::Result<Manifest> Fetch(const base::Context& ctx, const Settings& s);

// major.minor.patch, one leading "v" allowed, decimal numbers only.
std::optional<std::array<int64_t, 3>> ParseVersion(std::string_view v);
// Whether latest is a higher version than current; false when either does
// not parse.
bool Newer(std::string_view current, std::string_view latest);

}  // namespace tarvo::updatecheck
