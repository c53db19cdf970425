/*
 * Checks the MSBuild reader from single paths up to the finished module graph. The file-based
 * tests write a small repository into a temporary tree, parse it through the public functions and
 * compare the records, often flattened into strings so that order and duplicates count as well.
 * Other cases cover documents that are cut short or declare entities, and links, FIFOs and
 * references that must not lead outside the root. The last test runs parseProjects and then
 * applyMSBuild, and compares the complete fact lines, so a change to a property, a relation or the
 * order shows there.
 */
#include "internal/extractors/dotnetextractor/msbuild.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "internal/facts/testing.h"
#include "internal/workspace/testtree.h"

namespace tarvo::dotnetextractor {
namespace {

using facts::testing::FactLines;
using workspace::testing::TempTree;

// Flattens the packages into one string, so that a single comparison covers order, duplicates and
// missing versions: "A@1;A@2;" for two entries, "A@;" for one without a version.
std::string msbuildTestPackages(const msbuildProject& p) {
  std::string out;
  for (const auto& pkg : p.packages) out += pkg.id + "@" + pkg.version + ";";
  return out;
}

// The body goes straight under the root element. Tests may leave out ItemGroup and PropertyGroup,
// because the parser looks at element names and not at their nesting.
std::string msbuildTestProject(const std::string& body) {
  return "<Project Sdk=\"Microsoft.NET.Sdk\">\n" + body + "\n</Project>\n";
}

TEST(MSBuildFiles, ClassifiesByExtensionIgnoringCase) {
  struct Case {
    const char* path;
    bool project;
    bool solution;
  };
  // The last row holds the near misses: an extension on a directory, a name without a dot, and a
  // file whose last extension is ".user".
  const Case cases[] = {
      {"src/Api/Api.csproj", true, false}, {"Foo.CSPROJ", true, false}, {"a/b.fsproj", true, false},
      {"a/b.VbProj", true, false},         {"All.sln", false, true},    {"x/All.SLNX", false, true},
      {"a.csproj/readme", false, false},   {"csproj", false, false},    {"a/b.csproj.user", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isProjectFile(c.path), c.project) << c.path;
    EXPECT_EQ(isSolutionFile(c.path), c.solution) << c.path;
  }
}

TEST(MSBuildIndex, LongestDirectoryFirstThenByteOrder) {
  // "." is as long as "a": the root project sorts among one-letter directories.
  auto index = buildProjectIndex({"App.csproj", "b/B.csproj", "a/x/X.fsproj", "a/A.csproj", "a/x/Y.vbproj"});
  std::vector<std::string> got;
  for (const auto& p : index) got.push_back(p.dir + "=" + p.name);
  // "a/x" is longest and comes first, with X before Y as in the input because the sort is stable.
  // The three directories of length one follow in byte order, where "." comes before the letters.
  EXPECT_EQ(got, (std::vector<std::string>{"a/x=X", "a/x=Y", ".=App", "a=A", "b=B"}));
}

TEST(MSBuildProjectFile, ReadsPackagesAndProperties) {
  struct Case {
    const char* name;
    std::string body;
    std::string packages;
    // The defaults describe a body that sets nothing: "P" is the stem of src/P.csproj, the file
    // each case is written to.
    std::string assembly = "P";
    std::string tfm = "";
    std::string outputType = "";
    bool isTest = false;
  };
  const Case cases[] = {
      {"version child", R"(<ItemGroup><PackageReference Include="Newtonsoft.Json"><Version>13.0.1</Version></PackageReference></ItemGroup>)",
       "Newtonsoft.Json@13.0.1;"},
      {"attribute beats child",
       R"(<PackageReference Include="A" Version="1.0"><Version>2.0</Version></PackageReference>)", "A@1.0;"},
      {"update only", R"(<PackageReference Update="A" Version="3.1" />)", "A@3.1;"},
      {"neither include nor update: its version child sets nothing",
       R"(<PackageReference Include="A" /><PackageReference><Version>9</Version></PackageReference>)", "A@;"},
      {"empty include falls back to update", R"(<PackageReference Include="" Update="U" />)", "U@;"},
      {"duplicates kept in order", R"(<PackageReference Include="A" Version="1" /><PackageReference Include="A" Version="2" />)",
       "A@1;A@2;"},
      {"attribute names ignore case, element names do not",
       R"(<PackageReference include="A" VERSION="4" /><packagereference Include="B" /><assemblyname>No</assemblyname>)",
       "A@4;"},
      {"properties, last wins, trimmed",
       R"(<PropertyGroup><TargetFramework>net6.0</TargetFramework><TargetFrameworks>
            net8.0;net9.0 </TargetFrameworks><OutputType>Exe</OutputType><AssemblyName>Shop.Api</AssemblyName></PropertyGroup>)",
       "", "Shop.Api", "net8.0;net9.0", "Exe"},
      {"test sdk package", R"(<PackageReference Include="Microsoft.NET.Test.Sdk" Version="17.8.0" />)",
       "Microsoft.NET.Test.Sdk@17.8.0;", "P", "", "", true},
      {"test sdk needs the exact id", R"(<PackageReference Include="microsoft.net.test.sdk" />)",
       "microsoft.net.test.sdk@;"},
      {"IsTestProject ignores case and never goes back",
       R"(<IsTestProject>True</IsTestProject><IsTestProject>false</IsTestProject>)", "", "P", "", "", true},
      // Character data outside its element is not read as the element's.
      {"text after an end tag", R"(<OutputType></OutputType>Library<Version>5</Version>)", ""},
  };
  for (const auto& c : cases) {
    // Each case gets its own tree, so no file of an earlier case can be read by mistake.
    TempTree tree;
    tree.Write("src/P.csproj", msbuildTestProject(c.body));
    auto p = parseProjectFile(tree.path(), "src/P.csproj");
    // Fatal, because the lines below dereference the record.
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(p->file, "src/P.csproj") << c.name;
    EXPECT_EQ(p->dir, "src") << c.name;
    EXPECT_EQ(p->language, "csharp") << c.name;
    EXPECT_EQ(msbuildTestPackages(*p), c.packages) << c.name;
    EXPECT_EQ(p->assembly, c.assembly) << c.name;
    EXPECT_EQ(p->tfm, c.tfm) << c.name;
    EXPECT_EQ(p->outputType, c.outputType) << c.name;
    EXPECT_EQ(p->isTest, c.isTest) << c.name;
  }
}

TEST(MSBuildProjectFile, BadDocumentsKeepWhatWasRead) {
  TempTree tree;
  // Truncated in the middle of the second package.
  tree.Write("Trunc.fsproj",
             "<Project><PropertyGroup><OutputType>Exe</OutputType></PropertyGroup><ItemGroup>"
             "<PackageReference Include=\"Serilog\" Version=\"3.1.1\" /><PackageReference Include=\"Pol");
  auto p = parseProjectFile(tree.path(), "Trunc.fsproj");
  ASSERT_TRUE(p);
  // A project at the top of the repository has the directory ".", not an empty string.
  EXPECT_EQ(p->dir, ".");
  EXPECT_EQ(p->language, "fsharp");
  // The second reference breaks off inside its attribute value, so it never becomes a complete
  // start tag and adds no package.
  EXPECT_EQ(msbuildTestPackages(*p), "Serilog@3.1.1;");
  EXPECT_EQ(p->outputType, "Exe");

  // An expansion bomb ends at its first declaration: the project is still
  // listed, with nothing read from it.
  std::string bomb = "<!DOCTYPE Project [<!ENTITY a \"aaaaaaaaaa\">";
  // Each entity from b to k refers ten times to the one before it. With a at 10 characters, b
  // would expand to 100, c to 1,000 and k to 10^11, far more than a test could hold in memory.
  for (char c = 'b'; c <= 'k'; ++c) {
    bomb += std::string("<!ENTITY ") + c + " \"";
    for (int i = 0; i < 10; ++i) bomb += std::string("&") + static_cast<char>(c - 1) + ";";
    bomb += "\">";
  }
  bomb += "]><Project><PackageReference Include=\"&k;\" /></Project>";
  tree.Write("Bomb.vbproj", bomb);
  auto b = parseProjectFile(tree.path(), "Bomb.vbproj");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->language, "vbnet");
  // The package sits after the declarations, so an empty list shows that reading stopped before
  // the root element. The language is still set because it comes from the file extension.
  EXPECT_TRUE(b->packages.empty());
}

