// The declaration walk: symbol names, kinds and props, extensions, imports,
// conditional members and the signature of a type.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "internal/extractors/swiftextractor/testutil.h"
#include "internal/extractors/tsutil/nesting.h"

namespace tarvo::swiftextractor {
namespace {

using namespace testutil;
using ::testing::ElementsAre;

// One source declares each sort of symbol once, so a lost or misnamed declaration shows up by
// name. Every expected symbol name starts with "Core", and nested types add their own name, as in
// "Core.App.Feed.load".
TEST(SwiftDecls, TypesFunctionsPropertiesAndAliasesBecomeSymbols) {
  const FactVec facts = FileFacts(R"sw(import Foundation
@testable import Kit
public final class App: Base, Codable {
  struct Feed {
    func load() async throws -> Int { return 1 }
    func again() rethrows {}
  }
  private(set) var count: Int = 0
  fileprivate let secret = 1
  override func viewDidLoad() {}
  func f(a: Int) {}
  func f(b: Int) {}
}
enum Mode { case a, b }
actor Store {}
protocol Loading: AnyObject { func load() }
typealias Handler = Repository
let _ = 1
)sw");
  // The match is exact, so it also shows that "@testable import Kit" adds no dependency.
  EXPECT_THAT(NamesOf(facts, "dependency"), ElementsAre("Core -> Foundation"));
  const facts::Fact& app = ExpectFact(facts, "symbol", "Core.App");
  EXPECT_EQ(app.PropString("symbol_kind"), "class");
  EXPECT_TRUE(Flag(app, "final"));
  EXPECT_THAT(Targets(app, "declares"), ElementsAre("Core"));
  // The superclass and the protocol come out alike, in source order: the syntax of an inheritance
  // clause does not tell them apart.
  EXPECT_THAT(Targets(app, "implements"), ElementsAre("Base", "Codable"));
  const facts::Fact& load = ExpectFact(facts, "symbol", "Core.App.Feed.load");
  EXPECT_EQ(load.PropString("symbol_kind"), "method");
  // The receiver is the path of enclosing types without the leading "Core.", unlike the symbol
  // name.
  EXPECT_EQ(load.PropString("receiver"), "App.Feed");
  EXPECT_TRUE(Flag(load, "async"));
  EXPECT_TRUE(Flag(load, "throws"));
  // "rethrows" contains the text "throws", so a plain substring search would set this flag
  // wrongly.
  EXPECT_FALSE(Flag(ExpectFact(facts, "symbol", "Core.App.Feed.again"), "throws"));
  EXPECT_EQ(ExpectFact(facts, "symbol", "Core.App.Feed").PropString("symbol_kind"), "struct");
  // "private(set)" narrows only the setter: the property can still be read from outside and counts
  // as exported, while "fileprivate" on the next property hides it whole.
  EXPECT_TRUE(Flag(ExpectFact(facts, "symbol", "Core.App.count"), "exported"));
  EXPECT_EQ(ExpectFact(facts, "symbol", "Core.App.count").PropString("symbol_kind"), "variable");
  EXPECT_FALSE(Flag(ExpectFact(facts, "symbol", "Core.App.secret"), "exported"));
  EXPECT_EQ(ExpectFact(facts, "symbol", "Core.App.secret").PropString("symbol_kind"), "constant");
  EXPECT_TRUE(Flag(ExpectFact(facts, "symbol", "Core.App.viewDidLoad"), "override"));
  // f(a:) and f(b:) share one symbol name, since argument labels are no part of it. Both facts
  // must survive, so they are counted by hand: each match adds 1, which gives 2.
  int overloads = 0;
  for (const facts::Fact& f : facts) overloads += f.name == "Core.App.f";
  EXPECT_EQ(overloads, 2);
  EXPECT_TRUE(Flag(ExpectFact(facts, "symbol", "Core.Mode"), "enum"));
  // An actor is told apart by its "concurrency" property, as an enum is by its "enum" flag above.
  EXPECT_EQ(ExpectFact(facts, "symbol", "Core.Store").PropString("concurrency"), "actor");
  const facts::Fact& proto = ExpectFact(facts, "symbol", "Core.Loading");
  EXPECT_EQ(proto.PropString("symbol_kind"), "interface");
  // What a protocol inherits is reported under the same relation as what a class adopts.
  EXPECT_THAT(Targets(proto, "implements"), ElementsAre("AnyObject"));
  EXPECT_EQ(Find(facts, "symbol", "Core.Loading.load"), nullptr) << "a protocol body is not walked";
  const facts::Fact& alias = ExpectFact(facts, "symbol", "Core.Handler");
  EXPECT_EQ(alias.PropString("symbol_kind"), "type");
  // The alias points at the type on its right-hand side, so a reader can follow Handler to
  // Repository.
  EXPECT_THAT(Targets(alias, "instantiates"), ElementsAre("Repository"));
  // "let _ = 1" binds no name, so there is nothing to make a symbol of.
  EXPECT_EQ(Find(facts, "symbol", "Core._"), nullptr);
}

// An extension has a symbol of its own for each protocol it adopts, named "Type+Protocol", and its
// members are named after the type alone.
TEST(SwiftDecls, ExtensionsAdoptingProtocolsNameTheirMembersAfterTheType) {
  const FactVec facts = FileFacts(R"sw(extension Feed: A, B {
  func f() {}
}
extension Feed {
  func refresh() {}
  deinit {}
  subscript(i: Int) -> Int { work(); return i }
}
)sw");
  // The exact list also covers what must be absent: the second extension adopts nothing and gets
  // no symbol itself, and neither "deinit" nor "subscript" becomes one, although the subscript has
  // a body with a call.
  EXPECT_THAT(NamesOf(facts, "symbol"), ElementsAre("Core.Feed+A", "Core.Feed+B", "Core.Feed.f", "Core.Feed.refresh"));
  const facts::Fact& a = ExpectFact(facts, "symbol", "Core.Feed+A");
  EXPECT_EQ(a.PropString("symbol_kind"), "extension");
  EXPECT_TRUE(Flag(a, "exported"));
  EXPECT_THAT(Targets(a, "implements"), ElementsAre("A"));
  // The member belongs to Feed, not to "Feed+A" or "Feed+B", so it appears once however many
  // protocols the extension adopts.
  EXPECT_EQ(ExpectFact(facts, "symbol", "Core.Feed.f").PropString("receiver"), "Feed");
}

// An extension of a nested type names its members after the nested type; a
// module the file imports is no part of the name.
TEST(SwiftDecls, ExtensionsOfNestedTypesNameTheNestedType) {
  const FactVec facts = FileFacts(R"sw(import Foundation
struct Repository {
  struct API {}
}
extension Repository.API: APICall {
  var path: String { "/repos" }
  func request() {}
}
extension Foundation.URL {
  func pretty() {}
}
extension Swift.Array where Element == Int {
  func total() {}
}
)sw");
  // "Foundation.URL" loses its first part because the file imports Foundation, and "Swift.Array"
  // loses "Swift" without an import. Repository is a type of the file, so "Repository.API" keeps
  // both parts. The "where" clause leaves no trace in the name.
  EXPECT_THAT(NamesOf(facts, "symbol"),
              ElementsAre("Core.Repository", "Core.Repository.API", "Core.Repository.API+APICall",
                          "Core.Repository.API.path", "Core.Repository.API.request", "Core.URL.pretty",
                          "Core.Array.total"));
  EXPECT_EQ(ExpectFact(facts, "symbol", "Core.Repository.API.request").PropString("receiver"), "Repository.API");
}

// A directive inside a type body breaks the grammar's parse: its lines are
// blanked, so the members stay in their type, and those inside the open
// "#if" are conditional.
TEST(SwiftDecls, DirectivesInsideATypeKeepItsMembersAndMarkThemConditional) {
  // The source has one "#if" pair inside the type, one at file level, and then an "#endif" with
  // nothing open, which must not upset the declaration after it.
  const std::string src = R"sw(struct Settings {
  var name = ""
  #if DEBUG
  func debugDump() { log() }
  #else
  func release() {}
  #endif
  func after() { save() }
}
#if os(iOS)
import UIKit
class Phone {}
#endif
#endif
func last() {}
)sw";
  const FactVec facts = FileFacts(src);
  EXPECT_THAT(NamesOf(facts, "symbol"), ElementsAre("Core.Settings", "Core.Settings.name", "Core.Settings.debugDump",
                                                    "Core.Settings.release", "Core.Settings.after", "Core.Phone",
                                                    "Core.last"));
  // The type starts before its inner "#if" opens, so it is unconditional itself even though some
  // of its members are not.
  EXPECT_FALSE(Flag(ExpectFact(facts, "symbol", "Core.Settings"), "conditional"));
  EXPECT_FALSE(Flag(ExpectFact(facts, "symbol", "Core.Settings.name"), "conditional"));
  EXPECT_TRUE(Flag(ExpectFact(facts, "symbol", "Core.Settings.debugDump"), "conditional"));
  // "#else" keeps the range open rather than closing it, so the members of both branches are
  // conditional.
  EXPECT_TRUE(Flag(ExpectFact(facts, "symbol", "Core.Settings.release"), "conditional"));
  EXPECT_FALSE(Flag(ExpectFact(facts, "symbol", "Core.Settings.after"), "conditional"));
  // The body of a member after the blanked lines is still read, so its call is found.
  EXPECT_THAT(Targets(ExpectFact(facts, "symbol", "Core.Settings.after"), "calls"), ElementsAre("Core.save"));
  EXPECT_TRUE(Flag(ExpectFact(facts, "symbol", "Core.Phone"), "conditional"));
  // The import sits inside "#if os(iOS)" just as Phone does, but the flag is expected on symbols
  // only, not on the dependency.
  EXPECT_FALSE(Flag(ExpectFact(facts, "dependency", "Core -> UIKit"), "conditional"));
  EXPECT_FALSE(Flag(ExpectFact(facts, "symbol", "Core.last"), "conditional")) << "a stray #endif closes nothing";
  // Blanking writes spaces over a directive and keeps its line break. Counting the five directive
  // lines, "func last" is still the fifteenth line of the source.
  EXPECT_EQ(ExpectFact(facts, "symbol", "Core.last").line, 15) << "lines stay those of the file";
}

