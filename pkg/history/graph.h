// The lane graph a log draws beside its revisions: one column per line of
// descent, oldest revision first, so lines diverge downward at a fork and
// converge downward at a merge. Column k takes character positions 2k (its
// lane) and 2k+1 (a blank, or the slanted stroke of a connector).
#pragma once

#include <string>
#include <vector>

#include "pkg/history/history.h"
#include "pkg/history/topology.h"

namespace tarvo::history {

// The drawing of one revision row.
struct GraphRow {
  history::Entry Entry;
  std::string Before;  // connector above the revision line; empty when none
  std::string Prefix;  // lane columns in front of the revision line
  std::string After;   // connector below the revision line; empty when none
};

// One GraphRow per topology row, in the same order.
std::vector<GraphRow> RenderGraph(const std::vector<Row>& rows);

// The lane columns of row `row` drawn in `column`: "*" there, "|" for every
// other lane still waiting for a row. Spans every column, never trimmed.
std::string revisionPrefix(const std::vector<int>& lanes, int column, int row);

// The line joining `column` with the `others` columns by the stroke ('/'
// for a merge, '\\' for a fork); trailing blanks trimmed.
std::string connector(const std::vector<int>& lanes, int column, const std::vector<int>& others, char stroke);

}  // namespace tarvo::history