TEST(MSBuildProjectFile, NothingOutsideTheDocumentIsRead) {
  TempTree tree;
  // Both bait files lie inside the root, right beside the projects, so a check on the location
  // alone would not keep their text out of the results.
  tree.Write("repo/src/secret.txt", "LEAKED");
  tree.Write("repo/src/secret.dtd", "<!ENTITY e \"LEAKED\">");
  // The Import in Dtd.csproj leads exactly here: from repo/src, two steps up and into outside. The
  // file exists, so a reader that followed imports would pick up the package "Far".
  tree.Write("outside/Far.csproj", msbuildTestProject(R"(<PackageReference Include="Far" />)"));
  // The root is a subdirectory of the tree, which makes "outside" a real sibling directory on
  // disk.
  std::string root = tree.At("repo");
  // An external entity next to the project file.
  tree.Write("repo/src/Ext.csproj",
             "<!DOCTYPE Project [<!ENTITY ext SYSTEM \"secret.txt\">]>"
             "<Project><PackageReference Include=\"&ext;\" /><AssemblyName>&ext;</AssemblyName></Project>");
  // An external subset, then a project that imports another.
  tree.Write("repo/src/Dtd.csproj",
             "<!DOCTYPE Project SYSTEM \"secret.dtd\"><Project><Import Project=\"../../outside/Far.csproj\" />"
             "<AssemblyName>&e;</AssemblyName><PackageReference Include=\"Mine\" /></Project>");
  for (const char* file : {"src/Ext.csproj", "src/Dtd.csproj"}) {
    auto p = parseProjectFile(root, file);
    ASSERT_TRUE(p) << file;
    EXPECT_EQ(msbuildTestPackages(*p).find("LEAKED"), std::string::npos) << file;
    EXPECT_EQ(msbuildTestPackages(*p).find("Far"), std::string::npos) << file;
    EXPECT_NE(p->assembly, "LEAKED") << file;
  }
  // "Mine" comes after the &e; reference in the document, so reading has to carry on past an
  // entity whose definition was not loaded.
  EXPECT_EQ(msbuildTestPackages(*parseProjectFile(root, "src/Dtd.csproj")), "Mine@;");
}

