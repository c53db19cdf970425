// The XAML scanner: the view's class, its controls, handler and binding
// references, the framework, and markup that is not well-formed.
#include "internal/extractors/dotnetextractor/xaml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/dotnetextractor/hooks.h"

namespace tarvo::dotnetextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Flattens each relation to "kind:target" in stored order, so that ElementsAre checks the order as
// well as the content: xamlFacts adds declares first, then instantiates, then calls.
std::vector<std::string> xamlTestRels(const facts::Fact& f) {
  std::vector<std::string> out;
  for (const facts::Relation& r : f.Rels()) out.push_back(std::string(r.kind) + ":" + std::string(r.target));
  return out;
}

// ctl and views use the two value prefixes that mark a code namespace, clr-namespace: and using:.
// Root_Panel holds an underscore and would pass as a handler name if scanXaml did not skip Name
// attributes before that check.
constexpr std::string_view kWpfWindow = R"(<Window x:Class="MyApp.Views.MainWindow"
    xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
    xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml"
    xmlns:ctl="clr-namespace:MyApp.Controls"
    xmlns:views="using:MyApp.Views"
    Loaded="Window_Loaded">
  <StackPanel x:Name="Root_Panel">
    <Button Click="SaveButton_Click" Command="{Binding SaveCommand}" Content="Save"/>
    <TextBlock Text="Online"/>
    <ctl:RatingBar Value="{Binding User.Address.City, Mode=TwoWay}"/>
    <views:MainWindow/>
    <local:NotDeclared/>
  </StackPanel>
</Window>
)";

// The calls come out sorted, not in markup order: Window_Loaded is met first, on the root, yet is
// listed last because scanXaml sorts and dedupes refs at the end.
TEST(XamlFacts, WindowWithClassIsPartialSymbolWithControlsAndReferences) {
  FactVec out = xamlFacts(kWpfWindow, "Views/MainWindow.xaml");
  ASSERT_EQ(out.size(), 1u);
  const facts::Fact& f = out[0];
  EXPECT_EQ(f.kind, "symbol");
  // The name joins the file's directory to the part of the class name behind its last dot; only
  // fqn keeps the full class name.
  EXPECT_EQ(f.name, "Views.MainWindow");
  EXPECT_EQ(f.file, "Views/MainWindow.xaml");
  // A fixed value set for a view with a class, not the position of the class attribute.
  EXPECT_EQ(f.line, 1);
  EXPECT_EQ(f.PropString("language"), "xaml");
  EXPECT_EQ(f.PropString("symbol_kind"), "class");
  EXPECT_TRUE(f.PropBool("xaml_view"));
  EXPECT_EQ(f.PropString("framework"), "xaml");
  EXPECT_TRUE(f.PropBool("exported"));
  EXPECT_TRUE(f.PropBool("partial"));
  EXPECT_EQ(f.PropString("fqn"), "MyApp.Views.MainWindow");
  EXPECT_EQ(f.PropString("namespace"), "MyApp.Views");
  // The class itself among the controls is no instantiation; an undeclared
  // prefix is no code namespace; x:Name, Content and Text="Online" name nothing.
  EXPECT_THAT(xamlTestRels(f), ElementsAre("declares:Views", "instantiates:RatingBar", "calls:Address", "calls:City",
                                           "calls:SaveButton_Click", "calls:SaveCommand", "calls:User",
                                           "calls:Window_Loaded"));
}

