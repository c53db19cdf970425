// The Ruby extractor's front: detection, the choice of files and the order
// of the passes.
#include "internal/extractors/rubyextractor/extractor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/base/log.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/extcoverage/extcoverage.h"
#include "internal/extractors/rubyextractor/hooks.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/factpath/factpath.h"
#include "internal/facts/vocab.h"
#include "internal/parallel/largest_first.h"
#include "internal/parallel/map_files.h"

namespace tarvo::rubyextractor {
namespace {

namespace fs = std::filesystem;

// Whether name is an entry of dir that is itself no symbolic link, and a
// directory when wantDir is set (else anything but a directory).
bool driverEntry(const std::string& dir, std::string_view name, bool wantDir) {
  // Read only after lstat has succeeded, so it needs no initial value.
  struct stat st;
  std::string p = dir + "/" + std::string(name);
  // lstat describes the link itself where stat would describe its target. A missing or
  // inaccessible entry simply counts as not there.
  if (lstat(p.c_str(), &st) != 0) return false;
  // Needed for the case wantDir == false: a link is not a directory either and would otherwise
  // pass as a file.
  if (S_ISLNK(st.st_mode)) return false;
  return wantDir ? S_ISDIR(st.st_mode) : !S_ISDIR(st.st_mode);
}

// The file name exists under root as dir/name with neither followed
// through a link.
bool driverHasFile(const std::string& root, std::string_view dir, std::string_view name) {
  // The directory needs a check of its own, because lstat leaves only the last component of a path
  // unfollowed and would go through a link at dir.
  return driverEntry(root, dir, true) && driverEntry(root + "/" + std::string(dir), name, false);
}

// The entries of dir, sorted by name, each with whether it is a directory
// (links are never directories here); empty when unreadable.
std::vector<std::pair<std::string, bool>> driverEntries(const std::string& dir) {
  // The pairs sort by name first, and names within one directory are unique, so the flag never
  // decides the order.
  std::vector<std::pair<std::string, bool>> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    // Looks at the link rather than its target, which is why a link to a directory is reported as
    // no directory. An entry whose status can't be read is left out, and the listing goes on.
    fs::file_status st = it->symlink_status(ec);
    if (ec) continue;
    out.emplace_back(it->path().filename().string(), fs::is_directory(st));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Returns a view into path, so the caller's string must outlive the result. A path without a slash
// is its own last segment.
std::string_view driverLastSegment(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A file directly in the root gets ".", which Extract uses as the name of the root's module.
std::string driverDirOf(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return factpath::Dir(path);
}

bool driverHasGemfile(std::string_view root) { return driverEntry(std::string(root), "Gemfile", false); }

// Moves the elements out of more, whose facts must not be read afterwards.
void driverAppend(FactVec& out, FactVec&& more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// The coverage fact is optional, so a call may add nothing to out.
void driverCoverage(FactVec& out, std::string_view root, std::string_view name, std::string_view edge,
                    int64_t resolved, const CauseCounts& causes) {
  extcoverage::Causes c(causes.begin(), causes.end());
  if (auto f = extcoverage::Fact(root, name, edge, resolved, c)) out.push_back(std::move(*f));
}

template <class T>
void driverAppendAll(std::vector<T>& out, std::vector<T>&& more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// The client state the per-file tasks share under one lock.
struct driverClientState {
  // Guards the fields below while the per-file tasks run. Extract reads them without the lock once
  // the parallel pass has returned.
  std::mutex mu;
  int64_t resolvedParams = 0;
  CauseCounts unresolvedParams;
  // Filled in the order in which tasks finish, which differs between runs; Extract sorts both
  // lists before it uses them.
  std::vector<rubyConstAssign> constAssigns;
  std::vector<rubyConstSink> constSinks;
};

// A file that is skipped or can't be read leaves this empty but keeps its place in the result
// list.
struct driverFileResult {
  FactVec facts;
};

}  // namespace

// "Rakefile" must match exactly, while the extensions ignore case, so "lib/A.RB" is a Ruby file
// too. Nothing is opened here.
bool isRubyFile(std::string_view path) {
  if (driverLastSegment(path) == "Rakefile") return true;
  std::string lower(path);
  // The unsigned char parameter matters: std::tolower is undefined for the negative values that
  // non-ASCII bytes can have as plain char.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.ends_with(".rb") || lower.ends_with(".rake");
}

// Reads no more than 256 bytes, so a large file costs little. An unreadable or empty file has no
// shebang.
bool hasRubyShebang(std::string_view root, std::string_view rel) {
  auto head = factpath::ReadPrefixInRoot(root, rel, 256);
  if (!head.ok() || head->empty()) return false;
  std::string_view line = *head;
  // Without a newline in the prefix, all of it is taken as the first line.
  if (size_t nl = line.find('\n'); nl != std::string_view::npos) line = line.substr(0, nl);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
  // "ruby" may stand anywhere in the line, so "#!/usr/bin/env ruby" and "#!/usr/bin/jruby" both
  // count.
  return line.size() >= 2 && line.starts_with("#!") && line.find("ruby") != std::string_view::npos;
}

// Goes from cheap to costly: only a name without any dot, such as "bin/setup", is opened to look
// for a shebang, while "README.md" is rejected by its name.
bool isRubySourceFile(std::string_view root, std::string_view rel) {
  if (isRubyFile(rel)) return true;
  if (driverLastSegment(rel).find('.') != std::string_view::npos) return false;
  return hasRubyShebang(root, rel);
}

// The marker files cost a few lstat calls, so the directory scan for engines runs only when none
// of them exists.
bool detectRailsProject(std::string_view root) {
  std::string r(root);
  if (driverHasFile(r, "config", "application.rb") || driverHasFile(r, "bin", "rails") ||
      driverHasFile(r, "config", "environment.rb")) {
    return true;
  }
  return containsRailsEngine(root);
}

// An engine lives in a directory of the root or one level further down
// (engines/billing, gems/payments): its config/routes.rb and an engine.rb
// under its lib. Hidden directories and vendor are passed over at both
// levels.
bool containsRailsEngine(std::string_view root) {
  std::string r(root);
  // The cheap checks come first, and && stops at the first that fails, so lib is searched only in
  // a directory that has its own config/routes.rb.
  auto isEngine = [](const std::string& d) {
    return driverHasFile(d, "config", "routes.rb") && driverEntry(d, "lib", true) && hasEngineFile(d + "/lib", 3);
  };
  auto skipped = [](const std::string& name, bool isDir) { return !isDir || name.starts_with(".") || name == "vendor"; };
  // The root itself is not tested as an engine, just its directories and theirs.
  for (const auto& [name, isDir] : driverEntries(r)) {
    if (skipped(name, isDir)) continue;
    std::string d = r + "/" + name;
    if (isEngine(d)) return true;
    for (const auto& [sub, subIsDir] : driverEntries(d)) {
      if (!skipped(sub, subIsDir) && isEngine(d + "/" + sub)) return true;
    }
  }
  return false;
}

// "engine.rb" in dir or in up to depth levels of directories below it;
// links are not followed.
bool hasEngineFile(const std::string& dir, int depth) {
  // Each entry pairs a directory with the levels still allowed below it. With depth 3 the
  // directory lib/a/b/c is still read with 0 left, and those below it are pushed with -1 and
  // dropped when popped.
  std::vector<std::pair<std::string, int>> stack{{dir, depth}};
  while (!stack.empty()) {
    auto [d, left] = stack.back();
    stack.pop_back();
    if (left < 0) continue;
    auto entries = driverEntries(d);
    // Looks through the files of a directory before any of its subdirectories is queued, so a near
    // match ends the search early.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (!it->second && it->first == "engine.rb") return true;
    }
    // Pushed in reverse so that the stack hands the directories back in name order.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (it->second) stack.emplace_back(d + "/" + it->first, left - 1);
    }
  }
  return false;
}

// Everything counts as public unless the file's package is known and enforces privacy; then only
// what lies under the package's app/public does. For an owner "packs/billing",
// "packs/billing/app/public/api.rb" is public and "packs/billing/app/models/bill.rb" is not.
bool isPublicAPI(std::string_view rel, const packwerkInfo* pw) {
  if (pw == nullptr || pw->packages.empty()) return true;
  std::string owner = pw->ownerPackage(rel);
  if (owner.empty()) return true;
  auto it = pw->packages.find(owner);
  if (it == pw->packages.end() || !it->second.enforcePrivacy) return true;
  // The root package is named ".", and joining that would give "./app/public", which no plain
  // relative path starts with.
  std::string pub = owner == "." ? std::string("app/public") : owner + "/app/public";
  // The separator belongs to the prefix, so that "app/public_old/x.rb" does not match
  // "app/public".
  return rel.starts_with(pub + "/") || rel.starts_with(pub + "\\");
}

// Counts each "calls" relation of a symbol once, as resolved or under one cause. Calls held by
// facts of other kinds, such as file facts, are not counted. The name sets hold views into facts,
// which must therefore stay unchanged until the count is done.
resolvedCalls countResolvedCalls(const FactVec& facts) {
  // The symbol names are split into shards by their hash, each shard built
  // on a worker of its own: a name is looked up in its one shard, so the
  // answer is the one of a single set.
  constexpr size_t kShards = 16;
  // Building and looking up must use this same function, or a name would be searched in a shard
  // that does not hold it.
  const auto shardOf = [](std::string_view name) { return std::hash<std::string_view>{}(name) % kShards; };
  const std::vector<size_t> symbols =
      parallel::PositionsWhere(facts.size(), 2048, [&](size_t i) { return facts[i].kind == "symbol"; });
  // One byte is enough for 16 shards; more than 256 would need a wider type.
  std::vector<uint8_t> shard(symbols.size());
  parallel::ForEachRange(symbols.size(), 2048, [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) shard[k] = static_cast<uint8_t>(shardOf(facts[symbols[k]].name.view()));
  });
  std::vector<std::unordered_set<std::string_view>> names(kShards);
  // Every task goes over all symbols but inserts only into the set of its own shard, so the sets
  // need no lock.
  parallel::ForEachChunk(kShards, 1, [&](size_t begin, size_t end) {
    for (size_t s = begin; s < end; ++s) {
      for (size_t k = 0; k < symbols.size(); ++k) {
        if (shard[k] == s) names[s].insert(facts[symbols[k]].name.view());
      }
    }
  });
  // Counts per chunk of facts on the workers, summed after.
  constexpr size_t kChunk = 1024;
  struct counts {
    int64_t resolved = 0, untyped = 0, constant = 0, unqualified = 0;
  };
  // Rounds up to whole chunks: 2500 facts give (2500 + 1023) / 1024 = 3 parts.
  std::vector<counts> parts((facts.size() + kChunk - 1) / kChunk);
  parallel::ForEachChunk(facts.size(), kChunk, [&](size_t begin, size_t end) {
    // Relies on chunks starting at multiples of kChunk: begins of 0, 1024 and 2048 give parts 0, 1
    // and 2, so no two workers share a counter.
    counts& c = parts[begin / kChunk];
    for (size_t i = begin; i < end; ++i) {
      const facts::Fact& f = facts[i];
      if (f.kind != "symbol") continue;
      for (const facts::Relation& r : f.Rels()) {
        if (r.kind != "calls") continue;
        std::string_view t = r.target;
        // The order of the tests decides the cause. A declared "Boot.run" is resolved; if it is
        // undeclared, the dot makes it an untyped receiver before its capital letter is looked at.
        // An undeclared "Foo" is an unknown constant and "helper" an unqualified method.
        if (names[shardOf(t)].contains(t)) {
          ++c.resolved;
        } else if (t.find('.') != std::string_view::npos) {
          ++c.untyped;
        } else if (!t.empty() && t.front() >= 'A' && t.front() <= 'Z') {
          ++c.constant;
        } else {
          ++c.unqualified;
        }
      }
    }
  });
  resolvedCalls out;
  int64_t untyped = 0, constant = 0, unqualified = 0;
  for (const counts& c : parts) {
    out.resolved += c.resolved;
    untyped += c.untyped;
    constant += c.constant;
    unqualified += c.unqualified;
  }
  // Causes that did not occur are left out of the map instead of being listed with 0.
  if (untyped > 0) out.unresolved["untyped_receiver"] = untyped;
  if (constant > 0) out.unresolved["unknown_constant"] = constant;
  if (unqualified > 0) out.unresolved["unqualified_method"] = unqualified;
  return out;
}

// A Gemfile answers at once and spares the walk over the whole tree.
base::Result<bool> RubyExtractor::Detect(std::string_view root) {
  if (driverHasGemfile(root)) return true;
  return DetectFiles(root, detectnames::Walk(std::string(root)));
}

base::Result<bool> RubyExtractor::DetectFiles(std::string_view root, const plugin::FileList& files) {
  if (driverHasGemfile(root)) return true;
  // Files are opened only once no name has answered.
  std::vector<const std::string*> bare;
  for (const std::string& f : files) {
    std::string_view seg = driverLastSegment(f);
    if (isRubyFile(seg)) return true;
    // Keeps pointers to the strings in files, which stays unmodified for the whole call.
    if (seg.find('.') == std::string_view::npos) bare.push_back(&f);
  }
  for (const std::string* f : bare) {
    if (hasRubyShebang(root, *f)) return true;
  }
  return false;
}

// Judges by the path alone, without a root to open anything under, so no shebang is looked for
// here.
bool RubyExtractor::OwnsFile(std::string_view path) {
  return isRubyFile(path) || isTemplateFile(path) || isJbuilderFile(path);
}

// Runs passes that build on one another: most take out as it stands and add to it or change it, so
// moving a pass changes what it sees. Files that can't be read are logged and skipped, and do not
// fail the run.
base::Result<plugin::FactList> RubyExtractor::Extract(const base::Context& ctx, std::string_view root,
                                                      const plugin::FileList& files) {
  const bool rails = detectRailsProject(root);
  const packwerkInfo pw = parsePackwerk(root);
  // A copy, because pw is still needed below to decide on visibility and on packages.
  FactVec out = pw.facts;

  std::vector<std::string> sources;
  for (const std::string& f : files) {
    if (!isRubySourceFile(root, f)) continue;
    // In a Rails project route files are not walked as sources; extractAllRoutes gets the full
    // file list later. They also add no directory to the module facts.
    if (rails && isRouteFile(f)) continue;
    sources.push_back(f);
  }

  driverClientState client;
  // Used by both the source pass and the template pass, which is why its coverage fact is added at
  // the very end.
  sourceguard::Guard guard("[ruby-extractor]", "ruby:source_files");
  tsutil::SyntaxErrorFiles syntaxErrors;
  // The largest files first, so that none is left running alone at the end.
  std::vector<driverFileResult> perFile = parallel::MapFilesLargestFirst(ctx, root, sources, [&](const std::string& rel) {
    driverFileResult r;
    auto src = guard.Read(root, rel);
    // A file the guard skipped carries its own message, while any other failure is logged as a
    // read error.
    if (!src.ok() && src.error().is(sourceguard::kErrSkipped)) {
      base::log_line(src.error().message());
      return r;
    }
    if (!src.ok()) {
      base::logf("[ruby-extractor] error reading {}: {}", rel, src.error());
      return r;
    }
    if (auto skip = guard.Check(rel, *src)) {
      base::log_line(*skip);
      return r;
    }
    r.facts = extractFileAST(*src, rel, rails, isPublicAPI(rel, &pw), &syntaxErrors);
    rubyClientScan clients = extractRubyHTTPClientFactsCounted(*src, rel);
    rubyConstScan consts = scanRubyClientConstants(*src, rel);
    {
      // The scans are finished by now, so the lock covers just the merging and the tasks seldom
      // wait for each other.
      std::lock_guard<std::mutex> lock(client.mu);
      client.resolvedParams += clients.resolved;
      for (const auto& [cause, n] : clients.unresolved) client.unresolvedParams[cause] += n;
      driverAppendAll(client.constAssigns, std::move(consts.assigns));
      driverAppendAll(client.constSinks, std::move(consts.sinks));
    }
    driverAppend(r.facts, std::move(clients.facts));
    driverAppend(r.facts, extractGraphQLRubyRoutes(*src, rel));
    driverAppend(r.facts, extractGraphQLRubyClientOps(*src, rel));
    return r;
  });
  syntaxErrors.Log("ruby-extractor");

  // Directories in byte order, so module facts come out the same every run.
  std::set<std::string, std::less<>> dirs;
  size_t total = out.size();
  for (const driverFileResult& r : perFile) total += r.facts.size();
  // Leaves room for two more facts per source. The module facts can take up one of them at most,
  // since each source adds no more than one directory.
  out.reserve(total + 2 * sources.size());
  for (size_t i = 0; i < sources.size(); ++i) {
    // Depends on perFile following the order of sources, whatever order the files were processed
    // in.
    driverAppend(out, std::move(perFile[i].facts));
    dirs.insert(driverDirOf(sources[i]));
  }
  perFile.clear();

  for (const std::string& d : dirs) {
    if (pw.isPackage(d)) continue;
    facts::Fact m;
    m.kind = "module";
    m.name = d;
    m.file = d;
    m.SetProp("language", "ruby");
    std::string role = rails ? railsModuleRole(d) : std::string();
    // The Rails role wins; the general rule for paths fills in when there is none or the project
    // is not a Rails one.
    m.SetProp("module_role", role.empty() ? std::string(facts::ModuleRoleForPath(d)) : role);
    if (rails) {
      m.SetProp("framework", "rails");
      std::string component = railsComponentForPath(d);
      if (!component.empty()) m.SetProp("rails_component", component);
    }
    out.push_back(std::move(m));
  }

  if (rails) {
    const railsnames::Acronyms acronyms = readAcronyms(root, files);
    // Changes only facts already in out, so it has to come after the per-file facts were added,
    // and it runs before the prefixes and the schema dump are applied.
    applyAcronymTableNames(out, acronyms);
    driverAppend(out, extractAllRoutes(root, files, &acronyms));
    associationsResult assoc = extractAssociations(root, files, &acronyms);
    // Taken before the next line moves the facts away, after which the size would say nothing.
    int64_t resolvedAssoc = static_cast<int64_t>(assoc.facts.size());
    driverAppend(out, std::move(assoc.facts));
    driverCoverage(out, root, "ruby:associations", "rails_association", resolvedAssoc, assoc.unresolved);
    driverAppend(out, extractBroadcasts(root, files));
  }

  applyTableNamePrefixes(out);
  // applySchemaDump reads out and returns before driverAppend starts to grow it, so passing out
  // twice is fine.
  driverAppend(out, applySchemaDump(root, out));

  // Counts what is in out at this point; facts from the passes below are not part of the figures.
  resolvedCalls calls = countResolvedCalls(out);
  driverCoverage(out, root, "ruby:calls", "ruby_call", calls.resolved, calls.unresolved);
  driverCoverage(out, root, "ruby:http-client", "ruby_client_path_parameter", client.resolvedParams,
                 client.unresolvedParams);

  // The lists arrive in the order the tasks finished. Sorting them makes the resolution
  // independent of thread timing.
  sortConstInputs(client.constAssigns, client.constSinks);
  rubyConstResolution consts = resolveRubyClientConstants(out, client.constAssigns, client.constSinks);
  driverAppend(out, std::move(consts.facts));
  driverCoverage(out, root, "ruby:http-client-constants", "ruby_client_path_constant", consts.resolved,
                 consts.unresolved);

  driverAppend(out, extractGrapeRoutes(ctx, root, out));

  std::vector<std::string> templates;
  for (const std::string& f : files) {
    if (isTemplateFile(f) || isJbuilderFile(f)) templates.push_back(f);
  }
  // Built once before the pass starts and only read by the tasks, which share it without a lock.
  const stimulusControllerIndex stimulus = newStimulusControllerIndex(files);
  std::vector<driverFileResult> perTemplate = parallel::MapFilesLargestFirst(ctx, root, templates, [&](const std::string& rel) {
    driverFileResult r;
    auto src = guard.Read(root, rel);
    if (!src.ok() && src.error().is(sourceguard::kErrSkipped)) {
      base::log_line(src.error().message());
      return r;
    }
    if (!src.ok()) {
      base::logf("[ruby-extractor] error reading template {}: {}", rel, src.error());
      return r;
    }
    if (auto skip = guard.Check(rel, *src)) {
      base::log_line(*skip);
      return r;
    }
    // A template without a refs fact adds nothing here, but the passes below still look at it.
    if (auto refs = extractTemplateRefs(*src, rel)) r.facts.push_back(std::move(*refs));
    driverAppend(r.facts, extractStimulusBindings(root, rel, *src, stimulus));
    driverAppend(r.facts, extractRenderTargets(root, rel, *src));
    driverAppend(r.facts, extractTurboFrames(rel, *src));
    return r;
  });
  // Appends in the order of templates, not in the order the tasks finished, so the output stays
  // stable.
  for (driverFileResult& r : perTemplate) driverAppend(out, std::move(r.facts));
  perTemplate.clear();

  // Comes after the template facts so that it is given these as well.
  driverAppend(out, resolveImports(out, rails));
  if (auto skipped = guard.CoverageFact(root)) out.push_back(std::move(*skipped));
  return out;
}

// Test files yield only reference facts, with no symbols, routes or modules. The last parameter is
// unnamed because it is not used. The guard is a separate one, so skipped test files are reported
// under "ruby:test_files" and not among the sources.
base::Result<plugin::FactList> RubyExtractor::ExtractTestRefs(const base::Context& ctx, std::string_view root,
                                                              const plugin::FileList& test_files,
                                                              const plugin::FileList&) {
  std::vector<std::string> tests;
  for (const std::string& f : test_files) {
    if (isRubySourceFile(root, f)) tests.push_back(f);
  }
  sourceguard::Guard guard("[ruby-extractor]", "ruby:test_files");
  std::vector<driverFileResult> results = parallel::MapFilesLargestFirst(ctx, root, tests, [&](const std::string& rel) {
    driverFileResult r;
    auto src = guard.Read(root, rel);
    if (!src.ok() && src.error().is(sourceguard::kErrSkipped)) {
      base::log_line(src.error().message());
      return r;
    }
    if (!src.ok()) {
      base::logf("[ruby-extractor] error reading test file {}: {}", rel, src.error());
      return r;
    }
    if (auto skip = guard.Check(rel, *src)) {
      base::log_line(*skip);
      return r;
    }
    // At most one fact per test file, and none when refsFromRuby returns nothing.
    if (auto f = refsFromRuby(*src, rel, "test_ref")) r.facts.push_back(std::move(*f));
    return r;
  });
  FactVec out;
  for (driverFileResult& r : results) driverAppend(out, std::move(r.facts));
  if (auto skipped = guard.CoverageFact(root)) out.push_back(std::move(*skipped));
  return out;
}

}  // namespace tarvo::rubyextractor
