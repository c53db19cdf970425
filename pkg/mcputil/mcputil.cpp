/*
 * Normalises tool arguments and keeps tool output short and well formed. The functions are
 * independent of one another and keep no state, so they can be called in any order. The folder and
 * suffix tables serve the path test, and the shared hint ends both forms of the truncation notice.
 */
#include "pkg/mcputil/mcputil.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "internal/base/format.h"
#include "internal/base/utf8.h"
#include "internal/facts/lower.h"

namespace tarvo::mcputil {

namespace {

constexpr std::string_view kNarrowHint =
    "Narrow the query (tighter filters, a lower limit or depth, or a smaller output_mode where the "
    "tool has one) or raise max_tokens.";

// Folders whose contents are generated or vendored; matched as whole path
// segments, case included.
constexpr std::array<std::string_view, 14> kGeneratedDirs = {
    "gen",         "Pods",         "venv",          "build",         ".venv",
    "vendor",      "generated",    "kspCaches",     "__pycache__",   "openapi-gen",
    "third_party", "node_modules", "__generated__", "site-packages",
};

// Compared with the end of the file name, leading dot included: "api.gen.ts" matches, "gen.ts"
// does not.
constexpr std::array<std::string_view, 14> kGeneratedSuffixes = {
    ".gen.ts", ".gen.tsx", ".gen.js", ".gen.go", ".generated.ts", ".generated.go", ".min.js",
    ".min.css", ".pb.go", ".pb.gw.go", ".pb.rs", ".g.dart", "_pb2.py", "_pb2_grpc.py",
};

}  // namespace

// The default is returned as given, neither trimmed nor lower-cased.
std::string ResolveOutputMode(std::string_view arg, std::string_view default_mode) {
  const std::string_view trimmed = base::trim_space(arg);
  if (trimmed.empty()) return std::string(default_mode);
  return facts::ToLower(trimmed);
}

std::string CapTokens(std::string_view text, int64_t max_tokens, bool is_json) {
  if (max_tokens <= 0) return std::string(text);
  // Past a quarter of SIZE_MAX every text fits.
  if (static_cast<uint64_t>(max_tokens) > text.size() / 4 + 1) return std::string(text);
  // Cannot overflow, since the test above bounds max_tokens by size / 4 + 1. That test is coarse:
  // 41 bytes with a cap of 11 pass it (41 / 4 + 1 = 11), and only the exact comparison with 44
  // below finds that they fit.
  const size_t limit = static_cast<size_t>(max_tokens) * 4;
  if (text.size() <= limit) return std::string(text);
  // The line feed itself is dropped. The notice is added after the cut, so the result can exceed
  // the limit.
  size_t cut = text.substr(0, limit).rfind('\n');
  // A cut at 0 would keep nothing but the notice.
  if (cut == std::string_view::npos || cut == 0) cut = limit;
  std::string out(text.substr(0, cut));
  if (is_json) {
    out += fmt::format(
        "\n\n[truncated: JSON output exceeded max_tokens={} and is no longer valid JSON. {}]",
        max_tokens, kNarrowHint);
  } else {
    out += fmt::format("\n\n[truncated: output exceeded max_tokens={}. {}]", max_tokens, kNarrowHint);
  }
  return out;
}

bool IsGeneratedPath(std::string_view path) {
  for (size_t at = 0;;) {
    const size_t slash = path.find('/', at);
    const std::string_view segment =
        path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    for (std::string_view dir : kGeneratedDirs) {
      if (segment == dir) return true;
    }
    if (slash == std::string_view::npos) break;
    // For "a/" this is 2, the path's size, where substr still works and yields an empty last
    // segment that matches no folder.
    at = slash + 1;
  }
  const size_t slash = path.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (std::string_view suffix : kGeneratedSuffixes) {
    if (base.ends_with(suffix)) return true;
  }
  return base.starts_with("zz_generated.");
}

std::string DescribeFilters(std::initializer_list<std::string_view> pairs) {
  // The explicit vector selects the other overload; passing pairs itself would call this one
  // endlessly.
  return DescribeFilters(std::vector<std::string_view>(pairs));
}

std::string DescribeFilters(const std::vector<std::string_view>& pairs) {
  // Checked first because the loop reads pairs[i + 1], which would lie past the end for an odd
  // count.
  if (pairs.size() % 2 != 0) {
    std::fputs("mcputil.DescribeFilters: odd number of arguments; want name, value pairs\n", stderr);
    std::abort();
  }
  std::string out;
  for (size_t i = 0; i < pairs.size(); i += 2) {
    if (pairs[i + 1].empty()) continue;
    // Asks whether anything was written, not whether i is 0, so a skipped first pair leaves no
    // stray comma.
    if (!out.empty()) out += ", ";
    out.append(pairs[i]);
    out += '=';
    out += base::quote(pairs[i + 1]);
  }
  return out;
}

// Working byte by byte is enough for UTF-8, where neither "|" nor a line feed occurs inside a
// multi-byte character.
std::string MarkdownCell(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '|') {
      out += "\\|";
    } else if (c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tarvo::mcputil