TEST(XamlFacts, ClassNamesAndNamespaces) {
  struct Case {
    std::string path, cls, name, ns;  // ns "" when the prop is absent
  };
  // The name is directory, dot, simple class name. App.axaml has no directory part and csDirOf
  // gives ".", hence "." + "." + "App" = "..App". For ".Odd" the last dot is at index 0, so the
  // simple name is "Odd" and the dot > 0 test leaves the namespace out.
  for (const Case& c : {
           Case{"Views/MainWindow.xaml", "MyApp.Views.MainWindow", "Views.MainWindow", "MyApp.Views"},
           Case{"App.axaml", "App", "..App", ""},
           Case{"a/b/Odd.xaml", ".Odd", "a/b.Odd", ""},  // a leading dot is no namespace
       }) {
    std::string src = "<UserControl xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\" x:Class=\"" + c.cls +
                      "\"/>";
    FactVec out = xamlFacts(src, c.path);
    ASSERT_EQ(out.size(), 1u) << c.cls;
    EXPECT_EQ(out[0].name, c.name);
    EXPECT_EQ(out[0].PropString("fqn"), c.cls);
    // PropString gives "" for an absent prop too, so only the pointer tells an absent namespace
    // from one stored empty.
    EXPECT_EQ(out[0].Prop("namespace") != nullptr, !c.ns.empty()) << c.cls;
    EXPECT_EQ(out[0].PropString("namespace"), c.ns);
    EXPECT_THAT(xamlTestRels(out[0]), ElementsAre("declares:" + csDirOf(c.path)));
  }
}

// Here x is bound to urn:other, so className stays empty and xamlFacts takes its file_ref branch.
// That branch merges controls and refs into one sorted list of calls, which is why MoneyConverter,
// an element, is not an instantiates relation.
TEST(XamlFacts, WithoutClassFileRefOrNothing) {
  // A Class under another namespace is not the view's class.
  FactVec out = xamlFacts(R"(<ResourceDictionary xmlns:x="urn:other" x:Class="My.Dict"
      xmlns:conv="clr-namespace:MyApp.Converters">
    <conv:MoneyConverter x:Key="Money"/>
    <Style TargetType="Button"><Setter Property="Command" Value="{Binding Path=Reload}"/></Style>
  </ResourceDictionary>)",
                             "Themes/Dict.xaml");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, "file_ref");
  EXPECT_EQ(out[0].name, "Themes/Dict.xaml");
  EXPECT_EQ(out[0].file, "Themes/Dict.xaml");
  // The file_ref branch sets no line, so the field keeps its default.
  EXPECT_EQ(out[0].line, 0);
  EXPECT_EQ(out[0].PropString("language"), "xaml");
  EXPECT_EQ(out[0].PropString("framework"), "xaml");
  EXPECT_THAT(xamlTestRels(out[0]), ElementsAre("calls:MoneyConverter", "calls:Reload"));

  // With no class, no control and no reference there is nothing to report, and the result is empty
  // rather than a bare file_ref.
  for (std::string_view src : {
           std::string_view(R"(<ResourceDictionary xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation">
             <SolidColorBrush x:Key="Accent" Color="Red"/></ResourceDictionary>)"),
           std::string_view(""),
           std::string_view("not xml at all"),
       }) {
    EXPECT_THAT(xamlFacts(src, "Theme.xaml"), IsEmpty()) << src;
  }
}

TEST(XamlScan, FrameworkFromNamespaceDeclarations) {
  struct Case {
    std::string decl, want;
  };
  for (const Case& c : {
           Case{"xmlns=\"https://github.com/avaloniaui\"", "avalonia"},
           Case{"xmlns:a=\"https://github.com/avaloniaui\"", "avalonia"},
           Case{"xmlns=\"http://schemas.microsoft.com/dotnet/2021/maui\"", "maui"},
           // The Avalonia location wins within one declaration.
           Case{"xmlns=\"https://github.com/avaloniaui/dotnet/2021/maui\"", "avalonia"},
           Case{"xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\"", "xaml"},
           // Only declarations count, not other attributes.
           Case{"Tag=\"https://github.com/avaloniaui\"", "xaml"},
       }) {
    EXPECT_EQ(scanXaml("<Root " + c.decl + "/>", "v.axaml").framework, c.want) << c.decl;
  }
}

