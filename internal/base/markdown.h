// Outside text (the names of files, directories, modules and symbols) where
// a Markdown document puts it: in a code span, in a table cell, as plain
// text. Every form is printable_text first (format.h), so a name never
// starts a line, a heading or a list of its own, and is valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::base {

// A code span that shows text as it is: between runs of backticks one
// longer than the longest run inside it, with a blank inside each end when
// the text begins or ends with a backtick or a blank (which the reader
// strips again). So `a`b` is written ``a`b``.
std::string md_code(std::string_view text);
// md_code for a table cell: "|" written as "\|", which tables read as a
// bar inside the cell, code spans included.
std::string md_cell_code(std::string_view text);
// Plain text with the characters that could open a code span, a link, an
// HTML tag, emphasis by stars or a table cell (\ ` * [ ] < > |) escaped by
// a backslash. Underscores stay, so the many names written with them
// (__init__.py) read as they are.
std::string md_text(std::string_view text);
// Plain text for a table cell: printable_text with "|" written as "\|".
std::string md_cell(std::string_view text);

}  // namespace tarvo::base
