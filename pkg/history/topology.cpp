/*
 * Turns a flat list of entries into rows linked by parent indices. BuildTopology first obtains one
 * ancestry map, from git or else from the parents the entries recorded; without one it links each
 * row to the row before it. With a map, it indexes the positions of each commit, links a commit's
 * first row to its nearest listed ancestors and a repeated commit to its own previous row. Rows
 * are linked in list order, and the removal of redundant parents reads the links set so far.
 */
#include "pkg/history/topology.h"

#include <algorithm>
#include <deque>
#include <set>
#include <utility>

#include "internal/base/git.h"
#include "internal/base/utf8.h"

namespace tarvo::history {
namespace {

// commit -> the positions of the entries that carry it, ascending.
using Observations = std::map<std::string, std::vector<int>, std::less<>>;

// The view points into the entry, so it is valid only while the entry lives and is unchanged. An
// entry without git data yields the same empty text as one with a blank commit.
std::string_view TopologyCommit(const Entry& e) { return e.Git ? std::string_view(e.Git->commit) : std::string_view(); }

bool IsGitObjectName(std::string_view s) {
  if (s.size() != 40 && s.size() != 64) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The first occurrence of each commit, sorted bytewise.
std::vector<std::string> dedupeCommits(const std::vector<std::string>& commits) {
  std::vector<std::string> out(commits);
  std::sort(out.begin(), out.end());
  // std::unique drops only neighbouring duplicates, which is why the sort comes first: {c3, c1,
  // c3} must become {c1, c3, c3} before one c3 can go.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The blank-separated fields of one line.
std::vector<std::string> TopologyFields(std::string_view line) {
  std::vector<std::string> out;
  while (!line.empty()) {
    while (!line.empty() && base::is_ascii_space(line.front())) line.remove_prefix(1);
    size_t n = 0;
    while (n < line.size() && !base::is_ascii_space(line[n])) ++n;
    // When only trailing blanks were left, n is 0 and no empty field is added, so a blank line
    // gives an empty list.
    if (n > 0) out.emplace_back(line.substr(0, n));
    line.remove_prefix(n);
  }
  return out;
}

// The default value means that no ancestry is known: an empty map with the time mode, which is
// what commitParents returns through {}.
struct ParentSource {
  CommitParents parents;
  std::string_view mode = kParentsByTime;
};

// Takes the map from one source and never mixes the two: recorded parents are read only when git
// was not asked, failed or returned an empty map.
ParentSource commitParents(const std::vector<Entry>& entries, std::string_view repo_path) {
  std::vector<std::string> commits;
  for (const auto& e : entries) {
    if (!TopologyCommit(e).empty()) commits.emplace_back(TopologyCommit(e));
  }
  if (commits.empty()) return {};
  if (!repo_path.empty()) {
    // A git that cannot answer is no failure: the recorded parents follow.
    if (auto walked = gitParents(repo_path, commits); walked.ok() && !walked->empty()) {
      return {std::move(*walked), kParentsFromGit};
    }
  }
  CommitParents recorded;
  for (const auto& e : entries) {
    if (!TopologyCommit(e).empty() && !e.Parents.empty()) {
      // The last entry of a commit that names parents wins; one with an empty list is skipped
      // above and cannot erase what another entry recorded.
      recorded.insert_or_assign(std::string(TopologyCommit(e)), e.Parents);
    }
  }
  if (recorded.empty()) return {};
  return {std::move(recorded), kParentsRecorded};
}

// The nearest ancestors of commit that were observed, sorted: the walk
// passes through unobserved commits and stops at observed ones.
std::vector<std::string> nearestObserved(const std::string& commit, const CommitParents& parents,
                                         const Observations& observed) {
  std::vector<std::string> found;
  // Marking commit itself as seen keeps it out of its own result, and the set ends the walk even
  // if recorded parents form a loop.
  std::set<std::string, std::less<>> seen{commit};
  std::deque<std::string> queue;
  if (auto it = parents.find(commit); it != parents.end()) queue.assign(it->second.begin(), it->second.end());
  while (!queue.empty()) {
    std::string c = std::move(queue.front());
    queue.pop_front();
    // A commit reached along two branches is handled once, so found holds no duplicates.
    if (!seen.insert(c).second) continue;
    if (observed.contains(c)) {
      found.push_back(std::move(c));
    } else if (auto it = parents.find(c); it != parents.end()) {
      // A commit that is neither observed nor in the map adds nothing, which ends the walk along
      // that line.
      queue.insert(queue.end(), it->second.begin(), it->second.end());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Depth-first walk over the links assigned so far; a row not linked yet has no parents and is a
// dead end. Both indices must lie within rows, and a row counts as reaching itself.
bool ReachableThroughParents(int from, int to, const std::vector<Row>& rows) {
  std::vector<int> stack{from};
  std::vector<bool> visited(rows.size(), false);
  while (!stack.empty()) {
    const int at = stack.back();
    stack.pop_back();
    if (at == to) return true;
    if (visited[at]) continue;
    visited[at] = true;
    stack.insert(stack.end(), rows[at].Parents.begin(), rows[at].Parents.end());
  }
  return false;
}

// The candidates that no other candidate already reaches (a transitive
// reduction over the parent links assigned so far).
std::vector<int> reduceParents(const std::vector<int>& candidates, const std::vector<Row>& rows) {
  if (candidates.size() < 2) return candidates;
  std::vector<bool> redundant(candidates.size(), false);
  for (size_t a = 0; a < candidates.size(); ++a) {
    for (size_t b = 0; b < candidates.size(); ++b) {
      // Since a row reaches itself, a candidate compared with itself would strike itself out. With
      // candidates {0, 1} and row 1 already linked to 0, the pair 1, 0 marks 0 as redundant and
      // {1} is kept.
      if (a != b && candidates[a] != candidates[b] && ReachableThroughParents(candidates[a], candidates[b], rows)) {
        redundant[b] = true;
      }
    }
  }
  std::vector<int> kept;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (!redundant[i]) kept.push_back(candidates[i]);
  }
  return kept;
}

std::vector<int> FirstObservationParents(const std::string& commit, const CommitParents& parents,
                                         const Observations& observed, const std::vector<Row>& rows) {
  std::vector<int> candidates;
  for (const auto& ancestor : nearestObserved(commit, parents, observed)) {
    // The lookup cannot miss, as nearestObserved returns only observed commits. Taking the last
    // position hangs a child below the final repeat: with c2 at rows 1, 2 and 3, its child c3 gets
    // 3.
    candidates.push_back(observed.find(ancestor)->second.back());
  }
  // The ancestors came sorted by commit text, which says nothing about rows; this puts the parent
  // indices in ascending order.
  std::sort(candidates.begin(), candidates.end());
  return reduceParents(candidates, rows);
}

}  // namespace

base::Result<CommitParents> gitParents(std::string_view repo_path, const std::vector<std::string>& commits) {
  // With --parents, each output line is a commit followed by its parents, which the parsing below
  // relies on.
  std::vector<std::string> args = {"rev-list", "--parents", "--topo-order", "--ignore-missing", "--end-of-options"};
  // The number of fixed arguments, kept to tell later whether a commit was added.
  const size_t options = args.size();
  for (auto& c : dedupeCommits(commits)) {
    if (IsGitObjectName(c)) args.push_back(std::move(c));
  }
  CommitParents parents;
  if (args.size() == options) return parents;  // nothing git could be asked about
  auto out = base::RunGit(std::string(repo_path), args);
  if (!out.ok()) return base::Error::wrap("walking the commit graph", out.error());
  std::string_view text = *out;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    auto fields = TopologyFields(text.substr(0, nl));
    // A last line without a newline has nl at npos: the substr above took the whole rest, and the
    // empty text ends the loop.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (fields.empty()) continue;
    std::string commit = std::move(fields.front());
    fields.erase(fields.begin());
    // A commit without parents is stored with an empty list.
    parents.insert_or_assign(std::move(commit), std::move(fields));
  }
  return parents;
}

Topology BuildTopology(const std::vector<Entry>& entries, std::string_view repo_path) {
  Topology t;
  if (entries.empty()) {
    t.Mode = kParentsByTime;
    return t;
  }
  auto source = commitParents(entries, repo_path);
  t.Mode = source.mode;
  t.Rows.reserve(entries.size());
  // Rows must exist in full before linking starts, because the reachability walk indexes them by
  // position.
  for (const auto& e : entries) t.Rows.push_back({e, {}});
  const int n = static_cast<int>(entries.size());
  if (source.mode == kParentsByTime) {
    for (int i = 1; i < n; ++i) t.Rows[i].Parents = {i - 1};
    return t;
  }

  Observations observed;
  for (int i = 0; i < n; ++i) {
    // Positions are added in rising order; taking the last one as the latest observation, and the
    // one before as the previous, depends on that.
    if (auto c = TopologyCommit(entries[i]); !c.empty()) observed[std::string(c)].push_back(i);
  }
  for (int i = 0; i < n; ++i) {
    const std::string_view commit = TopologyCommit(entries[i]);
    if (commit.empty()) {
      // Without a commit there is no ancestry to look up, so the entry follows its predecessor
      // even in the git and recorded modes; at position 0 it stays a root.
      if (i > 0) t.Rows[i].Parents = {i - 1};
      continue;
    }
    const auto& seen_at = observed.find(commit)->second;
    const auto here = std::find(seen_at.begin(), seen_at.end(), i);
    if (here == seen_at.begin()) {
      t.Rows[i].Parents = FirstObservationParents(std::string(commit), source.parents, observed, t.Rows);
    } else {
      // A commit observed again descends from its previous observation.
      t.Rows[i].Parents = {*(here - 1)};
    }
  }
  return t;
}

}  // namespace tarvo::history
