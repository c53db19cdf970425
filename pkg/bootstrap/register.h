// Assembly of an engine: the history hook and every built-in plug-in, in the
// one fixed order that is also their run order. Which of them run is decided
// per run by the configuration's extractor, explainer and renderer lists.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/config/config.h"
#include "internal/engine/engine.h"
#include "internal/facts/snapshot.h"
#include "internal/linkers/vocab/vocab.h"

namespace tarvo::bootstrap {

// What the architecture-history recorder is built from: the `history` block.
struct HistoryOptions {
  std::string dir;
  config::PathScope dir_scope;  // where dir may lead
  bool blobs = true;
  int64_t working_keep = 0;
  int64_t revision_keep = 0;
  int64_t blob_keep = 0;
};

// One repository of a union as the history keeps it.
struct HistoryRepoRef {
  std::string label;
  std::string commit;
  bool dirty = false;
};

// One written snapshot, handed to the recorder.
struct HistoryEntry {
  std::string repo_path;
  facts::SnapshotMeta meta;
  std::shared_ptr<const facts::Snapshot> snapshot;
  std::string facts_path;
  std::string previous_dir;
  std::function<std::vector<std::string>()> parents;    // runs git when called
  std::function<std::vector<HistoryRepoRef>()> repos;   // runs git when called
  std::function<bool()> proceed;  // may be empty; false before storing drops the revision
  // facts_path's lines as written, when the run holds them; may be null.
  std::shared_ptr<const std::vector<std::string_view>> facts_lines;
};

using HistoryRecorder = std::function<void(const HistoryEntry&)>;
using HistoryRecorderMaker = std::function<HistoryRecorder(const HistoryOptions&)>;

// The recorder over the options: every snapshot it is handed becomes a
// revision of its repository's local history. One recorder serves every
// call, so a snapshot handed over twice is recorded once.
HistoryRecorder NewHistoryRecorder(const HistoryOptions& options);

// The options of the configured history; nullopt when `enabled` is false.
std::optional<HistoryOptions> HistoryOptionsFor(const config::Config& cfg);

// Installs the engine's snapshot hook: every snapshot the engine writes is
// passed to a recorder made from the configured history. A disabled history
// installs nothing and says nothing.
void RecordHistory(engine::Engine& e, const config::Config& cfg);
// The same with the recorder made by make.
void RecordHistoryWith(engine::Engine& e, const config::Config& cfg, const HistoryRecorderMaker& make);

// The linking vocabulary every linking plug-in shares: the configured one,
// or the built-in one after logging why the configured one was refused.
vocab::Set LinkingVocabulary(const config::Config& cfg);

// The token budget of the context renderer: `max_context_tokens` when it is
// at least 1, else 16000.
int64_t ContextTokenBudget(const config::Config& cfg);

// RecordHistory, then every built-in plug-in in run order.
void RegisterOSSPlugins(engine::Engine& e, const config::Config& cfg);

}  // namespace tarvo::bootstrap
