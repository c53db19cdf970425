/*
 * Scans Rust text by plain substring search, without parsing it, and turns the quoted argument of
 * each matching macro call into a path from the root. embeddedFiles cuts the literal out, and
 * embeddedJoin resolves it against the directory of the including file; an empty join means a
 * refused path, which is dropped. Results keep the order of the text, and a file embedded twice is
 * listed twice.
 */
#include "internal/orphans/embedded.h"

namespace tarvo::orphans {

namespace {

// The path joined to the directory, its "." and ".." segments applied;
// empty when it climbs out of the root or is absolute.
std::string embeddedJoin(std::string_view dir, std::string_view rel) {
  if (rel.empty() || rel.front() == '/') return {};
  std::vector<std::string_view> parts;
  // Both calls work on the same parts stack, so a ".." in rel can remove a directory that came
  // from dir: "src/bin/bat" with "../../../assets/x.rs" empties the stack and gives "assets/x.rs".
  const auto push = [&](std::string_view path) {
    while (!path.empty()) {
      const size_t slash = path.find('/');
      const std::string_view seg = path.substr(0, slash);
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
      if (seg.empty() || seg == ".") continue;
      if (seg == "..") {
        // Climbing above the root fails the whole join, even if later segments would lead back
        // down.
        if (parts.empty()) return false;
        parts.pop_back();
        continue;
      }
      parts.push_back(seg);
    }
    return true;
  };
  if (!push(dir) || !push(rel)) return {};
  std::string out;
  for (std::string_view seg : parts) {
    if (!out.empty()) out += '/';
    out += seg;
  }
  return out;
}

}  // namespace

std::vector<std::string> embeddedFiles(std::string_view path, std::string_view text) {
  std::vector<std::string> out;
  if (!path.ends_with(".rs")) return out;
  const size_t slash = path.rfind('/');
  const std::string_view dir = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  for (size_t at = text.find("include_"); at != std::string_view::npos; at = text.find("include_", at + 1)) {
    std::string_view rest = text.substr(at + 8);
    if (rest.starts_with("bytes!")) {
      rest.remove_prefix(6);
    } else if (rest.starts_with("str!")) {
      rest.remove_prefix(4);
    } else {
      continue;
    }
    // A name such as my_include_str! contains the searched text too; a lower-case letter or
    // underscore before the match rules it out.
    if (at > 0 && (text[at - 1] == '_' || (text[at - 1] >= 'a' && text[at - 1] <= 'z'))) continue;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (rest.empty() || (rest.front() != '(' && rest.front() != '[' && rest.front() != '{')) continue;
    rest.remove_prefix(1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\n')) rest.remove_prefix(1);
    // Only a plain literal names a file the repository holds; concat!
    // and env! build the path at compile time.
    if (!rest.starts_with('"')) continue;
    const size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) continue;
    const std::string_view literal = rest.substr(1, close - 1);
    // Escapes are not decoded. The search for the closing quote stops at an escaped quote as well,
    // and the backslash left at the end of such a cut literal rejects it here.
    if (literal.find('\\') != std::string_view::npos) continue;
    if (std::string joined = embeddedJoin(dir, literal); !joined.empty()) out.push_back(std::move(joined));
  }
  return out;
}

}  // namespace tarvo::orphans
