#include "internal/pathglob/compiled_glob.h"

#include <algorithm>

#include "internal/base/path.h"

namespace tarvo::pathglob {
namespace {

constexpr std::string_view kAnyDirs = "/**/";
constexpr std::string_view kLeadingStars = "**/";
constexpr std::string_view kTrailingStars = "/**";
// The bytes that make a text a shell pattern rather than a literal.
constexpr std::string_view kPatternBytes = "*?[\\";

// The text after the last '*', '?', '[' or ']': what every match must end
// with (the whole text when it has none of them).
std::string_view LiteralEnd(std::string_view s) {
  const auto at = s.find_last_of("*?[]");
  return at == std::string_view::npos ? s : s.substr(at + 1);
}

// The longest run of bytes that a match of the shell pattern must hold
// verbatim: the text between '*', '?' and character classes. Empty for a
// pattern with escapes, which are not worth the care.
std::string LongestLiteralRun(std::string_view pat) {
  if (pat.find('\\') != std::string_view::npos) return "";
  std::string_view best;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= pat.size(); i++) {
    const bool end = i == pat.size();
    if (!end && pat[i] != '*' && pat[i] != '?' && pat[i] != '[') continue;
    if (i - start > best.size()) best = pat.substr(start, i - start);
    if (!end && pat[i] == '[') {
      // Skip the class: a ']' right after '[' or "[^" belongs to it.
      std::size_t j = i + 1;
      if (j < pat.size() && pat[j] == '^') j++;
      if (j < pat.size() && pat[j] == ']') j++;
      while (j < pat.size() && pat[j] != ']') j++;
      i = j;
    }
    start = i + 1;
  }
  return std::string(best);
}

// path lies below the directory prefix.
bool Below(std::string_view path, std::string_view prefix) {
  return path.size() > prefix.size() && path[prefix.size()] == '/' && path.starts_with(prefix);
}

}  // namespace

Pattern::Pattern(std::string_view text, bool literal) : text_(text) {
  if (literal) {
    form_ = Form::Literal;
  } else {
    // A malformed pattern is reported against any name, the empty one too,
    // and never matches: decide it once instead of on every path.
    form_ = base::path::match(text_, "").ok() ? Form::Glob : Form::Malformed;
    if (form_ == Form::Glob) required_ = LongestLiteralRun(text_);
  }
}

Pattern Pattern::Whole(std::string_view text) {
  return Pattern(text, text.find_first_of("*?[\\") == std::string_view::npos);
}

Pattern Pattern::Segment(std::string_view text) {
  return Pattern(text, text.find_first_of("*?[") == std::string_view::npos);
}

bool Pattern::Matches(std::string_view s) const {
  switch (form_) {
    case Form::Literal:
      return s == text_;
    case Form::Glob: {
      if (!required_.empty() && s.find(required_) == std::string_view::npos) return false;
      const auto m = base::path::match(text_, s);
      return m.ok() && *m;
    }
    case Form::Malformed:
      break;
  }
  return false;
}

const std::vector<std::string_view>& Segments::get() {
  if (!split_) {
    split_ = true;
    std::size_t start = 0;
    while (true) {
      const auto slash = path_.find('/', start);
      if (slash == std::string_view::npos) break;
      segs_.push_back(path_.substr(start, slash - start));
      start = slash + 1;
    }
    segs_.push_back(path_.substr(start));
  }
  return segs_;
}

CompiledGlob::CompiledGlob(std::string_view g) : pattern(Pattern::Whole(g)) {
  if (const auto at = g.find(kAnyDirs); at != std::string_view::npos) {
    const std::string_view file = g.substr(at + kAnyDirs.size());
    if (file.find('/') == std::string_view::npos) {
      dir_scoped = true;
      ds_prefix = g.substr(0, at);
      ds_file = Pattern::Whole(file);
      ds_tail = LiteralEnd(file);
      const std::string_view prefix = ds_prefix;
      if (prefix.starts_with(kLeadingStars)) {
        const std::string_view want = prefix.substr(kLeadingStars.size());
        if (want.empty()) {
          ds_no_seg = true;
        } else {
          Segments parts(want);
          for (const std::string_view part : parts.get()) ds_want.push_back(Pattern::Segment(part));
        }
      } else if (prefix == "**") {
        ds_any_dir = true;
      }
      return;
    }
  }

  const bool leading = g.starts_with(kLeadingStars);
  const bool trailing = g.ends_with(kTrailingStars);
  if (leading && trailing) {
    std::string_view s = g.substr(kLeadingStars.size());
    if (s.size() > 2 && s.ends_with(kTrailingStars)) s.remove_suffix(kTrailingStars.size());
    if (!s.empty() && s.find('/') == std::string_view::npos) {
      seg_any_depth = true;
      seg = Pattern::Segment(s);
      seg_literal = s.find_first_of(kPatternBytes) == std::string_view::npos;
    }
  }
  if (trailing) {
    dir_prefixed = true;
    dir_prefix = g.substr(0, g.size() - kTrailingStars.size());
    dir_literal = dir_prefix.find_first_of(kPatternBytes) == std::string::npos;
  }
  if (leading) {
    star_prefixed = true;
    const std::string_view s = g.substr(kLeadingStars.size());
    sub = Pattern::Whole(s);
    sub_tail = LiteralEnd(s);
  }
  tail = LiteralEnd(g);
}

bool CompiledGlob::MatchDirScoped(std::string_view path, Segments& segs) const {
  const std::vector<std::string_view>& all = segs.get();
  if (all.size() < 2 || !ds_file.Matches(all.back())) return false;
  const std::span<const std::string_view> dirs(all.data(), all.size() - 1);
  if (ds_no_seg) return false;
  if (ds_want.size() == 1) {
    return std::any_of(dirs.begin(), dirs.end(),
                       [&](std::string_view d) { return ds_want.front().Matches(d); });
  }
  if (ds_want.size() > 1) return ContainsSegmentRun(dirs, ds_want);
  if (ds_any_dir) return true;
  return Below(path, ds_prefix);
}

bool CompiledGlob::Matches(std::string_view path, Segments& segs, bool with_tails) const {
  if (dir_scoped) {
    if (with_tails && !ds_tail.empty() && !path.ends_with(ds_tail)) return false;
    return MatchDirScoped(path, segs);
  }
  if (seg_any_depth) {
    for (const std::string_view s : segs.get()) {
      if (seg.Matches(s)) return true;
    }
    // "**/seg/**" as a whole path, "**/seg" as a directory and "seg/**" as
    // a path all need the segment, as '*' matches no '/'.
    if (with_tails && seg_literal) return false;
  }
  if (dir_prefixed && (path == dir_prefix || Below(path, dir_prefix))) return true;
  // "dir/**" as a whole path is a path below dir.
  if (with_tails && dir_literal) return false;
  if ((!with_tails || tail.empty() || path.ends_with(tail)) && pattern.Matches(path)) return true;
  if (star_prefixed && (!with_tails || sub_tail.empty() || path.ends_with(sub_tail))) {
    const auto slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (sub.Matches(last) || sub.Matches(path)) return true;
  }
  return false;
}

bool ContainsSegmentRun(std::span<const std::string_view> segs, std::span<const Pattern> run) {
  if (run.empty() || run.size() > segs.size()) return false;
  for (std::size_t i = 0; i + run.size() <= segs.size(); i++) {
    bool all = true;
    for (std::size_t j = 0; j < run.size() && all; j++) all = run[j].Matches(segs[i + j]);
    if (all) return true;
  }
  return false;
}

}  // namespace tarvo::pathglob
