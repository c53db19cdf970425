// The path-glob language of the ignore and test globs.
//
// Globs are tested against relative slash paths with no leading "./" and no
// trailing "/". Besides the plain shell-pattern match of the whole path, a
// glob takes meaning from its shape:
//   "**/name/**"        any path with a segment matching name, at any depth;
//   "dir/**"            dir itself and everything below it;
//   "**/pat"            a last segment (or the whole path) matching pat;
//   "prefix/**/file"    a last segment matching file below a directory that
//                       prefix selects ("**", "**/a", "**/a/b" or a literal
//                       leading directory path).
// A malformed glob never matches and is never reported. All matching is
// case-sensitive and byte-wise.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::pathglob {

struct CompiledGlob;

// A compiled list of globs, in the order given; read-only after Compile and
// safe to share between threads. A default Set holds no glob and matches
// nothing.
class Set {
 public:
  Set();
  ~Set();
  Set(const Set&);
  Set(Set&&) noexcept;
  Set& operator=(const Set&);
  Set& operator=(Set&&) noexcept;

  // The first glob, in list order, that matches path; nullopt when none does.
  // The view points into this set.
  //
  // Before pattern matching, a glob is ruled out when path does not end with
  // the glob's literal end (the text after its last '*', '?', '[' or ']').
  // That text is compared byte for byte, so a glob whose literal end holds a
  // backslash escape ("*.\x") never matches through its whole-path test here.
  std::optional<std::string_view> Match(std::string_view path) const;

  // The number of globs compiled in.
  std::size_t size() const;
  bool empty() const;

 private:
  friend Set Compile(std::span<const std::string> globs);
  std::vector<CompiledGlob> pats_;
};

// Derives the shape of every glob, keeping the order. Never fails.
Set Compile(std::span<const std::string> globs);

// The first glob of globs, in list order, that matches path, without
// compiling: every call derives each glob's shape afresh and applies no
// literal-end shortcut. For short lists tested now and then.
std::optional<std::string> Match(std::string_view path, std::span<const std::string> globs);

}  // namespace tarvo::pathglob
