/*
 * Checks the Input view on small hand-made fact lists: label merging, language choice, module
 * indexes and the caching of source reads. Each test builds its facts first and keeps them in a
 * local vector, since the view holds only a reference to them. Expected lists are compared in
 * order, so the sorting is tested along with the contents.
 */
#include "internal/linkers/crossrepo/input.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarvo::crossrepo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The file is derived from the name, so facts with different names have different source cache
// keys.
facts::Fact F(std::string_view repo, std::string_view kind, std::string_view name = "x",
              std::vector<std::pair<std::string, std::string>> props = {}) {
  facts::Fact f;
  f.kind = kind;
  f.name = name;
  f.file = std::string(name) + ".ts";
  f.repo = repo;
  for (auto& [k, v] : props) f.SetProp(k, base::Str(v));
  return f;
}

TEST(SignalInput, MergesLabelsByNormalisedFormAndTheLaterLabelWins) {
  std::vector<facts::Fact> facts = {F("Shop-API", "module"), F("", "module"), F("billing", "module"),
                                    F("shop_api", "symbol")};
  Input in(facts, {});
  // Four facts give two repositories: the unlabelled one adds none, and the two shop spellings
  // merge into the later one.
  EXPECT_THAT(in.Repos(), ElementsAre("billing", "shop_api"));
  EXPECT_EQ(in.ResolveRepo("  SHOP-API \t"), std::make_pair(std::string("shop_api"), true));
  EXPECT_EQ(in.ResolveRepo("Billing__"), std::make_pair(std::string("billing"), true));
  EXPECT_FALSE(in.ResolveRepo("orders").second);
  EXPECT_FALSE(in.HasSource());
  EXPECT_FALSE(in.ReadSource(facts[0]).second);
}

TEST(SignalInput, PrimaryLanguageIsTheMostFrequentWithTiesToTheSmallerName) {
  std::vector<facts::Fact> facts;
  for (int i = 0; i < 10; ++i) {
    facts.push_back(F("a", "symbol", "s", {{"language", "typescript"}}));
    facts.push_back(F("a", "symbol", "s", {{"language", "javascript"}}));
    // Repository "b" gets three "ruby" and seven "go", while "a" has a tie of ten each, which goes
    // to the smaller name.
    facts.push_back(F("b", "symbol", "s", {{"language", i < 3 ? "ruby" : "go"}}));
  }
  facts.push_back(F("c", "module"));
  Input in(facts, {});
  EXPECT_EQ(in.PrimaryLanguage("a"), "javascript");
  EXPECT_EQ(in.PrimaryLanguage("b"), "go");
  EXPECT_EQ(in.PrimaryLanguage("c"), "");
  EXPECT_EQ(in.PrimaryLanguage("unknown"), "");
}

TEST(SignalInput, ModuleIndexesGiveTopDirsScopesAndLongestFirstNames) {
  std::vector<facts::Fact> facts = {
      F("web", "module", "src"), F("web", "module", "src/app", {{"package_name", "@acme/web"}}),
      F("web", "module", "lib", {{"package_name", "@Acme-Corp"}}), F("web", "module", "Shared_Kit/x"),
      F("web", "symbol", "notamodule/y", {{"package_name", "@other/z"}}),
      F("api", "module", "cmd", {{"package_name", "@/broken"}}),
  };
  Input in(facts, {});
  // The lengths are 12, 7, 3 and 3; byte order settles the tie between "lib" and "src". The symbol
  // fact is left out of the indexes.
  EXPECT_THAT(in.ModuleNames("web"), ElementsAre("Shared_Kit/x", "src/app", "lib", "src"));
  EXPECT_THAT(in.TopDirs("web"), ElementsAre("lib", "sharedkit", "src"));
  EXPECT_THAT(in.OwnScopes("web"), ElementsAre("acme", "acmecorp"));
  // The scope between "@" and "/" is empty here, so no entry is made for "api".
  EXPECT_THAT(in.OwnScopes("api"), IsEmpty());
  EXPECT_THAT(in.ModuleNames("nope"), IsEmpty());
  EXPECT_THAT(in.TopDirs("nope"), IsEmpty());
}

TEST(SignalInput, ReadSourceAsksTheReaderOncePerFile) {
  int calls = 0;
  SourceReader reader = [&](const facts::Fact& f) -> std::pair<std::string, bool> {
    ++calls;
    if (f.file == "found.ts") return {"text", true};
    return {"", false};
  };
  std::vector<facts::Fact> facts = {F("a", "module", "found"), F("b", "module", "missing")};
  Input in(facts, reader);
  EXPECT_TRUE(in.HasSource());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(in.ReadSource(facts[0]), std::make_pair(std::string("text"), true));
    EXPECT_FALSE(in.ReadSource(facts[1]).second);
  }
  // Four reads over two files reach the reader twice: the hit and the miss are both remembered.
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace tarvo::crossrepo
