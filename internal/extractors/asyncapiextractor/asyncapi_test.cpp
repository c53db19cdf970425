/*
 * Runs the extractor over small repositories written to a temporary directory and compares its
 * facts and log lines with hand-worked ones. In the fixture, Write puts a document under root_,
 * and Run extracts the whole tree and flattens each fact to one line. The expected lists are
 * ordered, so they also pin the order of facts: files in walk order and, inside a document,
 * channels or operations by ascending key. Where a flattened line does not show enough, a test
 * calls parseFile, asyncAPIMajor or Detect directly.
 */
#include "internal/extractors/asyncapiextractor/asyncapi.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/base/temp_tree_test.h"
#include "internal/extractors/detectnames/detectnames.h"

namespace tarvo::asyncapiextractor {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Gives each test an empty repository of its own. It sits one level below the temporary directory,
// so that a test can point root_ at a sibling with another name.
class AsyncExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_ / "repo";
    fs::create_directories(root_);
  }
  void Write(const std::string& rel, const std::string& text) {
    const fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    // The unnamed stream closes at the end of the statement, so the text is written out before the
    // extractor opens the file.
    std::ofstream(p) << text;
  }
  // Extract's facts as "channel role id messaging" lines, and its log.
  std::vector<std::string> Run(std::string* log = nullptr) {
    Extractor x;
    ::testing::internal::CaptureStderr();
    auto got = x.Extract(base::Context(), root_.string(), {});
    // Ends the capture before anything can return early, since GoogleTest allows one stderr
    // capture at a time.
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (log != nullptr) *log = err;
    EXPECT_TRUE(got.ok());
    std::vector<std::string> out;
    // EXPECT_TRUE records a failure and carries on, so a failed result has to leave here, before
    // it is dereferenced.
    if (!got.ok()) return out;
    for (const facts::Fact& f : *got) {
      EXPECT_EQ(f.line, 0);
      // A property without a value leaves its place blank: "t producer" followed by two spaces is
      // a fact with neither operation id nor protocol.
      out.push_back(std::string(f.name.view()) + " " + std::string(f.PropString("messaging_role").view()) + " " +
                    std::string(f.PropString("operationId").view()) + " " +
                    std::string(f.PropString("messaging").view()));
    }
    return out;
  }
  // Must stay above dir_, whose initializer reads it: members are initialized in declaration
  // order.
  const base::TempTree tmp_{"asyncapi"};
  const fs::path dir_ = tmp_.path();
  fs::path root_;
};

TEST_F(AsyncExtractTest, VersionThreeOperations) {
  // Six operations give three facts, in key order: dupA, keyOnly, mixedCase. dupB repeats dupA's
  // channel, role and id; inline has neither an address nor a reference to name its channel; the
  // action of other is neither send nor receive. keyOnly shows operationId winning over the
  // operation's key, and the channel's key standing in for a missing address.
  Write("a.yaml",
        "asyncapi: '3.0.0'\n"
        "servers:\n  k: {protocol: KAFKA}\n  m: {protocol: mqtt}\n"
        "channels:\n"
        "  viaRef: {servers: [{$ref: '#/servers/m'}]}\n"
        "  named: {address: topic.named, servers: [{$ref: '#/servers/k'}, {$ref: '#/servers/m'}]}\n"
        "operations:\n"
        "  mixedCase: {action: SeNd, channel: {$ref: '#/channels/named'}}\n"
        "  keyOnly: {action: receive, operationId: given, channel: {$ref: '#/channels/viaRef'}}\n"
        "  inline: {action: send, channel: {servers: []}}\n"
        "  other: {action: request, channel: {$ref: '#/channels/named'}}\n"
        "  dupA: {action: send, operationId: same, channel: {address: dup}}\n"
        "  dupB: {action: send, operationId: same, channel: {address: dup}, summary: later}\n");
  // The named channel's servers disagree, so its first server with a
  // protocol gives it; an address without servers gets none, as the
  // document has two protocols.
  EXPECT_THAT(Run(),
              ElementsAre("dup producer same ", "viaRef consumer given mqtt", "topic.named producer mixedCase kafka"));
  auto facts = parseFile(root_.string(), "a.yaml");
  ASSERT_TRUE(facts.ok());
  const facts::Fact& f = (*facts)[2];
  EXPECT_EQ(f.PropString("asyncapi_action"), "send");
  EXPECT_EQ(f.PropString("messaging_operation"), "publish");
  EXPECT_EQ(f.PropString("asyncapi_version"), "3.0.0");
  EXPECT_TRUE(f.HasRelation("declares", "."));
  EXPECT_EQ((*facts)[0].Prop("summary"), nullptr);  // the first of a key wins
}

