// The state of one Collect call, shared by the collector's files: the
// graph, the root, the facts so far, the caches that keep every name and
// definition site to one library call per declaration, and the census
// counters.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/providers/rubydex/binding.h"
#include "internal/providers/rubydex/collector.h"

namespace tarvo::rubydex {

// The census's skip causes, in the order the census lists them.
enum class skipCause : size_t {
  unresolved,
  aliasReference,
  noDefinition,
  lexicalOwner,
  noReceiver,
  aliasDeclaration,
  diagnostic,
  documentIgnored,
  referenceIgnored,
  bundleFailed,
  bundleWithheld,
  count,
};

// A definition's extent that can enclose a reference.
struct span {
  std::string name;  // the plain name of its declaration
  int64_t startLine = 0;
  int64_t endLine = 0;
  int64_t startColumn = 0;
};

// A constant reference kept for emission.
struct constantReference {
  std::uint64_t id = 0;
  std::uint64_t doc = 0;  // 0: none
  Location location;
  bool inner = false;  // a left-hand segment of a longer constant path
  bool resolved = false;
  cDeclaration target{};
};

// What a declaration's name and definitions say, read once.
struct declarationNames {
  std::string name;   // as the library gives it
  std::string plain;  // plainName of it
};
struct declarationSites {
  bool located = false;          // some definition has a location
  bool inWorkspace = false;      // some definition lies in the workspace
  bool builtIn = false;          // some definition lies in the library's core
  std::vector<std::string> files;  // workspace files defining it, ascending, once each
};

class collector {
 public:
  collector(graph& g, std::string root, const IgnoreFunc& ignored);

  void emitAncestry(std::uint64_t definition, std::uint32_t kind);
  void emitCall(std::uint64_t document, std::uint64_t reference);
  void emitReferences();

  bool inWorkspace(std::string_view uri) const;
  bool excluded(std::string_view uri) const;
  void count(skipCause cause, int64_t n = 1) { counts_[static_cast<size_t>(cause)] += n; }
  facts::ProviderCensus census(int64_t keptDocuments, int64_t diagnostics) const;

  std::vector<facts::Fact> takeFacts() { return std::move(facts_); }

 private:
  // References (references.cpp).
  std::vector<std::string> pathPrefixes(const std::vector<size_t>& group, const std::vector<constantReference>& refs,
                                        const std::unordered_map<int64_t, size_t>& byEnd, size_t at);
  const std::string& writtenName(const constantReference& ref);
  void emitReference(const constantReference& ref, std::vector<std::string> prefixes);

  const declarationNames& names(std::uint64_t declaration);
  const declarationSites& sites(std::uint64_t declaration);
  const std::vector<span>& spans(std::uint64_t document);
  std::string enclosingName(std::uint64_t document, const Location& at);
  bool declaredInWorkspace(std::uint64_t declaration) { return sites(declaration).inWorkspace; }
  bool builtIn(std::uint64_t declaration) { return sites(declaration).builtIn; }

  std::string relative(std::string_view uri) const;
  // A fact of one of the three relation-carrying forms, located at `at`.
  void fact(std::string name, const Location& at, std::string_view level, facts::ValueMap props,
            std::string_view relation, std::string_view target);
  // A name-only reference fact.
  void missFact(std::string name, const Location& at, std::string_view cause, std::vector<std::string> prefixes);

  graph& g_;
  std::string root_;
  std::string rootURI_;
  const IgnoreFunc& ignored_;
  std::vector<facts::Fact> facts_;
  std::unordered_map<std::uint64_t, std::vector<span>> spans_;
  std::unordered_map<std::uint64_t, declarationNames> names_;
  std::unordered_map<std::uint64_t, declarationSites> sites_;
  std::unordered_map<std::uint64_t, std::string> writtenNames_;  // of unresolved references
  std::array<int64_t, static_cast<size_t>(skipCause::count)> counts_{};
};

}  // namespace tarvo::rubydex
