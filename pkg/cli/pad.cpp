/*
 * Pads by counting decoded code points, and compares before subtracting because width - chars is
 * unsigned and would wrap.
 */
#include "pkg/cli/pad.h"

#include "internal/base/utf8.h"

namespace tarvo::cli {

void append_padded(std::string& out, std::string_view s, std::size_t width) {
  out.append(s);
  std::size_t chars = 0;
  for (std::string_view rest = s; !rest.empty(); ++chars) rest.remove_prefix(base::decode_rune(rest).width);
  if (chars < width) out.append(width - chars, ' ');
}

}  // namespace tarvo::cli
