// Direct-I/O primitives, the io marks on symbols, the observability stop of
// propagation, one-time blocks and fluent query builders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "internal/extractors/goextractor/kinds_test.h"
#include "internal/extractors/ioclosure/ioclosure.h"

namespace tarvo::goextractor {
namespace {

using ::testing::ElementsAre;

// isOnceDo compares kinds and the arguments field by name, so a spelling the grammar does not use
// would make it silently answer false.
TEST(GoKinds, IOPrimitives) {
  kindcheck::ExpectGoKinds({"call_expression", "argument_list", "func_literal", "comment"}, {"arguments"});
}

TEST(GoIOTables, RowAndMemberCounts) {
  // The numbers count expanded members, not groups. net/http has 4 functions, 5 Client methods and
  // one RoundTrip on each of two types, which makes 11. Adding or removing a member in the table
  // means changing its number here.
  const std::pair<const char*, size_t> rows[] = {
      {"net/http", 11},
      {"net", 20},
      {"net/smtp", 1},
      {"crypto/tls", 2},
      {"database/sql", 34},
      {"os", 26},
      {"io/ioutil", 5},
      {"path/filepath", 3},
      {"os/exec", 5},
      {"xorm.io/xorm", 57},
      {"github.com/go-xorm/xorm", 57},
      {"gorm.io/gorm", 24},
      {"github.com/jinzhu/gorm", 24},
      {"github.com/jmoiron/sqlx", 41},
      {"github.com/jackc/pgx", 15},
      {"github.com/jackc/pgx/pgxpool", 8},
      {"github.com/go-redis/redis", 3},
      {"github.com/redis/go-redis", 3},
      {"github.com/bradfitz/gomemcache/memcache", 1},
      {"go.mongodb.org/mongo-driver/mongo", 8},
      {"google.golang.org/grpc", 6},
      {"github.com/go-resty/resty", 9},
      {"github.com/minio/minio-go", 1},
      {"github.com/segmentio/kafka-go", 4},
      {"github.com/Shopify/sarama", 2},
      {"github.com/IBM/sarama", 2},
  };
  const auto& table = goIOPrimitives();
  // Equal sizes together with the lookup of each listed path below mean that the table holds
  // exactly these packages. An extra row would fail here even if the listed ones were right.
  EXPECT_EQ(table.size(), std::size(rows));
  const auto index = buildGoIOIndex();
  EXPECT_EQ(index.size(), std::size(rows));
  for (const auto& [path, n] : rows) {
    // The assertion stops the test before at(), which would throw for a missing path.
    ASSERT_TRUE(table.count(path)) << path;
    EXPECT_EQ(table.at(path).size(), n) << path;
    // A repeated member would vanish in the entry's sets.
    const goIOEntry& e = index.at(path);
    EXPECT_EQ(e.exact.size() + e.types.size(), n) << path;
  }
  EXPECT_EQ(goIOPrefixes().size(), 1u);
  EXPECT_EQ(goIOIgnoredMethods().size(), 15u);
  EXPECT_EQ(goObservabilityNames().size(), 11u);
  // Two xorm paths give an Engine and a Session each, and two gorm paths give one DB each, so
  // there are 2 * 2 + 2 entries.
  EXPECT_EQ(goFluentTypes().size(), 6u);
}

TEST(GoIOEntry, ExactTypesAndIgnoredMethods) {
  // The three names are the three forms a member can take: a package function, one method of a
  // type, and a whole type.
  goIOEntry e = newGoIOEntry({"Get", "Client.Do", "Pool.*"});
  EXPECT_THAT(e.exact, ElementsAre("Client.Do", "Get"));
  EXPECT_THAT(e.types, ElementsAre("Pool"));
  // Exact members match only as a whole. Client.Get is refused although both the function Get and
  // the method Client.Do are in the entry. Pool.Options falls to the ignored methods, and Pool
  // alone has no method part.
  const std::pair<const char*, bool> cases[] = {
      {"Get", true},        {"Client.Do", true},  {"Client.Get", false}, {"Pool.Query", true},
      {"Pool.Options", false}, {"Pool", false},   {"Post", false},
  };
  for (const auto& [member, want] : cases) EXPECT_EQ(e.has(member), want) << member;
  // Ignored methods never restrict exact members.
  EXPECT_TRUE(newGoIOEntry({"Client.Options"}).has("Client.Options"));
}

TEST(GoIOSplitTarget, PackagePathAndMember) {
  // The yaml.v3 row has dots in the host and in a middle path element, and neither may be taken
  // for the start of the member. The last two rows have no member, one with a slash in the path
  // and one without.
  const std::pair<std::string_view, std::pair<std::string_view, std::string_view>> cases[] = {
      {"net/http.Client.Do", {"net/http", "Client.Do"}},
      {"os.ReadFile", {"os", "ReadFile"}},
      {"gopkg.in/yaml.v3/x.Load", {"gopkg.in/yaml.v3/x", "Load"}},
      {"github.com/redis/go-redis/v9.Client.Get", {"github.com/redis/go-redis/v9", "Client.Get"}},
      {"internal/store", {"internal/store", ""}},
      {"os", {"os", ""}},
  };
  for (const auto& [target, want] : cases) EXPECT_EQ(splitGoTarget(target), want) << target;
}

TEST(GoIOPrimitive, Cases) {
  // The rows pair a member that does I/O with one of the same package that does not, such as
  // DB.QueryContext and Open. In the last aws row the path lies outside "service/", so the prefix
  // does not match even though Client is the wildcard type there.
  const std::pair<const char*, bool> cases[] = {
      {"net/http.Client.Do", true},
      {"net/http.Get", true},
      {"net/http.NewRequest", false},
      {"net.Conn.Read", true},
      {"net.Conn.Close", false},
      {"os.ReadFile", true},
      {"os.Getenv", false},
      {"os/exec.Cmd.Run", true},
      {"database/sql.DB.QueryContext", true},
      {"database/sql.Open", false},
      // A row answers alone: os holds no Cmd, so no other rule rescues it.
      {"os.Cmd.Run", false},
      // Major-version elements are removed, at the end or in the middle.
      {"github.com/redis/go-redis/v9.Client.Get", true},
      {"github.com/redis/go-redis/v9.ClusterClient.Set", true},
      {"github.com/go-redis/redis/v8.Ring.Get", true},
      {"github.com/redis/go-redis/v9.Client.Options", false},
      {"github.com/redis/go-redis/v9.Client.Pipeline", false},
      {"github.com/redis/go-redis/v9.Client", false},
      {"github.com/jackc/pgx/v5/pgxpool.Pool.Query", true},
      {"github.com/jackc/pgx/v5.Conn.Exec", true},
      {"github.com/jackc/pgx/v5.Conn.Close", false},
      {"github.com/go-resty/resty/v2.Request.Get", true},
      {"github.com/minio/minio-go/v7.Client.PutObject", true},
      {"gorm.io/gorm.DB.Find", true},
      {"gorm.io/gorm.DB.Where", false},
      {"xorm.io/xorm.Engine.Transaction", true},
      {"go.mongodb.org/mongo-driver/mongo.Collection.FindOne", true},
      {"go.mongodb.org/mongo-driver/mongo.Collection.Indexes", false},
      {"google.golang.org/grpc.DialContext", true},
      {"github.com/IBM/sarama.SyncProducer.SendMessage", true},
      // The prefix table: every aws-sdk-go-v2 service client.
      {"github.com/aws/aws-sdk-go-v2/service/s3.Client.PutObject", true},
      {"github.com/aws/aws-sdk-go-v2/service/s3.Client.Options", false},
      {"github.com/aws/aws-sdk-go-v2/service/s3.NewFromConfig", false},
      {"github.com/aws/aws-sdk-go-v2/config.Client.Load", false},
      {"internal/store.Store.Query", false},
      {"", false},
  };
  for (const auto& [target, want] : cases) EXPECT_EQ(goIOPrimitive(target), want) << target;
}

TEST(GoIOCall, ThroughAssertedAndEmbeddedTypes) {
  // In both maps the useful type comes second. The first one leads to no primitive, so the test
  // passes only if the search goes on after a miss.
  const StringListMap asserts = {{"internal/store.Repo", {"internal/store.Mem", "database/sql.DB"}}};
  const StringListMap embedded = {{"internal/store.Store", {"internal/store.Base", "database/sql.DB"}}};
  // For "internal/store.Repo.Sub.Exec" the owner is "internal/store.Repo.Sub", which is not a key,
  // so the entry for Repo does not help it. "nodot" cannot be split into owner and method at all.
  const std::pair<const char*, bool> cases[] = {
      {"os.ReadFile", true},
      {"internal/store.Repo.Exec", true},   // second asserted type
      {"internal/store.Store.Query", true}, // second embedded type
      {"internal/store.Store.Close", false},
      {"internal/store.Repo.Close", false},
      {"internal/store.Other.Query", false},
      {"internal/store.Repo.Sub.Exec", false},  // owner is all before the last dot
      {"nodot", false},
  };
  for (const auto& [target, want] : cases) EXPECT_EQ(goIOCall(target, asserts, embedded), want) << target;
  // Only the listed types themselves are tried, one level deep.
  const StringListMap chain = {{"a.Outer", {"a.Inner"}}, {"a.Inner", {"database/sql.DB"}}};
  // Outer leads to the candidate "a.Inner.Query", which is checked against the primitive tables
  // only, where package a has no row. Asking for Inner directly succeeds, because sql.DB is one
  // step away.
  EXPECT_FALSE(goIOCall("a.Outer.Query", {}, chain));
  EXPECT_TRUE(goIOCall("a.Inner.Query", {}, chain));
}

TEST(GoIOMark, DistinctSortedTargetsAsCalled) {
  const StringListMap embedded = {{"internal/store.Store", {"database/sql.DB"}}};
  facts::Fact f;
  f.kind = "symbol";
  // os.ReadFile is in both lists and must be reported once, while fmt.Println is no primitive and
  // must be left out.
  markGoDirectIO(f, {}, embedded,
                 {{"os/exec.Cmd.Run", "fmt.Println", "os.ReadFile"},
                  {"internal/store.Store.Query", "os.ReadFile"}});
  EXPECT_TRUE(f.PropBool("io_direct"));
  // The pointer is null when the property is not a string list, so the assertion below has to come
  // before it is dereferenced.
  const auto* calls = f.PropAny("io_calls").as_string_list();
  ASSERT_NE(calls, nullptr);
  // "." sorts before "/"; the embedded call is listed as called, not as the primitive.
  EXPECT_THAT(*calls, ElementsAre("internal/store.Store.Query", "os.ReadFile", "os/exec.Cmd.Run"));

  facts::Fact none;
  markGoDirectIO(none, {}, embedded, {{"fmt.Println"}, {}});
  // Counting properties is stricter than reading io_direct as false, as it also catches a flag
  // written with the value false or an empty io_calls list.
  EXPECT_EQ(none.PropCount(), 0u);
}

TEST(GoObservability, LastPackageElement) {
  // "internal/metrics" has no member and is judged as a package. "catalog" and "logging2" contain
  // a listed word without being one, and in "internal/logging/sink" the word is not the last
  // element.
  const std::pair<const char*, bool> cases[] = {
      {"internal/logging.Logger.Info", true},
      {"log/slog.Info", true},
      {"log.Printf", true},
      {"go.opentelemetry.io/otel/trace.Span.End", true},
      {"internal/metrics", true},
      {"internal/catalog.Find", false},
      {"internal/logging2.Find", false},
      {"internal/logging/sink.Write", false},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(goObservability(name), want) << name;
}

// An I/O seed inside a logging package marks neither itself through callers
// nor anything above it; other paths still spread.
TEST(GoObservability, StopsPropagation) {
  // The flag io sets io_direct by hand, which makes the symbol a starting point for propagation
  // without going through markGoDirectIO.
  auto sym = [](std::string name, std::vector<std::string> calls, bool io) {
    facts::Fact f;
    f.kind = "symbol";
    f.name = std::move(name);
    for (auto& c : calls) f.AddRelation("calls", std::move(c));
    if (io) f.SetProp("io_direct", true);
    return f;
  };
  std::vector<facts::Fact> fs;
  // List reaches I/O only through Info, which lies in a logging package, so the mark must not
  // climb to it. Info itself keeps the mark because it is a seed.
  fs.push_back(sym("internal/logging.Logger.Info", {}, true));
  fs.push_back(sym("internal/api.Server.List", {"internal/logging.Logger.Info"}, false));
  fs.push_back(sym("internal/store.Store.Save", {}, true));
  // Flush is no seed. It calls the seed Save from inside a logging package, so it stays unmarked
  // and so does Audit above it. Put calls the same Save from outside such a package and is marked,
  // which shows that Save still spreads.
  fs.push_back(sym("internal/logging.Logger.Flush", {"internal/store.Store.Save"}, false));
  fs.push_back(sym("internal/api.Server.Audit", {"internal/logging.Logger.Flush"}, false));
  fs.push_back(sym("internal/api.Server.Put", {"internal/store.Store.Save"}, false));
  ioclosure::PropagateWith(fs, nullptr, goObservability);
  std::vector<std::pair<std::string, bool>> got;
  // Names are collected beside the flags in input order, so a failure shows which symbol has the
  // wrong mark.
  for (const auto& f : fs) got.emplace_back(f.name.str(), f.PropBool("performs_io"));
  EXPECT_THAT(got, ElementsAre(std::pair<std::string, bool>{"internal/logging.Logger.Info", true},
                               std::pair<std::string, bool>{"internal/api.Server.List", false},
                               std::pair<std::string, bool>{"internal/store.Store.Save", true},
                               std::pair<std::string, bool>{"internal/logging.Logger.Flush", false},
                               std::pair<std::string, bool>{"internal/api.Server.Audit", false},
                               std::pair<std::string, bool>{"internal/api.Server.Put", true}));
}

TEST(GoIsOnceDo, OneFunctionLiteralOnAOnceTarget) {
  struct Case {
    const char* call;
    const char* target;
    bool want;
  };
  // The target is given separately because isOnceDo reads the arguments from the syntax tree but
  // the callee only from this string. The source text and the target in a row therefore have to be
  // kept in step by hand.
  const Case cases[] = {
      {"once.Do(func() { cfg = load() })", "sync.Once.Do", true},
      {"initOnce.Do(func() {})", "pkg.initOnce.Do", true},
      {"s.loadONCE.Do(func() {})", "pkg.Server.loadONCE.Do", true},
      {"once.Do(func() {} /* why */)", "sync.Once.Do", true},
      {"once.Do(initConfig)", "sync.Once.Do", false},
      {"once.Do(func() {}, x)", "sync.Once.Do", false},
      {"once.Do()", "sync.Once.Do", false},
      {"c.Do(func() {})", "net/http.Client.Do", false},
      {"once.Run(func() {})", "pkg.once.Run", false},
      {"once.Done(func() {})", "pkg.once.Done", false},
  };
  for (const Case& c : cases) {
    // A call is not valid at package level in Go, so each row is wrapped in a function body before
    // parsing.
    std::string src = std::string("package p\nfunc f() {\n\t") + c.call + "\n}\n";
    auto file = testutil::ParseGo(src);
    // The first row has a second call, load(), inside the literal. The test needs the outer call,
    // because the inner one has no arguments and would give false.
    TSNode call = testutil::FirstOfKind(*file, "call_expression");
    ASSERT_FALSE(ts_node_is_null(call)) << c.call;
    EXPECT_EQ(isOnceDo(call, c.target, file->src), c.want) << c.call << " " << c.target;
  }
}

TEST(GoFluentResult, BuilderMethodsChainIOMethodsDoNot) {
  // Engine.Where shows a change of type, as the chain goes on with a Session. Find and Sync2
  // belong to fluent types but are listed primitives, so they end the chain. The last two rows
  // have an owner outside the table and no owner at all.
  const std::pair<const char*, const char*> cases[] = {
      {"gorm.io/gorm.DB.Where", "gorm.io/gorm.DB"},
      {"github.com/jinzhu/gorm.DB.Order", "github.com/jinzhu/gorm.DB"},
      {"gorm.io/gorm.DB.Find", ""},
      {"xorm.io/xorm.Engine.Where", "xorm.io/xorm.Session"},
      {"xorm.io/xorm.Session.Limit", "xorm.io/xorm.Session"},
      {"github.com/go-xorm/xorm.Engine.Table", "github.com/go-xorm/xorm.Session"},
      {"xorm.io/xorm.Session.Find", ""},
      {"xorm.io/xorm.Engine.Sync2", ""},
      {"internal/store.Store.Where", ""},
      {"nodot", ""},
  };
  for (const auto& [target, want] : cases) EXPECT_EQ(goFluentResult(target), want) << target;
}

}  // namespace
}  // namespace tarvo::goextractor
