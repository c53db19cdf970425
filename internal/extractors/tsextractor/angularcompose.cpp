// Composing the router-file records of a run into page routes: from every
// top-level router call down through inline children, children named by an
// array and lazily loaded child configurations, across files.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/base/path.h"
#include "internal/extractors/tsextractor/angularroutes.h"
#include "internal/extractors/tsextractor/hooks.h"
#include "internal/facts/vocab.h"

namespace tarvo::tsextractor {
namespace {

void angularRouteMiss(angularCounts& counts, std::string_view reason) { counts.unresolved[std::string(reason)] += 1; }

// The one forChild array of each imported file that has exactly one, when
// exactly one imported file qualifies.
std::optional<angularRouteRef> soleImportedForChild(const angularRouterIndex& files, const angularRouterFile& rec) {
  std::optional<angularRouteRef> found;
  int candidates = 0;
  for (const std::string& imported : rec.importedFiles) {
    auto it = files.find(imported);
    if (it == files.end() || it->second->forChild.size() != 1) continue;
    ++candidates;
    found = angularRouteRef{imported, it->second->forChild.front()};
  }
  if (candidates != 1) return std::nullopt;
  return found;
}

// The child configuration an NgModule class name stands for, when exactly
// one file declares that class.
std::optional<angularRouteRef> angularModuleByName(const angularRouterIndex& files, std::string_view name) {
  if (name.empty()) return std::nullopt;
  const angularRouterFile* module = nullptr;
  int declaring = 0;
  for (const auto& [path, rec] : files) {
    if (std::find(rec->modules.begin(), rec->modules.end(), name) == rec->modules.end()) continue;
    ++declaring;
    module = rec;
  }
  if (declaring != 1) return std::nullopt;
  if (module->forChild.size() == 1) return angularRouteRef{module->relFile, module->forChild.front()};
  return soleImportedForChild(files, *module);
}

// The symbol a name of the record denotes: through the directory of the
// file it is imported from (under the local name, an alias included), else
// in the record's own directory.
std::string angularSymbolRef(const angularRouterFile& rec, std::string_view name) {
  if (auto imp = rec.imports.find(name); imp != rec.imports.end()) {
    return base::path::dir(imp->second.file) + "." + std::string(name);
  }
  return rec.dir + "." + std::string(name);
}

std::string angularRouteTarget(const angularRouterFile& rec, const angularRouteEntry& entry) {
  if (!entry.component.empty()) return angularSymbolRef(rec, entry.component);
  if (entry.lazyComponent && !entry.lazyComponent->exportName.empty()) {
    return base::path::dir(entry.lazyComponent->file) + "." + entry.lazyComponent->exportName;
  }
  return {};
}

std::string angularJoinKey(std::string_view a, std::string_view b) {
  std::string key(a);
  key.push_back('\0');
  key.append(b);
  return key;
}

// One composition. The walk keeps its own stack of work: visits of an
// array, walks through a list of entries, and the ends of visits, which
// take an array off the chain of visits that leads to the current one.
class angularRouteComposer {
 public:
  explicit angularRouteComposer(const std::vector<angularRouterFile>& routers) {
    for (const angularRouterFile& r : routers) files_.emplace(r.relFile, &r);
  }

  angularComposed run() {
    for (const auto& [path, rec] : files_) {
      for (const angularRouteRef& root : rec->roots) {
        visit(root.file, root.name, "", root.file != rec->relFile);
        drain();
      }
    }
    return std::move(out_);
  }

 private:
  enum class step { visit, walk, leave };
  struct work {
    step what = step::visit;
    // visit: the array; leave: its chain key in `name`
    std::string file;
    std::string name;
    // walk: the record and the list of entries, with the next position
    const angularRouterFile* rec = nullptr;
    const angularEntryList* list = nullptr;
    size_t next = 0;
    std::string prefix;
    bool composed = false;
  };

  void visit(std::string file, std::string name, std::string prefix, bool composed) {
    work w;
    w.what = step::visit;
    w.file = std::move(file);
    w.name = std::move(name);
    w.prefix = std::move(prefix);
    w.composed = composed;
    stack_.push_back(std::move(w));
  }

  void walk(const angularRouterFile* rec, const angularEntryList* list, std::string prefix, bool composed) {
    work w;
    w.what = step::walk;
    w.rec = rec;
    w.list = list;
    w.prefix = std::move(prefix);
    w.composed = composed;
    stack_.push_back(std::move(w));
  }

  void drain() {
    while (!stack_.empty()) {
      switch (stack_.back().what) {
        case step::leave:
          chain_.erase(stack_.back().name);
          stack_.pop_back();
          break;
        case step::visit: {
          work w = std::move(stack_.back());
          stack_.pop_back();
          enter(std::move(w));
          break;
        }
        case step::walk: {
          work& w = stack_.back();
          if (w.next >= w.list->size()) {
            stack_.pop_back();
            break;
          }
          const angularRouterFile* rec = w.rec;
          const angularRouteEntry& entry = rec->entries[(*w.list)[w.next++]];
          const std::string prefix = w.prefix;
          const bool composed = w.composed;
          entryStep(*rec, entry, prefix, composed);  // may grow the stack: w is not used after
          break;
        }
      }
    }
  }

