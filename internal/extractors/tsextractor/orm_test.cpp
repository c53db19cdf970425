/*
 * Tests the storage facts of the three ORMs. TypeORM and Drizzle go through the source walk, with
 * two flags that say whether each is in use, while detection and Prisma extraction run on
 * temporary repositories or a fixture directory. A helper flattens the storage facts to name,
 * table, framework and line, so the expectations also fix their order. The other fact properties
 * are checked separately for one TypeORM entity and one Prisma model.
 */
#include "internal/extractors/tsextractor/orm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "internal/base/fs.h"
#include "internal/extractors/tsextractor/testutil.h"
#include "internal/extractors/tsextractor/walk.h"

namespace tarvo::tsextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::WalkFacts;

// Each storage fact as "name table framework line".
std::vector<std::string> storage(const std::vector<facts::Fact>& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    // The walk returns symbols next to the storage facts, and these are left out.
    if (f.kind != "storage") continue;
    out.push_back(f.name.str() + " " + f.PropString("table").str() + " " + f.PropString("framework").str() + " " +
                  std::to_string(f.line));
  }
  return out;
}

TEST(ORMPatterns, PrismaModelPatternIsCopiedWhole) {
  // The size catches a lost or doubled backslash: the header writes the pattern as a raw string,
  // the next line as an escaped one.
  EXPECT_EQ(orm::prismaModelPattern.size(), 26u);
  EXPECT_EQ(orm::prismaModelPattern, "(?m)^\\s*model\\s+(\\w+)\\s*\\{");
}

// The table is the decorator's string when there is one. The case with an object argument shows
// that a name inside it is not used, so the table is User and not users. A qualified decorator
// such as @orm.Entity gives no entity.
TEST(TypeORMEntities, EntityDecoratorGivesTheTable) {
  struct Case {
    const char* src;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      // The line is the class node's: its own decorators are part of it, an
      // export statement's are not.
      {"@Entity('users')\nclass User {}", {"src/entities.User users typeorm 1"}},
      {"@Entity()\nexport class User {}", {"src/entities.User User typeorm 2"}},
      {"@Entity({ name: 'users' }) export class User {}", {"src/entities.User User typeorm 1"}},
      {"export @Entity(\"accounts\") class Account {}", {"src/entities.Account accounts typeorm 1"}},
      {"@Entity('x') export default class Legacy {}", {"src/entities.Legacy x typeorm 1"}},
      {"@orm.Entity('users') class User {}", {}},
      {"@Injectable() class User {}", {}},
  };
  for (const Case& c : cases) {
    // The last two arguments switch TypeORM and Drizzle on or off.
    EXPECT_EQ(storage(WalkFacts(c.src, "src/entities/user.ts", true, false)), c.want) << c.src;
  }
  // Without TypeORM in the repository the decorator means nothing.
  EXPECT_THAT(storage(WalkFacts("@Entity('users') class User {}", "src/entities/user.ts", false, false)), IsEmpty());
}

TEST(TypeORMEntities, FactShapeAndPlaceAfterTheClass) {
  std::vector<facts::Fact> facts = WalkFacts("@Entity('users')\nexport class User {\n  @Column() name: string;\n}\n",
                                             "src/entities/user.ts", true, false);
  // The entity sits directly after its class symbol and before the class's property.
  ASSERT_EQ(facts.size(), 3u);
  EXPECT_EQ(facts[0].name, "src/entities.User");
  EXPECT_EQ(facts[0].kind, "symbol");
  EXPECT_EQ(facts[0].PropString("decorators"), "Entity");
  const facts::Fact& entity = facts[1];
  EXPECT_EQ(entity.kind, "storage");
  EXPECT_EQ(entity.name, "src/entities.User");
  EXPECT_EQ(entity.file, "src/entities/user.ts");
  EXPECT_EQ(entity.line, 2);
  EXPECT_EQ(entity.PropString("storage_kind"), "entity");
  EXPECT_EQ(entity.PropString("language"), "typescript");
  // The four are storage_kind, language, framework and table.
  EXPECT_EQ(entity.PropCount(), 4u);
  EXPECT_THAT(entity.Rels(), ElementsAre(facts::Relation{"declares", "src/entities"}));
  EXPECT_EQ(facts[2].PropString("decorators"), "Column");
}

// The sources cover a string name, a variable and a template as first argument; the last two fall
// back to the constant's own name, t and m. In the final line only a is a table call, so b gives
// nothing although both share one declaration.
TEST(DrizzleTables, TableFunctionsCalledByTheirOwnName) {
  const char* src = "import { pgTable } from 'drizzle-orm/pg-core';\n"
                    "export const users = pgTable('users', { id: serial('id') });\n"
                    "const t = sqliteTable(tableName, {});\n"
                    "const m = mysqlTable(`tpl`, {});\n"
                    "const legacy = core.pgTable('legacy', {});\n"
                    "const other = makeTable('x');\n"
                    "let a = pgTable('a', {}), b = 1;\n";
  EXPECT_THAT(storage(WalkFacts(src, "src/db/schema.ts", false, true)),
              ElementsAre("src/db.users users drizzle 2", "src/db.t t drizzle 3", "src/db.m m drizzle 4",
                          "src/db.a a drizzle 7"));
  // The same source gives no storage facts once the Drizzle flag is off.
  EXPECT_THAT(storage(WalkFacts(src, "src/db/schema.ts", false, false)), IsEmpty());
}

