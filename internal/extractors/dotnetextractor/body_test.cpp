// The body walk through the whole-file extraction: decisions, loop metrics
// and their lists, iterator lambdas, recursion, IO, typed calls, own-member
// and qualified calls, DI registrations, and deep input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/dotnetextractor/walker.h"
#include "internal/extractors/tsutil/nesting.h"
#include "internal/facts/testing.h"

namespace tarvo::dotnetextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Wraps members into a class C of the file src/A.cs and extracts it.
FactVec bodyExtract(std::string_view members, std::string_view prefix = "", std::string_view classMods = "") {
  // The prefix goes ahead of the namespace line so that a using directive handed in there stands
  // where C# allows it, at the top of the file.
  std::string src(prefix);
  src += "\nnamespace App;\n";
  src += classMods;
  src += " class C {\n";
  src += members;
  src += "\n}\n";
  // The symbols looked up later are named src.C.*, from the directory of the path and not from the
  // namespace App, so the expected names in these tests depend on this path.
  return extractFileASTFull(src, "src/A.cs").first;
}

// Looks a member of C up by its full symbol name. A miss records a non-fatal failure with a dump
// of the facts and hands back an empty fact, so the caller's own checks go on without a null
// pointer. The result otherwise points into the caller's vector, which must outlive it.
const facts::Fact& bodyMember(const FactVec& facts, std::string_view member) {
  // Static because the function returns a reference: a local fact would be gone by the time the
  // caller reads it.
  static const facts::Fact none;
  const facts::Fact* f = facts::testing::FindFact(facts, "symbol", "src.C." + std::string(member));
  EXPECT_NE(f, nullptr) << "no symbol src.C." << member << "\n" << facts::testing::FactLines(facts);
  return f ? *f : none;
}

// Gives -1 when the property is absent or is no integer, which keeps a missing metric apart from a
// real zero: an expected loop_depth of 0 fails if the property was not written.
int64_t bodyInt(const facts::Fact& f, std::string_view key) {
  const base::Value* v = f.Prop(key);
  return v && v->as_int() ? *v->as_int() : -1;
}

// Reads a list property in either of its two stored forms, a string list or a general list of
// values. In the general form, items that are not strings are dropped. An absent property also
// gives an empty vector, so a test that needs the property to exist has to check Prop itself.
std::vector<std::string> bodyList(const facts::Fact& f, std::string_view key) {
  std::vector<std::string> out;
  const base::Value* v = f.Prop(key);
  if (v && v->as_string_list()) {
    for (const auto& s : *v->as_string_list()) out.emplace_back(s.view());
  } else if (v && v->as_list()) {
    for (const auto& item : *v->as_list()) {
      if (item.as_string()) out.emplace_back(item.as_string()->view());
    }
  }
  return out;
}

// An item that is no integer becomes -1 instead of being skipped, so each depth keeps its position
// and still lines up with the call at the same index in calls_in_scaling_loop.
std::vector<int64_t> bodyDepths(const facts::Fact& f) {
  std::vector<int64_t> out;
  const base::Value* v = f.Prop("calls_in_scaling_loop_depth");
  if (v && v->as_list()) {
    for (const auto& item : *v->as_list()) out.push_back(item.as_int() ? *item.as_int() : -1);
  }
  return out;
}

// Keeps the order of the fact's relations and any duplicates, so comparing the result with a full
// list also catches extra, repeated or reordered targets.
std::vector<std::string> bodyRelations(const facts::Fact& f, std::string_view kind) {
  std::vector<std::string> out;
  for (const facts::Relation& r : f.Rels()) {
    if (r.kind.view() == kind) out.emplace_back(r.target.view());
  }
  return out;
}

