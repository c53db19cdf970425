/*
 * Checks the string-level half of the Markdown extractor on literals, with no disk involved. The
 * first tests pin the helpers one by one: slugs, link targets, front matter and link resolution.
 * The later ones run documentFacts over whole documents held in strings and check its facts, their
 * relations and order, and the link counters it fills. A scope built from a plain list of names
 * stands for the repository, so a link resolves only if its path follows from that list.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/mdintent/mdintent.h"

namespace tarvo::mdintent {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Case by case: letters are lowered, dots and brackets dropped, underscores and hyphens kept, and
// outer blanks trimmed. Each inner space becomes its own hyphen, so two spaces give "a--b".
// Accented letters are dropped rather than transliterated, and a title with nothing left falls
// back to "section".
TEST(Slugs, SlugOfTitles) {
  struct Case {
    const char* title;
    const char* slug;
  } cases[] = {
      {"Getting Started", "getting-started"},
      {"Using C", "using-c"},
      {"API v2.0 (beta)", "api-v20-beta"},
      {"  snake_case and-dash  ", "snake_case-and-dash"},
      {"a  b", "a--b"},
      {"!!! ???", "section"},
      {"Über café", "ber-caf"},
      {"\xE2\x84\xAA" "elvin", "kelvin"},  // the Kelvin sign lowers to "k"
  };
  for (const Case& c : cases) EXPECT_EQ(slugOf(c.title), c.slug) << c.title;
}

// A repeat never takes a name an earlier heading already holds, whether that
// name was its own title's slug or an earlier repeat's suffix.
TEST(Slugs, UniqueSlugNeverHandsOutANameTwice) {
  // In the first case the second "setup" takes "setup-1", so the heading whose own slug is
  // "setup-1" has to move on to "setup-1-1". In the second, "setup-1" is taken from the start, so
  // the repeats of "setup" go straight to "setup-2" and "setup-3".
  struct Case {
    std::vector<std::string> slugs;
    std::vector<std::string> want;
  } cases[] = {
      {{"setup", "setup", "setup-1"}, {"setup", "setup-1", "setup-1-1"}},
      {{"setup-1", "setup", "setup", "setup"}, {"setup-1", "setup", "setup-2", "setup-3"}},
      {{"a", "a", "a"}, {"a", "a-1", "a-2"}},
  };
  for (const Case& c : cases) {
    // SlugCounts remembers what it handed out, so each case needs a fresh one, just as each
    // document does.
    SlugCounts counts;
    std::vector<std::string> got;
    for (const std::string& s : c.slugs) got.push_back(counts.uniqueSlug(s));
    EXPECT_EQ(got, c.want);
  }
}

TEST(LinkTargets, InlineLinksThenPathLikeCodeSpans) {
  // The code span stands first in the line but comes last in the result, because inline links are
  // gathered before spans. The quoted title is cut from its target. A span without a slash, or
  // with a glob or braces, is not taken for a path.
  EXPECT_THAT(linkTargets("see `src/a.go` and [x](docs/b.md \"Title\") [y](c.md) `word` `a/*.go` `{x}/y`"),
              ElementsAre("docs/b.md", "c.md", "src/a.go"));
  // A target containing a space is no link, while an empty link text does no harm. Spans with "$"
  // or angle brackets are placeholders, not paths.
  EXPECT_THAT(linkTargets("[x](has space.md) [](empty-text.md) `$HOME/x` `<a>/b`"), ElementsAre("empty-text.md"));
}

TEST(Frontmatter, SkipsOnlyAClosedBlock) {
  // The block covers indexes 0 to 2, so reading resumes at 3.
  EXPECT_EQ(stripFrontmatter({"---", "a: 1", "---", "# T"}), 3u);
  // Blanks and a carriage return around the markers are tolerated.
  EXPECT_EQ(stripFrontmatter({"--- \r", "a: 1", " ---", "# T"}), 3u);
  // Without a closing marker the result is 0, so the whole text is read as body.
  EXPECT_EQ(stripFrontmatter({"---", "a: 1", "# T"}), 0u);
  // The opening marker counts only on the very first line.
  EXPECT_EQ(stripFrontmatter({"# T", "---", "---"}), 0u);
}

TEST(ResolveLink, TargetsCauses) {
  // The last name is deliberately untidy: it has to be cleaned to "x/y.txt" for the case below
  // that links to it. The directories come in through their files, which is how "src/app" can be a
  // target.
  const Scope scope = newInScope({"README.md", "docs/guide.md", "docs/setup.md", "src/app/main.go", "./x//y.txt"});
  // At most one of path and cause is set. Both stay empty for a target that is only a fragment or
  // a query, which is neither resolved nor unresolved.
  struct Case {
    const char* doc;
    const char* target;
    const char* path;
    const char* cause;
  } cases[] = {
      {"docs/guide.md", "setup.md", "docs/setup.md", ""},
      {"docs/guide.md", "src/app/main.go", "src/app/main.go", ""},  // from the root when not beside
      {"docs/guide.md", "/setup.md", "", "missing"},                // "/" resolves from the root only
      {"docs/guide.md", "/src/app", "src/app", ""},                  // a directory holding files
      {"docs/guide.md", "../src/app/", "src/app", ""},
      {"docs/guide.md", "setup.md#step-2", "docs/setup.md", ""},
      {"docs/guide.md", "setup.md?plain=1", "docs/setup.md", ""},
      {"docs/guide.md", "x/y.txt", "x/y.txt", ""},
      {"docs/guide.md", "#local", "", ""},
      {"docs/guide.md", "?q", "", ""},
      {"docs/guide.md", "https://example.com/a", "", "external"},
      {"docs/guide.md", "mailto:a@b.c", "", "external"},
      {"docs/guide.md", "//cdn.example.com/x", "", "external"},
      {"docs/guide.md", "nothing.md", "", "missing"},
      {"README.md", "../other/x.md", "", "outside-repo"},
      {"docs/guide.md", "../../x.md", "", "outside-repo"},
      {"README.md", ".", "", "missing"},  // the root itself is no target
  };
  for (const Case& c : cases) {
    const Resolution r = resolveLink(scope, c.doc, c.target);
    EXPECT_EQ(r.path, c.path) << c.doc << " -> " << c.target;
    EXPECT_EQ(r.cause, c.cause) << c.doc << " -> " << c.target;
  }
}

// Gives each relation as "kind target" in stored order, so the ElementsAre checks below pin the
// order as well as the content.
std::vector<std::string> relationsOf(const facts::Fact& f) {
  std::vector<std::string> out;
  for (const facts::Relation& r : f.Rels()) out.push_back(std::string(r.kind) + " " + std::string(r.target));
  return out;
}

TEST(DocumentFacts, SectionsLinksAndTitles) {
  const Scope scope = newInScope({"docs/guide.md", "docs/setup.md", "src/a.go", "src/b.go"});
  LinkCounts counts;
  // The front matter and the fence both hold a link to src/b.go that must not be followed. The
  // "~~~" inside the backtick fence does not end it, so the "#" line after it stays hidden. A "#"
  // without a space, or a run of seven, makes no heading.
  const std::string content =
      "---\n"
      "title: [x](src/b.go)\n"
      "---\n"
      "Intro [a](src/a.go) [again](src/a.go) [web](https://x.y) [gone](no.md) [up](../../z)\n"
      "## Using C#\n"
      "Body `src/b.go` [a](/src/a.go) [a](src/a.go) [self](#using-c)\n"
      "```\n"
      "[in fence](src/b.go)\n"
      "~~~\n"
      "# Not a heading\n"
      "```\n"
      "# Guide #\n"
      "#Not a heading either\n"
      "## Setup\n"
      "### Setup\n"
      "#### Setup 1\n"
      "####### seven\n";
  const std::vector<facts::Fact> got = documentFacts(scope, "docs/guide.md", content, counts);
  // One document fact and five sections.
  ASSERT_EQ(got.size(), 6u);
  const facts::Fact& doc = got[0];
  EXPECT_EQ(doc.name, "docs/guide.md");
  EXPECT_EQ(doc.line, 1);
  // The level-one heading supplies the title although "Using C" comes earlier.
  EXPECT_EQ(doc.PropString("title"), "Guide");
  EXPECT_EQ(doc.PropAny("sections"), base::Value(5));
  EXPECT_EQ(doc.PropString("symbol_kind"), "document");
  // The document fact carries its directory, then the intro's links, then the sections. The intro
  // links src/a.go twice, yet names it once.
  EXPECT_THAT(relationsOf(doc), ElementsAre("declares docs", "names src/a.go", "declares docs/guide.md#using-c",
                                            "declares docs/guide.md#guide", "declares docs/guide.md#setup",
                                            "declares docs/guide.md#setup-1", "declares docs/guide.md#setup-1-1"));
  struct Want {
    const char* name;
    int line;
    const char* title;
    int level;
  } wants[] = {{"docs/guide.md#using-c", 5, "Using C", 2},
               {"docs/guide.md#guide", 12, "Guide", 1},
               {"docs/guide.md#setup", 14, "Setup", 2},
               {"docs/guide.md#setup-1", 15, "Setup", 3},
               {"docs/guide.md#setup-1-1", 16, "Setup 1", 4}};
  for (size_t i = 0; i < std::size(wants); ++i) {
    // Index 0 is the document itself, so sections start at 1.
    const facts::Fact& s = got[i + 1];
    EXPECT_EQ(s.name, wants[i].name);
    EXPECT_EQ(s.file, "docs/guide.md");
    EXPECT_EQ(s.line, wants[i].line) << std::string(s.name);
    EXPECT_EQ(s.PropString("title"), wants[i].title) << std::string(s.name);
    EXPECT_EQ(s.PropAny("level"), base::Value(wants[i].level)) << std::string(s.name);
    EXPECT_EQ(s.PropString("symbol_kind"), "section");
    EXPECT_TRUE(s.PropBool("exported"));
  }
  // Three resolved targets give two relations, since both inline links lead to src/a.go. The
  // counters below still count all three.
  EXPECT_THAT(relationsOf(got[1]), ElementsAre("names src/a.go", "names src/b.go"));
  EXPECT_THAT(relationsOf(got[2]), IsEmpty());
  // Two in the intro, three under "Using C"; the anchor is not counted, the
  // front matter and the fence are not read.
  EXPECT_EQ(counts.resolved, 5);
  EXPECT_EQ(counts.unresolved, (extcoverage::Causes{{"external", 1}, {"missing", 1}, {"outside-repo", 1}}));
}

// With no level-one heading the title is the file name without its extension. A file in the root
// has no parent directory to be declared under.
TEST(DocumentFacts, TitleFallsBackToTheFileNameAndRootFilesDeclareNoDirectory) {
  const Scope scope = newInScope({"README.md"});
  LinkCounts counts;
  const std::vector<facts::Fact> got = documentFacts(scope, "README.md", "## Only level two\n", counts);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].PropString("title"), "README");
  EXPECT_THAT(relationsOf(got[0]), ElementsAre("declares README.md#only-level-two"));
  EXPECT_EQ(counts.resolved, 0);
  EXPECT_THAT(counts.unresolved, IsEmpty());
}

// A "~~~" fence is closed by "~~~" only, and an unclosed fence hides the
// rest of the file.
TEST(DocumentFacts, FenceClosesOnlyOnItsOwnMarker) {
  const Scope scope = newInScope({"a.md"});
  LinkCounts counts;
  const std::vector<facts::Fact> got =
      documentFacts(scope, "a.md", "~~~\n# hidden\n```\n# hidden too\n~~~~\n# Shown\n```\n# never\n", counts);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].name, "a.md#shown");
  EXPECT_EQ(got[1].line, 6);
}

}  // namespace
}  // namespace tarvo::mdintent
