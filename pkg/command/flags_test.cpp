/*
 * Drives FlagSet through its public calls and compares the variables it fills, the leftover
 * arguments, the returned error and the text sent to its sink. The table tests build a new
 * DemoFlags for each row, because one Parse leaves its values, repeated tags and output behind in
 * the object. Registration comes first, since it stores the defaults and the help text; Parse then
 * either fills the variables silently or fails and writes the usage. The last test registers its
 * own flags to look at how defaults are printed.
 */
#include "pkg/command/flags.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo::command {
namespace {

using Args = std::vector<std::string>;

// A flag set with one flag of every kind, writing into the fields.
struct DemoFlags {
  // The order of these members matters: they are initialised from top to bottom, sink refers to
  // output, and flags is built on sink.
  std::string output;
  base::StringSink sink{output};
  FlagSet flags{"demo", sink};
  bool dry = false;
  bool v = false;
  std::string name;
  int64_t n = 0;
  std::vector<std::string> tags;

  // The flags keep pointers to this object's fields, and the tag callback captures this. A copied
  // DemoFlags would therefore still write into the one it was copied from, so the tests build each
  // one in place.
  DemoFlags() {
    flags.BoolVar(&dry, "dry-run", false, "print instead of writing");
    flags.BoolVar(&v, "v", false, "verbose");
    flags.StringVar(&name, "name", "", "the `label` to use");
    // Registration overwrites the 0 that n starts with, which is why rows that never mention -n
    // expect 3.
    flags.IntVar(&n, "n", 3, "how many");
    flags.Func("tag", "a tag; may repeat", [this](std::string_view s) -> base::Status {
      // The callback supplies only the reason; the flag set puts the value and flag name before
      // it, giving: invalid value "" for flag -tag: empty tag.
      if (s.empty()) return base::Error("empty tag");
      tags.emplace_back(s);
      return {};
    });
  }
};

// Flags are listed by name, not in the order they were registered. The back-quoted word in the
// help for name replaces the type word and loses its quotes, and of the defaults only the non-zero
// 3 is printed.
constexpr const char* kUsage =
    "Usage of demo:\n"
    "  -dry-run\n"
    "    \tprint instead of writing\n"
    "  -n int\n"
    "    \thow many (default 3)\n"
    "  -name label\n"
    "    \tthe label to use\n"
    "  -tag value\n"
    "    \ta tag; may repeat\n"
    "  -v\tverbose\n";

TEST(FlagSet, ParsesTheConventionalForms) {
  struct Case {
    Args args;
    bool dry, v;
    std::string name;
    int64_t n;
    Args tags, rest;
  } cases[] = {
      {{}, false, false, "", 3, {}, {}},
      {{"-dry-run"}, true, false, "", 3, {}, {}},
      {{"--dry-run", "dir"}, true, false, "", 3, {}, {"dir"}},
      {{"-dry-run=false", "-v=1"}, false, true, "", 3, {}, {}},
      {{"-v", "false"}, false, true, "", 3, {}, {"false"}},  // a boolean takes no separate value
      {{"-name", "x", "-n=7"}, false, false, "x", 7, {}, {}},
      {{"--name=a=b"}, false, false, "a=b", 3, {}, {}},
      {{"-name", "-v"}, false, false, "-v", 3, {}, {}},  // the next word is the value, whatever it is
      {{"-name="}, false, false, "", 3, {}, {}},
      {{"-n", "0x10"}, false, false, "", 16, {}, {}},
      {{"-n", "-010"}, false, false, "", -8, {}, {}},
      {{"-n", "1_000"}, false, false, "", 1000, {}, {}},
      {{"-tag", "a", "--tag=b"}, false, false, "", 3, {"a", "b"}, {}},
      {{"dir", "x"}, false, false, "", 3, {}, {"dir", "x"}},  // stops at the first non-flag
      {{"-", "x"}, false, false, "", 3, {}, {"-", "x"}},
      {{"dir", "--", "-v"}, false, false, "", 3, {}, {"dir", "--", "-v"}},  // a flag-like word after "--"
      {{"-v", "--", "-dry-run"}, false, true, "", 3, {}, {"-dry-run"}},
      {{"-v", "-v"}, false, true, "", 3, {}, {}},
  };
  for (const auto& c : cases) {
    DemoFlags f;
    std::string label = ::testing::PrintToString(c.args);
    // A failed parse ends the whole test here, so later rows are not run; the label tells which
    // row it was.
    ASSERT_TRUE(f.flags.Parse(c.args).ok()) << label << "\n" << f.output;
    EXPECT_EQ(f.dry, c.dry) << label;
    EXPECT_EQ(f.v, c.v) << label;
    EXPECT_EQ(f.name, c.name) << label;
    EXPECT_EQ(f.n, c.n) << label;
    EXPECT_EQ(f.tags, c.tags) << label;
    EXPECT_EQ(f.flags.Args(), c.rest) << label;
    EXPECT_EQ(f.output, "") << label;
  }
}

TEST(FlagSet, ReportsEachFailureBeforeTheUsage) {
  struct Case {
    Args args;
    std::string message;
  } cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--nope=1"}, "flag provided but not defined: -nope"},
      {{"-v", "-Dry-run"}, "flag provided but not defined: -Dry-run"},
      {{"---v"}, "bad flag syntax: ---v"},
      {{"-=v"}, "bad flag syntax: -=v"},
      {{"-dry-run=maybe"}, "invalid boolean value \"maybe\" for -dry-run: parse error"},
      {{"-name"}, "flag needs an argument: -name"},
      {{"-n", "ten"}, "invalid value \"ten\" for flag -n: parse error"},
      {{"-n", "99999999999999999999"}, "invalid value \"99999999999999999999\" for flag -n: value out of range"},
      {{"-n", "1__0"}, "invalid value \"1__0\" for flag -n: parse error"},
      {{"-n", "0x"}, "invalid value \"0x\" for flag -n: parse error"},
      {{"-tag="}, "invalid value \"\" for flag -tag: empty tag"},
      // A flag after the positional arguments would be ignored.
      {{"dir", "-v"}, "flags go before the path; \"-v\" came after it"},
      {{"-v", "dir", "x", "--name=a"}, "flags go before the path; \"--name=a\" came after it"},
      {{"-", "--nope"}, "flags go before the path; \"--nope\" came after it"},
  };
  for (const auto& c : cases) {
    DemoFlags f;
    auto st = f.flags.Parse(c.args);
    ASSERT_FALSE(st.ok()) << c.message;
    EXPECT_EQ(st.error().message(), c.message);
    // Ordinary failures must stay distinguishable from a help request, because a command ends with
    // a different status for each.
    EXPECT_FALSE(st.error().is(ErrHelp));
    EXPECT_EQ(f.output, c.message + "\n" + kUsage);
  }
}

