#include "internal/base/process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace tarvo::base {
namespace {

TEST(RunProcess, CapturesStdoutDiscardsStderrAndReportsExit) {
  auto r = run_process({"sh", "-c", "echo out; echo err >&2; echo \"$TARVO_X\"; exit 3"},
                       {"TARVO_X=set"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "out\nset\n");
  EXPECT_EQ(r->exit_code, 3);
}

TEST(RunProcess, ArgumentsAreNeverInterpretedByAShell) {
  auto r = run_process({"echo", "$(id)", ";", "|"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "$(id) ; |\n");
}

TEST(RunProcess, MissingProgramIsAnError) {
  auto r = run_process({"tarvo-no-such-program-xyz"});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is(ErrorKind::NotFound));
}

TEST(ProcessLive, OnlyARunningProcessWithAValidIdCounts) {
  EXPECT_TRUE(ProcessLive(::getpid()));
  EXPECT_FALSE(ProcessLive(0));
  EXPECT_FALSE(ProcessLive(-1));  // kill(-1, 0) would probe every process
  EXPECT_FALSE(ProcessLive(int64_t{1} << 40));

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(ProcessLive(child));  // reaped: the id names no process
}


class RunPipeline : public ::testing::Test {
 protected:
  RunPipeline() {
    dir_ = (std::filesystem::temp_directory_path() / ("tarvo_pipeline_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir_);
  }
  ~RunPipeline() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string slurp(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string dir_;
};

TEST_F(RunPipeline, ConsumerReadsTheProducersOutputAndBothStatusesComeBack) {
  struct Case {
    const char* producer_script;
    const char* consumer_script;
    int producer_exit;  // -1: not checked (it may end by SIGPIPE or by finishing)
    int consumer_exit;
    const char* received;
  };
  const Case cases[] = {
      {"printf 'a\\nb\\n'; echo noise >&2", "cat > \"$OUT/got\"", 0, 0, "a\nb\n"},
      {"echo half; exit 3", "cat > \"$OUT/got\"; exit 5", 3, 5, "half\n"},
      // A consumer that stops reading early must not leave the producer hanging.
      {"yes | head -c 1000000", "head -c 2 > \"$OUT/got\"", -1, 0, "y\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.producer_script);
    auto r = run_pipeline({"sh", "-c", c.producer_script}, {"sh", "-c", c.consumer_script}, {"OUT=" + dir_});
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->consumer_exit, c.consumer_exit);
    EXPECT_TRUE(r->producer_start_error.empty());
    if (c.producer_exit >= 0) {
      EXPECT_EQ(r->producer_exit, c.producer_exit);
    }
    EXPECT_EQ(slurp("got"), c.received);
  }
}

TEST_F(RunPipeline, ArgumentsReachTheProgramsUnexpanded) {
  auto r = run_pipeline({"echo", "$(id)", "|", ";"}, {"sh", "-c", "cat > \"$OUT/got\""}, {"OUT=" + dir_});
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(slurp("got"), "$(id) | ;\n");
}

TEST_F(RunPipeline, MissingProgramsAreToldApart) {
  auto no_consumer = run_pipeline({"echo", "x"}, {"tarvo-no-such-consumer-xyz"});
  ASSERT_FALSE(no_consumer.ok());
  EXPECT_NE(no_consumer.error().message().find("tarvo-no-such-consumer-xyz"), std::string::npos);

  // The consumer still ends: it sees the end of an empty input.
  auto no_producer = run_pipeline({"tarvo-no-such-producer-xyz"}, {"sh", "-c", "cat > \"$OUT/got\""}, {"OUT=" + dir_});
  ASSERT_TRUE(no_producer.ok()) << no_producer.error().message();
  EXPECT_EQ(no_producer->producer_exit, 127);
  EXPECT_NE(no_producer->producer_start_error.find("tarvo-no-such-producer-xyz"), std::string::npos);
  EXPECT_EQ(no_producer->consumer_exit, 0);
  EXPECT_EQ(slurp("got"), "");
}

TEST_F(RunPipeline, CancellationKillsBothAndReportsIt) {
  Context ctx = Context::background().child();
  std::thread canceller([this, ctx] {
    for (int i = 0; i < 1000 && slurp("pid").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ctx.cancel();
  });
  // The consumer records its pid so the test can see it is gone afterwards.
  auto r = run_pipeline({"sleep", "600"}, {"sh", "-c", "echo $$ > \"$OUT/pid\"; exec sleep 600"}, {"OUT=" + dir_},
                        ctx);
  canceller.join();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is(ErrorKind::Cancelled)) << r.error().message();
  const int64_t pid = std::atoll(slurp("pid").c_str());
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(ProcessLive(pid));

  auto again = run_pipeline({"echo"}, {"cat"}, {}, ctx);
  EXPECT_FALSE(again.ok());
}

}  // namespace
}  // namespace tarvo::base
