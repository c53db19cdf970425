// The file classes of the .NET extractor, by extension and ignoring case.
#include <string>

#include "internal/extractors/dotnetextractor/dotnet.h"

namespace tarvo::dotnetextractor {

namespace {

std::string classifyLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The lower-cased text from the last "." of the last segment on; empty when
// the segment has none.
std::string classifyExt(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return {};
  return classifyLower(base.substr(dot));
}

}  // namespace

bool isCSharpFile(std::string_view path) {
  return path.size() >= 3 && classifyLower(path.substr(path.size() - 3)) == ".cs";
}
bool isRazorComponent(std::string_view path) { return classifyExt(path) == ".razor"; }
bool isRazorView(std::string_view path) { return classifyExt(path) == ".cshtml"; }
bool isRazorFile(std::string_view path) { return isRazorComponent(path) || isRazorView(path); }
bool isXamlFile(std::string_view path) {
  std::string ext = classifyExt(path);
  return ext == ".xaml" || ext == ".axaml";
}
bool isVBFile(std::string_view path) { return classifyExt(path) == ".vb"; }
bool isFSharpFile(std::string_view path) {
  std::string ext = classifyExt(path);
  return ext == ".fs" || ext == ".fsi" || ext == ".fsx";
}

}  // namespace tarvo::dotnetextractor