// A macro written as a default value makes the grammar read a macro call or
// a directive that swallows the rest of the type: the file is read again
// without its "#", and the later members stay the type's.
TEST(SwiftDecls, AMacroAsADefaultValueKeepsTheFunctionAndTheTypesLaterMembers) {
  // "#sourceLocation" is also the spelling of a Swift directive, while the other two are not, so
  // the loop covers more than one way of misreading the "#".
  for (const char* macro : {"#_sourceLocation", "#sourceLocation", "#fileID"}) {
    SCOPED_TRACE(macro);
    const FactVec facts = FileFacts(std::string("struct Feed {\n  func verify(at loc: SourceLocation = ") + macro +
                                    ", _ x: Int = 1) {\n    check()\n  }\n  func later() {}\n}\n");
    // "later" stands after the function with the macro, so its full name shows that the type was
    // not closed early.
    EXPECT_THAT(NamesOf(facts, "symbol"), ElementsAre("Core.Feed", "Core.Feed.verify", "Core.Feed.later"));
  }
}

// A loop over a tried and awaited sequence, in a reducer followed by a
// preview: the grammar made the loop's body a trailing closure, and the
// error recovery then took every declaration of the file.
TEST(SwiftDecls, ALoopOverATriedAwaitedSequenceKeepsTheFile) {
  // All three forms of "try" are spliced in before "await", as each could be parsed in its own
  // way.
  for (const char* tried : {"try", "try?", "try!"}) {
    SCOPED_TRACE(tried);
    // The raw string is closed and reopened around the keyword, so the loop line reads "for await
    // message in try await socket.receive() {".
    const FactVec facts = FileFacts(std::string(R"sw(@Reducer
struct Feed {
  struct State { var items: [String] = [] }

  var body: some ReducerOf<Self> {
    Reduce { state, action in
      switch action {
      case .start:
        return .run { send in
          for await message in )sw") + tried + R"sw( await socket.receive() {
            await send(.received(message))
          }
        }
      case let .received(message):
        if case .string(let s) = message {
          state.items.append(s)
        }
        return .none
      }
    }
  }

  func reset() {}
}

struct FeedView: View {
  var body: some View { Text("feed") }
}

#Preview {
  FeedView()
}
)sw");
    // The list reaches from the reducer before the loop to the view after it. Names bound in
    // closures, such as "send" and "message", are not symbols, and "#Preview" adds none.
    EXPECT_THAT(NamesOf(facts, "symbol"), ElementsAre("Core.Feed", "Core.Feed.State", "Core.Feed.State.items",
                                                      "Core.Feed.body", "Core.Feed.reset", "Core.FeedView",
                                                      "Core.FeedView.body"));
  }
}

