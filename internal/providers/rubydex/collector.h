// The Ruby index collector: builds a Rubydex index over one workspace (its
// top-level Ruby files and directories plus the lib and app directories of
// the gems Bundler lists, or Gemfile.lock pins where Bundler may not run),
// resolves it, and turns what the library found in
// the workspace's own documents into "dependency" facts: class ancestry
// ("rubydex-ancestor: "), calls on constant receivers ("rubydex-call: ")
// and constant references ("rubydex-ref: "). What it cannot turn into a
// fact it counts in the census by cause.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/facts/fact.h"
#include "internal/facts/snapshot.h"
#include "internal/providers/rubydex/binding.h"

namespace tarvo::rubydex {

// Whether a repository-relative path is excluded by the repository's
// ignore globs.
using IgnoreFunc = std::function<bool(std::string_view path)>;

struct Collected {
  std::vector<facts::Fact> facts;  // by name
  facts::ProviderCensus census;
  std::string skip;  // why the collector could not run; empty when it ran
};

struct CollectOptions {
  // Whether Bundler may run to list the gems: it evaluates the Gemfile, the
  // repository's own code. Without it the gems come from Gemfile.lock
  // (locked_gems.h) and the census says so.
  bool run_bundler = true;
};

// Indexes the workspace at path with the library and collects its facts.
// Only a path that cannot be made absolute is a skip; a workspace without
// a Gemfile is an ordinary, counted outcome. ignored may be empty.
Collected Collect(const base::Context& ctx, const Library& lib, const std::string& path, const IgnoreFunc& ignored,
                  const CollectOptions& options = {});

// Whether the root holds a Gemfile: what makes it a workspace to index.
bool HasGemfile(const std::string& root);

// Whether the path's extension (from the last "." of its last element) is
// exactly ".rb", ".rake", ".rbs" or ".ru".
bool Indexable(std::string_view path);

// What the collector indexes, and whether the gems had to be left out or
// were found without Bundler.
struct WorkspacePaths {
  std::vector<std::string> paths;
  bool bundle_failed = false;
  bool bundle_withheld = false;
};

// The root's directories (hidden ones included) and indexable files in name
// order, then the lib and app directories of every gem that
// "bundle list --paths", run in the root, lists. A missing or failing
// bundle sets bundle_failed. Without runBundler no program runs: the gems
// are those Gemfile.lock pins that the user's gem homes hold, and
// bundle_withheld is set.
WorkspacePaths workspacePaths(const base::Context& ctx, const std::string& root, bool runBundler = true);

// The name without a singleton's "::<Owner>" tail (A::B::<B> is A::B), then
// without a trailing "()".
std::string plainName(std::string_view name);
// Whether the enclosing name, less its last "#member" or ".member", is the
// receiver's name.
bool sameLexicalOwner(std::string_view enclosing, std::string_view receiver);
// Whether the name is a singleton (class-level) declaration's: ends in ">".
bool singleton(std::string_view name);

}  // namespace tarvo::rubydex