TEST_F(AsyncExtractTest, VersionTwoChannelsAndTheSingleProtocolRule) {
  // "AMQP" and "amqp" count as one protocol once lowercased, so channels that name no server still
  // get it. An empty publish object and a channel whose reference leads nowhere add no fact, and
  // neither fails the document.
  Write("docs/v2.json", R"({"asyncapi": "2.0.0", "servers": {"a": {"protocol": "AMQP"}, "b": {"protocol": "amqp"}},
    "channels": {"both": {"publish": {"operationId": "p"}, "subscribe": {"operationId": "s"}},
                 "empty": {"publish": {}}, "gone": {"$ref": "#/nowhere"}}})");
  EXPECT_THAT(Run(), ElementsAre("both producer p amqp", "both consumer s amqp"));
}

TEST_F(AsyncExtractTest, MajorVersionChoosesTheRules) {
  struct Case {
    const char* version;
    int major;
  };
  for (const Case& c : {Case{"3.0.0", 3}, Case{" 3", 3}, Case{"2.6.0", 2}, Case{"1.2", 1}, Case{"three", 0},
                        Case{"v3.0", 0}, Case{"", 0}}) {
    EXPECT_EQ(asyncAPIMajor(c.version), c.major) << c.version;
  }
  // Version 2 rules read "channels" keys; version 3 ones "operations".
  const std::string body =
      "channels:\n  c: {publish: {operationId: v2}}\noperations:\n  o: {action: send, channel: {address: c3}}\n";
  // One body holds both layouts, so the operation id in each fact tells which section was read.
  // "next" has major 0 and falls under the version 2 rules; the unquoted 3 decodes to an integer
  // and must still read as version 3.
  Write("a.yaml", "asyncapi: 3.1.0\n" + body);
  Write("b.yaml", "asyncapi: 2.1.0\n" + body);
  Write("c.yaml", "asyncapi: next\n" + body);
  Write("d.yaml", "asyncapi: 3\n" + body);
  EXPECT_THAT(Run(), ElementsAre("c3 producer o ", "c producer v2 ", "c producer v2 ", "c3 producer o "));
}

