/*
 * Pins down the built-in configuration, what Normalize changes or refuses, and the switches and
 * vocabulary derived from a record. Each case begins with Default() and alters only the fields it
 * is about. List sizes and positions are checked as exact numbers, so adding or moving a default
 * glob, extractor or explainer needs a matching change here.
 */
#include <gtest/gtest.h>

#include "internal/config/config.h"

namespace tarvo::config {
namespace {

TEST(ConfigDefault, HoldsTheBuiltInLists) {
  Config c = Default();
  EXPECT_EQ(c.repo, ".");
  ASSERT_EQ(c.ignore.size(), 116u);
  EXPECT_EQ(c.ignore[4], "**/build/**");
  EXPECT_EQ(c.ignore[84], "**/build/**");  // the duplicate stays: the ignore hash counts it
  EXPECT_EQ(c.ignore[108], "**/*.bundle.js");
  EXPECT_EQ(c.ignore[109], "**/*.docc/**");
  EXPECT_EQ(c.ignore[110], "**/.claude/rules/**/tarvo.md");
  EXPECT_EQ(c.ignore[115], "**/.pi/extensions/**/tarvo.js");
  ASSERT_EQ(c.test_globs.size(), 56u);
  // The test globs sit inside the ignore list as one block: 56 entries from index 8 up to, but not
  // including, 64.
  EXPECT_EQ(std::vector<std::string>(c.ignore.begin() + 8, c.ignore.begin() + 64), c.test_globs);
  EXPECT_EQ(c.test_globs.front(), "**/*_test.go");
  EXPECT_EQ(c.test_globs.back(), "**/test_driver/**/*.dart");
  ASSERT_EQ(c.extractors.size(), 20u);
  EXPECT_EQ(c.extractors[11], "typescript");
  EXPECT_EQ(c.explainers, DefaultExplainers());
  EXPECT_EQ(c.explainers.size(), 22u);
  EXPECT_EQ(c.renderers, std::vector<std::string>{"llm_context"});
  EXPECT_EQ(c.output.dir, ".tarvo");
  EXPECT_EQ(c.output.max_context_tokens, 16000);
  EXPECT_TRUE(c.IncrementalEnabled());
}

TEST(ConfigDefault, InstallGlobsHaveTheirFixedForm) {
  // Both text and order are fixed. In the default ignore list the first of these globs stands at
  // index 110 and the last at 115, which ends the list of 116.
  EXPECT_EQ(InstallWrittenGlobs(),
            (std::vector<std::string>{"**/.claude/rules/**/tarvo.md", "**/.cursor/rules/**/tarvo.mdc",
                                      "**/.github/instructions/**/tarvo.instructions.md", "**/.opencode/**/tarvo.md",
                                      "**/.opencode/plugin/**/tarvo.js", "**/.pi/extensions/**/tarvo.js"}));
}

TEST(ConfigNormalize, DefaultsPassUnchangedAndASecondCallChangesNothing) {
  Config c = Default();
  ASSERT_TRUE(c.Normalize().ok());
  EXPECT_EQ(c.ignore, Default().ignore);

  c.output.dir = "./out/snap/";
  c.ignore = {"*.tmp"};
  ASSERT_TRUE(c.Normalize().ok());
  const auto once = c.ignore;
  ASSERT_TRUE(c.Normalize().ok());
  EXPECT_EQ(c.ignore, once);
  EXPECT_EQ(c.output.dir, "out/snap");
  // One own glob, two for the output directory and the six install globs make nine. The second
  // Normalize call found them present and added none.
  ASSERT_EQ(c.ignore.size(), 9u);
  EXPECT_EQ(c.ignore[1], "out/snap/**");
  EXPECT_EQ(c.ignore[2], "**/out/snap/**");
  EXPECT_EQ(c.ignore[3], "**/.claude/rules/**/tarvo.md");
}

TEST(ConfigNormalize, OutputDirMustNameASubdirectory) {
  struct Case {
    // An empty dir takes the default, and "a/../b" is cleaned to "b". "a/.." cleans to the
    // repository itself and is refused, with the message quoting the value as written.
    std::string dir, want_dir, want_error;
  } cases[] = {
      {"", ".tarvo", ""},
      {"a/../b", "b", ""},
      {"/abs", "",
       "output.dir \"/abs\" must be a path inside the repository, not an absolute one (it is joined to the "
       "repository path, so an absolute value would nest the whole path inside the repo)"},
      {".", "", "output.dir \".\" must name a subdirectory of the repository"},
      {"../up", "", "output.dir \"../up\" must name a subdirectory of the repository"},
      {"a/..", "", "output.dir \"a/..\" must name a subdirectory of the repository"},
  };
  for (const Case& c : cases) {
    // A new record for each case, because a failed Normalize may leave earlier changes in place.
    Config cfg = Default();
    cfg.output.dir = c.dir;
    auto st = cfg.Normalize();
    if (c.want_error.empty()) {
      ASSERT_TRUE(st.ok()) << c.dir << ": " << st.error().message();
      EXPECT_EQ(cfg.output.dir, c.want_dir);
    } else {
      ASSERT_FALSE(st.ok()) << c.dir;
      EXPECT_EQ(st.error().message(), c.want_error);
    }
  }
}

TEST(ConfigNormalize, TokensAndClientsAndAliases) {
  Config c = Default();
  c.output.max_context_tokens = 0;
  // The padded name and the alias TSX show that Config::Normalize also canonicalises the client
  // specs.
  c.clients = {{" billing ", " TSX ", {"Api"}, {{"get", 0, std::nullopt, std::nullopt, "", ""}}}};
  ASSERT_TRUE(c.Normalize().ok());
  EXPECT_EQ(c.output.max_context_tokens, 16000);
  EXPECT_EQ(c.clients[0].name, "billing");
  EXPECT_EQ(c.clients[0].language, "typescript");

  // Only 0 stands for the default of 16000; a negative limit is kept as given.
  c.output.max_context_tokens = -5;
  ASSERT_TRUE(c.Normalize().ok());
  EXPECT_EQ(c.output.max_context_tokens, -5);

  c.providers = {{"", {"p"}, "", "", {}}};
  auto bad_provider = c.Normalize();
  ASSERT_FALSE(bad_provider.ok());
  EXPECT_EQ(bad_provider.error().message(), "providers[0]: missing name");

  // Normalize returns its first failure, so the bad provider is removed to let the alias problem
  // be the one reported.
  c.providers.clear();
  c.service_aliases = {{"svc", ""}};
  auto bad_alias = c.Normalize();
  ASSERT_FALSE(bad_alias.ok());
  EXPECT_EQ(bad_alias.error().message(), "service_aliases: \"svc\" maps to an empty repository label");
}

TEST(ConfigEnabled, ExtractorsMatchExactlyOrByFormerName) {
  Config c = Default();
  // The list holds the former name csharp, which answers both for itself and for dotnet. Case
  // counts, so "Go" does not match "go".
  c.extractors = {"csharp", "go"};
  EXPECT_TRUE(c.IsExtractorEnabled("dotnet"));
  EXPECT_TRUE(c.IsExtractorEnabled("csharp"));
  EXPECT_TRUE(c.IsExtractorEnabled("go"));
  EXPECT_FALSE(c.IsExtractorEnabled("Go"));
  EXPECT_FALSE(c.IsExtractorEnabled("python"));
  // An empty list enables no extractor; it does not fall back to the defaults.
  c.extractors.clear();
  EXPECT_FALSE(c.IsExtractorEnabled("go"));
}

TEST(ConfigLinkingVocab, TakesTheServiceAliasesOnlyWhenThereAreAny) {
  Config c = Default();
  auto plain = c.LinkingVocab();
  ASSERT_TRUE(plain.ok());
  EXPECT_TRUE(plain->service_aliases.empty());

  c.service_aliases = {{"pay", "payments"}};
  auto aliased = c.LinkingVocab();
  ASSERT_TRUE(aliased.ok());
  EXPECT_EQ(aliased->service_aliases, c.service_aliases);
  // The aliases are part of the vocabulary's fingerprint, so configuring one changes it.
  EXPECT_NE(aliased->Fingerprint(), plain->Fingerprint());
}

}  // namespace
}  // namespace tarvo::config
