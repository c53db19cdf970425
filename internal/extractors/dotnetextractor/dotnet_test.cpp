// The driver: detection, file classes, the language tally behind each
// module fact, projects, log lines and cancellation.
#include "internal/engine/testutil.h"
#include "internal/extractors/dotnetextractor/dotnet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/extractors/dotnetextractor/msbuild.h"
#include "internal/facts/testing.h"

namespace tarvo::dotnetextractor {
namespace {

namespace fs = std::filesystem;
using facts::testing::FindFact;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(DotnetDetect, FilesOutsideBinAndObjOnly) {
  CSharpExtractor x;
  struct Case {
    std::vector<std::string> files;
    bool want;
  };
  for (const Case& c : std::vector<Case>{
           {{"bin/Debug/App.dll.cs", "obj/Api.csproj", "src/obj/x.razor"}, false},
           {{"README.md", "bin/A.cs", "src/App.fsx"}, true},
           {{"Bin/A.cs"}, true},  // the segment test is case-sensitive
           {{"notes.cs.txt", "a.csx"}, false},
           {{}, false},
       }) {
    auto got = x.DetectFiles("/nowhere", c.files);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, c.want) << ::testing::PrintToString(c.files);
  }
  // Ownership does not look at bin or obj.
  EXPECT_TRUE(x.OwnsFile("bin/A.cs"));
  EXPECT_TRUE(x.OwnsFile("obj/x/View.cshtml"));
  EXPECT_FALSE(x.OwnsFile("notes.cs.txt"));
  EXPECT_EQ(x.Name(), "dotnet");
}

TEST(DotnetClassify, ExtensionsIgnoreCase) {
  struct Case {
    std::string_view path;
    bool cs, razorComponent, razorView, xaml, vb, fsharp;
  };
  for (const Case c : {
           Case{"src/Program.CS", true, false, false, false, false, false},
           Case{"Form1.Designer.cs", true, false, false, false, false, false},
           Case{"x.g.cs", true, false, false, false, false, false},
           Case{"notes.cs.txt", false, false, false, false, false, false},
           Case{"cs", false, false, false, false, false, false},
           Case{"Pages/Index.Razor", false, true, false, false, false, false},
           Case{"Views/Home.cshtml", false, false, true, false, false, false},
           Case{"App.axaml", false, false, false, true, false, false},
           Case{"Main.XAML", false, false, false, true, false, false},
           Case{"Module1.VB", false, false, false, false, true, false},
           Case{"a.fs", false, false, false, false, false, true},
           Case{"a.fsi", false, false, false, false, false, true},
           Case{"build.FSX", false, false, false, false, false, true},
           Case{"a.fs/readme", false, false, false, false, false, false},  // only the last segment
       }) {
    EXPECT_EQ(isCSharpFile(c.path), c.cs) << c.path;
    EXPECT_EQ(isRazorComponent(c.path), c.razorComponent) << c.path;
    EXPECT_EQ(isRazorView(c.path), c.razorView) << c.path;
    EXPECT_EQ(isRazorFile(c.path), c.razorComponent || c.razorView) << c.path;
    EXPECT_EQ(isXamlFile(c.path), c.xaml) << c.path;
    EXPECT_EQ(isVBFile(c.path), c.vb) << c.path;
    EXPECT_EQ(isFSharpFile(c.path), c.fsharp) << c.path;
  }
  CSharpExtractor x;
  EXPECT_TRUE(x.OwnsFile("Foo.CSPROJ"));
  EXPECT_TRUE(x.OwnsFile("Shop.SLN"));
}

// ---------------------------------------------------------------------------
// The pipeline over a repository on disk.

class DotnetDriverTest : public ::testing::Test {
 protected:
  void Write(const std::string& rel, const std::string& body) { tmp_.Write(rel, body); }
  // The facts of an extraction over the files, and what it logged.
  plugin::FactList Run(const std::vector<std::string>& files, const base::Context& ctx = base::Context::background()) {
    ::testing::internal::CaptureStderr();
    auto got = CSharpExtractor().Extract(ctx, root_.string(), files);
    log_ = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(got.ok());
    return got.ok() ? *got : plugin::FactList{};
  }
  static std::string Prop(const plugin::FactList& facts, std::string_view module, std::string_view key) {
    const facts::Fact* m = FindFact(facts, "module", module);
    if (m == nullptr) return "<no module>";
    const base::Value* v = m->Prop(key);
    if (v == nullptr) return "<none>";
    return v->as_string() != nullptr ? std::string(v->as_string()->view()) : "<not text>";
  }

