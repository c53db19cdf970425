// Every argument of a served tool that documents a closed set of values
// refuses any other, before the tool runs, and every number argument whose
// description states a range refuses a value outside it.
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

TEST_F(ToolEnums, NumbersOutsideTheirStatedRangeAreRefusedByName) {
  int ranged = 0;
  for (const mcp::Tool* tool : s_->MCP().tools()) ranged += mcp::testing::ExpectStatedRangesOnly(*tool);
  // Limits, depths, node caps and the confidence floor.
  EXPECT_GE(ranged, 12);
}

}  // namespace
}  // namespace tarvo::server