// Backticks only quote a name, so they must vanish in types, members, aliases, extensions and
// calls alike, or the same thing would go by two names.
TEST(SwiftDecls, RawIdentifiersAreNamedWithoutTheirBackticks) {
  const FactVec facts = FileFacts(R"sw(import Testing

struct Config {
  var `default`: Int = 0
  func `default`() -> Int { 1 }
  func helper() {}
}

class `Type`: Equatable {
  typealias `Alias` = Int
}

extension `Type`: CustomStringConvertible {
  var description: String { "t" }
}

@Suite struct ConfigTests {
  @Test func `reads a value`() {
    let c = Config()
    _ = c.`default`()
    `helper`()
  }
  @Test func `install fails (not a crash)`() {}
  func helper() {}
}
)sw");
  // "Core.Config.default" is there twice, once for the property and once for the function. Spaces
  // and parentheses inside a raw name are kept as written, and the local "c" is no symbol.
  EXPECT_THAT(NamesOf(facts, "symbol"),
              ElementsAre("Core.Config", "Core.Config.default", "Core.Config.default", "Core.Config.helper", "Core.Type",
                          "Core.Type.Alias", "Core.Type+CustomStringConvertible", "Core.Type.description",
                          "Core.ConfigTests", "Core.ConfigTests.reads a value",
                          "Core.ConfigTests.install fails (not a crash)", "Core.ConfigTests.helper"));
  // Calls name the member as it is declared, the backticks being quoting.
  const facts::Fact& reads = ExpectFact(facts, "symbol", "Core.ConfigTests.reads a value");
  // Config has a "helper" too, but a bare call resolves to the caller's own type.
  EXPECT_THAT(Targets(reads, "calls"), ElementsAre("Core.ConfigTests.helper"));
  // "c" is initialised with "Config()", which gives its type, so the call through it names
  // "Config.default".
  EXPECT_THAT(Targets(reads, "typed_call_candidate"), ElementsAre("Config.default"));
}