  // A configuration that reaches itself again (an array that is its own
  // children, lazy configurations loading each other in a ring) would grow
  // the prefix on every round: an array already on the chain of visits
  // that leads here is not entered again.
  void enter(work w) {
    std::string chain_key = angularJoinKey(w.file, w.name);
    if (chain_.contains(chain_key)) return;
    if (!visited_.insert(angularJoinKey(chain_key, w.prefix)).second) return;
    auto rec = files_.find(w.file);
    if (rec == files_.end()) return;
    auto array = rec->second->arrays.find(w.name);
    if (array == rec->second->arrays.end()) return;
    if (array->second.empty()) {
      angularRouteMiss(out_.counts, "runtime_route_provider");
      return;
    }
    chain_.insert(chain_key);
    work leave;
    leave.what = step::leave;
    leave.name = std::move(chain_key);
    stack_.push_back(std::move(leave));
    walk(rec->second, &array->second, std::move(w.prefix), w.composed);
  }

  // One entry: its route, then (on the stack, so that they run in this
  // order before the next entry) its inline children, its children array
  // and its lazy child configuration.
  void entryStep(const angularRouterFile& rec, const angularRouteEntry& entry, const std::string& prefix,
                 bool composed) {
    std::string path = entry.path;
    bool non_literal = entry.nonLiteralPath;
    if (entry.pathRef) {
      if (std::optional<std::string> value = angularResolveConstPath(files_, rec, *entry.pathRef)) {
        path = std::move(*value);
      } else {
        non_literal = true;
      }
    }
    std::string full = facts::JoinRoutePath(prefix, path);
    emit(rec, full, composed, entry, non_literal);
    if (non_literal) return;
    if (entry.lazyChildren) {
      if (std::optional<angularRouteRef> target = resolveAngularLazyArray(files_, *entry.lazyChildren)) {
        visit(std::move(target->file), std::move(target->name), full, true);
      } else {
        angularRouteMiss(out_.counts, "unmounted_lazy_module");
      }
    }
    if (entry.childrenRef) {
      visit(entry.childrenRef->file, entry.childrenRef->name, full, composed || entry.childrenRef->file != rec.relFile);
    }
    if (!entry.children.empty()) walk(&rec, &entry.children, full, composed);
  }

  void emit(const angularRouterFile& rec, const std::string& full, bool composed, const angularRouteEntry& entry,
            bool non_literal) {
    if (non_literal) {
      angularRouteMiss(out_.counts, "non_literal_path");
      return;
    }
    if (entry.declaresLazy && !entry.lazyChildren) {
      angularRouteMiss(out_.counts, "unresolved_lazy_import");
      return;
    }
    if (!entry.component.empty() || entry.lazyComponent) {
      if (!emitted_.insert(angularJoinKey(angularJoinKey(rec.relFile, full), std::to_string(entry.line))).second) {
        return;
      }
      out_.counts.resolved += 1;
      facts::Fact f;
      f.kind = "route";
      f.name = full;
      f.file = rec.relFile;
      f.line = entry.line;
      f.SetProp("method", "GET");
      f.SetProp("type", "page");
      f.SetProp("language", "typescript");
      f.SetProp("framework", "angular");
      f.SetProp("source", "angular-router");
      if (composed) f.SetProp("mount_composed", true);
      f.AddRelation("declares", rec.dir);
      if (std::string handler = angularRouteTarget(rec, entry); !handler.empty()) {
        f.AddRelation("handled_by", handler);
        f.SetProp("handler", handler);
      } else if (entry.lazyComponent) {
        f.SetProp("angular_lazy_component_file", entry.lazyComponent->file);
      }
      for (const std::string& guard : entry.guards) f.AddRelation("depends_on", angularSymbolRef(rec, guard));
      out_.facts.push_back(std::move(f));
      return;
    }
    if (!entry.children.empty() || entry.childrenRef || entry.lazyChildren) return;
    angularRouteMiss(out_.counts, "redirect_or_config");
  }

  angularRouterIndex files_;
  std::vector<work> stack_;
  std::set<std::string, std::less<>> chain_;
  std::set<std::string, std::less<>> visited_;
  std::set<std::string, std::less<>> emitted_;
  angularComposed out_;
};

}  // namespace

std::optional<std::string> angularResolveConstPath(const angularRouterIndex& files, const angularRouterFile& record,
                                                   const angularConstRef& ref) {
  auto member = [&](const angularRouterFile& rec, std::string_view name) -> std::optional<std::string> {
    auto group = rec.constants.find(name);
    if (group == rec.constants.end()) return std::nullopt;
    auto value = group->second.find(ref.member);
    if (value == group->second.end()) return std::nullopt;
    return value->second;
  };
  if (auto own = member(record, ref.qualifier)) return own;
  auto imp = record.imports.find(ref.qualifier);
  if (imp == record.imports.end()) return std::nullopt;
  auto other = files.find(imp->second.file);
  if (other == files.end()) return std::nullopt;
  return member(*other->second, imp->second.exportName == "#default" ? ref.qualifier : imp->second.exportName);
}

std::optional<angularRouteRef> resolveAngularLazyArray(const angularRouterIndex& files, const angularLazyRef& target) {
  auto it = files.find(target.file);
  if (it == files.end()) return angularModuleByName(files, target.exportName);
  const angularRouterFile& rec = *it->second;
  const std::string name = target.exportName.empty() ? "#default" : target.exportName;
  if (rec.arrays.contains(name)) return angularRouteRef{rec.relFile, name};
  if (rec.forChild.size() == 1) return angularRouteRef{rec.relFile, rec.forChild.front()};
  if (rec.forChild.size() > 1) return std::nullopt;
  if (std::optional<angularRouteRef> sole = soleImportedForChild(files, rec)) return sole;
  return angularModuleByName(files, target.exportName);
}

angularComposed composeAngularRoutes(const std::vector<angularRouterFile>& routers) {
  return angularRouteComposer(routers).run();
}

}  // namespace tarvo::tsextractor
