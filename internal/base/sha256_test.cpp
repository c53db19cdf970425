/*
 * Checks the digest, hex and file functions. sha256_hex is pinned to fixed digests first and then
 * serves as the reference for the streaming, copy and file tests. The file tests work in a scratch
 * directory.
 */
#include "internal/base/sha256.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "internal/base/temp_tree_test.h"

namespace tarvo::base {
namespace {

namespace fs = std::filesystem;

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(std::string(1'000'000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, StreamingEqualsOneShotAndRestartsAfterFinish) {
  Sha256 h;
  h.update("a").update("").update("bc");
  const Sha256Digest d = h.finish();
  EXPECT_EQ(hex_encode(d), sha256_hex("abc"));
  EXPECT_EQ(h.update("abc").finish_hex(), sha256_hex("abc"));
  Sha256 moved = std::move(h);
  // finish_hex restarted h before the move, so the moved object has seen no bytes.
  EXPECT_EQ(moved.finish_hex(), sha256_hex(""));
}

TEST(Sha256, CopyGoesOnApart) {
  Sha256 h;
  h.update("ab");
  Sha256 c = h.copy();
  // Finishing h first shows that c holds its own state: it must still contain "ab".
  EXPECT_EQ(h.finish_hex(), sha256_hex("ab"));
  EXPECT_EQ(c.update("c").finish_hex(), sha256_hex("abc"));
}

TEST(Sha256, HexEncode) {
  // The length is given because the text begins with a NUL, where a C string would end. 0x0f must
  // keep its leading zero.
  EXPECT_EQ(hex_encode(std::string_view("\x00\x0f\xa0\xff", 4)), "000fa0ff");
  EXPECT_EQ(hex_encode(""), "");
}

class Sha256File : public testing::Test {
 protected:
  const base::TempTree tmp_{"sha256_test"};
  const std::string dir_ = tmp_.path();
};

TEST_F(Sha256File, HashesFilesLargerThanOneChunk) {
  std::string data;
  // 300000 bytes are four full 65536-byte chunks and 37856 more. As 26 does not divide the chunk
  // size, neighbouring chunks differ, and one repeated or swapped would change the digest.
  for (int i = 0; i < 300'000; i++) data += static_cast<char>('a' + i % 26);
  const std::string p = dir_ + "/big";
  // The temporary stream closes at the end of this statement, so the data is written out before
  // the file is hashed.
  std::ofstream(p, std::ios::binary) << data;
  const auto got = sha256_file_hex(p);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, sha256_hex(data));
}

TEST_F(Sha256File, ErrorsNameThePathAndCause) {
  const auto missing = sha256_file_hex(dir_ + "/none");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "open " + dir_ + "/none: no such file or directory");
  EXPECT_TRUE(missing.error().is(ErrorKind::NotFound));

  const auto directory = sha256_file_hex(dir_);
  ASSERT_FALSE(directory.ok());
  // A directory can be opened for reading; it is the read that fails, hence the verb.
  EXPECT_EQ(directory.error().message(), "read " + dir_ + ": is a directory");

  // A FIFO without a writer would block a plain open and read.
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto pipe = sha256_file_hex(fifo);
  ASSERT_FALSE(pipe.ok());
  EXPECT_EQ(pipe.error().message(), "read " + fifo + ": not a regular file");
}

}  // namespace
}  // namespace tarvo::base
