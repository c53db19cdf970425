// The notice for client specifications written for a language that has no
// client reader yet: they are accepted and produce nothing, so the user is
// told which ones were skipped and where to ask for support.
#pragma once

#include <string>
#include <string_view>

#include "internal/clientspec/spec.h"

namespace tarvo::clientspec {

// Where the notice sends users: settings of the build (the CMake cache
// variables TARVO_ISSUE_TRACKER_URL, TARVO_CUSTOM_CLIENT_DOCS and
// TARVO_SUPPORT_URL).
extern const std::string_view kIssueTrackerNewIssue;
extern const std::string_view kCustomClientDocs;
extern const std::string_view kProfessionalServices;

// Two lines per language without a reader (languages in sorted order,
// names in configuration order); "" when every specification is read.
std::string UnsupportedNotice(const SpecList& specs);

}  // namespace tarvo::clientspec
