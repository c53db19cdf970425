// What a snapshot does with minified code and binary content in every
// language a code extractor reads: the file is left out with one log line
// naming it, its extractor's coverage fact counts it, and the hand-written
// files beside it (one of them carrying a long literal among ordinary lines)
// are read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/tarvo/e2e_util.h"
#include "internal/engine/testutil.h"
#include "internal/extractors/sourceguard/testing.h"
#include "internal/facts/store.h"

namespace tarvo::cmd {
namespace {

using ::testing::HasSubstr;

struct Minified {
  const char* language;  // the coverage fact's language
  const char* tag;       // the extractor's log prefix
  const char* ext;
  const char* unit;      // one definition, repeated on a single line
};

const std::vector<Minified>& minifiedCases() {
  static const std::vector<Minified> cases = {
      {"cpp", "cpp", "cpp", "int f(){return 1;}"},
      {"dart", "dart", "dart", "int f()=>1;"},
      {"dotnet", "dotnet", "cs", "class A{int F(){return 1;}}"},
      {"go", "go", "go", "func f()int{return 1};"},
      {"java", "java", "java", "class A{int f(){return 1;}}"},
      {"kotlin", "kotlin", "kt", "fun f()=1;"},
      {"php", "php", "php", "function f(){return 1;}"},
      {"python", "python", "py", "x=f(1);"},
      {"ruby", "ruby", "rb", "def f;1;end;"},
      {"rust", "rust", "rs", "fn f()->i32{1}"},
      {"scala", "scala", "scala", "object A{def f()=1};"},
      {"swift", "swift", "swift", "func f()->Int{return 1};"},
      {"typescript", "ts", "ts", "function f(){return 1};"},
  };
  return cases;
}

// A unit repeated on one line up to some 40 KB, past any line people write
// and larger than a hand-written file with a long literal.
std::string oneLongLine(const std::string& prefix, const std::string& unit) {
  std::string s = prefix;
  while (s.size() < 40'000) s += unit;
  return s + "\n";
}

TEST(SourceGuardEndToEnd, MinifiedFilesAreLeftOutByNameAndCountedWhileHandWrittenOnesAreRead) {
  engine::testing::TempDir t;
  const std::string repo = t.Mkdir("repo");
  for (const Minified& m : minifiedCases()) {
    const std::string prefix = std::string(m.ext) == "php" ? "<?php " : std::string(m.ext) == "go" ? "package m;" : "";
    t.Write("repo/" + std::string(m.language) + "/min." + m.ext, oneLongLine(prefix, m.unit));
    t.Write("repo/" + std::string(m.language) + "/noise." + m.ext, sourceguard::testing::NoiseBytes(200'000, true, 1000));
    t.Write("repo/" + std::string(m.language) + "/noise2." + m.ext, sourceguard::testing::NoiseBytes(200'000, false, 1000));
  }
  // Hand-written Python whose one long line (a table) holds a third of its
  // bytes: read, not taken for minified code.
  std::string handwritten = "TABLE = [" + std::string(20'500, '1') + "]\n";
  for (int i = 0; handwritten.size() < 60'000; ++i) {
    handwritten += "def handwritten_" + std::to_string(i) + "():\n    return TABLE[" + std::to_string(i) + "]\n\n";
  }
  t.Write("repo/python/table.py", handwritten);

  const e2e::Generated run = e2e::Generate(repo, t.path() + "/home");
  ASSERT_EQ(run.exit_code, 0) << run.log;
  facts::Store store;
  ASSERT_TRUE(store.ReadJSONLFile(repo + "/.tarvo/facts.jsonl").ok());

  for (const Minified& m : minifiedCases()) {
    SCOPED_TRACE(m.language);
    const std::string file = std::string(m.language) + "/min." + m.ext;
    const std::string dir = std::string(m.language) + "/";
    const std::string tag = "[" + std::string(m.tag) + "-extractor] ";
    EXPECT_THAT(run.log, HasSubstr(tag + "skipping minified/bundled file " + file));
    EXPECT_THAT(run.log, HasSubstr(tag + "skipping binary file " + dir + "noise." + m.ext));
    EXPECT_THAT(run.log, HasSubstr(tag + "skipping binary file " + dir + "noise2." + m.ext));
    const std::vector<facts::Fact> coverage = e2e::FactsOf(store, "extraction", std::string(m.language) + ":source_files");
    ASSERT_EQ(coverage.size(), 1u);
    EXPECT_EQ(coverage[0].PropString("unresolved_macros"), "binary=2,long_line=1");
    int facts_of_files = 0;
    for (const facts::Fact& f : store.All()) {
      facts_of_files += f.kind != "extraction" && (f.file == file || f.file.view().starts_with(dir + "noise"));
    }
    EXPECT_EQ(facts_of_files, 0);
  }
  EXPECT_THAT(run.log, ::testing::Not(HasSubstr("table.py")));
  int table_symbols = 0;
  for (const facts::Fact& f : store.ByKind("symbol")) table_symbols += f.file == "python/table.py";
  EXPECT_GT(table_symbols, 100) << "the hand-written file with a long table is read";
}

}  // namespace
}  // namespace tarvo::cmd
