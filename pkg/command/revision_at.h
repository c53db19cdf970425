// The history revision in force at the end of a rule's date: the revision
// lookup the rule-date pass of the check command receives.
#pragma once

#include <string>

#include "internal/config/path_scope.h"
#include "pkg/check/ruledates.h"

namespace tarvo::command {

// A lookup bound to the repository and its configured history directory
// (empty: the default root) with the scope it may lead to. It reads the
// history on each call; a history that cannot be found or read answers
// nothing found, both dates empty.
check::RevisionLookup revisionAt(std::string repo, std::string history_dir, config::PathScope scope = {});

}  // namespace tarvo::command
