/*
 * Feeds small dumps to both schema readers and checks the resulting tables, then checks how those
 * tables land on storage facts. The parsing tests work on literal text, where the line breaks
 * matter because line numbers are compared. The fold test builds its tables by hand, so it does
 * not depend on either reader. The last tests write dumps into temporary repositories and call
 * applySchemaDump, which covers the choice between the two files as well as the folding.
 */
#include "internal/extractors/rubyextractor/schema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "internal/extractors/rubyextractor/passes.h"
#include "internal/extractors/rubyextractor/resolve_testutil.h"

namespace tarvo::rubyextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using SchemaRepo = resolvetest::TempRepo;

// Builds the shape that foldTables looks for: kind "storage" plus a "table" property. The fact
// name plays no part in the match, so two models may name one table.
facts::Fact schemaModel(const std::string& name, const std::string& table) {
  facts::Fact f;
  f.kind = "storage";
  f.name = name;
  f.SetProp("storage_kind", "model");
  f.SetProp("table", table);
  return f;
}

// The qualifier is cut at the last dot, so "a.b.c" gives "c", and letter case survives. One
// trailing semicolon goes, not a run of them: "x;;" gives "x;". A parenthesis or an inner quote
// makes the result empty.
TEST(SchemaTableName, BareNameOrInvalid) {
  struct Case {
    std::string raw, want;
  } cases[] = {
      {"users", "users"},          {"public.users", "users"},    {R"("public"."Users")", "Users"},
      {"public.users;", "users"},  {R"(""users"")", "users"},    {"a.b.c", "c"},
      {"users(id)", ""},           {"", ""},                     {"public.", ""},
      {R"(a"b)", ""},              {";", ""},                    {"x;;", "x;"},
  };
  // The cases share one assertion, so the raw input is streamed to tell which one failed.
  for (const Case& c : cases) EXPECT_EQ(sqlTableName(c.raw), c.want) << c.raw;
}

TEST(SchemaRB, ColumnsKeysAndReferences) {
  const auto tables = parseSchemaRB(R"rb(ActiveRecord::Schema[7.0].define(version: 2024_01_01) do
  create_table "users", force: :cascade do |t|
    t.string "email", null: false
    t.timestamps
    t.index ["email"], unique: true
  end

  create_table :tags, id: false do |t|
    t.string :name
  end

  create_table "accounts", primary_key: "uuid", force: :cascade do |t|
  end

  create_table "memberships", primary_key: [:a, :b] do |t|
    t.integer "a"
    t.integer "b"
  end

  create_table "posts" do |t|
    t.references :user, foreign_key: true
    t.references :owner, foreign_key: { to_table: :accounts }
    t.belongs_to :group, foreign_key: true
    t.references :author, polymorphic: true
    t.column "body", :text
    u.string "not_mine"
    t.check_constraint "x > 0"
  end

  create_table "comments" do |t|
    t.bigint "post_id"
    t.bigint "person_id"
    t.bigint "writer_id"
  end

  create_table "votes" do |t|
    t.bigint "post_id"
    t.bigint "posts_id"
  end

  add_foreign_key "comments", "posts"
  add_foreign_key :comments, :people
  add_foreign_key "comments", "users", column: "writer_id"
  add_foreign_key "votes", "posts"
  add_foreign_key "audits", "users", column: :actor_id
end
)rb");
  // Seven create_table blocks plus audits. The table people is named only as the target of a key
  // and gets no entry.
  ASSERT_EQ(tables.size(), 8u);
  const parsedTable& users = tables.at("users");
  EXPECT_EQ(users.line, 2);
  // The id is implied by create_table, t.timestamps stands for two columns, and t.index adds none.
  EXPECT_THAT(users.columns, ElementsAre("created_at", "email", "id", "updated_at"));
  // With id: false the implied id is dropped.
  EXPECT_THAT(tables.at("tags").columns, ElementsAre("name"));
  // A named primary_key takes the place of id, even in a block with no column lines.
  EXPECT_THAT(tables.at("accounts").columns, ElementsAre("uuid"));
  // A composite key implies no column of its own; a and b come from their t.integer lines.
  EXPECT_THAT(tables.at("memberships").columns, ElementsAre("a", "b"));

  const parsedTable& posts = tables.at("posts");
  // The polymorphic reference gives author_id and author_type. The u.string line has another
  // receiver than the block variable, so it adds nothing, and neither does the check constraint.
  EXPECT_THAT(posts.columns,
              ElementsAre("author_id", "author_type", "body", "group_id", "id", "owner_id", "user_id"));
  // user_id finds its table; group_id does not (no table groups); the
  // explicit to_table needs no table of the dump.
  EXPECT_THAT(posts.fks, ElementsAre("owner_id->accounts", "user_id->users"));

  // Without column:, the key column is found from the singular of the target: posts gives post_id
  // and people gives person_id. An explicit column: is taken as written.
  EXPECT_THAT(tables.at("comments").fks, ElementsAre("person_id->people", "post_id->posts", "writer_id->users"));
  EXPECT_THAT(tables.at("votes").fks, IsEmpty());  // post_id and posts_id: ambiguous
  // A table only a foreign key names.
  EXPECT_EQ(tables.at("audits").line, 0);
  // The key's own column, actor_id, is not copied into columns.
  EXPECT_THAT(tables.at("audits").columns, IsEmpty());
  EXPECT_THAT(tables.at("audits").fks, ElementsAre("actor_id->users"));
}

