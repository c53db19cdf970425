// The parts of an OpenAPI or Swagger document the extractor reads, taken from
// a parsed tree only as deep as routes need: the top level, and path items
// with their operations' names, tags and gateway capabilities. Everything
// else (schemas, responses) is parsed but never walked, so a huge document
// or a YAML alias that stands for a huge tree costs no walk.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/error.h"

namespace tarvo::openapiextractor {

// One key of a path item that names an HTTP method.
struct Operation {
  std::string method;  // upper-case, from the method table
  // Copied only from an operation that is a mapping, and only when they are
  // non-empty texts.
  std::string operation_id, summary, description;
  std::vector<std::string> tags;  // the text elements of "tags"
  std::optional<bool> exposed;    // x-gateway-capabilities.exposed
  std::string auth_mode;          // x-gateway-capabilities.auth.mode
};

struct PathItem {
  std::string ref;                 // "$ref" when it is a non-empty text
  std::vector<Operation> operations;  // in ascending order of the keys as written
};

struct Spec {
  std::string openapi, swagger;
  // info.x-gateway-config.at-gateway-prefix when it is a text.
  std::optional<std::string> gateway_prefix;
  // The "url" texts of the top-level "servers" list (OpenAPI 3), in order,
  // and the text of "basePath" (Swagger 2); entries of another shape are
  // passed over.
  std::vector<std::string> server_urls;
  std::optional<std::string> base_path;
  // The present path items in ascending key order (null items left out).
  std::vector<std::pair<std::string, PathItem>> paths;
};

// One parsed file.
class Document {
 public:
  virtual ~Document() = default;
  // The typed top level; an error when a part routes read has the wrong
  // shape (paths not a mapping, a path item neither a mapping nor null ...).
  virtual base::Result<Spec> ReadSpec() const = 0;
  // Whether the top level is a mapping with an "openapi" or "swagger" key.
  virtual bool IsCompleteSpec() const = 0;
  // The mapping the unescaped pointer tokens lead to, key by key through
  // mappings only, read as a path item; nullopt when a token misses or the
  // end is not a mapping.
  virtual std::optional<PathItem> ItemAt(const std::vector<std::string>& tokens) const = 0;
};

// Parses a file's text. A ".json" file, or one that begins with "{", is read
// with the JSON reader first; YAML (which also reads JSON) is the fallback,
// so a file is refused only when YAML refuses it, with YAML's message.
base::Result<std::unique_ptr<Document>> ParseDocument(std::string text, std::string_view path);

// The method for a path-item key, compared lower-cased; nullopt for keys
// that are not methods.
std::optional<std::string_view> MethodOf(std::string_view key);

}  // namespace tarvo::openapiextractor
