/*
 * Exercises the read path of a history on log lines and entries built here: whole files in a
 * temporary root first, then bare log bytes, then sorting by time, then resolving revision specs.
 * The builders number their entries by Seq, so a result can be checked as a plain list of numbers.
 */
#include "pkg/history/read.h"

#include <sys/stat.h>

#include <filesystem>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/format.h"
#include "internal/engine/testutil.h"
#include "pkg/history/root.h"

namespace tarvo::history {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The doubled braces are fmt's escape for literal ones. Values go in unescaped, so they must not
// contain quotes or backslashes.
std::string ReadTestLogLine(std::string_view id, int64_t seq, std::string_view at = "2025-01-01T00:00:00Z") {
  return fmt::format(
      R"({{"id":"{}","repo":"r","seq":{},"at":"{}","epoch":"e","summary":{{"fact_count":1,"insight_count":0}}}})", id,
      seq, at);
}

std::vector<int64_t> ReadTestSeqs(const std::vector<Entry>& entries) {
  std::vector<int64_t> out;
  for (const Entry& e : entries) out.push_back(e.Seq);
  return out;
}

TEST(ReadHistory, ChecksTheFormatMarkerBeforeTheLog) {
  engine::testing::TempDir dir;
  const std::string& root = dir.path();

  // The root exists but is empty: a missing log is an error of its own, not an empty list.
  auto none = Read(root);
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(none.error().is(kErrNoHistory));

  dir.Write("log.jsonl", ReadTestLogLine("sha256:a1", 1) + "\n" + ReadTestLogLine("sha256:a2", 2) + "\n");
  auto unmarked = Read(root);
  ASSERT_TRUE(unmarked.ok()) << unmarked.error().message();
  EXPECT_EQ(ReadTestSeqs(*unmarked), (std::vector<int64_t>{1, 2}));

  dir.Write("format", " 1 \n");
  auto marked = Read(root);
  ASSERT_TRUE(marked.ok()) << marked.error().message();
  EXPECT_EQ(marked->size(), 2u);

  // The log is unchanged and valid, so the marker alone causes the refusal, and the error must not
  // pass for a missing history.
  dir.Write("format", "2\n");
  auto newer = Read(root);
  ASSERT_FALSE(newer.ok());
  EXPECT_TRUE(newer.error().is(kErrUnknownFormat));
  EXPECT_FALSE(newer.error().is(kErrNoHistory));
  EXPECT_EQ(newer.error().message(),
            "the history at " + root +
                " declares store format \"2\" and this build reads format 1 \u2014 refusing to read rather than "
                "misread. A newer tarvo wrote this store; upgrade tarvo to read it, or delete the history directory "
                "(it is derived data, losing only convenience)");
}

// A root configured inside a repository holds that repository's files: a
// link to a device or a FIFO where the marker or the log belongs is
// refused, never read or waited on.
TEST(ReadHistory, ReadsTheMarkerAndTheLogOnlyAsRegularFiles) {
  // Four runs, each with just one of the two files present. /dev/zero never ends and opening a
  // FIFO without a writer blocks, so a reader that followed either would hang here instead of
  // failing an assertion.
  for (const char* name : {"format", "log.jsonl"}) {
    for (bool fifo : {false, true}) {
      SCOPED_TRACE(std::string(name) + (fifo ? " a FIFO" : " a link"));
      engine::testing::TempDir dir;
      const std::string path = dir.path() + "/" + name;
      if (fifo) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
      } else {
        std::filesystem::create_symlink("/dev/zero", path);
      }
      auto read = Read(dir.path());
      ASSERT_FALSE(read.ok());
      EXPECT_THAT(read.error().message(), HasSubstr("not a regular file"));
    }
  }
}

TEST(ReadHistory, ReportsUnreadableFiles) {
  engine::testing::TempDir dir;
  // A directory takes the place of the file, so the name exists but cannot be read as one. The
  // system's own text follows the prefix and is not compared.
  dir.Mkdir("format");
  auto marker = Read(dir.path());
  ASSERT_FALSE(marker.ok());
  EXPECT_THAT(marker.error().message(), StartsWith("reading the history format marker in " + dir.path() + ": "));

  engine::testing::TempDir other;
  other.Mkdir("log.jsonl");
  auto log = Read(other.path());
  ASSERT_FALSE(log.ok());
  EXPECT_FALSE(log.error().is(kErrNoHistory));
  EXPECT_THAT(log.error().message(), StartsWith("reading " + LogPath(other.path()) + ": "));
}

