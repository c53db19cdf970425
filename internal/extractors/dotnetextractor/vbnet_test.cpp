#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/dotnetextractor/hooks.h"
#include "internal/facts/testing.h"

namespace tarvo::dotnetextractor {

// Defined in vbnet.cpp for these tests only.
const RE2* vbPatternByName(std::string_view name);

namespace {

using facts::testing::FindFact;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

using facts::testing::Targets;

const facts::Fact& Must(const FactVec& facts, std::string_view name) {
  const facts::Fact* f = FindFact(facts, "symbol", name);
  if (f == nullptr) {
    ADD_FAILURE() << "no symbol " << name << "\n" << facts::testing::FactLines(facts);
    static const facts::Fact none;
    return none;
  }
  return *f;
}

int64_t IntProp(const facts::Fact& f, std::string_view key) {
  const base::Value* v = f.Prop(key);
  if (v == nullptr || v->as_int() == nullptr) return -1;
  return *v->as_int();
}

// Each pattern against its own examples: group 1 and group 2 as read, or
// no match at all.
TEST(VbPatterns, MatchTheirExamples) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
    const char* g1;
    const char* g2;
  };
  const Case cases[] = {
      {"namespace", "Namespace Shop.Core", true, "Shop.Core", ""},
      {"namespace", "End Namespace", false, "", ""},
      {"endNamespace", "end  namespace", true, "", ""},
      {"endNamespace", "End NamespaceX", false, "", ""},
      {"type", "Partial Public Class Order", true, "Class", "Order"},
      {"type", "public module Formatting", true, "module", "Formatting"},
      {"type", "Friend NotInheritable Structure Point", true, "Structure", "Point"},
      {"type", "<Serializable()> Public Class Order", false, "", ""},
      {"endType", "End Interface", true, "Interface", ""},
      {"endType", "End Sub", false, "", ""},
      {"delegate", "Public Delegate Sub Notify()", true, "Notify", ""},
      {"delegate", "Delegate Function Pick(x As Integer) As Boolean", true, "Pick", ""},
      {"method", "Public Overrides Async Function Save() As Task", true, "Function", "Save"},
      {"method", "Sub New()", true, "Sub", "New"},
      {"method", "Exit Sub", false, "", ""},
      {"endMethod", "End Function", true, "Function", ""},
      {"property", "Public ReadOnly Property Total As Decimal", true, "Total", ""},
      {"event", "Public Event Saved As EventHandler", true, "Saved", ""},
      {"field", "Public Const Limit As Integer = 5", true, "Limit", ""},
      {"field", "Protected Shared Log As ILogger", true, "Log", ""},
      {"field", "Dim s As New StreamWriter(path)", true, "s", ""},
      {"imports", "Imports Json = Newtonsoft.Json", true, "Json", "Newtonsoft.Json"},
      {"imports", "Imports System.Collections.Generic", true, "", "System.Collections.Generic"},
      {"imports", "Imports List = System.Collections.Generic.List(Of String)", true, "List",
       "System.Collections.Generic.List(Of String)"},
      {"inherits", "Inherits Controller", true, "Controller", ""},
      {"implements", "Implements IComparable(Of Order), System.IDisposable", true,
       "IComparable(Of Order), System.IDisposable", ""},
      {"memberImplements", "Public Sub Dispose() Implements IDisposable.Dispose", true, "IDisposable.Dispose", ""},
      {"handles", "Private Sub Save_Click(s As Object, e As EventArgs) Handles btnSave.Click", true, "btnSave.Click",
       ""},
      {"new", "Dim s As New System.IO.StreamWriter(path)", true, "System.IO.StreamWriter", ""},
      {"qualified", "Dim t = File.ReadAllText(p)", true, "File", "ReadAllText"},
      {"qualified", "x = file.ReadAllText(p)", false, "", ""},
      {"call", "Dim n = Count (items)", true, "Count", ""},
      {"memberAccess", "repo.Save", true, "Save", ""},
      {"decision", "End If", true, " ", "If"},
      {"decision", "Return a AndAlso b", true, "", ""},
      {"decision", "Dim Format = 1", false, "", ""},
      {"loopOpen", "For Each o In orders", true, "For", ""},
      {"loopOpen", "Dim x = 1 ' For", false, "", ""},
      {"loopClose", "Loop Until done", true, "Loop", ""},
      {"loopClose", "Next", true, "Next", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + ": " + c.text);
    const RE2* re = vbPatternByName(c.pattern);
    ASSERT_NE(re, nullptr);
    ASSERT_TRUE(re->ok()) << re->error();
    re2::StringPiece g[3];
    const int n = std::min(1 + re->NumberOfCapturingGroups(), 3);
    std::string_view text = c.text;
    const bool matched = re->Match(text, 0, text.size(), RE2::UNANCHORED, g, n);
    ASSERT_EQ(matched, c.matches);
    if (!matched) continue;
    if (n > 1) {
      EXPECT_EQ(std::string(g[1].data(), g[1].size()), c.g1);
    }
    if (n > 2) {
      EXPECT_EQ(std::string(g[2].data(), g[2].size()), c.g2);
    }
  }
}

