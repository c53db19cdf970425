// The OpenAPI extractor: the operations of the OpenAPI 3 and Swagger 2
// documents of a repository as route facts, served ("server") or called
// ("client", for documents kept under openapi/client or openapi/clients),
// with the gateway settings written into them as extensions.
#pragma once

#include <string>
#include <string_view>

#include "internal/extractors/openapiextractor/document.h"
#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::openapiextractor {

// Stateless: one value serves every run. It walks the repository itself; the
// engine's file list is not used, and without FileOwner it runs every time.
class OpenAPIExtractor : public plugin::Extractor {
 public:
  std::string Name() override { return "openapi"; }
  base::Result<bool> Detect(std::string_view root) override;
  base::Result<plugin::FactList> Extract(const base::Context& ctx, std::string_view root,
                                         const plugin::FileList& files) override;
};

// The directories neither walk enters (asked only below the root).
bool skipDir(std::string_view name);
// A YAML or JSON file whose name mentions openapi or swagger, or that lies
// under a directory openapi of the repository; rel is repository-relative.
bool isOpenAPICandidate(std::string_view rel);
// Whether the file's first 512 bytes hold an openapi or swagger key.
bool hasOpenAPIContent(std::string_view root, std::string_view rel);
// A document under openapi/client/ or openapi/clients/.
bool isClientSpec(std::string_view rel);
// The base path the document's operations are served under: the path of
// its "servers" URLs when they all share one and none is relative or holds
// a server variable, else Swagger's "basePath"; "/" when there is none.
std::string servedBasePath(const Spec& spec);
// The route facts of one document: a served operation's name is its path
// below the base path (recorded as "mount_prefix"), a called one keeps its
// path and records the base as "base_path"; an error for a file that cannot be read,
// does not parse, or is no OpenAPI document.
base::Result<plugin::FactList> parseOpenAPIFile(std::string_view root, std::string_view rel);

}  // namespace tarvo::openapiextractor