TEST(ParseLog, SkipsOnlyAnInterruptedTail) {
  const std::string a = ReadTestLogLine("sha256:a1", 1);
  const std::string b = ReadTestLogLine("sha256:a2", 2);
  // Cut in the middle of a key, as an append that stopped partway would leave it.
  const std::string torn = R"({"id":"sha256:a3","se)";
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int64_t> want;  // when want_error is empty
    std::string want_error;
  };
  const std::vector<Case> cases = {
      {"empty", "", {}, ""},
      {"torn tail without line feed", a + "\n" + b + "\n" + torn, {1, 2}, ""},
      {"torn tail with line feed", a + "\n" + b + "\n" + torn + "\n", {}, "log.jsonl:3: malformed entry: "},
      {"malformed line before a valid one, blank line counted",
       a + "\n\n" + torn + "\n" + b,
       {},
       "log.jsonl:3: malformed entry (followed by valid entries, so this is corruption, not an interrupted write)"},
      {"blank lines, surrounding blanks and CRLF", "\n  " + a + " \r\n\t\n" + b + "\r\n\n", {1, 2}, ""},
      {"last line complete without line feed", a + "\n" + b, {1, 2}, ""},
      {"stored seq kept as written",
       ReadTestLogLine("sha256:a1", 7) + "\n" + ReadTestLogLine("sha256:a2", 7) + "\n",
       {7, 7},
       ""},
  };
  for (const Case& c : cases) {
    auto got = Parse(c.bytes, "log.jsonl");
    if (c.want_error.empty()) {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message();
      EXPECT_EQ(ReadTestSeqs(*got), c.want) << c.name;
    } else {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_THAT(got.error().message(), StartsWith(c.want_error)) << c.name;
    }
  }
}

TEST(ParseLog, RefusesALineBeyondTheBufferLimit) {
  const std::string a = ReadTestLogLine("sha256:a1", 1);
  std::string padded = a;
  // Spaces before the first key and an unknown member keep the line valid JSON, so at a little
  // over 4 MiB it is the length alone that gets it refused.
  padded.insert(1, std::string(2 * 1024 * 1024, ' ') + R"("pad":")" + std::string(2 * 1024 * 1024, 'x') + R"(",)");
  auto big = Parse(padded + "\n", "log.jsonl");
  ASSERT_FALSE(big.ok());
  EXPECT_THAT(big.error().message(), StartsWith("reading log.jsonl: "));

  // A line just over 1 MiB still passes, so the limit lies between the two sizes.
  std::string fits = a;
  fits.insert(1, R"("pad":")" + std::string(1024 * 1024, 'x') + R"(",)");
  auto ok = Parse(fits + "\n", "log.jsonl");
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_EQ(ReadTestSeqs(*ok), (std::vector<int64_t>{1}));
}

Entry ReadTestAtTime(int64_t seq, std::string at) {
  Entry e;
  e.Seq = seq;
  e.At = std::move(at);
  return e;
}

TEST(SortedByTime, OrdersByInstantStablyAndLeavesTheInputAlone) {
  // As UTC the times are 10:00, 11:00, 09:30:00.5, 10:00 and 09:00, which gives 5, 3, 1, 4, 2.
  // Sorting the texts instead would give 5, 3, 4, 2, 1.
  std::vector<Entry> in = {
      ReadTestAtTime(1, "2025-01-01T12:00:00+02:00"),  // 10:00Z
      ReadTestAtTime(2, "2025-01-01T11:00:00Z"),      ReadTestAtTime(3, "2025-01-01T09:30:00.5Z"),
      ReadTestAtTime(4, "2025-01-01T10:00:00Z"),       // the instant of 1: stays after it
      ReadTestAtTime(5, "2025-01-01T08:00:00-01:00"),  // 09:00Z
  };
  const std::vector<Entry> before = in;
  EXPECT_EQ(ReadTestSeqs(SortedByTime(in)), (std::vector<int64_t>{5, 3, 1, 4, 2}));
  EXPECT_EQ(ReadTestSeqs(in), ReadTestSeqs(before));

  // Where a text does not parse, the two texts compare bytewise.
  std::vector<Entry> mixed = {ReadTestAtTime(1, "zzz"), ReadTestAtTime(2, "2025-01-01T00:00:00Z"),
                              ReadTestAtTime(3, ""), ReadTestAtTime(4, "zzz")};
  // The empty text comes first, then the digit 2, then z; the equal texts of 1 and 4 keep their
  // order.
  EXPECT_EQ(ReadTestSeqs(SortedByTime(mixed)), (std::vector<int64_t>{3, 2, 1, 4}));
  EXPECT_TRUE(SortedByTime({}).empty());
}

// Without a commit Git stays unset, so the entry offers no commit prefix to match.
Entry ReadTestRev(std::string id, int64_t seq, std::string commit = "", std::vector<std::string> refs = {}) {
  Entry e;
  e.ID = std::move(id);
  e.Seq = seq;
  e.Refs = std::move(refs);
  if (!commit.empty()) e.Git = facts::GitInfo{"", std::move(commit), false, ""};
  return e;
}

