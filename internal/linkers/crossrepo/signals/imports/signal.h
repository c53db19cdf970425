// The import signal: links a repository to another loaded repository whose
// code it imports or declares a dependency on, by an import path whose
// segments name that repository or by a qualified type or package name that
// only that repository declares.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/facts/fact.h"
#include "pkg/plugin/signals.h"

namespace tarvo::signals::imports {

inline const plugin::Bucket kImportsBucket{"imports", "import_count", "import_samples", ""};

class Signal : public plugin::CrossRepoSignal {
 public:
  void Contribute(plugin::SignalInput& input, plugin::EvidenceSink& sink) override;
  std::string Name() override { return "import"; }
  plugin::SignalPhase Phase() override { return plugin::kPhaseDirectional; }
};

// The first non-empty "/" part of the target without one leading "@".
std::string_view leadingSegment(std::string_view target);
// The non-empty "/" parts of the target without one leading "@", in order.
std::vector<std::string_view> importCandidates(std::string_view target);

// The provider repository of an import by its path, or nullopt: relative and
// absolute paths, the importer's own top directories and its own package
// scopes name no provider; otherwise the first segment that resolves to a
// repository other than the importer.
std::optional<std::string> importProvider(std::string_view target, std::string_view importer,
                                          const plugin::StringSet& top_dirs, const plugin::StringSet& own_scopes,
                                          plugin::SignalInput& input);

// Qualified type names (fqn) and their packages, each to the one repository
// that declares it; "" when several do.
class QualifiedIndex {
 public:
  explicit QualifiedIndex(const std::vector<facts::Fact>& facts);
  // The repository that declares the target as a type, a wildcard package
  // import (".*") or a member of a type; nullopt when no rule applies, ""
  // when the name is ambiguous.
  std::optional<std::string> provider(std::string_view target) const;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Map = std::unordered_map<std::string, std::string, Hash, std::equal_to<>>;
  static std::optional<std::string> Find(const Map& m, std::string_view key);
  Map types_;
  Map packages_;
};

}  // namespace tarvo::signals::imports
