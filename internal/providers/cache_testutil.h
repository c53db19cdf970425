// For tests: the provider cache as the engine keeps it, in memory. What
// the previous run left is prev, what this run writes is next; Get carries
// an entry over from prev to next, Peek only reads, and Turn starts the
// next run, so an entry that a run neither gets nor puts is gone after it.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/providers/providers.h"

namespace tarvo::providers::testing {

class MemoryCache final : public Cache {
 public:
  std::optional<std::vector<facts::Fact>> Get(std::string_view key) override {
    std::lock_guard lock(mu_);
    auto it = prev.find(std::string(key));
    if (it == prev.end()) return std::nullopt;
    next[it->first] = it->second;
    return it->second;
  }
  std::optional<std::vector<facts::Fact>> Peek(std::string_view key) override {
    std::lock_guard lock(mu_);
    auto it = prev.find(std::string(key));
    if (it == prev.end()) return std::nullopt;
    return it->second;
  }
  void Put(std::string_view key, std::vector<facts::Fact> facts) override {
    std::lock_guard lock(mu_);
    ++puts;
    next[std::string(key)] = std::move(facts);
  }
  // The next run's view: what this one wrote.
  void Turn() {
    prev = std::move(next);
    next.clear();
    puts = 0;
  }

  std::map<std::string, std::vector<facts::Fact>> prev, next;
  int puts = 0;

 private:
  std::mutex mu_;
};

}  // namespace tarvo::providers::testing
