// Binary content for the tests of every reader the source guard stands in
// front of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvo::sourceguard::testing {

// n bytes of noise from a fixed linear congruential sequence (the same on
// every machine), with or without NUL bytes; without them most bytes are
// still not valid UTF-8 or control characters. With line > 0 the noise is
// cut into lines of that many bytes, so no line guard takes it for long ones.
inline std::string NoiseBytes(size_t n, bool nul, size_t line = 0) {
  std::string out(n, '\0');
  uint32_t x = 97;
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 23);
    if (!nul && c == '\0') c = '\x01';
    if (line > 0 && c == '\n') c = ' ';
  }
  for (size_t at = line; line > 0 && at < n; at += line) out[at] = '\n';
  return out;
}

}  // namespace tarvo::sourceguard::testing