TEST(MSBuildProjectFile, ALinkOutOfTheRepositoryOrAFifoIsUnreadable) {
  TempTree tree;
  tree.Write("outside/Evil.csproj", msbuildTestProject(R"(<PackageReference Include="Evil" />)"));
  tree.Write("outside/All.sln",
             "Project(\"{FAE04EC0-301F-11D3-BF4B-00C04F79EFBC}\") = \"Evil\", \"..\\repo\\Lib\\Lib.csproj\", \"{1}\"\n");
  // The link's target exists and is a valid project, so a null result comes from the target lying
  // outside the root and not from a missing file.
  tree.Link(tree.At("outside/Evil.csproj"), "repo/App/App.csproj");
  tree.Link(tree.At("outside/All.sln"), "repo/All.sln");
  tree.Write("repo/Lib/Lib.csproj", msbuildTestProject(""));
  tree.Mkdir("repo/Pipe");
  // A plain blocking open of a FIFO for reading waits for a writer. None comes here, so a reader
  // that tried it would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(tree.At("repo/Pipe/Pipe.csproj").c_str(), 0600), 0);
  std::string root = tree.At("repo");

  EXPECT_EQ(parseProjectFile(root, "App/App.csproj"), nullptr);
  EXPECT_EQ(parseProjectFile(root, "Pipe/Pipe.csproj"), nullptr);
  EXPECT_TRUE(parseSolution(root, "All.sln").empty());
  // Unreadable projects are left out of the list altogether, so Lib moves up to the first place.
  auto projects = parseProjects(root, {"App/App.csproj", "Pipe/Pipe.csproj", "Lib/Lib.csproj"}, {"All.sln"});
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(projects[0]->file, "Lib/Lib.csproj");
  EXPECT_EQ(projects[0]->solution, "");
}

