// Service-provider files: which files count, how their lines name classes,
// and what a file that is no list of names gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "internal/engine/testutil.h"
#include "internal/extractors/javaextractor/crossfile.h"
#include "internal/extractors/javaextractor/testutil.h"

namespace tarvo::javaextractor {
namespace {

namespace fs = std::filesystem;
using engine::testing::TempDir;
using testutil::Targets;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kSpiServices = "src/main/resources/META-INF/services/";
const std::string kSpiDubbo = "src/main/resources/META-INF/dubbo/";

const HashMap& spiClasses() {
  static const HashMap index = {
      {"com.acme.FastCodec", "src/main/java/com/acme.FastCodec"},
      {"com.acme.SlowCodec", "src/main/java/com/acme.SlowCodec"},
      {"com.acme.Outer.Inner", "src/main/java/com/acme.Outer.Inner"},
  };
  return index;
}

TEST(JavaSpiFiles, ServiceAndDubboDirectoriesOnly) {
  for (const char* path : {"META-INF/services/com.acme.Codec", "a/src/main/resources/META-INF/services/x",
                           "META-INF/dubbo/com.acme.Codec", "x/META-INF/dubbo/internal/com.acme.Codec"}) {
    EXPECT_TRUE(spiServiceFile(path)) << path;
  }
  for (const char* path : {"META-INF/spring.factories", "meta-inf/services/x", "META-INF/services",
                           "resources/services/com.acme.Codec", "META-INF/dubbox/x"}) {
    EXPECT_FALSE(spiServiceFile(path)) << path;
  }
}

class JavaSpiTest : public ::testing::Test {
 protected:
  void Write(const std::string& rel, const std::string& body) { tmp_.Write(rel, body); }
  FactVec Run(const std::vector<std::string>& files) {
    ::testing::internal::CaptureStderr();
    FactVec out = extractSPIRefs(tmp_.path(), files, spiClasses());
    log_ = ::testing::internal::GetCapturedStderr();
    return out;
  }
  TempDir tmp_;
  std::string log_;
};

TEST_F(JavaSpiTest, LinesNameRepositoryClasses) {
  Write(kSpiServices + "com.acme.Codec",
        "# implementations, fastest first\r\n"
        "com.acme.FastCodec\r\n"
        "\n"
        "   com.acme.SlowCodec   # the fallback\n"
        "com.acme.FastCodec\n"  // listed twice: one relation
        "org.other.ForeignCodec\n"
        "com.acme.Outer.Inner");  // no final line end
  Write(kSpiDubbo + "com.acme.Codec",
        "slow=com.acme.SlowCodec\n"
        "fast = com.acme.FastCodec # preferred\n"
        "broken = \n"
        "#fast=com.acme.Outer.Inner\n"
        "a=b=com.acme.Outer.Inner\n");  // only the first "=" splits
  const FactVec facts = Run({kSpiServices + "com.acme.Codec", kSpiDubbo + "com.acme.Codec"});
  ASSERT_EQ(facts.size(), 2u);
  const facts::Fact& services = facts[0];
  EXPECT_EQ(services.kind, "file_ref");
  EXPECT_EQ(services.name, kSpiServices + "com.acme.Codec");
  EXPECT_EQ(services.file, services.name);
  EXPECT_EQ(services.line, 1);
  EXPECT_EQ(services.PropString("language"), "java");
  EXPECT_THAT(Targets(services, "calls"),
              ElementsAre("src/main/java/com/acme.FastCodec", "src/main/java/com/acme.SlowCodec",
                          "src/main/java/com/acme.Outer.Inner"));
  EXPECT_EQ(services.Rels().size(), 3u);
  EXPECT_EQ(facts[1].name, kSpiDubbo + "com.acme.Codec");
  EXPECT_THAT(Targets(facts[1], "calls"),
              ElementsAre("src/main/java/com/acme.SlowCodec", "src/main/java/com/acme.FastCodec"));
  EXPECT_THAT(log_, IsEmpty());
}

// A file that names nothing of the repository, one that cannot be read and
// one that is not in a service directory give nothing, silently.
TEST_F(JavaSpiTest, NothingKnownOrNothingReadable) {
  TempDir outside;
  const std::string secret = outside.Write("codecs", "com.acme.FastCodec\n");
  Write(kSpiServices + "foreign", "org.other.Codec\n# com.acme.FastCodec\n");
  Write("META-INF/spring.factories", "x=com.acme.FastCodec\n");
  tmp_.Mkdir(kSpiServices + "dir");
  ASSERT_EQ(::mkfifo((fs::path(tmp_.path()) / (kSpiServices + "fifo")).c_str(), 0644), 0);
  fs::create_symlink(secret, fs::path(tmp_.path()) / (kSpiServices + "link"));
  const FactVec facts = Run({kSpiServices + "foreign", "META-INF/spring.factories", kSpiServices + "dir",
                             kSpiServices + "fifo", kSpiServices + "link", kSpiServices + "missing"});
  EXPECT_THAT(facts, IsEmpty());
  EXPECT_THAT(log_, IsEmpty());
}

// Bytes that are no text are lines like any other: nothing in them names a
// class, and a real name on a line of its own still counts.
TEST_F(JavaSpiTest, BinaryFile) {
  std::string blob;
  for (int i = 0; i < 65536; ++i) blob += static_cast<char>((i * 131 + 7) & 0xff);
  Write(kSpiServices + "blob", blob);
  Write(kSpiServices + "mixed",
        std::string("\0\xff\xfe com.acme.FastCodec\n", 23) + "com.acme.SlowCodec\n" + std::string("\x80\0", 2));
  const FactVec facts = Run({kSpiServices + "blob", kSpiServices + "mixed"});
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0].name, kSpiServices + "mixed");
  EXPECT_THAT(Targets(facts[0], "calls"), ElementsAre("src/main/java/com/acme.SlowCodec"));
}

// A service file the size of no list of names is refused whole, before it
// is read; a large one within bounds is read to its end.
TEST_F(JavaSpiTest, VeryLargeFile) {
  const std::string filler = std::string(64, '#') + "\n";
  std::string big;
  while (big.size() < (17u << 20)) big += filler;
  Write(kSpiServices + "huge", "com.acme.FastCodec\n" + big);
  std::string large;
  while (large.size() < (2u << 20)) large += filler;
  Write(kSpiServices + "large", large + "com.acme.SlowCodec\n");
  Write(kSpiServices + "oneline", std::string(1u << 20, 'x') + "\ncom.acme.FastCodec");
  const FactVec facts = Run({kSpiServices + "huge", kSpiServices + "large", kSpiServices + "oneline"});
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[0].name, kSpiServices + "large");
  EXPECT_THAT(Targets(facts[0], "calls"), ElementsAre("src/main/java/com/acme.SlowCodec"));
  EXPECT_EQ(facts[1].name, kSpiServices + "oneline");
  EXPECT_THAT(Targets(facts[1], "calls"), ElementsAre("src/main/java/com/acme.FastCodec"));
}

}  // namespace
}  // namespace tarvo::javaextractor
