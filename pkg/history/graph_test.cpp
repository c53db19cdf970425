#include "pkg/history/graph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvo::history {
namespace {

std::vector<Row> graphRows(const std::vector<std::vector<int>>& parents) {
  std::vector<Row> rows;
  for (size_t i = 0; i < parents.size(); ++i) {
    Row row;
    row.Entry.ID = "sha256:" + std::to_string(i);
    row.Parents = parents[i];
    rows.push_back(row);
  }
  return rows;
}

// Before, Prefix and After of every row, one text per row.
std::vector<std::string> drawing(const std::vector<GraphRow>& drawn) {
  std::vector<std::string> lines;
  for (const auto& row : drawn) lines.push_back(row.Before + "|" + row.Prefix + "|" + row.After);
  return lines;
}

TEST(RenderGraph, DrawsTopologies) {
  struct Case {
    const char* name;
    std::vector<std::vector<int>> parents;
    std::vector<std::string> want;  // Before|Prefix|After
  };
  const std::vector<Case> cases = {
      {"straight line", {{}, {0}, {1}}, {"|* |", "|* |", "|* |"}},
      {"unconnected roots", {{}, {}}, {"|* |", "|* |"}},
      {"fork then merge", {{}, {0}, {0}, {1, 2}}, {"|* ||\\", "|* | |", "|| * |", "|/|*   |"}},
      // Row 2's parent is row 0 observed again later: its lane waits for a
      // row already drawn, so the bar runs to the bottom.
      {"parent after its child",
       {{2}, {0}, {}, {1}, {3}},
       {"|* |", "|* |", "|| * |", "|* | |", "|* | |"}},
      {"parent out of range is ignored", {{}, {7, -1}}, {"|* |", "|* |"}},
      {"three-way fork", {{}, {0}, {0}, {0}}, {"|* ||\\ \\", "|* | | |", "|  * | |", "|    * |"}},
  };
  for (const auto& c : cases) {
    auto drawn = RenderGraph(graphRows(c.parents));
    ASSERT_EQ(drawn.size(), c.parents.size()) << c.name;
    EXPECT_EQ(drawing(drawn), c.want) << c.name;
    for (size_t i = 0; i < drawn.size(); ++i) EXPECT_EQ(drawn[i].Entry.ID, "sha256:" + std::to_string(i)) << c.name;
  }
}

TEST(RenderGraph, LinePieces) {
  // A lane holding the drawn row itself is not shown as a bar.
  EXPECT_EQ(revisionPrefix({3, 5, 3}, 0, 3), "* |   ");
  // A column past the lanes widens the prefix to reach it.
  EXPECT_EQ(revisionPrefix({-1}, 2, 0), "    * ");
  EXPECT_EQ(connector({4, 4}, 0, {1}, '/'), "|/");
  // Listed columns past the lanes widen the line to hold their stroke.
  EXPECT_EQ(connector({}, 0, {2}, '\\'), "|  \\");
  EXPECT_EQ(connector({1, -1, 2}, 2, {}, '/'), "|   |");
}

}  // namespace
}  // namespace tarvo::history
