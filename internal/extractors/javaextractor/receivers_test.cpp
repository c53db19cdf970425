// Receiver typing through the walk: which calls carry their receiver's
// qualified type, from locals, parameters, loop variables, fields and the
// return types of the enclosing classes' own methods, or from a type name
// written as the receiver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/javaextractor/testutil.h"
#include "internal/extractors/javaextractor/walker.h"
#include "internal/facts/testing.h"

namespace tarvo::javaextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr std::string_view kRecvImports =
    "import com.acme.repo.OrderRepository;\n"
    "import java.nio.file.Files;\n"
    "import java.util.List;\n";

// The typed calls on receivers of every method of the file, as
// "method: written|typ". Bare calls and calls on this, typed with the
// enclosing class, are left out: they are the body walk's.
std::vector<std::string> recvTypedCalls(std::string_view src) {
  const javaFileFacts r = testutil::FileFacts(src, "src/A.java");
  std::vector<std::string> out;
  for (const typedCallsOf& t : r.typed) {
    const std::string_view method = r.facts[t.fact].name.view();
    for (const typedCall& c : t.calls) {
      const size_t dot = c.written.rfind('.');
      if (dot == std::string::npos) continue;
      EXPECT_EQ(c.written.substr(dot + 1), c.method) << c.written;
      out.push_back(std::string(method.substr(method.rfind('.') + 1)) + ": " + c.written + "|" + c.typ);
    }
  }
  return out;
}

// Members of class C in package com.acme, with the three imports above.
std::vector<std::string> recvTypedIn(std::string_view members) {
  return recvTypedCalls("package com.acme;\n" + std::string(kRecvImports) + "class C {\n" + std::string(members) +
                        "\n}\n");
}

