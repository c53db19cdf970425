// The shared-code signal: repositories that declare the same distinctive
// types (a contract copied between services, a shared model library built
// into each) are coupled, or the shared types join the directed edge that
// already links them. With source available, only type names whose
// declaring files are nearly identical in both repositories count.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/facts/fact.h"
#include "internal/linkers/crossrepo/signals/sharedcode/tokens.h"
#include "internal/linkers/vocab/vocab.h"
#include "pkg/plugin/signals.h"

namespace tarvo::signals::sharedcode {

inline const plugin::Bucket kSymbolsBucket{"symbols", "symbol_count", "symbol_samples", "name_match_count"};

// Compares the files of two declarations by the Jaccard index of their
// token sets; token sets and similarities are kept per file and file pair.
class FileComparer {
 public:
  FileComparer(const vocab::Set& v, plugin::SignalInput& input) : v_(v), input_(input) {}
  // The token set of the fact's file; null when the file cannot be read or
  // is larger than the vocabulary allows.
  const std::vector<uint32_t>* linesOf(const facts::Fact& fact);
  // Whether the two facts' files are at least min_file_similarity alike.
  bool similar(const facts::Fact& a, const facts::Fact& b);

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  const vocab::Set& v_;
  plugin::SignalInput& input_;
  TokenDictionary dict_;
  std::unordered_map<std::string, std::optional<std::vector<uint32_t>>, Hash, std::equal_to<>> tokens_;
  std::unordered_map<std::string, double, Hash, std::equal_to<>> similarity_;
};

class Signal : public plugin::CrossRepoSignal {
 public:
  explicit Signal(std::shared_ptr<const vocab::Set> v) : v_(std::move(v)) {}
  explicit Signal(vocab::Set v) : v_(std::make_shared<const vocab::Set>(std::move(v))) {}

  void Contribute(plugin::SignalInput& input, plugin::EvidenceSink& sink) override;
  std::string Name() override { return "shared-code"; }
  plugin::SignalPhase Phase() override { return plugin::kPhaseSymmetric; }

  // Tests, mocks, fixtures, migrations, stories and generated code.
  bool isNonContractSharedFile(std::string_view path) const;
  // Not empty, no framework convention, and either namespaced or at least
  // five bytes, no generic type name and no conventional component name.
  bool isDistinctiveIdentity(std::string_view identity) const;
  // Every camel-case word, after the first matching convention suffix is
  // dropped, is a generic component or type word.
  bool isConventionalComponentName(std::string_view name) const;
  // Declared by more than the allowed share of the loaded repositories,
  // once enough repositories are loaded for the filter to apply.
  bool isUbiquitousIdentity(int64_t declaring, int64_t loaded) const;
  // Whether some declaration in the first list and some in the second lie
  // in similar files.
  bool verifyIdentity(const std::vector<const facts::Fact*>& first, const std::vector<const facts::Fact*>& second,
                      FileComparer& comparer) const;

 private:
  std::shared_ptr<const vocab::Set> v_;
};

// The type's name without its declaring directory: the rest after the
// longest module name and ".", else after the first ".", else the name.
std::string_view typeIdentity(std::string_view symbol_name, const std::vector<std::string>& module_names);

// Camel-case words over code points: a word begins at an upper-case letter
// that follows a non-upper-case one, or that precedes a lower-case one.
std::vector<std::string_view> splitCamelCase(std::string_view name);

}  // namespace tarvo::signals::sharedcode
