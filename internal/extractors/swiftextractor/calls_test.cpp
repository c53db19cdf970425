// The call walk and the body metrics it drives, and dependency injection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "internal/extractors/swiftextractor/testutil.h"

namespace tarvo::swiftextractor {
namespace {

using namespace testutil;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SwiftCalls, CallFormsGiveTheirRelations) {
  const FactVec facts = FileFacts(R"sw(class Feed {
  func load() {
    refresh()
    self.refresh()
    self.parent()
    helper()
    print("x")
    let r = Repository()
    let s = String("a")
    Cache.shared.clear()
    items.append(1)
    items.reload()
    values[0].touch()
    a <+> b
    _ = a + b
  }
  func refresh() {}
}
)sw");
  const facts::Fact& load = ExpectFact(facts, "symbol", "Core.Feed.load");
  EXPECT_THAT(Targets(load, "calls"), ElementsAre("Core.Feed.refresh", "Core.helper", "Cache", "reload", "touch", "<+>"));
  // Reached from a type: a guess only when the repository declares it.
  EXPECT_THAT(Targets(load, "chained_call_candidate"), ElementsAre("Cache.clear"));
  // Not declared in the type: only its extensions or supertypes may.
  EXPECT_THAT(Targets(load, "typed_call_candidate"), ElementsAre("Feed.parent"));
  EXPECT_THAT(Targets(load, "instantiates"), ElementsAre("Repository"));
}

TEST(SwiftCalls, AChainRootedInAnInitializerGivesNamesNotSourceText) {
  const FactVec facts = FileFacts(R"sw(struct Root {
  func body() {
    CountriesList()
      .modifier(RootViewAppearance())
      .modelContainer(container)
  }
  func start() { Loader(url: u).prepare().run() }
  func named() { Cache.shared.clear() }
  func generic() { Box<Int>.make().fill() }
}
)sw");
  const facts::Fact& body = ExpectFact(facts, "symbol", "Core.Root.body");
  EXPECT_THAT(Targets(body, "calls"), IsEmpty());
  EXPECT_THAT(Targets(body, "chained_call_candidate"), ElementsAre("CountriesList.modelContainer"));
  EXPECT_THAT(Targets(body, "typed_call_candidate"), ElementsAre("CountriesList.modifier"));
  EXPECT_THAT(Targets(body, "instantiates"), ElementsAre("CountriesList", "RootViewAppearance"));
  const facts::Fact& start = ExpectFact(facts, "symbol", "Core.Root.start");
  EXPECT_THAT(Targets(start, "chained_call_candidate"), ElementsAre("Loader.run"));
  EXPECT_THAT(Targets(start, "typed_call_candidate"), ElementsAre("Loader.prepare"));
  EXPECT_THAT(Targets(start, "instantiates"), ElementsAre("Loader"));
  const facts::Fact& named = ExpectFact(facts, "symbol", "Core.Root.named");
  EXPECT_THAT(Targets(named, "calls"), ElementsAre("Cache"));
  EXPECT_THAT(Targets(named, "chained_call_candidate"), ElementsAre("Cache.clear"));
  const facts::Fact& generic = ExpectFact(facts, "symbol", "Core.Root.generic");
  EXPECT_THAT(Targets(generic, "calls"), ElementsAre("Box"));
  EXPECT_THAT(Targets(generic, "chained_call_candidate"), ElementsAre("Box.fill"));
  EXPECT_THAT(Targets(generic, "typed_call_candidate"), ElementsAre("Box.make"));
}

// A member called on a value of a known type (a typed property, parameter
// or local, or a construction) is a call on that type.
TEST(SwiftCalls, CallsOnValuesOfKnownTypesNameTheType) {
  const FactVec facts = FileFacts(R"sw(class Poller {
  var timer: Timer?
  let formatter = DateFormatter()
  func stop(to url: URL, _ store: Store) {
    timer?.invalidate()
    self.timer?.fire()
    Data().write(to: url)
    formatter.format(1)
    store.save()
    let s = Session()
    s.close()
    other.flush()
  }
}
)sw");
  const facts::Fact& stop = ExpectFact(facts, "symbol", "Core.Poller.stop");
  EXPECT_THAT(Targets(stop, "typed_call_candidate"),
              ElementsAre("Timer.invalidate", "Timer.fire", "Data.write", "DateFormatter.format", "Store.save",
                          "Session.close"));
  EXPECT_THAT(Targets(stop, "calls"), ElementsAre("flush"));
}