TEST(SchemaRB, LinesThatDoNotFit) {
  const auto tables = parseSchemaRB(
      "create_table \"a.b(\" do |t|\n"    // invalid name: the reader stays outside
      "  t.string \"ghost\"\n"
      "create_table \"ok\" do |t|\r\n"    // CRLF
      "  t.string \"\"\n"                 // empty first argument
      "  t.string\n"
      "end\n"
      "  create_table \"indented\" do |t|\n"  // trimmed, so read
      "end\n"
      "add_foreign_key \"ok\", \"x(\"\n");
  // The rejected first table leaves no entry, and its ghost column is not credited to the table
  // that follows.
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_THAT(tables.at("ok").columns, ElementsAre("id"));
  // Rejected lines still count, and the carriage return does not hide the definition.
  EXPECT_EQ(tables.at("ok").line, 3);
  EXPECT_EQ(tables.at("indented").line, 7);
}

TEST(StructureSQL, TablesColumnsAndConstraints) {
  const auto tables = parseStructureSQL(R"sql(--
CREATE TABLE public.users (
    id bigint NOT NULL,
    "order" integer,
    email character varying,
    "" text,
    Name text,
    CONSTRAINT users_ok CHECK (id > 0)
);

  CREATE TABLE public.indented (
    a integer
);

CREATE TABLE IF NOT EXISTS "public"."events" (
    occurred_at timestamp,
    id bigint
)
PARTITION BY RANGE (occurred_at);

CREATE TABLE public.events_2024 (
    id bigint
)
INHERITS (public.events);

CREATE TABLE public.settings (
    key text
) WITH (fillfactor='70');

CREATE TABLE public.comments (
    post_id bigint,
    author_id bigint
);

ALTER TABLE ONLY public.comments
    ADD CONSTRAINT fk_rails_2 FOREIGN KEY (author_id) REFERENCES public.users(id);

ALTER TABLE ONLY public.comments
    ADD CONSTRAINT fk_rails_1 FOREIGN KEY (post_id) REFERENCES public.posts(id) ON DELETE CASCADE;

ALTER TABLE public.audits

    ADD CONSTRAINT fk_late FOREIGN KEY (user_id) REFERENCES public.users(id);

ALTER TABLE ONLY public.orders
    ADD CONSTRAINT fk_o FOREIGN KEY (user_id) REFERENCES public.users(id);
)sql");
  // Five tables from CREATE TABLE and orders from its foreign key.
  ASSERT_EQ(tables.size(), 6u);
  // Quotes come off "order"; the empty quoted name, the capitalised Name and the CONSTRAINT line
  // give no column.
  EXPECT_THAT(tables.at("users").columns, ElementsAre("email", "id", "order"));
  EXPECT_EQ(tables.at("users").line, 2);
  // Leading blanks disqualify a CREATE TABLE line here, whereas the Ruby reader trims them.
  EXPECT_FALSE(tables.contains("indented"));
  // A partitioned table, a child table and a table with storage options
  // each end at their ")" line, so the tables after them are read.
  EXPECT_THAT(tables.at("events").columns, ElementsAre("id", "occurred_at"));
  // Columns inherited from events are not added to the child.
  EXPECT_THAT(tables.at("events_2024").columns, ElementsAre("id"));
  EXPECT_THAT(tables.at("settings").columns, ElementsAre("key"));
  EXPECT_THAT(tables.at("comments").columns, ElementsAre("author_id", "post_id"));
  // The target posts has no definition in this dump, yet the key is kept.
  EXPECT_THAT(tables.at("comments").fks, ElementsAre("author_id->users", "post_id->posts"));
  // The constraint is read only on the line right after ALTER TABLE.
  EXPECT_FALSE(tables.contains("audits"));
  EXPECT_EQ(tables.at("orders").line, 0);
  EXPECT_THAT(tables.at("orders").fks, ElementsAre("user_id->users"));
}

