// Breach sites that only moved with their file. A constraint verdict's
// evidence items name the files and lines that break the rule; a change that
// renames a file, or moves the code that breaks the rule to a path the
// baseline did not have, makes those items look new though no breach was
// added. This pairs each such item with the baseline item it came from.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/diff/diff.h"
#include "internal/facts/fact.h"

namespace tarvo::diff {

// How a name reads after the renames: a renamed file's path, and that path
// without its extension (the form imports name a module by), map to the new
// ones; a name inside a directory that a rename moved (the directory part
// before the path components the rename kept) maps into the new directory.
// Every other name reads as it was.
class RenameMap {
 public:
  RenameMap() = default;
  explicit RenameMap(const FileRenames& renames);

  bool empty() const { return files_.empty(); }
  std::string map(std::string_view name) const;

 private:
  std::map<std::string, std::string, std::less<>> files_;  // paths and their stems
  std::map<std::string, std::string, std::less<>> dirs_;   // moved directories
};

// The breach sites of one side of one verdict: the rule id of its title and
// the evidence items that name a file.
struct BreachSites {
  std::string rule;
  std::vector<facts::Evidence> sites;
};

struct BreachMoves {
  // moved[i][k]: added[i].sites[k] is a baseline site that moved.
  std::vector<std::vector<bool>> moved;
  // consumed[j][k]: lost[j].sites[k] moved to some added site.
  std::vector<std::vector<bool>> consumed;
  // origin[i]: the lost entry that gave added[i] its first moved site, npos
  // when none did.
  std::vector<size_t> origin;
};

// Pairs the sites the current side added with the sites the baseline lost,
// rule by rule, each site at most once. An added site moved from a lost one
// when the lost site's file and target (the item's fact), read through the
// renames, are the added site's: git followed the file, or the same file
// still breaks the rule towards the same target from another symbol. Or
// when the two name the same source symbol and target and the added site's
// file is one the baseline did not have (new_path): the code moved to a new
// file git did not pair with the old one. The first kind is paired before
// the second; within a kind, in list order. A site moved to a file the
// baseline already had is no move: that file breaks the rule anew.
BreachMoves matchBreachMoves(const std::vector<BreachSites>& lost, const std::vector<BreachSites>& added,
                             const RenameMap& renames, const std::function<bool(std::string_view)>& new_path);

// What the moves leave of one comparison of findings, given the findings
// paired by key (before, after), the current findings without a partner
// (fresh) and the baseline findings without one (gone).
struct SettledFindings {
  // Per pair: the breach sites after adds that did not move, and whether
  // the pair changed beyond them.
  std::vector<BreachGrowth> growth;
  // Per fresh finding: the finding, a copy without the sites that moved,
  // or absent when each of its sites moved (it names a breach the
  // baseline had under another title).
  std::vector<std::optional<facts::Insight>> fresh;
  // Per fresh finding: the baseline finding its first moved site came
  // from; null when none moved.
  std::vector<const facts::Insight*> moved_from;
  // Per gone finding: whether each of its sites moved (it is not gone).
  std::vector<bool> gone_moved;
};

SettledFindings settleBreachMoves(const std::vector<std::pair<const facts::Insight*, const facts::Insight*>>& pairs,
                                  const std::vector<const facts::Insight*>& fresh,
                                  const std::vector<const facts::Insight*>& gone, const RenameMap& renames,
                                  const std::function<bool(std::string_view)>& new_path);

}  // namespace tarvo::diff
