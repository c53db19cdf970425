// Every argument of a served tool that documents a closed set of values
// refuses any other, before the tool runs.
#include <gtest/gtest.h>

#include "internal/mcp/values_testutil.h"
#include "internal/server/server.h"
#include "internal/server/testutil.h"

namespace tarvo::server {
namespace {

class ToolEnums : public testing::ServerTest {};

TEST_F(ToolEnums, DocumentedValuesAreTheOnlyOnesAccepted) {
  int enums = 0;
  for (const mcp::Tool* tool : s_->MCP().tools()) enums += mcp::testing::ExpectDocumentedValuesOnly(*tool);
  // Every output_mode of the server's own tools.
  EXPECT_GE(enums, 9);
}

}  // namespace
}  // namespace tarvo::server
