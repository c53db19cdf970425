/*
 * Tests loading of the suppressions file and the matching of entries against findings. Loading
 * tests write YAML into a temporary repository and call LoadSuppressions on it; the rejection
 * tables go through LoadError, which reduces a load to its error message. The matching test needs
 * no file and builds entries and findings directly. Expected messages are compared in full for
 * invalid entries, but by prefix and fragment where part of the text comes from the YAML layer or
 * the file system.
 */
#include "pkg/check/suppressions.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarvo::check {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A repository directory holding at most a suppressions file.
class SuppressionsRepo {
 public:
  SuppressionsRepo() {
    // The template must be writable because mkdtemp fills in the X characters in place.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvo-suppressions-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
  }
  ~SuppressionsRepo() {
    // Collecting the error here keeps a failed cleanup from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& dir() const { return dir_; }
  void Write(const std::string& text) const {
    std::filesystem::create_directories(dir_ + "/.tarvo");
    std::ofstream(dir_ + "/.tarvo/suppressions.yaml") << text;
  }

 private:
  std::string dir_;
};

// Each call uses a fresh repository, so cases cannot affect one another. A load that succeeds
// gives "<no error>", which then shows up in the failed comparison.
std::string LoadError(const std::string& text) {
  SuppressionsRepo repo;
  repo.Write(text);
  auto got = LoadSuppressions(repo.dir());
  return got ? "<no error>" : got.error().message();
}

// Not even the .tarvo directory exists here, and that must still read as an empty list rather than
// an error.
TEST(LoadSuppressions, NoFileMeansNoEntries) {
  SuppressionsRepo repo;
  auto got = LoadSuppressions(repo.dir());
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_THAT(*got, IsEmpty());
}

// One date is a plain scalar and the other is quoted; both must arrive as the same kind of text.
// 2024-02-29 also shows that a real leap day is accepted.
TEST(LoadSuppressions, ReadsEntriesInFileOrder) {
  SuppressionsRepo repo;
  repo.Write(
      "# signed excuses\n"
      "entries:\n"
      "  - rule: no-db\n"
      "    owner: ana\n"
      "    reason: migration in progress\n"
      "    date: 2024-02-29\n"
      "  - finding_title_prefix: \"Import cycle\"\n"
      "    owner: bo\n"
      "    reason: known\n"
      "    date: \"2023-12-31\"\n");
  auto got = LoadSuppressions(repo.dir());
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 2u);
  const Suppression& a = (*got)[0];
  EXPECT_EQ(a.Rule, "no-db");
  EXPECT_EQ(a.FindingTitlePrefix, "");
  EXPECT_EQ(a.Owner, "ana");
  EXPECT_EQ(a.Reason, "migration in progress");
  EXPECT_EQ(a.Date, "2024-02-29");
  EXPECT_EQ((*got)[1].FindingTitlePrefix, "Import cycle");
  EXPECT_EQ((*got)[1].Date, "2023-12-31");
}

