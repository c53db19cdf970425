/*
 * Checks the three React Navigation recognisers against small inputs. Detection runs on throw-away
 * repositories whose package.json files sit at different depths. Screen extraction runs on TSX
 * text parsed in memory, through screensOf, and its facts are compared by name, line, properties
 * and relations. Link attachment first walks the source for its symbol facts, through linked, and
 * then reads the targets left on a named symbol through links.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/tsextractor/hooks.h"
#include "internal/extractors/tsextractor/testutil.h"
#include "internal/facts/testing.h"

namespace tarvo::tsextractor::react_navigation_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using testing::TempRepo;

constexpr std::string_view kNavDependency = R"({"dependencies": {"@react-navigation/native": "^6"}})";

TEST(ReactNavigationDetect, RootTypeScriptRootOrImmediateSubdirectory) {
  {
    TempRepo repo;
    repo.Write("package.json", R"({"devDependencies": {"@react-navigation/native": "^6"}})");
    EXPECT_TRUE(detectReactNavigation(repo.path()));
  }
  {
    TempRepo repo;  // the TypeScript root is apps/mobile
    // The tsconfig.json is what makes this package.json count: the next block puts the same
    // dependency at the same path without one and expects false.
    repo.Write("apps/mobile/tsconfig.json", "{}");
    repo.Write("apps/mobile/package.json", kNavDependency);
    EXPECT_TRUE(detectReactNavigation(repo.path()));
  }
  {
    TempRepo repo;  // only immediate subdirectories are tried
    repo.Write("package.json", R"({"dependencies": {"react": "18"}})");
    repo.Write("apps/mobile/package.json", kNavDependency);
    EXPECT_FALSE(detectReactNavigation(repo.path()));
  }
  {
    TempRepo repo;
    repo.Write("package.json", R"({"dependencies": {"react": "18"}})");
    // The match comes from mobile/ alone. The block after this one keeps node_modules/ and adds
    // .expo/, drops mobile/, and expects false.
    repo.Write("mobile/package.json", kNavDependency);
    repo.Write("node_modules/package.json", kNavDependency);
    EXPECT_TRUE(detectReactNavigation(repo.path()));
  }
  {
    TempRepo repo;
    repo.Write("package.json", R"({"dependencies": {"react": "18"}})");
    repo.Write("node_modules/package.json", kNavDependency);
    repo.Write(".expo/package.json", kNavDependency);
    EXPECT_FALSE(detectReactNavigation(repo.path()));
  }
  // A root that does not exist gives a plain false.
  EXPECT_FALSE(detectReactNavigation("/nonexistent/tarvo-react-navigation"));
}

// Holds the parse beside the facts read from it, so the tree and its source live as long as the
// screens a test inspects.
struct NavFile {
  testing::ParsedTS parsed;
  FactVec screens;
};

// Nothing is read from disk: file gives the facts their path, and its suffix tells the parser
// whether to expect TSX.
NavFile screensOf(std::string_view src, std::string_view file) {
  NavFile out{testing::ParseTS(src, file.ends_with(".tsx")), {}};
  out.screens = extractReactNavScreens(*out.parsed.kinds, out.parsed.root, out.parsed.source, file, nullptr);
  return out;
}

TEST(ReactNavScreens, ScreensBecomeRoutesHandledByImportedComponents) {
  const std::string src = R"(import { HomeScreen } from './screens/HomeScreen';
import Profile from './screens/Profile';
import { Lib } from 'some-lib';
const Stack = createNativeStackNavigator();
function Local() { return null; }
export default function App() {
  return (
    <Stack.Navigator>
      <Stack.Screen name="Home" component={HomeScreen} />
      <Stack.Screen name='Profile' component={ Profile } options={{ title: 'Me' }} />
      <Stack.Screen name="Local" component={Local} />
      <Stack.Screen name="Pkg" component={Lib} />
      <Stack.Screen name={ROUTES.home} component={HomeScreen} />
      <Stack.Group screenOptions={{ presentation: 'modal' }}>
        <Tabs.Screen name="Home" component={Profile} />
      </Stack.Group>
      <Stack.Group name="Modals" />
    </Stack.Navigator>
  );
}
)";
  const NavFile nav = screensOf(src, "src/App.tsx");
  ASSERT_EQ(nav.screens.size(), 5u);
  EXPECT_THAT(testing::NamesAndLines(nav.screens),
              ElementsAre(Pair("Home", 9), Pair("Profile", 10), Pair("Local", 11), Pair("Pkg", 12), Pair("Modals", 17)));
  const facts::Fact& home = nav.screens[0];
  EXPECT_EQ(home.kind, "route");
  EXPECT_EQ(home.file, "src/App.tsx");
  EXPECT_EQ(home.PropString("method"), "GET");
  EXPECT_EQ(home.PropString("type"), "page");
  EXPECT_EQ(home.PropString("router"), "screens");
  EXPECT_EQ(home.PropString("framework"), "react-navigation");
  EXPECT_EQ(home.PropString("nav_route_name"), "Home");
  // The target joins the directory of the imported module to the component's name:
  // './screens/HomeScreen' seen from src/App.tsx lies in src/screens, which gives
  // "src/screens.HomeScreen".
  EXPECT_THAT(home.Rels(), ElementsAre(facts::Relation{"handled_by", "src/screens.HomeScreen"}));
  EXPECT_THAT(nav.screens[1].Rels(), ElementsAre(facts::Relation{"handled_by", "src/screens.Profile"}));
  EXPECT_THAT(nav.screens[2].Rels(), IsEmpty());  // declared in the file, not imported
  EXPECT_THAT(nav.screens[3].Rels(), IsEmpty());  // a package's component
  EXPECT_THAT(nav.screens[4].Rels(), IsEmpty());
}

// On the first line the ">" of "=>" ends the attributes before name is reached, so "Hidden" is
// lost. On the second line name comes before the arrow and is read.
TEST(ReactNavScreens, AttributesEndAtTheFirstAngleBracket) {
  const std::string src =
      "<Stack.Screen options={() => ({})} name=\"Hidden\" />\n"
      "<Stack.Screen name=\"Seen\" listeners={() => ({})} />\n";
  EXPECT_THAT(testing::NamesAndLines(screensOf(src, "App.tsx").screens), ElementsAre(Pair("Seen", 2)));
  EXPECT_THAT(screensOf("const x = 1;\n", "App.tsx").screens, IsEmpty());
}

// The placeholder keeps a missing symbol apart from a symbol without links; with an empty list for
// both, the IsEmpty checks would pass on a misspelt name.
std::vector<std::string> links(const FactVec& facts, std::string_view name) {
  const facts::Fact* f = facts::testing::FindFact(facts, "symbol", name);
  return f ? facts::testing::Strings(*f, "nav_route_links") : std::vector<std::string>{"<no symbol>"};
}

// The walk has to come first, because the links are attached to symbol facts that it produced.
FactVec linked(std::string_view src, std::string_view file) {
  testing::WalkedTS w = testing::WalkTS(src, file);
  return attachReactNavLinks(*w.parsed.kinds, std::move(w.facts), w.parsed.root, w.parsed.source, file);
}

TEST(ReactNavLinks, NavigationTargetsLandOnTheirTopLevelDeclaration) {
  const std::string src = R"(export const HomeScreen = ({ navigation }) => {
  navigation.navigate('Profile');
  navigation.push("Details");
  navigation.navigate('Profile');
  router.push('/settings');
  navigation.navigate({ name: 'Object' });
  navigation.navigate('Root', { screen: 'Settings' });
  return null;
};
navigation.navigate('TopLevel');
class Settings {
  go() { this.props.navigation.replace('Login'); list.push('item'); }
}
function quiet() {}
const A = 1, B = () => nav.navigate('X');
)";
  const FactVec facts = linked(src, "src/screens/Home.tsx");
  // The list is sorted and free of duplicates: "Profile" is called twice and before "Details". The
  // object argument and router.push('/settings') add nothing, and a nested target gives its outer
  // name, "Root".
  EXPECT_THAT(links(facts, "src/screens.HomeScreen"), ElementsAre("Details", "Profile", "Root"));
  // The receiver need not be a navigation object, as list.push('item') counts too.
  EXPECT_THAT(links(facts, "src/screens.Settings"), ElementsAre("Login", "item"));
  EXPECT_THAT(links(facts, "src/screens.quiet"), IsEmpty());
  // The call sits in B, but both names share one declaration and the link goes to the first of
  // them.
  EXPECT_THAT(links(facts, "src/screens.A"), ElementsAre("X"));
  EXPECT_THAT(links(facts, "src/screens.B"), IsEmpty());
}

TEST(ReactNavLinks, RootFileSymbolsBeginWithTwoDots) {
  // A file at the root has the directory ".", and the dot that joins it to the name makes "..App".
  const FactVec facts = linked("export function App() { nav.navigate('Home'); }\n", "App.tsx");
  EXPECT_THAT(links(facts, "..App"), ElementsAre("Home"));
}

}  // namespace
}  // namespace tarvo::tsextractor::react_navigation_test
