// End-to-end runs of Extract over the fixture repositories under testdata/
// (a C project with a Makefile, a C++ project with CMake, a C++ library laid
// out as include/lib/*.h beside src/*.cc, and the macro stress file), as the
// engine drives them. The whole output is compared
// with each expected.jsonl; run with TARVO_UPDATE_GOLDEN=1 to rewrite them
// after an intended change, and review the diff.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/golden_test.h"
#include "internal/config/config.h"
#include "internal/engine/testutil.h"
#include "internal/engine/walk.h"
#include "internal/extractors/cppextractor/cpp.h"
#include "internal/facts/testing.h"

namespace tarvo::cppextractor {
namespace {

const std::string kCppGoldenData = TARVO_TESTDATA;

plugin::FileList cppGoldenFiles(const std::string& root) {
  const config::Config cfg = config::Default();
  engine::WalkResult walked = engine::WalkRepo(base::Context(), root, cfg.ignore, cfg.test_globs, cfg.output.dir);
  std::erase(walked.files, "expected.jsonl");
  return walked.files;
}

plugin::FactList cppGoldenFacts(const std::string& root, std::string* log) {
  CppExtractor ex;
  const plugin::FileList files = cppGoldenFiles(root);
  EXPECT_TRUE(ex.DetectFiles(root, files).value());
  ::testing::internal::CaptureStderr();
  auto facts = ex.Extract(base::Context(), root, files);
  *log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(facts.ok());
  return facts.ok() ? *facts : plugin::FactList{};
}

// The files are walked in parallel: two runs must write the same lines.
TEST(CppGoldenFixture, OutputMatchesExpectedAndIsStable) {
  for (const char* name : {"cproject", "cppproject", "libheaders", "macrostress"}) {
    SCOPED_TRACE(name);
    const std::string root = kCppGoldenData + "/" + name;
    std::string log;
    const std::string got = facts::testing::FactLines(cppGoldenFacts(root, &log));
    std::string againLog;
    EXPECT_EQ(facts::testing::FactLines(cppGoldenFacts(root, &againLog)), got) << "a second run differs";
    // The lines, not their time stamps: two runs may straddle a second.
    EXPECT_EQ(engine::testing::LogLines(log), engine::testing::LogLines(againLog));
    base::testing::ExpectGoldenFile(root + "/expected.jsonl", got);
  }
}

// What a user looks for first, checked by name so that a refreshed golden
// cannot quietly lose it.
TEST(CppGoldenFixture, HeadlineFacts) {
  std::string log;
  const plugin::FactList c = cppGoldenFacts(kCppGoldenData + "/cproject", &log);
  facts::testing::ExpectWants(c, {
                                     {"module", "src", "language", "c"},
                                     {"module", "include", "language", "c"},
                                     {"symbol", "src.net_connect", "has_body", "true"},
                                     {"symbol", "src.my_open", "static", "true"},
                                     {"symbol", "include.conn_t", "symbol_kind", "type"},
                                     {"symbol", "include.handler_ops::open", "symbol_kind", "method"},
                                     {"symbol", "src.file_ops", "symbol_kind", "constant"},
                                     {"symbol", "src.main", "calls", "->lib.parse_args"},
                                     {"module", "src", "calls", "->src.on_start"},
                                     {"symbol", "src.file_ops", "calls", "->src.my_open"},
                                     {"symbol", "src.file_ops", "calls", "->src.my_close"},
                                     {"symbol", "src.my_open", "performs_io", "true"},
                                     {"symbol", "src.clamp", "has_body", "true"},
                                     {"dependency", "src -> net.h", "source", "internal"},
                                     {"dependency", "src -> net.h", "imports", "->include"},
                                     {"dependency", "src -> ../lib/args.h", "imports", "->lib"},
                                     {"dependency", "src -> config.h", "source", "external"},
                                 });
  EXPECT_EQ(facts::testing::FindFact(c, "dependency", "src -> stdio.h"), nullptr) << "angle includes are dropped";
  EXPECT_FALSE(facts::testing::FindFact(c, "symbol", "src.my_open")->PropBool("exported"));
  const facts::Fact* clamp = facts::testing::FindFact(c, "symbol", "src.clamp");
  EXPECT_EQ(clamp->file, "src/util.c") << "the prototype merges into the definition";
  EXPECT_EQ(clamp->line, 3);
  EXPECT_THAT(log, ::testing::EndsWith(
                       "[cpp-extractor] call resolution: total=8 exact=5 type_scoped=0 unique_short=1 "
                       "qualified_suffix=0 receiver_resolved=0 receiver_rejected=0 rejected_no_include_path=0 "
                       "unresolved=2\n"));
  const plugin::FactList cpp = cppGoldenFacts(kCppGoldenData + "/cppproject", &log);
  facts::testing::ExpectWants(cpp, {
                                       {"module", "src", "language", "cpp"},
                                       {"module", "include/app", "language", "cpp"},
                                       {"module", "lib", "language", "cpp"},
                                       {"symbol", "include/app.io::Socket", "symbol_kind", "class"},
                                       {"symbol", "include/app.io::Socket", "implements", "->lib.Base"},
                                       {"symbol", "src.main", "calls", "->include/app.io::Socket::open"},
                                       {"symbol", "src.main", "calls", "->src.hidden_helper"},
                                       {"symbol", "src.io::Socket::send", "loop_count", "1"},
                                       {"symbol", "src.io::Socket::send", "scaling_loop_depth", "1"},
                                       {"symbol", "src.io::Socket::open", "receiver", "Socket"},
                                       {"symbol", "src.io::Socket::open", "has_body", "true"},
                                       {"symbol", "include/app.io::Buffer::get", "templated", "true"},
                                       {"symbol", "include/app.io::Socket::send", "const", "true"},
                                       {"dependency", "src -> app/socket.hpp", "imports", "->include/app"},
                                       {"dependency", "include/app -> ../../lib/base.h", "imports", "->lib"},
                                   });
}

// The public headers sit in a directory without C++ sources: a header is
// C++ when its text says so (extra.h) or a C++ file includes it, directly
// (widget.h, plain.h) or through another header (detail.h); a header that
// declares C linkage (cfun.h), or that the source includes inside an
// extern "C" block (wrapped.h: a parameter named class), stays C. A call
// by its bare name still reaches the definition of a function that a
// header now read declares too.
TEST(CppGoldenFixture, LibraryHeadersBesideCppSources) {
  std::string log;
  const plugin::FactList lib = cppGoldenFacts(kCppGoldenData + "/libheaders", &log);
  facts::testing::ExpectWants(lib, {
                                       {"module", "include/lib", "language", "cpp"},
                                       {"symbol", "include/lib.lib::Widget", "symbol_kind", "class"},
                                       {"symbol", "include/lib.lib::Widget::size", "symbol_kind", "method"},
                                       {"symbol", "include/lib.lib::twice", "templated", "true"},
                                       {"symbol", "include/lib.Extra::get", "symbol_kind", "method"},
                                       {"symbol", "include/lib.fill", "language", "cpp"},
                                       {"symbol", "include/lib.plain_sum", "language", "cpp"},
                                       {"symbol", "include/lib.point_add", "language", "c"},
                                       {"symbol", "include/lib.wrapped_size", "language", "c"},
                                       {"symbol", "src.lib::Widget::size", "calls", "->include/lib.plain_sum"},
                                       // The prototype in widget.h and the definition are one function.
                                       {"symbol", "src.lib::Widget::size", "calls", "->src.lib::helper"},
                                   });
  for (const facts::Fact& f : lib) {
    EXPECT_EQ(f.name.view().find("LIB_PRAGMA"), std::string_view::npos) << "a macro call is no declaration: " << f.name.view();
  }
}

}  // namespace
}  // namespace tarvo::cppextractor
