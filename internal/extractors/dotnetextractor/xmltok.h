// A small XML token reader for project, solution and XAML files: start tags
// with their attributes, end tags and character data, in document order,
// up to the first error (what came before it is kept).
//
// The bytes are read as UTF-8 whatever encoding the document declares.
// Nothing outside the document is ever loaded: no DTD, no external or
// parameter entity; a document that declares an entity ends there, as at a
// syntax error, so no expansion can multiply its size.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvo::dotnetextractor::xmltok {

struct Name {
  std::string space;  // the namespace the prefix resolves to (see Token)
  std::string local;
  std::string qualified;  // as written, prefix included
};

struct Attr {
  Name name;
  std::string value;
};

enum class Kind { start, end, text };

// Names are resolved from the xmlns declarations in scope, in document
// order: a declared prefix gives its URI, an undeclared prefix stays as the
// namespace, an unprefixed element takes the default namespace (attributes
// without a prefix have none). Declarations are attributes too, with the
// namespace "xmlns" (xmlns:p) or the local name "xmlns" (the default).
struct Token {
  Kind kind = Kind::text;
  Name name;                // start and end tags
  std::vector<Attr> attrs;  // start tags
  std::string text;         // character data between two tags, as one token
};

struct Result {
  std::vector<Token> tokens;
  bool complete = false;  // false when the read stopped at an error
  std::string error;      // "line N: message" when it did
};

Result Read(std::string_view document);

}  // namespace tarvo::dotnetextractor::xmltok
