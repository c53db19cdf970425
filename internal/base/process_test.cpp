/*
 * Runs real programs, mostly sh scripts, through the process helpers and checks both what the
 * calls return and what the programs leave behind. Scripts pass process ids and received bytes
 * back through files in a per-test scratch directory, whose path reaches them as OUT in the extra
 * environment. Tests that stop a run then probe the recorded ids to see that the processes are
 * gone. The programs are looked up on PATH, and the zombie check reads /proc.
 */
#include "internal/base/process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "internal/base/temp_tree_test.h"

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
  // A shell would run id and take ; and | as operators. echo joins its arguments with single
  // spaces, so the expected line is the argument vector unchanged.
  auto r = run_process({"echo", "$(id)", ";", "|"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "$(id) ; |\n");
}

TEST(RunProcess, MissingProgramIsAnError) {
  auto r = run_process({"tarvo-no-such-program-xyz"});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is(ErrorKind::NotFound));
}

// Alive and not a zombie.
bool Running(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program name stands in parentheses and may hold spaces or parentheses itself, so the last
  // one is searched for. In "12 (a) b) S 1" the state letter S is at paren + 2, after one space.
  const size_t paren = stat.rfind(')');
  return ProcessLive(pid) && paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// A scratch directory for the files the test programs write.
class ScratchDir : public ::testing::Test {
 protected:
  // A file that does not exist gives an empty string. Callers build on this: polling goes on while
  // the text is empty, and atoll turns it into pid 0.
  std::string slurp(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Must stay declared before dir_, which is initialised from it.
  const base::TempTree tmp_{"tarvo_process"};
  const std::string dir_ = tmp_.path();
};

class RunProcessOptions : public ScratchDir {
 protected:
  // The base class's members still exist here, so the file can be read. Without one the pid is 0
  // and nothing is sent; kill with 0 would signal the test's own process group.
  ~RunProcessOptions() override {
    // A child a test left running on purpose is ended here.
    if (const int64_t pid = std::atoll(slurp("grandchild").c_str()); pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
  ProcessOptions options() const {
    ProcessOptions o;
    o.extra_env = {"OUT=" + dir_};
    // Shorter than the default of 2 s, so a program that ignores SIGTERM holds a test for only
    // about 200 ms more.
    o.term_grace = std::chrono::milliseconds(200);
    return o;
  }
};

TEST_F(RunProcessOptions, BothStreamsArriveAsTheyAreWrittenAndStdinIsEmpty) {
  ProcessOptions o = options();
  o.dir = dir_;
  std::string out, err;
  o.on_stdout = [&](std::string_view c) { out.append(c); };
  o.on_stderr = [&](std::string_view c) { err.append(c); };
  // cat ends at once only because standard input is empty; with an inherited one it could wait for
  // input or add to the output.
  auto r = run_process({"sh", "-c", "cat; pwd; echo oops >&2; echo more; exit 4"}, o);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // pwd may print the path with symbolic links resolved, so the expected one is resolved too.
  EXPECT_EQ(out, std::filesystem::canonical(dir_).string() + "\nmore\n");
  EXPECT_EQ(err, "oops\n");
  EXPECT_EQ(r->out, "");  // handed to the sink, not kept
  EXPECT_EQ(r->exit_code, 4);
  EXPECT_EQ(r->status_text(), "exit status 4");
  EXPECT_FALSE(r->stopped);

  // Without a sink standard output is kept and standard error dropped.
  auto kept = run_process({"sh", "-c", "echo a; echo b >&2"}, options());
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->out, "a\n");
}

TEST_F(RunProcessOptions, FailuresToStartAreErrorsAndSignalsAreNamed) {
  auto missing = run_process({"tarvo-no-such-program-xyz"}, options());
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().is(ErrorKind::NotFound));

  // $$ is the shell's own pid, so the program that run_process started is the one that dies.
  auto crashed = run_process({"sh", "-c", "kill -SEGV $$"}, options());
  ASSERT_TRUE(crashed.ok());
  EXPECT_EQ(crashed->signal, SIGSEGV);
  EXPECT_EQ(crashed->status_text(), "signal: segmentation fault");
}

TEST_F(RunProcessOptions, TheTimeLimitEndsTheWholeGroupEvenWhenItIgnoresSigterm) {
  struct Case {
    const char* script;
    int signal;  // that ended the program
  };
  // In the first script SIGTERM ends the shell and its sleep. In the second the signal is ignored,
  // which the sleep inherits, so both last until the SIGKILL.
  const Case cases[] = {
      {"sleep 600 & echo $! > \"$OUT/child\"; wait", SIGTERM},
      {"trap '' TERM; sleep 600 & echo $! > \"$OUT/child\"; wait; wait", SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ProcessOptions o = options();
    o.timeout = std::chrono::seconds(1);  // time enough to start, under load too
    auto r = run_process({"sh", "-c", c.script}, o);
    ASSERT_TRUE(r.ok()) << r.error().message();
    ASSERT_TRUE(r->stopped);
    EXPECT_EQ(r->stopped->message(), "timed out after 1s");
    EXPECT_TRUE(r->stopped->is(ErrorKind::DeadlineExceeded));
    EXPECT_EQ(r->signal, c.signal);
    // The program's own child went with it (an orphan waits as a zombie
    // until the system reaps it).
    const pid_t child = static_cast<pid_t>(std::atoll(slurp("child").c_str()));
    // With pid 0 the checks below would pass without having looked at a process.
    ASSERT_GT(child, 0);
    // Waits at most 200 rounds of 10 ms, about 2 s.
    for (int i = 0; i < 200 && Running(child); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(Running(child));
  }
}

TEST_F(RunProcessOptions, StandardOutputOverItsCapIsCutAndTheProgramEnded) {
  ProcessOptions o = options();
  o.max_stdout = 64 << 10;
  size_t seen = 0;
  o.on_stdout = [&](std::string_view c) { seen += c.size(); };
  // yes writes without end, so only the cap can finish this run. The sink must get exactly 65536
  // bytes, even if the chunk that crosses the cap is longer.
  auto r = run_process({"yes"}, o);
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_TRUE(r->stopped);
  EXPECT_EQ(r->stopped->message(), "standard output exceeded 64 KiB");
  EXPECT_EQ(seen, size_t{64} << 10);
  EXPECT_NE(r->signal, 0);
}

TEST_F(RunProcessOptions, CancellationEndsTheRun) {
  ProcessOptions o = options();
  o.ctx = Context::background().child();
  // The thread cancels its own copy of the context, which must reach the copy in the options.
  std::thread canceller([ctx = o.ctx] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ctx.cancel();
  });
  auto r = run_process({"sleep", "600"}, o);
  canceller.join();
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_TRUE(r->stopped);
  EXPECT_TRUE(r->stopped->is(ErrorKind::Cancelled));

  // An already cancelled context starts nothing.
  EXPECT_FALSE(run_process({"true"}, o).ok());
}

TEST_F(RunProcessOptions, AChildLeftHoldingThePipesDoesNotHoldTheRun) {
  ProcessOptions o = options();
  o.timeout = std::chrono::seconds(60);  // only reached when the drain fails
  // The background sleep inherits the shell's standard output, so the pipe sees no end of file
  // when the shell exits. The recorded pid lets the fixture's destructor end the sleep.
  auto r = run_process({"sh", "-c", "sleep 600 & echo $! > \"$OUT/grandchild\"; echo done"}, o);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_FALSE(r->stopped) << r->stopped->message();
  EXPECT_EQ(r->out, "done\n");
  EXPECT_EQ(r->exit_code, 0);
}

TEST(FormatByteSize, WholeBinaryUnitsAreNamed) {
  struct Case {
    uint64_t bytes;
    const char* want;
  } cases[] = {{64 << 10, "64 KiB"}, {16 << 20, "16 MiB"}, {uint64_t{1} << 30, "1 GiB"},
               {1000, "1000 bytes"}, {(1 << 20) + 1, "1048577 bytes"}, {0, "0 bytes"}};
  // 1048577 is one byte over 1 MiB, so it is given in bytes; so is 0, although every unit divides
  // it.
  for (const Case& c : cases) EXPECT_EQ(format_byte_size(c.bytes), c.want);
}

TEST(ProcessLive, OnlyARunningProcessWithAValidIdCounts) {
  EXPECT_TRUE(ProcessLive(::getpid()));
  EXPECT_FALSE(ProcessLive(0));
  EXPECT_FALSE(ProcessLive(-1));  // kill(-1, 0) would probe every process
  // Cut to a 32-bit pid_t this would become 0, which kill takes as the caller's process group.
  EXPECT_FALSE(ProcessLive(int64_t{1} << 40));

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  // Until it is reaped, an exited child is a zombie whose id still answers signal 0.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(ProcessLive(child));  // reaped: the id names no process
}

using RunPipeline = ScratchDir;

TEST_F(RunPipeline, ConsumerReadsTheProducersOutputAndBothStatusesComeBack) {
  struct Case {
    const char* producer_script;
    const char* consumer_script;
    int producer_exit;  // -1: not checked (it may end by SIGPIPE or by finishing)
    int consumer_exit;
    const char* received;
  };
  // The exit codes 3 and 5 differ, so that swapped fields would show.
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
  // A consumer that cannot start fails the whole call, while a missing producer is reported inside
  // a successful result.
  auto no_consumer = run_pipeline({"echo", "x"}, {"tarvo-no-such-consumer-xyz"});
  ASSERT_FALSE(no_consumer.ok());
  EXPECT_NE(no_consumer.error().message().find("tarvo-no-such-consumer-xyz"), std::string::npos);

  // The consumer still ends: it sees the end of an empty input.
  auto no_producer = run_pipeline({"tarvo-no-such-producer-xyz"}, {"sh", "-c", "cat > \"$OUT/got\""}, {"OUT=" + dir_});
  ASSERT_TRUE(no_producer.ok()) << no_producer.error().message();
  EXPECT_EQ(no_producer->producer_exit, 127);
  EXPECT_NE(no_producer->producer_start_error.find("tarvo-no-such-producer-xyz"), std::string::npos);
  EXPECT_EQ(no_producer->consumer_exit, 0);
  // A missing file would read as empty too; the exit code of 0 above is what shows that cat ran.
  EXPECT_EQ(slurp("got"), "");
}

TEST_F(RunPipeline, CancellationKillsBothAndReportsIt) {
  Context ctx = Context::background().child();
  std::thread canceller([this, ctx] {
    // Cancelling before the consumer has written its pid could leave nothing to check. The bound
    // of 1000 rounds, about 10 s, lets the thread end even if the file never appears.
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
  // exec keeps the shell's pid, so the recorded id is that of the sleep itself. It must be reaped
  // as well as killed for the probe to fail.
  EXPECT_FALSE(ProcessLive(pid));

  // The context stays cancelled, so even programs that would finish at once give a failure.
  auto again = run_pipeline({"echo"}, {"cat"}, {}, ctx);
  EXPECT_FALSE(again.ok());
}

}  // namespace
}  // namespace tarvo::base