// A body's own name for a value takes the type of the property of that
// name only where both say the same type; where they differ the name has
// no type, and the call names no target.
TEST(SwiftCalls, ABodysNameAndItsTypesPropertyOfTwoTypesHaveNone) {
  const FactVec facts = FileFacts(R"sw(class Poller {
  var timer: Timer?
  var clock: Clock
  let queue = Queue()
  func restart(_ timer: Timer, clock: Watch) {
    timer.fire()
    clock.tick()
    clock.now.start()
    queue.drain()
  }
  func stop() {
    clock.tick()
  }
}
)sw");
  EXPECT_THAT(Targets(ExpectFact(facts, "symbol", "Core.Poller.restart"), "typed_call_candidate"),
              ElementsAre("Timer.fire", "Queue.drain"));
  EXPECT_THAT(Targets(ExpectFact(facts, "symbol", "Core.Poller.restart"), "calls"), ::testing::IsEmpty());
  EXPECT_THAT(Targets(ExpectFact(facts, "symbol", "Core.Poller.stop"), "typed_call_candidate"),
              ElementsAre("Clock.tick"));
}

// What a call is made on decides whether a repository method of its name
// may be guessed: a chain from a library type, a literal or a name of a
// known type is typed or chained from that type, never a bare name.
TEST(SwiftCalls, ChainsFromLibraryTypesLiteralsAndTypedNamesAreNoBareCalls) {
  const FactVec facts = FileFacts(R"sw(struct Panel {
  @State private var isPresented = false
  let handler: (ServerEnvironment, Int) -> Int = { env, n in env.date() }
  func view() {
    Text("a").font(.body).foregroundColor(.secondary)
    isPresented.toggle()
    try? Data([1, 2]).write(to: url)
    "abc".capitalizedWords()
    Self.delegate.willSend()
  }
  func serve(environment: ServerEnvironment) {
    reload { (environment: LocalEnvironment) in environment.reset() }
    environment.date()
  }
}
)sw");
  const facts::Fact& view = ExpectFact(facts, "symbol", "Core.Panel.view");
  EXPECT_THAT(Targets(view, "calls"), ElementsAre("Self", "willSend"));
  EXPECT_THAT(Targets(view, "typed_call_candidate"),
              ElementsAre("Text.font", "Bool.toggle", "Data.write", "String.capitalizedWords"));
  EXPECT_THAT(Targets(view, "chained_call_candidate"), ElementsAre("Text.foregroundColor"));
  // A closure's parameter takes its type from the declared function type.
  EXPECT_THAT(Targets(ExpectFact(facts, "symbol", "Core.Panel"), "typed_call_candidate"),
              ElementsAre("ServerEnvironment.date"));
  // A name declared with two types is of a type all the same: no guess.
  const facts::Fact& serve = ExpectFact(facts, "symbol", "Core.Panel.serve");
  EXPECT_THAT(Targets(serve, "calls"), ElementsAre("Core.reload"));
  EXPECT_THAT(Targets(serve, "chained_call_candidate"), ElementsAre("?.reset", "?.date"));
}

TEST(SwiftCalls, FileLevelCodeIsOwnedByAFileRefThatSurvivesOnlyWithRelations) {
  const FactVec withCode = FileFacts("import Foundation\nfunc main() {}\nmain()\n");
  ASSERT_EQ(withCode.back().kind, "file_ref");
  EXPECT_EQ(withCode.back().name, "Core/Feed.swift");
  EXPECT_THAT(Targets(withCode.back(), "calls"), ElementsAre("Core.main"));
  EXPECT_EQ(Find(FileFacts("import Foundation\nclass A {}\n"), "file_ref", "Core/Feed.swift"), nullptr);
  EXPECT_EQ(Find(FileFacts("// a comment\nprint(1)\n"), "file_ref", "Core/Feed.swift"), nullptr);
}

