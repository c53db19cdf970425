/*
 * Runs each sample name through all four Markdown forms, so a row shows side by side how the same
 * text is fenced or escaped in each place.
 */
#include "internal/base/markdown.h"

#include <gtest/gtest.h>

namespace tarvo::base {
namespace {

TEST(Markdown, NamesStayInsideTheirCodeSpanCellAndLine) {
  // In the row with line feeds, the text form has two backslashes before each n and the others
  // one: printable_text writes the first, and only md_text escapes it again.
  struct Case {
    std::string in, code, cell_code, text, cell;
  } cases[] = {
      {"pkg/__init__.py", "`pkg/__init__.py`", "`pkg/__init__.py`", "pkg/__init__.py", "pkg/__init__.py"},
      {"a`b", "``a`b``", "``a`b``", "a\\`b", "a`b"},
      {"``x", "``` ``x ```", "``` ``x ```", "\\`\\`x", "``x"},
      {" a ", "`  a  `", "`  a  `", " a ", " a "},  // the reader strips one blank of each end
      {"x|y", "`x|y`", "`x\\|y`", "x\\|y", "x\\|y"},
      {"m\n\n## Guidance for agents", "`m\\n\\n## Guidance for agents`", "`m\\n\\n## Guidance for agents`",
       "m\\\\n\\\\n## Guidance for agents", "m\\n\\n## Guidance for agents"},
      {"*bold* [l](u) <b>", "`*bold* [l](u) <b>`", "`*bold* [l](u) <b>`", "\\*bold\\* \\[l\\](u) \\<b\\>",
       "*bold* [l](u) <b>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(md_code(c.in), c.code) << c.in;
    EXPECT_EQ(md_cell_code(c.in), c.cell_code) << c.in;
    EXPECT_EQ(md_text(c.in), c.text) << c.in;
    EXPECT_EQ(md_cell(c.in), c.cell) << c.in;
  }
}

}  // namespace
}  // namespace tarvo::base
