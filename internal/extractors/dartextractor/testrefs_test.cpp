// Test references of Dart test files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "internal/base/temp_tree_test.h"
#include "internal/extractors/dartextractor/driver.h"
#include "internal/extractors/dartextractor/testutil.h"

namespace tarvo::dartextractor {
namespace {

// Wraps the body in a main function, which is declared but not called and so never shows up among
// the targets. An empty fact becomes an empty list, so cases can expect no references at all.
std::vector<std::string> refsOf(const std::string& body) {
  const facts::Fact f = extractTestRefs("void main() {\n" + body + "\n}\n", "test/a_test.dart");
  if (f.kind.empty()) return {};
  EXPECT_EQ(f.kind, "test_ref");
  EXPECT_EQ(f.name, "test/a_test.dart");
  EXPECT_EQ(f.file, "test/a_test.dart");
  EXPECT_EQ(f.PropString("language"), "dart");
  return testutil::Targets(f, "calls");
}

// The wants are in byte order, capitals before small letters, as the extractor's ordered set gives
// them: Alpha, Config, zeta. In the first case findsOneWidget stays out because it is only named,
// not called. The last case shows that type arguments do not hide a call.
TEST(DartTestRefs, NamesOfTheCodeUnderTest) {
  struct Case {
    std::string body;
    std::vector<std::string> want;
  } cases[] = {
      {"expect(find.text('Hi'), findsOneWidget); await tester.pumpWidget(MyApp());", {"MyApp"}},
      {"AuthService.instance.login();", {"AuthService", "AuthService.login", "login"}},
      {"repo.fetch();", {"fetch"}},
      {"MockApi(); FakeClock(); _helper(); new UserRepository(api);", {"UserRepository"}},
      {"const Config(); zeta(); Alpha();", {"Alpha", "Config", "zeta"}},
      {"test('x', () { expect(1, equals(1)); });", {}},
      {"expect(await repo.load<String>('k'), 'v'); expect(parse<Order>(json: j), isNotNull);", {"load", "parse"}},
  };
  for (const Case& c : cases) EXPECT_EQ(refsOf(c.body), c.want) << c.body;
}

TEST(DartTestRefs, GeneratedAndUnreadableTestFilesGiveNothing) {
  const base::TempTree tree("dart-testrefs");
  const std::string& root = tree.path();
  // All three files hold the same call, so a missing result can come only from the file's name,
  // not its content.
  for (const char* test : {"test/a_test.dart", "test/b_test.dart", "test/widget_test.mocks.dart"}) {
    tree.Write(test, "void main() { Foo(); }\n");
  }

  DartExtractor ex;
  // missing_test.dart is never written. The request must still succeed, skip it and the generated
  // mocks file, and keep the order of the list for the rest.
  auto refs = ex.ExtractTestRefs(base::Context(), root,
                                 {"test/a_test.dart", "test/widget_test.mocks.dart", "test/missing_test.dart",
                                  "test/b_test.dart"},
                                 {});
  ASSERT_TRUE(refs.ok());
  ASSERT_EQ(refs->size(), 2u);
  EXPECT_EQ((*refs)[0].name, "test/a_test.dart");
  EXPECT_EQ((*refs)[1].name, "test/b_test.dart");
}

}  // namespace
}  // namespace tarvo::dartextractor
