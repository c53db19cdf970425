// The AsyncAPI extractor: one messaging fact (kind "storage", storage_kind
// "topic") per operation of every AsyncAPI document of a repository,
// versions 2 and 3, YAML or JSON, with its role, protocol, message and the
// digest of the message's payload schema. It walks the repository itself
// and keeps no state between runs.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/value.h"
#include "internal/extractors/asyncapiextractor/refs.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::asyncapiextractor {

class Extractor : public plugin::Extractor {
 public:
  std::string Name() override { return "asyncapi"; }
  base::Result<bool> Detect(std::string_view root) override;
  // The engine's file list is not used: the documents are found by walking.
  base::Result<plugin::FactList> Extract(const base::Context& ctx, std::string_view root,
                                         const plugin::FileList& files) override;
};

// The repository-relative files the walk considers, in walk order: build,
// vendor, tool and log directories below the root are not entered.
std::vector<std::string> walkDocuments(std::string_view root);

// The facts of one document (rel: its repository-relative path).
base::Result<plugin::FactList> parseFile(std::string_view root, std::string_view rel);

// A ".yml", ".yaml" or ".json" file, in any case.
bool isCandidate(std::string_view path);
// Whether the file's first 4096 bytes hold "asyncapi:" or "\"asyncapi\"".
bool hasAsyncAPIContent(std::string_view root, std::string_view rel);
// The sniff, then a top-level "asyncapi" value that reads as non-empty text.
bool hasAsyncAPIRoot(std::string_view root, std::string_view rel);

struct operation {
  std::string channel, role, action, id, summary, description, message, contentType, protocol;
  std::vector<std::string> tags, serverNames;
  messageInfo info;
};

std::vector<operation> operationsV2(const base::ValueMap* channels, std::string_view path, refResolver& r);
std::vector<operation> operationsV3(const base::ValueMap& doc, std::string_view path, refResolver& r);
std::map<std::string, std::string> serverProtocols(const base::ValueMap* servers, std::string_view path,
                                                   refResolver& r);
std::string referencedServerProtocol(const base::Value* servers, std::string_view path, refResolver& r);

// The integer before the first "." of the trimmed version text; 0 when it
// is none.
int asyncAPIMajor(std::string_view version);
// "#/<section>/<name>" gives the name, unescaped; anything else "".
std::string localRefName(std::string_view ref, std::string_view section);

}  // namespace tarvo::asyncapiextractor
