// The statement lists of a loop body that end the loop, and what the body
// pass makes of them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/goextractor/services.h"
#include "internal/extractors/goextractor/kinds_test.h"

namespace tarvo::goextractor {
namespace {

using ::testing::ElementsAreArray;
using ::testing::Not;
using ::testing::Contains;

// The source text of each span that terminalBlocks finds in the body of
// the first loop of F.
std::vector<std::string> TerminalTexts(std::string_view funcBody) {
  // The fragment becomes the body of F, so xs and the error result are in scope for every row, and
  // the closing brace goes on a line of its own. That leaves room for a row to add statements
  // after its loop, such as a label M that a goto inside the loop names.
  auto file = testutil::ParseGo("package pkg\n\nfunc F(xs []int) error {\n" + std::string(funcBody) + "\n}\n");
  TSNode loop = testutil::FirstOfKind(*file, "for_statement");
  // This stays an EXPECT because ASSERT macros return without a value and cannot be used in a
  // function that returns a vector.
  EXPECT_FALSE(ts_node_is_null(loop));
  std::vector<std::string> out;
  // The spans are byte offsets, so the tree, the panic name check and the cutting below must all
  // use the same file->src.
  for (const posSpan& s : terminalBlocks(goField(loop, "body"), file->src)) {
    // A span runs from the start of its list's first statement to the end of its last, so it
    // cannot be empty. A reversed pair would also make the unsigned subtraction below wrap and cut
    // out the rest of the file.
    EXPECT_LT(s.pos, s.end);
    out.push_back(file->src.substr(s.pos, s.end - s.pos));
  }
  return out;
}

// Each row compares the exact texts in output order. An enclosing list comes before the lists
// nested in it, and siblings follow the source, because the search pushes nested lists onto its
// stack in reverse.
TEST(GoTerminalBlocks, Cases) {
  struct Case {
    const char* name;
    const char* body;
    // An empty vector means that no list of the loop body ends the loop.
    std::vector<std::string> spans;
  };
  // In the continue row the body list does end in return, but the continue inside the if rules it
  // out, and the if's own list ends in continue, so neither gives a span. In the row with label L
  // the body list gives the first span, the block's list ends in an if and gives none itself, the
  // if inside it gives "return nil", and the labelled if gives "break".
  const std::vector<Case> cases = {
      {"body ending in return", "for _, x := range xs { audit(x); return nil }", {"audit(x); return nil"}},
      {"continue anywhere keeps the body going",
       "for _, x := range xs { if x > 1 { continue }; return nil }", {}},
      {"if block ending in return, comment after it",
       "for _, x := range xs {\n\tif x < 0 {\n\t\tlog.Printf(\"bad %d\", x)\n\t\treturn nil // stop\n\t}\n\tuse(x)\n}",
       {"log.Printf(\"bad %d\", x)\n\t\treturn nil"}},
      {"panic with a formatted message",
       "for _, x := range xs { if x < 0 { panic(fmt.Sprintf(\"bad %d\", x)) } }",
       {"panic(fmt.Sprintf(\"bad %d\", x))"}},
      {"fatal log and exit do not end the loop",
       "for _, x := range xs { if x < 0 { log.Fatal(x) }; if x > 9 { os.Exit(1) }; if x == 3 { p.panic() } }", {}},
      {"unlabelled break in an if block", "for _, x := range xs { if x < 0 { break } }", {"break"}},
      {"break in a switch case only leaves the switch",
       "for _, x := range xs { switch x { case 1: use(x); break } }", {}},
      {"labelled break and goto do not count",
       "L: for _, x := range xs { if x < 0 { break L }; if x > 1 { goto M } }\nM: return nil", {}},
      {"return at the end of a case body",
       "for _, x := range xs { switch x { case 1: use(x); return nil; default: use(x) } }",
       {"use(x); return nil"}},
      {"type switch and select clauses",
       "for _, x := range xs { var v any = x; switch v.(type) { case int: return nil }\n"
       "select { case <-ch: return nil; default: break } }",
       {"return nil", "return nil"}},
      {"unlabelled continue in a nested loop is that loop's",
       "for _, x := range xs { if x < 0 { for range xs { continue }; return nil } }",
       {"for range xs { continue }; return nil"}},
      {"labelled continue in a nested loop goes on with this one",
       "L: for _, x := range xs { if x < 0 { for range xs { continue L }; return nil } }", {}},
      {"goto in a nested loop", "for _, x := range xs { if x < 0 { for range xs { goto M }; return nil } }\nM: return nil",
       {}},
      {"function literals are not entered",
       "for _, x := range xs { f := func() error { if x < 0 { return nil }; return nil }; f()\n"
       "go func() { for { continue } }(); return nil }",
       {"f := func() error { if x < 0 { return nil }; return nil }; f()\n"
        "go func() { for { continue } }(); return nil"}},
      {"blocks in a nested loop belong to that loop",
       "for _, x := range xs { for _, y := range xs { if y < x { return nil } } }", {}},
      {"else-if chain, one span per branch in order",
       "for _, x := range xs { if x < 0 { return nil } else if x == 0 { return a } else { return b } }",
       {"return nil", "return a", "return b"}},
      {"a list's span before the nested ones; labelled if looked into",
       "for _, x := range xs { { if x < 0 { return nil } }\nL: if x > 0 { break }\nreturn nil }",
       {"{ if x < 0 { return nil } }\nL: if x > 0 { break }\nreturn nil", "return nil", "break"}},
      {"empty body", "for range xs {}", {}},
      {"comment-only body", "for range xs { /* nothing */ }", {}},
  };
  for (const Case& c : cases) {
    // All rows fail at the same source line, so the trace is what tells which one did.
    SCOPED_TRACE(c.name);
    EXPECT_THAT(TerminalTexts(c.body), ElementsAreArray(c.spans));
  }
}

// A value-initialised TSNode has a null id, which is what ts_node_is_null tests, so the function
// returns before it looks at the source.
TEST(GoTerminalBlocks, NoBodyGivesNoSpans) { EXPECT_TRUE(terminalBlocks(TSNode{}, "").empty()); }

// A call in a block that leaves the loop runs once per run of the loop: the
// body pass does not count that loop for it.
TEST(GoTerminalBlocks, CallsInTerminalBlocksAreNotRepeated) {
  // The first loop's whole body ends in return, so audit falls in a terminal span. In the second
  // only the if block does; the body list itself ends in use(x), a plain call, so use stays
  // repeated.
  auto file = testutil::ParseGo(
      "package pkg\n\nfunc F(xs []int) int {\n"
      "\tfor _, x := range xs {\n\t\taudit(x)\n\t\treturn x\n\t}\n"
      "\tfor _, x := range xs {\n\t\tif x < 0 {\n\t\t\treport(x)\n\t\t\treturn 0\n\t\t}\n\t\tuse(x)\n\t}\n"
      "\treturn 0\n}\n");
  TSNode decl = testutil::FirstOfKind(*file, "function_declaration");
  resolveCtx ctx = testutil::CtxFor(*file);
  bodyMetrics m = analyzeBody(goField(decl, "body"), "pkg.F", funcParamNames(decl, file->src), ctx);
  // The exact match proves both halves at once: audit and report are left out, and use is still
  // counted.
  EXPECT_THAT(m.callsInLoop, ElementsAreArray({"pkg.use"}));
  // Only absence is checked for the scaling list, so this test does not settle whether pkg.use
  // belongs there.
  EXPECT_THAT(m.callsInScalingLoop, Not(Contains("pkg.audit")));
  EXPECT_THAT(m.callsInScalingLoop, Not(Contains("pkg.report")));
}

}  // namespace
}  // namespace tarvo::goextractor
