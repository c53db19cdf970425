// The one configuration record of the system, its built-in defaults and the
// normalisation every configuration passes before an engine is built from
// it. Every setting has a default, so the program runs without a file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/clientspec/spec.h"
#include "internal/intent/intent.h"
#include "internal/linkers/vocab/vocab.h"
#include "internal/providerspec/spec.h"

namespace tarvo::config {

struct OutputConfig {
  // The output directory inside each repository; after normalisation a
  // cleaned relative path naming a subdirectory.
  std::string dir = ".tarvo";
  int64_t max_context_tokens = 16000;
};

struct Config {
  std::string repo = ".";
  // Repository label -> a declaration replacing that repository's own; an
  // empty entry stays but has no effect.
  std::map<std::string, std::optional<intent::Declaration>> intent;
  // Absolute path of the file read; empty for the built-in defaults.
  std::string source_path;
  // True when the file gave `extractors` as a list.
  bool extractors_explicit = false;
  std::vector<std::string> ignore;
  std::vector<std::string> test_globs;
  std::vector<std::string> extractors;
  std::vector<std::string> explainers;
  std::vector<std::string> renderers;
  OutputConfig output;
  providerspec::SpecList providers;
  std::optional<vocab::Overlay> linking;
  clientspec::SpecList clients;
  std::map<std::string, std::string> service_aliases;
  // Absent means true: reuse cached extractor results between runs.
  std::optional<bool> incremental;

  // Fills and checks the record in place; a second call changes nothing
  // more. The first failure is returned, and changes made before it stay.
  base::Status Normalize();

  // Whether the extractor list holds the name or one of its former names.
  bool IsExtractorEnabled(std::string_view name) const;
  bool IsExplainerEnabled(std::string_view name) const;
  bool IsRendererEnabled(std::string_view name) const;
  bool IncrementalEnabled() const { return incremental.value_or(true); }

  // The built-in linking vocabulary with the `linking` overlay applied and,
  // when there are any, the configured service aliases.
  base::Result<vocab::Set> LinkingVocab() const;
};

// The explainer names of the build, in their default order.
const std::vector<std::string>& DefaultExplainers();

// The ignore globs of the six repository files that agent installation
// writes, in order ("**/.claude/rules/**/tarvo.md", ...).
const std::vector<std::string>& InstallWrittenGlobs();

// A fresh record with the built-in values; valid without normalisation.
Config Default();

}  // namespace tarvo::config
