// The gRPC client name binder: a Python gRPC client knows a service only by
// the short name of its generated stub, so its routes are named
// "/<short>/<method>". Where exactly one server service in the store has
// that short name and that RPC, the client route is renamed
// "/<package.Service>/<method>" so that client and server meet by name.
#pragma once

#include <string>

#include "pkg/plugin/plugin.h"

namespace tarvo::binders::grpcclientfqn {

class Binder : public plugin::Binder {
 public:
  base::Status Bind(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "grpc-client-fqn"; }
  plugin::BindStage Stage() override { return plugin::kBindPreLink; }
};

}  // namespace tarvo::binders::grpcclientfqn
