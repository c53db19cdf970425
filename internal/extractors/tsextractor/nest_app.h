// Where a NestJS application serves its controllers: the global prefix
// (`app.setGlobalPrefix('api', { exclude: [...] })`) and URI versioning
// (`app.enableVersioning({ type: VersioningType.URI, defaultVersion: '1' })`)
// its bootstrap file sets, read from that file's text and applied to the
// controller routes of its project once every file is read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/facts/fact.h"

namespace tarvo::tsextractor {

struct nestApp {
  std::string file;                  // the bootstrap file
  std::string prefix;                // the global prefix, without surrounding slashes
  std::vector<std::string> exclude;  // paths served without the prefix, without surrounding slashes
  bool uri_versioning = false;
  std::string default_version;     // "" for none
  std::string version_prefix = "v";
};

// The application a bootstrap file configures, when it sets a global prefix
// or URI versioning.
std::optional<nestApp> readNestApp(std::string_view src, std::string_view file);

// The NestJS routes as served: each gets its version segment and the global
// prefix of the application whose project holds its file (the deepest one),
// and "mount_prefix" names what was put before the controller's path.
void applyNestApps(const std::vector<nestApp>& apps, std::vector<facts::Fact>& facts);

}  // namespace tarvo::tsextractor
