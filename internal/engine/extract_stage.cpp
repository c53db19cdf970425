// The extractor stage: which registered extractors apply, serving unchanged
// output from the cache, running the rest (those with few files beside the
// others) and taking their facts in registration order, and the
// test-reference pass over the test files.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/damaged_files.h"
#include "internal/base/log.h"
#include "internal/engine/cache.h"
#include "internal/engine/damaged.h"
#include "internal/engine/engine.h"
#include "internal/engine/generated.h"
#include "internal/engine/stage_helpers.h"
#include "internal/parallel/map_files.h"
#include "pkg/plugin/fatal.h"
#include "pkg/plugin/optional.h"

namespace tarvo::engine {

std::chrono::nanoseconds RoundToMillis(std::chrono::nanoseconds d) {
  constexpr int64_t kMs = 1'000'000;
  const int64_t n = d.count();
  const int64_t q = n >= 0 ? (n + kMs / 2) / kMs : -((-n + kMs / 2) / kMs);
  return std::chrono::nanoseconds(q * kMs);
}

base::Result<bool> Engine::Detect(plugin::Extractor& extractor, std::string_view root,
                                  const std::vector<std::string>* all_names) {
  if (all_names) {
    if (auto* lister = dynamic_cast<plugin::FileListDetector*>(&extractor)) {
      return lister->DetectFiles(root, *all_names);
    }
  }
  return extractor.Detect(root);
}

std::vector<Engine::DetectAnswer> Engine::DetectAll(std::string_view root,
                                                 const std::vector<std::string>* all_names) {
  // Detection only reads the repository, and each extractor's own: every
  // one that is asked runs at once, the answers kept in registration order.
  const auto& all = extractors_.All();
  std::vector<size_t> asked;
  for (size_t i = 0; i < all.size(); ++i) {
    if (cfg_->IsExtractorEnabled(all[i]->Name()) || cfg_->extractors_explicit) asked.push_back(i);
  }
  std::vector<DetectAnswer> answers(all.size());
  parallel::MapFiles(base::Context::background(), asked, [&](size_t i) {
    answers[i].answer = Detect(*all[i], root, all_names);
    return DetectAnswer{};
  });
  return answers;
}

Engine::ExtractorPlan Engine::PlanExtractors(std::string_view root, const std::vector<std::string>& files,
                                             const std::map<std::string, std::string>& hashes,
                                             const std::vector<std::string>* all_names, bool keyed,
                                             std::optional<std::vector<DetectAnswer>> detected) {
  ExtractorPlan plan;
  plan.answers = detected ? std::move(*detected) : DetectAll(root, all_names);
  if (!keyed) return plan;
  if (auto keys = ComputeExtractorKeys(extractors_.All(), files, hashes)) plan.keys = std::move(*keys);
  const auto& all = extractors_.All();
  for (size_t i = 0; i < all.size(); ++i) {
    auto* walker = dynamic_cast<plugin::InputKeyed*>(all[i].get());
    const base::Result<bool>& detected = plan.answers[i].answer;
    const std::string name = all[i]->Name();
    if (walker == nullptr || plan.keys.contains(name) || !cfg_->IsExtractorEnabled(name) || !detected.ok() ||
        !*detected) {
      continue;
    }
    if (auto digest = walker->InputDigest(root); digest.ok()) {
      plan.keys.emplace(name, InputExtractorKey(*all[i], *digest));
    } else {
      base::logf("[engine] extractor {}: its inputs could not be read for the cache: {}", name, digest.error());
    }
  }
  return plan;
}

namespace {

// An extractor whose walked files are at most this share of the largest
// one's runs beside the others.
constexpr size_t kBesideShare = 8;

// The walked files each extractor of runs owns, by registration index,
// counted on the workers; an extractor that owns none by name (one that
// reads a few documents of its own) counts none.
std::vector<size_t> OwnedFileCounts(const std::vector<std::shared_ptr<plugin::Extractor>>& all,
                                    const std::vector<size_t>& runs, const std::vector<std::string>& files) {
  std::vector<std::pair<size_t, plugin::FileOwner*>> owners;
  for (size_t i : runs) {
    if (auto* owner = dynamic_cast<plugin::FileOwner*>(all[i].get())) owners.emplace_back(i, owner);
  }
  std::vector<size_t> counts(all.size(), 0);
  if (owners.empty()) return counts;
  constexpr size_t kFilesPerRun = 4096;
  std::vector<size_t> starts;
  for (size_t b = 0; b < files.size(); b += kFilesPerRun) starts.push_back(b);
  const std::vector<std::vector<size_t>> parts = parallel::MapFiles(base::Context::background(), starts, [&](size_t b) {
    std::vector<size_t> part(owners.size(), 0);
    for (size_t f = b; f < std::min(files.size(), b + kFilesPerRun); ++f) {
      for (size_t k = 0; k < owners.size(); ++k) part[k] += owners[k].second->OwnsFile(files[f]) ? 1 : 0;
    }
    return part;
  });
  for (const std::vector<size_t>& part : parts) {
    for (size_t k = 0; k < owners.size(); ++k) counts[owners[k].first] += part[k];
  }
  return counts;
}

}  // namespace

std::vector<bool> ExtractorsBeside(const std::vector<size_t>& owned, const std::vector<size_t>& runs) {
  std::vector<bool> beside(owned.size(), false);
  if (runs.size() < 2) return beside;
  size_t lead = runs.front();
  for (size_t i : runs) {
    if (owned[i] > owned[lead]) lead = i;
  }
  for (size_t i : runs) {
    if (i != lead && owned[i] * kBesideShare <= owned[lead]) beside[i] = true;
  }
  return beside;
}

base::Result<ExtractorStageResult> Engine::RunExtractors(const base::Context& ctx, std::string_view root,
                                                         const std::vector<std::string>& files,
                                                         const std::map<std::string, std::string>& hashes,
                                                         const std::vector<std::string>* all_names,
                                                         ExtractorCache* cache, ExtractorPlan* planned,
                                                         GeneratedVerdicts* verdicts) {
  ExtractorStageResult out;
  // Keys for every extractor at once; one without a key always runs.
  std::optional<ExtractorPlan> own;
  if (planned == nullptr) own = PlanExtractors(root, files, hashes, all_names, cache != nullptr);
  ExtractorPlan& plan = planned ? *planned : *own;
  const auto& all = extractors_.All();

  // What each enabled, detected extractor gives, by registration index:
  // the cache's entry, the output of a run the plan made, or one made here.
  struct Given {
    const std::string* key = nullptr;
    std::optional<std::vector<facts::Fact>> hit;
    std::optional<ExtractorOutput> ran;
  };
  std::vector<Given> given(all.size());
  std::vector<size_t> runs;
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string name = all[i]->Name();
    const base::Result<bool>& detected = plan.answers[i].answer;
    if (!cfg_->IsExtractorEnabled(name) || !detected.ok() || !*detected) continue;
    if (cache) {
      if (auto it = plan.keys.find(name); it != plan.keys.end()) given[i].key = &it->second;
    }
    if (given[i].key) {
      if (auto hit = cache->Get(*given[i].key)) {
        given[i].hit = std::move(hit);
        continue;
      }
    }
    if (auto early = plan.ran.find(name); early != plan.ran.end()) {
      given[i].ran = std::move(early->second);
      continue;
    }
    runs.push_back(i);
  }

