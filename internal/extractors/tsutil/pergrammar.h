#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include <tree_sitter/api.h>

namespace tarvo::tsutil {

// The one Table built for a grammar, built on first use from the language
// alone and shared by every thread. Built outside the lock: two threads may
// both build one, the first insertion wins and both return it.
template <class Table>
const Table& ForGrammar(const TSLanguage* language) {
  struct Cache {
    std::shared_mutex mu;
    std::unordered_map<const TSLanguage*, std::unique_ptr<const Table>> tables;
  };
  // Never destroyed: tables handed out stay valid until the process ends,
  // also for threads still running while static destructors run.
  static Cache* cache = new Cache();
  {
    std::shared_lock lock(cache->mu);
    if (auto it = cache->tables.find(language); it != cache->tables.end()) return *it->second;
  }
  auto built = std::make_unique<const Table>(language);
  std::unique_lock lock(cache->mu);
  auto [it, inserted] = cache->tables.try_emplace(language, std::move(built));
  return *it->second;
}

}  // namespace tarvo::tsutil
