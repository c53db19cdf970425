// gRPC-web clients: the generated stub files of a repository (grpc-web,
// protobuf-ts, connect-web and the like) indexed by client class and
// service descriptor name, and the calls of stub methods made through
// variables bound to a stub, each a client route "/<service>/<Method>".
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/tsextractor/text_scan.h"

namespace tarvo::tsextractor::routes {

struct grpcService {
  std::string fq;  // package and service joined by "."
  // The method as a generated client spells it (first byte lower case) to
  // the rpc name.
  std::map<std::string, std::string, std::less<>> methods;
};

struct grpcStubIndex {
  std::map<std::string, grpcService, std::less<>> by_class;
  std::map<std::string, grpcService, std::less<>> by_service;
  // Names bound to two different services, no longer bound at all.
  std::set<std::string, std::less<>> ambiguous_class;
  std::set<std::string, std::less<>> ambiguous_service;

  bool empty() const { return by_class.empty() && by_service.empty(); }
};

// The stub index of the run's files (contents by path; files without
// contents are passed over), or null when no stub names a service.
std::shared_ptr<const grpcStubIndex> buildGRPCStubIndex(
    const std::vector<std::string>& ts_files, const std::map<std::string, std::string, std::less<>>& contents);

bool looksLikeGRPCStub(std::string_view text);
// The full service name a stub describes, or "".
std::string serviceFQN(std::string_view text);
// The rpc names of a stub, each once, in order of first appearance.
std::vector<std::string> protoMethods(std::string_view text);

// The file's gRPC client facts in emission order; stubs may be null.
FactList extractGRPCClientFacts(std::string_view src, std::string_view file, const grpcStubIndex* stubs);

}  // namespace tarvo::tsextractor::routes