TEST(VbGenerated, SuffixesMyProjectAndMarker) {
  struct Case {
    const char* path;
    std::string text;
    bool generated;
  };
  const Case cases[] = {
      {"App/Form1.Designer.vb", "", true},
      {"App/Settings.generated.vb", "", true},
      {"App/Resources.G.VB", "", true},
      {"App/My Project/AssemblyInfo.vb", "", true},
      {"My Project/AssemblyInfo.vb", "", false},  // no directory above it
      {"App/my project/AssemblyInfo.vb", "", false},
      {"App/Order.vb", "' <auto-generated>\nPublic Class Order", true},
      {"App/Order.vb", std::string(2048, ' ') + "<auto-generated>", false},
      {"App/Order.vb", "Public Class Order", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isGeneratedVB(c.path, c.text), c.generated) << c.path;
}

TEST(VbLogicalLines, ContinuationsCommentsAndLineEndings) {
  // A declaration continued by " _" and by a trailing comma keeps the
  // number of its first line; a comment-only line yields nothing; an
  // apostrophe inside a string does not cut the line.
  const std::string src =
      "' header comment\r\n"
      "Public Class Order\r\n"
      "  Public Sub Save(a As Integer, ' first\r\n"
      "                  b As String) _\r\n"
      "      Implements IStore.Save\r\n"
      "    Dim s = \"it's\" : Log(s) ' Audit(s)\r\n"
      "  End Sub\r\n"
      "End Class\r\n";
  FactVec facts = scanVB(src, "Models/Order.vb");
  const facts::Fact& save = Must(facts, "Models.Order.Save");
  EXPECT_EQ(save.line, 3);
  EXPECT_THAT(Targets(save, "implements"), ElementsAre("Save"));
  EXPECT_THAT(Targets(save, "calls"), ElementsAre("Save", "IStore", "Log"));
  EXPECT_EQ(Must(facts, "Models.Order").line, 2);
}

TEST(VbTypes, KindsModifiersNestingAndNamespaces) {
  const std::string src =
      "Namespace Shop.Core\n"
      "Partial Public Class Order\n"
      "End Class\n"
      "Public Partial Class Invoice\n"
      "End Class\n"
      "Public Module Formatting\n"
      "End Module\n"
      "Public Delegate Sub Notify()\n"
      "Friend Structure Point\n"
      "End Structure\n"
      "Public Interface IStore\n"
      "End Interface\n"
      "Public Enum Color\n"
      "End Enum\n"
      "Public Class Outer\n"
      "  Public Class Inner\n"
      "    Public Sub Save()\n"
      "    End Sub\n"
      "  End Class\n"
      "End Class\n"
      "End Namespace\n"
      "<Serializable()> Public Class Tagged\n"
      "End Class\n"
      "Class Loose\n"
      "End Class\n";
  FactVec facts = scanVB(src, "Models/Order.vb");
  struct Want {
    const char* name;
    const char* kind;
    bool exported;
    bool partial;
  };
  for (const Want& w : {Want{"Models.Order", "class", false, true}, Want{"Models.Invoice", "class", true, true},
                        Want{"Models.Formatting", "class", true, false}, Want{"Models.Notify", "type", true, false},
                        Want{"Models.Point", "struct", false, false}, Want{"Models.IStore", "interface", true, false},
                        Want{"Models.Color", "enum", true, false}, Want{"Models.Outer", "class", true, false}}) {
    SCOPED_TRACE(w.name);
    const facts::Fact& f = Must(facts, w.name);
    EXPECT_EQ(f.PropString("symbol_kind"), w.kind);
    EXPECT_EQ(f.PropBool("exported"), w.exported);
    EXPECT_EQ(f.PropBool("partial"), w.partial);
    EXPECT_EQ(f.PropString("language"), "vbnet");
    EXPECT_EQ(f.PropString("namespace"), "Shop.Core");
    EXPECT_THAT(Targets(f, "declares"), ElementsAre("Models"));
  }
  EXPECT_TRUE(Must(facts, "Models.Formatting").PropBool("vb_module"));
  EXPECT_EQ(Must(facts, "Models.Order").Prop("vb_module"), nullptr);

  // The delegate pushes nothing: Point that follows is not nested in it.
  const facts::Fact& inner = Must(facts, "Models.Outer.Inner");
  EXPECT_EQ(inner.PropString("fqn"), "Shop.Core.Outer.Inner");
  const facts::Fact& save = Must(facts, "Models.Outer.Inner.Save");
  EXPECT_EQ(save.PropString("receiver"), "Models.Outer.Inner");
  EXPECT_EQ(save.PropString("symbol_kind"), "method");

  // Outside the namespace: no namespace props; an attribute on the line hides the type.
  const facts::Fact& loose = Must(facts, "Models.Loose");
  EXPECT_EQ(loose.Prop("namespace"), nullptr);
  EXPECT_EQ(loose.Prop("fqn"), nullptr);
  EXPECT_EQ(FindFact(facts, "symbol", "Models.Tagged"), nullptr);
}

TEST(VbTypes, InheritsAndImplementsBecomeImplementsRelations) {
  const std::string src =
      "Public Class Order\n"
      "  Inherits Base.Entity\n"
      "  Implements IComparable(Of Order), System.IDisposable, IDisposable\n"
      "  Public Sub Dispose() Implements IDisposable.Dispose\n"
      "    Implements INotLikely\n"
      "  End Sub\n"
      "End Class\n";
  FactVec facts = scanVB(src, "Order.vb");
  EXPECT_THAT(Targets(Must(facts, "..Order"), "implements"), ElementsAre("Entity", "IComparable", "IDisposable"));
  // Inside a member an Implements line is no type clause.
  EXPECT_THAT(Targets(Must(facts, "..Order.Dispose"), "implements"), ElementsAre("Dispose"));
}

TEST(VbMembers, KindsAndWhatIsNotAMember) {
  const std::string src =
      "Public Class Order\n"
      "  Private _count As Integer\n"
      "  Public Const Limit As Integer = 5\n"
      "  Protected Shared Log As ILogger\n"
      "  Public Property Total As Decimal\n"
      "    Get\n"
      "      Return Compute(1)\n"
      "    End Get\n"
      "  End Property\n"
      "  Public Event Saved As EventHandler\n"
      "  Public Sub New()\n"
      "  End Sub\n"
      "  Public Function Join(a As String) As String\n"
      "    Return Merge(a)\n"
      "  End Function\n"
      "  Private Sub Save_Click(s As Object, e As EventArgs) Handles btnSave.Click, Me.Load\n"
      "  End Sub\n"
      "End Class\n"
      "Public Sub TopLevel()\n"
      "End Sub\n";
  FactVec facts = scanVB(src, "App/Order.vb");
  EXPECT_EQ(FindFact(facts, "symbol", "App.Order._count"), nullptr);
  EXPECT_EQ(FindFact(facts, "symbol", "App.Order.Join"), nullptr);
  struct Want {
    const char* name;
    const char* kind;
    bool exported;
    bool isStatic;
  };
  for (const Want& w : {Want{"App.Order.Limit", "constant", true, false}, Want{"App.Order.Log", "variable", true, true},
                        Want{"App.Order.Total", "property", true, false}, Want{"App.Order.Saved", "event", true, false},
                        Want{"App.Order.New", "constructor", true, false},
                        Want{"App.Order.Save_Click", "method", false, false}}) {
    SCOPED_TRACE(w.name);
    const facts::Fact& f = Must(facts, w.name);
    EXPECT_EQ(f.PropString("symbol_kind"), w.kind);
    EXPECT_EQ(f.PropBool("exported"), w.exported);
    EXPECT_EQ(f.PropBool("static"), w.isStatic);
    EXPECT_EQ(f.PropString("receiver"), "App.Order");
  }
  EXPECT_EQ(IntProp(Must(facts, "App.Order.New"), "cyclomatic"), 1);
  EXPECT_EQ(Must(facts, "App.Order.Total").Prop("cyclomatic"), nullptr);
  // Property accessors and the keyword-named function are no open member:
  // their lines feed the type.
  EXPECT_THAT(Targets(Must(facts, "App.Order"), "calls"), UnorderedElementsAre("Compute", "Merge"));
  EXPECT_THAT(Targets(Must(facts, "App.Order.Save_Click"), "calls"), ElementsAre("Click", "Load", "Save_Click"));
  const facts::Fact& top = Must(facts, "App.TopLevel");
  EXPECT_EQ(top.Prop("receiver"), nullptr);
}

TEST(VbMembers, MethodWithoutBodyStaysOpenUntilTheNextMember) {
  const std::string src =
      "Public Interface IStore\n"
      "  Function Load() As Integer\n"
      "  Public Name As String\n"
      "  Sub Save()\n"
      "End Interface\n";
  FactVec facts = scanVB(src, "IStore.vb");
  EXPECT_EQ(FindFact(facts, "symbol", "..IStore.Name"), nullptr);
  EXPECT_NE(FindFact(facts, "symbol", "..IStore.Save"), nullptr);
}

TEST(VbMetrics, DecisionsAndLoops) {
  const std::string src =
      "Public Module M\n"
      "  Public Sub Siblings()\n"
      "    While a\n"
      "    End While\n"
      "    While b\n"
      "    End While\n"
      "  End Sub\n"
      "  Public Sub Nested()\n"
      "    For i = 1 To 3\n"
      "      For Each o In orders\n"
      "      Next\n"
      "    Next\n"
      "    Do\n"
      "    Loop\n"
      "  End Sub\n"
      "  Public Sub Branches()\n"
      "    If a AndAlso b OrElse c Then\n"
      "    End If\n"
      "    Select Case x\n"
      "      Case 1\n"
      "      Case Else\n"
      "    End Select\n"
      "  End Sub\n"
      "End Module\n";
  FactVec facts = scanVB(src, "M.vb");
  const facts::Fact& siblings = Must(facts, "..M.Siblings");
  EXPECT_EQ(IntProp(siblings, "loop_depth"), 1);
  EXPECT_EQ(IntProp(siblings, "loop_count"), 2);
  EXPECT_EQ(IntProp(siblings, "cyclomatic"), 5);  // two While and two End While lines
  const facts::Fact& nested = Must(facts, "..M.Nested");
  EXPECT_EQ(IntProp(nested, "loop_depth"), 2);
  EXPECT_EQ(IntProp(nested, "loop_count"), 3);
  // If, AndAlso, OrElse, End If, Select Case, Case, Case.
  const facts::Fact& branches = Must(facts, "..M.Branches");
  EXPECT_EQ(IntProp(branches, "cyclomatic"), 8);
  EXPECT_EQ(branches.Prop("loop_count"), nullptr);
}

TEST(VbReferences, InstantiationsCallsAndIO) {
  const std::string src =
      "Public Class Writer\n"
      "  Public Sub WriteIt(path As String)\n"
      "    Dim s As New StreamWriter(path)\n"
      "  End Sub\n"
      "  Public Sub ReadIt(p As String)\n"
      "    Dim t = File.ReadAllText(p)\n"
      "  End Sub\n"
      "  Public Sub Plain()\n"
      "    Dim o As New Shop.Invoice()\n"
      "    repo.Save(o) : Me.Flush()\n"
      "    Dim n As New String(\"x\"c, 3)\n"
      "  End Sub\n"
      "  Public Shared ReadOnly Client As New HttpClient()\n"
      "End Class\n";
  FactVec facts = scanVB(src, "W.vb");
  const facts::Fact& writeIt = Must(facts, "..Writer.WriteIt");
  EXPECT_THAT(Targets(writeIt, "instantiates"), ElementsAre("StreamWriter"));
  EXPECT_THAT(Targets(writeIt, "calls"), ElementsAre("WriteIt", "StreamWriter"));
  EXPECT_TRUE(writeIt.PropBool("io_direct"));
  const facts::Fact& readIt = Must(facts, "..Writer.ReadIt");
  EXPECT_THAT(Targets(readIt, "calls"), ElementsAre("ReadIt", "ReadAllText", "File"));
  EXPECT_TRUE(readIt.PropBool("io_direct"));
  const facts::Fact& plain = Must(facts, "..Writer.Plain");
  EXPECT_THAT(Targets(plain, "instantiates"), ElementsAre("Invoice"));
  EXPECT_THAT(Targets(plain, "calls"), ElementsAre("Plain", "Invoice", "Shop", "Save", "Flush"));
  EXPECT_EQ(plain.Prop("io_direct"), nullptr);
  // A field line gives its references to the type, and marks no IO there.
  const facts::Fact& type = Must(facts, "..Writer");
  EXPECT_THAT(Targets(type, "instantiates"), ElementsAre("HttpClient"));
  EXPECT_EQ(type.Prop("io_direct"), nullptr);
}

TEST(VbImports, DependencyFactsWithAndWithoutAlias) {
  FactVec facts = scanVB("Imports Json = Newtonsoft.Json\nImports System.Collections.Generic\n", "Lib/A.vb");
  ASSERT_EQ(facts.size(), 2u);
  const facts::Fact* json = FindFact(facts, "dependency", "Lib -> Newtonsoft.Json");
  ASSERT_NE(json, nullptr);
  EXPECT_EQ(json->PropString("alias"), "Json");
  EXPECT_EQ(json->PropString("import"), "Newtonsoft.Json");
  EXPECT_EQ(json->PropString("source"), "external");
  EXPECT_EQ(json->PropString("language"), "vbnet");
  EXPECT_THAT(Targets(*json, "imports"), ElementsAre("Newtonsoft.Json"));
  EXPECT_EQ(json->line, 1);
  const facts::Fact* generic = FindFact(facts, "dependency", "Lib -> System.Collections.Generic");
  ASSERT_NE(generic, nullptr);
  EXPECT_EQ(generic->Prop("alias"), nullptr);
}

TEST(VbBadInput, UnmatchedEndsNothingRecognisableAndNoOpenScope) {
  EXPECT_THAT(scanVB("End Class\nEnd Namespace\nEnd Sub\nx = Foo(1)\n", "A.vb"), IsEmpty());
  EXPECT_THAT(scanVB("", "A.vb"), IsEmpty());
}

TEST(VbBadInput, CrOnlyInvalidUtf8AndAFileLongContinuation) {
  // Lines end only at "\n": a CR-only file is one line, read from its start.
  FactVec cr = scanVB("Public Class A\rPublic Sub B()\rEnd Sub\rEnd Class\r", "A.vb");
  ASSERT_EQ(cr.size(), 1u);
  EXPECT_EQ(cr[0].name, "..A");

  FactVec bad = scanVB("Public Class \xff\xfe\nPublic Class B\xc3\n  Public Sub S\x80()\nEnd Class\n", "A.vb");
  EXPECT_NE(FindFact(bad, "symbol", "..B"), nullptr);
  EXPECT_NE(FindFact(bad, "symbol", "..B.S"), nullptr);

  // Every line continued to the end of the file: one logical line whose
  // distinct calls are all kept once each.
  std::string src = "Public Sub Run(a, _\n";
  for (int i = 0; i < 20000; ++i) src += "  F" + std::to_string(i % 10000) + "(x) _\n";
  FactVec facts = scanVB(src, "A.vb");
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0].line, 1);
  EXPECT_EQ(Targets(facts[0], "calls").size(), 10001u);
}

}  // namespace
}  // namespace tarvo::dotnetextractor
