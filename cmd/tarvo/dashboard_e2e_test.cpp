#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/process.h"
#include "internal/engine/testutil.h"

namespace tarvo::cmd {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// The server mode starts the dashboard beside the protocol loop and says
// where it is, unless --no-dashboard; the shared URL is named only when a
// stable port is claimed. Standard input is empty, so each run ends at once.
TEST(DashboardEndToEnd, TheServerModeStartsTheDashboardUnlessTold) {
  engine::testing::TempDir t;
  const std::string repo = t.Mkdir("shop");
  const std::string home = "HOME=" + t.Mkdir("home");
  struct Case {
    const char* port;  // TARVO_DASHBOARD_PORT
    bool no_dashboard;
    bool dashboard_line, shared_line;
  };
  for (const Case& c : {Case{"54321", false, true, true}, Case{"off", false, true, false},
                        Case{"54321", true, false, false}}) {
    auto served = base::run_process({"sh", "-c", "exec \"$0\" \"$1\" $2 < /dev/null 2>&1", TARVO_BIN, repo,
                                     c.no_dashboard ? "--no-dashboard" : ""},
                                    {home, "TARVO_NO_UPDATE_CHECK=1", std::string("TARVO_DASHBOARD_PORT=") + c.port});
    ASSERT_TRUE(served.ok()) << served.error().message();
    const std::string& err = served->out;  // standard error, joined to the output
    EXPECT_EQ(served->exit_code, 0) << err;
    if (c.dashboard_line) {
      EXPECT_THAT(err, MatchesRegex("(.|\n)*\nDashboard: http://127\\.0\\.0\\.1:[0-9]+ \\(refresh data explicitly\\)\n(.|\n)*"));
    } else {
      EXPECT_THAT(err, Not(HasSubstr("Dashboard: ")));
    }
    const std::string shared = "Shared URL: http://127.0.0.1:54321 (whichever server holds it lists all the others)\n";
    EXPECT_EQ(err.find(shared) != std::string::npos, c.shared_line) << err;
  }
}

}  // namespace
}  // namespace tarvo::cmd
