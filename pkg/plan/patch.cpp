#include "pkg/plan/patch.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <fmt/core.h>

#include "internal/base/format.h"
#include "internal/base/path.h"
#include "internal/base/utf8.h"

namespace tarvo::plan {
namespace {

constexpr std::string_view kPatchNoNewlineMarker = "\\ No newline at end of file";

// The lines of the patch: one final "\n" dropped, then a split at every
// "\n". Carriage returns stay: inside a hunk they are content.
std::vector<std::string_view> patchSplit(std::string_view data) {
  if (!data.empty() && data.back() == '\n') data.remove_suffix(1);
  std::vector<std::string_view> out;
  size_t at = 0;
  for (;;) {
    const size_t nl = data.find('\n', at);
    if (nl == std::string_view::npos) {
      out.push_back(data.substr(at));
      return out;
    }
    out.push_back(data.substr(at, nl - at));
    at = nl + 1;
  }
}

base::Error patchLineError(size_t index, std::string_view message) {
  return base::Error(fmt::format("patch line {}: {}", index + 1, message));
}

// The file name of a "--- " or "+++ " header (text after the marker);
// empty for /dev/null and for a bare prefix.
std::string parsePatchName(std::string_view text) {
  if (const size_t tab = text.find('\t'); tab != std::string_view::npos) text = text.substr(0, tab);
  text = base::trim_space(text);
  if (text == "/dev/null") return "";
  if (text.starts_with("a/") || text.starts_with("b/")) text.remove_prefix(2);
  return std::string(text);
}

// A decimal integer the way a standard integer reader takes it: an
// optional sign, then digits only, within 64 bits.
bool patchParseInt(std::string_view s, int64_t& out) {
  std::string_view digits = s;
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.starts_with('-')) return false;
  }
  if (digits.empty()) return false;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return ec == std::errc() && end == digits.data() + digits.size();
}

base::Status parseRange(std::string_view text, int64_t& start, int64_t& count) {
  std::string_view start_text = text;
  std::string_view count_text;
  bool has_count = false;
  if (const size_t comma = text.find(','); comma != std::string_view::npos) {
    start_text = text.substr(0, comma);
    count_text = text.substr(comma + 1);
    has_count = true;
  }
  if (!patchParseInt(start_text, start)) return base::Error(fmt::format("{} is not a line number", base::quote(start_text)));
  count = 1;
  if (has_count && !patchParseInt(count_text, count)) {
    return base::Error(fmt::format("{} is not a line count", base::quote(count_text)));
  }
  return {};
}

base::Status parseHunkHeader(std::string_view line, hunk& h) {
  const std::string q = base::quote(line);
  if (!line.starts_with("@@ -")) return base::Error(fmt::format("{} is not a hunk header", q));
  std::string_view rest = line.substr(4);
  const size_t close = rest.find(" @@");
  if (close == std::string_view::npos) return base::Error(fmt::format("{} is not a hunk header (missing closing @@)", q));
  rest = rest.substr(0, close);
  const size_t plus = rest.find(" +");
  if (plus == std::string_view::npos) return base::Error(fmt::format("{} is not a hunk header (missing new-side range)", q));
  if (auto s = parseRange(rest.substr(0, plus), h.oldStart, h.oldCount); !s) {
    return base::Error(fmt::format("{}: old side: {}", q, s.error().message()));
  }
  if (auto s = parseRange(rest.substr(plus + 2), h.newStart, h.newCount); !s) {
    return base::Error(fmt::format("{}: new side: {}", q, s.error().message()));
  }
  return {};
}

void markNoNewline(PatchFile& f, char last_op) {
  switch (last_op) {
    case ' ':
      f.oldNoNewline = true;
      f.newNoNewline = true;
      break;
    case '-':
      f.oldNoNewline = true;
      break;
    case '+':
      f.newNoNewline = true;
      break;
    default:
      break;
  }
}

// The body of the hunk whose header is lines[header]; `at` moves past the
// body (and past one trailing no-newline marker).
base::Status parseHunk(const std::vector<std::string_view>& lines, size_t header, size_t& at, PatchFile& f, hunk& h) {
  int64_t old_left = h.oldCount;
  int64_t new_left = h.newCount;
  char last_op = 0;
  const auto exceeds = [&](std::string_view what) {
    return patchLineError(at, fmt::format("{} line exceeds the counts declared by {}", what, base::quote(lines[header])));
  };
  while (at < lines.size() && (old_left > 0 || new_left > 0)) {
    const std::string_view line = lines[at];
    if (line.starts_with(kPatchNoNewlineMarker)) {
      markNoNewline(f, last_op);
      ++at;
      continue;
    }
    const char op = line.empty() ? ' ' : line[0];
    const std::string_view text = line.empty() ? line : line.substr(1);
    switch (op) {
      case ' ':
        if (old_left == 0 || new_left == 0) return exceeds("context");
        --old_left;
        --new_left;
        break;
      case '-':
        if (old_left == 0) return exceeds("removed");
        --old_left;
        break;
      case '+':
        if (new_left == 0) return exceeds("added");
        --new_left;
        break;
      default:
        return patchLineError(
            at, fmt::format("{} is not a hunk line (expected ' ', '-', '+' or a no-newline marker)", base::quote(line)));
    }
    h.lines.push_back(hunkLine{op, std::string(text)});
    last_op = op;
    ++at;
  }
  if (old_left > 0 || new_left > 0) {
    return patchLineError(header,
                          fmt::format("hunk {} ends before its declared counts are satisfied", base::quote(lines[header])));
  }
  if (at < lines.size() && lines[at].starts_with(kPatchNoNewlineMarker)) {
    markNoNewline(f, last_op);
    ++at;
  }
  return {};
}

