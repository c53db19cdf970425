// The stamp, the order and the cache digest of provider facts, and the gate
// of a built-in provider's output.
#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "internal/base/sha256.h"
#include "internal/providers/shared.h"

namespace tarvo::providers {
namespace {

constexpr std::string_view kNul{"\0", 1};

std::string LineKey(int32_t line) { return fmt::format("{:09d}", line); }

bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Whether a's factOrder key sorts before b's. Texts without a NUL byte
// compare as their parts of the key do; lines from 0 to 999999999 as
// numbers, which is how their nine digits compare.
struct FactOrderLess {
  const std::vector<facts::Fact>& facts;
  const std::vector<bool>& odd;  // a text holds a NUL: compare whole keys

  bool operator()(size_t i, size_t j) const {
    const facts::Fact& a = facts[i];
    const facts::Fact& b = facts[j];
    if (odd[i] || odd[j]) return factOrder(a) < factOrder(b);
    if (int c = a.kind.view().compare(b.kind.view()); c != 0) return c < 0;
    if (int c = a.name.view().compare(b.name.view()); c != 0) return c < 0;
    if (int c = a.file.view().compare(b.file.view()); c != 0) return c < 0;
    if (a.line == b.line) return false;
    constexpr int32_t kNineDigits = 999999999;
    if (a.line >= 0 && b.line >= 0 && a.line <= kNineDigits && b.line <= kNineDigits) return a.line < b.line;
    return LineKey(a.line) < LineKey(b.line);
  }
};

template <class Parts>
std::string DigestParts(const Parts& parts) {
  base::Sha256 h;
  for (const auto& p : parts) h.update(p).update(kNul);
  return h.finish_hex();
}

}  // namespace

void skip(facts::ProviderRecord& record, std::string reason) {
  record.skipped = true;
  record.reason = std::move(reason);
}

std::string factOrder(const facts::Fact& fact) {
  std::string key;
  key.reserve(fact.kind.size() + fact.name.size() + fact.file.size() + 13);
  key.append(fact.kind.view()).append(kNul).append(fact.name.view()).append(kNul);
  key.append(fact.file.view()).append(kNul).append(LineKey(fact.line));
  return key;
}

void sortByFactOrder(std::vector<facts::Fact>& facts) {
  std::vector<bool> odd(facts.size());
  bool any_odd = false;
  for (size_t i = 0; i < facts.size(); ++i) {
    const facts::Fact& f = facts[i];
    odd[i] = HasNul(f.kind) || HasNul(f.name) || HasNul(f.file);
    any_odd = any_odd || odd[i];
  }
  std::vector<size_t> order(facts.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), FactOrderLess{facts, odd});
  // The permutation applied in place, cycle by cycle, so that a large
  // output is never held twice.
  for (size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    facts::Fact held = std::move(facts[start]);
    size_t at = start;
    while (order[at] != start) {
      const size_t from = order[at];
      facts[at] = std::move(facts[from]);
      order[at] = at;
      at = from;
    }
    facts[at] = std::move(held);
    order[at] = at;
  }
}

std::string digestOf(std::span<const std::string_view> parts) { return DigestParts(parts); }
std::string digestOf(std::span<const std::string> parts) { return DigestParts(parts); }

void stampFacts(std::vector<facts::Fact>& facts, std::string_view provider, std::string_view version) {
  // One copy of each key and value, shared by every fact.
  const base::Str provider_key("provider"), version_key("provider_version");
  const base::Value name{base::Str(provider)}, ver{base::Str(version)};
  for (facts::Fact& f : facts) {
    base::ValueMap& props = f.props.mut();
    props.reserve(props.size() + 2);
    props.set(provider_key, name);
    props.set(version_key, ver);
  }
}

bool gateBuiltInOutput(const providerspec::Spec& spec, std::string_view version,
                       const facts::ProviderCensus& census, std::vector<facts::Fact>& facts,
                       facts::ProviderRecord& record) {
  record.version = std::string(version);
  if (!spec.expected_version.empty() && spec.expected_version != version) {
    skip(record, fmt::format("version mismatch: this tarvo carries {}, expected {}", version, spec.expected_version));
    facts.clear();
    return false;
  }
  for (size_t i = 0; i < facts.size(); ++i) {
    if (auto st = validateFact(facts[i]); !st) {
      skip(record, fmt::format("invalid output: fact {}: {}", i, st.error()));
      facts.clear();
      return false;
    }
  }
  record.census = census;
  stampFacts(facts, spec.name, version);
  sortByFactOrder(facts);
  return true;
}

}  // namespace tarvo::providers