TEST(SwiftMetrics, DecisionsLoopsAndBounds) {
  const FactVec facts = FileFacts(R"sw(func plain() { work() }
func branches(a: Bool, b: Bool) { if a && b { work() } }
func cases(x: Int) {
  switch x { case 1: work() case 2: work() case 3: work() default: work() }
}
func bounded() {
  [1, 2].forEach { step($0) }
  ITEMS.sorted().forEach { step($0) }
  for i in 0...10 { step(i) }
}
func unbounded(n: Int) {
  for i in 0..<n { while more() { step(i) } }
  items.forEach { $0.refresh() }
}
func closures() {
  while more() { fetch { done() } }
}
func f(x: Int) { f(x: x - 1); f(y: 1) }
func io() { URLSession.shared.dataTask(with: url) }
func reads() { let d = Data(contentsOf: url) }
)sw");
  const facts::Fact& plain = ExpectFact(facts, "symbol", "Core.plain");
  EXPECT_EQ(Int(plain, "cyclomatic"), 1);
  EXPECT_EQ(plain.Prop("loop_count"), nullptr);
  EXPECT_EQ(Int(ExpectFact(facts, "symbol", "Core.branches"), "cyclomatic"), 3);
  EXPECT_EQ(Int(ExpectFact(facts, "symbol", "Core.cases"), "cyclomatic"), 5);
  const facts::Fact& bounded = ExpectFact(facts, "symbol", "Core.bounded");
  EXPECT_EQ(Int(bounded, "loop_count"), 3);
  EXPECT_EQ(Int(bounded, "cyclomatic"), 4);
  EXPECT_EQ(bounded.Prop("loop_depth"), nullptr);
  EXPECT_THAT(Strings(bounded, "calls_in_loop"), IsEmpty());
  const facts::Fact& unbounded = ExpectFact(facts, "symbol", "Core.unbounded");
  EXPECT_EQ(Int(unbounded, "loop_depth"), 2);
  EXPECT_THAT(Strings(unbounded, "calls_in_loop"), ElementsAre("Core.more", "Core.step", "$0.refresh"));
  EXPECT_THAT(Strings(ExpectFact(facts, "symbol", "Core.closures"), "calls_in_loop"), ElementsAre("Core.more", "Core.fetch"));
  EXPECT_TRUE(Flag(ExpectFact(facts, "symbol", "Core.f"), "recursive_self"));
  EXPECT_TRUE(Flag(ExpectFact(facts, "symbol", "Core.io"), "io_direct"));
  EXPECT_TRUE(Flag(ExpectFact(facts, "symbol", "Core.reads"), "io_direct"));
  EXPECT_FALSE(Flag(plain, "io_direct"));
}

// A sum of thousands of terms parses thousands of levels deep; the call
// walk keeps its own stack.
TEST(SwiftMetrics, ADeepExpressionDoesNotOverflowTheStack) {
  std::string src = "func sum() -> Int { return f()";
  for (int i = 0; i < 20000; ++i) src += " + a";
  src += " }\n";
  const FactVec facts = FileFacts(src);
  EXPECT_THAT(Targets(ExpectFact(facts, "symbol", "Core.sum"), "calls"), ElementsAre("Core.f"));
}

TEST(SwiftInjection, WrappersAndInitParametersInjectAndViewsDependOnObservedObjects) {
  const FactVec facts = FileFacts(R"sw(struct ProfileView: View {
  @ObservedObject var model: ProfileModel
  @Injected var service: UserService
  @Injected var maybe: UserService?
  @Injected var list: [UserService]
  @Environment var text: String
  @StateObject var vm = Other()
}
class Loader {
  @ObservedObject var model: ProfileModel
  init(repo: Repository, count: Int) { setup() }
  init(other: Repository) {}
}
extension Loader {
  init(x: Thing) { work() }
}
)sw",
                                  true);
  const facts::Fact& view = ExpectFact(facts, "symbol", "Core.ProfileView");
  EXPECT_THAT(Targets(view, "injects"), ElementsAre("ProfileModel", "UserService"));
  EXPECT_THAT(Targets(view, "depends_on"), ElementsAre("ProfileModel"));
  const facts::Fact& loader = ExpectFact(facts, "symbol", "Core.Loader");
  EXPECT_THAT(Targets(loader, "injects"), ElementsAre("ProfileModel", "Repository"));
  EXPECT_THAT(Targets(loader, "depends_on"), IsEmpty());
  EXPECT_THAT(Targets(loader, "calls"), ElementsAre("Core.setup"));
}

}  // namespace
}  // namespace tarvo::swiftextractor