  // The extractors with few files run in turn on a thread of their own
  // while the others run in turn on this one, so that the serial parts of
  // the largest leave the cores to them. Each only reads the repository and
  // hands back its facts; what they give is taken below in registration
  // order, so the store, the errors and the used list are those of a run in
  // turn. Past a fatal error nothing later is started, as its facts would
  // never be taken.
  const std::vector<bool> beside =
      runs.size() < 2 ? std::vector<bool>(all.size(), false) : ExtractorsBeside(OwnedFileCounts(all, runs, files), runs);
  std::atomic<size_t> fatal_at{all.size()};
  auto run_each = [&](bool on_side) {
    for (size_t i : runs) {
      if (beside[i] != on_side || i > fatal_at.load()) continue;
      base::logf("[engine] running extractor: {}", all[i]->Name());
      ExtractorOutput ran = RunExtractor(ctx, *all[i], root, files);
      if (!ran.facts.ok() && plugin::IsFatal(ran.facts.error())) {
        size_t seen = fatal_at.load();
        while (i < seen && !fatal_at.compare_exchange_weak(seen, i)) {
        }
      }
      given[i].ran = std::move(ran);
    }
  };
  {
    std::future<void> side;
    if (std::find(beside.begin(), beside.end(), true) != beside.end()) {
      side = std::async(std::launch::async, run_each, true);
    }
    run_each(false);
    if (side.valid()) side.get();
  }

