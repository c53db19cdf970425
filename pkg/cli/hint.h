// The hint that points a terminal user at the dashboard after a snapshot.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tarvo::cli {

// Whether a hint may be printed on f: never when CI or TARVO_NO_PROMPTS is
// set to a non-empty value, otherwise exactly when f is a character device
// (a terminal). A null file gives false.
bool ShowDashboardHint(std::FILE* f);

// "\nExplore this snapshot in your browser:\n  <program> dashboard --open
// [\"<target>\"]\nIt stays attached to the terminal; press Ctrl-C to stop
// it.\n"; a non-empty target is always quoted, with backslash escapes.
std::string DashboardHint(std::string_view program, std::string_view target);

}  // namespace tarvo::cli
