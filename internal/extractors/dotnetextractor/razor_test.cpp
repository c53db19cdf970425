/*
 * Checks the Razor scanner on three levels. Small helpers and patterns run against fixed examples;
 * the hand-written identifier finder and the closer table run against a plainer way to get the
 * same answer; whole sources go through razorFacts, and the facts that come out are compared by
 * name, line and relation. The patterns and helpers declared by hand below have external linkage
 * in razor.cpp, so a changed signature there has to be repeated here or the test no longer links.
 * Many expected lists depend on order, because references pass through dedupeSorted on their way
 * into a fact.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/dotnetextractor/hooks.h"
#include "internal/extractors/dotnetextractor/services.h"
#include "internal/facts/testing.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::dotnetextractor {

// Defined in razor.cpp for these tests.
const RE2& razorCommentRe();
const RE2& razorHtmlCommentRe();
const RE2& razorDirectiveRe();
const RE2& razorQuotedValueRe();
const RE2& razorComponentTagRe();
const RE2& razorTagHelperExprRe();
const RE2& razorDirectiveAttrRe();
const RE2& razorIdentifierRe();
std::string razorFirstType(std::string_view value);
std::string razorStripLiterals(std::string_view text);
std::vector<size_t> razorClosers(std::string_view text, char open, char close);
// The views point into the bytes of text, so text must outlive the result.
std::vector<std::string_view> razorIdentifiers(std::string_view text);

namespace {

using facts::testing::FactLines;
using facts::testing::FindFact;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

TEST(RazorKeywords, HoldsTheEightyWordsCaseSensitively) {
  const StringSet& kw = razorKeywords();
  // A set drops repeats, so a word listed twice in the table does not raise the count. Adding or
  // removing a keyword means changing this number as well.
  EXPECT_EQ(kw.size(), 80u);
  for (const char* w : {"if", "foreach", "nameof", "orderby", "dynamic", "String", "Int32", "Nullable", "text"})
    EXPECT_TRUE(kw.count(w)) << w;
  // A lookup needs the exact spelling: "code" is a keyword and is dropped from the references,
  // while an identifier Code stays one.
  for (const char* w : {"If", "string_", "Int64", "Code", "Counter"}) EXPECT_FALSE(kw.count(w)) << w;
}

TEST(RazorDedupeSorted, DropsEmptyAndRepeatsAndSortsBytewise) {
  // Bytewise order puts capitals first, "B" (0x42) before "a" (0x61). The expected target lists
  // further down follow the same order.
  EXPECT_THAT(dedupeSorted({"b", "", "B", "a", "b", "", "a"}), ElementsAre("B", "a", "b"));
  EXPECT_TRUE(dedupeSorted({"", ""}).empty());
}

// Every match of re in text, as "group0|group1|group2" with absent groups empty.
std::vector<std::string> razorTestMatches(const RE2& re, std::string_view text) {
  std::vector<std::string> out;
  textmatch::forEachMatch(re, text, [&](const textmatch::ReMatch& m) {
    std::string s(m.group(0));
    // Group 0 is the whole match, so captures count from 1. An empty capture still adds its bar,
    // which is why the quoted value "" is expected as two quotes and a bar.
    for (int g = 1; g <= re.NumberOfCapturingGroups(); ++g) s += "|" + std::string(m.group(g));
    out.push_back(s);
  });
  return out;
}

TEST(RazorPatterns, EachMatchesItsExamples) {
  struct Case {
    const char* name;
    const RE2& re;
    std::string_view text;
    std::vector<std::string> want;
  };
  // The texts also hold near misses that must not match: "@model" behind a tag is not at the start
  // of its line, "@pages" fails the word boundary after "page", "xasp-for" fails the one before
  // "asp", and a lowercase div is no component. A component tag match takes in the byte behind the
  // name, be it a blank, a newline or ">", and closing tags match too.
  const Case cases[] = {
      {"razor comment", razorCommentRe(), "a @* one\n@code { } *@ b @* two *@", {"@* one\n@code { } *@", "@* two *@"}},
      {"html comment", razorHtmlCommentRe(), "<p><!-- x\n--> <!-- y --></p>", {"<!-- x\n-->", "<!-- y -->"}},
      {"directive", razorDirectiveRe(),
       "@page \"/counter\"\n  @inject IStringLocalizer<App> L\n<p>@model</p>\n@pages x\n\t@rendermode InteractiveServer",
       {"@page \"/counter\"|page|\"/counter\"", "  @inject IStringLocalizer<App> L|inject|IStringLocalizer<App> L",
        "\t@rendermode InteractiveServer|rendermode|InteractiveServer"}},
      {"quoted value", razorQuotedValueRe(), "\"counter/{id:int}\" \"\"", {"\"counter/{id:int}\"|counter/{id:int}", "\"\"|"}},
      {"component tag", razorComponentTagRe(), "<Forms.InputText @bind=x/><div></Counter>\n<NavMenu\n<Item>",
       {"<Forms.InputText |Forms.InputText", "</Counter>|Counter", "<NavMenu\n|NavMenu", "<Item>|Item"}},
      {"tag helper", razorTagHelperExprRe(),
       "<input asp-for=\"Input.Email\" /><span asp-validation-for = \"Name\"></span> xasp-for=\"X\"",
       {"asp-for=\"Input.Email\"|Input.Email", "asp-validation-for = \"Name\"|Name"}},
      {"directive attribute", razorDirectiveAttrRe(), "<button @onclick=\"IncrementCount\" @bind-Value = \"model.Age\">",
       {"@onclick=\"IncrementCount\"|IncrementCount", "@bind-Value = \"model.Age\"|model.Age"}},
      {"identifier", razorIdentifierRe(), "user.Name + _x1 9a", {"user", "Name", "_x1", "a"}},
  };
  for (const Case& c : cases) {
    // RE2 reports a pattern that does not compile through ok() rather than by throwing, so this
    // stops before a broken pattern is used for matching.
    ASSERT_TRUE(c.re.ok()) << c.name;
    EXPECT_THAT(razorTestMatches(c.re, c.text), ElementsAreArray(c.want)) << c.name;
  }
}

TEST(RazorIdentifiers, FindWhatTheIdentifierPatternFinds) {
  // Bytes above 0x7F belong to no identifier, so they split their surroundings and leave "t" and
  // "y" as finds of their own. A leading digit is skipped, not a reason to drop the rest: 0x1F
  // gives "x1F".
  for (std::string_view text : {"user.Name + _x1 9a", "", "__ a1b2 \xe9t\xe9 x\xffy 0x1F _", "a", "9", "trailing_"}) {
    std::vector<std::string> want;
    textmatch::forEachMatch(razorIdentifierRe(), text,
                            [&](const textmatch::ReMatch& m) { want.emplace_back(m.group(0)); });
    std::vector<std::string> got;
    for (std::string_view id : razorIdentifiers(text)) got.emplace_back(id);
    EXPECT_EQ(got, want) << text;
  }
}

// The blank is cut before the angle bracket, so a blank inside type arguments does no harm:
// "Map<A, B> M" becomes "Map<A," and then "Map".
TEST(RazorFirstType, CutsAtBlankThenAngleAndDropsSemicolon) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"IOptions<Settings> Options", "IOptions"},
      {"  LayoutComponentBase  ", "LayoutComponentBase"},
      {"Models.Order;", "Models.Order"},
      {"<T> x", "<T>"},  // a cut at position 0 is not made
      {"", ""},
      {" \t ", ""},
  };
  for (auto [in, want] : cases) EXPECT_EQ(razorFirstType(in), want) << in;
}

TEST(RazorStripLiterals, BlanksLiteralsButKeepsHolesQuotesAndNewlines) {
  // Output and input have the same length, byte for byte. In the second case "Hi " turns into
  // three blanks, the hole stays with its braces and the "!" turns into one blank. A backslash
  // blanks itself and the byte behind it, unless that byte is a newline, which stays. A literal
  // that never closes is blanked to the end of the text.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"(L["Hello"])", R"(L["     "])"},
      {R"($"Hi {user.Name}!")", R"($"   {user.Name} ")"},
      {R"('a\'b' c)", R"('    ' c)"},
      {"\"a\\\nb\"", "\"  \n \""},
      {"\"x{open\" y", "\" {open\" y"},  // a quote before "}" ends the hole and the literal
      {"\"line\nnext", "\"    \n    "},
  };
  for (auto [in, want] : cases) EXPECT_EQ(razorStripLiterals(in), want) << in;
}

// The closer a scan from the opener at pos finds, counting only this pair
// and skipping quoted runs; npos when none does.
size_t razorTestScanCloser(std::string_view t, size_t pos, char open, char close) {
  // The opener at pos is counted by the loop itself and raises the depth to 1, so pos must stand
  // on an opener. From a closer the depth would drop to -1 and the result would mean nothing.
  int depth = 0;
  for (size_t i = pos; i < t.size(); ++i) {
    char c = t[i];
    if (c == '"' || c == '\'') {
      // A backslash as the last byte moves j one past the end, which is why the check below is
      // ">=" and not "==".
      size_t j = i + 1;
      while (j < t.size() && t[j] != c) j += t[j] == '\\' ? 2 : 1;
      if (j >= t.size()) return std::string_view::npos;
      // i now stands on the closing quote, and the loop's own step moves behind it. Without this
      // the closing quote would be read as the start of a new run.
      i = j;
    } else if (c == open) {
      ++depth;
    } else if (c == close && --depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

TEST(RazorClosers, AgreeWithAScanFromEveryOpener) {
  // Every text of up to six bytes over the bytes that matter, plus a few
  // longer ones where quotes and escapes interleave.
  const std::string_view alphabet = "({)}\"'\\a";
  std::vector<std::string> texts = {R"x(("(")'(')\"))x", R"x(('a"(')"b')))x", R"x({ "\"}" { '}' } })x",
                                    R"x(( "\\" ) ")x"};
  // Holds the texts of the previous length; appending each of the 8 alphabet bytes gives the next
  // length. Six rounds make 8 + 64 + ... + 262144 = 299592 texts, so one more round would multiply
  // the work by about eight.
  std::vector<std::string> layer = {""};
  for (int len = 1; len <= 6; ++len) {
    std::vector<std::string> next;
    for (const std::string& s : layer) {
      for (char c : alphabet) next.push_back(s + c);
    }
    // The copy has to come before the move below, which hands the strings of next over to layer.
    texts.insert(texts.end(), next.begin(), next.end());
    layer = std::move(next);
  }
  for (const std::string& t : texts) {
    // A table counts one pair only and treats the other pair's brackets as plain bytes: in "({)}"
    // the "(" closes at 2 and the "{" at 3.
    for (auto [open, close] : {std::pair{'(', ')'}, std::pair{'{', '}'}}) {
      std::vector<size_t> got = razorClosers(t, open, close);
      for (size_t i = 0; i < t.size(); ++i) {
        size_t want = t[i] == open ? razorTestScanCloser(t, i, open, close) : std::string_view::npos;
        // Stops at the first difference, since one mistake in the table could otherwise report
        // failures for a great many texts.
        ASSERT_EQ(got[i], want) << t << " at " << i;
      }
    }
  }
}

// The "calls" targets of the file_ref fact of a view.
std::vector<std::string> razorTestViewCalls(std::string_view src) {
  // The .cshtml path leads to a file_ref fact, whose targets merge the expression references with
  // component tags, the model, the base type and injected types. A capitalised tag in src would
  // therefore show up in the list too.
  FactVec fs = razorFacts(src, "Views/Home/Index.cshtml");
  const facts::Fact* ref = FindFact(fs, "file_ref", "Views/Home/Index.cshtml");
  std::vector<std::string> out;
  if (!ref) return out;
  for (const facts::Relation& r : ref->Rels()) out.push_back(std::string(r.target));
  return out;
}

TEST(RazorTransitions, HarvestTheReferencesOfEachExpressionForm) {
  // Names of one letter are dropped, so "@x.y" adds nothing. The walk does not look at what stands
  // before an "@", so the mail address reads as the expression example.com, and its last dot is
  // left out because no identifier byte follows. Behind "@if (...)" only the parentheses are
  // harvested and the walk goes on after them, which is how "@Name" in the body is found by
  // itself. Words such as var, in and if are removed as keywords.
  const struct {
    std::string_view src;
    std::vector<std::string> want;
  } cases[] = {
      {"<p>@Localizer[\"Welcome home\"]</p>", {"Localizer"}},
      {"<p>@($\"Hi {user.Name}\")</p>", {"Name", "user"}},
      {"<p>@@ escaped @@Model</p>", {}},
      {"mail me at info@example.com.", {"com", "example"}},
      {"@Model.Items.Count() and @x.y and @Foo.", {"Count", "Foo", "Items", "Model"}},
      {"@Html.Raw(Format(\"(\", Value)) tail", {"Format", "Html", "Raw", "Value"}},
      {"@if (User.IsAdmin) { <b>@Name</b> }", {"IsAdmin", "Name", "User"}},
      {"@foreach (var item in Model.Rows) { @item.Title }", {"Model", "Rows", "Title", "item"}},
      {"@{ var total = Cart.Sum(); } <span>@total</span>", {"Cart", "Sum", "total"}},
      // Brackets inside quotes do not count; an escaped quote stays inside.
      {"@(Say(\")\") + Other(\"\\\")\"))", {"Other", "Say"}},
      // An unclosed "@(" is plain text and the walk goes on behind its "@".
      {"@(Broken @Good.Name", {"Good", "Name"}},
      // An unclosed call stops the implicit expression before it.
      {"@Render(Open @Next", {"Next", "Render"}},
      // A "(" whose only closer lies behind an unclosed quote has none.
      {"@(A \") @Bee", {"Bee"}},
      {"@Items[0 and @Tail", {"Items", "Tail"}},
      {"<input asp-for=\"Input.Email\" /><button @onclick=\"() => Save(order)\">@Label</button>",
       {"Email", "Input", "Label", "Save", "order"}},
  };
  for (const auto& c : cases) EXPECT_THAT(razorTestViewCalls(c.src), ElementsAreArray(c.want)) << c.src;
}

TEST(RazorComponent, SymbolFactAndPageRoute) {
  // Four page directives give two routes. The value "" holds an empty quoted string and adds no
  // template; the bare @page adds an empty one, which is skipped for a component because it has no
  // page path to stand for. The @implements without a type is dropped, and @using is taken out of
  // the markup without leaving a reference. Both kinds of comment are blanked before anything else
  // is read.
  const std::string src =
      "@page \"counter/{id:int}\"\n"
      "@page \"/count\"\n"
      "@page \"\"\n"
      "@page\n"
      "@namespace  Shop.Pages \n"
      "@inherits Shop.Base.LayoutComponentBase\n"
      "@implements IDisposable\n"
      "@implements\n"
      "@inject IStringLocalizer<App> L\n"
      "@inject Shop.Data.OrderService Orders\n"
      "@layout MainLayout\n"
      "@using System.Linq\n"
      "@* <Hidden /> @Secret *@\n"
      "<!-- <AlsoHidden /> -->\n"
      "<Counter /><Forms.InputText @bind-Value=\"model.Name\" /><div>@Orders.Count</div>\n"
      "<Grid TItem=\"Item\">@(new List<Item>())</Grid>\n";
  FactVec fs = razorFacts(src, "Pages/Counter.razor");
  // The whole output is compared, relation order included: declares, the base type before the
  // interfaces, injects, instantiates, then calls. The layout leads the calls and is not sorted in
  // with them, so MainLayout comes before Count. The name is built from the directory, the fqn
  // from the @namespace value.
  EXPECT_EQ(FactLines(fs),
            R"({"kind":"symbol","name":"Pages.Counter","file":"Pages/Counter.razor","line":1,"props":{"exported":true,"fqn":"Shop.Pages.Counter","framework":"blazor","language":"razor","namespace":"Shop.Pages","partial":true,"razor_component":true,"symbol_kind":"class"},"relations":[{"kind":"declares","target":"Pages"},{"kind":"implements","target":"LayoutComponentBase"},{"kind":"implements","target":"IDisposable"},{"kind":"injects","target":"IStringLocalizer"},{"kind":"injects","target":"OrderService"},{"kind":"instantiates","target":"Grid"},{"kind":"instantiates","target":"InputText"},{"kind":"instantiates","target":"Item"},{"kind":"calls","target":"MainLayout"},{"kind":"calls","target":"Count"},{"kind":"calls","target":"Item"},{"kind":"calls","target":"List"},{"kind":"calls","target":"Name"},{"kind":"calls","target":"Orders"},{"kind":"calls","target":"model"}]}
{"kind":"route","name":"/counter/{id:int}","file":"Pages/Counter.razor","line":1,"props":{"framework":"blazor","language":"razor","method":"GET","type":"page"},"relations":[{"kind":"declares","target":"Pages"},{"kind":"handled_by","target":"Pages.Counter"}]}
{"kind":"route","name":"/count","file":"Pages/Counter.razor","line":1,"props":{"framework":"blazor","language":"razor","method":"GET","type":"page"},"relations":[{"kind":"declares","target":"Pages"},{"kind":"handled_by","target":"Pages.Counter"}]}
)");
}

TEST(RazorComponent, CodeBlocksKeepTheirRazorLines) {
  std::string src;
  for (int i = 1; i < 12; ++i) src += "<p>line</p>\n";
  src +=
      "@code {\n"                      // line 12
      "    private int count;\n"       // 13
      "    void Increment() { count++; }\n"  // 14
      "}\n"
      "<!-- @code { void Hidden() {} } -->\n"
      "@functions\n"
      "{\n"
      "    string Label() => \"}\";\n"
      "}\n";
  FactVec fs = razorFacts(src, "Counter.razor");
  // For a path without a directory the directory part is ".", and joining it to the stem with
  // another "." gives the two dots.
  const facts::Fact* comp = FindFact(fs, "symbol", "..Counter");
  ASSERT_NE(comp, nullptr);
  EXPECT_FALSE(comp->Prop("namespace"));
  const facts::Fact* inc = FindFact(fs, "symbol", "..Counter.Increment");
  ASSERT_NE(inc, nullptr) << FactLines(fs);
  EXPECT_EQ(inc->line, 14);
  EXPECT_EQ(inc->file, "Counter.razor");
  // A later block keeps its own lines too: its body opens on line 18.
  const facts::Fact* label = FindFact(fs, "symbol", "..Counter.Label");
  ASSERT_NE(label, nullptr) << FactLines(fs);
  EXPECT_EQ(label->line, 19);
  // Comments are blanked before code blocks are taken, so the keyword inside this one is never
  // seen.
  EXPECT_EQ(FindFact(fs, "symbol", "..Counter.Hidden"), nullptr);
  // The code blocks are not markup: nothing of them becomes a reference.
  EXPECT_FALSE(comp->HasRelation("calls", "count"));
}

TEST(RazorComponent, BlankOrUnbalancedCodeBlocksGiveNoCodeFacts) {
  // The three sources leave by different ways: the joined bodies hold only blanks, the keyword has
  // no brace behind it, and the brace has no closer. What remains is the component's own fact.
  for (std::string_view src : {"@code { }\n@functions {\n\n}", "@code\n<p>no brace</p>", "@code { void A() {} "}) {
    FactVec fs = razorFacts(src, "Shared/NavMenu.razor");
    ASSERT_EQ(fs.size(), 1u) << src << "\n" << FactLines(fs);
    EXPECT_EQ(fs[0].name, "Shared.NavMenu");
  }
  // An unbalanced block stays markup: its words are read as such.
  FactVec fs = razorFacts("@code { @Model.Value ", "Shared/NavMenu.razor");
  // The word "code" is itself read as an expression here, but the keyword table removes it.
  EXPECT_TRUE(fs[0].HasRelation("calls", "Model"));
}

TEST(RazorComponent, RecursiveTagIsNoInstantiation) {
  // The stem loses its extension whatever its case, and is then compared with the tag names
  // exactly. Without that comparison a component that nests itself would be listed as creating
  // itself.
  FactVec fs = razorFacts("<TreeNode><TreeNode /></TreeNode><Leaf/>", "TreeNode.RAZOR");
  ASSERT_EQ(fs.size(), 1u);
  EXPECT_FALSE(fs[0].HasRelation("instantiates", "TreeNode"));
  EXPECT_TRUE(fs[0].HasRelation("instantiates", "Leaf"));
}

TEST(RazorView, FileRefAndPageRoute) {
  // The @using line is matched as a directive and removed whole, so Html and BeginForm are not
  // among the targets. Layout and interfaces are scanned as well, but a view's fact does not carry
  // them.
  const std::string src =
      "@page \"orders\"\n"
      "@model Shop.Pages.OrdersModel\n"
      "@inherits Shop.Views.BasePage<OrdersModel>\n"
      "@inject Shop.IClock Clock\n"
      "@layout Ignored\n"
      "@implements IgnoredToo\n"
      "@using (Html.BeginForm()) {\n"
      "<Widget /> @Model.Total\n";
  FactVec fs = razorFacts(src, "Pages/Orders.CSHTML");
  // The route joins the page's own path "/Orders" with the template "orders". Unlike a component's
  // route it has no handled_by relation.
  EXPECT_EQ(FactLines(fs),
            R"({"kind":"file_ref","name":"Pages/Orders.CSHTML","file":"Pages/Orders.CSHTML","props":{"framework":"aspnetcore","language":"razor"},"relations":[{"kind":"calls","target":"BasePage"},{"kind":"calls","target":"IClock"},{"kind":"calls","target":"Model"},{"kind":"calls","target":"OrdersModel"},{"kind":"calls","target":"Total"},{"kind":"calls","target":"Widget"}]}
{"kind":"route","name":"/Orders/orders","file":"Pages/Orders.CSHTML","line":1,"props":{"framework":"razorpages","language":"razor","method":"GET","type":"page"},"relations":[{"kind":"declares","target":"Pages"}]}
)");
}

// A Razor page is served at its folder path joined with its template; a
// bare @page is served there as it stands.
TEST(RazorView, PageRoutesAreTheirFolderPathJoinedWithTheTemplate) {
  struct Case {
    const char* path;
    const char* src;
    std::vector<std::string> want;
  };
  // For the first path the part behind "Pages/" is "Basket/Index", and dropping Index leaves
  // "/Basket". Templates that start with "/" or "~/" ignore the page path, the latter losing its
  // "~". With an area the name between "Areas/" and "/Pages/" is put in front, giving "/Identity"
  // and then "/Account/Login".
  const std::vector<Case> cases = {
      {"src/Web/Pages/Basket/Index.cshtml", "@page \"{handler?}\"\n", {"/Basket/{handler?}"}},
      {"Pages/Index.cshtml", "@page\n", {"/"}},
      {"Pages/Privacy.cshtml", "@page\n<p>x</p>\n", {"/Privacy"}},
      {"Pages/Order/Detail.cshtml", "@page \"{id:int}\"\n@page \"/orders/{id:int}\"\n@page \"~/o/{id}\"\n",
       {"/Order/Detail/{id:int}", "/orders/{id:int}", "/o/{id}"}},
      {"Areas/Identity/Pages/Account/Login.cshtml", "@page\n", {"/Identity/Account/Login"}},
      // Outside a Pages directory a template stands as written, and a bare
      // @page names no path.
      {"Views/Home/About.cshtml", "@page \"about\"\n@page\n", {"/about"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    // Routes keep the order of their directives in the source, so the lists compare without
    // sorting.
    for (const facts::Fact& f : razorFacts(c.src, c.path)) {
      if (f.kind == "route") got.push_back(f.name.str());
    }
    EXPECT_EQ(got, c.want) << c.path;
  }
}

TEST(RazorFiles, ImportsAndViewStartGiveNothingButLayoutDoes) {
  const std::string src = "@namespace Shop\n@using Shop.Models\n<Counter />";
  for (std::string_view path : {"_Imports.razor", "Pages/_Imports.razor", "Views/_ViewStart.cshtml",
                                "Views/_ViewImports.cshtml"}) {
    // These files are recognised by stem alone and return before the scan, so neither directory
    // nor content matters.
    EXPECT_THAT(razorFacts(src, path), IsEmpty()) << path;
  }
  FactVec layout = razorFacts(src, "Views/Shared/_Layout.cshtml");
  ASSERT_EQ(layout.size(), 1u);
  EXPECT_EQ(layout[0].kind, "file_ref");
}

// Unclosed openers by the hundred thousand, unclosed quotes and an unclosed
// code block: the scan ends (the benchmark measures how fast) and still
// reads what follows them.
TEST(RazorAdversarial, UnclosedOpenersStayPlainText) {
  std::string src = "@code {\n";
  // The text contains no ")", "}" or "]" at all, so no opener finds a closer and the code block
  // stays markup. One line is 29 bytes, which makes about 2.9 million in total, above the 2097152
  // asserted below.
  for (int i = 0; i < 100000; ++i) src += "<p>@( x @{ y ' @Items[ \"</p>\n";
  // The walk over the markup pays no attention to quotes outside an expression, so the unclosed
  // ones before this do not hide it.
  src += "@Tail.Name";
  ASSERT_GT(src.size(), 2u << 20);
  FactVec fs = razorFacts(src, "Big.razor");
  ASSERT_EQ(fs.size(), 1u);
  EXPECT_TRUE(fs[0].HasRelation("calls", "Tail"));
  EXPECT_TRUE(fs[0].HasRelation("calls", "Items"));
  EXPECT_FALSE(fs[0].HasRelation("calls", "x"));
}

}  // namespace
}  // namespace tarvo::dotnetextractor
