#include "internal/engine/identity.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "internal/engine/facts_text.h"
#include "internal/facts/vocab.h"

namespace tarvo::engine {

namespace {

void ListSection(std::string& out, std::string_view label, std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  out += label;
  out += ':';
  for (const auto& v : values) {
    out += '\n';
    out += v;
  }
  out += '\n';
}

int64_t CoverageValue(const base::Value& v) {
  if (const int64_t* i = v.as_int()) return *i;
  if (const double* d = v.as_float()) {
    if (std::isfinite(*d) && std::fabs(*d) < 9.2e18) return static_cast<int64_t>(std::trunc(*d));
  }
  return 0;
}

}  // namespace

std::string SHA256Prefixed(std::string_view bytes) { return "sha256:" + base::sha256_hex(bytes); }

std::string ConfigText(const ConfigHashInputs& in) {
  std::string out;
  ListSection(out, "extractors", in.extractors);
  ListSection(out, "explainers", in.explainers);
  ListSection(out, "renderers", in.renderers);
  ListSection(out, "ignore", in.ignore);
  ListSection(out, "test_globs", in.test_globs);
  std::vector<std::string> providers;
  for (const auto& p : in.providers) {
    std::string v = p.name;
    v += '\0';
    for (size_t i = 0; i < p.command.size(); ++i) {
      if (i > 0) v += '\0';
      v += p.command[i];
    }
    v += '\0';
    v += p.expected_version;
    providers.push_back(std::move(v));
  }
  ListSection(out, "providers", std::move(providers));
  out += fmt::format("output_dir:{}\nmax_context_tokens:{}\nincremental:{}\n", in.output_dir,
                     in.max_context_tokens, in.incremental.value_or(true));
  if (!in.linking_fingerprint.ok()) {
    out += "linking:invalid:" + in.linking_fingerprint.error().message() + "\n";
  } else {
    out += "linking:\n" + *in.linking_fingerprint;
  }
  if (!in.clients_fingerprint.empty()) out += "clients:\n" + in.clients_fingerprint;
  if (!in.alias_fingerprint.empty()) out += "service_aliases:\n" + in.alias_fingerprint;
  return out;
}

std::string ComputeConfigHash(const ConfigHashInputs& in) { return SHA256Prefixed(ConfigText(in)); }

std::string ComputeIgnoreGlobHash(const std::vector<std::string>& ignore,
                                  const std::vector<std::string>& test_globs) {
  std::vector<std::string> all = ignore;
  all.insert(all.end(), test_globs.begin(), test_globs.end());
  std::sort(all.begin(), all.end());
  std::string text;
  for (const auto& g : all) {
    text += g;
    text += '\n';
  }
  return SHA256Prefixed(text);
}

std::string FinishSnapshotID(base::Sha256& h, std::string_view version,
                             std::string_view config_hash) {
  h.update(version);
  h.update(config_hash);
  return "sha256:" + h.finish_hex();
}

base::Result<std::string> SnapshotIDOf(const facts::Store& store, std::string_view version,
                                       std::string_view config_hash) {
  auto id = SnapshotIDKeepingText(store, version, config_hash, 0);
  if (!id.ok()) return id.error();
  return std::move(id->snapshot_id);
}

int64_t ReadCoverageField(std::string_view field, const facts::Fact& fact) {
  const base::Value* cov = fact.Prop("edge_coverage");
  if (cov == nullptr) return 0;
  int64_t sum = 0;
  auto add_map = [&](const base::Value& entry) {
    // A map of texts holds no counts.
    if (const auto* m = entry.as_map()) {
      if (const base::Value* v = m->find(field)) sum += CoverageValue(*v);
    }
  };
  if (const auto* list = cov->as_list()) {
    for (const base::Value& e : *list) add_map(e);
  }
  return sum;
}

std::optional<facts::CoverageSummary> CoverageSummaryOf(const facts::Store& store) {
  const std::vector<facts::Fact> services = store.ByKind("service");
  const std::vector<facts::Fact> extractions = store.ByKind("extraction");
  if (services.empty() && extractions.empty()) return std::nullopt;
  facts::CoverageSummary s;
  s.services_total = static_cast<int64_t>(services.size());
  for (const auto& f : extractions) {
    ++s.extractors_reporting;
    s.extraction_unresolved += ReadCoverageField("unresolved", f);
  }
  for (const auto& f : services) {
    const int64_t detected = ReadCoverageField("detected", f);
    const int64_t unresolved = ReadCoverageField("unresolved", f);
    s.unresolved_edges += unresolved;
    s.external_edges += ReadCoverageField("external", f);
    if (facts::ClassifyService(facts::DependsOnCount(f), detected, unresolved) == "coverage_gap") {
      ++s.coverage_gaps;
    }
  }
  return s;
}

ConfigHashInputs ConfigHashInputsOf(const config::Config& cfg) {
  ConfigHashInputs in;
  in.extractors = cfg.extractors;
  in.explainers = cfg.explainers;
  in.renderers = cfg.renderers;
  in.ignore = cfg.ignore;
  in.test_globs = cfg.test_globs;
  for (const auto& p : cfg.providers) in.providers.push_back({p.name, p.command, p.expected_version});
  in.output_dir = cfg.output.dir;
  in.max_context_tokens = cfg.output.max_context_tokens;
  in.incremental = cfg.incremental;
  if (auto vocab = cfg.LinkingVocab(); vocab.ok()) {
    in.linking_fingerprint = vocab->Fingerprint();
  } else {
    in.linking_fingerprint = vocab.error();
  }
  in.clients_fingerprint = clientspec::Fingerprint(cfg.clients);
  in.alias_fingerprint = clientspec::AliasFingerprint(cfg.service_aliases);
  return in;
}

}  // namespace tarvo::engine
