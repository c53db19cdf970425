// The gRPC implementation binder: a server route from a .proto service knows
// the service and the RPC but not the code that answers it. That code lives
// in a class or struct deriving from, or embedding, the base type the
// protocol compiler generated for the service; the binder finds it by that
// base type's name and links each server route to the implementing method
// with a `handled_by` relation.
//
// Matching stays inside one repository label, and a service short name that
// two differently named types of a repository implement is never bound.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/base/str.h"
#include "internal/facts/fact.h"
#include "pkg/plugin/plugin.h"

namespace re2 {
class RE2;
}

namespace tarvo::binders::grpcimpl {

// One family of generated server base types.
struct ServerBase {
  std::string generator;  // the compiler plug-in that generates it; informational
  // Matched against a base type name as written; its first capture group is
  // the service's short name.
  std::shared_ptr<const re2::RE2> pattern;
};

// The built-in families, compiled once: protoc-gen-go-grpc's embedded
// Unimplemented<Service>Server and grpc_python_out's <Service>Servicer.
const std::vector<ServerBase>& DefaultServerBases();

class Binder : public plugin::Binder {
 public:
  explicit Binder(std::vector<ServerBase> bases) : bases_(std::move(bases)) {}

  base::Status Bind(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "grpc-impl"; }
  plugin::BindStage Stage() override { return plugin::kBindPostLink; }

  // The service short names a class or struct symbol implements, one per
  // "implements" target that a base pattern matches (the first capture of
  // the first pattern that does), in relation order without repeats: a Go
  // struct that embeds several Unimplemented<Service>Server types serves
  // each of those services.
  std::vector<std::string> implShortNames(const facts::Fact& symbol) const;

 private:
  // Base type text -> whether a pattern matched it, and the short name.
  using GrpcImplTargetCache =
      std::unordered_map<base::Str, std::pair<bool, std::string>, base::StrHash, base::StrEq>;
  std::vector<std::string> implShortNames(const facts::Fact& symbol, GrpcImplTargetCache& cache) const;

  std::vector<ServerBase> bases_;
};

}  // namespace tarvo::binders::grpcimpl
