/*
 * Tests the two history tools at two levels. The fixture writes revisions into a temporary history
 * directory, calls the handlers that a real Server registered, and compares the text they return;
 * the tests without a fixture hand a built Blame straight to the renderer. Ids, times and commits
 * derive from one counter that grows with each recorded revision, so expected lines can be written
 * out literally. Revisions have to be recorded before the call that should see them, and their
 * order of recording is their order in time.
 */
#include "internal/server/tools_history.h"

#include <map>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/engine/engine.h"
#include "internal/engine/testutil.h"
#include "internal/history/write.h"
#include "internal/server/server.h"

namespace tarvo::server {
namespace {

using engine::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The parts of a tool result that the tests compare, with the texts of all its content items
// joined into one.
struct HistoryToolAnswer {
  std::string text;
  bool is_error = false;
};

// Doubled braces are how fmt prints a literal brace. The name is both the module name and the
// directory of the file, so one pattern can match either.
std::string historyToolLine(std::string_view name) {
  return fmt::format(R"({{"kind":"module","name":"{}","file":"{}/main.go"}})", name, name);
}

// A configured repository whose history lives in a directory of the
// configuration, recorded through the history writer.
class HistoryTools : public ::testing::Test {
 protected:
  // The history directory is set before the engine and the server are made. All of them share this
  // one configuration object, and Record writes to the directory it names, which is how the server
  // finds the revisions.
  void SetUp() override {
    repo_ = t_.Mkdir("r");
    cfg_ = std::make_shared<config::Config>(config::Default());
    cfg_->repo = repo_;
    cfg_->history.dir = t_.path() + "/hist";
    auto made = engine::Engine::New(cfg_);
    ASSERT_TRUE(made.ok());
    eng_ = std::move(*made);
    s_ = Server::New(eng_, cfg_);
  }

  // Records a revision of the given facts; "" as commit records no git
  // information.
  void Record(std::vector<std::string> lines, std::string commit = "c0ffee", bool dirty = false,
              std::string epoch = "0123456789ab") {
    // Counted up first, so the first revision is number 1 and its short id reads 0000001.
    ++recorded_;
    history::Entry e;
    // Seven digits and 57 letters make the 64 hex digits of a SHA-256. The digits come first
    // because the short id shows the first seven, which lets a test recognise a revision by its
    // number.
    e.ID = fmt::format("sha256:{:07d}{}", recorded_, std::string(57, 'b'));
    e.Repo = "github.com/acme/shop";
    // One second per revision, carried into minutes: number 75 gets 00:01:15. The times therefore
    // sort in the order of recording.
    e.At = fmt::format("2026-04-01T00:{:02d}:{:02d}Z", recorded_ / 60, recorded_ % 60);
    e.Epoch = std::move(epoch);
    // Without a commit the dirty flag has no effect, as there is no git record to hold it.
    if (!commit.empty()) {
      e.Git = facts::GitInfo{};
      // The number is appended to keep commits distinct: the third revision carries c0ffee3.
      e.Git->commit = commit + std::to_string(recorded_);
      e.Git->ref = "main";
      e.Git->dirty = dirty;
    }
    e.Summary.FactCount = static_cast<int64_t>(lines.size());
    e.Summary.Initial = recorded_ == 1;
    history::Contents c;
    c.FactLines = std::move(lines);
    // The receipt repeats the id, time and git information of the entry, so both describe the same
    // revision.
    c.Receipt.snapshot_id = e.ID;
    c.Receipt.repo_path = repo_;
    c.Receipt.generated_at = e.At;
    c.Receipt.git = e.Git;
    auto wrote = history::Append(cfg_->history.dir, e, history::Options{}, c, 0);
    // A failed assertion here leaves Record only, not the test that called it.
    ASSERT_TRUE(wrote.ok()) << wrote.error().message();
  }

