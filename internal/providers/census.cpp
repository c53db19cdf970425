// The census line of standard error, and what a failed run's message keeps
// of that stream.
#include <algorithm>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/json_simd.h"
#include "internal/base/url.h"
#include "internal/base/utf8.h"
#include "internal/providers/check.h"

namespace tarvo::providers {
namespace {

// Unknown keys fail at both levels of the census, so a misspelt count is reported instead of being
// read as absent.
base::Error UnknownCensusKey(std::string_view key) {
  return base::Error(fmt::format("json: unknown field {}", base::quote(key)));
}

// Fills out in place; a key that is missing keeps its default.
base::Status DecodeCause(simdjson::dom::element e, facts::CensusCause& out) {
  simdjson::dom::object obj;
  if (e.get(obj)) return base::json_type_error(e, "skip_causes", "object");
  for (auto [key, value] : obj) {
    base::Status st;
    if (key == "cause") {
      st = base::decode_field(value, key, out.cause);
    } else if (key == "count") {
      st = base::decode_field(value, key, out.count);
    } else {
      return UnknownCensusKey(key);
    }
    if (!st) return st;
  }
  return {};
}

// The census object at the start of text; what follows it is ignored.
base::Result<facts::ProviderCensus> DecodeCensus(std::string_view text) {
  base::JsonDocParser parser;
  auto doc = parser.parse(text);
  if (!doc.ok()) {
    // The whole text is tried first, and only if that fails is it cut after its first value. For
    // {"files_seen":1} done, the second parse sees the first 16 characters. If no end is found,
    // the first error stands.
    const size_t end = endOfFirstValue(text);
    if (end == std::string_view::npos) return doc.error();
    doc = parser.parse(text.substr(0, end));
    if (!doc.ok()) return doc.error();
  }
  simdjson::dom::object obj;
  if (doc->get(obj)) {
    return base::Error("json: cannot unmarshal " + base::json_describe(*doc) + " into a census object");
  }
  facts::ProviderCensus census;
  for (auto [key, value] : obj) {
    base::Status st;
    if (key == "files_seen") {
      st = base::decode_field(value, key, census.files_seen);
    } else if (key == "declarations_parsed") {
      st = base::decode_field(value, key, census.declarations_parsed);
    } else if (key == "constructs_skipped") {
      st = base::decode_field(value, key, census.constructs_skipped);
    } else if (key == "skip_causes") {
      // Clearing first makes a repeated skip_causes key replace the earlier list instead of adding
      // to it; null leaves the list empty.
      census.skip_causes.clear();
      simdjson::dom::array causes;
      if (value.is_null()) continue;
      if (value.get(causes)) return base::json_type_error(value, key, "array");
      for (simdjson::dom::element c : causes) {
        if (auto cst = DecodeCause(c, census.skip_causes.emplace_back()); !cst) return cst.error();
      }
    } else {
      return UnknownCensusKey(key);
    }
    if (!st) return st.error();
  }
  return census;
}

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

}  // namespace

// The line callback captures this, so the reader has to stay at its address while it is in use.
CensusReader::CensusReader(size_t tail_bytes, size_t max_line)
    : tail_bytes_(tail_bytes), lines_(max_line, [this](int64_t, std::string_view line, size_t) { OnLine(line); }) {}

void CensusReader::OnLine(std::string_view line) {
  if (census_lines_ > 1) return;  // the reading has already failed
  line = base::trim_space(line);
  if (!line.starts_with(kCensusPrefix)) return;
  // Only the first census line is kept. A second is merely counted, which is enough for Finish to
  // fail.
  if (++census_lines_ == 1) census_.assign(line.substr(kCensusPrefix.size()));
}

void CensusReader::Feed(std::string_view chunk) {
  tail_.append(chunk);
  // The buffer may grow well past the tail before it is cut, so not every chunk shifts it. With
  // tail_bytes_ at 1000 it is cut back to 1000 once it exceeds 6096.
  if (tail_.size() > 2 * tail_bytes_ + 4096) {
    tail_.erase(0, tail_.size() - tail_bytes_);
    tail_cut_ = true;
  }
  // Lines are read from the full stream, so a census line is found even when the tail no longer
  // holds it.
  lines_.Feed(chunk);
}

base::Result<std::optional<facts::ProviderCensus>> CensusReader::Finish() {
  // Comes before the checks because ending the line reader may still deliver a last line and raise
  // the count.
  lines_.Finish();
  if (census_lines_ > 1) {
    std::string_view prefix = kCensusPrefix;
    prefix.remove_suffix(1);
    return base::Error(fmt::format("more than one {} line — a provider states its accounting exactly once",
                                   base::quote(prefix)));
  }
  if (lines_.error()) return *lines_.error();
  // A stream without a census line is no error and gives an empty optional.
  if (census_lines_ == 0) return std::optional<facts::ProviderCensus>();
  auto census = DecodeCensus(census_);
  if (!census.ok()) return census.error();
  return std::optional<facts::ProviderCensus>(std::move(*census));
}

std::string CensusReader::Tail() const {
  std::string_view tail = tail_;
  bool cut = tail_cut_;
  if (tail.size() > tail_bytes_) {
    tail.remove_prefix(tail.size() - tail_bytes_);
    cut = true;
  }
  if (cut) {
    // The first word may be the end of one that began before the cut, such
    // as a URL whose scheme is gone: it is dropped whole.
    const auto space = std::find_if(tail.begin(), tail.end(), base::is_ascii_space);
    // If the cut tail has no space at all, nothing of it is left.
    tail.remove_prefix(static_cast<size_t>(space - tail.begin()));
  }
  return withoutURLUserInfo(base::trim_space(tail));
}

base::Result<std::optional<facts::ProviderCensus>> parseCensus(std::string_view err) {
  // Nobody asks this reader for its tail, so it is given a size of 0.
  CensusReader reader(0);
  reader.Feed(err);
  return reader.Finish();
}

std::string withoutURLUserInfo(std::string_view text) {
  std::string out;
  size_t done = 0;
  for (size_t sep = text.find("://"); sep != std::string_view::npos; sep = text.find("://", sep + 3)) {
    // This separator lies inside a URL already written out, such as one carried in a query.
    if (sep < done) continue;
    size_t start = sep;
    while (start > done && IsSchemeChar(text[start - 1])) --start;
    if (start == sep) continue;  // no scheme before it
    size_t end = sep + 3;
    while (end < text.size() && !base::is_ascii_space(text[end])) ++end;
    out.append(text.substr(done, start - done));
    out.append(base::url::WithoutUserInfo(text.substr(start, end - start)));
    done = end;
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace tarvo::providers
