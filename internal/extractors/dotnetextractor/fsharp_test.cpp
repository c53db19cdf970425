/*
 * Checks the F# scanner at two levels. A table of examples first runs single patterns through
 * fsPatternMatches, and the later tests pass short F# sources to scanFSharp and look at the facts
 * that come back. Facts are looked up by full name, which starts with the directory of the path
 * given to the scanner, so that path is part of each expectation. Some tests compare whole fact
 * lines, while others read single properties and relation targets. The tests share no state, and
 * each one builds its own input.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/dotnetextractor/hooks.h"
#include "internal/facts/testing.h"

namespace tarvo::dotnetextractor {

// Defined beside the scanner: every match of one of its patterns.
std::vector<StringList> fsPatternMatches(std::string_view pattern, std::string_view text);

namespace {

using facts::testing::FactLines;
using facts::testing::FindFact;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Groups = std::vector<StringList>;

// Looks up a symbol and reports a missing one as a test failure together with all facts found.
// EXPECT does not end the test, so the empty static fact gives callers something valid to read
// afterwards. Callers hold the scan result in a local variable, because the returned reference is
// used after this call.
const facts::Fact& Sym(const FactVec& facts, std::string_view name) {
  const facts::Fact* f = FindFact(facts, "symbol", name);
  EXPECT_NE(f, nullptr) << name << "\n" << FactLines(facts);
  static const facts::Fact none;
  return f ? *f : none;
}

// Returns -1 when the property is absent or is not an integer, so a missing count cannot be
// mistaken for a real 0 or 1.
int64_t IntProp(const facts::Fact& f, std::string_view key) {
  const base::Value* v = f.Prop(key);
  return v && v->as_int() ? *v->as_int() : -1;
}

using facts::testing::Targets;

// Each expected entry is one match, holding its capture groups in order, and an empty list means
// that the pattern must not match. A group that took no part shows up as an empty string: `module
// rec Shop.Rules` without `=` gives {"Shop.Rules", ""}.
TEST(FSharpPatterns, EachMatchesItsOwnExamples) {
  struct Case {
    const char* pattern;
    const char* text;
    Groups want;
  };
  // Several rows fix where one pattern stops and another takes over. `List.map` gives the word
  // pattern only `map`, since that pattern skips names with a leading capital, while the qualified
  // pattern wants such a capital and so ignores `x.Foo`. The decision and loop patterns also
  // capture the character before the keyword, so `  while` yields one blank, not two. In `| Some v
  // when v > 0` the bar and the `when` are separate matches.
  const Case cases[] = {
      {"namespace", "namespace Shop.Domain", {{"Shop.Domain"}}},
      {"namespace", "namespace rec Shop", {{"Shop"}}},
      {"namespace", "  namespace Shop", {}},
      {"open", "open System.IO", {{"System.IO"}}},
      {"open", "open type System.Math", {{"System.Math"}}},
      {"module", "module Validation =", {{"Validation", "="}}},
      {"module", "[<AutoOpen>] private module rec Shop.Rules", {{"Shop.Rules", ""}}},
      {"type", "type Customer(name: string) =", {{"Customer"}}},
      {"type", "and [<Struct>] internal Point = { X: int }", {{"Point"}}},
      {"type", "[<Measure>] type kg", {{"kg"}}},
      {"type", "typeof<int>", {}},
      {"interface", "interface IDisposable with", {{"IDisposable"}}},
      {"inherit", "inherit Base()", {{"Base"}}},
      {"inherit", "inherit System.Exception(msg)", {{"System.Exception"}}},
      {"member", "member this.Rename(n) = ()", {{"Rename"}}},
      {"member", "static member private Create x = x", {{"Create"}}},
      {"member", "abstract member Area : float", {{"Area"}}},
      {"member", "default member x.Run () = ()", {{"Run"}}},
      {"member", "override _.ToString() = \"\"", {}},
      {"member", "member val Count = 0 with get, set", {{"Count"}}},
      {"let", "let add x y = x + y", {{"add"}}},
      {"let", "let mutable rec private inline (op) a b = a", {{"op"}}},
      {"let", "let limit : int = 10", {{"limit"}}},
      {"let", "let (|Even|Odd|) n = ()", {}},
      {"qualified", "File.ReadAllText path |> String.length", {{"File", "ReadAllText"}, {"String", "length"}}},
      {"qualified", "x.Foo", {}},
      {"memberAccess", "items.Length + a.b.c", {{"Length"}, {"b"}, {"c"}}},
      {"call", "save (x) + Load(y)", {{"save"}, {"Load"}}},
      {"pipe", "items |> List.map normalize |>Seq.sum", {{"List.map"}, {"Seq.sum"}}},
      {"word", "items |> List.map normalize", {{"items"}, {"map"}, {"normalize"}}},
      {"word", "_x Foo 1a", {{"_x"}}},
      {"decision", "match x with", {{"", "match"}}},
      {"decision", "| Some v when v > 0 -> v", {{"", ""}, {" ", "when"}}},
      {"decision", "| _ -> 0", {{"", ""}}},
      {"decision", "elif x then matched else endif", {{"", "elif"}}},
      {"decision", "a || b", {}},
      {"loop", "for i in 1 .. 3 do", {{"", "for"}}},
      {"loop", "  while go do", {{" ", "while"}}},
      {"loop", "before forever", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fsPatternMatches(c.pattern, c.text), c.want) << c.pattern << ": " << c.text;
  }
}

TEST(FSharpScan, NestedModuleInNamespace) {
  const FactVec facts = scanFSharp(
      "namespace Shop\n"
      "\n"
      "open System.IO\n"
      "\n"
      "module Validation =\n"
      "    let check order =\n"
      "        order.Total > 0\n",
      "Domain/Rules.fs");
  EXPECT_EQ(FactLines(facts),
            R"({"kind":"dependency","name":"Domain -\u003e System.IO","file":"Domain/Rules.fs","line":3,"props":{"import":"System.IO","language":"fsharp","source":"external"},"relations":[{"kind":"imports","target":"System.IO"}]}
{"kind":"symbol","name":"Domain.Validation","file":"Domain/Rules.fs","line":5,"props":{"exported":true,"fqn":"Shop.Validation","fsharp_module":true,"language":"fsharp","namespace":"Shop","symbol_kind":"class"},"relations":[{"kind":"declares","target":"Domain"}]}
{"kind":"symbol","name":"Domain.Validation.check","file":"Domain/Rules.fs","line":6,"props":{"cyclomatic":1,"exported":true,"language":"fsharp","receiver":"Domain.Validation","symbol_kind":"function"},"relations":[{"kind":"declares","target":"Domain"},{"kind":"calls","target":"check"},{"kind":"calls","target":"order"},{"kind":"calls","target":"Total"}]}
)");
}

TEST(FSharpScan, TypesMembersAndWhatIsNotRecognised) {
  const FactVec facts = scanFSharp(
      "type Customer(name: string) =\n"
      "    let mutable current = name\n"
      "    interface IDisposable with\n"
      "        member _.Dispose() = ()\n"
      "    member this.Rename(n) = current <- n\n"
      "type Shape() =\n"
      "    inherit Base()\n"
      "type List = int\n"
      "let task = 1\n"
      "let private scale x = x\n"
      "let privateKey = \"k\"\n",
      "Domain/Customer.fs");
  const facts::Fact& customer = Sym(facts, "Domain.Customer");
  EXPECT_EQ(customer.PropString("symbol_kind"), "class");
  EXPECT_EQ(customer.Prop("fsharp_module"), nullptr);
  EXPECT_EQ(customer.Prop("namespace"), nullptr);
  EXPECT_THAT(Targets(customer, "implements"), ElementsAre("IDisposable"));
  // A base class named by `inherit` is recorded under the same relation as an interface.
  EXPECT_THAT(Targets(Sym(facts, "Domain.Shape"), "implements"), ElementsAre("Base"));

  const facts::Fact& rename = Sym(facts, "Domain.Customer.Rename");
  EXPECT_EQ(rename.PropString("symbol_kind"), "method");
  EXPECT_EQ(rename.PropString("receiver"), "Domain.Customer");
  EXPECT_EQ(rename.line, 5);
  // The member under the interface is a member of the type, too.
  Sym(facts, "Domain.Customer.Dispose");

  // A `let` inside a type is no symbol of its own, unlike the members around it.
  EXPECT_EQ(FindFact(facts, "symbol", "Domain.Customer.current"), nullptr);
  EXPECT_EQ(FindFact(facts, "symbol", "Domain.List"), nullptr);
  EXPECT_EQ(FindFact(facts, "symbol", "Domain.task"), nullptr);

  const facts::Fact& scale = Sym(facts, "Domain.scale");
  EXPECT_EQ(scale.PropString("symbol_kind"), "function");
  EXPECT_FALSE(scale.PropBool("exported"));
  EXPECT_EQ(scale.Prop("receiver"), nullptr);
  EXPECT_FALSE(Sym(facts, "Domain.privateKey").PropBool("exported"));
  EXPECT_TRUE(Sym(facts, "Domain.Customer").PropBool("exported"));
}

// A binding with parameters is a function, and the unit parameter in `run ()` counts as one. A
// type annotation does not: `limit : int` stays a variable.
TEST(FSharpScan, BindingKinds) {
  struct Case {
    const char* line;
    const char* name;
    const char* kind;
  };
  const Case cases[] = {
      {"let add x y = x + y", "add", "function"},
      {"let limit = 10", "limit", "variable"},
      {"let limit : int = 10", "limit", "variable"},
      {"let run () = go ()", "run", "function"},
      {"let items = [1; 2]", "items", "variable"},
      // A one-letter name is first found inside "let" itself.
      {"let e = 1", "e", "function"},
  };
  for (const Case& c : cases) {
    const FactVec facts = scanFSharp(c.line, "m.fs");
    // For a file in the root the directory is ".", and joining it to the name with another dot
    // gives names such as "..add".
    const facts::Fact* f = FindFact(facts, "symbol", std::string("..") + c.name);
    // ASSERT rather than EXPECT, because f is dereferenced next.
    ASSERT_NE(f, nullptr) << c.line;
    EXPECT_EQ(f->PropString("symbol_kind"), c.kind) << c.line;
  }
}

TEST(FSharpScan, TopLevelModuleIsClosedByItsFirstDeclaration) {
  const FactVec facts = scanFSharp(
      "module Shop.Orders\n"
      "\n"
      "let place order = order\n",
      "src/Orders.fs");
  // Only the last part of Shop.Orders goes into the symbol name, after the directory.
  EXPECT_TRUE(Sym(facts, "src.Orders").PropBool("fsharp_module"));
  const facts::Fact& place = Sym(facts, "src.place");
  // `let place` is not indented below the module line, so it is named directly under the directory
  // and has no receiver.
  EXPECT_EQ(place.Prop("receiver"), nullptr);
}

TEST(FSharpScan, CommentsAndStrings) {
  const FactVec facts = scanFSharp(
      "let url = \"http://host//x\" // trailing\n"
      "(* opened\n"
      "let hidden1 = 1\n"
      "let hidden2 = 2\n"
      "closed *)let after = 3\n"
      "let (*inline*) nested = (* a (* b *) c *) 4\n",
      "a.fs");
  const facts::Fact& url = Sym(facts, "..url");
  EXPECT_EQ(url.line, 1);
  // The `//` inside the string does not start a comment, so host and x are still found, while the
  // word from the real trailing comment is missing. Words inside string literals do count as
  // targets.
  EXPECT_THAT(Targets(url, "calls"), ElementsAre("url", "http", "host", "x"));
  EXPECT_EQ(FindFact(facts, "symbol", "..hidden1"), nullptr);
  EXPECT_EQ(FindFact(facts, "symbol", "..hidden2"), nullptr);
  // Removing a block comment must keep the line count, and code after the closing `*)` on the same
  // line is still scanned.
  EXPECT_EQ(Sym(facts, "..after").line, 5);
  EXPECT_EQ(Sym(facts, "..nested").line, 6);
  // Block comments nest. If the first `*)` ended the outer comment, the `c` after it would turn up
  // as a target here.
  EXPECT_THAT(Targets(Sym(facts, "..nested"), "calls"), ElementsAre("nested"));
}

TEST(FSharpScan, DecisionsAndLoops) {
  const FactVec facts = scanFSharp(
      "module M =\n"
      "    let classify x =\n"
      "        match x with\n"
      "        | Small -> 1\n"
      "        | Medium -> 2\n"
      "        | Large -> 3\n"
      "    let guarded x =\n"
      "        match x with\n"
      "        | Some v when v > 0 -> v\n"
      "        | _ -> 0\n"
      "    let loops () =\n"
      "        while true do\n"
      "            for i in 1 .. 3 do\n"
      "                ()\n"
      "    let flat = 1\n",
      "m.fs");
  // The count starts at 1, and the `match`, each case bar and each `when` add one. Here that is 1
  // + 1 + 3 = 5, and for guarded 1 + 1 + 2 + 1 = 5.
  EXPECT_EQ(IntProp(Sym(facts, "..M.classify"), "cyclomatic"), 5);
  EXPECT_EQ(IntProp(Sym(facts, "..M.guarded"), "cyclomatic"), 5);
  const facts::Fact& loops = Sym(facts, "..M.loops");
  EXPECT_EQ(IntProp(loops, "loop_count"), 2);
  EXPECT_EQ(IntProp(loops, "loop_depth"), 1);
  // Each loop adds one as well: 1 + `while` + `for` = 3.
  EXPECT_EQ(IntProp(loops, "cyclomatic"), 3);
  const facts::Fact& flat = Sym(facts, "..M.flat");
  EXPECT_EQ(IntProp(flat, "cyclomatic"), 1);
  // A function without loops carries no loop properties at all, instead of zeros.
  EXPECT_EQ(flat.Prop("loop_count"), nullptr);
  EXPECT_EQ(flat.Prop("loop_depth"), nullptr);
}

TEST(FSharpScan, CallsAndDirectIO) {
  const FactVec facts = scanFSharp(
      "module M =\n"
      "    let run items path =\n"
      "        items |> List.map normalize\n"
      "        items |> List.map normalize\n"
      "        run items\n"
      "    let read path =\n"
      "        File.ReadAllText path\n"
      "    let fetch (client: HttpClient) =\n"
      "        client.GetAsync(\"x\")\n",
      "m.fs");
  const facts::Fact& run = Sym(facts, "..M.run");
  // Each relation once; the bound name is a target too, since only the full
  // name is the fact's own. Keywords are compared lower-cased, so the
  // qualifier List ("list") is left out like any keyword.
  EXPECT_THAT(Targets(run, "calls"), ElementsAre("run", "items", "path", "map", "normalize"));
  EXPECT_FALSE(run.PropBool("io_direct"));
  const facts::Fact& read = Sym(facts, "..M.read");
  EXPECT_TRUE(read.PropBool("io_direct"));
  EXPECT_THAT(Targets(read, "calls"), ElementsAre("read", "path", "File", "ReadAllText"));
  EXPECT_TRUE(Sym(facts, "..M.fetch").PropBool("io_direct"));
}

// Calls and IO are attached to the symbol being scanned. Statements before any declaration have no
// such owner, so they yield no fact, and neither does empty or blank input.
TEST(FSharpScan, ReferencesWithoutAnOpenFactAreDropped) {
  EXPECT_THAT(scanFSharp("printfn \"hi\"\nFile.ReadAllText \"x\" |> ignore\n", "x.fs"), IsEmpty());
  EXPECT_THAT(scanFSharp("", "x.fs"), IsEmpty());
  EXPECT_THAT(scanFSharp("\n\n   \n", "x.fs"), IsEmpty());
}

TEST(FSharpScan, LineEndsAndBadBytes) {
  const std::string lf = "module M =\n    let f x =\n        g x\n";
  std::string crlf;
  // Both arms are std::string because a string literal and a char have no common type suitable for
  // appending.
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(FactLines(scanFSharp(crlf, "a.fs")), FactLines(scanFSharp(lf, "a.fs")));

  // Only "\n" ends a line: a CR-only file is one line, so the module line
  // alone is recognised.
  std::string cr;
  for (char c : lf) cr += c == '\n' ? '\r' : c;
  const FactVec crFacts = scanFSharp(cr, "a.fs");
  ASSERT_EQ(crFacts.size(), 1u) << FactLines(crFacts);
  EXPECT_EQ(crFacts[0].name, "..M");

  // A hex escape takes in every hex digit that follows it, so the blank after each one matters
  // when editing this text. Names end before the invalid UTF-8 byte, giving M and f, and the line
  // count is unaffected.
  const FactVec bad = scanFSharp("module M\xff =\n    let f\xc3 x = \xfe\xfe g x\n", "a.fs");
  EXPECT_EQ(Sym(bad, "..M.f").line, 2);
}

TEST(FSharpScan, OpenBlockCommentDropsTheRest) {
  std::string text = "let kept = 1\n(* never closed\n";
  // Each line opens one more nested comment, so the scanner has to cope with some 20000 levels and
  // still reach the end of the text normally.
  for (int i = 0; i < 20000; ++i) text += "let lost = (* deeper\n";
  const FactVec facts = scanFSharp(text, "a.fs");
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0].name, "..kept");
}

}  // namespace
}  // namespace tarvo::dotnetextractor
