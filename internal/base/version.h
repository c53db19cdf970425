// The product version, written into metadata, receipts and the build
// identity of the extractor cache. A build may set it through the CMake
// cache variable TARVO_VERSION, which reaches every translation unit as the
// definition of the same name; without it the version is the one below.
#pragma once

#include <string_view>

namespace tarvo::base {

#ifdef TARVO_VERSION
inline constexpr std::string_view kProductVersion = TARVO_VERSION;
#else
inline constexpr std::string_view kProductVersion = "0.4.29";
#endif

}  // namespace tarvo::base
