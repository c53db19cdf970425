// Service-provider files: the implementations a META-INF/services file or a
// Dubbo extension file names become "calls" references from the file to
// the repository's classes.
#include <string>
#include <string_view>
#include <utility>

#include "internal/base/utf8.h"
#include "internal/extractors/javaextractor/crossfile.h"
#include "internal/factpath/factpath.h"

namespace tarvo::javaextractor {

namespace {

// A service file lists class names; anything larger is no service file.
constexpr size_t kSPIFileLimit = 16u << 20;

}  // namespace

bool spiServiceFile(std::string_view path) {
  return path.find("META-INF/services/") != std::string_view::npos ||
         path.find("META-INF/dubbo/") != std::string_view::npos;
}

FactVec extractSPIRefs(std::string_view root, const std::vector<std::string>& files, const HashMap& fqnIndex) {
  FactVec out;
  for (const std::string& path : files) {
    if (!spiServiceFile(path)) continue;
    auto content = factpath::ReadInRootAtMost(root, path, kSPIFileLimit);
    if (!content.ok()) continue;
    facts::Fact f;
    HashSet seen;
    std::string_view rest = *content;
    for (;;) {
      const size_t nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      line = line.substr(0, line.find('#'));
      line = base::trim_space(line);
      if (const size_t eq = line.find('='); eq != std::string_view::npos) line = base::trim_space(line.substr(eq + 1));
      if (!line.empty()) {
        auto it = fqnIndex.find(line);
        if (it != fqnIndex.end() && seen.insert(it->second).second) f.AddRelation("calls", it->second);
      }
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
    if (f.Rels().empty()) continue;
    f.kind = "file_ref";
    f.name = path;
    f.file = path;
    f.line = 1;
    f.SetProp("language", "java");
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace tarvo::javaextractor
