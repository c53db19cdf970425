#include "pkg/command/target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/error.h"

namespace tarvo::command {
namespace {

// Keeps every write apart, so a test can tell one write from several.
struct WritesSink : base::ByteSink {
  std::vector<std::string> writes;
  base::Result<void> Write(std::string_view bytes) override {
    writes.emplace_back(bytes);
    return {};
  }
};

TEST(CmdFatal, OneLineOnStandardErrorUnderTheSubcommandAndStatusTwo) {
  std::string out;
  base::StringSink out_sink(out);
  WritesSink err;
  Runner r;
  r.out = &out_sink;
  r.err = &err;

  EXPECT_EQ(cmdFatal(r, "log", "reading {}: {}", "/h/log.jsonl", base::Error("boom")), 2);
  r.bin.name = "tv";
  r.own = {"upgrade"};  // a self-upgrading build adds its notice, of which none is pending here
  EXPECT_EQ(cmdFatal(r, "check", "failed to create engine: {}", base::Error("bad yaml")), 2);

  EXPECT_EQ(out, "");
  EXPECT_EQ(err.writes, (std::vector<std::string>{"tarvo log: reading /h/log.jsonl: boom\n",
                                                  "tv check: failed to create engine: bad yaml\n"}));
}

TEST(WriteFatal, WritesToTheGivenWriterAlone) {
  std::string out, err, to;
  base::StringSink out_sink(out), err_sink(err), to_sink(to);
  Runner r;
  r.out = &out_sink;
  r.err = &err_sink;
  writeFatal(r, to_sink, "gc", "{} removed", 3);
  EXPECT_EQ(to, "tarvo gc: 3 removed\n");
  EXPECT_EQ(out + err, "");
}

}  // namespace
}  // namespace tarvo::command