  // Finds the tool by name and runs its handler directly. Nothing here applies the bounds declared
  // for the arguments, so a limit of -1 reaches the handler.
  HistoryToolAnswer Call(std::string_view tool_name, std::map<std::string, mcp::Arguments::Item> values = {}) {
    mcp::Arguments args;
    for (auto& [k, v] : values) args.set(k, std::move(v));
    for (const mcp::Tool* tool : s_->MCP().tools()) {
      if (tool->name != tool_name) continue;
      const mcp::ToolResult r = tool->handler(mcp::CallContext(), args);
      HistoryToolAnswer a{"", r.is_error};
      for (const auto& c : r.content) a.text += c.text;
      return a;
    }
    // An unknown name fails the test without stopping it, and the caller goes on with an empty
    // answer that is no error.
    ADD_FAILURE() << "no tool " << tool_name;
    return {};
  }

  // The revision lines of a listing, without the heading.
  static std::vector<std::string> Lines(const std::string& text) {
    // Blank lines and the heading are dropped, but the line that marks a changed epoch stays and
    // counts like a revision. A last line without a newline is taken up to the end of the text.
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line != "Architecture history (oldest first):") out.push_back(line);
      start = end + 1;
    }
    return out;
  }

  // Members are destroyed in reverse order: the server goes first, then the engine, and the
  // temporary directory last, after those that were set up on it.
  TempDir t_;
  std::string repo_;
  std::shared_ptr<config::Config> cfg_;
  std::shared_ptr<engine::Engine> eng_;
  std::unique_ptr<Server> s_;
  int recorded_ = 0;
};

TEST_F(HistoryTools, ListedFirstAmongTheTools) {
  const auto tools = s_->MCP().tools();
  // Fatal, because the lines below index the first three tools.
  ASSERT_GE(tools.size(), 3u);
  EXPECT_EQ(tools[0]->name, "architecture_history");
  EXPECT_EQ(tools[1]->name, "architecture_blame");
  EXPECT_EQ(tools[2]->name, "generate_snapshot");
}

TEST_F(HistoryTools, NoHistoryAndNoRepository) {
  for (const char* tool : {"architecture_history", "architecture_blame"}) {
    // The pattern is there for architecture_blame, which would otherwise stop at its own pattern
    // error before it read any history. The listing ignores it.
    const auto a = Call(tool, {{"pattern", std::string("x")}});
    EXPECT_TRUE(a.is_error);
    EXPECT_EQ(a.text, "no architecture history recorded for " + repo_ +
                          " yet — it accumulates as generate_snapshot runs");
  }
  // Replaces the fixture's server by one with neither engine nor configuration. With no repo_path
  // passed either, the path stays empty and the call fails before a history is looked for.
  s_ = Server::New(nullptr, nullptr);
  const auto a = Call("architecture_history");
  EXPECT_TRUE(a.is_error);
  EXPECT_EQ(a.text, "no repository to read a history for — run generate_snapshot first, or pass repo_path");
}

TEST_F(HistoryTools, LimitKeepsTheNewest) {
  // More than the default limit of 20, so leaving the argument out must also cut something.
  for (int i = 0; i < 25; ++i) Record({historyToolLine("m" + std::to_string(i))});
  struct Case {
    std::optional<int64_t> limit;
    size_t shown;
    std::string first;  // short id of the oldest line shown
  };
  // With 25 revisions, the default drops 25 - 20 = 5 and starts at number 6, and a limit of 5
  // starts at number 21. Both 0 and -1 show all from number 1.
  const std::vector<Case> cases = {
      {std::nullopt, 20, "0000006"},
      {5, 5, "0000021"},
      {0, 25, "0000001"},
      {-1, 25, "0000001"},
  };
  for (const Case& c : cases) {
    std::map<std::string, mcp::Arguments::Item> args;
    // For the empty case the argument is left out altogether, since the handler tells an absent
    // limit from a given 0.
    if (c.limit) args["limit"] = *c.limit;
    const auto a = Call("architecture_history", args);
    ASSERT_FALSE(a.is_error) << a.text;
    EXPECT_THAT(a.text, StartsWith("Architecture history (oldest first):\n\n"));
    const auto lines = Lines(a.text);
    ASSERT_EQ(lines.size(), c.shown) << a.text;
    EXPECT_THAT(lines.front(), StartsWith(c.first));
  }
}