TEST(CsBodyMetrics, DecisionsGiveCyclomatic) {
  struct Case {
    const char* body;
    int64_t cyclomatic;
  } cases[] = {
      {"if (a && b || c) x = y ?? z;", 5},
      {"switch (v) { case 1: break; case 2: break; default: break; }", 4},
      {"x = v switch { 1 => 1, 2 => 2, 3 => 3, _ => 0 };", 5},
      {"try { } catch (IOException e) { } catch { }", 3},
      {"switch (o) { case int n when n > 0: break; default: break; }", 4},
      {"try { } catch (IOException e) when (e.HResult == 5) { }", 3},
      {"x = a ? 1 : 2;", 2},
      {"x = a + b;", 1},
      {"foreach (var o in orders) { }", 2},
  };
  for (const Case& c : cases) {
    FactVec facts = bodyExtract(std::string("void M() { ") + c.body + " }");
    const facts::Fact& m = bodyMember(facts, "M");
    EXPECT_EQ(bodyInt(m, "cyclomatic"), c.cyclomatic) << c.body;
  }
}

// The scaling depth leaves out loops whose length is fixed, such as i < 10 or an array literal.
// Walking a collection that hangs off the outer loop's variable adds no level, even through a
// local like lines, so orders with their o.Lines give 1, while the unrelated xs and ys give 2.
TEST(CsBodyMetrics, LoopsAndTheirLists) {
  // The callees are declared in C because a bare call is recorded as src.C.Name only when the
  // class has such a member. Without these declarations the expected lists would come out empty.
  const std::string members =
      "void Audit(int i) { } void Save(object l) { } void Poll() { } int Price(object o) => 0;"
      " void Process(object x) { } int Limit() => 1; int Start() => 0;\n";
  struct Case {
    const char* body;
    // loopCount takes in loops inside lambdas, but depth starts again there. In the last case the
    // foreach within the Run lambda makes the count 2 and leaves the depth at 1.
    int64_t loopCount, loopDepth, scalingDepth;
    // A for initializer runs once, so Start() is in neither list, while Limit() in the condition
    // runs on each pass and is in both. A lambda handed to Select or ForEach counts as a loop
    // body; one handed to Task.Run does not, so Process is missing there.
    std::vector<std::string> inLoop, inScaling;
    // One depth for each entry of inScaling. The while (true) case shows that 0 is possible: Poll
    // is listed as a scaling call although the loop adds no scaling depth.
    std::vector<int64_t> depths;
  } cases[] = {
      {"for (int i = 0; i < 10; i++) Audit(i);", 1, 1, 0, {"src.C.Audit"}, {}, {}},
      {"foreach (var o in orders) { foreach (var l in o.Lines) Save(l); }", 2, 2, 1, {"src.C.Save"},
       {"src.C.Save"}, {1}},
      {"foreach (var o in orders) { var lines = o.Lines; foreach (var l in lines) Save(l); }", 2, 2, 1,
       {"src.C.Save"}, {"src.C.Save"}, {1}},
      {"foreach (var a in xs) { foreach (var b in ys) Save(b); }", 2, 2, 2, {"src.C.Save"}, {"src.C.Save"}, {2}},
      {"foreach (var (k, v) in pairs) { foreach (var l in v.Items) Save(l); }", 2, 2, 1, {"src.C.Save"},
       {"src.C.Save"}, {1}},
      {"foreach (var c in COLORS) { foreach (var l in c.Items) Save(l); }", 2, 2, 1, {"src.C.Save"},
       {"src.C.Save"}, {1}},
      {"while (true) { Poll(); }", 1, 1, 0, {"src.C.Poll"}, {"src.C.Poll"}, {0}},
      {"for (int i = Start(); i < Limit(); i++) { }", 1, 1, 1, {"src.C.Limit"}, {"src.C.Limit"}, {1}},
      {"for (Start(), Poll(); i < Limit(); i++) { }", 1, 1, 1, {"src.C.Limit"}, {"src.C.Limit"}, {1}},
      {"foreach (var o in Load()) { _repo.Save(o); o.ToString(); }", 1, 1, 1, {"_repo.Save"}, {"_repo.Save"},
       {1}},
      {"orders.Select(o => Price(o));", 1, 1, 1, {"src.C.Price"}, {"src.C.Price"}, {1}},
      {"new[] { 1, 2 }.Select(i => Price(i));", 1, 1, 0, {"src.C.Price"}, {}, {}},
      {"orders.ForEach(delegate (Order o) { Price(o); });", 1, 1, 1, {"src.C.Price"}, {"src.C.Price"}, {1}},
      {"foreach (var x in xs) { tasks.Add(Task.Run(() => Process(x))); }", 1, 1, 1, {"Task.Run"}, {"Task.Run"},
       {1}},
      {"foreach (var o in orders) { Run(() => { foreach (var y in ys) { } }); Save(o); }", 2, 1, 1,
       {"src.C.Save"}, {"src.C.Save"}, {1}},
  };
  for (const Case& c : cases) {
    FactVec facts = bodyExtract(members + "void M() { " + c.body + " }");
    const facts::Fact& m = bodyMember(facts, "M");
    // Adds the body to the message of every check below, including the fatal one, since the cases
    // share the same lines.
    SCOPED_TRACE(c.body);
    EXPECT_EQ(bodyInt(m, "loop_count"), c.loopCount);
    EXPECT_EQ(bodyInt(m, "loop_depth"), c.loopDepth);
    EXPECT_EQ(bodyInt(m, "scaling_loop_depth"), c.scalingDepth);
    EXPECT_EQ(bodyList(m, "calls_in_loop"), c.inLoop);
    // bodyList cannot tell an absent list from an empty one. This check demands that a member with
    // a loop carries the property even when nothing in it scales, as with the loop up to 10.
    ASSERT_NE(m.Prop("calls_in_scaling_loop"), nullptr);
    EXPECT_EQ(bodyList(m, "calls_in_scaling_loop"), c.inScaling);
    EXPECT_EQ(bodyDepths(m), c.depths);
  }
}