// Valid entries placed in front shift the reported index: two good ones make the faulty entry
// entries[2]. The dates cover a day that does not exist, 29 February in a common year, a one-digit
// month, a trailing newline and a missing value.
TEST(LoadSuppressions, RejectsTheFirstInvalidEntryByIndex) {
  const std::string good = "  - rule: r\n    owner: ana\n    reason: ok\n    date: 2024-01-02\n";
  struct Case {
    std::string entries;
    std::string want;
  };
  const Case cases[] = {
      {"  - rule: r\n    finding_title_prefix: T\n    owner: a\n    reason: b\n    date: 2024-01-02\n",
       ".tarvo/suppressions.yaml: entries[0]: exactly one of finding_title_prefix, rule selects what is suppressed"},
      {good + "  - owner: a\n    reason: b\n    date: 2024-01-02\n",
       ".tarvo/suppressions.yaml: entries[1]: exactly one of finding_title_prefix, rule selects what is suppressed"},
      {good + good + "  - rule: r\n    owner: \"  \"\n    reason: b\n    date: 2024-01-02\n",
       ".tarvo/suppressions.yaml: entries[2]: missing owner \u2014 a suppression is a decision someone signs"},
      {"  - rule: r\n    owner: a\n    reason: \"\\t\"\n    date: 2024-01-02\n",
       ".tarvo/suppressions.yaml: entries[0]: missing reason"},
      {"  - rule: r\n    owner: a\n    reason: b\n    date: 2024-02-30\n",
       ".tarvo/suppressions.yaml: entries[0]: date \"2024-02-30\" must be YYYY-MM-DD"},
      {"  - rule: r\n    owner: a\n    reason: b\n    date: 2023-02-29\n",
       ".tarvo/suppressions.yaml: entries[0]: date \"2023-02-29\" must be YYYY-MM-DD"},
      {"  - rule: r\n    owner: a\n    reason: b\n    date: 2024-1-02\n",
       ".tarvo/suppressions.yaml: entries[0]: date \"2024-1-02\" must be YYYY-MM-DD"},
      {"  - rule: r\n    owner: a\n    reason: b\n    date: \"2024-01-02\\n\"\n",
       ".tarvo/suppressions.yaml: entries[0]: date \"2024-01-02\\n\" must be YYYY-MM-DD"},
      {"  - rule: r\n    owner: a\n    reason: b\n",
       ".tarvo/suppressions.yaml: entries[0]: date \"\" must be YYYY-MM-DD"},
      // The first problem of an entry wins; later entries are not read.
      {"  - rule: r\n    reason: \"\"\n    date: nope\n  - {}\n",
       ".tarvo/suppressions.yaml: entries[0]: missing owner \u2014 a suppression is a decision someone signs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    // The cases hold only list items, so the top-level key is added here.
    EXPECT_EQ(LoadError("entries:\n" + c.entries), c.want);
  }
}

// These fail before any entry is validated, so the messages start with "parsing" and name no entry
// problem. They cover undeclared keys at both levels, blank documents, broken YAML and a list
// where a map is expected.
TEST(LoadSuppressions, RejectsWhatIsNoSuppressionsDocument) {
  struct Case {
    std::string text;
    std::string what;
  };
  const Case cases[] = {
      {"entries:\n  - rule: r\n    owner: a\n    reason: b\n    date: 2024-01-02\n    expires: 2025-01-01\n",
       "entries[0].expires"},
      {"entries: []\nversion: 2\n", "version"},
      {"", "empty"},
      {"# nothing yet\n\n   # still nothing\n", "empty"},
      {"entries: [\n", "line"},
      {"- rule: r\n", "expected a map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string err = LoadError(c.text);
    EXPECT_THAT(err, StartsWith("parsing .tarvo/suppressions.yaml: "));
    EXPECT_THAT(err, HasSubstr(c.what));
  }
}

// A directory in the file's place exists but cannot be read as a file, which separates a real read
// failure from the not-found case that yields no entries.
TEST(LoadSuppressions, ReadFailureNamesTheRelativePath) {
  SuppressionsRepo repo;
  std::filesystem::create_directories(repo.dir() + "/.tarvo/suppressions.yaml");
  auto got = LoadSuppressions(repo.dir());
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().message(), StartsWith("reading .tarvo/suppressions.yaml: "));
}

// The same titles are tried against a rule entry and a prefix entry. The rule needs the
// constraints source, exact case and its complete name, so R does not cover R2; the prefix ignores
// the source and does cover R2, because the title merely has to begin with its text.
TEST(Suppression, CoversByPrefixOrByRuleBreach) {
  // Positional order is title prefix, rule, owner, reason, date, so this entry selects by rule and
  // the next by prefix.
  const Suppression rule{"", "R", "ana", "why", "2024-01-02"};
  const Suppression prefix{"Strict constraint R", "", "ana", "why", "2024-01-02"};
  struct Case {
    const Suppression* entry;
    std::string title;
    std::string source;
    bool want;
  };
  const Case cases[] = {
      {&rule, "Strict constraint R violated: a -> b", "constraints", true},
      {&rule, "Advisory constraint R violated: a -> b", "constraints", true},
      {&rule, "Constraint R violated: a -> b", "constraints", true},
      {&rule, "Strict constraint R violated: a -> b", "layers", false},
      {&rule, "Strict constraint R2 violated: a -> b", "constraints", false},
      {&rule, "Exempted from constraint R: a -> b", "constraints", false},
      {&rule, "strict constraint R violated: a -> b", "constraints", false},
      {&prefix, "Strict constraint R violated: a -> b", "constraints", true},
      {&prefix, "Strict constraint R2 violated: a -> b", "constraints", true},
      {&prefix, "Strict constraint R violated: a -> b", "", true},
      {&prefix, "Advisory constraint R violated: a -> b", "constraints", false},
  };
  for (const Case& c : cases) {
    facts::Insight f;
    f.title = c.title;
    f.source = c.source;
    EXPECT_EQ(c.entry->suppresses(f), c.want) << c.title << " from " << c.source;
  }
}

}  // namespace
}  // namespace tarvo::check