TEST_F(HistoryTools, WorkingRevisionsAndEpochSeams) {
  // Two kinds of working revision: this one has no git information at all, the next has a commit
  // but a dirty tree. The default listing filters both and has nothing left to show.
  Record({historyToolLine("a")}, "", false);
  Record({historyToolLine("b")}, "c0ffee", true);
  auto a = Call("architecture_history");
  EXPECT_FALSE(a.is_error);
  EXPECT_EQ(a.text, "No committed revisions recorded yet. Pass all=true to include snapshots of uncommitted trees.");

  // The first clean revision, and also the first with another epoch, so the seam must fall between
  // the second and the third.
  Record({historyToolLine("c")}, "c0ffee", false, "ffffffffffff");
  a = Call("architecture_history", {{"all", true}});
  ASSERT_FALSE(a.is_error) << a.text;
  const auto lines = Lines(a.text);
  // Three revisions and the seam line between the last two.
  ASSERT_EQ(lines.size(), 4u) << a.text;
  // Commit and ref are empty but still padded to 12 and 24 columns, so the summary starts where it
  // does on the other lines.
  EXPECT_EQ(lines[0], fmt::format("0000001  2026-04-01T00:00:01Z  {:<12} {:<24} initial: 1 facts, 0 findings  "
                                  "[uncommitted tree]",
                                  "", ""));
  EXPECT_THAT(lines[1], StartsWith(fmt::format("0000002  2026-04-01T00:00:02Z  {:<12} {:<24} ", "c0ffee2", "main")));
  EXPECT_THAT(lines[1], HasSubstr("  [uncommitted tree]"));
  EXPECT_EQ(lines[2],
            "  -- tarvo itself changed here (version, config or extractors); the delta below is rebuild noise, not "
            "somebody's edit --");
  EXPECT_THAT(lines[3], Not(HasSubstr("[uncommitted tree]")));

  // The first listed entry never carries the seam, whatever the limit cut.
  a = Call("architecture_history", {{"all", true}, {"limit", int64_t{1}}});
  // The limit leaves the third revision alone. Its epoch differs from that of the second, but the
  // second is no longer in the list to compare with.
  EXPECT_THAT(Lines(a.text), ElementsAre(StartsWith("0000003")));
}

TEST_F(HistoryTools, BlameAnswers) {
  Record({historyToolLine("web")});
  // An unchanged repeat, followed by a revision that adds cart and one that removes it again.
  Record({historyToolLine("web")});
  Record({historyToolLine("web"), historyToolLine("cart")});
  Record({historyToolLine("web")});

  // Upper case shows that matching ignores case. With first set the search ends at the revision
  // that brought cart in, hence 3 searched out of 4.
  auto a = Call("architecture_blame", {{"pattern", std::string("CART")}, {"first", true}});
  ASSERT_FALSE(a.is_error) << a.text;
  EXPECT_EQ(a.text,
            "First appeared in revision 0000003 (2026-04-01T00:00:03Z, commit c0ffee3).\n\n"
            "0000003  2026-04-01T00:00:03Z  c0ffee3\n  + " +
                historyToolLine("cart") + "\n\nSearched 3 revision(s).\n");

  // Without first the search goes on to the fourth revision and reports the removal too.
  a = Call("architecture_blame", {{"pattern", std::string("cart")}});
  EXPECT_THAT(a.text, HasSubstr("0000004  2026-04-01T00:00:04Z  c0ffee4\n  - " + historyToolLine("cart") + "\n"));

  // No recorded line has a space before web, so the kept space makes the search miss. The quotes
  // in the answer make that space visible.
  a = Call("architecture_blame", {{"pattern", std::string(" web")}});
  EXPECT_EQ(a.text, "Nothing matching \" web\" in 4 searched revision(s).\n\nSearched 4 revision(s).\n");

  a = Call("architecture_blame", {{"pattern", std::string(" \t ")}});
  EXPECT_TRUE(a.is_error);
  EXPECT_EQ(a.text, "architecture_blame needs a pattern — a module or symbol name, a file path, or an edge.");
}

