// The Protocol Buffers extractor: module, import, message, service and
// method facts of the .proto files of a repository, and one gRPC server
// route per rpc named by its wire path ("/package.Service/Method"). The
// files are read with a few patterns over comment-stripped text; there is no
// grammar, so anything the patterns do not match yields nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::grpcextractor {

struct protoRPC {
  std::string name;
  int line = 0;  // of the word "rpc"
  bool clientStream = false;
  bool serverStream = false;
};

struct protoService {
  std::string name;
  int line = 0;  // of the word "service"
  std::vector<protoRPC> rpcs;
};

struct protoMessage {
  std::string name;
  int line = 0;
  std::string kind;  // "message" or "enum"
};

struct protoScan {
  std::string package;  // empty without a package statement
  std::vector<protoService> services;
  std::vector<protoMessage> messages;
  std::vector<std::string> imports;  // as written, in order
};

// Stateless: one value serves every run.
class GRPCExtractor : public plugin::Extractor, public plugin::FileOwner {
 public:
  std::string Name() override { return "grpc"; }
  // Whether a .proto file lies under root outside the skipped directories.
  base::Result<bool> Detect(std::string_view root) override;
  bool OwnsFile(std::string_view path) override;
  base::Result<plugin::FactList> Extract(const base::Context& ctx, std::string_view root,
                                         const plugin::FileList& files) override;
};

// The directories detection never enters, tested on repository-relative
// paths only: where the checkout itself lives does not matter.
bool grpcSkippedDir(std::string_view name);

protoScan scanProto(std::string_view content);
// Both take text already stripped of comments.
std::vector<protoService> scanServices(std::string_view stripped);
std::vector<protoMessage> scanMessages(std::string_view stripped);
// Every byte of each comment but its newlines becomes a space: a "//" runs
// to its line's end, a "/*" to the next "*/" (or the end of the text). Read
// as protoc lexes: a "//" or "/*" inside a quoted string (an HTTP rule's
// "/v1/{name=things/*}") or inside another comment begins nothing.
std::string blankComments(std::string_view text);
// One plus the newlines before offset (clamped to the text).
int lineAt(std::string_view text, size_t offset);
// "bidi", "client", "server" or "none".
std::string_view streamingOf(const protoRPC& rpc);

// The facts of one file but its module fact, in order: imports, messages,
// then each service followed by each rpc's method symbol and route.
plugin::FactList factsForProtoFile(std::string_view file, std::string_view dir, std::string_view package,
                                   const std::vector<protoService>& services,
                                   const std::vector<protoMessage>& messages,
                                   const std::vector<std::string>& imports);

}  // namespace tarvo::grpcextractor