// Without loops, recursion, IO or typed receivers, the properties are left off altogether instead
// of being written as 0, false or an empty list. Only cyclomatic remains, at its floor of 1.
TEST(CsBodyMetrics, NoLoopPropsWithoutLoops) {
  FactVec facts = bodyExtract("void Save() { } void M() { Save(); }");
  const facts::Fact& m = bodyMember(facts, "M");
  EXPECT_EQ(bodyInt(m, "cyclomatic"), 1);
  for (const char* key : {"loop_depth", "scaling_loop_depth", "loop_count", "calls_in_loop", "calls_in_scaling_loop",
                          "calls_in_scaling_loop_depth", "recursive_self", "io_direct", "typed_calls"}) {
    EXPECT_EQ(m.Prop(key), nullptr) << key;
  }
}

// The call inside the lambda still belongs to M as a plain calls relation, but the loop runs
// Task.Run and not the lambda's body, so Process stays out of calls_in_loop.
TEST(CsBodyMetrics, LambdaCallsCountForTheMemberOutsideLoops) {
  FactVec facts =
      bodyExtract("void Process(object x) { } void M() { foreach (var x in xs) { tasks.Add(Task.Run(() => Process(x))); } }");
  const facts::Fact& m = bodyMember(facts, "M");
  EXPECT_THAT(bodyRelations(m, "calls"), ::testing::Contains("src.C.Process"));
  EXPECT_THAT(bodyList(m, "calls_in_loop"), ElementsAre("Task.Run"));
}