// Only a removal, so there is no first appearance and the text opens with the event. Its missing
// commit leaves two spaces at the end of that line.
TEST(HistoryToolTexts, BlameResultWithSkippedAndRemovalOnly) {
  history::Blame b;
  b.Pattern = "x";
  b.Scanned = 2;
  b.Skipped = 3;
  history::BlameEvent e;
  e.Entry.ID = "abcdefghij";
  e.Entry.At = "t";
  e.Removed = {"gone"};
  b.Events = {e};
  EXPECT_EQ(renderBlameResult(b),
            "abcdefg  t  \n  - gone\n\nSearched 2 revision(s). 3 could NOT be searched — their stored contents have "
            "aged out, so anything that appeared and vanished within them is invisible here; treat 'not found' as "
            "'not found in what was readable'.\n");
}

// A directory's pattern matches every fact under it: the answer stops at a
// bound of lines or bytes and says how much it left out and how to narrow.
TEST(HistoryToolTexts, BlameOfAWholeDirectoryIsCutWithANotice) {
  struct Case {
    const char* name;
    size_t revisions, lines_each, line_bytes;
    const char* cut;  // "" when nothing is cut
  };
  // 2 x 100 lines meet the cap of 200 exactly and lose nothing. Of 3 x 150, the second revision
  // loses 100 lines and the third all 150, which gives 250 lines and 1 whole revision. In the byte
  // case each printed line takes 4 + 1024 + 1 = 1029 bytes: 63 of them stay under 65536, the 64th
  // crosses it, and 150 - 64 = 86 are cut.
  const Case cases[] = {
      {"fits", 2, 100, 20, ""},
      {"line bound inside a revision", 1, 250, 20, "[cut: 50 more changed line(s) not shown, past the first 200 lines."},
      {"line bound then whole revisions", 3, 150, 20,
       "[cut: 250 more changed line(s) and 1 more revision(s) not shown, past the first 200 lines."},
      {"byte bound", 1, 150, 1024, "[cut: 86 more changed line(s) not shown, past the first 64 lines."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    history::Blame b;
    b.Pattern = "internal/server";
    b.Scanned = c.revisions;
    for (size_t r = 0; r < c.revisions; ++r) {
      history::BlameEvent e;
      e.Entry.ID = fmt::format("rev{:07d}", r);
      e.Entry.At = "t";
      for (size_t i = 0; i < c.lines_each; ++i) {
        std::string line = fmt::format("r{}l{} ", r, i);
        // Pads the line to the exact length of the case, which the byte arithmetic depends on.
        line.resize(c.line_bytes, 'x');
        (i % 2 == 0 ? e.Added : e.Removed).push_back(std::move(line));
      }
      b.Events.push_back(std::move(e));
    }
    const std::string out = renderBlameResult(b);
    if (*c.cut == 0) {
      EXPECT_THAT(out, Not(HasSubstr("[cut:")));
      continue;
    }
    EXPECT_THAT(out, HasSubstr(c.cut));
    EXPECT_THAT(out, HasSubstr("narrow the pattern to one file, symbol or edge"));
    // The slack of 2048 bytes covers the line that crosses the bound, here about 1 KiB, and the
    // notices after it.
    EXPECT_LT(out.size(), 64 * 1024 + 2048);
    EXPECT_THAT(out, HasSubstr(fmt::format("\nSearched {} revision(s).", c.revisions)));
  }
}

TEST_F(HistoryTools, BlameOfManyFactsIsCutAndTakesATokenCap) {
  std::vector<std::string> lines;
  // All facts arrive in one revision and match web, so 240 - 200 = 40 lines are cut.
  for (int i = 0; i < 240; ++i) lines.push_back(historyToolLine(fmt::format("web{}", i)));
  Record(lines);
  auto a = Call("architecture_blame", {{"pattern", std::string("web")}});
  EXPECT_THAT(a.text, HasSubstr("[cut: 40 more changed line(s) not shown, past the first 200 lines."));
  EXPECT_THAT(a.text, Not(HasSubstr("[truncated")));
  // The same question with a token cap: the text already cut at 200 lines is shortened again and
  // ends up far smaller.
  a = Call("architecture_blame", {{"pattern", std::string("web")}, {"max_tokens", int64_t{100}}});
  EXPECT_THAT(a.text, HasSubstr("[truncated: output exceeded max_tokens=100."));
  EXPECT_LT(a.text.size(), 400u + 200);
}

}  // namespace
}  // namespace tarvo::server
