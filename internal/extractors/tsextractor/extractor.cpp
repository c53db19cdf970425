/*
 * Keeps the client specs, whose fingerprint is the configuration key, and tells by path alone
 * which project files matter to extraction.
 */
#include "internal/extractors/tsextractor/extractor.h"

#include "internal/base/path.h"

namespace tarvo::tsextractor {

void TSExtractor::SetClientSpecs(const clientspec::SpecList& specs) { clients_ = specs; }

std::string TSExtractor::ConfigKey() { return clientspec::Fingerprint(clients_); }

bool TSExtractor::AffectsKey(std::string_view path) {
  const std::string base = base::path::base(path);
  if (base == "package.json" || base == "deno.json" || base == "deno.jsonc" || base == "import_map.json" ||
      base == "schema.prisma" || base == "angular.json" || base == "project.json") {
    return true;
  }
  if (base.starts_with("tsconfig") && base.ends_with(".json")) return true;
  // The slash before config refuses myconfig/importmap.rb but accepts web/config/importmap.rb.
  return path == "config/importmap.rb" || path.ends_with("/config/importmap.rb");
}

}  // namespace tarvo::tsextractor
