// The notice for client specifications written for a language that has no
// client reader yet: they are accepted and produce nothing, so the user is
// told which ones were skipped and where to ask for support.
#pragma once

#include <string>
#include <string_view>

#include "internal/clientspec/spec.h"

namespace tarvo::bootstrap {

// Where the notice sends users.
inline constexpr std::string_view kIssueTrackerNewIssue = "https://github.com/tarvo/tarvo/issues/new";
inline constexpr std::string_view kCustomClientDocs = "docs/CUSTOM_CLIENTS.md";
inline constexpr std::string_view kProfessionalServices = "https://github.com/tarvo/tarvo#support";

// Two lines per language without a reader (languages in sorted order,
// names in configuration order); "" when every specification is read.
std::string UnsupportedClientNotice(const clientspec::SpecList& specs);

}  // namespace tarvo::bootstrap
