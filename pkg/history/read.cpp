/*
 * Reads a history's append log into entries and turns a user's revision text into one of them.
 * Read checks the store's format marker before it touches the log, then hands the bytes to Parse,
 * which keeps file order, so the last element is the newest record as far as Resolve is concerned.
 * Resolve dispatches on the form of the text to the HEAD~, @ and name helpers, which search that
 * same vector and return a copy of the entry. Nothing is shared between calls except the record of
 * torn tails already warned about, which a mutex guards.
 */
#include "pkg/history/read.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "internal/base/format.h"
#include "internal/base/fs.h"
#include "internal/base/log.h"
#include "internal/base/utf8.h"
#include "pkg/history/root.h"

namespace tarvo::history {

namespace {

// The longest log line read: an entry is a few hundred bytes, so anything
// near this is damage, not data.
constexpr size_t kMaxLogLine = 4 * 1024 * 1024;
// Applies to id and commit prefixes; a ref is matched whole before this check, so a ref of one
// character still resolves.
constexpr size_t kMinRevisionSpecBytes = 4;
constexpr size_t kAmbiguousSpecShown = 5;

// A missing marker passes as readable, while a marker that cannot be read is an error. The
// comparison is on trimmed text, so a trailing line feed is harmless but "01" would not equal "1".
// The kErrUnknownFormat cause lets callers recognise the refusal without matching its message.
base::Status CheckStoreFormat(const std::string& root) {
  auto marker = base::read_regular_file(FormatPath(root), kFormatLimit);
  if (!marker) {
    if (marker.error().is(base::ErrorKind::NotFound)) return {};
    return base::Error::wrap("reading the history format marker in " + root, marker.error());
  }
  const std::string_view version = base::trim_space(*marker);
  if (version == std::to_string(kStoreFormat)) return {};
  return base::Error::with_cause(
      fmt::format("the history at {} declares store format {} and this build reads format {} \u2014 refusing to "
                  "read rather than misread. A newer tarvo wrote this store; upgrade tarvo to read it, or delete "
                  "the history directory (it is derived data, losing only convenience)",
                  root, base::quote(version), kStoreFormat),
      base::Error(kErrUnknownFormat));
}

// A decimal integer with an optional sign, the whole text and nothing else.
std::optional<int64_t> ParseRevisionSpecNumber(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  // The negative range reaches one further than the positive: 2^63 against 2^63 - 1.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so magnitude never passes limit. With limit 9223372036854775807
    // and magnitude 922337203685477580, a digit 7 still fits, but for 8 the quotient drops to
    // 922337203685477579 and the text is refused.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  // Negating while unsigned avoids signed overflow for a magnitude of 2^63, which becomes the
  // smallest int64_t.
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

// "latest" in any letter case; the long s (U+017F) folds to "s" as well.
bool IsLatestSpec(std::string_view s) {
  std::string folded = base::ascii_lower(s);
  for (size_t at = folded.find("\u017f"); at != std::string::npos; at = folded.find("\u017f", at)) {
    // U+017F takes two bytes in UTF-8, hence the length 2; the text shrinks by one byte and the
    // search resumes at the same place.
    folded.replace(at, 2, "s");
  }
  return folded == "latest";
}

// Six matches give five short ids and an ellipsis; exactly five give no ellipsis.
std::string AmbiguousSpecMatches(const std::vector<const Entry*>& matches) {
  std::string out;
  for (size_t i = 0; i < matches.size() && i < kAmbiguousSpecShown; ++i) {
    if (i > 0) out.append(", ");
    out.append(ShortID(matches[i]->ID));
  }
  if (matches.size() > kAmbiguousSpecShown) out.append(", \u2026");
  return out;
}

// Counts back from the end of the log: with 3 entries, HEAD~0 is index 2, HEAD~2 is index 0 and
// HEAD~3 is refused. The bound check must precede the subtraction, which would otherwise wrap
// around.
base::Result<Entry> ResolveHeadOffset(const std::vector<Entry>& entries, std::string_view spec, std::string_view rest) {
  const auto n = ParseRevisionSpecNumber(rest);
  if (!n || *n < 0) return base::Error(fmt::format("bad revision {}: expected HEAD~<number>", base::quote(spec)));
  if (static_cast<uint64_t>(*n) >= entries.size()) {
    return base::Error(fmt::format("revision {} is before the start of the history ({} revisions recorded)",
                                   base::quote(spec), entries.size()));
  }
  return entries[entries.size() - 1 - static_cast<size_t>(*n)];
}

// Compares the recorded Seq rather than using the number as an index, and returns the first match
// in log order.
base::Result<Entry> ResolveSeq(const std::vector<Entry>& entries, std::string_view spec, std::string_view rest) {
  const auto seq = ParseRevisionSpecNumber(rest);
  if (!seq) return base::Error(fmt::format("bad revision {}: expected @<seq>", base::quote(spec)));
  for (const Entry& e : entries) {
    if (e.Seq == *seq) return e;
  }
  return base::Error(fmt::format("no revision with seq {}", *seq));
}

// Refs first (exact, newest first), then id prefixes, then commit prefixes.
base::Result<Entry> ResolveName(const std::vector<Entry>& entries, std::string_view spec, std::string_view s) {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (std::find(it->Refs.begin(), it->Refs.end(), s) != it->Refs.end()) return *it;
  }
  if (s.size() < kMinRevisionSpecBytes) {
    return base::Error(fmt::format("revision {} is too short to identify anything \u2014 use at least 4 characters",
                                   base::quote(spec)));
  }
  std::string_view unprefixed = s;
  if (unprefixed.starts_with("sha256:")) unprefixed.remove_prefix(7);
  // Only the typed text is lowercased; ids and commits are compared as stored.
  const std::string needle = base::ascii_lower(unprefixed);

  std::vector<const Entry*> matches;
  for (const Entry& e : entries) {
    std::string_view id = e.ID;
    if (id.starts_with("sha256:")) id.remove_prefix(7);
    if (id.starts_with(needle)) matches.push_back(&e);
  }
  if (matches.size() == 1) return *matches.front();
  if (matches.size() > 1) {
    return base::Error(
        fmt::format("revision {} is ambiguous \u2014 matches {}", base::quote(spec), AmbiguousSpecMatches(matches)));
  }
  // Unlike ids, a commit prefix shared by several entries is not ambiguous: the newest one wins.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const std::string commit = it->Commit();
    if (!commit.empty() && commit.starts_with(needle)) return *it;
  }
  return base::Error(fmt::format("no revision matches {}", base::quote(spec)));
}

// Once per log and tail in a process: a command reads its log more than once.
void reportTornTail(std::string_view path, int line, size_t offset) {
  static std::mutex mu;
  static std::set<std::pair<std::string, size_t>, std::less<>> reported;
  {
    std::lock_guard lock(mu);
    // The offset is part of the key, so a later tear elsewhere in the same log is still reported.
    // The lock ends with this block, before the logging.
    if (!reported.emplace(std::string(path), offset).second) return;
  }
  base::logf(
      "[history] warning: {}:{}: the last record, from byte {}, was cut off by an interrupted write and is "
      "ignored; the next recorded revision repairs the log",
      path, line, offset);
}

}  // namespace