// A member declared while another's body is walked starts from zero, and the
// outer member's counts resume after it.
TEST(CsBodyMetrics, NestedTypeInBodyKeepsMetricsApart) {
  FactVec facts = bodyExtract(
      "void Save() { }\n"
      "void M() { foreach (var o in orders) { var h = new H(); Save(); } }\n"
      "class H { void N() { if (a) { } } }");
  // M has 1 plus its foreach and N has 1 plus its if, so both expect 2. If N's if were added to M,
  // M would show 3.
  const facts::Fact& m = bodyMember(facts, "M");
  EXPECT_EQ(bodyInt(m, "cyclomatic"), 2);
  EXPECT_EQ(bodyList(m, "calls_in_loop"), std::vector<std::string>{"src.C.Save"});
  const facts::Fact* n = facts::testing::FindFact(facts, "symbol", "src.C.H.N");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(bodyInt(*n, "cyclomatic"), 2);
  // N has no loop of its own, so a loop_count here could only have leaked in from M.
  EXPECT_EQ(n->Prop("loop_count"), nullptr);
}

// The lambda given to Sum counts as one loop and so as one decision: loop_count 1, cyclomatic 2.
// Walking the expression body a second time would give 2 and 3.
TEST(CsBodyMetrics, ExpressionBodiedPropertyWalkedOnce) {
  FactVec facts = bodyExtract("public int Total => Items.Sum(i => i.Price);");
  const facts::Fact& p = bodyMember(facts, "Total");
  EXPECT_EQ(bodyInt(p, "loop_count"), 1);
  EXPECT_EQ(bodyInt(p, "cyclomatic"), 2);
}

// A call counts as recursion when it can reach this very member: bare or through this, with a
// fitting argument count and no argument that rules it out. Calls through base or another class do
// not count. Show("x") cannot fill an int parameter, whereas slug.Trim() has an unknown type and
// is accepted as long as no overload competes.
TEST(CsBodyMetrics, Recursion) {
  struct Case {
    const char* members;
    const char* member;
    bool recursive;
  } cases[] = {
      {"int Fact(int n) => n <= 1 ? 1 : n * Fact(n - 1);", "Fact", true},
      {"int Fact(int n) => n <= 1 ? 1 : Fact(n, 2); int Fact(int n, int m) => m;", "Fact", false},
      {"void Save() { base.Save(); }", "Save", false},
      {"static int Fact(int n) => n <= 1 ? 1 : Calc.Fact(n - 1);", "Fact", false},
      {"void Save(int a) { this.Save(a); }", "Save", true},
      // Same count, but a written argument no parameter of its own could
      // take: the base class's overload of that name.
      {"IActionResult Challenge(string provider, string returnUrl) {"
       " var props = new AuthenticationProperties(); return Challenge(props, provider); }",
       "Challenge", false},
      {"IActionResult Show(int id) => Show(\"x\");", "Show", false},
      {"IActionResult Show(string slug) => Show(slug.Trim());", "Show", true},
      // A class argument may derive from the parameter's class: still itself.
      {"void Visit(Node node) { Visit(new Leaf()); }", "Visit", true},
      // Named arguments and type parameters prove nothing either way.
      {"void Put<T>(T item, string key) { Put(item, key: \"k\"); }", "Put", true},
      // Beside an overload of as many parameters, only arguments shown to be
      // of this one's types make it recursion.
      {"void Write(string s, int n) { Write(Encode(s), n); } void Write(byte[] b, int n) { }", "Write", false},
      {"void Write(string s, int n) { Write(s.Trim(), n); } void Write(byte[] b, int n) { }", "Write", false},
      {"void Write(string s, int n) { Write(s, n); } void Write(byte[] b, int n) { }", "Write", true},
      {"void Add(Order o) { Add(new Order(), true); } void Add(Order o, bool f) { Add(o); }", "Add", false},
  };
  for (const Case& c : cases) {
    FactVec facts = bodyExtract(c.members);
    // Where a case has overloads of the same name, the lookup has one name for both, so the
    // expected flag is the one on the fact that FindFact returns for it.
    const facts::Fact& f = bodyMember(facts, c.member);
    EXPECT_EQ(f.PropBool("recursive_self"), c.recursive) << c.members;
  }
  FactVec facts = bodyExtract("int Fact(int n) => n <= 1 ? 1 : n * Fact(n - 1);");
  // The conditional is the one decision, giving 1 + 1. The recursive call itself adds nothing.
  EXPECT_EQ(bodyInt(bodyMember(facts, "Fact"), "cyclomatic"), 2);
}