  engine::testing::TempDir tmp_;
  fs::path root_ = tmp_.path();
  std::string log_;
};

// The most frequent language names the module; a tie goes to the smaller
// name. Razor files count although their scanner finds nothing.
TEST_F(DotnetDriverTest, ModuleLanguageByTally) {
  for (const char* f : {"tie/A.cs", "tie/B.cs", "more/A.cs"}) Write(f, "class A {}\n");
  for (const char* f : {"tie/A.razor", "tie/B.razor", "more/A.razor", "more/B.cshtml"}) Write(f, "<p>hi</p>\n");
  plugin::FactList facts = Run({"tie/A.cs", "tie/B.cs", "tie/A.razor", "tie/B.razor", "more/A.cs", "more/A.razor",
                       "more/B.cshtml"});
  EXPECT_EQ(Prop(facts, "tie", "language"), "csharp");
  EXPECT_EQ(Prop(facts, "more", "language"), "razor");
  EXPECT_EQ(Prop(facts, "tie", "module_role"), "unknown");
  EXPECT_EQ(Prop(facts, "tie", "project"), "<none>");
  EXPECT_THAT(log_, HasSubstr("[dotnet-extractor] parsed 4 razor file(s) of 4"));
  EXPECT_THAT(log_, Not(HasSubstr("xaml")));  // an empty pass logs nothing
  EXPECT_THAT(log_, Not(HasSubstr("conventional routing")));

  // Module facts come last, in byte order of their directories.
  const std::vector<std::string> modules = facts::testing::ModuleNames(facts);
  EXPECT_THAT(modules, ::testing::ElementsAre("more", "tie"));
}

// Visual Studio starts every file it writes with a UTF-8 byte-order mark: the
// Razor directives on the first line and the C# declarations read as they
// would without it.
TEST_F(DotnetDriverTest, ByteOrderMarkAtTheStartOfAFileIsNoText) {
  const std::string bom = "\xEF\xBB\xBF";
  Write("Pages/Counter.razor", bom + "@page \"/counter\"\n<p>@count</p>\n");
  Write("Pages/Index.cshtml", bom + "@page\n@model IndexModel\n");
  Write("Api/Orders.cs", bom +
                             "[ApiController]\n[Route(\"api/[controller]\")]\n"
                             "public class OrdersController : ControllerBase {\n"
                             "  [HttpGet] public IActionResult List() => Ok();\n}\n");
  plugin::FactList facts = Run({"Api/Orders.cs", "Pages/Counter.razor", "Pages/Index.cshtml"});
  EXPECT_NE(FindFact(facts, "route", "/counter"), nullptr);
  EXPECT_NE(FindFact(facts, "route", "/api/Orders"), nullptr);
  const facts::Fact* page = FindFact(facts, "symbol", "Pages.Counter");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->line, 1);
}

// An unreadable C# file still counts for its directory; unreadable files
// of the other passes do not.
TEST_F(DotnetDriverTest, UnreadableFiles) {
  Write("lib/Present.razor", "<p/>");
  plugin::FactList facts = Run({"gone/Missing.cs", "views/Missing.razor", "views/Other.razor"});
  EXPECT_EQ(Prop(facts, "gone", "language"), "csharp");
  EXPECT_EQ(FindFact(facts, "module", "views"), nullptr);
  EXPECT_THAT(log_, HasSubstr("[dotnet-extractor] error reading gone/Missing.cs: "));
  EXPECT_THAT(log_, HasSubstr("[dotnet-extractor] error reading views/Missing.razor: "));
  EXPECT_THAT(log_, HasSubstr("[dotnet-extractor] parsed 0 razor file(s) of 2"));
}

