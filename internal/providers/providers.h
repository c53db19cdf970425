// The provider runner: runs the configured fact providers (programs that
// speak the provider protocol, or providers built into tarvo) at once,
// checks their output, lets their call relations meet, and merges their
// facts into a run; then accounts for their overlap with the extractors and
// carries what they declared or observed over to the extracted facts.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/facts/fact.h"
#include "internal/facts/snapshot.h"
#include "internal/facts/store.h"
#include "internal/providers/limits.h"
#include "internal/providerspec/spec.h"

namespace tarvo::providers {

// A provider result cache; providers choose the keys and call it from their
// own tasks.
class Cache {
 public:
  virtual ~Cache() = default;
  // The entry, kept for the next run.
  virtual std::optional<std::vector<facts::Fact>> Get(std::string_view key) = 0;
  // The entry, only read.
  virtual std::optional<std::vector<facts::Fact>> Peek(std::string_view key) = 0;
  // Stores a fresh result.
  virtual void Put(std::string_view key, std::vector<facts::Fact> facts) = 0;
};

struct Input {
  providerspec::SpecList providers;
  std::string repo_path;  // absolute repository root
  // Whether the run already holds a fact of that kind and name.
  std::function<bool(std::string_view kind, std::string_view name)> taken;
  // Whether the repository's ignore globs exclude the relative path.
  std::function<bool(std::string_view path)> ignored;
  std::vector<std::string> files;              // walked files, then test files
  std::map<std::string, std::string> hashes;   // relative path -> hex SHA-256
  Cache* cache = nullptr;                      // may be absent
  Limits limits;                               // of every provider program
  // When set, no provider program runs, not even its version probe: each
  // provider with a command is a record skipped for this reason.
  std::string commands_withheld;
  // When set, the built-in providers run but start no program that
  // evaluates the repository's own code: the Ruby provider runs no Bundler
  // (which evaluates the Gemfile) and takes the gems from Gemfile.lock. The
  // text says how to allow it ("pass --…"), for the one log line that says
  // so.
  std::string repository_code_withheld;
};

struct Output {
  std::vector<facts::Fact> facts;               // by provider name
  std::vector<facts::ProviderRecord> records;   // one per configured provider, by name
};

// Runs every provider at once and merges what they report; a provider that
// fails in any way is a skipped record, never a failed run.
Output RunWith(const base::Context& ctx, const Input& input);

// Sets each unskipped record's overlap with the extracted facts (those the
// run put into the store before the providers' facts) and, when git names
// a commit, its commit provenance.
void Account(std::vector<facts::ProviderRecord>& records, std::span<const facts::Fact> provider_facts,
             std::span<const facts::Fact> extracted, const facts::GitInfo* git);

// Marks route facts from position start on that a provider observed at
// runtime; returns how many were annotated.
int64_t LinkRuntimeObservations(facts::Store& store, size_t start);
// Types symbol facts from position start on that a provider declared;
// returns how many were typed.
int64_t LinkDeclaredContracts(facts::Store& store, size_t start);

}  // namespace tarvo::providers
