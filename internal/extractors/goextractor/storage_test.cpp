// Storage facts: structs holding S3 clients and the SQL tables string
// literals name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/goextractor/services.h"
#include "internal/extractors/goextractor/kinds_test.h"

namespace tarvo::goextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

TEST(GoKinds, Storage) {
  kindcheck::ExpectGoKinds({"type_spec", "type_alias", "struct_type", "field_declaration_list", "field_declaration",
                            "interpreted_string_literal", "raw_string_literal", "import_declaration", "import_spec",
                            "import_spec_list", "call_expression", "selector_expression", "identifier",
                            "binary_expression", "parenthesized_expression"},
                           {"name", "type", "path", "function", "field", "operand", "arguments"});
}

// One line per fact: name@line operation storage_kind ("s3" facts: name@line s3).
std::vector<std::string> StorageSummary(std::string_view src, std::string rel = "internal/store/a.go") {
  auto file = testutil::ParseGo(src, rel);
  goPosTable pos;
  std::vector<std::string> out;
  for (const facts::Fact& f : extractStorage(pos, *file, rel, goPkgDirOf(rel))) {
    EXPECT_EQ(f.kind.view(), "storage");
    EXPECT_EQ(f.PropString("language").view(), "go");
    EXPECT_TRUE(f.HasRelation("declares", goPkgDirOf(rel)));
    std::string s = std::string(f.name.view()) + "@" + std::to_string(f.line);
    if (f.Prop("operation")) s += " " + std::string(f.PropString("operation").view());
    out.push_back(s + " " + std::string(f.PropString("storage_kind").view()));
  }
  return out;
}

// The (table, operation) pairs of one SQL text.
std::vector<std::string> SQLOps(std::string_view text, bool prefilter = true) {
  std::vector<std::string> out;
  for (const auto& [table, op] : goSQLTableOps(text, prefilter)) out.push_back(table + " " + op);
  return out;
}

TEST(GoSQLTables, Statements) {
  struct Case {
    std::string_view sql;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"SELECT u.id FROM users u JOIN orders o ON o.user_id = u.id WHERE u.active",
       {"users SELECT", "orders SELECT"}},
      {"SELECT * FROM a WHERE id IN (SELECT id FROM b JOIN c ON c.x = b.x)",
       {"a SELECT", "b SELECT", "c SELECT"}},
      // A join after a clause end belongs to no FROM clause before it.
      {"SELECT * FROM a WHERE x JOIN z", {"a SELECT"}},
      {"insert into `audit_log` (a) values (?)", {"audit_log INSERT"}},
      {"UPDATE users SET name = ?", {"users UPDATE"}},
      {"UPDATE users", {}},
      {"CREATE TABLE IF NOT EXISTS \"events\" (id INT)", {"events CREATE"}},
      {"ALTER TABLE events ADD COLUMN x INT", {"events ALTER"}},
      {"DELETE FROM sessions WHERE id IN (SELECT id FROM sessions)",
       {"sessions DELETE", "sessions SELECT", "sessions SELECT"}},
      {"SELECT 1 FROM dual", {}},
      {"SELECT * FROM information_schema.tables", {}},
      {"SELECT * FROM public.users", {"public SELECT"}},
      {"SELECT * FROM [users]", {}},
      {"SELECT id FROM users -- FROM legacy\nJOIN roles r", {"users SELECT", "roles SELECT"}},
      {"select a value from options", {"options SELECT"}},
      {"FROM users JOIN roles", {}},  // no SELECT: no reading of FROM
      // Within one text the readers run CREATE, ALTER, INSERT, UPDATE, DELETE, SELECT.
      {"INSERT INTO a SELECT * FROM b; CREATE TABLE c (x INT)", {"c CREATE", "a INSERT", "b SELECT"}},
      // Two FROM clauses before a join: it is read once per clause.
      {"SELECT * FROM a, (SELECT 1 FROM b) JOIN c", {"a SELECT", "c SELECT", "b SELECT", "c SELECT"}},
  };
  for (const Case& c : cases) EXPECT_THAT(SQLOps(c.sql), ElementsAreArray(c.want)) << c.sql;
}

