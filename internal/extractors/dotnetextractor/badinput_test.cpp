// Input the scanners must survive: unbalanced Razor, an F# block comment
// left open, a VB.NET line continued to the end of the file, CRLF and
// CR-only line ends, and bytes that are not UTF-8. Each file goes alone
// through Extract as the engine hands it over and yields what can be read
// of it, never a crash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/engine/testutil.h"
#include "internal/extractors/dotnetextractor/dotnet.h"
#include "internal/facts/testing.h"

namespace tarvo::dotnetextractor {
namespace {

TEST(DotnetBadInput, EachFileYieldsWhatCanBeRead) {
  struct Case {
    const char* what;
    const char* path;
    std::string text;
    std::vector<std::string> facts;  // "kind name@line" of every fact but the modules
  };
  const std::vector<Case> cases = {
      {"Razor with an unclosed @(, @{, call, attribute quote and @code brace", "Pages/Broken.razor",
       "@page \"/broken\"\n<p>@(Model.Name</p>\n@{ var open = 1;\n<a title=\"x>@Foo(</a>\n@code {\n  void Go() { }\n",
       {"symbol Pages.Broken@1", "route /broken@1"}},
      {"Razor view with an unclosed string in a code block and an unclosed @(", "Views/Quotes.cshtml",
       "<p>@Model.Title</p>\n@{ var s = \"never closed;\n}\n@(\"(\" + ')'\n", {"file_ref Views/Quotes.cshtml@0"}},
      {"F# block comment left open hides the rest", "Fun/Open.fs",
       "module Open\nlet ok x = x + 1\n(* never closed\nlet hidden y = y\n", {"symbol Fun.Open@1", "symbol Fun.ok@2"}},
      {"VB.NET line continued to the end of the file", "Legacy/Cont.vb",
       "Module Cont\n  Function Go() As Integer\n    Return 1 + _\n      2 + _",
       {"symbol Legacy.Cont@1", "symbol Legacy.Cont.Go@2"}},
      {"VB.NET with CRLF line ends", "Legacy/Crlf.vb",
       "Public Class Crlf\r\n  Public Sub Go()\r\n    If True Then\r\n    End If\r\n  End Sub\r\nEnd Class\r\n",
       {"symbol Legacy.Crlf@1", "symbol Legacy.Crlf.Go@2"}},
      // Lines end at "\n" only: a CR-only file is one line, its first
      // declaration wins.
      {"F# with CR-only line ends", "Fun/Cr.fs", "module Cr\rlet f x =\r    if x then 1 else 2\r", {"symbol Fun.Cr@1"}},
      {"C# with bytes that are not UTF-8 in a comment, a name and a string", "Core/Bad.cs",
       "namespace N;\n// caf\xe9 \xff\xfe\npublic class Caf\xc3 { public void M() { var s = \"\xff\"; } }\n"
       "public class Ok { public void Run() { } }\n",
       {"symbol Core.Caf@3", "symbol Core.Caf.M@3", "symbol Core.Ok@4", "symbol Core.Ok.Run@4"}},
      {"XAML read up to a byte that is not UTF-8", "Desktop/Bad.xaml",
       "<Window x:Class=\"N.Bad\" xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\" "
       "xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\" Loaded=\"OnLoaded\">\n"
       "<Button Click=\"On\xe9\"/></Window>",
       {"symbol Desktop.Bad@1"}},
  };
  for (const Case& c : cases) {
    engine::testing::TempDir t;
    t.Write(c.path, c.text);
    CSharpExtractor ex;
    ::testing::internal::CaptureStderr();
    auto facts = ex.Extract(base::Context(), t.path(), {c.path});
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(facts.ok()) << c.what;
    std::vector<std::string> got;
    for (const facts::Fact& f : *facts) {
      if (f.kind != "module") got.push_back(f.kind.str() + " " + f.name.str() + "@" + std::to_string(f.line));
    }
    EXPECT_EQ(got, c.facts) << c.what << "\n" << facts::testing::FactLines(*facts);
    EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("error reading"))) << c.what;
  }
}

}  // namespace
}  // namespace tarvo::dotnetextractor
