/*
 * Runs embeddedFiles over a table of small source texts and compares the returned paths, order
 * included, with the expected list.
 */
#include "internal/orphans/embedded.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo::orphans {
namespace {

TEST(EmbeddedFiles, ThePlainLiteralsOfIncludeMacrosFromTheFilesDirectory) {
  struct Case {
    std::string what, path, text;
    std::vector<std::string> want;
  };
  // From src/bin/bat, three ".." segments reach exactly the root, so the first path is kept.
  // main.rs has no directory, so a single ".." already leaves the root and the result is empty.
  const std::vector<Case> cases = {
      {"bytes, up the tree", "src/bin/bat/main.rs",
       "const DATA: &[u8] = include_bytes!(\"../../../assets/theme_preview.rs\");\n", {"assets/theme_preview.rs"}},
      {"text, beside the file", "src/lib.rs", "static T: &str = include_str! ( \"tpl/page.html\" );\n",
       {"src/tpl/page.html"}},
      {"a path built at compile time", "src/lib.rs",
       "include_str!(concat!(env!(\"OUT_DIR\"), \"/gen.rs\"));\ninclude!(\"gen.rs\");\n", {}},
      {"a path that leaves the repository", "main.rs", "include_bytes!(\"../outside.rs\");\n", {}},
      {"another macro that ends so", "src/a.rs", "my_include_str!(\"x.rs\");\n", {}},
      {"no Rust", "src/a.py", "include_str!(\"x.rs\")\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(embeddedFiles(c.path, c.text), c.want) << c.what;
}

}  // namespace
}  // namespace tarvo::orphans
