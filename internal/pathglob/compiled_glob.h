// One glob with the shape Compile derived from it, and the rules that test a
// path against it. Internal to the package.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::pathglob {

// A shell pattern with what can be decided about it once: a literal pattern
// is compared by equality, a malformed one never matches.
class Pattern {
 public:
  // For the whole-path match: literal when it holds no '*', '?', '[' or '\'.
  static Pattern Whole(std::string_view text);
  // For a segment: literal when it holds no '*', '?' or '[' (a backslash in
  // a literal segment pattern is an ordinary character).
  static Pattern Segment(std::string_view text);

  bool Matches(std::string_view s) const;
  const std::string& text() const { return text_; }

 private:
  enum class Form : std::uint8_t { Literal, Glob, Malformed };
  Pattern(std::string_view text, bool literal);

  std::string text_;
  // A run of literal bytes every match contains (the longest one), so most
  // paths are ruled out by one substring search instead of a match.
  std::string required_;
  Form form_ = Form::Literal;
};

// The slash-separated segments of a path, split on first use only.
class Segments {
 public:
  explicit Segments(std::string_view path) : path_(path) {}
  const std::vector<std::string_view>& get();

 private:
  std::string_view path_;
  bool split_ = false;
  std::vector<std::string_view> segs_;
};

struct CompiledGlob {
  Pattern pattern;  // the glob as written, for the whole-path test

  // "prefix/**/file" with no slash in file.
  bool dir_scoped = false;
  std::string ds_prefix;
  Pattern ds_file = Pattern::Whole("");
  std::vector<Pattern> ds_want;  // prefix "**/a/b": {a, b}
  bool ds_no_seg = false;        // prefix exactly "**/": never matches
  bool ds_any_dir = false;       // prefix exactly "**"
  std::string ds_tail;

  // "**/seg/**" with no slash in seg.
  bool seg_any_depth = false;
  Pattern seg = Pattern::Segment("");
  // seg holds no '*', '?', '[' or '\': the glob's other readings then
  // match only paths with that segment.
  bool seg_literal = false;

  bool dir_prefixed = false;  // "dir/**"
  std::string dir_prefix;
  // dir_prefix holds no '*', '?', '[' or '\': the glob then matches only
  // the directory and what lies below it.
  bool dir_literal = false;

  bool star_prefixed = false;  // "**/sub"
  Pattern sub = Pattern::Whole("");

  std::string tail;
  std::string sub_tail;

  explicit CompiledGlob(std::string_view glob);

  // Whether path matches; with_tails applies the literal-end shortcuts of the
  // compiled set (the uncompiled match goes without them).
  bool Matches(std::string_view path, Segments& segs, bool with_tails) const;
  // The rule of a directory-scoped glob alone.
  bool MatchDirScoped(std::string_view path, Segments& segs) const;
};

// Whether some run of consecutive segments matches run element by element.
// An empty run, or one longer than segs, never matches.
bool ContainsSegmentRun(std::span<const std::string_view> segs, std::span<const Pattern> run);

}  // namespace tarvo::pathglob
