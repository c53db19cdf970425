// Reading a provider's two streams: fact lines from standard output, each
// checked against the provider vocabulary (validateFact, shared.h), and the
// one census line a provider may print on standard error. Both streams are
// read as they arrive, so neither is held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/error.h"
#include "internal/facts/fact.h"
#include "internal/facts/snapshot.h"

namespace tarvo::providers {

// The longest line either stream may hold, its line feed left out.
inline constexpr size_t kMaxLineBytes = size_t{4} << 20;

// The prefix that marks the census line on standard error.
inline constexpr std::string_view kCensusPrefix = "tarvo-provider-census: ";

// The three vocabulary tables a provider fact keeps to.
enum class Vocabulary { FactKinds, RelationKinds, ResolutionLevels };
// The table's members sorted bytewise and joined by ", ".
const std::string& joinSorted(Vocabulary table);

// Splits a stream into lines as it arrives. A line ends at a line feed (a
// carriage return before it is dropped); a last line without one counts at
// Finish. Lines are numbered from 1, blank ones included. A line longer
// than the limit ends the splitting with an error.
class LineSplitter {
 public:
  // The line's number and bytes, and how many bytes from line.data() may be
  // read (at least line.size()), which lets a JSON reader parse in place.
  using Sink = std::function<void(int64_t number, std::string_view line, size_t readable)>;

  LineSplitter(size_t max_line, Sink sink) : max_line_(max_line), sink_(std::move(sink)) {}
  void Feed(std::string_view chunk);
  void Finish();
  // "line %d is longer than 4 MiB" once a line went over the limit; nothing
  // is handed on after it.
  const std::optional<base::Error>& error() const { return err_; }

 private:
  void Emit(std::string_view line, size_t readable);

  size_t max_line_;
  Sink sink_;
  std::string pending_;  // the start of a line whose end has not come yet
  int64_t number_ = 0;
  std::optional<base::Error> err_;
};

// One trimmed, non-empty fact line decoded (keys exact, nothing after the
// object) and checked.
base::Result<facts::Fact> parseFactLine(std::string_view line);

// Where the JSON object or array that starts the text ends (one past its
// closing bracket), or npos when it does not end within the text.
size_t endOfFirstValue(std::string_view text);

// The reader of fact lines, which keeps its JSON buffers from line to line.
class FactLineDecoder;

// The fact lines of standard output, checked as they arrive. After the
// first bad line nothing more is kept.
class FactReader {
 public:
  explicit FactReader(size_t max_line = kMaxLineBytes);
  ~FactReader();
  FactReader(const FactReader&) = delete;
  FactReader& operator=(const FactReader&) = delete;

  void Feed(std::string_view chunk);
  // The facts in output order, or "line %d: %w" for the first bad line.
  base::Result<std::vector<facts::Fact>> Finish();

 private:
  void OnLine(int64_t number, std::string_view line, size_t readable);

  std::unique_ptr<FactLineDecoder> decoder_;
  LineSplitter lines_;
  std::vector<facts::Fact> facts_;
  std::optional<base::Error> err_;
};

// The whole standard output at once.
base::Result<std::vector<facts::Fact>> parseFacts(std::string_view out);

// Standard error, scanned for the census line as it arrives; its last bytes
// are kept for the messages of a failed run.
class CensusReader {
 public:
  explicit CensusReader(size_t tail_bytes, size_t max_line = kMaxLineBytes);
  CensusReader(const CensusReader&) = delete;
  CensusReader& operator=(const CensusReader&) = delete;

  void Feed(std::string_view chunk);
  // The census, none when no census line came, or the first problem.
  base::Result<std::optional<facts::ProviderCensus>> Finish();
  // At most the last tail_bytes of the stream, starting at a word when the
  // stream was longer, trimmed, with the user information of every URL in
  // it dropped.
  std::string Tail() const;

 private:
  void OnLine(std::string_view line);

  size_t tail_bytes_;
  LineSplitter lines_;
  std::string tail_;
  bool tail_cut_ = false;
  int census_lines_ = 0;
  std::string census_;  // the census line, after its prefix
};

// The whole standard error at once.
base::Result<std::optional<facts::ProviderCensus>> parseCensus(std::string_view err);

// The text with the user information ("user:secret@") of every URL in it
// dropped; a URL runs from its scheme to the next white space.
std::string withoutURLUserInfo(std::string_view text);

}  // namespace tarvo::providers
