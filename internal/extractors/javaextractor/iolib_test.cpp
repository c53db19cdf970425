// The IO classification: library calls that are IO primitives or pure,
// declared methods that perform IO by their annotations and class,
// interfaces lifted to IO types through their implementations, and
// overloads that do not all perform IO.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/extractors/javaextractor/crossfile.h"
#include "internal/extractors/javaextractor/testutil.h"
#include "internal/facts/testing.h"

namespace tarvo::javaextractor {
namespace {

using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Turns an answer into a word so that a failed comparison prints "io" against "none" instead of
// raw enum values. The switch has no default, which lets a compiler warn when an enumerator is
// added; "?" is reached only by a value outside the enum.
const char* iolibAnswerName(javaLibraryAnswer a) {
  switch (a) {
    case javaLibraryAnswer::none: return "none";
    case javaLibraryAnswer::ioPrimitive: return "io";
    case javaLibraryAnswer::pure: return "pure";
  }
  return "?";
}

// Calls javaLibraryCall directly with one type and method per row, without parsing any Java. Near
// misses sit beside the matches, such as "java.timer.Clock" beside "java.time.LocalDate", so that
// a loosened comparison fails a row.
TEST(JavaIOLib, LibraryCallClassification) {
  constexpr std::string_view jdbc = "org.springframework.jdbc.core.JdbcTemplate";
  constexpr std::string_view named = "org.springframework.jdbc.core.namedparam.NamedParameterJdbcTemplate";
  constexpr std::string_view jpa = "org.springframework.data.jpa.repository.JpaRepository";
  constexpr std::string_view redis = "org.springframework.data.redis.connection.RedisConnection";
  // A row holds the fully qualified type, the method and the expected answer. The four names above
  // only shorten types that appear in several rows.
  const struct {
    std::string_view type;
    std::string_view method;
    javaLibraryAnswer want;
  } cases[] = {
      {jdbc, "queryForList", javaLibraryAnswer::ioPrimitive},
      {named, "queryForList", javaLibraryAnswer::ioPrimitive},
      {jdbc, "call", javaLibraryAnswer::ioPrimitive},
      {named, "call", javaLibraryAnswer::none},
      // A class of the IO table is never pure.
      {jdbc, "setDataSource", javaLibraryAnswer::none},
      {"org.springframework.web.client.RestTemplate", "setErrorHandler", javaLibraryAnswer::none},
      {"org.springframework.web.client.RestTemplate", "exchange", javaLibraryAnswer::ioPrimitive},
      // The wildcard: every method but exclusions, setters and *Commands.
      {jpa, "findByEmail", javaLibraryAnswer::ioPrimitive},
      {jpa, "saveAll", javaLibraryAnswer::ioPrimitive},
      {jpa, "deleteById", javaLibraryAnswer::ioPrimitive},
      {jpa, "close", javaLibraryAnswer::none},
      {jpa, "equals", javaLibraryAnswer::none},
      {jpa, "toString", javaLibraryAnswer::none},
      {jpa, "setEntityClass", javaLibraryAnswer::none},
      {jpa, "set", javaLibraryAnswer::ioPrimitive},
      {jpa, "settle", javaLibraryAnswer::ioPrimitive},
      {jpa, "set1", javaLibraryAnswer::ioPrimitive},
      {redis, "stringCommands", javaLibraryAnswer::none},
      {redis, "keyCommands", javaLibraryAnswer::none},
      {redis, "isPipelined", javaLibraryAnswer::none},
      {redis, "get", javaLibraryAnswer::ioPrimitive},
      {"org.apache.kafka.clients.admin.AdminClient", "listTopics", javaLibraryAnswer::ioPrimitive},
      // The exclusions cover the wildcard only.
      {"org.springframework.web.socket.WebSocketSession", "close", javaLibraryAnswer::ioPrimitive},
      {"org.springframework.web.socket.WebSocketSession", "isOpen", javaLibraryAnswer::none},
      {"java.nio.file.Files", "exists", javaLibraryAnswer::ioPrimitive},
      {"java.nio.file.Files", "readAttributes", javaLibraryAnswer::ioPrimitive},
      {"java.nio.file.Files", "isHidden", javaLibraryAnswer::none},
      {"java.io.File", "length", javaLibraryAnswer::ioPrimitive},
      {"java.io.File", "getName", javaLibraryAnswer::none},
      {"javax.persistence.TypedQuery", "getResultList", javaLibraryAnswer::ioPrimitive},
      {"org.apache.kafka.clients.consumer.KafkaConsumer", "poll", javaLibraryAnswer::ioPrimitive},
      {"io.netty.channel.ChannelHandlerContext", "writeAndFlush", javaLibraryAnswer::ioPrimitive},
      // Pure types and prefixes, compared exactly.
      {"java.util.HashMap", "put", javaLibraryAnswer::pure},
      {"java.util.Map.Entry", "getKey", javaLibraryAnswer::pure},
      {"java.util.List", "size", javaLibraryAnswer::pure},
      {"java.time.LocalDate", "now", javaLibraryAnswer::pure},
      {"com.google.common.collect.ImmutableList", "of", javaLibraryAnswer::pure},
      {"java.util.stream.Collectors", "toList", javaLibraryAnswer::pure},
      {"io.swagger.v3.oas.models.OpenAPI", "info", javaLibraryAnswer::pure},
      {"List", "size", javaLibraryAnswer::none},
      {"java.util.Lists", "of", javaLibraryAnswer::none},
      {"java.timer.Clock", "now", javaLibraryAnswer::none},
      {"java.util.concurrent.atomic", "get", javaLibraryAnswer::none},
      {"com.acme.OrderService", "save", javaLibraryAnswer::none},
      {"", "save", javaLibraryAnswer::none},
  };
  for (const auto& c : cases) {
    // An EXPECT is not fatal, so one run reports every wrong row, and the streamed type and method
    // tell which row it was.
    EXPECT_STREQ(iolibAnswerName(javaLibraryCall(c.type, c.method)), iolibAnswerName(c.want))
        << c.type << " " << c.method;
  }
}

// Whether the per-file walk marked each method as performing IO, by its
// short name.
std::vector<std::string> iolibIOMethods(std::string_view src) {
  // The path is the same for every source, so the leading part of the symbol names is the same too
  // and can be cut off below.
  const javaFileFacts r = testutil::FileFacts(src, "src/A.java");
  std::vector<std::string> out;
  for (const facts::Fact& f : r.facts) {
    if (f.kind != "symbol" || f.PropString("symbol_kind") != "method") continue;
    const base::Value* direct = f.Prop("io_direct");
    const base::Value* performs = f.Prop("performs_io");
    // The two properties must come together: a method with only one of them fails here, even if
    // the caller's expected list would still match.
    EXPECT_EQ(direct != nullptr, performs != nullptr) << f.name.view();
    if (direct == nullptr) continue;
    // Presence is not enough: both values must be the boolean true, so the string "true" would
    // fail.
    EXPECT_EQ(*direct, base::Value(true));
    EXPECT_EQ(*performs, base::Value(true));
    const std::string_view name = f.name.view();
    // Cuts everything up to the first dot and keeps the rest, class included, so the callers can
    // expect names like "S.a". Without a dot, find gives npos, and npos + 1 wraps to 0, which
    // keeps the whole name.
    out.emplace_back(name.substr(name.find('.') + 1));
  }
  return out;
}

// Runs the real per-file walk on small sources, one for each rule of methodPerformsIO. Each source
// also holds methods that must stay out, such as an @Insert in a class that is no DAO.
TEST(JavaIOLib, DeclaredMethodsPerformIOByAnnotationAndClass) {
  // Query, Modifying and Procedure in any class, by simple name.
  EXPECT_THAT(iolibIOMethods("class S {\n"
                             "  @Modifying @Transactional void a() {}\n"
                             "  @org.springframework.data.jpa.repository.Query(\"select 1\") void b() {}\n"
                             "  @Procedure(\"p\") void c() {}\n"
                             "  @Insert void d() {}\n"
                             "  @Transactional void e() {}\n"
                             "  void f() {}\n"
                             "}\n"),
              UnorderedElementsAre("S.a", "S.b", "S.c"));
  // Every method of a Feign client and of a Spring Data repository; not
  // those of a class nested in one.
  EXPECT_THAT(iolibIOMethods("@FeignClient(name = \"orders\")\ninterface Orders {\n"
                             "  @GetMapping(\"/o\") String list();\n"
                             "  void ping();\n"
                             "  class Fallback { void ping() {} }\n"
                             "}\n"),
              UnorderedElementsAre("Orders.list", "Orders.ping"));
  // Both interfaces declare the same finder, so only the supertype can make the difference:
  // extending CrudRepository makes Users a repository, while extending Base does nothing for
  // Plain.
  EXPECT_THAT(iolibIOMethods("interface Users extends CrudRepository<User, Long> { User findByName(String n); }\n"
                             "interface Plain extends Base { User findByName(String n); }\n"),
              UnorderedElementsAre("Users.findByName"));
  // A DAO: only the Room operations.
  EXPECT_THAT(iolibIOMethods("@Dao\ninterface UserDao {\n"
                             "  @Query(\"select * from u\") List<User> all();\n"
                             "  @Insert void add(User u);\n"
                             "  @Update void change(User u);\n"
                             "  @Delete void drop(User u);\n"
                             "  @Upsert void put(User u);\n"
                             "  @RawQuery List<User> raw(Q q);\n"
                             "  @Transaction void both();\n"
                             "  default void helper() {}\n"
                             "}\n"),
              UnorderedElementsAre("UserDao.all", "UserDao.add", "UserDao.change", "UserDao.drop", "UserDao.put",
                                   "UserDao.raw"));
}

// Builds a symbol fact by hand, so the cross-file passes can be tested without parsing. The
// strings in implements become "implements" relations and need not name a fact that exists.
facts::Fact iolibSymbol(std::string name, std::string kind, std::vector<std::string> implements = {},
                        bool ioType = false) {
  facts::Fact f;
  f.kind = "symbol";
  f.name = std::move(name);
  f.SetProp("symbol_kind", kind);
  // The property is left out rather than set to false, because iolibFlag tests only whether it is
  // present.
  if (ioType) f.SetProp("io_type", true);
  for (const std::string& t : implements) f.AddRelation("implements", t);
  return f;
}

// The supertype map as the typed-call pass builds it: views into the
// facts' names and relation targets.
SupertypeMap iolibSupertypes(const FactVec& facts) {
  SupertypeMap out;
  for (const facts::Fact& f : facts) {
    for (const facts::Relation& r : f.Rels()) {
      // The key is the implementing type and the value lists its supertypes: s.FileStore maps to
      // s.AbstractStore and org.outside.Store. The views require the facts to stay alive while the
      // map is in use.
      if (r.kind == "implements") out[f.name.view()].push_back(r.target.view());
    }
  }
  return out;
}

// Collects the starting set of IO types, which liftIOTypes then extends in place.
HashSet iolibIOTypes(const FactVec& facts) {
  HashSet out;
  for (const facts::Fact& f : facts) {
    const base::Value* v = f.Prop("io_type");
    // as_bool gives null for a value of another type, so the pointer is tested before it is read,
    // and a string "true" does not count.
    if (v != nullptr && v->as_bool() != nullptr && *v->as_bool()) out.emplace(f.name.view());
  }
  return out;
}

bool iolibFlag(const FactVec& facts, std::string_view name, std::string_view key) {
  const facts::Fact* f = testutil::Find(facts, "symbol", name);
  // Without this check a misspelt name would return false and satisfy an EXPECT_FALSE. The
  // expectation is not fatal, so the return below still has to guard against null.
  EXPECT_NE(f, nullptr) << name;
  // Answers whether the property is present, whatever its value.
  return f != nullptr && f->Prop(key) != nullptr;
}

// Covers in one list the interface that qualifies and the ones that must not: a mixed set of
// implementations, an abstract class, a type with no fact of its own, and an interface nobody
// implements.
TEST(JavaIOLib, InterfacesBecomeIOTypesWhenEveryImplementationIsOne) {
  FactVec facts = {
      iolibSymbol("s.Store", "interface"),
      iolibSymbol("s.Store.find", "method"),
      iolibSymbol("s.Store.LIMIT", "constant"),
      iolibSymbol("s.Store.Inner.m", "method"),
      iolibSymbol("s.SqlStore", "class", {"s.Store"}, true),
      iolibSymbol("s.RedisStore", "class", {"s.Store"}, true),
      // Half of its implementations are IO types.
      iolibSymbol("s.Cache", "interface"),
      iolibSymbol("s.Cache.get", "method"),
      iolibSymbol("s.SqlCache", "class", {"s.Cache"}, true),
      iolibSymbol("s.MemCache", "class", {"s.Cache"}),
      // A class is never lifted, nor a type outside the repository.
      iolibSymbol("s.AbstractStore", "class"),
      iolibSymbol("s.AbstractStore.get", "method"),
      iolibSymbol("s.FileStore", "class", {"s.AbstractStore", "org.outside.Store"}, true),
      // Nothing implements it.
      iolibSymbol("s.Unused", "interface"),
  };
  // Must be filled before the call, since liftIOTypes reads the known IO types from it and adds
  // the lifted ones to it.
  HashSet ioTypes = iolibIOTypes(facts);
  liftIOTypes(facts, iolibSupertypes(facts), ioTypes);
  // Only s.Store is new; the other four were marked from the start. s.Cache stays out because
  // s.MemCache is no IO type, and org.outside.Store because no fact declares it.
  EXPECT_THAT(ioTypes, UnorderedElementsAre("s.Store", "s.SqlStore", "s.RedisStore", "s.SqlCache", "s.FileStore"));
  EXPECT_TRUE(iolibFlag(facts, "s.Store", "io_type"));
  EXPECT_TRUE(iolibFlag(facts, "s.Store.find", "io_direct"));
  // Lifting marks the interface's own methods. LIMIT is a constant, and Inner.m belongs to a
  // nested type although its name also starts with "s.Store.".
  EXPECT_FALSE(iolibFlag(facts, "s.Store.LIMIT", "io_direct"));
  EXPECT_FALSE(iolibFlag(facts, "s.Store.Inner.m", "io_direct"));
  // The facts are checked as well as the set, so that a type left out of ioTypes cannot still
  // carry the property.
  for (const char* untouched : {"s.Cache", "s.AbstractStore", "s.Unused"}) {
    EXPECT_FALSE(iolibFlag(facts, untouched, "io_type")) << untouched;
  }
  // The methods of a type that is not lifted must stay unmarked too.
  EXPECT_FALSE(iolibFlag(facts, "s.Cache.get", "io_direct"));
  EXPECT_FALSE(iolibFlag(facts, "s.AbstractStore.get", "io_direct"));
}

// An interface may become an IO type through another interface that was itself just lifted, so the
// result must not depend on the order of the facts.
TEST(JavaIOLib, ChainsOfInterfacesLiftStepByStep) {
  // Top <- Mid <- two IO classes; Top's only implementer is Mid. Listed in
  // both orders, so that one pass meets Top before Mid is lifted.
  for (const bool topFirst : {true, false}) {
    FactVec facts;
    const auto top = [&] {
      facts.push_back(iolibSymbol("s.Top", "interface"));
      facts.push_back(iolibSymbol("s.Top.run", "method"));
    };
    const auto mid = [&] {
      facts.push_back(iolibSymbol("s.Mid", "interface", {"s.Top"}));
      facts.push_back(iolibSymbol("s.Mid.go", "method"));
    };
    if (topFirst) {
      top();
      mid();
    } else {
      mid();
      top();
    }
    // The two classes come last in both orders, so only the positions of Top and Mid change
    // between the rounds.
    facts.push_back(iolibSymbol("s.A", "class", {"s.Mid"}, true));
    facts.push_back(iolibSymbol("s.B", "class", {"s.Mid"}, true));
    HashSet ioTypes = iolibIOTypes(facts);
    liftIOTypes(facts, iolibSupertypes(facts), ioTypes);
    // Mid qualifies through s.A and s.B, and only then does Top qualify through Mid. With Top
    // listed first, a single pass over the facts would leave it out.
    EXPECT_THAT(ioTypes, UnorderedElementsAre("s.Top", "s.Mid", "s.A", "s.B")) << topFirst;
    for (const char* m : {"s.Top.run", "s.Mid.go"}) EXPECT_TRUE(iolibFlag(facts, m, "io_direct")) << m;
  }
}

// An interface that is an IO type from the start is not lifted, so its methods do not gain
// io_direct, even though its only implementation is an IO type as well.
TEST(JavaIOLib, InterfacesAlreadyIOKeepTheirFacts) {
  FactVec facts = {
      iolibSymbol("s.Repo", "interface", {}, true),
      iolibSymbol("s.Repo.find", "method"),
      iolibSymbol("s.Impl", "class", {"s.Repo"}, true),
  };
  HashSet ioTypes = iolibIOTypes(facts);
  liftIOTypes(facts, iolibSupertypes(facts), ioTypes);
  EXPECT_FALSE(iolibFlag(facts, "s.Repo.find", "io_direct"));
}

// Expects the names that have at least two method facts of which at least one shows no IO. A fact
// shows IO by a boolean io_direct, by its position in directIO, or by a call to its own name.
TEST(JavaIOLib, OverloadsWithoutIO) {
  FactVec facts;
  // Appends one method fact; facts of the same name stand for overloads. The returned reference
  // lasts only until the next push_back may move the list, so the steps below reach the newest
  // fact through facts.back().
  const auto add = [&](std::string name, bool ioDirect = false) -> facts::Fact& {
    facts.push_back(iolibSymbol(std::move(name), "method"));
    if (ioDirect) facts.back().SetProp("io_direct", true);
    return facts.back();
  };
  add("s.W.save", true);  // 0
  add("s.W.save");        // 1: does not perform IO
  add("s.W.load");        // 2: a direct IO caller by position
  add("s.W.load");        // 3: delegates to another overload
  // The call targets the method's own name, which stands for one overload handing over to another,
  // so this fact is not counted as lacking IO.
  facts.back().AddRelation("calls", "s.W.load");
  add("s.W.drop", true);  // 4, 5: both perform IO
  add("s.W.drop", true);
  add("s.W.once");        // 6: a single fact is no overload
  add("s.W.text");        // 7, 8: an io_direct of another type counts as absent
  // Set on the first of the two text facts, number 7; the one added next holds the real boolean.
  facts.back().SetProp("io_direct", "true");
  add("s.W.text", true);
  add("s.W.calls");       // 9, 10: a call to another name does not count
  // Differs from the load case only in the target: s.W.other is another method, so fact 9 still
  // counts as lacking IO.
  facts.back().AddRelation("calls", "s.W.other");
  add("s.W.calls", true);
  // Facts of other kinds are not counted.
  facts::Fact route;
  route.kind = "route";
  route.name = "s.W.once";
  // It shares its name with the single method s.W.once. If routes were counted, that name would
  // have two facts and would wrongly appear in the result.
  facts.push_back(route);
  // Holds positions in the facts list, not names: 2 is the first s.W.load. Adding or removing a
  // fact above it shifts the positions, and this number must follow.
  const std::unordered_set<size_t> directIO = {2};
  // save is reported for fact 1, text for fact 7 and calls for fact 9. load is absent because both
  // its facts are accounted for, drop because both carry io_direct, and once because it has no
  // second overload.
  EXPECT_THAT(overloadedWithoutIO(facts, directIO), UnorderedElementsAre("s.W.save", "s.W.text", "s.W.calls"));
  // With no facts there is nothing to group, and the result must be empty.
  EXPECT_THAT(overloadedWithoutIO(FactVec{}, {}), IsEmpty());
}

}  // namespace
}  // namespace tarvo::javaextractor
