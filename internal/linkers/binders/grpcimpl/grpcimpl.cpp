#include "internal/linkers/binders/grpcimpl/grpcimpl.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "internal/base/log.h"
#include "internal/base/str.h"
#include "internal/facts/store.h"
#include "internal/linkers/binders/scan.h"
#include "internal/parallel/map_files.h"

namespace tarvo::binders::grpcimpl {

namespace {

using base::Str;
using GrpcImplNameSet = std::unordered_set<Str, base::StrHash, base::StrEq>;
using GrpcImplNameMap = std::unordered_map<Str, Str, base::StrHash, base::StrEq>;

// The run's tables for one repository label.
struct GrpcImplRepoTables {
  GrpcImplNameSet implementers;  // class and struct symbols with a server base
  GrpcImplNameSet methods;       // the method symbols of those
  GrpcImplNameMap impl_by_short;  // service short name -> implementing type
  GrpcImplNameSet ambiguous;
};

std::shared_ptr<const re2::RE2> grpcImplCompile(const char* pattern) {
  return std::make_shared<const re2::RE2>(pattern);
}

bool IsServerRoute(const facts::Fact& f) {
  return f.kind == "route" && f.PropCount() > 0 && f.PropString("type") == "grpc" && f.PropString("role") == "server";
}

std::string_view grpcImplAfterLastDot(std::string_view s) {
  const size_t dot = s.rfind('.');
  return dot == std::string_view::npos ? s : s.substr(dot + 1);
}

}  // namespace

const std::vector<ServerBase>& DefaultServerBases() {
  static const std::vector<ServerBase> bases = {
      {"protoc-gen-go-grpc", grpcImplCompile(R"(^(?:.*\.)?Unimplemented(.+)Server$)")},
      {"grpc_python_out", grpcImplCompile(R"(^(?:.*\.)?(.+)Servicer$)")},
  };
  return bases;
}

std::vector<std::string> Binder::implShortNames(const facts::Fact& symbol) const {
  GrpcImplTargetCache cache;
  return implShortNames(symbol, cache);
}

std::vector<std::string> Binder::implShortNames(const facts::Fact& symbol, GrpcImplTargetCache& cache) const {
  std::vector<std::string> names;
  for (const facts::Relation& r : symbol.Rels()) {
    if (r.kind != "implements") continue;
    // Base names repeat across a repository (sync.Mutex, object): each text
    // is matched once per run.
    auto [it, fresh] = cache.try_emplace(r.target);
    if (fresh) {
      for (const ServerBase& base : bases_) {
        if (!base.pattern) continue;
        // The capture-free match runs on the DFA alone; most embedded types
        // and base classes are no server base and stop there.
        if (!re2::RE2::PartialMatch(r.target.view(), *base.pattern)) continue;
        std::string short_name;
        if (re2::RE2::PartialMatch(r.target.view(), *base.pattern, &short_name)) {
          it->second = {true, std::move(short_name)};
          break;
        }
      }
    }
    if (it->second.first && std::find(names.begin(), names.end(), it->second.second) == names.end()) {
      names.push_back(it->second.second);
    }
  }
  return names;
}

base::Status Binder::Bind(const base::Context&, facts::Store& store) {
  std::unordered_map<Str, GrpcImplRepoTables, base::StrHash, base::StrEq> repos;
  // A view of the store's list, not a copy of every symbol: read before the
  // write pass below edits the list in place.
  const facts::FactList all = store.FactsRef();
  // Only a gRPC server route is ever bound: without one no table is built.
  if (!AnyFact(all, IsServerRoute)) return {};
  {
    // What each symbol is, and the service short names of each class or
    // struct, are worked out on the workers, a range of facts each (every
    // range with its own cache of base texts); the tables are then filled
    // from the ranges in store order, as one pass in turn fills them.
    struct implementer {
      size_t pos;
      std::vector<std::string> short_names;
    };
    struct rangeReads {
      std::vector<uint32_t> methods;
      std::vector<implementer> implementers;
    };
    std::vector<size_t> starts;
    for (size_t b = 0; b < all.size(); b += kScanRange) starts.push_back(b);
    const auto runs = parallel::MapFiles(base::Context(), starts, [&](size_t begin) {
      rangeReads out;
      GrpcImplTargetCache cache;
      const size_t end = std::min(all.size(), begin + kScanRange);
      for (size_t p = begin; p < end; p++) {
        const facts::Fact& f = all[p];
        if (f.kind != "symbol") continue;
        const Str& kind = f.PropString("symbol_kind");
        if (kind == "method") {
          out.methods.push_back(static_cast<uint32_t>(p));
          continue;
        }
        if (kind != "class" && kind != "struct") continue;
        std::vector<std::string> short_names = implShortNames(f, cache);
        if (!short_names.empty()) out.implementers.push_back({p, std::move(short_names)});
      }
      return out;
    });
    for (const rangeReads& run : runs) {
      for (const implementer& i : run.implementers) {
        const facts::Fact& f = all[i.pos];
        GrpcImplRepoTables& t = repos[f.repo];
        t.implementers.insert(f.name);
        for (const std::string& short_name : i.short_names) {
          auto [it, fresh] = t.impl_by_short.try_emplace(Str(short_name), f.name);
          if (!fresh && it->second != f.name) t.ambiguous.insert(it->first);
        }
      }
    }
    if (repos.empty()) return {};
    // A handler is always "<implementer>.<rpc>", so only the methods of an
    // implementing type can ever be one; which are is asked on the workers.
    std::vector<uint32_t> method_pos;
    for (const rangeReads& run : runs) method_pos.insert(method_pos.end(), run.methods.begin(), run.methods.end());
    const std::vector<size_t> handlers =
        parallel::PositionsWhere(method_pos.size(), kScanRange, [&](size_t i) {
          const facts::Fact& f = all[method_pos[i]];
          const auto repo = repos.find(f.repo);
          if (repo == repos.end()) return false;
          // Any dot may end the implementer's name: an RPC text read from a
          // fact is not bound to be one identifier.
          const std::string_view name = f.name.view();
          for (size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', dot + 1)) {
            if (repo->second.implementers.contains(name.substr(0, dot))) return true;
          }
          return false;
        });
    for (const size_t i : handlers) {
      const facts::Fact& f = all[method_pos[i]];
      repos.find(f.repo)->second.methods.insert(f.name);
    }
  }

  int64_t bound = 0;
  UpdateWhereWanted(store, all, IsServerRoute, [&](facts::Fact& f) {
    const std::string_view short_name = grpcImplAfterLastDot(f.PropString("rpc_service").view());
    const Str& rpc = f.PropString("rpc_method");
    if (short_name.empty() || rpc.empty()) return;
    const auto repo = repos.find(f.repo);
    if (repo == repos.end()) return;
    const GrpcImplRepoTables& t = repo->second;
    if (t.ambiguous.contains(short_name)) return;
    const auto impl = t.impl_by_short.find(short_name);
    if (impl == t.impl_by_short.end()) return;
    std::string handler = impl->second.str();
    handler += '.';
    handler += rpc.view();
    if (!t.methods.contains(std::string_view(handler))) return;
    if (f.HasRelation("handled_by", handler)) return;
    const Str target(handler);
    f.AddRelation(Str("handled_by"), target);
    f.SetProp("handler", target);
    bound++;
  });
  if (bound > 0) base::logf("[binder:grpc-impl] bound {} gRPC server route(s) to their handler", bound);
  return {};
}

}  // namespace tarvo::binders::grpcimpl
