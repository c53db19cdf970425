// The language of a ".h" header. Its directory's rule alone reads the public
// headers of a library laid out as include/<lib>/*.h beside src/*.cc as C;
// so a header is also C++ when its own text holds a construct only C++ has,
// or when a file read as C++ includes it. A header that declares C linkage
// (extern "C") and holds nothing only C++ has stays C.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/cppextractor/includes.h"

namespace tarvo::cppextractor {

struct includeClue {
  std::string text;  // between the quotes or angle brackets
  bool angle = false;
  bool cLinkage = false;  // inside an extern "C" { } block
};

// What the language decision reads in one file's text.
struct languageClues {
  std::vector<includeClue> includes;
  // A construct only C++ has at file or namespace scope (a namespace, a
  // class head, a template, a using declaration, an access label, an
  // extern "C++" block, a standard header without extension), outside a
  // section that only a C++ compiler reads (#ifdef __cplusplus).
  bool cppOnly = false;
  bool cLinkage = false;  // an extern "C" anywhere
};

// One pass over the bytes that skips comments and string, character and raw
// string literals; lookahead is bounded, so the scan is linear.
languageClues scanLanguageClues(std::string_view src);

// The languages of the parsed files, given the language each has by its
// extension and directory (parsedLanguage) and the clues of its text: a plain
// header read as C becomes "cpp" when its clues say cppOnly, or when a file
// read as C++ (transitively) includes it outside an extern "C" block and the
// header itself declares no C linkage. Includes are resolved only through
// the header index of the file list.
std::vector<std::string> settleLanguages(const std::vector<std::string>& parsed, std::vector<std::string> langs,
                                         const std::vector<languageClues>& clues, const headerPathIndex& headers);

}  // namespace tarvo::cppextractor
