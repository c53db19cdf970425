// The read view every cross-repository signal works on: all facts of the
// union, the repository labels merged by their normalised form, a few
// per-repository indexes built on first use, and the source text of a
// fact's file when the engine can read it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/facts/fact.h"
#include "internal/linkers/crossrepo/crossrepo.h"
#include "pkg/plugin/signals.h"

namespace tarvo::crossrepo {

class Input : public plugin::SignalInput {
 public:
  // facts must outlive the view; reader may be empty.
  Input(const std::vector<facts::Fact>& facts, SourceReader reader);

  const plugin::FactList& Facts() override { return all_; }
  bool HasSource() override { return static_cast<bool>(src_); }
  std::vector<std::string> ModuleNames(std::string_view repo) override;
  plugin::StringSet OwnScopes(std::string_view repo) override;
  std::string PrimaryLanguage(std::string_view repo) override;
  std::pair<std::string, bool> ReadSource(const facts::Fact& fact) override;
  std::vector<std::string> Repos() override { return repos_; }
  std::pair<std::string, bool> ResolveRepo(std::string_view name) override;
  plugin::StringSet TopDirs(std::string_view repo) override;

  const std::vector<std::string>& RepoList() const { return repos_; }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  template <class V>
  using Map = std::unordered_map<std::string, V, Hash, std::equal_to<>>;

  void BuildModuleIndexes();

  const std::vector<facts::Fact>& all_;
  SourceReader src_;
  std::vector<std::string> repos_;
  Map<std::string> norm_to_label_;
  std::optional<Map<std::string>> primary_lang_;
  bool modules_built_ = false;
  Map<plugin::StringSet> top_dirs_;
  Map<plugin::StringSet> own_scopes_;
  Map<std::vector<std::string>> module_names_;
  Map<std::string> file_cache_;
  std::unordered_set<std::string, Hash, std::equal_to<>> file_miss_;
};

}  // namespace tarvo::crossrepo
