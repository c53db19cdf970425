// The verdict as CI annotations: GitHub workflow commands or a Buildkite
// Markdown document.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/error.h"

namespace tarvo::check {

struct Verdict;
struct placed;

// host "github" or "buildkite" (link may be empty); any other is an error.
base::Result<std::string> Annotations(const Verdict& v, std::string_view host, std::string_view link);

// "[bucket] rule: title", the reason, the action and the excuse.
std::string entryLine(const Verdict& v, const placed& p);
std::string githubAnnotations(const Verdict& v);
std::string buildkiteAnnotations(const Verdict& v, std::string_view link);
// "<link without trailing slashes>#diff-<sha256 of path>R<line>".
std::string diffAnchor(std::string_view link, std::string_view path, int line);

}  // namespace tarvo::check