TEST(ResolveRevision, ReadsEverySpecForm) {
  // Seq runs 1, 5, 3 down the list, so HEAD is the last entry, with Seq 3, and not the one with
  // the highest number. HEAD~1 is Seq 5, while @5 looks for the number itself.
  const std::vector<Entry> log = {
      ReadTestRev("sha256:aaaa0001", 1, "feed0001", {"rel"}),
      ReadTestRev("sha256:bbbb0002", 5, "aaaa9999", {"head"}),
      ReadTestRev("sha256:cccc0003", 3, "", {"rel"}),
  };
  struct Case {
    std::string spec;
    int64_t want_seq;  // 0: want_error
    std::string want_error;
  };
  // HEAD~n counts back from the last of 3 entries: an n of 2 reaches the first, an n of 3 falls
  // before it. Specs are trimmed for matching but quoted as given, as the last case shows. The
  // three letters of rel are enough for a ref, while Rel matches none and is too short for a
  // prefix.
  const std::vector<Case> cases = {
      {"", 3, ""},
      {"  latest \n", 3, ""},
      {"LATEST", 3, ""},
      {"HEAD", 3, ""},
      {"head", 5, ""},  // not HEAD: a ref
      {"HEAD~0", 3, ""},
      {"HEAD~2", 1, ""},
      {"HEAD~+1", 5, ""},
      {"HEAD~3", 0, R"(revision "HEAD~3" is before the start of the history (3 revisions recorded))"},
      {"HEAD~-1", 0, R"(bad revision "HEAD~-1": expected HEAD~<number>)"},
      {"HEAD~x", 0, R"(bad revision "HEAD~x": expected HEAD~<number>)"},
      {"HEAD~", 0, R"(bad revision "HEAD~": expected HEAD~<number>)"},
      {"@5", 5, ""},
      {"@3", 3, ""},
      {"@x", 0, R"(bad revision "@x": expected @<seq>)"},
      {"@9", 0, "no revision with seq 9"},
      {"rel", 3, ""},  // a short ref, newest first
      {"Rel", 0, "revision \"Rel\" is too short to identify anything \u2014 use at least 4 characters"},
      {"aaaa", 1, ""},  // id prefix wins over entry 5's commit prefix
      {"sha256:AAAA", 1, ""},
      {"bbbb0002", 5, ""},
      {"feed00", 1, ""},  // commit prefix
      {"aaaa99", 5, ""},
      {" zzzz ", 0, R"(no revision matches " zzzz ")"},
  };
  for (const Case& c : cases) {
    auto got = Resolve(log, c.spec);
    if (c.want_seq != 0) {
      ASSERT_TRUE(got.ok()) << base::quote(c.spec) << ": " << got.error().message();
      EXPECT_EQ(got->Seq, c.want_seq) << base::quote(c.spec);
    } else {
      ASSERT_FALSE(got.ok()) << base::quote(c.spec);
      EXPECT_EQ(got.error().message(), c.want_error);
    }
  }

  // An empty list has no HEAD, and the error is that of a missing history.
  auto none = Resolve({}, "HEAD");
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(none.error().is(kErrNoHistory));
  auto one = Resolve({ReadTestRev("sha256:aaaa0001", 1)}, "HEAD~1");
  ASSERT_FALSE(one.ok());
  EXPECT_THAT(one.error().message(), HasSubstr("(1 revisions recorded)"));
}

TEST(ResolveRevision, NamesTheFirstFiveOfAnAmbiguousPrefix) {
  // The ids run from abcdef00 to abcdef60, so all 7 match abcd, while the message lists five of
  // them by 7 digits and ends in an ellipsis.
  std::vector<Entry> log;
  for (int i = 0; i < 7; ++i) log.push_back(ReadTestRev(fmt::format("sha256:abcdef{}0", i), i + 1));
  auto many = Resolve(log, "abcd");
  ASSERT_FALSE(many.ok());
  EXPECT_EQ(many.error().message(),
            "revision \"abcd\" is ambiguous \u2014 matches abcdef0, abcdef1, abcdef2, abcdef3, abcdef4, \u2026");

  // With two matches left the list is complete and has no ellipsis; the spec is quoted with the
  // prefix it was given.
  log.resize(2);
  auto two = Resolve(log, "sha256:abcde");
  ASSERT_FALSE(two.ok());
  EXPECT_EQ(two.error().message(), "revision \"sha256:abcde\" is ambiguous \u2014 matches abcdef0, abcdef1");
}

}  // namespace
}  // namespace tarvo::history
