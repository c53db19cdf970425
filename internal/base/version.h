// The product version, written into metadata, receipts and the build
// identity of the extractor cache.
#pragma once

#include <string_view>

namespace tarvo::base {

inline constexpr std::string_view kProductVersion = "0.4.29";

}  // namespace tarvo::base
