/*
 * Checks the text that tells users which configured clients were skipped because their language
 * has no reader, first on specifications built by hand and then as NewEngine prints it while
 * loading a configuration file. Help rebuilds the closing sentence from the library's own
 * constants, so the expected text follows them. The printed output is caught in a MemFile.
 */
#include "internal/clientspec/notice.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "internal/engine/testutil.h"
#include "pkg/bootstrap/engine.h"
#include "pkg/bootstrap/testutil.h"

namespace tarvo::bootstrap {
namespace {

clientspec::Spec SpecOf(std::string name, std::string language) {
  clientspec::Spec s;
  s.name = std::move(name);
  s.language = std::move(language);
  return s;
}

// Only the language varies in this line. It is written as it stands into both the issue title and
// the comma-separated sentence.
std::string Help(std::string_view language) {
  return "If you need it: open an issue at " + std::string(clientspec::kIssueTrackerNewIssue) + "?title=Custom+clients+for+" +
         std::string(language) + ", send a pull request (see " + std::string(clientspec::kCustomClientDocs) +
         "), or contact us at " + std::string(clientspec::kProfessionalServices) + " for professional services.\n";
}

TEST(UnsupportedClientNotice, GroupsTheSkippedSpecsByLanguageInSortedOrder) {
  // Neither an empty list nor a list holding only readable languages gives any text.
  EXPECT_EQ(clientspec::UnsupportedNotice({}), "");
  EXPECT_EQ(clientspec::UnsupportedNotice({SpecOf("web", "typescript")}), "");

  // The go entries stand apart and before dart, so the result shows grouping, sorted languages and
  // names kept in the order given. The quote in the second name must come out escaped.
  const clientspec::SpecList specs = {SpecOf("pay", "go"), SpecOf("web", "typescript"), SpecOf("app", "dart"),
                                      SpecOf("odd\"name", "go")};
  EXPECT_EQ(clientspec::UnsupportedNotice(specs),
            "Custom clients are not implemented for dart yet, so clients \"app\" was skipped (client readers exist "
            "for: typescript).\n" +
                Help("dart") +
                "Custom clients are not implemented for go yet, so clients \"pay\", \"odd\\\"name\" were skipped "
                "(client readers exist for: typescript).\n" +
                Help("go"));
}

TEST(NewEngine, PrintsTheConfigNoticeAndTheSkippedClients) {
  engine::testing::TempDir t;
  const std::string path = t.Write("tarvo.yaml",
                                   "clients:\n"
                                   "  - name: pay\n"
                                   "    language: golang\n"
                                   "    receiver_types: [Client]\n"
                                   "    methods:\n"
                                   "      - name: Do\n"
                                   "        path_arg: 0\n");
  testing::MemFile err;
  auto built = NewEngine(path, err.get());
  ASSERT_TRUE(built.ok()) << built.error().message();
  EXPECT_EQ(&built->engine->Config(), built->config.get());
  // The line above compares the notice with the function's own result; the next one proves it is
  // not empty, and that golang in the file is reported as go.
  EXPECT_EQ(err.text(), "tarvo: using config " + path + "\nwarning: " + clientspec::UnsupportedNotice(built->config->clients));
  EXPECT_NE(err.text().find("for go yet"), std::string::npos);

  t.Write("bad.yaml", "output:\n  dir: /abs\n");
  testing::MemFile quiet;
  auto bad = NewEngine(t.path() + "/bad.yaml", quiet.get());
  ASSERT_FALSE(bad.ok());
  // A configuration error comes back without the engine's prefix, and nothing is printed for it.
  EXPECT_EQ(bad.error().message().find("failed to create engine"), std::string::npos) << bad.error().message();
  EXPECT_EQ(quiet.text(), "");
}

}  // namespace
}  // namespace tarvo::bootstrap
