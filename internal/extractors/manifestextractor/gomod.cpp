// go.mod: the direct requirements, each pinned by its own written version.
#include "internal/extractors/manifestextractor/manifest.h"

namespace tarvo::manifestextractor {

DepList readGoMod(readCtx& ctx, std::string_view manifest) {
  DepList out;
  bool inBlock = false;
  for (const auto& raw : lines(ctx.read(manifest))) {
    std::string_view line = trimSpace(raw);
    std::string_view req;
    if (inBlock) {
      if (line == ")") {
        inBlock = false;
        continue;
      }
      req = line;
    } else if (line == "require (") {
      inBlock = true;
      continue;
    } else if (line.starts_with("require ")) {
      req = trimSpace(line.substr(8));
    } else {
      continue;
    }
    // The test for "// indirect" has to run before the next line cuts comments off: "a.b/c v1.0.0
    // // indirect" is dropped here, while "a.b/c v1.0.0 // note" goes on and gives v1.0.0.
    if (req.empty() || req.starts_with("//") || req.find("// indirect") != std::string_view::npos) continue;
    if (auto c = req.find("//"); c != std::string_view::npos) req = trimSpace(req.substr(0, c));
    auto sp = req.find(' ');
    // A name without a version gives no entry.
    if (sp == std::string_view::npos) continue;
    pkgDep d;
    d.Name = std::string(req.substr(0, sp));
    d.Ecosystem = "go";
    d.Constraint = std::string(trimSpace(req.substr(sp + 1)));
    // The written version counts as resolved, so no lock file is looked up for go.mod.
    d.Resolved = d.Constraint;
    d.Manifest = std::string(manifest);
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace tarvo::manifestextractor
