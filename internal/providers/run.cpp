// Running every configured provider at once and merging what they report.
#include "internal/providers/run.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "internal/base/log.h"
#include "internal/providers/agreement.h"
#include "internal/providers/builtin.h"
#include "internal/providers/protocol.h"

namespace tarvo::providers {

// An empty command goes to the built-in provider before the withheld check, so withholding
// commands does not stop built-ins. Each path here that calls skip returns with accepted still
// empty.
outcome runOne(const base::Context& ctx, const providerspec::Spec& spec, const Input& input) {
  if (spec.command.empty()) return runBuiltIn(ctx, spec, input);
  outcome out;
  out.record.name = spec.name;
  if (!input.commands_withheld.empty()) {
    skip(out.record, input.commands_withheld);
    return out;
  }
  auto version = probeVersion(ctx, spec, input.limits);
  if (!version.ok()) {
    skip(out.record, version.error().message());
    return out;
  }
  // Set before the version comparison, so a record skipped for a mismatch still shows what the
  // program reported.
  out.record.version = *version;
  // The match is on the exact text: an expected "1.2" refuses a reported "1.2.0".
  if (!spec.expected_version.empty() && spec.expected_version != *version) {
    skip(out.record, fmt::format("version mismatch: reported {}, expected {}", *version, spec.expected_version));
    return out;
  }
  // Per file only with a cache to keep the files' results in; without one
  // the whole repository is read at once.
  if (spec.files == "per-file" && input.cache != nullptr) {
    return runPerFile(ctx, *version, spec, input, std::move(out.record));
  }
  auto run = invoke(ctx, input.repo_path, "", spec, input.limits);
  if (!run.ok()) {
    skip(out.record, run.error().message());
    return out;
  }
  out.record.census = std::move(run->census);
  stampFacts(run->facts, spec.name, *version);
  sortByFactOrder(run->facts);
  out.accepted = std::move(run->facts);
  return out;
}

Output RunWith(const base::Context& ctx, const Input& input) {
  // Sorted as a copy, since the input is const. Records and merged facts then follow provider
  // names, whatever the order of the list or of finishing.
  providerspec::SpecList specs = input.providers;
  std::stable_sort(specs.begin(), specs.end(),
                   [](const providerspec::Spec& a, const providerspec::Spec& b) { return a.name < b.name; });

  // One task per provider, so a snapshot waits for the slowest, not for all
  // of them in turn; each writes only its own slot.
  std::vector<outcome> slots(specs.size());
  {
    // Leaving this block destroys the vector, which joins every thread; the slots must not be read
    // before that. The index is captured by value because the loop goes on changing it while tasks
    // run.
    std::vector<std::jthread> tasks;
    tasks.reserve(specs.size());
    for (size_t i = 0; i < specs.size(); ++i) {
      tasks.emplace_back([&, i] { slots[i] = runOne(ctx, specs[i], input); });
    }
  }

  std::vector<std::string> names;
  std::vector<std::vector<facts::Fact>> lists;
  Output out;
  for (outcome& slot : slots) {
    facts::ProviderRecord& record = slot.record;
    names.push_back(record.name);
    // A skipped provider gets an empty list too, so names, lists and records share one index in
    // the pairing and in the merge.
    std::vector<facts::Fact>& kept = lists.emplace_back();
    if (record.skipped) {
      base::logf("[providers] {} skipped: {}", record.name, record.reason);
    } else {
      int64_t ignored = 0, owned = 0;
      // Filtered in place, keeping the order.
      kept = std::move(slot.accepted);
      size_t n = 0;
      for (facts::Fact& f : kept) {
        // A fact without a file is not put to the ignore test. One that is both ignored and owned
        // counts as ignored only.
        if (!f.file.empty() && input.ignored && input.ignored(f.file)) {
          ++ignored;
        } else if (input.taken && input.taken(f.kind, f.name)) {
          ++owned;
        } else {
          // Until the first drop, n is the fact's own position, and moving a fact onto itself
          // could empty it. With keep, drop, keep, the third fact moves to position 1 and the
          // erase cuts the tail.
          if (&kept[n] != &f) kept[n] = std::move(f);
          ++n;
        }
      }
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(n), kept.end());
      if (owned > 0) {
        base::logf("[providers] {}: skipped {} fact(s) whose name+kind identity an extractor already owns",
                   record.name, owned);
      }
      if (ignored > 0) {
        base::logf("[providers] {}: dropped {} fact(s) about files this repository's ignore globs exclude",
                   record.name, ignored);
      }
      record.excluded_by_ignore = ignored;
    }
    out.records.push_back(std::move(record));
  }

  // Runs after the filtering, so dropped facts take no part in the pairing.
  lists = pairAcrossProviders(names, std::move(lists), out.records);

  size_t total = 0;
  for (const auto& list : lists) total += list.size();
  for (size_t i = 0; i < out.records.size(); ++i) {
    facts::ProviderRecord& record = out.records[i];
    if (record.skipped) continue;
    // Read before the list is moved away below, which would leave its size meaningless.
    record.fact_count = static_cast<int64_t>(lists[i].size());
    if (out.facts.empty()) {
      // The first list becomes the merged one, without a copy.
      out.facts = std::move(lists[i]);
      out.facts.reserve(total);
    } else {
      std::move(lists[i].begin(), lists[i].end(), std::back_inserter(out.facts));
      lists[i] = std::vector<facts::Fact>();
    }
    base::logf("[providers] {} ({}): merged {} facts", record.name, record.version, record.fact_count);
    if (record.agreed > 0 || record.differing > 0) {
      base::logf("[providers] {}: {} call relation(s) agreed with another provider, {} differed, {} read by it alone",
                 record.name, record.agreed, record.differing, record.one_sided);
    }
  }
  return out;
}

}  // namespace tarvo::providers
