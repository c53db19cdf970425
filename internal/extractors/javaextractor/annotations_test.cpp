// Annotations read into records, the component roles they give a class and
// the JPA storage facts of entities and repositories.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/javaextractor/testutil.h"

namespace tarvo::javaextractor {
namespace {

using testutil::FileFacts;
using testutil::Find;
using testutil::Targets;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using annotationsNamed = std::map<std::string, std::string, std::less<>>;

// The annotations written before "class X {}".
Annotations annotationsOf(std::string_view written) {
  // The class is appended because annotations are read from the modifiers of a declaration and
  // need one to belong to.
  const testutil::ParsedJava parsed = testutil::ParseJava(std::string(written) + "\nclass X {}\n");
  const TSNode cls = testutil::FirstOfKind(parsed, "class_declaration");
  EXPECT_FALSE(ts_node_is_null(cls)) << written;
  // Reads from the parsed source and not from the argument, since the nodes' offsets count in the
  // text that was parsed.
  return parseAnnotations(findChildByKind(cls, javaK().modifiers), parsed.source);
}

TEST(JavaAnnotations, ParsesNamesPositionalAndNamedValues) {
  struct Case {
    std::string written;
    std::string name;
    StringList positional;
    std::optional<annotationsNamed> named;  // nullopt: a marker annotation
  };
  // Each row holds exactly one annotation. The same value can fare differently by place: 3 is
  // dropped in @Retry(3) but kept as "3" in @Foo(bar = 3). The row with a nested array expects one
  // flat text, "/a,/b,/c,V,7", in which the inner braces leave no sign.
  const std::vector<Case> cases = {
      {"@RequestMapping(value = \"/orders\", method = {RequestMethod.GET, RequestMethod.POST})",
       "RequestMapping",
       {},
       annotationsNamed{{"method", "GET,POST"}, {"value", "/orders"}}},
      {"@GetMapping", "GetMapping", {}, std::nullopt},
      {"@GetMapping()", "GetMapping", {}, annotationsNamed{}},
      {"@org.springframework.stereotype.Service", "Service", {}, std::nullopt},
      {"@GetMapping(\"/orders/{id}\")", "GetMapping", {"/orders/{id}"}, annotationsNamed{}},
      {"@SuppressWarnings({\"unchecked\", \"rawtypes\"})", "SuppressWarnings", {"unchecked,rawtypes"},
       annotationsNamed{}},
      // Numbers, class literals and concatenations are not kept positionally.
      {"@Retry(3)", "Retry", {}, annotationsNamed{}},
      {"@Use(Order.class)", "Use", {}, annotationsNamed{}},
      {"@Path(BASE + \"/x\")", "Path", {}, annotationsNamed{}},
      // Constants give their simple name, wherever they are declared.
      {"@Qualifier(NAME)", "Qualifier", {"NAME"}, annotationsNamed{}},
      {"@Table(name = Tables.ORDERS)", "Table", {}, annotationsNamed{{"name", "ORDERS"}}},
      {"@Table(name = com.acme.Tables.ORDERS)", "Table", {}, annotationsNamed{{"name", "ORDERS"}}},
      {"@Scope(ConfigurableBeanFactory.SCOPE_PROTOTYPE)", "Scope", {"SCOPE_PROTOTYPE"}, annotationsNamed{}},
      // Other values keep their trimmed source text.
      {"@Foo(bar = 3)", "Foo", {}, annotationsNamed{{"bar", "3"}}},
      {"@Foo(bar = Order.class, baz = A + \"b\", q = @Nested(1))",
       "Foo",
       {},
       annotationsNamed{{"bar", "Order.class"}, {"baz", "A + \"b\""}, {"q", "@Nested(1)"}}},
      {"@Foo(x = {})", "Foo", {}, annotationsNamed{{"x", ""}}},
      {"@Foo(x = {\"/a\", {\"/b\", \"/c\"}, K.V, 7})", "Foo", {}, annotationsNamed{{"x", "/a,/b,/c,V,7"}}},
      // No escape processing: only the surrounding quotes go.
      {"@Foo(x = \"a\\\"b\")", "Foo", {}, annotationsNamed{{"x", "a\\\"b"}}},
      {"@Foo(x = \"1\", x = \"2\")", "Foo", {}, annotationsNamed{{"x", "2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    const Annotations got = annotationsOf(c.written);
    // Stops the test here on a wrong count, since the lines below index the first record.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, c.name);
    EXPECT_EQ(got[0].positional, c.positional);
    // Compares the optionals themselves, so a marker without a map differs from empty parentheses
    // with an empty map.
    EXPECT_EQ(got[0].named, c.named);
  }
}

TEST(JavaAnnotations, KeepsSourceOrderAndSkipsKeywords) {
  // Mixes a marker, a qualified name with a positional value and a named value, with keywords
  // between them; B must come out without its package.
  const Annotations got = annotationsOf("@A public @b.B(\"x\") final @C(k = \"v\")");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].name, "A");
  EXPECT_EQ(got[1].name, "B");
  EXPECT_EQ(got[2].name, "C");
  // A zeroed node is null, which is what a declaration without modifiers hands over. The next line
  // covers the other empty case, modifiers that hold keywords only.
  EXPECT_THAT(parseAnnotations(TSNode{}, ""), IsEmpty());
  EXPECT_THAT(annotationsOf("public final"), IsEmpty());
}

TEST(JavaAnnotations, LookupsBySimpleName) {
  // The three records are a marker, a table with a name and a table with a positional value. The
  // two tables share a simple name, so the lookups can show which one is found.
  const Annotations got = annotationsOf("@GetMapping @Table(name = \"orders\") @Table(\"second\")");
  ASSERT_EQ(got.size(), 3u);
  // The marker has no map to look in, and the answer is still an empty text.
  EXPECT_EQ(got[0].get("value"), "");
  EXPECT_EQ(got[1].get("name"), "orders");
  EXPECT_EQ(got[1].get("missing"), "");
  EXPECT_TRUE(hasAnnotation(got, {"Nope", "GetMapping"}));
  // Names must match in full and in case: neither getMapping nor Mapping finds GetMapping.
  EXPECT_FALSE(hasAnnotation(got, {"getMapping", "Mapping"}));
  ASSERT_NE(findAnnotation(got, "Table"), nullptr);
  // Compares addresses, because got[2] is also called Table and a check of the name would accept
  // it.
  EXPECT_EQ(findAnnotation(got, "Table"), &got[1]);
  EXPECT_EQ(findAnnotation(got, "Entity"), nullptr);
}

// The props classifyComponent writes, read back from a class's symbol as
// "framework/component" and the flags that are set, in a fixed order.
std::string annotationsRoleOf(const facts::Fact& f) {
  // A missing framework or component reads as empty text, so a class without a role gives "/", and
  // @SPI alone gives "dubbo/ dubbo_spi".
  std::string out = std::string(f.PropString("framework").view()) + "/" + std::string(f.PropString("component").view());
  for (std::string_view flag : {"di_module", "di_component", "dubbo_spi", "dubbo_activate", "scanned_plugin"}) {
    if (f.Prop(flag) == nullptr) continue;
    out += ' ';
    // A flag that is present but not true is shown with "!", so it can't pass for either a set or
    // an absent one.
    out += f.PropBool(flag) ? "" : "!";
    out += flag;
  }
  return out;
}

// Goes through the whole extraction of a file rather than calling classifyComponent, so the symbol
// kind and the supertype names come from the parsed declaration.
TEST(JavaAnnotations, ComponentRoles) {
  struct Case {
    std::string decl;  // declares T
    std::string want;
  };
  // Rows with two annotations fix the precedence. For @Service @DubboService the stereotype first
  // writes spring and service, then the Dubbo step replaces the framework, leaving dubbo/service.
  // In the row with @Component on an interface that extends JpaRepository, the early return must
  // win over the supertype, so no framework appears.
  const std::vector<Case> cases = {
      {"class T {}", "/"},
      {"@RestController class T {}", "spring/controller"},
      {"@Controller class T {}", "spring/controller"},
      {"@Service class T {}", "spring/service"},
      {"@org.springframework.stereotype.Service class T {}", "spring/service"},
      {"@Repository class T {}", "spring/repository"},
      {"@Configuration class T {}", "spring/configuration"},
      {"@Component class T {}", "spring/component"},
      {"@service class T {}", "/"},
      // The first stereotype of the table wins, whatever the written order.
      {"@Service @Controller class T {}", "spring/controller"},
      {"@Component @Repository class T {}", "spring/repository"},
      {"@Service @DubboService class T {}", "dubbo/service"},
      {"@DubboService class T {}", "dubbo/service"},
      // Dagger: an interface component stops the classification.
      {"@Component interface T {}", "/ di_component"},
      {"@dagger.Subcomponent interface T {}", "/ di_component"},
      {"@Module @Component interface T {}", "/ di_module di_component"},
      {"@Component @Service interface T extends JpaRepository<A, Long> {}", "/ di_component"},
      {"@Module class T {}", "/ di_module"},
      {"@Module @Component class T {}", "spring/component di_module"},
      {"@Subcomponent class T {}", "/"},
      // Dubbo extension points.
      {"@SPI interface T {}", "dubbo/ dubbo_spi"},
      {"@Service @SPI class T {}", "dubbo/service dubbo_spi"},
      {"@Activate class T {}", "dubbo/ dubbo_activate"},
      {"@Service @Activate class T {}", "spring/service dubbo_activate"},
      {"@RuleNode class T {}", "/ scanned_plugin"},
      // Spring Data repositories by their supertypes, after every annotation.
      {"interface T extends JpaRepository<Order, Long> {}", "spring/repository"},
      {"interface T extends org.springframework.data.repository.CrudRepository<Order, Long> {}",
       "spring/repository"},
      {"@DubboService class T implements PagingAndSortingRepository<Order, Long> {}", "spring/repository"},
      {"interface T extends Other, MongoRepository<Order, String> {}", "spring/repository"},
      {"interface T extends ReactiveCrudRepository<Order, Long>, Repository<Order, Long> {}",
       "spring/repository"},
      {"interface T extends JpaRepositoryImpl<Order> {}", "/"},
      // The stereotypes scanning finds: the application, advice, DGS.
      {"@SpringBootApplication class T {}", "spring/configuration"},
      {"@RestControllerAdvice class T {}", "spring/controller"},
      {"@DgsComponent class T {}", "spring/component"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decl);
    const FactVec facts = FileFacts("package p;\n" + c.decl, "src/T.java").facts;
    // The name takes its prefix from the directory of the path, src, and not from the package p.
    const facts::Fact* t = Find(facts, "symbol", "src.T");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(annotationsRoleOf(*t), c.want);
  }
}

// A method a framework calls by its annotation is marked registered; a
// plain or merely documented one is not.
TEST(JavaAnnotations, FrameworkInvokedMethodsAreRegistered) {
  // Covers annotations of several frameworks, one of them written with its package and some with
  // arguments, since only the simple name should count.
  const FactVec facts = FileFacts(
                            "package p;\nclass T {\n"
                            "  @DgsQuery public String article(String slug) { return slug; }\n"
                            "  @Scheduled(fixedDelay = 1000) void sweep() {}\n"
                            "  @org.springframework.context.annotation.Bean Clock clock() { return null; }\n"
                            "  @KafkaListener(topics = \"t\") void onMessage(String m) {}\n"
                            "  @BindingAdapter(\"imageUrl\") public static void load(View v, String u) {}\n"
                            "  @Deprecated void old() {}\n  void plain() {}\n}\n",
                            "src/T.java")
                            .facts;
  for (const char* name : {"src.T.article", "src.T.sweep", "src.T.clock", "src.T.onMessage", "src.T.load"}) {
    const facts::Fact* m = Find(facts, "symbol", name);
    ASSERT_NE(m, nullptr) << name;
    EXPECT_TRUE(m->PropBool("framework_registered")) << name;
  }
  // old does carry an annotation, so it shows that having one is not enough; plain has none.
  for (const char* name : {"src.T.old", "src.T.plain"}) {
    const facts::Fact* m = Find(facts, "symbol", name);
    ASSERT_NE(m, nullptr) << name;
    // Expects the property to be absent, which is stricter than reading it as false.
    EXPECT_EQ(m->Prop("framework_registered"), nullptr) << name;
  }
}

// Enum, record and nested declarations are classified like classes.
TEST(JavaAnnotations, EveryClassLikeDeclarationIsClassified) {
  // An enum, a record and a nested class, each with a stereotype of its own; Outer has none.
  const std::string src =
      "package p;\n"
      "@Service enum E { A }\n"
      "@Component record R(int a) {}\n"
      "class Outer { @RestController static class In {} }\n";
  const FactVec facts = FileFacts(src, "src/T.java").facts;
  EXPECT_EQ(Find(facts, "symbol", "src.E")->PropString("component"), "service");
  EXPECT_EQ(Find(facts, "symbol", "src.R")->PropString("component"), "component");
  EXPECT_EQ(Find(facts, "symbol", "src.Outer.In")->PropString("component"), "controller");
  // The role of the nested class must not spread to the class around it.
  EXPECT_EQ(Find(facts, "symbol", "src.Outer")->Prop("component"), nullptr);
}

// The annotation @Repository alone does not make a type an IO type, while extending a Spring Data
// interface does, although both give the component repository.
TEST(JavaAnnotations, IOTypesAreFeignClientsDaosAndSpringDataRepositories) {
  const struct {
    std::string_view decl;
    bool io;
  } cases[] = {
      {"@FeignClient(name = \"x\") interface T {}", true},
      {"@Dao interface T {}", true},
      {"interface T extends CrudRepository<Order, Long> {}", true},
      {"@Repository class T {}", false},
      {"@Service class T {}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.decl);
    const FactVec facts = FileFacts("package p;\n" + std::string(c.decl), "src/T.java").facts;
    const facts::Fact* t = Find(facts, "symbol", "src.T");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->PropBool("io_type"), c.io);
    // Together with the line above this says the property is either true or absent: a stored false
    // would pass the first check and fail here.
    EXPECT_EQ(t->Prop("io_type") != nullptr, c.io);
  }
}

// Covers which annotation decides the kind, and where the table name comes from when there are
// several candidates or none.
TEST(JavaAnnotations, StorageOfEntitiesAndRepositories) {
  struct Case {
    std::string decl;
    std::string kind;                // "": no storage fact
    std::string framework;
    // No value means the property must be absent, which is not the same as an empty table name.
    std::optional<std::string> table;
  };
  // The row with name = "" and value = "v" expects no table: the empty name is passed over, but
  // value is a named key here and not a positional one, so the fallback finds nothing. In the row
  // with two @Table annotations the first gives the name. Extending JpaRepository without an
  // annotation makes a component but no storage fact.
  const std::vector<Case> cases = {
      {"@Entity @Table(name = \"orders\") class T {}", "entity", "jpa", "orders"},
      {"@Entity @Table(\"orders\") class T {}", "entity", "jpa", "orders"},
      {"@javax.persistence.Entity @jakarta.persistence.Table(name = \"orders\") class T {}", "entity", "jpa",
       "orders"},
      {"@Entity class T {}", "entity", "jpa", std::nullopt},
      {"@Entity @Table class T {}", "entity", "jpa", std::nullopt},
      {"@Entity @Table(schema = \"s\") class T {}", "entity", "jpa", std::nullopt},
      {"@Entity @Table(name = \"\", value = \"v\") class T {}", "entity", "jpa", std::nullopt},
      {"@Entity @Table(name = \"\") class T {}", "entity", "jpa", std::nullopt},
      {"@Table(name = \"orders\") @Entity class T {}", "entity", "jpa", "orders"},
      // A constant gives its simple name; the cross-file pass resolves it.
      {"@Entity @Table(name = Tables.ORDERS) class T {}", "entity", "jpa", "ORDERS"},
      {"@Entity @Table(name = ORDERS_TABLE) class T {}", "entity", "jpa", "ORDERS_TABLE"},
      {"@Entity @Table(name = \"first\") @Table(name = \"second\") class T {}", "entity", "jpa", "first"},
      {"@Repository class T {}", "repository", "spring-data", std::nullopt},
      {"@Repository interface T extends JpaRepository<Order, Long> {}", "repository", "spring-data", std::nullopt},
      {"@Repository @Entity class T {}", "entity", "jpa", std::nullopt},
      {"interface T extends JpaRepository<Order, Long> {}", "", "", std::nullopt},
      {"@Table(name = \"orders\") class T {}", "", "", std::nullopt},
      {"@entity class T {}", "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decl);
    const FactVec facts = FileFacts("package p;\n\n" + c.decl, "src/main/java/p/T.java").facts;
    // A storage fact is named by directory and simple name, so the lookup uses the path's
    // directory and not the package.
    const facts::Fact* s = Find(facts, "storage", "src/main/java/p.T");
    if (c.kind.empty()) {
      EXPECT_EQ(s, nullptr);
      // Nothing more to check without a fact, and the lines below would read through a null
      // pointer.
      continue;
    }
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->PropString("storage_kind"), c.kind);
    EXPECT_EQ(s->PropString("framework"), c.framework);
    EXPECT_EQ(s->PropString("language"), "java");
    // Tests presence in both directions, so an unexpected table fails as surely as a missing one.
    EXPECT_EQ(s->Prop("table") != nullptr, c.table.has_value());
    if (c.table) {
      EXPECT_EQ(s->PropString("table"), *c.table);
    }
  }
}

// The storage fact comes right before the class's symbol, on the class's
// first line, and is named by the simple name even for a nested class.
TEST(JavaAnnotations, StorageFactShapeAndPlace) {
  // The class is nested and its annotations stand on lines of their own, which lets the name and
  // the line number show which part of the source they come from.
  const std::string src =
      "package p;\n"
      "class Outer {\n"
      "  void m() {}\n"
      "  @Entity\n"
      "  @Table(name = \"lines\")\n"
      "  static class Line {}\n"
      "}\n";
  const FactVec facts = FileFacts(src, "src/main/java/p/Outer.java").facts;
  // Starts past the end as a sign for not found. The check after the loop then fails both when
  // there is no storage fact and when none follows it.
  size_t at = facts.size();
  for (size_t i = 0; i < facts.size(); ++i) {
    if (facts[i].kind == "storage") at = i;
  }
  ASSERT_LT(at + 1, facts.size());
  const facts::Fact& s = facts[at];
  EXPECT_EQ(s.name, "src/main/java/p.Line");
  EXPECT_EQ(s.file, "src/main/java/p/Outer.java");
  EXPECT_EQ(s.line, 4);
  EXPECT_EQ(s.end_line, 0);
  // The four are storage_kind, language, framework and table.
  EXPECT_EQ(s.PropCount(), 4u);
  EXPECT_THAT(Targets(s, "declares"), ElementsAre("src/main/java/p"));
  EXPECT_EQ(s.Rels().size(), 1u);
  // The symbol keeps Outer in its name where the storage fact leaves it out, so the two names
  // differ for a nested class.
  EXPECT_EQ(facts[at + 1].name, "src/main/java/p.Outer.Line");
  EXPECT_EQ(facts[at + 1].line, 4);
}

TEST(JavaAnnotations, DetectStorageDirectly) {
  // Records built by hand can hold a positional value and a name at once, which puts the
  // precedence between the two to the test: the name wins.
  javaAnnotation entity;
  entity.name = "Entity";
  javaAnnotation table;
  table.name = "Table";
  table.positional = {"pos"};
  table.named = annotationsNamed{{"name", "named"}};
  std::optional<facts::Fact> f = detectJpaStorage("Order", {entity, table}, "a/Order.java", 7, "a");
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->name, "a.Order");
  EXPECT_EQ(f->line, 7);
  EXPECT_EQ(f->PropString("table"), "named");
  // Leaves a map that is present but empty, as with @Table("pos"), so the lookup of the name comes
  // back empty and the positional value is taken.
  table.named->clear();
  EXPECT_EQ(detectJpaStorage("Order", {entity, table}, "a/Order.java", 7, "a")->PropString("table"), "pos");
  // @Table on its own only adds to a fact and never makes one.
  EXPECT_FALSE(detectJpaStorage("Order", {table}, "a/Order.java", 7, "a").has_value());
  EXPECT_FALSE(detectJpaStorage("Order", {}, "a/Order.java", 7, "a").has_value());
}

}  // namespace
}  // namespace tarvo::javaextractor
