/*
 * Tests errors as callers meet them: built from errno, a tag or a text, wrapped one or more times,
 * then asked for kind, tag or errno through the outer layers. The last test covers Result and
 * Status, which carry either a value or such an error. The expected system texts are the English
 * ones with a lower-case first letter.
 */
#include "internal/base/error.h"

#include <cerrno>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tarvo::base {
namespace {

// Tags are matched by address, so both live at namespace scope and outlast every error that points
// to them.
inline const ErrorTag kErrNoHistory{"no history"};
inline const ErrorTag kErrOther{"no history"};  // same text, another sentinel

TEST(Error, WrapBuildsTheMessageAndKeepsTheCauseTestable) {
  const Error open = Error::from_errno("open", "x.yaml", ENOENT);
  const Error err = Error::wrap("reading config x.yaml", open);
  EXPECT_EQ(err.message(), "reading config x.yaml: open x.yaml: no such file or directory");
  EXPECT_EQ(fmt::format("{}", err), err.message());
  // The wrapper's own kind is Generic; NotFound comes from the cause, one step down the chain.
  EXPECT_TRUE(err.is(ErrorKind::NotFound));
  EXPECT_FALSE(err.is(ErrorKind::Permission));
  EXPECT_EQ(err.sys_errno(), ENOENT);
  ASSERT_NE(err.cause(), nullptr);
  EXPECT_EQ(err.cause()->message(), open.message());
}

TEST(Error, FromErrnoGivesSystemTextAndKind) {
  struct Case {
    int errnum;
    const char* text;
    ErrorKind kind;
  } cases[] = {
      {ENOENT, "no such file or directory", ErrorKind::NotFound},
      {ENOTDIR, "not a directory", ErrorKind::NotDir},
      {EEXIST, "file exists", ErrorKind::Exists},
      {ENOTEMPTY, "directory not empty", ErrorKind::Exists},
      {EACCES, "permission denied", ErrorKind::Permission},
      {EPERM, "operation not permitted", ErrorKind::Permission},
      {EISDIR, "is a directory", ErrorKind::Generic},
  };
  for (const auto& c : cases) {
    const Error e = Error::from_errno("open", "a/b", c.errnum);
    EXPECT_EQ(e.message(), std::string("open a/b: ") + c.text);
    EXPECT_EQ(e.kind(), c.kind) << c.text;
  }
  // The overload without a path leaves out the space and the path, giving "op: text".
  EXPECT_EQ(Error::from_errno("pipe", EMFILE).message(), "pipe: too many open files");
}

TEST(Error, SentinelsMatchByIdentityThroughWrapping) {
  // with_cause does not add the cause's text itself, so the message is formatted with it here; the
  // tag passed as cause converts to an Error implicitly.
  const Error err = Error::with_cause(fmt::format("{} at {} (no marker)", Error(kErrNoHistory), "/d"),
                                      kErrNoHistory);
  EXPECT_EQ(err.message(), "no history at /d (no marker)");
  EXPECT_TRUE(Error::wrap("pulling", err).is(kErrNoHistory));
  EXPECT_FALSE(err.is(kErrOther));
  // An equal message is not enough: this error was made from a string and carries no tag.
  EXPECT_FALSE(Error("no history").is(kErrNoHistory));
}

TEST(Error, FatalIsFoundAnywhereInTheChainWithItsInnerError) {
  const Error inner = Error::wrap("page docs/a.md", Error("bad heading"));
  const Error fatal = Error::fatal(inner);
  EXPECT_EQ(fatal.message(), "page docs/a.md: bad heading");
  const Error outer = Error::wrap("mdintent", fatal);
  // The chain is Generic "mdintent", then Fatal, then the inner page error; find() returns the
  // middle one, whose cause is the original.
  const Error* found = outer.find(ErrorKind::Fatal);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->cause()->message(), inner.message());
  EXPECT_EQ(Error("x").find(ErrorKind::Fatal), nullptr);
  EXPECT_TRUE(Error("gone").with_kind(ErrorKind::NotFound).is(ErrorKind::NotFound));
}

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return Error(fmt::format("not a digit: {}", c));
  return c - '0';
}

TEST(Result, HoldsAValueOrAnError) {
  const auto good = parse_digit('7');
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  const auto bad = parse_digit('x');
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "not a digit: x");
  EXPECT_THROW((void)bad.value(), std::bad_variant_access);

  // A literal goes through the converting constructor, which builds the string in place. A tag is
  // excluded from that template and takes the error path below.
  Result<std::string> text = "from a literal";
  EXPECT_EQ(text.value(), "from a literal");
  Result<std::string> tagged = kErrNoHistory;
  EXPECT_TRUE(tagged.error().is(kErrNoHistory));

  Status fine;
  EXPECT_TRUE(fine.ok());
  Status failed = Error("boom");
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "boom");
}

}  // namespace
}  // namespace tarvo::base