// Skipping texts without a statement keyword changes no result. The texts
// mix keywords in any case (and the Unicode letters that fold to their
// letters), names, quotes, comments and clause ends.
TEST(GoSQLTables, KeywordSkipKeepsTheResult) {
  const std::vector<std::string> words = {
      "SELECT", "select", "FROM", "from", "JOIN", "WHERE", "INSERT", "INTO", "UPDATE", "SET", "DELETE",
      "CREATE", "TABLE", "ALTER", "IF NOT EXISTS", "users", "orders", "x_1", "`t`", "\"q\"", "'s'", ";",
      "--", "\n", " ", "  ", "(", ")", ",", "GROUP BY", "dual", "\xC5\xBF" "elect", "in\xC5\xBF" "ert", "\xE2\x84\xAA",
      "SEL", "ECT", "DEL", "ETE", "\xff", "SELECT * FROM", "insert into", "DELETE FROM", "UPDATE",
      "Create Table", "alter table", "JOIN"};
  std::mt19937 rng(37);
  std::uniform_int_distribution<size_t> pick(0, words.size() - 1);
  std::uniform_int_distribution<int> len(0, 14);
  int withTables = 0;
  int skipped = 0;
  for (int i = 0; i < 5000; ++i) {
    std::string text;
    const int n = len(rng);
    for (int k = 0; k < n; ++k) {
      text += words[pick(rng)];
      if (rng() % 2) text += ' ';
    }
    std::vector<std::string> full = SQLOps(text, false);
    ASSERT_EQ(SQLOps(text, true), full) << text;
    if (!full.empty()) ++withTables;
    std::string lower = text;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    bool keyword = false;
    for (const char* kw : {"create", "alter", "insert", "update", "delete", "select"}) {
      keyword = keyword || lower.find(kw) != std::string::npos;
    }
    if (!keyword) ++skipped;
  }
  // The texts exercise both the readers and the skip.
  EXPECT_GT(withTables, 500);
  EXPECT_GT(skipped, 500);
  // Case folding as the readers fold: the long s reads as "s".
  EXPECT_THAT(SQLOps("IN\xC5\xBF" "ERT INTO t"), ElementsAre("t INSERT"));
}

TEST(GoStorage, LiteralsOfAFile) {
  const std::string src =
      "package store\n"
      "\n"
      "const q = `SELECT u.id FROM users u\n"
      "  JOIN orders o ON o.user_id = u.id`\n"
      "\n"
      "func f() {\n"
      "\tdb.Exec(\"INSERT INTO users (a) VALUES (1)\")\n"
      "\tdb.Query(\"select * from Users\")\n"
      "\tdb.Query(\"SELECT id FROM orders\")\n"
      "\tdb.Exec(\"bad \\q SELECT * FROM raw_t\")\n"
      "\tdb.Exec(`DELETE FROM ` + \"`sessions`\")\n"
      "}\n";
  // Per file one fact per table and operation, at its first literal; a
  // literal that does not unquote is read raw.
  auto file = parseGoFile("internal/store/a.go", src);
  goPosTable pos;
  std::vector<std::string> got;
  for (const facts::Fact& f : extractStorage(pos, *file, "internal/store/a.go", "internal/store")) {
    got.push_back(std::string(f.name.view()) + "@" + std::to_string(f.line) + " " +
                  std::string(f.PropString("operation").view()) + " " +
                  std::string(f.PropString("storage_kind").view()));
  }
  EXPECT_THAT(got, ElementsAre("users@3 SELECT table_reference", "orders@3 SELECT table_reference",
                               "users@7 INSERT table_reference", "Users@8 SELECT table_reference",
                               "raw_t@10 SELECT table_reference"));
}