TEST(XamlScan, AttributeReferences) {
  struct Case {
    std::string attr;
    std::vector<std::string> refs;
  };
  // A plain value must pass two tests: an event attribute or a handler-like value, and then a bare
  // identifier. "Save_Done now" passes the first by its underscore and fails the second by its
  // blank. Name, Key and Uid are skipped by local name, with or without a prefix.
  for (const Case& c : std::vector<Case>{
           {"Click=\"Save\"", {"Save"}},  // an event name takes any identifier
           {"Tapped=\"if\"", {}},         // but no keyword
           {"Text=\"Online\"", {}},       // no capital behind On
           {"Text=\"OnSave\"", {"OnSave"}},
           {"Text=\"Save_Done\"", {"Save_Done"}},
           {"Text=\"Save_Done now\"", {}},  // not a bare identifier
           {"Click=\" Save\"", {}},         // the untrimmed value counts
           {"x:Name=\"Save_Button\"", {}},
           {"Key=\"On_Key\"", {}},
           {"x:Uid=\"On_Uid\"", {}},
           {"Command=\"  {Binding SaveCommand}\"", {"SaveCommand"}},
       }) {
    EXPECT_EQ(scanXaml("<Button xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\" " + c.attr + "/>", "v.xaml")
                  .refs,
              c.refs)
        << c.attr;
  }
}

// A handler-like value has an underscore anywhere, or "On" followed by an ASCII capital. "OnX" is
// the shortest of the second form; the length check keeps "On" from being read past its end.
TEST(XamlScan, LooksLikeHandlerAndBareIdentifier) {
  EXPECT_TRUE(xamlLooksLikeHandler("a_b"));
  EXPECT_TRUE(xamlLooksLikeHandler("OnX"));
  EXPECT_FALSE(xamlLooksLikeHandler("On"));
  EXPECT_FALSE(xamlLooksLikeHandler("Online"));
  EXPECT_FALSE(xamlLooksLikeHandler("onSave"));

  EXPECT_TRUE(xamlIsBareIdentifier("_x1"));
  EXPECT_FALSE(xamlIsBareIdentifier(""));
  EXPECT_FALSE(xamlIsBareIdentifier("1x"));
  EXPECT_FALSE(xamlIsBareIdentifier("a-b"));
  EXPECT_FALSE(xamlIsBareIdentifier("Task"));  // a common word
  EXPECT_FALSE(xamlIsBareIdentifier("caf\xc3\xa9"));
}

TEST(XamlScan, MarkupExtensionPaths) {
  struct Case {
    std::string value;
    std::vector<std::string> refs;  // in the order found
  };
  // In "{Binding {Binding A, B}, C}" the outer arguments start at brace count 1. The comma behind
  // A has count 2 and the one before C has count 1, so the outer list splits only at the latter. A
  // skipped key drops its whole value, nested extension included, so Source={StaticResource Vm}
  // yields no Vm.
  for (const Case& c : std::vector<Case>{
           {"{Binding User.Address.City}", {"User", "Address", "City"}},
           {"{Binding Items[0].Name}", {"Items", "Name"}},
           {"{Binding Mode=TwoWay, ElementName=root}", {}},
           {"{Binding Path=Total, Converter={StaticResource MoneyConverter}}", {"Total", "MoneyConverter"}},
           {"{Binding Source={StaticResource Vm}, Path=Name, x:DataType=vm:Main}", {"Name"}},
           {"{Binding Path=(Grid.Row)}", {"Grid", "Row"}},
           {"{Binding Command={Binding Path={Binding Deep}}}", {"Deep"}},
           {"{Binding Path=Static}", {}},  // an extension name is no reference
           {"{Binding value}", {}},        // nor a keyword
           {"{Binding}", {}},
           {"{x:Null}", {}},
           {"  {Binding Total }  ", {"Total"}},
           {"{Binding A, , B}", {"A", "B"}},
           {"{Binding A", {"A"}},           // no closing brace
           {"{Binding {Binding A, B}, C}", {"A", "B", "C"}},
           {"{Binding {x:Foo}, C}", {"C"}},  // a comma inside braces does not split
           {"Binding A", {}},
       }) {
    // Called directly, the harvest only appends; sorting and deduping belong to scanXaml, so the
    // order found can be checked here.
    xamlDoc doc;
    xamlHarvestMarkupExtension(doc, c.value);
    EXPECT_EQ(doc.refs, c.refs) << c.value;
  }
}