TEST(MSBuildRefs, ResolvesInsideTheRepositoryOnly) {
  struct Case {
    const char* dir;
    const char* ref;
    const char* want;
  };
  // From "src/Api", two steps up reach the root, written ".", while a third leaves it and gives an
  // empty result. From "." a single step up is already too far. References to a .props file or a
  // bare directory are refused for their extension.
  const Case cases[] = {
      {"src/Api", "..\\Core\\Core.csproj", "src/Core"},
      {"src/Api", "Other.csproj", "src/Api"},
      {"src/Api", "./lib/../Lib/Lib.fsproj", "src/Api/Lib"},
      {".", "src\\App\\App.csproj", "src/App"},
      {"src/Api", "..\\..\\Top.csproj", "."},
      {"src/Api", "..\\..\\..\\Out\\Out.csproj", ""},
      {".", "..\\Out.csproj", ""},
      {"src/Api", "..\\Core\\Core.props", ""},
      {"src/Api", "..\\Core", ""},
      // Rooted references name no place inside the repository.
      {"src/Api", "/etc/Core/Core.csproj", ""},
      {"src/Api", "\\Core\\Core.csproj", ""},
      {"src/Api", "\\\\server\\share\\Core.csproj", ""},
      {"src/Api", "C:\\src\\Core\\Core.csproj", ""},
      {"src/Api", "d:Core.csproj", ""},
  };
  // No tree is written for these cases: the reference is resolved from its text alone, whether or
  // not the project exists.
  for (const auto& c : cases) EXPECT_EQ(resolveProjectRef(c.dir, c.ref), c.want) << c.dir << " + " << c.ref;
}

TEST(MSBuildSolutions, ListProjectDirectories) {
  TempTree tree;
  // Two of the six entries count. The folder's path has no project extension, "C:\work" is rooted,
  // and "..\..\Out" climbs from "sln" past the root. The indented entry does not start its line,
  // so the pattern misses it. The CRLF endings do not matter, as the match ends at the quote after
  // the path.
  tree.Write("sln/All.sln",
             "Microsoft Visual Studio Solution File, Format Version 12.00\r\n"
             "Project(\"{FAE04EC0-301F-11D3-BF4B-00C04F79EFBC}\") = \"App\", \"..\\src\\App\\App.csproj\", \"{A}\"\r\n"
             "EndProject\r\n"
             "Project(\"{2150E333-8FDC-42A3-9474-1A3956D46DE8}\") = \"Folder\", \"Folder\", \"{B}\"\r\n"
             "Project(\"{F2A71F9B-5D33-465A-A702-920D77279786}\") = \"Lib\", \"..\\src\\Lib\\Lib.fsproj\", \"{C}\"\r\n"
             "Project(\"{X}\") = \"Abs\", \"C:\\work\\Abs\\Abs.csproj\", \"{D}\"\r\n"
             "Project(\"{X}\") = \"Out\", \"..\\..\\Out\\Out.csproj\", \"{E}\"\r\n"
             "  Project(\"{X}\") = \"Indented\", \"In\\In.csproj\", \"{F}\"\r\n");
  EXPECT_EQ(parseSolution(tree.path(), "sln/All.sln"), (std::vector<std::string>{"src/App", "src/Lib"}));

  // Attribute names ignore case but element names do not, so "path" is read while "project" is
  // skipped. A Project without a path and a rooted one give no directory, and the last element is
  // cut off before its tag closes.
  tree.Write("All.slnx",
             "<Solution><Folder Name=\"/src/\"><Project Path=\"src/App/App.csproj\" />"
             "<Project path=\"src\\Lib\\Lib.fsproj\" /><Project /><project Path=\"x/X.csproj\" />"
             "<Project Path=\"/abs/A.csproj\" /></Folder><Project Path=\"Tests/T.csproj\"");
  EXPECT_EQ(parseSolution(tree.path(), "All.slnx"), (std::vector<std::string>{"src/App", "src/Lib"}));
  // A missing solution gives the same empty list as one without projects.
  EXPECT_TRUE(parseSolution(tree.path(), "Missing.sln").empty());
}