// IO is recognised from the written call or the created type, and the full name
// System.Net.Http.HttpClient counts just like the short one. The relation keeps the qualifier of a
// type, as in File.ReadAllText, but drops a variable receiver such as db.
TEST(CsBodyCalls, DirectIO) {
  struct Case {
    const char* body;
    bool io;
    const char* relKind;
    const char* target;
  } cases[] = {
      {"var s = File.ReadAllText(path);", true, "calls", "File.ReadAllText"},
      {"var c = new HttpClient();", true, "instantiates", "HttpClient"},
      {"var c = new System.Net.Http.HttpClient();", true, "instantiates", "System.Net.Http.HttpClient"},
      {"db.SaveChangesAsync();", true, "calls", "SaveChangesAsync"},
      {"Directory.Exists(p);", true, "calls", "Directory.Exists"},
      {"x.Compute();", false, "calls", "Compute"},
      {"var b = new StringBuilder();", false, "instantiates", "StringBuilder"},
  };
  for (const Case& c : cases) {
    FactVec facts = bodyExtract(std::string("void M() { ") + c.body + " }");
    const facts::Fact& m = bodyMember(facts, "M");
    EXPECT_EQ(m.PropBool("io_direct"), c.io) << c.body;
    EXPECT_TRUE(m.HasRelation(c.relKind, c.target)) << c.body << "\n" << facts::testing::FactLines(facts);
  }
}

// The calls relation holds just the bare method name for a variable receiver. The typed_calls
// entries add the type, taken from the field for _repo and from the parameter for db. Nothing
// declares other, so its Run appears as a relation but has no typed entry.
TEST(CsBodyCalls, TypedCallsForTypedReceiversAndBase) {
  FactVec facts = bodyExtract(
      "private readonly IRepo _repo;\n"
      "void M(Order order, Db db) { _repo.Save(order); db.Flush(); other.Run(); base.Close(); }");
  const facts::Fact& m = bodyMember(facts, "M");
  EXPECT_TRUE(m.HasRelation("calls", "Save"));
  EXPECT_TRUE(m.HasRelation("calls", "Run"));
  const base::Value* v = m.Prop(kTypedCallsProp);
  ASSERT_NE(v, nullptr);
  std::vector<std::string> got;
  for (const typedCall& c : typedCallsOf(*v)) {
    // Joining the four fields lets one matcher check them all, along with the order of the calls.
    // The base call has an empty type and is marked by its flag instead: base.Close||Close|base.
    got.push_back(c.written + "|" + c.typ + "|" + c.method + "|" + (c.base ? "base" : ""));
  }
  EXPECT_THAT(got, ElementsAre("_repo.Save|IRepo|Save|", "db.Flush|Db|Flush|", "base.Close||Close|base"));
}

// A call through this to a member C does not declare is dropped, unless the class is partial,
// where another part may declare it. Several calls to the same member leave one relation, and type
// arguments are cut off, so Map<int>(1) points to src.C.Map.
TEST(CsBodyCalls, OwnMembersThroughThisAndBase) {
  struct Case {
    const char* classMods;
    const char* members;
    std::vector<std::string> calls;
  } cases[] = {
      {"", "void M() { this.Audit(); }", {}},
      {"partial", "void M() { this.Audit(); }", {"src.C.Audit"}},
      {"", "void Audit() { } void M() { this.Audit(); base.Audit(); Audit(); }", {"src.C.Audit"}},
      {"", "void M() { Audit(); Map<int>(1); }", {}},
      {"", "void Map<T>(T x) { } void M() { Map<int>(1); }", {"src.C.Map"}},
  };
  for (const Case& c : cases) {
    FactVec facts = bodyExtract(c.members, "", c.classMods);
    EXPECT_EQ(bodyRelations(bodyMember(facts, "M"), "calls"), c.calls) << c.classMods << " " << c.members;
  }
}