TEST(ORMDetection, ProjectRootOrRepositoryRoot) {
  testing::TempRepo repo;
  repo.Write("package.json", R"({"dependencies": {"typeorm": "1", "@prisma/client": "5"}})");
  ormFlags flags = orm::detectORMs(repo.path());
  EXPECT_TRUE(flags.typeORM);
  EXPECT_FALSE(flags.drizzle);
  EXPECT_TRUE(flags.prisma);

  // The dependency is listed only below apps/api, where the tsconfig.json marks the project root,
  // so finding it proves that the project's own package.json is read. A development dependency
  // counts too.
  testing::TempRepo nested;
  nested.Write("apps/api/tsconfig.json", "{}");
  nested.Write("apps/api/package.json", R"({"devDependencies": {"drizzle-orm": "1"}})");
  flags = orm::detectORMs(nested.path());
  EXPECT_FALSE(flags.typeORM);
  EXPECT_TRUE(flags.drizzle);

  // A package.json that does not parse counts as having no dependencies.
  testing::TempRepo broken;
  broken.Write("package.json", "{ not json");
  flags = orm::detectORMs(broken.path());
  EXPECT_FALSE(flags.typeORM || flags.drizzle || flags.prisma);
}

TEST(PrismaModels, FixtureSchema) {
  const std::string root = testing::kTestdata + "/orm-schemas";
  ormFlags flags = orm::detectORMs(root);
  EXPECT_TRUE(flags.prisma);
  EXPECT_TRUE(flags.drizzle);
  std::vector<facts::Fact> facts = orm::extractPrismaStorage(root);
  EXPECT_THAT(storage(facts), ElementsAre("prisma.User User prisma 5", "prisma.Post Post prisma 10"));
  ASSERT_FALSE(facts.empty());
  EXPECT_EQ(facts[0].file, "prisma/schema.prisma");
  EXPECT_EQ(facts[0].PropString("storage_kind"), "entity");
  EXPECT_THAT(facts[0].Rels(), ElementsAre(facts::Relation{"declares", "prisma"}));
}

// The project's schema comes first, and its second User is dropped because the name repeats. The
// User at the repository root stays, since its directory makes the name different. Order shows
// that indentation, extra spaces and a missing space before the brace are accepted. No
// package.json is written, so extraction does not depend on detection.
TEST(PrismaModels, ProjectRootAndRepositoryRootSchemas) {
  testing::TempRepo repo;
  repo.Write("apps/api/tsconfig.json", "{}");
  repo.Write("apps/api/prisma/schema.prisma", "model User {\n}\nmodel User {\n}\n");
  repo.Write("schema.prisma", "model User {}\n  model   Order{ }\n");
  EXPECT_THAT(storage(orm::extractPrismaStorage(repo.path())),
              ElementsAre("apps/api/prisma.User User prisma 1", "..User User prisma 1", "..Order Order prisma 2"));
}

TEST(PrismaModels, LinesOfModelsAfterBlankLines) {
  testing::TempRepo repo;
  repo.Write("prisma/schema.prisma", "// s\n\nmodel A {}\n// t\n\n\nmodel B {}\nmodelC {}\n  // model D {\n");
  EXPECT_THAT(storage(orm::extractPrismaStorage(repo.path())),
              ElementsAre("prisma.A A prisma 2", "prisma.B B prisma 5"));
}

// The schema in the prisma folder is read first but does not hide the other one. Model A appears
// twice because the two names have different directories.
TEST(PrismaModels, PrismaFolderWinsButBothAreRead) {
  testing::TempRepo repo;
  repo.Write("prisma/schema.prisma", "model A {}\n");
  repo.Write("schema.prisma", "model A {}\nmodel B {}\n");
  EXPECT_THAT(storage(orm::extractPrismaStorage(repo.path())),
              ElementsAre("prisma.A A prisma 1", "..A A prisma 1", "..B B prisma 2"));
}

TEST(PrismaModels, SchemasLinkedFromOutsideAreNotRead) {
  testing::TempRepo outside;
  outside.Write("schema.prisma", "model Secret {}\n");
  testing::TempRepo repo;
  repo.Mkdir("prisma");
  // This link leads out of the repository and is skipped, while the one below stays inside and is
  // followed, so a link as such is no reason to refuse a schema.
  std::filesystem::create_symlink(outside.path() + "/schema.prisma", repo.path() + "/prisma/schema.prisma");
  repo.Write("real.prisma", "model Inside {}\n");
  std::filesystem::create_symlink(repo.path() + "/real.prisma", repo.path() + "/schema.prisma");
  EXPECT_THAT(storage(orm::extractPrismaStorage(repo.path())), ElementsAre("..Inside Inside prisma 1"));

  testing::TempRepo empty;
  empty.Mkdir("prisma/schema.prisma");  // a directory, not a schema
  EXPECT_THAT(orm::extractPrismaStorage(empty.path()), IsEmpty());
}

TEST(DrizzleTables, FixtureSchema) {
  const std::string root = testing::kTestdata + "/orm-schemas";
  auto text = base::read_file(root + "/src/db/schema.ts");
  ASSERT_TRUE(text.ok());
  // The Drizzle flag comes from real detection on the fixture, so this covers both steps together.
  EXPECT_THAT(storage(WalkFacts(*text, "src/db/schema.ts", false, orm::detectORMs(root).drizzle)),
              ElementsAre("src/db.users users drizzle 4", "src/db.audit audit drizzle 10"));
}

}  // namespace
}  // namespace tarvo::tsextractor
