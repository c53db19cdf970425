#include "internal/extractors/tsextractor/sfc_text.h"

#include <gtest/gtest.h>

namespace tarvo::tsextractor {
namespace {

TEST(SfcText, ReadsQuotedAttributeValuesAsWritten) {
  struct Case {
    std::string_view tag, name, want;
  };
  const Case cases[] = {
      {R"(<script setup lang="ts">)", "lang", "ts"},
      {R"(<SCRIPT LANG="TSX">)", "lang", "TSX"},          // the name ignores case, the value keeps it
      {R"(<script lang='tsx'>)", "lang", "tsx"},
      {R"(<script data-lang="x" lang="ts">)", "lang", "x"},  // no word boundary: the first occurrence wins
      {R"(<script lang="ts>)", "lang", ""},                 // unclosed, and no single-quoted one
      {R"(<script lang="ts lang='js'>)", "lang", "js"},     // an unclosed double quote falls through
      {R"(<script lang = "ts">)", "lang", ""},              // no spaces around "="
      {R"(<script lang="">)", "lang", ""},
      {"<script>", "lang", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(extractAttr(c.tag, c.name), c.want) << c.tag;
}

}  // namespace
}  // namespace tarvo::tsextractor