TEST(MSBuildProjects, SolutionsTagTheFirstProjectOfEachDirectory) {
  TempTree tree;
  tree.Write("src/App/App.csproj", msbuildTestProject(""));
  // Second project of the directory in the list below, so lookups by directory never reach it.
  tree.Write("src/App/App2.csproj", msbuildTestProject(""));
  tree.Write("src/Lib/Lib.csproj", msbuildTestProject(""));
  // A minimal solution line; "%s" stands for the project path, with backslashes as solution files
  // write it.
  const char* entry = "Project(\"{X}\") = \"p\", \"%s\", \"{1}\"\n";
  auto sln = [&](const std::string& path) {
    char buf[256];
    // snprintf cuts off whatever exceeds the buffer, so a much longer path would lose the end of
    // its entry.
    std::snprintf(buf, sizeof buf, entry, path.c_str());
    return std::string(buf);
  };
  tree.Write("sln/All.sln", sln("..\\src\\App\\App2.csproj"));
  // Sorted first, so its name wins for Lib.
  tree.Write("B.sln", sln("src\\Lib\\Lib.csproj"));
  tree.Write("z/C.sln", sln("..\\src\\Lib\\Lib.csproj") + sln("..\\src\\App\\App.csproj"));
  // The solutions are passed out of order on purpose: parseProjects sorts them to B.sln,
  // sln/All.sln, z/C.sln. Missing/M.csproj does not exist and must leave no gap in the result.
  auto projects = parseProjects(tree.path(), {"src/App/App.csproj", "Missing/M.csproj", "src/App/App2.csproj", "src/Lib/Lib.csproj"},
                                {"z/C.sln", "sln/All.sln", "B.sln"});
  std::vector<std::string> got;
  for (const auto& p : projects) got.push_back(p->file + "=" + p->solution);
  // B tags Lib first. All names App2, but the tag goes to App, the first project of that
  // directory. C then finds both records tagged and changes nothing, and App2 stays without a
  // solution.
  EXPECT_EQ(got, (std::vector<std::string>{"src/App/App.csproj=All", "src/App/App2.csproj=", "src/Lib/Lib.csproj=B"}));
}