TEST_F(DotnetDriverTest, GeneratedFilesAreCountedOnceAndLeftOut) {
  Write("src/A.cs", "class A {}\n");
  Write("src/B.cs", "class B {}\n");
  Write("src/Properties/AssemblyInfo.cs", "[assembly: X]\n");
  plugin::FactList facts = Run({"src/A.cs", "src/B.cs", "src/Properties/AssemblyInfo.cs"});
  EXPECT_THAT(log_, HasSubstr("[dotnet-extractor] skipped 1 generated file(s) of 3"));
  EXPECT_EQ(FindFact(facts, "module", "src/Properties"), nullptr);
  EXPECT_EQ(Prop(facts, "src", "language"), "csharp");
}

// The innermost project containing a directory names its module; a project
// at the root names only the root's module.
TEST_F(DotnetDriverTest, ProjectOfEachModule) {
  const std::string csproj = "<Project Sdk=\"Microsoft.NET.Sdk\"></Project>\n";
  Write("App.csproj", csproj);
  Write("a/App.csproj", csproj);
  Write("a/b/Lib.csproj", csproj);
  for (const char* f : {"R.cs", "sub/S.cs", "a/b/c/X.cs", "a/x/Y.cs"}) Write(f, "class X {}\n");
  plugin::FactList facts = Run({"App.csproj", "R.cs", "a/App.csproj", "a/b/Lib.csproj", "a/b/c/X.cs", "a/x/Y.cs", "sub/S.cs"});
  EXPECT_EQ(Prop(facts, "a/b/c", "project"), "Lib");
  EXPECT_EQ(Prop(facts, "a/x", "project"), "App");
  EXPECT_EQ(Prop(facts, ".", "project"), "App");
  EXPECT_EQ(Prop(facts, "sub", "project"), "<none>");
}

// A cancelled run reads nothing yet returns without an error: the C# files
// it skipped still give their directories a module, the other passes'
// files do not count.
TEST_F(DotnetDriverTest, CancelledRunReturnsWhatItHas) {
  Write("src/A.cs", "class A {}\n");
  Write("web/A.razor", "<p/>");
  base::Context ctx = base::Context::background().child();
  ctx.cancel();
  plugin::FactList facts = Run({"src/A.cs", "web/A.razor"}, ctx);
  EXPECT_EQ(Prop(facts, "src", "language"), "csharp");
  EXPECT_EQ(FindFact(facts, "module", "web"), nullptr);
  EXPECT_THAT(log_, HasSubstr("[dotnet-extractor] parsed 0 razor file(s) of 1"));
}

// Project files and F# sources alone: modules for the F# directory and the
// project's directory, then the NuGet facts after every module.
TEST_F(DotnetDriverTest, ProjectsAndFSharpOnly) {
  Write("proj/Tool.fsproj",
        "<Project Sdk=\"Microsoft.NET.Sdk\"><ItemGroup>"
        "<PackageReference Include=\"FSharp.Core\" Version=\"8.0.0\" /></ItemGroup></Project>\n");
  Write("lib/Lib.fs", "module Lib\nlet x = 1\n");
  plugin::FactList facts = Run({"lib/Lib.fs", "proj/Tool.fsproj"});
  EXPECT_EQ(Prop(facts, "lib", "language"), "fsharp");
  ASSERT_NE(FindFact(facts, "module", "proj"), nullptr);
  EXPECT_THAT(log_, HasSubstr("[dotnet-extractor] parsed 1 fsharp file(s) of 1"));
  ASSERT_FALSE(facts.empty());
  EXPECT_EQ(facts.back().kind, "dependency");
  EXPECT_EQ(facts.back().PropString("package_manager"), "nuget");
  size_t lastModule = 0;
  for (size_t i = 0; i < facts.size(); ++i) {
    if (facts[i].kind == "module") lastModule = i;
  }
  EXPECT_EQ(lastModule + 2, facts.size());
}

TEST_F(DotnetDriverTest, TestDirectoriesGetTheTestRole) {
  Write("tests/Shop.Tests/OrderTests.cs", "class OrderTests {}\n");
  plugin::FactList facts = Run({"tests/Shop.Tests/OrderTests.cs"});
  EXPECT_EQ(Prop(facts, "tests/Shop.Tests", "module_role"), "test");
}

}  // namespace
}  // namespace tarvo::dotnetextractor
