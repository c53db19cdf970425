#include "internal/base/path.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "internal/base/utf8.h"

namespace tarvo::base::path {

std::string clean(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p[0] == '/';
  const std::size_t n = p.size();
  std::string out;
  out.reserve(n);
  // r reads p; dotdot is where out's leading ".." elements end (they cannot
  // be backtracked over).
  std::size_t r = 0, dotdot = 0;
  if (rooted) {
    out += '/';
    r = dotdot = 1;
  }
  while (r < n) {
    if (p[r] == '/') {
      r++;
    } else if (p[r] == '.' && (r + 1 == n || p[r + 1] == '/')) {
      r++;
    } else if (p[r] == '.' && p[r + 1] == '.' && (r + 2 == n || p[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        out.pop_back();
        while (out.size() > dotdot && out.back() != '/') out.pop_back();
        if (!out.empty() && out.size() > dotdot && out.back() == '/') out.pop_back();
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += '/';
      for (; r < n && p[r] != '/'; r++) out += p[r];
    }
  }
  if (out.empty()) return ".";
  return out;
}

std::string join(std::initializer_list<std::string_view> elems) {
  std::string joined;
  bool any = false;
  for (auto e : elems) {
    if (e.empty()) continue;
    if (any) joined += '/';
    joined.append(e);
    any = true;
  }
  return any ? clean(joined) : std::string();
}

std::string join(const std::vector<std::string>& elems) {
  std::string joined;
  bool any = false;
  for (const auto& e : elems) {
    if (e.empty()) continue;
    if (any) joined += '/';
    joined.append(e);
    any = true;
  }
  return any ? clean(joined) : std::string();
}

std::pair<std::string_view, std::string_view> split(std::string_view p) {
  const auto i = p.rfind('/');
  const std::size_t cut = i == std::string_view::npos ? 0 : i + 1;
  return {p.substr(0, cut), p.substr(cut)};
}

std::string base(std::string_view p) {
  if (p.empty()) return ".";
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  if (const auto i = p.rfind('/'); i != std::string_view::npos) p.remove_prefix(i + 1);
  if (p.empty()) return "/";
  return std::string(p);
}

std::string dir(std::string_view p) { return clean(split(p).first); }

std::string_view ext(std::string_view p) {
  for (std::size_t i = p.size(); i > 0 && p[i - 1] != '/'; i--) {
    if (p[i - 1] == '.') return p.substr(i - 1);
  }
  return {};
}

bool is_abs(std::string_view p) { return !p.empty() && p[0] == '/'; }

bool lies_within(std::string_view p, std::string_view dir) {
  if (dir == "/") return is_abs(p);
  return p == dir || (p.size() > dir.size() && p.starts_with(dir) && p[dir.size()] == '/');
}

Result<std::string> rel(std::string_view basepath, std::string_view targpath) {
  const auto cant = [&] {
    std::string msg = "Rel: can't make ";
    msg.append(targpath).append(" relative to ").append(basepath);
    return Error(std::move(msg));
  };
  std::string b = clean(basepath);
  const std::string t = clean(targpath);
  if (t == b) return std::string(".");
  if (b == ".") b.clear();
  const bool base_slashed = !b.empty() && b[0] == '/';
  const bool targ_slashed = !t.empty() && t[0] == '/';
  if (base_slashed != targ_slashed) return cant();

  // Move [b0, bi) and [t0, ti) to the first elements that differ.
  const std::size_t bl = b.size(), tl = t.size();
  std::size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  while (true) {
    while (bi < bl && b[bi] != '/') bi++;
    while (ti < tl && t[ti] != '/') ti++;
    if (std::string_view(t).substr(t0, ti - t0) != std::string_view(b).substr(b0, bi - b0)) break;
    if (bi < bl) bi++;
    if (ti < tl) ti++;
    b0 = bi;
    t0 = ti;
  }
  if (std::string_view(b).substr(b0, bi - b0) == "..") return cant();
  if (b0 != bl) {
    // Elements of the base are left: climb out of each, then go down.
    const auto seps = std::count(b.begin() + static_cast<std::ptrdiff_t>(b0), b.end(), '/');
    std::string out = "..";
    for (std::ptrdiff_t i = 0; i < seps; i++) out += "/..";
    if (t0 != tl) out.append("/").append(t, t0);
    return out;
  }
  return t.substr(t0);
}

namespace {

// A pattern chunk: an optional run of stars, then the text up to the next
// star outside a class.
struct Chunk {
  bool star;
  std::string_view text;
};

Chunk scan_chunk(std::string_view& pattern) {
  bool star = false;
  while (!pattern.empty() && pattern[0] == '*') {
    pattern.remove_prefix(1);
    star = true;
  }
  bool in_range = false;
  std::size_t i = 0;
  for (; i < pattern.size(); i++) {
    const char c = pattern[i];
    if (c == '\\') {
      if (i + 1 < pattern.size()) i++;  // a trailing backslash is caught by match_chunk
    } else if (c == '[') {
      in_range = true;
    } else if (c == ']') {
      in_range = false;
    } else if (c == '*' && !in_range) {
      break;
    }
  }
  Chunk ch{star, pattern.substr(0, i)};
  pattern.remove_prefix(i);
  return ch;
}

// One rune of a class, possibly escaped; fails on a malformed class.
bool get_esc(std::string_view& chunk, char32_t& r) {
  if (chunk.empty() || chunk[0] == '-' || chunk[0] == ']') return false;
  if (chunk[0] == '\\') {
    chunk.remove_prefix(1);
    if (chunk.empty()) return false;
  }
  const auto [rune, width] = decode_rune(chunk);
  r = rune;
  chunk.remove_prefix(width);
  if (rune == kRuneError && width == 1) return false;
  return !chunk.empty();  // a class must still be closed
}

enum class ChunkMatch { No, Yes, BadPattern };

// Matches chunk against the start of s; on Yes, s is left at the rest. The
// whole chunk is always read, so a malformed one is reported even after the
// match has failed.
ChunkMatch match_chunk(std::string_view chunk, std::string_view& s) {
  bool failed = false;
  while (!chunk.empty()) {
    if (!failed && s.empty()) failed = true;
    switch (chunk[0]) {
      case '[': {
        char32_t r = 0;
        if (!failed) {
          const auto [rune, width] = decode_rune(s);
          r = rune;
          s.remove_prefix(width);
        }
        chunk.remove_prefix(1);
        bool negated = false;
        if (!chunk.empty() && chunk[0] == '^') {
          negated = true;
          chunk.remove_prefix(1);
        }
        bool matched = false;
        int nrange = 0;
        while (true) {
          if (!chunk.empty() && chunk[0] == ']' && nrange > 0) {
            chunk.remove_prefix(1);
            break;
          }
          char32_t lo, hi;
          if (!get_esc(chunk, lo)) return ChunkMatch::BadPattern;
          hi = lo;
          if (chunk[0] == '-') {
            chunk.remove_prefix(1);
            if (!get_esc(chunk, hi)) return ChunkMatch::BadPattern;
          }
          if (lo <= r && r <= hi) matched = true;
          nrange++;
        }
        if (matched == negated) failed = true;
        break;
      }
      case '?':
        if (!failed) {
          if (s[0] == '/') failed = true;
          s.remove_prefix(decode_rune(s).width);
        }
        chunk.remove_prefix(1);
        break;
      case '\\':
        chunk.remove_prefix(1);
        if (chunk.empty()) return ChunkMatch::BadPattern;
        [[fallthrough]];
      default:
        if (!failed) {
          if (chunk[0] != s[0]) failed = true;
          s.remove_prefix(1);
        }
        chunk.remove_prefix(1);
        break;
    }
  }
  return failed ? ChunkMatch::No : ChunkMatch::Yes;
}

}  // namespace

Result<bool> match(std::string_view pattern, std::string_view name) {
  while (!pattern.empty()) {
    const Chunk chunk = scan_chunk(pattern);
    if (chunk.star && chunk.text.empty()) {
      // A trailing star takes the rest of the name unless it holds a slash.
      return name.find('/') == std::string_view::npos;
    }
    std::string_view rest = name;
    const ChunkMatch m = match_chunk(chunk.text, rest);
    // The last chunk must use up the name; otherwise the star may still help.
    if (m == ChunkMatch::Yes && (rest.empty() || !pattern.empty())) {
      name = rest;
      continue;
    }
    if (m == ChunkMatch::BadPattern) return kErrBadPattern;
    bool advanced = false;
    if (chunk.star) {
      // Let the star take one more byte at a time, never a slash.
      for (std::size_t i = 0; i < name.size() && name[i] != '/'; i++) {
        std::string_view tail = name.substr(i + 1);
        const ChunkMatch mi = match_chunk(chunk.text, tail);
        if (mi == ChunkMatch::Yes) {
          if (pattern.empty() && !tail.empty()) continue;
          name = tail;
          advanced = true;
          break;
        }
        if (mi == ChunkMatch::BadPattern) return kErrBadPattern;
      }
    }
    if (advanced) continue;
    // No match; still report a malformed rest of the pattern.
    while (!pattern.empty()) {
      const Chunk c = scan_chunk(pattern);
      std::string_view empty;
      if (match_chunk(c.text, empty) == ChunkMatch::BadPattern) return kErrBadPattern;
    }
    return false;
  }
  return name.empty();
}

Result<std::string> abs(std::string_view p) {
  if (is_abs(p)) return clean(p);
  std::string cwd(4096, '\0');
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return Error::from_errno("getwd", errno);
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::strlen(cwd.c_str()));
  return join(cwd, p);
}

}  // namespace tarvo::base::path