// The using alias is expanded, so Cfg.Load is recorded as App.Settings.Config.Load. Reading
// Color.Red is no call, yet it too is listed under calls as a use of that type's member.
TEST(CsBodyCalls, QualifiedCalls) {
  FactVec facts = bodyExtract("void M() { Console.WriteLine(x); Cfg.Load(); var c = Color.Red; }",
                              "using Cfg = App.Settings.Config;");
  const facts::Fact& m = bodyMember(facts, "M");
  EXPECT_EQ(bodyRelations(m, "calls"),
            (std::vector<std::string>{"Console.WriteLine", "App.Settings.Config.Load", "Color.Red"}));
}

TEST(CsBodyCalls, DIRegistrations) {
  FactVec facts = bodyExtract(
      "public static void M(this IServiceCollection services) {\n"
      "  services.AddScoped<IRepo, SqlRepo>();\n"
      "  services.AddScoped(typeof(IOther), typeof(SqlOther));\n"
      "  services.AddThing<Nope>();\n"
      "  app.UseMiddleware<AuditMiddleware>();\n"
      "}",
      "", "static");
  // Both type arguments of AddScoped are recorded, service first. The typeof form and the
  // unrecognised AddThing add nothing, which the comparison with the whole list confirms.
  EXPECT_EQ(bodyRelations(bodyMember(facts, "M"), "instantiates"),
            (std::vector<std::string>{"IRepo", "SqlRepo", "AuditMiddleware"}));

  // Top-level statements have no member to hold their relations, so these land on the file's own
  // file_ref fact, and no cyclomatic is written for it.
  FactVec top = extractFileASTFull("var services = new ServiceCollection();\nservices.AddSingleton<ICache, MemCache>();\n",
                                   "src/Program.cs")
                    .first;
  const facts::Fact* ref = facts::testing::FindFact(top, "file_ref", "src/Program.cs");
  ASSERT_NE(ref, nullptr) << facts::testing::FactLines(top);
  EXPECT_EQ(bodyRelations(*ref, "instantiates"),
            (std::vector<std::string>{"ServiceCollection", "ICache", "MemCache"}));
  EXPECT_EQ(ref->Prop("cyclomatic"), nullptr);
}

// Deep trees: the walk runs on its own stack, so nesting depth costs heap.
TEST(CsBodyDeep, DeepParenthesesAndLongConcatenation) {
  // Nested past the depth a run reads: the walk itself is what is tested.
  const tsutil::ScopedNestingLimit unlimited(UINT32_MAX);
  {
    // Audit() sits inside all the parentheses, so its relation appears only if the walk gets to
    // the very bottom.
    const int depth = 100000;
    std::string src = "class C { int Audit() => 1; int M() { return ";
    src.append(depth, '(');
    src += "Audit()";
    src.append(depth, ')');
    src += "; } }\n";
    FactVec facts = extractFileASTFull(src, "src/A.cs").first;
    const facts::Fact& m = bodyMember(facts, "M");
    EXPECT_TRUE(m.HasRelation("calls", "src.C.Audit"));
  }
  {
    const int terms = 200000;
    std::string src = "class C { string Audit() => \"\"; string M() { return Audit()";
    src.reserve(src.size() + terms * 6);
    // Starts at 1 because Audit() is already the first term.
    for (int i = 1; i < terms; ++i) src += " + \"a\"";
    src += " + (x ?? y); } }\n";
    FactVec facts = extractFileASTFull(src, "src/A.cs").first;
    const facts::Fact& m = bodyMember(facts, "M");
    EXPECT_TRUE(m.HasRelation("calls", "src.C.Audit"));
    EXPECT_EQ(bodyInt(m, "cyclomatic"), 2);
  }
}

}  // namespace
}  // namespace tarvo::dotnetextractor