TEST(JavaReceivers, LocalsParametersAndLoopVariables) {
  const struct {
    const char* members;
    std::vector<std::string> want;
  } cases[] = {
      {"void m(OrderRepository repo, int n) { repo.save(n); }", {"m: repo.save|com.acme.repo.OrderRepository"}},
      {"void m() { OrderService s = make(); s.run(); }", {"m: s.run|com.acme.OrderService"}},
      {"void m() { com.other.Thing t = null; t.run(); }", {"m: t.run|com.other.Thing"}},
      {"void m() { List<Order> xs = load(); xs.stream(); }", {"m: xs.stream|java.util.List"}},
      // var takes the type of a new object, and nothing from anything else.
      {"void m() { var client = new ReportBuilder(); client.build(); }",
       {"m: client.build|com.acme.ReportBuilder"}},
      {"void m() { var n = compute(); n.go(); }", {}},
      // A later declaration rebinds, an untyped one unbinds.
      {"void m() { Foo n = a(); Bar n = b(); n.go(); }", {"m: n.go|com.acme.Bar"}},
      {"void m() { Foo n = a(); var n = compute(); n.go(); }", {}},
      {"void m() { Foo n = a(); int n = 1; n.go(); }", {}},
      {"void m() { Foo n = a(); Foo[] n = b(); n.go(); }", {}},
      // Each declarator on its own.
      {"void m() { Foo a = x, b = y; var c = new Bar(), d = z; a.f(); b.f(); c.f(); d.f(); }",
       {"m: a.f|com.acme.Foo", "m: b.f|com.acme.Foo", "m: c.f|com.acme.Bar"}},
      // Bindings are not scoped to blocks.
      {"void m() { { Foo f = x; } f.go(); }", {"m: f.go|com.acme.Foo"}},
      // Loop variables of enhanced for statements.
      {"void m(List<Order> orders) { for (Order o : orders) { o.ship(); } }", {"m: o.ship|com.acme.Order"}},
      {"void m(List<Order> orders) { Order o = x; for (var o : orders) { o.ship(); } }", {}},
      // Lambda, catch and varargs parameters, java.lang and array types bind
      // nothing.
      {"void m() { items.forEach((Order o) -> o.ship()); }", {}},
      {"void m() { try { } catch (RepoException e) { e.log(); } }", {}},
      {"void m(Order... os) { os.clone(); }", {}},
      {"void m(String s, Order[] os) { s.trim(); os.clone(); }", {}},
      // Each method starts with no locals.
      {"void a() { Foo f = x; } void b() { f.go(); }", {}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(recvTypedIn(c.members), ElementsAreArray(c.want)) << c.members;
  }
}

TEST(JavaReceivers, FieldsAndOwnMethodReturnTypes) {
  const struct {
    const char* members;
    std::vector<std::string> want;
  } cases[] = {
      {"OrderRepository orders;\nvoid m() { orders.save(o); this.orders.save(o); other.orders.save(o); }",
       {"m: orders.save|com.acme.repo.OrderRepository", "m: this.orders.save|com.acme.repo.OrderRepository"}},
      // A parameter or a local named like a field shadows it.
      {"OrderRepository orders;\nvoid m(Audit orders) { orders.save(o); }", {"m: orders.save|com.acme.Audit"}},
      {"OrderRepository orders;\nvoid m() { Audit orders = a; orders.save(o); }",
       {"m: orders.save|com.acme.Audit"}},
      // A primitive local only unbinds the local: the field shows again.
      {"OrderRepository orders;\nvoid m() { Audit orders = a; int orders = 0; orders.save(o); }",
       {"m: orders.save|com.acme.repo.OrderRepository"}},
      // Fields of array, primitive and java.lang types are untyped.
      {"Order[] all; int n; String s;\nvoid m() { all.clone(); n.x(); s.trim(); }", {}},
      // Method keys: bare and on this, from the method's return type.
      {"OrderRepository getOrders() { return null; }\n"
       "void m() { getOrders().save(o); this.getOrders().save(o); other.getOrders().save(o); }",
       {"m: getOrders().save|com.acme.repo.OrderRepository", "m: this.getOrders().save|com.acme.repo.OrderRepository"}},
      // Overloads keep a type only when they all return it.
      {"Order find(long id) { return null; }\nOrder find(String key) { return null; }\n"
       "void m() { find(1).ship(); }",
       {"m: find(1).ship|com.acme.Order"}},
      {"Order load() { return null; }\nList<Order> load(int n) { return null; }\nOrder load(String s) { return null; }\n"
       "void m() { load().ship(); }",
       {}},
      {"void run() {}\nint count() { return 0; }\nString name() { return \"\"; }\n"
       "void m() { run().x(); count().x(); name().trim(); }",
       {}},
      // Methods and fields are read wherever they stand in the body.
      {"void m() { later.go(); early().go(); }\nOrder early() { return null; }\nAudit later;",
       {"m: later.go|com.acme.Audit", "m: early().go|com.acme.Order"}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(recvTypedIn(c.members), ElementsAreArray(c.want)) << c.members;
  }
}

TEST(JavaReceivers, NestedClassesSeeOuterFieldsButThisMeansTheInnermost) {
  const std::vector<std::string> got = recvTypedIn(
      "OrderRepository orders;\n"
      "Order current() { return null; }\n"
      "class Inner {\n"
      "  Audit audit;\n"
      "  void m() { orders.save(o); this.orders.save(o); audit.log(); this.audit.log(); current().ship();"
      " this.current().ship(); }\n"
      "}\n");
  EXPECT_THAT(got, ElementsAre("m: orders.save|com.acme.repo.OrderRepository", "m: audit.log|com.acme.Audit",
                               "m: this.audit.log|com.acme.Audit", "m: current().ship|com.acme.Order",
                               "m: this.current().ship|com.acme.Order"));
}

TEST(JavaReceivers, EnumBodiesCollectNoFieldsOrMethods) {
  // An enum's members sit below its body's declarations node, so a class
  // nested in it finds none of them; a class finds its outer class's.
  const char* outer[] = {"enum E { A;", "class E {"};
  std::vector<std::string> got[2];
  for (int i = 0; i < 2; ++i) {
    got[i] = recvTypedCalls("package com.acme;\n" + std::string(outer[i]) +
                            "\n  Audit audit;\n  Order first() { return null; }\n"
                            "  class Inner { void m() { audit.log(); first().ship(); } }\n}\n");
  }
  EXPECT_THAT(got[0], IsEmpty());
  EXPECT_THAT(got[1], ElementsAre("m: audit.log|com.acme.Audit", "m: first().ship|com.acme.Order"));
}

TEST(JavaReceivers, TypeNamesAsReceivers) {
  const struct {
    const char* call;
    const char* want;  // "" for no typed call
  } cases[] = {
      {"Files.readAllBytes(p)", "java.nio.file.Files"},
      {"OrderMapper.toDto(o)", "com.acme.OrderMapper"},
      {"OrderRepository.of()", "com.acme.repo.OrderRepository"},
      {"\xc3\x84rger.go()", "com.acme.\xc3\x84rger"},
      {"String.valueOf(x)", ""},
      {"Math.max(a, b)", ""},
      {"MAX_SIZE.toString()", ""},
      {"URL.openStream()", ""},
      {"X.go()", ""},
      {"X1.go()", ""},
      {"lower.go()", ""},
      {"_Under.go()", ""},
      {"com.acme.Util.go()", ""},
      {"super.go()", ""},
      {"new Foo().go()", ""},
      {"((Foo) x).go()", ""},
      {"xs[0].go()", ""},
      {"\"s\".trim()", ""},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> receiverCalls = recvTypedIn("void m() { " + std::string(c.call) + "; }");
    if (std::string_view(c.want).empty()) {
      EXPECT_THAT(receiverCalls, IsEmpty()) << c.call;
    } else {
      ASSERT_EQ(receiverCalls.size(), 1u) << c.call;
      EXPECT_THAT(receiverCalls[0], ::testing::EndsWith(std::string("|") + c.want)) << c.call;
    }
  }
  // A field or a local of the name wins over the type reading, even for a
  // constant-style name.
  EXPECT_THAT(recvTypedIn("Audit URL;\nvoid m() { URL.open(); }"), ElementsAre("m: URL.open|com.acme.Audit"));
  // Without a package an unimported type name stands alone.
  EXPECT_THAT(recvTypedCalls("class D { void m() { Mapper.go(); } }"), ElementsAre("m: Mapper.go|Mapper"));
}

TEST(JavaReceivers, WrittenFormIsTheTrimmedReceiverText) {
  EXPECT_THAT(recvTypedIn("Audit audit;\nvoid m() { audit\n    .log(); this .audit . log(); }"),
              ElementsAre("m: audit.log|com.acme.Audit", "m: this .audit.log|com.acme.Audit"));
}

TEST(JavaReceivers, NoTypedCallsOutsideMethods) {
  const javaFileFacts r = testutil::FileFacts(
      "package com.acme;\nclass C {\n  Audit audit;\n  Order o = audit.first();\n  { audit.log(); }\n"
      "  static { Files.delete(p); }\n}\n",
      "src/A.java");
  EXPECT_THAT(r.typed, IsEmpty());
}

}  // namespace
}  // namespace tarvo::javaextractor
