// End-to-end test helper for binders, signals and explainers: loads a small
// facts.jsonl fixture and runs the stages that follow extraction in a
// snapshot run (binders before linking, the cross-repository linker, binders
// after linking, the graph index, annotators and explainers) over an engine
// that holds only the given plug-ins.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/config/config.h"
#include "internal/engine/engine.h"
#include "internal/facts/fact.h"
#include "internal/facts/graph.h"
#include "internal/facts/store.h"
#include "pkg/plugin/plugin.h"
#include "pkg/plugin/signals.h"

namespace tarvo::linktest {

// The facts of a facts.jsonl file, read into a fresh store (numbers come
// back as floating-point numbers and lists as lists of values, as after a
// restore). The error names the file.
base::Result<std::shared_ptr<facts::Store>> LoadFixture(const std::string& path);

// The plug-ins of one run, registered in the order given.
struct Plugins {
  std::vector<std::shared_ptr<plugin::Binder>> binders;
  std::vector<std::shared_ptr<plugin::CrossRepoSignal>> signals;
  std::vector<std::shared_ptr<plugin::Explainer>> explainers;
  // Repository label -> root directory; when given, the linker's signals can
  // read source files under these roots.
  std::map<std::string, std::string> repo_paths;
  // The configuration (its `linking` and `service_aliases` among others);
  // the built-in defaults when null. Every given explainer is enabled
  // whatever its explainers list says.
  std::shared_ptr<config::Config> config;
};

struct Outcome {
  std::unique_ptr<engine::Engine> engine;  // owns the store
  std::shared_ptr<facts::Store> store;     // the linked store
  std::shared_ptr<const facts::Graph> graph;
  std::vector<facts::Insight> insights;    // in run order, source set
};

// Copies the facts into a new engine's store and runs the post-extraction
// stages as a snapshot run does. Fails only when the engine cannot be made
// from the configuration.
base::Result<Outcome> RunStages(std::vector<facts::Fact> facts, const Plugins& plugins);
base::Result<Outcome> RunStages(const facts::Store& store, const Plugins& plugins);

}  // namespace tarvo::linktest