  for (size_t i = 0; i < all.size(); ++i) {
    const auto& extractor = all[i];
    const std::string name = extractor->Name();
    const base::Result<bool>& detected = plan.answers[i].answer;
    if (!cfg_->IsExtractorEnabled(name)) {
      if (cfg_->extractors_explicit && detected.ok() && *detected) out.shadowed.push_back(name);
      continue;
    }

    if (!detected.ok()) {
      base::logf("[engine] extractor {} detect error: {}", name, detected.error());
      out.parse_errors.push_back({name, "", "detect: " + detected.error().message()});
      continue;
    }
    if (!*detected) {
      base::logf("[engine] extractor {}: not detected", name);
      continue;
    }

    const std::string* key = given[i].key;
    if (std::optional<std::vector<facts::Fact>>& hit = given[i].hit) {
      // The damaged files are named again, as the run that made the entry named them.
      for (facts::ParseError& e : TakeParseErrorRecords(*hit, name)) {
        LogDamagedFile(e);
        out.parse_errors.push_back(std::move(e));
      }
      const size_t n = hit->size();
      store_->Add(std::move(*hit));
      out.used.push_back(name);
      base::logf("[engine] extractor {}: reused {} cached facts", name, n);
      continue;
    }

    ExtractorOutput& ran = *given[i].ran;
    base::Result<plugin::FactList>& result = ran.facts;
    const std::vector<base::DamagedFile>& damaged = ran.damaged;
    if (!result.ok()) {
      if (const base::Error* inner = plugin::IsFatal(result.error())) {
        return base::Error::wrap(fmt::format("extractor {}", name), *inner);
      }
      base::logf("[engine] extractor {} error: {}", name, result.error());
      out.parse_errors.push_back({name, "", result.error().message()});
      continue;
    }
    std::vector<facts::ParseError> errors = DamagedFileErrors(name, damaged, *result);
    const size_t n = result->size();
    if (key) {
      // The errors travel with the facts, so a run served from the cache
      // counts them too. The entry is encoded on the workers while this
      // thread adds a copy of the same facts to the store.
      AppendParseErrorRecords(*result, errors);
      const std::vector<facts::Fact>& entry = *result;
      auto put = std::async(std::launch::async, [&] { cache->Put(*key, entry); });
      // The files of the facts are judged for the generated marks meanwhile.
      std::future<void> judged;
      if (verdicts) judged = std::async(std::launch::async, [&] { verdicts->JudgeFilesOf(entry, n); });
      store_->Add(std::vector<facts::Fact>(entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(n)));
      put.get();
      if (judged.valid()) judged.get();
      result->clear();
    } else {
      store_->Add(std::move(*result));
    }
    for (facts::ParseError& e : errors) out.parse_errors.push_back(std::move(e));
    out.used.push_back(name);
    base::logf("[engine] extractor {}: emitted {} facts in {}", name, n, base::format_duration(RoundToMillis(ran.took)));
  }
  return out;
}

Engine::ExtractorOutput Engine::RunExtractor(const base::Context& ctx, plugin::Extractor& extractor,
                                             std::string_view root, const std::vector<std::string>& files) {
  const auto start = std::chrono::steady_clock::now();
  ExtractorOutput out;
  {
    // The files it reads with syntax errors, reported on this thread.
    const base::CollectDamagedFiles collect(out.damaged);
    out.facts = extractor.Extract(ctx, root, files);
  }
  out.took = std::chrono::steady_clock::now() - start;
  return out;
}

void Engine::ReportShadowed(std::string_view root, std::vector<std::string>& shadowed) const {
  if (shadowed.empty()) return;
  std::sort(shadowed.begin(), shadowed.end());
  const std::string source = cfg_->source_path.empty() ? std::string("your config") : cfg_->source_path;
  std::string names;
  for (const auto& n : shadowed) {
    if (!names.empty()) names += ", ";
    names += n;
  }
  base::logf(
      "[engine] warning: extractor(s) {} detected {} but are absent from the extractors: list in {} "
      "\u2014 they contribute no facts. An explicit extractors: list REPLACES the built-in defaults; "
      "add them to index these languages.",
      names, root, source);
}

void Engine::RunTestRefExtractors(const base::Context& ctx, std::string_view root,
                                  const std::vector<std::string>& test_files,
                                  const std::vector<std::string>& files,
                                  const std::vector<std::string>* all_names) {
  AddTestRefs(ExtractTestRefs(ctx, root, test_files, files, all_names));
}