// The signature text is capped to keep it short, whereas the list of published properties must
// stay complete. Twenty properties exceed the cap by five.
TEST(SwiftDecls, SignatureKeepsFifteenHeadersAndEveryPublishedProperty) {
  std::string src = "class Model: ObservableObject {\n";
  for (int i = 0; i < 20; ++i) src += "  @Published var p" + std::to_string(i) + ": Int = 0\n";
  src += "}\n";
  const FactVec facts = FileFacts(src);
  const facts::Fact& model = ExpectFact(facts, "symbol", "Core.Model");
  const std::string sig(model.PropString("signature").view());
  // Fifteen headers joined by line breaks have fourteen breaks between them and none at the end.
  EXPECT_EQ(std::count(sig.begin(), sig.end(), '\n'), 14);
  // A header runs up to the first brace. These properties have no brace, so the attribute and the
  // initial value stay in the text.
  EXPECT_TRUE(sig.starts_with("@Published var p0: Int = 0\n"));
  EXPECT_TRUE(Flag(model, "reactive"));
  // The last header in the text is that of p14, so p18 and p19 can only come from a list that goes
  // on past the cap.
  EXPECT_TRUE(model.PropString("published_properties").view().ends_with(",p18,p19"));
}

// The second argument of FileFacts switches the iOS classification on. Each declaration gives a
// different clue: an attribute, an inherited type or the type's own name.
TEST(SwiftDecls, IOSProjectsClassifyTheirTypes) {
  const FactVec facts = FileFacts(R"sw(@main struct MyApp: App {}
struct HomeView: View, Equatable {}
final class ProfileViewModel: ObservableObject {}
@Observable class Cart {}
class LoginViewController: UIViewController {}
class AppCoordinator: NSObject {}
class Helper: NSObject {}
protocol UserRepository {}
)sw",
                                  true);
  // Both properties are joined by a slash so that one comparison checks the pair. A missing one
  // leaves its side empty, as in "/foundation" or "repository/".
  auto props = [&](std::string_view name) {
    const facts::Fact& f = ExpectFact(facts, "symbol", name);
    return std::string(f.PropString("ios_component").view()) + "/" + std::string(f.PropString("framework").view());
  };
  EXPECT_EQ(props("Core.MyApp"), "swiftui_app/swiftui");
  EXPECT_EQ(props("Core.HomeView"), "swiftui_view/swiftui");
  EXPECT_EQ(props("Core.ProfileViewModel"), "viewmodel/combine");
  // Nothing in the name Cart hints at a view model: the "@Observable" attribute alone decides.
  EXPECT_EQ(props("Core.Cart"), "viewmodel/observation");
  EXPECT_EQ(props("Core.LoginViewController"), "viewcontroller/uikit");
  // AppCoordinator and Helper both inherit from NSObject, so the differing component comes from
  // the name.
  EXPECT_EQ(props("Core.AppCoordinator"), "coordinator/foundation");
  EXPECT_EQ(props("Core.Helper"), "/foundation");
  EXPECT_EQ(props("Core.UserRepository"), "repository/");
  // The property must be absent, not merely empty, when the switch is left off.
  EXPECT_EQ(FileFacts("struct HomeView: View {}").front().Prop("ios_component"), nullptr) << "not an iOS project";
}

// Types nested ten thousand deep are walked from an explicit stack.
TEST(SwiftDecls, DeeplyNestedTypesDoNotOverflowTheStack) {
  // Nested past the depth a run reads: the walk itself is what is tested.
  const tsutil::ScopedNestingLimit unlimited(UINT32_MAX);
  // The text is ten thousand opening lines, one function in the innermost type, and as many
  // closing braces.
  std::string src;
  for (int i = 0; i < 10000; ++i) src += "struct S {\n";
  src += "func f() { g() }\n";
  for (int i = 0; i < 10000; ++i) src += "}\n";
  const FactVec facts = FileFacts(src);
  // Ten thousand structs and the one function make 10001 symbols.
  EXPECT_EQ(NamesOf(facts, "symbol").size(), 10001u);
  // The innermost name is "Core.", then "S." ten thousand times, then "f": 5 + 20000 + 1 = 20006
  // characters. The full length shows that no level was dropped.
  EXPECT_EQ(NamesOf(facts, "symbol").back().size(), std::string("Core.").size() + 10000 * 2 + 1);
}

}  // namespace
}  // namespace tarvo::swiftextractor
