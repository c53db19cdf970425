// The Swift sources of one extraction, read once on every core and shared
// by the passes that read them again (the default URL prefix, the per-file
// walk, the manifests, the call-site routes and the type references).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/error.h"
#include "internal/base/str.h"
#include "internal/extractors/sourceguard/sourceguard.h"

namespace tarvo::swiftextractor {

class sourceSet {
 public:
  sourceSet() = default;
  // Reads every path under the root through the repository's read checks;
  // a file the guard leaves out reads as an error whose cause is
  // sourceguard::kErrSkipped and whose message is the guard's log line.
  static sourceSet Read(const base::Context& ctx, std::string_view root, const std::vector<std::string>& paths,
                        sourceguard::Guard& guard);

  // The bytes of the path: those read at the start, or read now into
  // scratch when the path was not among them (or the read was skipped by a
  // cancelled run); the read's error otherwise.
  base::Result<std::string_view> Get(std::string_view root, std::string_view path, std::string& scratch) const;

 private:
  struct entry {
    bool read = false;
    std::string text;
    std::optional<base::Error> error;
  };
  std::unordered_map<std::string, size_t, base::StrHash, base::StrEq> index_;
  std::vector<entry> entries_;
};

}  // namespace tarvo::swiftextractor
