#include <string>

#include <fmt/format.h>

#include "internal/base/fs.h"
#include "internal/base/io.h"
#include "internal/base/path.h"
#include "internal/config/config.h"
#include "internal/config/decode.h"

namespace tarvo::config {
namespace {


}  // namespace

base::Result<Config> Load(const std::string& path) {
  auto text = base::read_file(path);
  if (!text) return base::Error::wrap(fmt::format("reading config {}", path), text.error());

  Config c = Default();
  if (auto st = DecodeYaml(*text, c); !st) {
    return base::Error::wrap(fmt::format("parsing config {}", path), st.error());
  }

  auto absolute = base::path::abs(path);
  c.source_path = absolute ? *absolute : path;

  // An entry replaces that repository's own declaration, so it is marked as
  // coming from here. A null entry stays and has no effect. Declarations
  // have no checks of their own yet; once the intent package gives them
  // some, a failing entry stops loading here with
  // "in config <path>, intent entry <quoted label>: <its error>".
  for (auto& [label, declaration] : c.intent) {
    if (declaration) declaration->source = "cluster-config";
  }

  if (auto st = c.Normalize(); !st) return base::Error::wrap(fmt::format("in config {}", path), st.error());
  return c;
}

}  // namespace tarvo::config