TEST(MSBuildGraph, CompletesModulesAndEmitsNuGetDependencies) {
  TempTree tree;
  // Of the four project references one relation remains: the repeated Core is dropped, Self.csproj
  // resolves to the project's own directory, and the drive path is refused. Core.csproj is not the
  // name of the file on disk, which is Core.fsproj; the relation still fits because only the
  // directory counts.
  tree.Write("src/Api/Api.csproj", msbuildTestProject(R"(
  <PropertyGroup><TargetFramework>net8.0</TargetFramework><OutputType>Exe</OutputType></PropertyGroup>
  <ItemGroup>
    <ProjectReference Include="..\Core\Core.csproj" />
    <ProjectReference Include="..\Core\Core.csproj" />
    <ProjectReference Include="Self.csproj" />
    <ProjectReference Include="C:\elsewhere\X.csproj" />
    <PackageReference Include="Serilog" Version="3.1.1" />
    <PackageReference Include="Serilog" Version="4.0.0" />
    <PackageReference Include="Polly" />
  </ItemGroup>)"));
  // The assembly name differs from the file's stem, so the expected "Shop.Core" can only come from
  // the element.
  tree.Write("src/Core/Core.fsproj", msbuildTestProject(R"(<AssemblyName>Shop.Core</AssemblyName>
  <PackageReference Include="Serilog" Version="3.1.1" />)"));
  // Two projects in one directory share its module.
  tree.Write("check/One.csproj", msbuildTestProject(R"(<TargetFramework>net6.0</TargetFramework>
  <ProjectReference Include="..\src\Core\Core.fsproj" />)"));
  tree.Write("check/Two.vbproj", msbuildTestProject(R"(<TargetFramework>net8.0</TargetFramework>
  <PackageReference Include="Microsoft.NET.Test.Sdk" />
  <ProjectReference Include="..\src\Core\Core.fsproj" />)"));
  // Names Two, but the directory's first project is the one tagged.
  tree.Write("Shop.sln", "Project(\"{X}\") = \"Api\", \"src\\Api\\Api.csproj\", \"{1}\"\n"
                         "Project(\"{X}\") = \"Two\", \"check\\Two.vbproj\", \"{2}\"\n");

  // The list order matters twice: One comes before Two and so creates the module of "check", and
  // the dependency facts follow this order.
  auto projects = parseProjects(tree.path(), {"src/Api/Api.csproj", "src/Core/Core.fsproj", "check/One.csproj", "check/Two.vbproj"},
                                {"Shop.sln"});
  moduleTable modules;
  // The driver's module of a directory with sources.
  facts::Fact api;
  api.kind = "module";
  api.name = "src/Api";
  api.file = "src/Api";
  // A language that no project file yields, so finding it afterwards shows that the existing value
  // was kept.
  api.SetProp("language", "razor");
  api.SetProp("module_role", "unknown");
  api.SetProp("project", "Api");
  modules.emplace("src/Api", api);
  auto deps = applyMSBuild(modules, projects);

  std::vector<facts::Fact> mods;
  // The table is an ordered map, so the facts come out by directory: check, src/Api, src/Core.
  for (auto& [dir, m] : modules) mods.push_back(m);
  // The "check" module mixes both projects. File and language come from One, which created it; the
  // name, net8.0 and the test role come from Two. The solution was tagged on One and survives,
  // because Two has none to write. Each project adds its own relation to src/Core, so it appears
  // twice.
  EXPECT_EQ(FactLines(mods),
            R"({"kind":"module","name":"check","file":"check/One.csproj","props":{"language":"csharp","module_role":"test","msbuild":true,"project":"Two","solution":"Shop","target_framework":"net8.0"},"relations":[{"kind":"depends_on","target":"src/Core"},{"kind":"depends_on","target":"src/Core"}]}
{"kind":"module","name":"src/Api","file":"src/Api","props":{"language":"razor","module_role":"unknown","msbuild":true,"output_type":"Exe","project":"Api","solution":"Shop","target_framework":"net8.0"},"relations":[{"kind":"depends_on","target":"src/Core"}]}
{"kind":"module","name":"src/Core","file":"src/Core/Core.fsproj","props":{"language":"fsharp","module_role":"unknown","msbuild":true,"project":"Shop.Core"}}
)");
  EXPECT_EQ(FactLines(deps),
            R"({"kind":"dependency","name":"src/Api -\u003e Serilog","file":"src/Api/Api.csproj","props":{"import":"Serilog","language":"csharp","package_manager":"nuget","source":"external","version":"3.1.1"},"relations":[{"kind":"imports","target":"Serilog"}]}
{"kind":"dependency","name":"src/Api -\u003e Polly","file":"src/Api/Api.csproj","props":{"import":"Polly","language":"csharp","package_manager":"nuget","source":"external"},"relations":[{"kind":"imports","target":"Polly"}]}
{"kind":"dependency","name":"src/Core -\u003e Serilog","file":"src/Core/Core.fsproj","props":{"import":"Serilog","language":"fsharp","package_manager":"nuget","source":"external","version":"3.1.1"},"relations":[{"kind":"imports","target":"Serilog"}]}
{"kind":"dependency","name":"check -\u003e Microsoft.NET.Test.Sdk","file":"check/Two.vbproj","props":{"import":"Microsoft.NET.Test.Sdk","language":"vbnet","package_manager":"nuget","source":"external"},"relations":[{"kind":"imports","target":"Microsoft.NET.Test.Sdk"}]}
)");
}

}  // namespace
}  // namespace tarvo::dotnetextractor
