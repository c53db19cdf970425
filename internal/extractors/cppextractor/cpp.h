// The C and C++ extractor: classes, structs, unions, enums, type aliases,
// functions, methods, prototypes and variables with their includes, and
// one module fact per directory, from a repository's C and C++ sources and
// headers. A ".h" header is parsed as C++ when its directory holds C++, when
// a C++ file includes it or when its text holds what only C++ has.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/str.h"
#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::cppextractor {

// The lower-cased extension is ".c".
bool isCFile(std::string_view path);
// The extension is ".C", or a C++ source or header extension in any case.
bool isUnambiguousCppExt(std::string_view path);
bool isHeaderExt(std::string_view path);
// The lower-cased extension is ".h".
bool isPlainHeader(std::string_view path);

// Directory (slash path, "." for the root) to "cpp", for the directories
// whose plain headers are C++; a missing directory means C.
using headerLangIndex = std::unordered_map<std::string, std::string, base::StrHash, base::StrEq>;
headerLangIndex buildHeaderLangIndex(const plugin::FileList& files);
// "c", "cpp", or "" for a file that is not parsed, by extension and
// directory alone; the text of a plain header may still make it C++
// (headerlang.h).
std::string parsedLanguage(std::string_view path, const headerLangIndex& index);
// The language each file of the list is parsed in ("" for a file that is
// not parsed), its text's clues read as an extraction reads them.
std::vector<std::string> fileLanguages(std::string_view root, const plugin::FileList& files);

// Stateless: one value serves every run.
class CppExtractor : public plugin::Extractor, public plugin::FileListDetector, public plugin::FileOwner {
 public:
  std::string Name() override { return "cpp"; }
  base::Result<bool> Detect(std::string_view root) override;
  // A C or C++ source, or a header together with a build file, outside
  // build output directories.
  base::Result<bool> DetectFiles(std::string_view root, const plugin::FileList& files) override;
  bool OwnsFile(std::string_view path) override;
  base::Result<plugin::FactList> Extract(const base::Context& ctx, std::string_view root,
                                         const plugin::FileList& files) override;
};

}  // namespace tarvo::cppextractor