// The message of an error or a log line reads like SQL without being any;
// the same words passed to a query are.
TEST(GoStorage, ErrorAndLogMessagesAreNotSQL) {
  const std::string src =
      "package store\n"
      "\n"
      "func f() error {\n"
      "\tif err := db.Exec(\"CREATE TABLE file (id int)\"); err != nil {\n"
      "\t\treturn errors.Wrap(err, \"create table file\")\n"
      "\t}\n"
      "\tlog.Printf(\"insert into audit failed: %v\", err)\n"
      "\tlogger.Errorf(\"select from \" + \"sessions failed\")\n"
      "\treturn fmt.Errorf(\"update users: %w\", errors.New(\"delete from orders\"))\n"
      "}\n"
      "\n"
      "func g() { db.Query(fmt.Sprintf(\"SELECT id FROM %s\", \"x\"), \"select * from orders\") }\n";
  EXPECT_THAT(StorageSummary(src), ElementsAre("file@4 CREATE table", "orders@12 SELECT table_reference"));
}

// The walk passes over long stretches without a quote: the literals among
// and inside them are all read, and the messages still marked.
TEST(GoStorage, LiteralsDeepAmongLongStretchesWithoutQuotes) {
  const std::string quiet = "\tfor i := 0; i < len(xs); i++ { total += xs[i] * weights[i%len(weights)] }\n";
  const std::string src = "package store\n\nfunc f(xs, weights []int) (total int) {\n" + quiet +
                          "\tif total > 0 {\n" + quiet + "\t\tfor {\n" + quiet +
                          "\t\t\tdb.Query(\"SELECT id FROM deep\")\n" + quiet + "\t\t}\n\t}\n" + quiet +
                          "\treturn errors.Wrap(compute(xs, weights, total), `delete from nothing`)\n}\n\n"
                          "func g(xs []int) int {\n" + quiet + "\treturn len(xs)\n}\n\n"
                          "var q = `INSERT INTO tail`\n";
  EXPECT_THAT(StorageSummary(src), ElementsAre("deep@9 SELECT table_reference", "tail@22 INSERT table_reference"));
}

TEST(GoStorage, LongLiteralsAreNotRead) {
  std::string sql = "SELECT * FROM t ";
  const std::string fits = sql + std::string(16384 - sql.size(), 'x');
  const std::string over = fits + "x";
  EXPECT_THAT(StorageSummary("package store\n\nvar a = `" + fits + "`\n"), ElementsAre("t@3 SELECT table_reference"));
  EXPECT_THAT(StorageSummary("package store\n\nvar a = `" + over + "`\n"), IsEmpty());
}

TEST(GoStorage, S3Holders) {
  const std::string s3Import = "package store\n\nimport \"github.com/aws/aws-sdk-go-v2/service/s3\"\n\n";
  struct Case {
    std::string_view name;
    std::string src;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"pointer field", s3Import + "type Store struct {\n\tclient *s3.Client\n}\n", {"Store@5 s3"}},
      {"two fields, one fact", s3Import + "type Store struct {\n\ta *s3.Client\n\tb s3.S3\n}\n", {"Store@5 s3"}},
      {"slice field", s3Import + "type Store struct {\n\tc []*s3.Client\n}\n", {}},
      {"inside a function", s3Import + "func f() {\n\ttype h struct{ s3.Client }\n}\n", {"h@6 s3"}},
      {"without the import", "package store\n\ntype Store struct {\n\tclient *s3.Client\n}\n", {}},
      // Import paths are literals too, and are read like any other.
      {"tag after its holder", s3Import + "type Store struct {\n\tc *s3.Client `db:\"SELECT * FROM objs\"`\n}\n",
       {"Store@5 s3", "objs@6 SELECT table_reference"}},
  };
  for (const Case& c : cases) EXPECT_THAT(StorageSummary(c.src), ElementsAreArray(c.want)) << c.name;
}

}  // namespace
}  // namespace tarvo::goextractor