namespace {

// The test files an extractor's test-reference pass is given: those it
// owns, or all when it owns no files.
std::vector<std::string> OwnTestFiles(plugin::Extractor& extractor, const std::vector<std::string>& test_files) {
  auto* owner = dynamic_cast<plugin::FileOwner*>(&extractor);
  if (owner == nullptr) return test_files;
  std::vector<std::string> own;
  for (const auto& f : test_files) {
    if (owner->OwnsFile(f)) own.push_back(f);
  }
  return own;
}

}  // namespace

std::vector<TestRefOutput> Engine::ExtractTestRefs(const base::Context& ctx, std::string_view root,
                                                   const std::vector<std::string>& test_files,
                                                   const std::vector<std::string>& files,
                                                   const std::vector<std::string>* all_names,
                                                   const std::map<std::string, TestRefOutput>* served) const {
  std::vector<TestRefOutput> outputs;
  if (test_files.empty()) return outputs;
  for (const auto& extractor : extractors_.All()) {
    const std::string name = extractor->Name();
    if (!cfg_->IsExtractorEnabled(name)) continue;
    auto* refs = dynamic_cast<plugin::TestRefExtractor*>(extractor.get());
    if (!refs) continue;
    if (served && served->contains(name)) continue;
    auto detected = Detect(*extractor, root, all_names);
    if (!detected.ok() || !*detected) continue;

    const std::vector<std::string> mine = OwnTestFiles(*extractor, test_files);
    if (mine.empty()) continue;
    outputs.push_back({name, mine.size(), refs->ExtractTestRefs(ctx, root, mine, files)});
  }
  return outputs;
}

TestRefPlan Engine::PlanTestRefs(const std::vector<std::string>& test_files, const std::vector<std::string>& files,
                                 const std::map<std::string, std::string>& hashes,
                                 const std::map<std::string, std::string>& test_hashes,
                                 const std::vector<std::string>* all_names, ExtractorCache* cache) const {
  TestRefPlan plan;
  if (cache == nullptr || test_files.empty()) return plan;
  plan.keys = ComputeTestRefKeys(extractors_.All(), files, hashes, test_files, test_hashes, all_names);
  for (const auto& extractor : extractors_.All()) {
    const std::string name = extractor->Name();
    auto key = plan.keys.find(name);
    if (key == plan.keys.end() || !cfg_->IsExtractorEnabled(name)) continue;
    // Only a pass that ran and succeeded was kept, so a hit is one that
    // would run again over the same inputs.
    if (auto hit = cache->Get(key->second)) {
      plan.served.insert_or_assign(
          name, TestRefOutput{name, OwnTestFiles(*extractor, test_files).size(), std::move(*hit), true});
      plan.keys.erase(key);
    }
  }
  return plan;
}

std::vector<TestRefOutput> Engine::JoinTestRefs(TestRefPlan plan, std::vector<TestRefOutput> extracted,
                                                ExtractorCache* cache) const {
  std::map<std::string, TestRefOutput> by_name = std::move(plan.served);
  for (TestRefOutput& out : extracted) {
    if (cache && out.facts.ok()) {
      if (auto key = plan.keys.find(out.extractor); key != plan.keys.end()) cache->Put(key->second, *out.facts);
    }
    std::string name = out.extractor;
    by_name.insert_or_assign(std::move(name), std::move(out));
  }
  std::vector<TestRefOutput> outputs;
  for (const auto& extractor : extractors_.All()) {
    if (auto it = by_name.find(extractor->Name()); it != by_name.end()) {
      outputs.push_back(std::move(it->second));
      by_name.erase(it);
    }
  }
  return outputs;
}

void Engine::AddTestRefs(std::vector<TestRefOutput> outputs) {
  for (TestRefOutput& out : outputs) {
    if (!out.facts.ok()) {
      base::logf("[engine] extractor {} test-ref error: {}", out.extractor, out.facts.error());
      continue;
    }
    const size_t n = out.facts->size();
    store_->Add(std::move(*out.facts));
    if (out.cached) {
      base::logf("[engine] extractor {}: reused {} cached test-ref facts from {} files", out.extractor, n, out.files);
    } else {
      base::logf("[engine] extractor {}: emitted {} test-ref facts from {} files", out.extractor, n, out.files);
    }
  }
}

}  // namespace tarvo::engine