// The section opened by the "--- " line lines[at]; `at` moves to the first
// line after it.
base::Result<PatchFile> parseFileSection(const std::vector<std::string_view>& lines, size_t& at) {
  const size_t opened = at;
  const std::string old_name = parsePatchName(lines[opened].substr(4));
  if (opened + 1 >= lines.size() || !lines[opened + 1].starts_with("+++ ")) {
    return patchLineError(opened, "--- header without a +++ header");
  }
  const std::string new_name = parsePatchName(lines[opened + 1].substr(4));
  PatchFile f;
  if (old_name.empty() && new_name.empty()) return patchLineError(opened, "both sides are /dev/null");
  if (old_name.empty()) {
    f.Op = "create";
    f.Path = new_name;
  } else if (new_name.empty()) {
    f.Op = "delete";
    f.Path = old_name;
  } else if (old_name != new_name) {
    return patchLineError(
        opened, fmt::format("renames {} to {} — rename is not supported; express it as a delete plus a create", old_name,
                            new_name));
  } else {
    f.Op = "modify";
    f.Path = old_name;
  }
  at = opened + 2;
  while (at < lines.size() && lines[at].starts_with("@@ ")) {
    const size_t header = at;
    hunk h;
    if (auto s = parseHunkHeader(lines[header], h); !s) return patchLineError(header, s.error().message());
    ++at;
    if (auto s = parseHunk(lines, header, at, f, h); !s) return s.error();
    f.hunks.push_back(std::move(h));
  }
  if (f.hunks.empty()) return patchLineError(opened, fmt::format("{} declares no hunks", f.Path));
  return f;
}

bool patchHasDotGit(std::string_view cleaned) {
  size_t at = 0;
  for (;;) {
    const size_t slash = cleaned.find('/', at);
    const std::string_view seg = cleaned.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    if (seg == ".git") return true;
    if (slash == std::string_view::npos) return false;
    at = slash + 1;
  }
}

}  // namespace

base::Result<std::vector<PatchFile>> ParsePatch(std::string_view data) {
  const std::vector<std::string_view> lines = patchSplit(data);
  std::vector<PatchFile> files;
  size_t at = 0;
  while (at < lines.size()) {
    const std::string_view line = lines[at];
    if (line.starts_with("rename from ") || line.starts_with("rename to ") || line.starts_with("copy from ") ||
        line.starts_with("copy to ")) {
      return patchLineError(at, "rename/copy is not supported — express it as a delete plus a create");
    }
    if (line.starts_with("GIT binary patch") || line.starts_with("Binary files ")) {
      return patchLineError(at, "binary patches are not supported");
    }
    if (line.starts_with("--- ")) {
      auto f = parseFileSection(lines, at);
      if (!f) return f.error();
      files.push_back(std::move(*f));
      continue;
    }
    ++at;
  }
  if (files.empty()) return base::Error("the patch contains no file changes (no ---/+++ headers found)");
  std::unordered_set<std::string_view> seen;
  for (const PatchFile& f : files) {
    if (!seen.insert(f.Path).second) {
      return base::Error(fmt::format("the patch names {} twice — fold the changes into one file section", f.Path));
    }
  }
  return files;
}

base::Status ValidatePatchScope(const std::vector<PatchFile>& files, std::string_view output_dir) {
  const std::string out = base::path::clean(output_dir);
  for (const PatchFile& f : files) {
    const std::string cleaned = base::path::clean(f.Path);
    if (f.Path.empty() || cleaned == ".") return base::Error("the patch carries an empty file path");
    if (f.Path.starts_with('/')) {
      return base::Error(fmt::format(
          "the patch targets absolute path {} — outside the snapshot's scope, which is repo-relative", f.Path));
    }
    if (cleaned == ".." || cleaned.starts_with("../")) {
      return base::Error(fmt::format(
          "the patch targets {}, which escapes the repository root — outside the snapshot's scope", f.Path));
    }
    if (out != "." && (cleaned == out || (cleaned.size() > out.size() && cleaned.starts_with(out) &&
                                          cleaned[out.size()] == '/'))) {
      return base::Error(fmt::format("the patch targets {} inside the snapshot output directory {} — snapshot "
                                     "artifacts are outside the snapshot's scope",
                                     f.Path, output_dir));
    }
    // git in the scratch copy would read a .git/config or hooks the patch
    // brought along, and those can name programs to run.
    if (patchHasDotGit(cleaned)) {
      return base::Error(fmt::format(
          "the patch targets {} inside a .git directory — git metadata is outside the snapshot's scope", f.Path));
    }
  }
  return {};
}

}  // namespace tarvo::plan