// A missing log becomes kErrNoHistory, but an empty one succeeds with no entries, which Resolve
// then reports as kErrNoHistory.
base::Result<std::vector<Entry>> Read(const std::string& root) {
  if (base::Status st = CheckStoreFormat(root); !st) return st.error();
  const std::string log = LogPath(root);
  auto bytes = base::read_regular_file(log, kLogLimit);
  if (!bytes) {
    if (bytes.error().is(base::ErrorKind::NotFound)) return kErrNoHistory;
    return base::Error::wrap("reading " + log, bytes.error());
  }
  return Parse(*bytes, log);
}

// Tells an interrupted write from corruption by the final line feed. If the bytes end with one, an
// undecodable line is an error at once. Otherwise it is remembered and skipped, and becomes an
// error if a valid entry follows. An unterminated last line that decodes is kept as a normal
// entry.
base::Result<std::vector<Entry>> Parse(std::string_view bytes, std::string_view path) {
  const bool terminated = bytes.ends_with('\n');
  std::vector<Entry> entries;
  std::optional<int> torn_line;  // the first undecodable line, while it may still be an interrupted tail
  size_t torn_offset = 0;
  int line_no = 0;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t start = pos;
    const size_t nl = bytes.find('\n', pos);
    const size_t end = nl == std::string_view::npos ? bytes.size() : nl;
    std::string_view line = bytes.substr(pos, end - pos);
    pos = nl == std::string_view::npos ? bytes.size() : nl + 1;
    if (line.size() >= kMaxLogLine) {
      return base::Error::wrap(fmt::format("reading {}", path),
                               base::Error(fmt::format("line too long ({} bytes or more)", kMaxLogLine)));
    }
    // Blank lines are counted too, so reported numbers match the file.
    ++line_no;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = base::trim_space(line);
    if (line.empty()) continue;

    auto entry = DecodeEntry(line);
    if (!entry) {
      if (terminated) return base::Error::wrap(fmt::format("{}:{}: malformed entry", path, line_no), entry.error());
      if (!torn_line) {
        torn_line = line_no;
        torn_offset = start;
      }
      continue;
    }
    if (torn_line) {
      return base::Error(fmt::format(
          "{}:{}: malformed entry (followed by valid entries, so this is corruption, not an interrupted write)", path,
          *torn_line));
    }
    entries.push_back(std::move(*entry));
  }
  if (torn_line) reportTornTail(path, *torn_line, torn_offset);
  return entries;
}

// Sorts indices so that each time is parsed once, not at every comparison. Entries with equal
// instants keep their log order; when either time does not parse, the pair is compared as text.
std::vector<Entry> SortedByTime(const std::vector<Entry>& entries) {
  std::vector<std::optional<std::chrono::system_clock::time_point>> instants;
  instants.reserve(entries.size());
  for (const Entry& e : entries) instants.push_back(base::parse_rfc3339(e.At));

  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (instants[a] && instants[b]) return *instants[a] < *instants[b];
    return entries[a].At < entries[b].At;
  });

  std::vector<Entry> sorted;
  sorted.reserve(entries.size());
  for (size_t i : order) sorted.push_back(entries[i]);
  return sorted;
}

// Special forms are tried before names, so a ref beginning with "@" or "HEAD~" is not reached by
// its name. HEAD is case-sensitive, unlike latest. The helpers also get the untrimmed spec, for
// quoting in errors.
base::Result<Entry> Resolve(const std::vector<Entry>& entries, std::string_view spec) {
  if (entries.empty()) return kErrNoHistory;
  const std::string_view s = base::trim_space(spec);
  if (s.empty() || s == "HEAD" || IsLatestSpec(s)) return entries.back();
  if (s.starts_with("HEAD~")) return ResolveHeadOffset(entries, spec, s.substr(5));
  if (s.starts_with("@")) return ResolveSeq(entries, spec, s.substr(1));
  return ResolveName(entries, spec, s);
}

// The pointer refers into the caller's vector and is valid only while that vector lives and is not
// reallocated.
const Entry* Last(const std::vector<Entry>& entries) { return entries.empty() ? nullptr : &entries.back(); }

}  // namespace tarvo::history
