/*
 * Runs the scanner over in-memory text and over a source that fails, checking the lines, the end
 * of scanning and the reported error.
 */
#include "internal/linescan/linescan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvo::linescan {
namespace {

std::vector<std::string> Lines(base::ByteSource& src) {
  Scanner sc = New(src);
  std::vector<std::string> out;
  while (sc.Scan()) out.push_back(sc.Text());
  // Scanning past the end must keep returning false.
  EXPECT_FALSE(sc.Scan());
  return out;
}

TEST(Scanner, SplitsLinesAndStripsOneLineEnd) {
  struct Case {
    std::string input;
    std::vector<std::string> want;
  };
  // The literal is split before "b" because b is a hexadecimal digit and would be read as part of
  // the \xBF escape.
  const Case cases[] = {
      {"", {}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"\n\n", {"", ""}},
      {"x\ry\r", {"x\ry"}},
      {"x\r\r\n", {"x\r"}},
      // A byte-order mark starts the input, never a line; later ones are text.
      {"\xEF\xBB\xBF@page\n\xEF\xBB\xBF" "b", {"@page", "\xEF\xBB\xBF" "b"}},
      {"\xEF\xBB\xBF", {}},
  };
  for (const Case& c : cases) {
    base::StringSource src(c.input);
    EXPECT_EQ(Lines(src), c.want) << c.input;
  }
}

TEST(Scanner, LinesLongerThanTheBuffer) {
  // 3 * 4096 + 17 = 12305 characters, so one line spans at least four buffer fills.
  std::string longline(3 * Scanner::kBufferSize + 17, 'q');
  std::string input = longline + "\n" + longline;
  base::StringSource src(input);
  EXPECT_EQ(Lines(src), (std::vector<std::string>{longline, longline}));
}

// Gives its bytes in small pieces, then fails.
class FailingSource : public base::ByteSource {
 public:
  explicit FailingSource(std::string data) : data_(std::move(data)) {}
  // The test's text arrives as "fir", "st\n", "par", "t", and the fifth read fails.
  base::Result<size_t> Read(char* buf, size_t n) override {
    if (pos_ == data_.size()) return base::Error("read broken.txt: input/output error");
    size_t k = std::min<size_t>({n, 3, data_.size() - pos_});
    data_.copy(buf, k, pos_);
    pos_ += k;
    return k;
  }

 private:
  std::string data_;
  size_t pos_ = 0;
};

TEST(Scanner, ReadErrorEndsScanningAndDropsThePartialLine) {
  FailingSource src("first\npart");
  Scanner sc = New(src);
  ASSERT_TRUE(sc.Scan());
  EXPECT_EQ(sc.Text(), "first");
  // The first line is complete, so no error shows until the scanner reads on.
  EXPECT_TRUE(sc.Err().ok());
  EXPECT_FALSE(sc.Scan());
  ASSERT_FALSE(sc.Err().ok());
  EXPECT_EQ(sc.Err().error().message(), "read broken.txt: input/output error");
  // The error is final: a further call must not try the source again.
  EXPECT_FALSE(sc.Scan());
}

TEST(Scanner, EndOfInputIsNoError) {
  base::StringSource src("");
  Scanner sc = New(src);
  EXPECT_FALSE(sc.Scan());
  EXPECT_TRUE(sc.Err().ok());
}

}  // namespace
}  // namespace tarvo::linescan
