/*
 * Draws rows as a text graph in one pass from the first row down. The state carried between rows
 * is a vector of lanes, each holding the index of the row it leads to, or free. For each row the
 * lanes waiting for it are joined, the row is marked, and lanes are taken for its children. The
 * strings are drawn between those changes, so the order of the steps decides what each one shows.
 */
#include "pkg/history/graph.h"

#include <algorithm>
#include <cstddef>

namespace tarvo::history {
namespace {

// Row indexes start at 0, so -1 cannot be one.
constexpr int kFreeLane = -1;

// The column may lie one past the last lane, when a row is about to open a new one.
int lineWidth(const std::vector<int>& lanes, int column) {
  return 2 * std::max(static_cast<int>(lanes.size()), column + 1);
}

bool laneOccupied(const std::vector<int>& lanes, int k) {
  return k >= 0 && k < static_cast<int>(lanes.size()) && lanes[k] != kFreeLane;
}

// The first free lane, or the column a new lane appended at the right takes.
int firstFreeLane(const std::vector<int>& lanes) {
  auto it = std::find(lanes.begin(), lanes.end(), kFreeLane);
  return static_cast<int>(it - lanes.begin());
}

int takeLane(std::vector<int>& lanes, int row) {
  int column = firstFreeLane(lanes);
  if (column == static_cast<int>(lanes.size())) lanes.push_back(kFreeLane);
  lanes[column] = row;
  return column;
}

// Turns parent links around. Children come out in row order, and parents out of range are dropped.
std::vector<std::vector<int>> childrenOf(const std::vector<Row>& rows) {
  std::vector<std::vector<int>> children(rows.size());
  for (size_t j = 0; j < rows.size(); ++j) {
    for (int p : rows[j].Parents) {
      if (p >= 0 && static_cast<size_t>(p) < rows.size()) children[p].push_back(static_cast<int>(j));
    }
  }
  return children;
}

// Only the right end is trimmed: removing an inner free lane would shift the columns beside it.
void trimFreeLanes(std::vector<int>& lanes) {
  while (!lanes.empty() && lanes.back() == kFreeLane) lanes.pop_back();
}

}  // namespace

std::string revisionPrefix(const std::vector<int>& lanes, int column, int row) {
  std::string line(static_cast<size_t>(lineWidth(lanes, column)), ' ');
  for (int k = 0; k < static_cast<int>(lanes.size()); ++k) {
    if (laneOccupied(lanes, k) && lanes[k] != row && k != column) line[2 * k] = '|';
  }
  line[2 * column] = '*';
  return line;
}

std::string connector(const std::vector<int>& lanes, int column, const std::vector<int>& others, char stroke) {
  int width = lineWidth(lanes, column);
  // A stroke for column o sits at 2o - 1, left of its lane, so column 2 puts it at position 3.
  for (int o : others) width = std::max(width, 2 * o + 1);
  std::string line(static_cast<size_t>(width), ' ');
  for (int k = 0; k < static_cast<int>(lanes.size()); ++k) {
    bool listed = std::find(others.begin(), others.end(), k) != others.end();
    if (laneOccupied(lanes, k) && !listed) line[2 * k] = '|';
  }
  line[2 * column] = '|';
  for (int o : others) {
    int at = 2 * o - 1;
    if (at >= 0 && at < width) line[at] = stroke;
  }
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

std::vector<GraphRow> RenderGraph(const std::vector<Row>& rows) {
  auto children = childrenOf(rows);
  std::vector<int> lanes;
  std::vector<GraphRow> out;
  out.reserve(rows.size());
  for (size_t j = 0; j < rows.size(); ++j) {
    int row = static_cast<int>(j);
    GraphRow drawn{rows[j].Entry, "", "", ""};

    std::vector<int> holding;
    for (int k = 0; k < static_cast<int>(lanes.size()); ++k) {
      if (lanes[k] == row) holding.push_back(k);
    }
    int column = holding.empty() ? firstFreeLane(lanes) : holding.front();
    // Several lanes waiting for one row are a merge; the leftmost stays and the others are freed
    // for reuse.
    if (holding.size() >= 2) {
      std::vector<int> merged(holding.begin() + 1, holding.end());
      drawn.Before = connector(lanes, column, merged, '/');
      for (int k : merged) lanes[k] = kFreeLane;
    }
    drawn.Prefix = revisionPrefix(lanes, column, row);

    // Freed before the children are placed, so an only child can take the same column and a
    // straight line stays straight.
    if (column < static_cast<int>(lanes.size())) lanes[column] = kFreeLane;
    std::vector<int> placed;
    for (int child : children[j]) placed.push_back(takeLane(lanes, child));
    if (placed.size() >= 2) {
      std::vector<int> forked(placed.begin() + 1, placed.end());
      drawn.After = connector(lanes, column, forked, '\\');
    }
    trimFreeLanes(lanes);
    out.push_back(std::move(drawn));
  }
  return out;
}

}  // namespace tarvo::history
