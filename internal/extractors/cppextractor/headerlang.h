// The language of a plain header (".h") beyond the directory rule: C++ when
// its own text holds a construct only C++ has, at file or namespace scope
// (`namespace`, `class X`, `template <`, `public:`, `using namespace`), or
// when a file read as C++ includes it. A header that only guards plain C
// with `extern "C"` holds none of these and stays C.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvo::cppextractor {

// What one file's text says for the header languages.
struct headerEvidence {
  bool cppText = false;               // a C++-only construct begins a line
  std::vector<std::string> includes;  // the include texts, each after its style ('"' or '<')
};

// One pass over the text's lines; block comments are skipped.
headerEvidence readHeaderEvidence(std::string_view src);

// Makes "cpp" every plain header of parsed (their languages in langs, in
// the same order) whose text is C++ or that a file read as C++ includes. An
// include names a header by its path relative to the including file's
// directory (quoted includes), else by the one header whose path ends with
// the include text (an angle include needs a directory in it, so
// `<stdio.h>` never names a header of the repository). One level: a header
// made C++ by an include does not make the headers it includes C++.
void refineHeaderLanguages(const std::vector<std::string>& parsed, std::vector<std::string>& langs,
                           const std::vector<headerEvidence>& evidence);

}  // namespace tarvo::cppextractor
