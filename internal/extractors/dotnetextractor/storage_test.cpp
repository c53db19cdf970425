// Storage evidence: what the walk notes of each class (contexts, migrations,
// configurations, MongoDB collections, Dapper queries) and the storage facts
// composed from the merged evidence.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/dotnetextractor/hooks.h"
#include "internal/extractors/dotnetextractor/testutil.h"
#include "internal/facts/testing.h"

namespace tarvo::dotnetextractor {
namespace {

using facts::testing::FactLines;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Checks storage evidence in two stages: the notes that extraction leaves in a storageScaffold for
// a C# source, and the facts that composeStorageFacts builds from symbol facts, declarations and
// entity evidence. The note tests flatten a scaffold to text lines, so a table row can state its
// expected result as plain strings. The compose tests either build symbols and notes by hand or
// extract several in-memory sources, and they merge the scaffolds before composing. Comparisons
// are ordered, so a change in the order of declarations or entities fails them just as a wrong
// value does.
storageScaffold StorageNotesOf(std::string_view src, std::string_view path = "src/Data/Ctx.cs") {
  // The first half of the pair holds the file's facts, which the note tests leave aside. The
  // default path is why the expected names start with src/Data: the directory, a dot and the type
  // name.
  return extractFileASTFull(src, path).second.storage;
}

// "kind name [entities]" per decl.
std::vector<std::string> StorageDeclLines(const storageScaffold& s) {
  std::vector<std::string> out;
  for (const storageDecl& d : s.decls) {
    std::string line = d.kind + " " + d.name + " " + std::to_string(d.line) + " [";
    // The comma goes in front of each entity but the first, so no entities give "[]" and two give
    // "[Customer,Order]".
    for (size_t i = 0; i < d.entities.size(); ++i) line += (i ? "," : "") + d.entities[i];
    out.push_back(line + "]");
  }
  return out;
}

// "name framework table" per entity, in name order.
std::vector<std::string> StorageEntityLines(const storageScaffold& s) {
  std::vector<std::string> out;
  for (const auto& [name, places] : s.entities) {
    // A name noted from several places gives one line per place. An empty table leaves a trailing
    // space, and the expected strings carry it, as in "Order efcore ".
    for (const entityEvidence& ev : places) out.push_back(name + " " + ev.framework + " " + ev.table);
  }
  return out;
}

// One row per pattern and per rule of the class notes, with the examples the
// recognisers are meant for.
TEST(StorageNotes, ClassEvidence) {
  // The two vectors hold expected lines in the formats of StorageDeclLines and StorageEntityLines;
  // an empty vector demands that nothing was noted.
  struct Case {
    const char* name;
    const char* src;
    std::vector<std::string> decls;
    std::vector<std::string> entities;
  };
  // Line numbers count from 1 within the source, so ShopContext, after a namespace line, is
  // expected at 2. Its repeated DbSet<Order> counts once, and Customer comes before Order although
  // it is declared later. In the filter row TRecord is refused but Tenant kept, so a leading T
  // alone must not reject a name.
  const std::vector<Case> cases = {
      {"DbSet entities of a context: qualified names by their last part, generic parameters left out",
       "namespace Shop;\npublic class ShopContext : IdentityDbContext<AppUser> {\n"
       "  public DbSet<Order> Orders { get; set; }\n  public DbSet< Models.Customer > Customers => Set<Customer>();\n"
       "  public DbSet<TEntity> Set;\n  public DbSet<Order> Again;\n}",
       {"context src/Data.ShopContext 2 [Customer,Order]"},
       {"Customer efcore ", "Order efcore "}},
      {"entity name filter",
       "class C : DbContext { DbSet<Task> a; DbSet<String> b; DbSet<X> c; DbSet<TRecord> d; DbSet<Tenant> e; "
       "DbSet<order> f; DbSet<Nullable> g; }",
       {"context src/Data.C 1 [Tenant]"},
       {"Tenant efcore "}},
      {"a base ending in DbContext, qualified or the repository's own",
       "class A : Microsoft.EntityFrameworkCore.DbContext { DbSet<Order> o; }\nclass B : AppDbContext { }",
       {"context src/Data.A 1 [Order]", "context src/Data.B 2 []"},
       {"Order efcore "}},
      {"a DbSet in a comment declares nothing",
       "class C : DbContext {\n  /* public DbSet<Legacy> Legacies { get; set; }\n     DbSet<Old> Olds; */\n"
       "  // DbSet<Gone> Gones;\n  /// <see cref=\"DbSet{Doc}\"/> DbSet<Doc> docs\n  DbSet<Order> Orders;\n}",
       {"context src/Data.C 1 [Order]"},
       {"Order efcore "}},
      {"a migration has no entities", "public partial class Init : Migration { DbSet<Order> o; }",
       {"migration src/Data.Init 1 []"},
       {}},
      {"context and migration at once is a context", "class Both : Migration, DbContext { }",
       {"context src/Data.Both 1 []"},
       {}},
      {"a record class is a context, a struct never",
       "record R : DbContext { DbSet<Order> O; }\nstruct S : DbContext { DbSet<Customer> C; }",
       {"context src/Data.R 1 [Order]"},
       {"Order efcore "}},
      {"configuration with its table",
       "class OrderConfig : IEntityTypeConfiguration<Order> {\n"
       "  public void Configure(EntityTypeBuilder<Order> builder) { builder.ToTable( \"orders\"); "
       "builder.ToTable(\"later\"); }\n}",
       {},
       {"Order efcore orders"}},
      {"configured entity read from the head only",
       "class Cfg : IEntityTypeConfiguration<Sales.Order> { IEntityTypeConfiguration<Customer> x; }",
       {},
       {"Order efcore "}},
      {"a qualified configuration base is not recognised",
       "class OrderConfig : Microsoft.EntityFrameworkCore.IEntityTypeConfiguration<Order> {\n"
       "  void Configure(B b) { b.ToTable(\"orders\"); }\n}",
       {},
       {}},
      {"MongoDB collections in any class", "class Repo { IMongoCollection<Models.Product> p; IMongoCollection<BsonDocument> d; }",
       {},
       {"BsonDocument mongo ", "Product mongo "}},
      {"Dapper queries with a single type argument",
       "class Q { async Task M() { await conn.QueryAsync<Order>(sql); conn.QuerySingleOrDefault<User>(sql); "
       "conn.Query<Order, Customer, Order>(sql, map); conn.QueryMultiple<Invoice>(sql); } }",
       {},
       {"Order dapper ", "User dapper "}},
  };
  // Each row is extracted afresh, so evidence from one row cannot complete or hide that of
  // another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storageScaffold s = StorageNotesOf(c.src);
    // The match covers length and order as well as content, so an extra declaration fails the row
    // too.
    EXPECT_THAT(StorageDeclLines(s), ElementsAreArray(c.decls));
    EXPECT_THAT(StorageEntityLines(s), ElementsAreArray(c.entities));
  }
}

// The first framework seen for a name in one place stays; a configuration still fills in
// the table, whichever recogniser saw the entity first.
TEST(StorageNotes, ConfigurationCompletesEarlierEvidence) {
  // Both entities are seen before their configurations: Order through a DbSet, Customer through a
  // MongoDB collection. The configurations come last, so they meet evidence with an empty table.
  storageScaffold s = StorageNotesOf(
      "class Ctx : DbContext { DbSet<Order> Orders; }\n"
      "class Repo { IMongoCollection<Customer> c; }\n"
      "class OrderConfig : IEntityTypeConfiguration<Order> { void C(B b) { b.ToTable(\"orders\"); } }\n"
      "class CustomerConfig : IEntityTypeConfiguration<Customer> { void C(B b) { b.ToTable(\"customers\"); } }\n");
  // Customer keeps mongo although its configuration is EF Core evidence; just the table is taken
  // over. Order gets its table without gaining a second line.
  EXPECT_THAT(StorageEntityLines(s), ElementsAreArray({"Customer mongo customers", "Order efcore orders"}));
  for (const auto& [name, places] : s.entities) {
    // The noted directory is that of the source path, without the file name. Composition later
    // measures nearness from it.
    for (const entityEvidence& ev : places) EXPECT_EQ(ev.fromDir, "src/Data") << name;
  }
}

// Builds by hand the kind of symbol fact that composition looks entity names up in. The name must
// already have its directory in front, as in "src/Sales/Models.Order".
facts::Fact StorageTypeSymbol(std::string name, std::string_view kind, std::string file, int line) {
  facts::Fact f;
  f.kind = "symbol";
  f.name = std::move(name);
  f.file = std::move(file);
  f.line = line;
  // This property separates types from other symbols: class, struct and enum symbols can be
  // matched as entities, a method cannot.
  f.SetProp("symbol_kind", kind);
  return f;
}

// Contexts depend on the entity type nearest to their directory; entity
// facts come after every decl, in name order, and only for a type that one
// directory wins; ties and unknown names give nothing.
TEST(StorageCompose, DeclsThenEntitiesByNearestType) {
  // Order exists under both Sales and Billing, so its result depends on who asks. "..Zed" follows
  // the same naming pattern for the root: the directory ".", a dot, then the name.
  const FactVec symbols = {
      StorageTypeSymbol("src/Sales/Models.Order", "class", "src/Sales/Models/Order.cs", 3),
      StorageTypeSymbol("src/Billing/Models.Order", "class", "src/Billing/Models/Order.cs", 5),
      StorageTypeSymbol("src/Sales/Models.Customer", "struct", "src/Sales/Models/Customer.cs", 7),
      StorageTypeSymbol("src/Sales/Models.Invoice", "method", "src/Sales/Models/X.cs", 1),  // not a type
      StorageTypeSymbol("..Zed", "enum", "Zed.cs", 2),
  };
  // SalesContext in src/Sales/Data shares two segments with src/Sales/Models and one with
  // src/Billing/Models, so its Order is the Sales one. SharedContext in src/Shared shares just
  // "src" with both, so it gets no dependency.
  const std::vector<storageDecl> decls = {
      {"src/Sales/Data.SalesContext", "src/Sales/Data", "src/Sales/Data/SalesContext.cs", 4, "context",
       {"Customer", "Invoice", "Order"}},
      {"src/Shared.SharedContext", "src/Shared", "src/Shared/SharedContext.cs", 2, "context", {"Order"}},
      {"src/Sales/Data.Init", "src/Sales/Data", "src/Sales/Data/Init.cs", 1, "migration", {}},
  };
  // The arguments of noteEntity are name, framework, table and the directory the note was made
  // from. The notes are entered out of name order, so the expected output also proves the sorting.
  storageScaffold s;
  s.noteEntity("Zed", "dapper", "", "lib");              // one candidate wins wherever it is
  s.noteEntity("Order", "efcore", "", "src/Shared");     // tied between Sales and Billing
  s.noteEntity("Customer", "mongo", "customers", "src/Sales/Data");
  s.noteEntity("BsonDocument", "mongo", "", "src");      // no type symbol
  s.noteEntity("Invoice", "efcore", "", "src/Sales");    // only a method of that name

  // Invoice stays in the entities property of SalesContext but has no depends_on, because the
  // property lists what was written and the relation needs a resolved type. Entity facts take file
  // and line from the type symbol, not from the place of the note, and an empty table is left out.
  const std::string want =
      R"({"kind":"storage","name":"src/Sales/Data.SalesContext","file":"src/Sales/Data/SalesContext.cs","line":4,"props":{"entities":"Customer,Invoice,Order","framework":"efcore","language":"csharp","storage_kind":"context"},"relations":[{"kind":"declares","target":"src/Sales/Data"},{"kind":"depends_on","target":"src/Sales/Models.Customer"},{"kind":"depends_on","target":"src/Sales/Models.Order"}]})"
      "\n"
      R"({"kind":"storage","name":"src/Shared.SharedContext","file":"src/Shared/SharedContext.cs","line":2,"props":{"entities":"Order","framework":"efcore","language":"csharp","storage_kind":"context"},"relations":[{"kind":"declares","target":"src/Shared"}]})"
      "\n"
      R"({"kind":"storage","name":"src/Sales/Data.Init","file":"src/Sales/Data/Init.cs","line":1,"props":{"framework":"efcore","language":"csharp","storage_kind":"migration"},"relations":[{"kind":"declares","target":"src/Sales/Data"}]})"
      "\n"
      R"({"kind":"storage","name":"src/Sales/Models.Customer","file":"src/Sales/Models/Customer.cs","line":7,"props":{"framework":"mongo","language":"csharp","storage_kind":"entity","table":"customers"}})"
      "\n"
      R"({"kind":"storage","name":"..Zed","file":"Zed.cs","line":2,"props":{"framework":"dapper","language":"csharp","storage_kind":"entity"}})"
      "\n";
  // The serialised text is compared as a whole, so the order of facts, properties and relations is
  // part of the check.
  EXPECT_EQ(FactLines(composeStorageFacts(symbols, decls, s.entities)), want);
  EXPECT_THAT(composeStorageFacts({}, {}, {}), IsEmpty());
}

// Two contexts of two projects name two User types, each through its own
// usings; one type named from two places gets one fact.
TEST(StorageCompose, EachContextsEntitiesThroughItsOwnUsings) {
  // Seen from src/Shared/Data, both User types share just the segment "src", so directories alone
  // would tie. The using directive of each file has to settle it.
  const std::pair<std::string, std::string> files[] = {
      {"src/Identity/Models/User.cs", "namespace Identity.Models;\npublic class User { }\n"},
      {"src/Billing/Models/User.cs", "namespace Billing.Models;\npublic class User { }\n"},
      {"src/Shared/Data/IdentityContext.cs",
       "using Identity.Models;\nnamespace Shared.Data;\npublic class IdentityContext : DbContext { DbSet<User> Users; }\n"},
      {"src/Shared/Data/BillingStore.cs",
       "using Billing.Models;\nnamespace Shared.Data;\n"
       "public class BillingStore { IMongoCollection<User> users; }\n"
       "public class UserConfig : IEntityTypeConfiguration<User> { void C(B b) { b.ToTable(\"billing_users\"); } }\n"},
  };
  // Symbols and storage notes are gathered from all four files before composing, since a context
  // may name a type declared in another file.
  FactVec facts;
  storageScaffold s;
  for (const auto& [path, src] : files) {
    auto [fileFacts, scaffold] = extractFileASTFull(src, path);
    for (facts::Fact& f : fileFacts) facts.push_back(std::move(f));
    // Merging must keep the two notes for User apart, because they were made under different
    // usings.
    s.merge(scaffold.storage.decls, scaffold.storage.entities);
  }
  std::vector<std::string> entities;
  for (const facts::Fact& f : composeStorageFacts(facts, s.decls, s.entities)) {
    // The IdentityContext declaration also yields a fact; this test looks at the entity facts
    // alone.
    if (f.PropString("storage_kind") != "entity") continue;
    entities.push_back(f.name.str() + " " + f.PropString("framework").str() + " " + f.PropString("table").str());
  }
  // The table belongs to the Billing User alone: the configuration sits in the file that uses
  // Billing.Models, so it must not complete the Identity note. The order follows the reading of
  // the files, not the paths, where Billing would sort first.
  EXPECT_THAT(entities, ElementsAre("src/Identity/Models.User efcore ", "src/Billing/Models.User mongo billing_users"));
}

// The directory that shares the most leading segments wins; a share of no
// segment, or a tied best share, names nothing.
TEST(StorageCompose, NearestDeclarationByDirectory) {
  // The directory is where the context lives; the wanted text is the full name of the type symbol
  // it should depend on.
  struct Case {
    const char* dir;
    const char* want;  // "" when no depends_on
  };
  // With three candidates the rule that a lone candidate wins from anywhere does not apply, so
  // distance has to decide.
  const FactVec symbols = {
      StorageTypeSymbol("src/Sales/Models.Order", "class", "a.cs", 1),
      StorageTypeSymbol("src/Sales/Api/V1.Order", "class", "b.cs", 1),
      StorageTypeSymbol("..Order", "class", "c.cs", 1),
  };
  // From src/Sales/Api the V1 directory shares three segments and Models two, so V1 wins. From
  // src/Sales both share two, which is a tie. Whole segments are compared: src/SalesX shares just
  // "src" with each, again a tie. The root type is reached from "." but not from lib.
  for (const Case& c : {Case{"src/Sales/Models", "src/Sales/Models.Order"}, Case{"src/Sales/Api", "src/Sales/Api/V1.Order"},
                        Case{"src/Sales", ""}, Case{".", "..Order"}, Case{"lib", ""}, Case{"src/SalesX", ""}}) {
    SCOPED_TRACE(c.dir);
    // The declaration is made by hand and carries no using directives, so the directory is what
    // decides. No entity evidence is passed, which leaves the context as the one fact.
    FactVec got = composeStorageFacts(symbols, {{"Ctx", c.dir, "x.cs", 1, "context", {"Order"}}}, {});
    // This has to be an assertion that ends the test, because the next step reads the first
    // element.
    ASSERT_EQ(got.size(), 1u);
    std::vector<std::string> deps;
    for (const facts::Relation& r : got[0].Rels()) {
      if (r.kind == "depends_on") deps.emplace_back(r.target.view());
    }
    // An empty wanted text becomes an empty list; a list holding one empty string would ask for a
    // dependency with an empty target.
    EXPECT_THAT(deps, ElementsAreArray(std::string_view(c.want).empty() ? std::vector<std::string>{}
                                                                        : std::vector<std::string>{c.want}));
  }
}

// A context's DbSet<Order> names the Order its file's namespace or using
// directives see, where several directories declare an Order at the same
// distance; a tie that the lookup leaves gives nothing.
TEST(StorageCompose, UsingDirectivesPickTheEntityType) {
  struct File {
    const char* path;
    const char* src;
  };
  // Ordering.Domain and Ordering.API are single path segments, so from src/Ordering.Infrastructure
  // each Order shares just "src". The Buyer under Local shares two segments and would win by
  // distance.
  const File types[] = {
      {"src/Ordering.Domain/AggregatesModel/Order.cs", "namespace Ordering.Domain.AggregatesModel;\npublic class Order {}"},
      {"src/Ordering.API/Queries/Order.cs", "namespace Ordering.API.Queries;\npublic record Order;"},
      {"src/WebApp/Models/Order.cs", "namespace WebApp.Models;\npublic class Order {}"},
      {"src/Ordering.Infrastructure/Local/Buyer.cs", "namespace Ordering.Infrastructure.Local { class Buyer {} }"},
      {"src/Shared/Buyer.cs", "namespace Shared { class Buyer {} }"},
  };
  // A using directive, an enclosing namespace, two usings that both offer an Order, and no help at
  // all are tried in turn. In the last case "using Shared" must beat the nearer Buyer under Local;
  // "using static" names a type, so it does not open the namespace that holds Helpers.
  struct Case {
    const char* context;
    std::vector<std::string> want;
  } cases[] = {
      {"using Ordering.Domain.AggregatesModel;\nnamespace Ordering.Infrastructure;\n"
       "class OrderingContext : DbContext { DbSet<Order> Orders; }",
       {"src/Ordering.Domain/AggregatesModel.Order"}},
      {"namespace Ordering.API.Queries.Read { class OrderingContext : DbContext { DbSet<Order> Orders; } }",
       {"src/Ordering.API/Queries.Order"}},
      {"using Ordering.API.Queries;\nusing WebApp.Models;\nnamespace Ordering.Infrastructure;\n"
       "class OrderingContext : DbContext { DbSet<Order> Orders; }",
       {}},
      {"namespace Ordering.Infrastructure;\nclass OrderingContext : DbContext { DbSet<Order> Orders; }", {}},
      {"using Shared;\nusing static Ordering.Infrastructure.Local.Helpers;\nnamespace Ordering.Infrastructure;\n"
       "class OrderingContext : DbContext { DbSet<Buyer> Buyers; }",
       {"src/Shared.Buyer"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.context);
    // Symbols and scaffold are new for each case, so no context sees the notes of another.
    FactVec symbols;
    aspnetScaffold scaffold;
    for (const File& f : types) {
      auto [facts, _] = extractFileASTFull(f.src, f.path);
      symbols.insert(symbols.end(), facts.begin(), facts.end());
    }
    // The path is the same in each case, so a different result can come from the namespace and
    // usings alone.
    auto [ctxFacts, ctxScaffold] = extractFileASTFull(c.context, "src/Ordering.Infrastructure/OrderingContext.cs");
    symbols.insert(symbols.end(), ctxFacts.begin(), ctxFacts.end());
    scaffold.merge(ctxScaffold);
    // Dependencies and entity facts are collected separately because the same lookup has to serve
    // both.
    std::vector<std::string> contextDeps, entities;
    for (const facts::Fact& f : composeStorageFacts(symbols, scaffold.storage.decls, scaffold.storage.entities)) {
      if (f.PropString("storage_kind") == "entity") entities.emplace_back(f.name.view());
      for (const facts::Relation& r : f.Rels()) {
        if (r.kind == "depends_on") contextDeps.emplace_back(r.target.view());
      }
    }
    EXPECT_THAT(contextDeps, ElementsAreArray(c.want));
    // The same expectation is used twice on purpose: a DbSet that resolves gives a dependency and
    // an entity fact for the same type, and one that stays tied gives neither.
    EXPECT_THAT(entities, ElementsAreArray(c.want));
  }
}

}  // namespace
}  // namespace tarvo::dotnetextractor
