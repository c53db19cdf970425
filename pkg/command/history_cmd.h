// The pieces of the history command (push, pull, verify and gc over a shared
// store directory) that are worth testing on their own: its usage text, the
// argument order it accepts, the reading of --keep-since, and the reports.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/history/share.h"
#include "pkg/history/share.h"

namespace tarvo::command {

// The general usage text of "history", naming the program.
std::string historyUsage(std::string_view program);

// Moves the flags ahead of the positional arguments so that flags may stand
// anywhere: the flags in their order, then "--" and the positionals when
// there are any. A flag named in valued takes the next argument as its value
// unless it carries one after "="; everything after a "--" is positional.
std::vector<std::string> flagsFirst(const std::vector<std::string>& args, const std::vector<std::string_view>& valued);

// An RFC 3339 time as it stands, or an age ("90d", "720h") counted back from
// now; anything else is an error naming the text.
base::Result<std::chrono::system_clock::time_point> parseKeepSince(std::string_view text,
                                                                  std::chrono::system_clock::time_point now);

// The reports of the four verbs, each line ending in "\n".
std::string renderPush(const history::PushReport& report);
std::string renderPull(const history::PullReport& report);
std::string renderVerify(const history::ShareVerifyReport& report);
std::string renderSharedGC(const history::SharedGCReport& report);

// 1 when the verification found a problem, else 0.
int verifyExitCode(const history::ShareVerifyReport& report);

}  // namespace tarvo::command
