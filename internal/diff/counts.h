// The counted fact delta: how many facts and edges were added, removed or
// changed between the previous snapshot (streamed, possibly from its
// facts.jsonl) and the current facts, and how many findings are new,
// resolved or altered, without holding both snapshots in memory. The
// counts follow the full diff's keys and pairing, so they equal the lengths
// of its lists up to 64-bit hash collisions.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/facts/fact.h"

namespace tarvo::base {
class ByteSource;
}

namespace tarvo::diff {

// A producer of facts that can be run several times, yielding the same
// facts in the same order each time. Run stops at the first error the
// callback returns and returns it, else its own reading error or success.
class FactSource {
 public:
  using Callback = std::function<base::Status(const facts::Fact&)>;
  virtual ~FactSource() = default;
  virtual base::Status Run(const Callback& fn) const = 0;
};

// The facts of a list, in list order; the list is not copied and must
// outlive the source.
class SliceSource final : public FactSource {
 public:
  explicit SliceSource(std::span<const facts::Fact> facts) : facts_(facts) {}
  base::Status Run(const Callback& fn) const override;
  std::span<const facts::Fact> facts() const { return facts_; }

 private:
  std::span<const facts::Fact> facts_;
};

// The facts of a facts.jsonl, reopened on every run through open.
class JSONLSource final : public FactSource {
 public:
  using Opener = std::function<base::Result<std::unique_ptr<base::ByteSource>>()>;
  explicit JSONLSource(Opener open) : open_(std::move(open)) {}
  base::Status Run(const Callback& fn) const override;

 private:
  Opener open_;
};

// The facts of the facts.jsonl file at path, opened anew on every run.
// CountFacts reads such a file in line ranges on every core, taking from
// each line only what the count needs; the counts are those of the decoded
// facts. A malformed line is an error naming the path and the line number;
// a file that cannot be opened gives the open error.
class JSONLFileSource final : public FactSource {
 public:
  explicit JSONLFileSource(std::string path);
  base::Status Run(const Callback& fn) const override;
  const std::string& path() const { return path_; }

 private:
  // The number of the line holding the n-th fact (1-based), counted again
  // from the file.
  size_t lineOfFact(size_t n) const;
  std::string path_;
};

struct Counts {
  int64_t FactsAdded = 0;
  int64_t FactsRemoved = 0;
  int64_t FactsChanged = 0;
  int64_t EdgesAdded = 0;
  int64_t EdgesRemoved = 0;
  std::map<std::string, int64_t, std::less<>> AddedByKind;
  std::map<std::string, int64_t, std::less<>> RemovedByKind;
  std::set<std::string, std::less<>> TouchedNames;

  void added(std::string_view kind);
  void removed(std::string_view kind);
};

// 64-bit FNV-1a of the text's bytes.
uint64_t hash64(std::string_view text);

// The current facts are read where they are (a published snapshot's list
// need not be copied).
base::Result<Counts> CountFacts(const FactSource& previous, std::span<const facts::Fact> current);

struct FindingCounts {
  int64_t New = 0;
  int64_t Resolved = 0;
  int64_t Altered = 0;
};

// Matched as the full diff matches them, without any silencing; findings
// without a structural cause are not counted.
FindingCounts ClassifyFindings(const std::vector<facts::Insight>& previous, const std::vector<facts::Insight>& current,
                               const std::set<std::string, std::less<>>& touched);

}  // namespace tarvo::diff