TEST(StructureSQL, UnclosedTableKeepsFileOrder) {
  // Sorted columns would read alpha, zeta. The order expected here shows that sorting belongs to
  // the closing line, which this text lacks.
  const auto tables = parseStructureSQL("CREATE TABLE t (\r\n  zeta int,\r\n  alpha int,\r\n");
  EXPECT_THAT(tables.at("t").columns, ElementsAre("zeta", "alpha"));
}

// A source that fails after its first bytes.
class SchemaFailingSource : public base::ByteSource {
 public:
  base::Result<size_t> Read(char* buf, size_t n) override {
    if (served_) return base::Error("read db/schema.rb: input/output error");
    served_ = true;
    // This is a complete Ruby table, so a reader that returned what it had so far would return
    // users instead of the error.
    const std::string_view head = "create_table \"users\" do |t|\n  t.string \"email\"\nend\n";
    const size_t k = std::min(n, head.size());
    head.copy(buf, k);
    return k;
  }

 private:
  bool served_ = false;
};

TEST(SchemaDump, ReadErrorGivesNoTables) {
  SchemaFailingSource rb;
  EXPECT_FALSE(parseSchemaRB(rb).ok());
  // A source serves its bytes once, so each reader needs a fresh one.
  SchemaFailingSource sql;
  EXPECT_FALSE(parseStructureSQL(sql).ok());
}