TEST_F(AsyncExtractTest, WalkSniffAndSkipLines) {
  const std::string doc = "asyncapi: 2.0.0\nchannels:\n  t: {publish: {operationId: x}}\n";
  // The comment line takes 2 + 4100 + 1 bytes, so the key starts at offset 4103, past the 4096
  // bytes that are sniffed.
  Write("late.yaml", "# " + std::string(4100, 'x') + "\n" + doc);  // never read
  // Passes the sniff, which looks for the bytes anywhere, and is refused only once decoding finds
  // no top-level key.
  Write("notes.yml", "title: \"asyncapi: in prose\"\n");
  Write("broken.yaml", "asyncapi: [\n");
  Write("skipped/build/a.yaml", doc);
  Write("skipped/node_modules/a.yaml", doc);
  Write("kept/.hidden/a.yaml", doc);
  Write("readme.txt", doc);
  Write("Upper.JSON", R"({"asyncapi": "2.0.0", "channels": {"j": {"subscribe": {"summary": "s"}}}})");
  std::string bomb = "asyncapi: 2.0.0\na: &a [x, x, x, x, x, x, x, x, x, x]\n";
  // Each line lists the one before it ten times, so h would expand to 10^8 texts from a few
  // hundred bytes. The decoder's bound of 100,000 values plus the text size is already passed
  // inside e.
  for (char c = 'b'; c <= 'h'; ++c) {
    bomb += std::string(1, c) + ": &" + c + " [*" + static_cast<char>(c - 1) + ", *" + static_cast<char>(c - 1) +
            ", *" + static_cast<char>(c - 1) + ", *" + static_cast<char>(c - 1) + ", *" + static_cast<char>(c - 1) +
            ", *" + static_cast<char>(c - 1) + ", *" + static_cast<char>(c - 1) + ", *" + static_cast<char>(c - 1) +
            ", *" + static_cast<char>(c - 1) + ", *" + static_cast<char>(c - 1) + "]\n";
  }
  Write("bomb.yaml", bomb);
  {
    // A sparse file past the size bound: refused before it is read.
    Write("huge.yaml", doc);
    // Growing the file keeps the document at its head, so the sniff still accepts it and the size
    // alone is the reason for the refusal.
    ASSERT_EQ(truncate((root_ / "huge.yaml").c_str(), static_cast<off_t>(detectnames::kMaxDocumentBytes) + 1), 0);
  }
  // The target is a valid document, so following the link would add a third fact below.
  fs::create_symlink(root_ / "skipped/build/a.yaml", root_ / "link.yaml");
  std::string log;
  EXPECT_THAT(Run(&log), ElementsAre("j consumer  ", "t producer x "));  // Upper.JSON, then kept/.hidden
  EXPECT_THAT(log, HasSubstr("[asyncapi-extractor] skipping notes.yml: not an AsyncAPI spec (missing asyncapi field)"));
  EXPECT_THAT(log, HasSubstr("[asyncapi-extractor] skipping broken.yaml: parsing yaml/json: line"));
  EXPECT_THAT(log, HasSubstr("[asyncapi-extractor] skipping bomb.yaml: parsing yaml/json: "));
  EXPECT_THAT(log, HasSubstr("(through aliases?)"));
  EXPECT_THAT(log, HasSubstr("[asyncapi-extractor] skipping huge.yaml: file \"huge.yaml\": file too large"));
  // A file that fails the sniff is passed over without a log line; the skip lines above are for
  // files that got past it.
  EXPECT_THAT(log, ::testing::Not(HasSubstr("late.yaml")));
}

TEST_F(AsyncExtractTest, RootNamedLikeASkippedDirectoryIsStillRead) {
  for (const char* name : {"build", "backstage", "node_modules"}) {
    // Write resolves against root_, so moving it gives every name a repository of its own.
    root_ = dir_ / name;
    Write("api/a.yaml", "asyncapi: 2.0.0\nchannels:\n  t: {publish: {summary: s}}\n");
    EXPECT_THAT(Run(), ElementsAre("t producer  ")) << name;
    Extractor x;
    auto detected = x.Detect(root_.string());
    ASSERT_TRUE(detected.ok());
    EXPECT_TRUE(*detected) << name;
  }
}

TEST_F(AsyncExtractTest, DetectNeedsATopLevelVersion) {
  Extractor x;
  // This file and the next both pass the sniff, so it is the decoded value that decides: here the
  // key is nested, there its text is empty.
  Write("a.yaml", "info:\n  asyncapi: 2.0.0\n");
  Write("b.json", R"({"asyncapi": ""})");
  EXPECT_FALSE(*x.Detect(root_.string()));
  Write("c.yaml", "asyncapi: 2.0.0\n");
  EXPECT_TRUE(*x.Detect(root_.string()));
}

TEST_F(AsyncExtractTest, CancelledRunStops) {
  Write("a.yaml", "asyncapi: 2.0.0\nchannels:\n  t: {publish: {}}\n");
  base::Context ctx = base::Context().child();
  // Cancelling before the call keeps timing out of the test. The run must end in an error, not in
  // an empty or partial list.
  ctx.cancel();
  Extractor x;
  auto got = x.Extract(ctx, root_.string(), {});
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().is(base::ErrorKind::Cancelled));
}

}  // namespace
}  // namespace tarvo::asyncapiextractor
