#include "internal/extractors/ioclosure/ioclosure.h"

#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tarvo::ioclosure {
namespace {

using Name = std::string_view;
using NameSet = std::unordered_set<Name>;
using NameLists = std::unordered_map<Name, std::vector<Name>>;

struct Member {
  Name owner, sep, member;
};

Member SplitMember(Name n) {
  size_t i = n.rfind("::");
  if (i != Name::npos && i > 0) return {n.substr(0, i), n.substr(i, 2), n.substr(i + 2)};
  i = n.rfind('.');
  if (i != Name::npos && i > 0) return {n.substr(0, i), n.substr(i, 1), n.substr(i + 1)};
  return {{}, {}, n};
}

// The callees a fact's extractor found to be called at most once.
void CallsOnce(const facts::Fact& f, NameSet& out) {
  const base::Value* v = f.Prop("calls_once");
  if (v == nullptr) return;
  if (const base::StringList* l = v->as_string_list()) {
    for (const base::Str& s : *l) out.insert(s.view());
  } else if (const base::ValueList* l = v->as_list()) {
    for (const base::Value& e : *l) {
      if (const base::Str* s = e.as_string()) out.insert(s->view());
    }
  }
}

}  // namespace

void PropagateWith(std::span<facts::Fact> facts, const Implementations* extra, const StopFn& stop) {
  NameSet symbols, abstract;
  for (const facts::Fact& f : facts) {
    if (f.kind != "symbol") continue;
    symbols.insert(f.name.view());
    if (f.PropString("symbol_kind") == "interface" || f.PropBool("abstract")) abstract.insert(f.name.view());
  }

  NameSet io;
  NameLists callers, impls;
  NameSet followed;
  for (const facts::Fact& f : facts) {
    if (f.kind != "symbol") continue;
    Name self = f.name.view();
    if (f.PropBool("io_direct")) io.insert(self);
    // clear() wipes every bucket the set ever grew: after one symbol with
    // many calls, each later clear would pay for all of them.
    if (followed.bucket_count() > 64) {
      followed = NameSet();
    } else {
      followed.clear();
    }
    CallsOnce(f, followed);
    for (const facts::Relation& r : f.Rels()) {
      Name target = r.target.view();
      if (r.kind == "calls") {
        if (target == self || followed.contains(target) || !symbols.contains(target)) continue;
        followed.insert(target);
        callers[target].push_back(self);
      } else if (r.kind == "implements") {
        if (symbols.contains(target)) impls[target].push_back(self);
      }
    }
  }
  if (extra != nullptr) {
    for (const auto& [iface, names] : *extra) {
      auto it = symbols.find(iface);
      if (it == symbols.end()) continue;
      for (const std::string& impl : names) {
        auto jt = symbols.find(impl);
        if (jt != symbols.end()) impls[*it].push_back(*jt);
      }
    }
  }

  if (!impls.empty()) {
    std::vector<Name> implementers;
    NameSet seen;
    std::deque<Name> queue;
    std::string probe;
    for (Name n : symbols) {
      Member m = SplitMember(n);
      if (m.owner.empty()) continue;
      auto direct = impls.find(m.owner);
      if (direct == impls.end() || direct->second.empty()) continue;
      if (!abstract.contains(m.owner) && !abstract.contains(n)) continue;
      implementers.clear();
      seen.clear();
      queue.clear();
      seen.insert(m.owner);
      queue.insert(queue.end(), direct->second.begin(), direct->second.end());
      while (!queue.empty()) {
        Name t = queue.front();
        queue.pop_front();
        if (!seen.insert(t).second) continue;
        implementers.push_back(t);
        if (auto it = impls.find(t); it != impls.end()) queue.insert(queue.end(), it->second.begin(), it->second.end());
      }
      for (Name t : implementers) {
        probe.assign(t).append(m.sep).append(m.member);
        auto it = symbols.find(probe);
        if (it != symbols.end() && *it != n) callers[*it].push_back(n);
      }
    }
  }

  std::vector<Name> stack(io.begin(), io.end());
  while (!stack.empty()) {
    Name c = stack.back();
    stack.pop_back();
    if (stop && stop(c)) continue;
    auto it = callers.find(c);
    if (it == callers.end()) continue;
    for (Name d : it->second) {
      if (io.contains(d) || (stop && stop(d))) continue;
      io.insert(d);
      stack.push_back(d);
    }
  }

  for (facts::Fact& f : facts) {
    if (f.kind != "symbol" || !io.contains(f.name.view())) continue;
    const base::Value* v = f.Prop("performs_io");
    if (v != nullptr && v->as_bool() && *v->as_bool()) continue;
    f.SetProp("performs_io", true);
  }
}

}  // namespace tarvo::ioclosure
