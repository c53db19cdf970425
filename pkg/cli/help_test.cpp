/*
 * Checks the help text by rendering models into a string. One test compares the complete default
 * help with a golden file, another uses a different program name to tell placeholders from fixed
 * words, and a table of small models pins the layout. The last replaces the string sink with one
 * that counts writes.
 */
#include "pkg/cli/help.h"

#include <string>

#include <gtest/gtest.h>

#include "internal/base/golden_test.h"

namespace tarvo::cli {
namespace {

std::string Render(const HelpSpec& spec) {
  std::string out;
  base::StringSink sink(out);
  RenderHelp(sink, spec);
  return out;
}

TEST(RenderHelp, DefaultHelpMatchesGolden) {
  // The empty build output makes output() fall back to "tarvo". A change to any printed default
  // text also needs a new golden file.
  base::testing::ExpectGoldenFile(std::string(TARVO_TESTDATA) + "/help.golden",
                                  Render(DefaultHelp("tarvo", "./cmd/tarvo", "TARVO_VERSION", "", "0.4.29")));
}

TEST(DefaultHelp, ProgramNameReplacesPlaceholdersButNotFixedWords) {
  // The name must differ from tarvo, or a replaced placeholder would look the same as a fixed
  // word. The separate output name "acme-bin" takes the other branch of output().
  const std::string text = Render(DefaultHelp("acme", "./cmd/acme", "ACME_VERSION", "acme-bin", "1.0"));
  for (const char* want : {
           "acme — MCP server for architectural snapshots\n",
           "\n  acme install [--hooks] [--global] [--targets=…] [repo_path]\n",
           "  install             Write acme's instructions into the files your coding\n",
           "\"acme check --help\" for the flags.\n",
           "Run \"acme impact --help\" for the flags.\n",
           "  # Start MCP server with default config\n  acme\n",
           "    1.  acme baseline pin /path/to/repo     # freeze",
           "\"acme doctor\" reports it and \"acme upgrade\"\n",
           "          \"command\": \"acme\",\n",
           "-DACME_VERSION=0.1.0 -DTARVO_OUTPUT_NAME=acme-bin && cmake --build build --target cmd/acme/all\n",
           // The product word inside file names, directories and variables stays.
           "        \"tarvo\": {\n",
           "(.tarvo/baseline)",
           "tarvo-intent.yaml",
           "(from ~/.tarvo/usage/)",
           "# Tell your agents tarvo is here (instructions only)\n",
           "TARVO_NO_PROMPTS=1",
       }) {
    EXPECT_NE(text.find(want), std::string::npos) << want;
  }
}

TEST(RenderHelp, LaysOutTablesAndLeavesOutEmptyParts) {
  struct Case {
    const char* name;
    HelpSpec spec;
    std::string want;
  };
  const std::string head = "x — tag\n\nsum\n";
  // Fills the parts RenderHelp prints unconditionally, then lets each case add just what it tests,
  // so head is the prefix of every expected text.
  auto spec = [](auto edit) {
    HelpSpec s;
    s.binary.name = "x";
    s.tagline = "tag";
    s.summary = "sum";
    edit(s);
    return s;
  };
  const Case cases[] = {
      {"nothing but the head", spec([](HelpSpec&) {}), head},
      {"usage and config path",
       spec([](HelpSpec& s) {
         s.usage = {"x a", "x b"};
         s.config_path = "cfg\n  more";
       }),
       head + "\nUSAGE\n  x a\n  x b\n\nCONFIG_PATH\n  cfg\n  more\n"},
      {"flag widths: shorter, exactly 20, longer, non-ASCII",
       spec([](HelpSpec& s) {
         // The lengths are 19, 20, 22 and 7 characters, giving 1, 0, 0 and 13 blanks. The ï takes
         // two bytes in UTF-8, so padding by bytes would give 12 and fail.
         s.flags = {{"--nineteen-chars-xx", "A"},
                    {"--exactly-twenty-chr", "B"},
                    {"--twenty-two-chars-xyz", "C"},
                    {"--naïve", "D"}};
       }),
       head +
           "\nFLAGS\n"
           "  --nineteen-chars-xx A\n"
           "  --exactly-twenty-chrB\n"
           "  --twenty-two-chars-xyzC\n"
           "  --naïve             D\n"},
      {"continuation lines start at column 23, blanks of their own kept",
       spec([](HelpSpec& s) {
         // The second line keeps its own two blanks after the 22 of the indent. The empty
         // description still gets a row, including the padding after its flag.
         s.commands = {{"run", "first\n  indented\nlast"}, {"empty", ""}};
         s.flags = {{"-v", "one"}};
       }),
       head +
           "\nCOMMANDS\n"
           "  run                 first\n"
           "                        indented\n"
           "                      last\n"
           "  empty               \n"
           "\nFLAGS\n"
           "  -v                  one\n"},
      {"examples are separated by empty lines; sections follow",
       spec([](HelpSpec& s) {
         s.examples = {{"first", "x a"}, {"second", "x b"}};
         s.sections = {{"ONE", "  body\n"}, {"TWO", "  two\n\n  lines\n"}};
       }),
       head + "\nEXAMPLES\n  # first\n  x a\n\n  # second\n  x b\n\nONE\n  body\n\nTWO\n  two\n\n  lines\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.spec), c.want) << c.name;
}

TEST(RenderHelp, WritesTheWholeTextInOneWrite) {
  // Counts calls, not bytes, and reports success each time.
  struct CountingSink : base::ByteSink {
    int writes = 0;
    base::Result<void> Write(std::string_view) override {
      ++writes;
      return {};
    }
  } sink;
  RenderHelp(sink, DefaultHelp("tarvo", "./cmd/tarvo", "TARVO_VERSION", "", "0.4.29"));
  EXPECT_EQ(sink.writes, 1);
}

}  // namespace
}  // namespace tarvo::cli
