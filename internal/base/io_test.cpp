/*
 * Exercises the file sink and the sources against real files in a temporary directory. The cases
 * cover buffering across piece sizes, truncation and permission bits, the exact text of errors,
 * and reading to the end through the common source interface.
 */
#include "internal/base/io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "internal/base/temp_tree_test.h"

namespace tarvo::base {
namespace {

class FileIoTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return dir_ + "/" + name; }
  static std::string Slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Declared before dir_, whose initializer calls tmp_.path().
  const base::TempTree tmp_{"tarvo_io"};
  const std::string dir_ = tmp_.path();
};

// Pieces smaller than, straddling and larger than the buffer all arrive in
// order, and Close pushes out what is still buffered.
TEST_F(FileIoTest, SinkWritesEveryPieceInOrder) {
  std::string want;
  auto sink = FileSink::Create(Path("out"));
  ASSERT_TRUE(sink.ok()) << sink.error().message();
  // The first two leave 101 bytes buffered. The third overflows: 65,435 bytes fill the buffer and
  // 51 remain. With the next 200 that makes 251, so the fifth tops up 65,285 bytes and its
  // remaining 131,330 go straight to the file. The last 5 wait for Close.
  const size_t sizes[] = {1, 100, FileSink::kBufferSize - 50, 200, 3 * FileSink::kBufferSize + 7, 5};
  char c = 'a';
  for (size_t n : sizes) {
    std::string piece(n, c++);
    ASSERT_TRUE(sink->Write(piece).ok());
    want += piece;
  }
  ASSERT_TRUE(sink->Close().ok());
  EXPECT_EQ(Slurp(Path("out")), want);
}

TEST_F(FileIoTest, SinkTruncatesAndHonoursModeAndUmask) {
  {
    std::ofstream(Path("f")) << "old content that is longer";
  }
  mode_t old_mask = umask(022);
  auto a = FileSink::Create(Path("f"));
  auto b = FileSink::Create(Path("private"), 0600);
  // Restored before the first assertion, since a failing ASSERT returns and would leave the
  // changed mask to the rest of the process.
  umask(old_mask);
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_TRUE(a->Write("new").ok());
  ASSERT_TRUE(a->Close().ok());
  ASSERT_TRUE(b->Close().ok());
  EXPECT_EQ(Slurp(Path("f")), "new");
  struct stat st {};
  ASSERT_EQ(stat(Path("private").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FileIoTest, ErrorsNameTheCallAndThePath) {
  const std::string missing = Path("no/such/file");
  auto sink = FileSink::Create(missing);
  ASSERT_FALSE(sink.ok());
  EXPECT_EQ(sink.error().message(), "open " + missing + ": no such file or directory");
  EXPECT_TRUE(sink.error().is(ErrorKind::NotFound));

  auto src = FileSource::Open(missing);
  ASSERT_FALSE(src.ok());
  EXPECT_EQ(src.error().message(), "open " + missing + ": no such file or directory");

  // Opening a directory read-only succeeds, so the error appears only at the first Read.
  auto dir = FileSource::Open(dir_);
  ASSERT_TRUE(dir.ok());
  char buf[8];
  auto r = dir->Read(buf, sizeof buf);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "read " + dir_ + ": is a directory");
}

// Sources hand out their bytes in pieces up to the asked size, then 0.
TEST_F(FileIoTest, SourcesReadToTheEnd) {
  const std::string data = "line one\nline two\n";
  {
    std::ofstream(Path("in"), std::ios::binary) << data;
  }
  auto file = FileSource::Open(Path("in"));
  ASSERT_TRUE(file.ok());
  StringSource str(data);
  for (ByteSource* src : {static_cast<ByteSource*>(&*file), static_cast<ByteSource*>(&str)}) {
    std::string got;
    // Smaller than the 18 bytes of data, so the string source hands out 5, 5, 5 and 3 bytes before
    // the 0 that ends the loop.
    char buf[5];
    for (;;) {
      auto n = src->Read(buf, sizeof buf);
      ASSERT_TRUE(n.ok());
      if (*n == 0) break;
      EXPECT_LE(*n, sizeof buf);
      got.append(buf, *n);
    }
    EXPECT_EQ(got, data);
  }
}

}  // namespace
}  // namespace tarvo::base
