#include <string>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/fs.h"
#include "internal/base/io.h"
#include "internal/base/path.h"
#include "internal/config/config.h"
#include "internal/config/decode.h"

namespace tarvo::config {

base::Result<Config> Load(const std::string& path) {
  auto text = base::read_file(path);
  if (!text) return base::Error::wrap(fmt::format("reading config {}", path), text.error());

  // Messages about the file's content name it absolutely: the default file
  // is looked for under a relative name, which says little in a log.
  auto absolute = base::path::abs(path);
  const std::string shown = absolute ? *absolute : path;

  Config c = Default();
  if (auto st = DecodeYaml(*text, c); !st) {
    return base::Error::wrap(fmt::format("parsing config {}", shown), st.error());
  }
  c.source_path = shown;

  // An entry replaces that repository's own declaration wholesale, so it is
  // checked here, before any run can use it. A null entry stays and has no
  // effect.
  for (auto& [label, declaration] : c.intent) {
    if (!declaration) continue;
    declaration->source = "cluster-config";
    declaration->Normalize();
    if (auto st = declaration->Validate(); !st) {
      return base::Error::wrap(fmt::format("in config {}, intent entry {}", shown, base::quote(label)), st.error());
    }
  }

  if (auto st = c.Normalize(); !st) return base::Error::wrap(fmt::format("in config {}", shown), st.error());
  return c;
}

}  // namespace tarvo::config