// The work list lives on the heap, so 200000 levels need no call frames. Each level splits at its
// own single comma into A and the next extension.
TEST(XamlScan, DeeplyNestedExtensionsNeedNoStack) {
  constexpr int depth = 200000;
  std::string value;
  for (int i = 0; i < depth; ++i) value += "{B A, ";
  value += "Z";
  for (int i = 0; i < depth; ++i) value += "}";
  xamlDoc doc;
  xamlHarvestMarkupExtension(doc, value);
  // One A per level plus the innermost Z. Arguments are pushed last to first and so read in order,
  // which puts Z at the end.
  ASSERT_EQ(doc.refs.size(), static_cast<size_t>(depth) + 1);
  EXPECT_EQ(doc.refs.back(), "Z");

  // Without closing braces no level has a brace to strip, and each passes the rest of the value on
  // as its one argument until Q is left.
  std::string unclosed;
  for (int i = 0; i < depth; ++i) unclosed += "{B ";
  unclosed += "Q";
  xamlDoc open;
  xamlHarvestMarkupExtension(open, unclosed);
  EXPECT_THAT(open.refs, ElementsAre("Q"));
}

// scanXaml reads an element's attributes before it tests the element's own namespace, so c:Shell
// counts. The set of code namespaces is never reduced; it is the reader's resolving of prefixes
// that keeps d:Outside out.
TEST(XamlScan, CodeNamespacesApplyFromTheirDeclaration) {
  xamlDoc doc = scanXaml(R"(<c:Shell xmlns:c="clr-namespace:App">
    <c:Card/><c:Card/><d:Later/>
    <Grid xmlns:d="using:App.Parts"><d:Chip/></Grid>
    <d:Outside/>
  </c:Shell>)",
                         "v.xaml");
  // The root's own declaration covers the root; a prefix bound on an element
  // no longer resolves after it, nor before it.
  EXPECT_THAT(doc.controls, ElementsAre("Card", "Chip", "Shell"));
}

TEST(XamlScan, MalformedMarkupKeepsWhatCameBefore) {
  struct Case {
    std::string name, tail;
  };
  for (const Case& c : std::vector<Case>{
           {"html entity", "<TextBlock Text=\"a&nbsp;b\" Click=\"After_Click\"/>"},
           {"unquoted attribute", "<TextBlock Click=After_Click/>"},
           {"unclosed tag", "<TextBlock Click=\"After_Click\""},
       }) {
    // The class and Before_Click are read ahead of the faulty tail. Never_Click stands behind it
    // in valid markup and shows that the reader does not resume after an error.
    std::string src =
        "<Window xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\" x:Class=\"A.Main\">\n"
        "<Button Click=\"Before_Click\"/>\n" +
        c.tail + "\n<Button Click=\"Never_Click\"/></Window>";
    xamlDoc doc = scanXaml(src, "Main.xaml");
    EXPECT_EQ(doc.className, "A.Main") << c.name;
    EXPECT_THAT(doc.refs, ElementsAre("Before_Click")) << c.name;
  }

  // An entity declaration ends the read before anything is expanded.
  xamlDoc dtd = scanXaml(R"(<!DOCTYPE w [<!ENTITY e "Boom_Click">]><Window Click="&e;"/>)", "e.xaml");
  // If the entity were expanded, Click would hold Boom_Click, a valid handler name, and it would
  // appear among the refs.
  EXPECT_THAT(dtd.refs, IsEmpty());
  EXPECT_THAT(xamlFacts(R"(<!DOCTYPE w [<!ENTITY e "Boom_Click">]><Window Click="&e;"/>)", "e.xaml"), IsEmpty());
}

}  // namespace
}  // namespace tarvo::dotnetextractor
