// A source file that the code embeds as data is no code: Rust's
// include_bytes! and include_str! hand a file's bytes to the program (a
// sample to highlight, a template), so what the file declares is text that
// another file reads, and no candidate.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvo::orphans {

// The repository paths the file at path (relative to the root) embeds, read
// from its text: each include_bytes!/include_str! of a string literal,
// resolved against the file's directory. A path that leaves the root is
// left out.
std::vector<std::string> embeddedFiles(std::string_view path, std::string_view text);

}  // namespace tarvo::orphans
