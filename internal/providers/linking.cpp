// Carrying what providers declared or observed over to the extracted facts
// of the same methods and routes. Both passes only add props.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "internal/base/utf8.h"
#include "internal/providers/linking.h"
#include "internal/providers/providers.h"

namespace tarvo::providers {
namespace {

struct declaredContract {
  std::set<std::string> signatures;
  std::set<std::string> files;
};

constexpr std::string_view kLevel = "resolution_level";

std::string RouteKey(const facts::Fact& f) {
  const std::string_view method = f.PropString("method");
  std::string_view path = f.PropString("path");
  if (path.empty()) path = f.name;
  if (method.empty() || path.empty()) return {};
  std::string key(method);
  key.push_back('\0');
  key.append(path);
  return key;
}

}  // namespace

std::string contractIdentity(const facts::Fact& fact) {
  const std::string_view receiver = fact.PropString("receiver");
  const std::string_view method = fact.PropString("method");
  if (receiver.empty() || method.empty()) return {};
  std::string id(receiver);
  id.append(fact.PropBool("singleton") ? "." : "#");
  id.append(method);
  return id;
}

std::string joinSortedSet(const std::set<std::string>& set, std::string_view sep) {
  std::string out;
  for (const std::string& s : set) {
    if (!out.empty()) out.append(sep);
    out.append(s);
  }
  return out;
}

std::string mergeViaSet(std::string_view existing, const std::set<std::string>& set) {
  std::set<std::string> all = set;
  for (std::string_view word : base::split_space_fields(existing)) all.emplace(word);
  return joinSortedSet(all, " ");
}

int64_t LinkDeclaredContracts(facts::Store& store, size_t start) {
  std::unordered_map<std::string, declaredContract> contracts;
  const facts::FactList all = store.FactsRef();
  for (size_t i = start; i < all.size(); ++i) {
    const facts::Fact& f = all[i];
    if (f.kind != "symbol" || f.PropString(kLevel) != "declared") continue;
    std::string id = contractIdentity(f);
    const std::string_view file = f.PropString("declared_in");
    if (id.empty() || file.empty()) continue;
    declaredContract& c = contracts[std::move(id)];
    c.files.emplace(file);
    if (const std::string_view sig = f.PropString("signature"); !sig.empty()) c.signatures.emplace(sig);
  }
  if (contracts.empty()) return 0;
  int64_t typed = 0;
  store.UpdateRange(start, [&](facts::Fact& f) {
    if (f.kind != "symbol" || f.PropString(kLevel) == "declared") return;
    const auto it = contracts.find(std::string(f.name.view()));
    if (it == contracts.end()) return;
    const declaredContract& c = it->second;
    f.SetProp("typed", true);
    if (!c.signatures.empty()) f.SetProp("declared_signature", joinSortedSet(c.signatures, " | "));
    f.SetProp("declared_in", mergeViaSet(f.PropString("declared_in"), c.files));
    ++typed;
  });
  return typed;
}

int64_t LinkRuntimeObservations(facts::Store& store, size_t start) {
  std::unordered_map<std::string, std::set<std::string>> observed;
  const facts::FactList all = store.FactsRef();
  for (size_t i = start; i < all.size(); ++i) {
    const facts::Fact& f = all[i];
    if (f.kind != "route" || f.PropString(kLevel) != "runtime-observed") continue;
    const std::string_view via = f.PropString("observed_via");
    std::string key = RouteKey(f);
    if (via.empty() || key.empty()) continue;
    observed[std::move(key)].emplace(via);
  }
  if (observed.empty()) return 0;
  int64_t marked = 0;
  store.UpdateRange(start, [&](facts::Fact& f) {
    if (f.kind != "route" || f.PropString(kLevel) == "runtime-observed" || f.PropString("role") == "client") return;
    const auto it = observed.find(RouteKey(f));
    if (it == observed.end() || it->second.empty()) return;
    f.SetProp("runtime_observed", true);
    f.SetProp("observed_via", mergeViaSet(f.PropString("observed_via"), it->second));
    ++marked;
  });
  return marked;
}

}  // namespace tarvo::providers
