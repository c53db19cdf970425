// The body walk: relations, decisions, loops, calls in loops, recursion and
// direct IO of one function body.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "internal/extractors/dartextractor/testutil.h"
#include "internal/extractors/tsutil/nesting.h"

namespace tarvo::dartextractor {
namespace {

using testutil::FindFact;
using testutil::Walk;

// The symbol of a top-level function f whose body is given, in a file with
// the imports given.
facts::Fact bodyOf(const std::string& body, const std::string& imports = "", const std::string& name = "f") {
  const fileResult r = Walk(imports + "void " + name + "() {\n" + body + "\n}\n", "lib/a.dart");
  const facts::Fact* f = FindFact(r.facts, "symbol", "lib." + name);
  return f != nullptr ? *f : facts::Fact{};
}

std::string metrics(const facts::Fact& f) {
  std::string out;
  for (const char* key : {"cyclomatic", "loop_count", "loop_depth", "scaling_loop_depth", "calls_in_loop",
                          "calls_in_scaling_loop", "recursive_self", "io_direct"}) {
    const base::Value* v = f.Prop(key);
    if (v == nullptr) continue;
    out += std::string(out.empty() ? "" : " ") + key + "=";
    if (const int64_t* i = v->as_int()) out += std::to_string(*i);
    if (const bool* b = v->as_bool()) out += *b ? "true" : "false";
    if (v->as_string_list() != nullptr) out += facts::testing::JoinedListProp(*v);
  }
  return out;
}

TEST(DartBody, Metrics) {
  struct Case {
    std::string body, want;
  } cases[] = {
      {"", "cyclomatic=1"},
      {"for (var i = 0; i < 10; i++) { for (final x in xs) { save(x); } }",
       "cyclomatic=3 loop_count=2 loop_depth=2 scaling_loop_depth=1 calls_in_loop=save calls_in_scaling_loop=save"},
      {"while (ok) { a(); }", "cyclomatic=2 loop_count=1 loop_depth=1 scaling_loop_depth=1 calls_in_loop=a "
                              "calls_in_scaling_loop=a"},
      {"for (var i = 0; i < n; i++) {}", "cyclomatic=2 loop_count=1 loop_depth=1 scaling_loop_depth=1"},
      {"for (var i = 0; 0x10 > i; i++) {}", "cyclomatic=2 loop_count=1 loop_depth=1"},
      {"items.forEach((x) { if (x.ok) log(x); });", "cyclomatic=3 loop_count=1 loop_depth=1 scaling_loop_depth=1"},
      {"[1, 2, 3].map((x) => x * 2);", "cyclomatic=2 loop_count=1 loop_depth=1"},
      {"items.forEach(print);", "cyclomatic=1"},
      {"for (final x in fetchAll()) {}", "cyclomatic=2 loop_count=1 loop_depth=1 scaling_loop_depth=1 "
                                         "calls_in_loop=fetchAll calls_in_scaling_loop=fetchAll"},
      {"final w = [for (final x in xs) if (x) Text(x)];", "cyclomatic=1"},
      {"while (a) { xs.forEach((x) { while (b) {} }); }",
       "cyclomatic=4 loop_count=3 loop_depth=2 scaling_loop_depth=2 calls_in_loop=xs.forEach "
       "calls_in_scaling_loop=xs.forEach"},
      {"final v = a ?? b; final w = c ? 1 : 2; if (x && y || z) {} try {} catch (e) {}", "cyclomatic=7"},
      {"switch (x) { case 1: break; case 2: break; }\nfinal v = switch (y) { 1 => 'a', _ => 'b' };",
       "cyclomatic=5"},
      {"f(); this.f(); g.f();", "cyclomatic=1 recursive_self=true"},
      {"while (ok) { a(); a(); b.c(); }", "cyclomatic=2 loop_count=1 loop_depth=1 scaling_loop_depth=1 "
                                          "calls_in_loop=a|b.c calls_in_scaling_loop=a|b.c"},
  };
  for (const Case& c : cases) EXPECT_EQ(metrics(bodyOf(c.body)), c.want) << c.body;
}

TEST(DartBody, RelationsInOrderOfFirstUse) {
  const facts::Fact f = bodyOf("Cart(); const Cart(); new Cart(); Cart.empty(); _Private(); repo.save(); repo.save();");
  std::vector<std::string> got;
  for (const facts::Relation& r : f.Rels()) got.push_back(std::string(r.kind.view()) + " " + std::string(r.target.view()));
  EXPECT_EQ(got, (std::vector<std::string>{"instantiates Cart", "calls Cart.empty", "instantiates _Private",
                                            "calls save"}));
}

// A call on a core library value or on an earlier call's result keeps its
// receiver, and one on a value of another known type names the type, so the
// unique-short-name rule cannot hand it to a repository method of that name;
// other calls are written as before.
TEST(DartBody, CallsOnCoreValuesAndChainResultsKeepTheirReceiver) {
  struct Case {
    const char* body;
    std::vector<std::string> calls;
  } cases[] = {
      {"final List<int> ids = load(); ids.contains(1);", {"load", "ids.contains"}},
      {"var names = <String>[]; names.add('a');", {"names.add"}},
      {"final Map<String, List<int>> byKey = {}; byKey.containsKey('k');", {"byKey.containsKey"}},
      {"[1, 2].contains(x); 'abc'.contains(y); {1}.contains(z); {'a': 1}.containsKey(w);",
       {"List.contains", "String.contains", "Set.contains", "Map.containsKey"}},
      {"Service.current().getOrThrow();", {"Service.current", "current().getOrThrow"}},
      {"repo.find(1).save();", {"find", "find().save"}},
      {"Repo().fetch();", {"Repo.fetch"}},
      // A core member's name on a value of unknown type may be the library's:
      // the receiver stays; another name is left to the repository-wide pass.
      {"list.contains(x); dao.purge(); Service.instance();", {"list.contains", "purge", "Service.instance"}},
      {"final t = Timer(d, f); t.cancel();", {"Timer.cancel"}},
      {"var d = new Data(); d.write(x);", {"Data.write"}},
  };
  for (const Case& c : cases) EXPECT_EQ(testutil::Targets(bodyOf(c.body), "calls"), c.calls) << c.body;
  // Parameters and the class's fields count as well.
  const fileResult r = Walk(
      "class Cart {\n  final Set<String> tags;\n  Cart(this.tags);\n"
      "  bool has(String t, Stream<int> events) { events.listen(print); return tags.contains(t); }\n}\n",
      "lib/cart.dart");
  const facts::Fact* has = FindFact(r.facts, "symbol", "lib.Cart.has");
  ASSERT_NE(has, nullptr);
  EXPECT_EQ(testutil::Targets(*has, "calls"), (std::vector<std::string>{"events.listen", "tags.contains"}));
  // A name of another known type names the type: `_timer.cancel()` on a
  // field declared a Timer is Timer.cancel, never a repository's cancel.
  const fileResult timed = Walk(
      "class Poller {\n  Timer? _timer;\n  void stop({required Repo repo}) {\n"
      "    _timer?.cancel(); repo.close(); final c = Client(); c.send(); final Client d = make(); d.send();\n"
      "  }\n}\n",
      "lib/poller.dart");
  const facts::Fact* stop = FindFact(timed.facts, "symbol", "lib.Poller.stop");
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(testutil::Targets(*stop, "calls"),
            (std::vector<std::string>{"Timer.cancel", "Repo.close", "Client.send", "make"}));
}

// Type arguments before a call's arguments: the grammar reads
// `f<T>(a: b)` in an expression as comparisons; the call is the call
// without them, and nothing else about the body changes.
TEST(DartBody, ExplicitTypeArgumentsKeepTheCall) {
  struct Case {
    const char* body;
    std::vector<std::string> calls;
  } cases[] = {
      {"return showDraggableModalSheet<T>(context: context, builder: b);", {"showDraggableModalSheet"}},
      {"final v = repo.load<String>('k');", {"load"}},
      {"await repo.load<String>('k', 2);", {"load"}},
      {"return Provider.of<Session>(context);", {"Provider.of"}},
      {"return decode<Map<String, int>>(raw);", {"decode"}},
      {"return wrap<A>(inner<B>(x));", {"wrap", "inner"}},
      {"return repo.find<User>(id).then((u) => show(u));", {"find", "find().then", "show"}},
      {"foo<T>(x); bar<T?>(y); baz<T, U>(z);", {"foo", "bar", "baz"}},
      {"return a < b && c > (d);", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(testutil::Targets(bodyOf(c.body), "calls"), c.calls) << c.body;
  EXPECT_EQ(metrics(bodyOf("if (ok) { return load<int>(a, b); }")), "cyclomatic=2");
}

TEST(DartBody, DirectIOOnlyInFilesThatImportIO) {
  struct Case {
    std::string body;
    bool io;
  } cases[] = {
      {"file.readAsString();", true},      {"cache.get(k);", false},        {"apiClient.get(url);", true},
      {"userRepository.get(id);", true},   {"list.insert(0, x);", false},   {"fetch(url);", false},
      {"getTemporaryDirectory();", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bodyOf(c.body, "import 'dart:io';\n").PropBool("io_direct"), c.io) << c.body;
    EXPECT_FALSE(bodyOf(c.body).PropBool("io_direct")) << c.body << " without an IO import";
  }
}

// A 20,000-term sum and 1,500 nested closures parse thousands of levels
// deep; the walk keeps its own stack. (The grammar's scanner takes time
// quadratic in the nesting of closures, so the nesting stays moderate.)
TEST(DartBody, DeepExpressionsDoNotOverflowTheStack) {
  // Nested past the depth a run reads: the walk itself is what is tested.
  const tsutil::ScopedNestingLimit unlimited(UINT32_MAX);
  std::string sum = "final s = a0";
  for (int i = 1; i < 20000; ++i) sum += " + a" + std::to_string(i) + "()";
  EXPECT_EQ(bodyOf(sum + ";").Rels().size(), 19999u);
  std::string nested;
  for (int i = 0; i < 1500; ++i) nested += "xs.forEach((x) { ";
  nested += "leaf();";
  for (int i = 0; i < 1500; ++i) nested += " });";
  const facts::Fact f = bodyOf(nested);
  EXPECT_EQ(f.PropAny("loop_count").as_int() ? *f.PropAny("loop_count").as_int() : 0, 1500);
}

}  // namespace
}  // namespace tarvo::dartextractor