TEST(SchemaDump, FoldsIntoModelsAndAddsUnclaimedTables) {
  schemaTables tables;
  // The braces fill line, columns and fks in that order.
  tables["users"] = {3, {"email", "id"}, {"org_id->orgs"}};
  tables["schema_migrations"] = {9, {"version"}, {}};
  tables["empty"] = {12, {}, {}};
  FactVec facts{schemaModel("User", "users"), schemaModel("Admin::User", "users"), schemaModel("Empty", "empty")};
  facts[2].SetProp("columns", "kept");
  facts::Fact notStorage;
  notStorage.kind = "symbol";
  notStorage.SetProp("table", "schema_migrations");
  facts.push_back(notStorage);

  const FactVec added = foldTables(tables, facts, "db/schema.rb");
  for (int i : {0, 1}) {
    EXPECT_EQ(facts[i].PropString("columns"), "email id");
    EXPECT_EQ(facts[i].PropString("fk_constraints"), "org_id->orgs");
  }
  EXPECT_EQ(facts[2].PropString("columns"), "kept");  // never cleared by an empty table
  EXPECT_EQ(facts[2].Prop("fk_constraints"), nullptr);
  // A fact of another kind neither receives columns nor claims its table, which is why
  // schema_migrations is still added below.
  EXPECT_EQ(facts[3].Prop("columns"), nullptr);

  // The table empty is claimed by its model although it had nothing to write, so it is not added.
  ASSERT_EQ(added.size(), 1u);
  const facts::Fact& t = added[0];
  EXPECT_EQ(t.kind, "storage");
  EXPECT_EQ(t.name, "schema_migrations");
  EXPECT_EQ(t.file, "db/schema.rb");
  EXPECT_EQ(t.line, 9);
  EXPECT_EQ(t.PropString("storage_kind"), "table");
  EXPECT_EQ(t.PropString("table"), "schema_migrations");
  EXPECT_EQ(t.PropString("language"), "sql");
  EXPECT_EQ(t.PropString("columns"), "version");
  EXPECT_EQ(t.Prop("fk_constraints"), nullptr);
  EXPECT_TRUE(t.Rels().empty());
}

// No model claims from_rb, so its presence in a result shows that schema.rb was read.
constexpr const char* kSchemaRBUsers = "create_table \"users\" do |t|\n  t.string \"email\"\nend\n"
                                       "create_table \"from_rb\" do |t|\nend\n";
constexpr const char* kStructureUsers = "CREATE TABLE public.users (\n    name text\n);\n";

TEST(SchemaDump, StructureSQLWinsOverSchemaRB) {
  SchemaRepo repo("schema-both");
  repo.Write("db/schema.rb", kSchemaRBUsers);
  repo.Write("db/structure.sql", kStructureUsers);
  FactVec facts{schemaModel("User", "users")};
  EXPECT_THAT(applySchemaDump(repo.root(), facts), IsEmpty());
  EXPECT_EQ(facts[0].PropString("columns"), "name");

  SchemaRepo rbOnly("schema-rb-only");
  rbOnly.Write("db/schema.rb", kSchemaRBUsers);
  // The facts still hold "name" from the first repository; a non-empty column list replaces it.
  const FactVec added = applySchemaDump(rbOnly.root(), facts);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].name, "from_rb");
  EXPECT_EQ(added[0].file, "db/schema.rb");
  EXPECT_EQ(facts[0].PropString("columns"), "email id");

  SchemaRepo none("schema-none");
  EXPECT_THAT(applySchemaDump(none.root(), facts), IsEmpty());
}

TEST(SchemaDump, UnreadableStructureSQLIsNotReplaced) {
  // A directory in its place, and a link that leads out of the repository.
  SchemaRepo dir("schema-sql-dir");
  dir.Write("db/schema.rb", kSchemaRBUsers);
  std::filesystem::create_directories(dir.root() + "/db/structure.sql");
  FactVec facts{schemaModel("User", "users")};
  // A fallback to schema.rb would have returned from_rb here.
  EXPECT_THAT(applySchemaDump(dir.root(), facts), IsEmpty());

  SchemaRepo outside("schema-sql-outside");
  outside.Write("elsewhere.sql", kStructureUsers);
  SchemaRepo linked("schema-sql-link");
  linked.Write("db/schema.rb", kSchemaRBUsers);
  // The link's target is a valid dump, so what rules it out is its place outside the root.
  std::filesystem::create_symlink(outside.root() + "/elsewhere.sql", linked.root() + "/db/structure.sql");
  EXPECT_THAT(applySchemaDump(linked.root(), facts), IsEmpty());
  // The same facts went through both calls, so this covers the directory and the link.
  EXPECT_EQ(facts[0].Prop("columns"), nullptr);
}

}  // namespace
}  // namespace tarvo::rubyextractor