TEST(FlagSet, HelpPrintsTheUsageAndFails) {
  // Help wins wherever it stands. In the last row -v follows the path, which alone would be an
  // error, yet the --help after it still yields the bare usage with no message in front.
  for (const Args& args : {Args{"-h"}, Args{"--help"}, Args{"-v", "-help=1"}, Args{"dir", "--help"},
                           Args{"-v", "dir", "x", "-h"}, Args{"dir", "-v", "--help"}}) {
    DemoFlags f;
    auto st = f.flags.Parse(args);
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().is(ErrHelp));
    EXPECT_EQ(f.output, kUsage);
  }
}

// The smallest value has a magnitude one above the largest, so the sign has to count in the range
// check. A leading 0 means octal, which makes 08 invalid, and an underscore may stand only between
// digits.
TEST(FlagSet, RangeEdgesOfIntegers) {
  struct Case {
    std::string in;
    bool ok;
    int64_t want;
  } cases[] = {
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"0b101", true, 5},
      {"0o17", true, 15},
      {"+5", true, 5},
      {"0", true, 0},
      {"08", false, 0},
      {"_1", false, 0},
      {"1_", false, 0},
  };
  for (const auto& c : cases) {
    DemoFlags f;
    auto st = f.flags.Parse({"-n", c.in});
    EXPECT_EQ(st.ok(), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(f.n, c.want) << c.in;
    }
  }
}

// IsSet reports what the arguments named, not what holds a value: n has its default 3 here but was
// not given. The second half shows the message still comes before a custom usage.
TEST(FlagSet, TracksWhichFlagsWereGivenAndOffersACustomUsage) {
  DemoFlags f;
  f.flags.usage = [&] { (void)f.sink.Write("custom\n"); };
  ASSERT_TRUE(f.flags.Parse({"--name", "a"}).ok());
  EXPECT_TRUE(f.flags.IsSet("name"));
  EXPECT_FALSE(f.flags.IsSet("n"));

  DemoFlags g;
  g.flags.usage = [&] { (void)g.sink.Write("custom\n"); };
  EXPECT_FALSE(g.flags.Parse({"-zzz"}).ok());
  EXPECT_EQ(g.output, "flag provided but not defined: -zzz\ncustom\n");
}

TEST(FlagSet, DefaultsShowNonZeroDefaultsInTheirForms) {
  std::string out;
  base::StringSink sink(out);
  FlagSet flags("", sink);
  // These start uninitialised on purpose of the checks below: registering a flag must store its
  // default at once, before Parse is called.
  bool b;
  std::string s;
  int64_t i;
  flags.BoolVar(&b, "on", true, "on by default");
  flags.StringVar(&s, "dir", "a \"b\"", "where\nsecond line");
  flags.IntVar(&i, "k", -2, "count");
  int64_t told;
  // The help text already states a default in words, so the expected listing does not add (default
  // -1) after it.
  flags.IntVar(&told, "max", -1, "at most N (default: no limit)");
  EXPECT_TRUE(b);
  EXPECT_EQ(s, "a \"b\"");
  EXPECT_EQ(i, -2);
  EXPECT_EQ(flags.Defaults(),
            "  -dir string\n"
            "    \twhere\n"
            "    \tsecond line (default \"a \\\"b\\\"\")\n"
            "  -k int\n"
            "    \tcount (default -2)\n"
            "  -max int\n"
            "    \tat most N (default: no limit)\n"
            "  -on\n"
            "    \ton by default (default true)\n");
  EXPECT_FALSE(flags.Parse({"-h"}).ok());
  // A set with an empty name is headed Usage: alone, without the "of" and name that the demo set
  // prints.
  EXPECT_EQ(out, "Usage:\n" + flags.Defaults());
}

}  // namespace
}  // namespace tarvo::command
