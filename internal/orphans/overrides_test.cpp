/*
 * Tests how dead-code detection treats members that are called through a supertype, from two
 * sides. The Detect tests write small sets of symbol facts by hand, pass them through Listed and
 * compare the names that come back with those each case expects. The OverrideTables test skips
 * detection and puts questions straight to the lookup predicates. Facts start in Decl, and the
 * other helpers each take a fact by value, add one property and return it, so calls nest inside a
 * table row. No state is shared between tests.
 */
#include "internal/orphans/overrides.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/facts/store.h"
#include "internal/orphans/orphans.h"
#include "internal/orphans/testutil.h"

namespace tarvo::orphans {
namespace {

using testing::Listed;
using ::testing::UnorderedElementsAreArray;
using testing::Rels;

// Ties a member to its type by name alone: no relation here links the two, so a method's name must
// repeat its type's full name and add the language's separator, as in app.Screen.onCreate,
// Cents#to_s or Http\Page::staleRender. The rels hold pairs of relation and target, such as
// implements and Activity; leaving them out gives a symbol with no supertype.
facts::Fact Decl(const char* name, const char* kind, const char* language, Rels rels = {}) {
  // Every symbol gets the same path, whose extension belongs to no language in the tables. The
  // language property set next is what tells the symbols apart, and it lets one case mix Java, C#,
  // Go and others.
  facts::Fact f = testing::Sym(name, kind, "src/a.x", rels);
  f.SetProp("language", language);
  return f;
}

// Stands for a member visible outside its type. Rows leave a symbol unwrapped where it has to
// count as not visible, which decides cases where an outside interface protects visible members
// alone.
facts::Fact Exported(facts::Fact f) {
  f.SetProp("exported", true);
  return f;
}

// Stands for the marker a language writes as a modifier or that a trait impl implies. A marker
// written as an annotation goes through WithAnnotations instead, so the two forms are tested
// apart.
facts::Fact Marked(facts::Fact f) {
  f.SetProp("override", true);
  return f;
}

// Names are given without the leading @, so the Java marker is passed as Override.
facts::Fact WithAnnotations(facts::Fact f, std::initializer_list<const char*> names) {
  base::StringList list;
  for (const char* n : names) list.emplace_back(n);
  // The list is not used again, so it is moved into the property rather than copied.
  f.SetProp("annotations", std::move(list));
  return f;
}

// Each shape of a member reached through what it overrides, beside a
// member of the same type that nothing reaches: only the latter is listed
// (with its type when nothing names that either).
TEST(Detect, AMemberThatOverridesIsReachedThroughItsSupertype) {
  struct Case {
    std::string what;
    // A set need not be complete: pkg.byAge.Less and Cents#to_s have no type declared beside them,
    // so only the method itself could be listed. Names may also repeat, as core.Contribution does,
    // once as a variable and once as an interface; the class that implements it must still find
    // the interface.
    std::vector<facts::Fact> facts;
    // The exact result, in any order: a missing name, an extra one or one reported twice fails the
    // case. Take ios.CardField, whose supertypes are UIView and STPCardFieldDelegate: the exported
    // cardFieldDidChange is absent here because the delegate may declare it, while the unexported
    // staleHint is present. On ios.Banner, with UIView alone, even the exported refresh is
    // present.
    std::vector<std::string> listed;
  };
  // Follow the chain row as a model. jobs.Nightly implements Retry, written by simple name; that
  // resolves to jobs.Retry, which implements jobs.Task, which declares run. So jobs.Nightly.run is
  // reached, while extra matches nothing and is listed. jobs.Task and jobs.Retry stay out because
  // a relation names each, but nothing names jobs.Nightly, so it is listed too. Being overridden
  // does not save jobs.Task.run.
  const std::vector<Case> cases = {
      {"an override modifier or a trait impl",
       {Decl("app.Screen", "class", "kotlin", {{"implements", "Activity"}}),
        Marked(Decl("app.Screen.onCreate", "method", "kotlin")), Decl("app.Screen.unused", "method", "kotlin")},
       {"app.Screen", "app.Screen.unused"}},
      {"an override annotation of an outside interface's member",
       {Decl("auth.Account", "class", "java", {{"implements", "UserDetails"}}),
        WithAnnotations(Decl("auth.Account.getUsername", "method", "java"), {"Override"}),
        Decl("auth.Account.unused", "method", "java")},
       {"auth.Account", "auth.Account.unused"}},
      {"the root object's members",
       {Decl("auth.Money", "class", "java"), Decl("auth.Money.equals", "method", "java"),
        Decl("auth.Money.hashCode", "method", "java"), Decl("auth.Money.unused", "method", "java"),
        Decl("lib.Cents", "class", "csharp"), Decl("lib.Cents.~Cents", "method", "csharp"),
        Decl("lib.Cents.ToString", "method", "csharp"), Decl("Cents#to_s", "method", "ruby")},
       {"auth.Money", "auth.Money.unused", "lib.Cents"}},
      {"a standard Go interface's method",
       {Decl("pkg.Level", "type", "go"), Decl("pkg.Level.String", "method", "go"),
        Decl("pkg.Level.MarshalXML", "method", "go"), Decl("pkg.byAge.Less", "method", "go"),
        Decl("pkg.Addr.Network", "method", "go"),
        Decl("pkg.Level.unused", "method", "go")},
       {"pkg.Level", "pkg.Level.unused"}},
      {"a core or platform interface's member, and no other member of its implementer",
       {Decl("lib.Version", "class", "csharp", {{"implements", "IComparable<Version>"}}),
        Decl("lib.Version.CompareTo", "method", "csharp"), Exported(Decl("lib.Version.Compare", "method", "csharp")),
        Decl("lib.Ping", "class", "csharp", {{"implements", "IRequestHandler<Ping, Pong>"}}),
        Exported(Decl("lib.Ping.Handle", "method", "csharp")), Exported(Decl("lib.Ping.Log", "method", "csharp"))},
       {"lib.Version", "lib.Version.Compare", "lib.Ping", "lib.Ping.Log"}},
      {"a member of a supertype of the repository, through a chain",
       {Decl("jobs.Task", "class", "python"), Decl("jobs.Task.run", "method", "python"),
        Decl("jobs.Retry", "class", "python", {{"implements", "jobs.Task"}}),
        Decl("jobs.Nightly", "class", "python", {{"implements", "Retry"}}),
        Decl("jobs.Nightly.run", "method", "python"), Decl("jobs.Nightly.extra", "method", "python")},
       // The supertype's own member is as dead as before.
       {"jobs.Task.run", "jobs.Nightly", "jobs.Nightly.extra"}},
      {"a conformance added by a Swift extension",
       {Decl("App.Feed", "class", "swift"), Decl("App.Feed+UITableViewDataSource", "extension", "swift",
                                                 {{"implements", "UITableViewDataSource"}}),
        Decl("App.Feed.tableView", "method", "swift"), Decl("App.Feed.reload", "method", "swift")},
       {"App.Feed", "App.Feed+UITableViewDataSource", "App.Feed.reload"}},
      {"a visible member of a type with an outside interface the finder cannot see",
       {Decl("ios.CardField", "class", "swift", {{"implements", "UIView"}, {"implements", "STPCardFieldDelegate"}}),
        Exported(Decl("ios.CardField.cardFieldDidChange", "method", "swift")),
        Decl("ios.CardField.staleHint", "method", "swift"),
        Decl("ios.Banner", "class", "swift", {{"implements", "UIView"}}),
        Exported(Decl("ios.Banner.refresh", "method", "swift")),
        Decl("web.ConfigHost", "class", "csharp", {{"implements", "IInternalConfigHost"}}),
        Exported(Decl("web.ConfigHost.IsInitDelayed", "method", "csharp")),
        Decl("web.MainForm", "class", "csharp", {{"implements", "Form"}}),
        Exported(Decl("web.MainForm.RedirectPop", "method", "csharp")),
        Decl("app.Home", "class", "typescript", {{"implements", "OnInit"}}),
        Decl("app.Home.ngOnInit", "method", "typescript"),
        Exported(Decl("app.Shown", "class", "typescript", {{"implements", "OnDestroy"}})),
        Decl("app.Shown.stalePrivate", "method", "typescript"),
        Decl("auth.Account", "class", "java", {{"implements", "UserDetails"}}),
        Exported(Decl("auth.Account.getPassword", "method", "java"))},
       // A Swift class's supertype not named as a protocol is its base
       // class, whose members its overrides mark; a C# base class is no
       // interface; Java marks what implements an interface's member.
       {"ios.CardField", "ios.CardField.staleHint", "ios.Banner", "ios.Banner.refresh", "web.ConfigHost",
        "web.MainForm", "web.MainForm.RedirectPop", "app.Home", "app.Shown", "app.Shown.stalePrivate",
        "auth.Account", "auth.Account.getPassword"}},
      {"an interface of the repository that shares its name with a value",
       {Decl("core.Contribution", "variable", "typescript"), Decl("core.Contribution", "interface", "typescript"),
        Decl("shell.Registry", "class", "typescript", {{"implements", "Contribution"}}),
        Decl("shell.Registry.unregisterItem", "method", "typescript")},
       {"shell.Registry", "shell.Registry.unregisterItem"}},
      {"a supertype of its own simple name elsewhere is not its own",
       {Decl("ui.Button", "class", "java", {{"implements", "lib.Button"}}), Decl("ui.Button.press", "method", "java")},
       {"ui.Button", "ui.Button.press"}},
      {"a hook a framework calls on a type whose role its supertype's name tells, through a chain, or a "
       "ducked role's own name",
       {Decl("forms.Domain", "class", "python", {{"implements", "forms.Form"}}),
        Decl("forms.Domain.clean_mail_host", "method", "python"), Decl("forms.Domain.clean", "method", "python"),
        Decl("forms.Domain.stale_hint", "method", "python"),
        Decl("forms.Alias", "class", "python", {{"implements", "Domain"}}),
        Decl("forms.Alias.clean_alias", "method", "python"),
        Decl("feeds.Latest", "class", "python", {{"implements", "Feed"}}),
        Decl("feeds.Latest.item_title", "method", "python"), Decl("feeds.Latest.items_cached", "method", "python"),
        Decl("app.ApiMiddleware", "class", "python"), Decl("app.ApiMiddleware.process_view", "method", "python"),
        // A role the framework finds only by its base is no role by name.
        Decl("app.TitleField", "class", "python"), Decl("app.TitleField.to_python", "method", "python"),
        Decl("api.Thread", "class", "python", {{"implements", "serializers.ModelSerializer"}}),
        Decl("api.Thread.get_participants", "method", "python"), Decl("api.Thread.count_replies", "method", "python"),
        Decl("logs.Dual", "class", "python", {{"implements", "logging.StreamHandler"}}),
        Decl("logs.Dual.emit", "method", "python"),
        Decl("web.Tickets", "class", "ruby", {{"implements", "ApplicationController"}}),
        Decl("web.ApplicationController", "class", "ruby", {{"implements", "ActionController::Base"}}),
        Decl("web.ApplicationController#handle_unverified_request", "method", "ruby"),
        // Another language's member of that name is no hook.
        Decl("app.Shop", "class", "java", {{"implements", "Feed"}}), Decl("app.Shop.item_title", "method", "java"),
        Decl("ui.Combo", "class", "csharp"), Decl("ui.Combo.ShouldSerializeImages", "method", "csharp"),
        Decl("ui.Combo.ShouldSerialize", "method", "csharp")},
       // Domain and ApplicationController are bases of others.
       {"forms.Domain.stale_hint", "forms.Alias", "feeds.Latest", "feeds.Latest.items_cached",
        "app.ApiMiddleware", "app.TitleField", "app.TitleField.to_python", "api.Thread",
        "api.Thread.count_replies", "logs.Dual", "web.Tickets",
        "app.Shop", "app.Shop.item_title", "ui.Combo", "ui.Combo.ShouldSerialize"}},
      {"a member of a common outside base, an interface PHP names so, a ducked backend or handler",
       {Decl("util.UTC", "class", "python", {{"implements", "datetime.tzinfo"}}),
        Decl("util.UTC.utcoffset", "method", "python"), Decl("util.UTC.stale_offset", "method", "python"),
        Decl("db.UUID", "class", "python", {{"implements", "TypeDecorator"}}),
        Decl("db.UUID.load_dialect_impl", "method", "python"),
        Decl("cli.Subcommands", "class", "python", {{"implements", "click.MultiCommand"}}),
        Decl("cli.Subcommands.get_command", "method", "python"),
        Decl("auth.LDAPBackend", "class", "python"), Decl("auth.LDAPBackend.get_user", "method", "python"),
        Decl("auth.LDAPBackend.bind_stale", "method", "python"),
        Decl("lmtp.LMTPHandler", "class", "python"), Decl("lmtp.LMTPHandler.handle_DATA", "method", "python"),
        Decl("lmtp.LMTPHandler.split_stale", "method", "python"),
        Decl("Http\\ServerRequest", "class", "php", {{"implements", "Psr\\Http\\Message\\ServerRequestInterface"}}),
        Exported(Decl("Http\\ServerRequest::withHeader", "method", "php")),
        Decl("Http\\ServerRequest::staleCache", "method", "php"),
        Decl("Http\\Page", "class", "php", {{"implements", "Controller"}}),
        Exported(Decl("Http\\Page::staleRender", "method", "php")),
        Decl("Vendor\\Exception", "class", "php", {{"implements", "ExceptionInterface"}}),
        Decl("Orm\\MappingException", "class", "php", {{"implements", "Exception"}}),
        Exported(Decl("Orm\\MappingException::staleFactory", "method", "php")),
        Decl("build.PackTask", "class", "scala", {{"implements", "Task"}}),
        Decl("build.PackTask.setKeepFileOrder", "method", "scala"), Decl("build.PackTask.staleSize", "method", "scala")},
       // A private member implements no interface; a base class PHP does
       // not name as an interface says nothing of its members, nor does
       // an interface of its base's (found by simple name, maybe
       // another package's Exception).
       {"util.UTC", "util.UTC.stale_offset", "db.UUID", "cli.Subcommands", "auth.LDAPBackend",
        "auth.LDAPBackend.bind_stale", "lmtp.LMTPHandler", "lmtp.LMTPHandler.split_stale", "Http\\ServerRequest",
        "Http\\ServerRequest::staleCache", "Http\\Page", "Http\\Page::staleRender", "Orm\\MappingException",
        "Orm\\MappingException::staleFactory", "Vendor\\Exception", "build.PackTask",
        "build.PackTask.staleSize"}},
      {"supertypes in a cycle",
       {Decl("a.A", "class", "java", {{"implements", "B"}}), Decl("a.B", "class", "java", {{"implements", "A"}}),
        Decl("a.A.m", "method", "java")},
       {"a.A.m"}},
  };
  // An EXPECT lets the remaining rows run after a failure, and the row's description says which
  // one failed. The cycle row also checks that the walk over supertypes ends: a.A and a.B name
  // each other, so neither is listed, and a.A.m, which a.B does not declare, is.
  for (const Case& c : cases) EXPECT_THAT(Listed(c.facts), UnorderedElementsAreArray(c.listed)) << c.what;
}

// A type that the language's tools find by its supertype alone is no
// candidate; a dead type beside it is.
TEST(Detect, APreviewProviderIsRegisteredByItsProtocol) {
  // The two structs differ only in name and supertype, and nothing names either. View shows that
  // implementing a platform protocol is not enough to keep a type off the list; the supertype must
  // be one that registers its implementers.
  EXPECT_THAT(Listed({Decl("App.Row_Previews", "struct", "swift", {{"implements", "PreviewProvider"}}),
                      Decl("App.LegacyRow", "struct", "swift", {{"implements", "View"}})}),
              ::testing::ElementsAre("App.LegacyRow"));
}

// The language is part of each lookup, so several names are asked about twice, once where they
// count and once in a language where they must not.
TEST(OverrideTables, RootAndCoreMembersByLanguage) {
  EXPECT_TRUE(isRootMember("java", "toString"));
  EXPECT_FALSE(isRootMember("python", "toString"));
  // A Go type satisfies an interface without naming it, so no relation would lead to http.Handler;
  // the method name alone has to be enough.
  EXPECT_TRUE(isRootMember("go", "ServeHTTP"));
  // Scala turns a call on an object, f(x), into f.apply(x), so callers need not write the name.
  EXPECT_TRUE(isRootMember("scala", "apply"));
  // UIApplicationDelegate's many callbacks share the base name application and differ in their
  // argument labels; the lookup takes just the simple name.
  EXPECT_TRUE(isCoreSupertypeMember("swift", "UIApplicationDelegate", "application"));
  EXPECT_FALSE(isCoreSupertypeMember("java", "UIApplicationDelegate", "application"));
  // Comparable declares compareTo, not equals. A member of the root object is isRootMember's to
  // answer and must not be credited to a supertype that lacks it.
  EXPECT_FALSE(isCoreSupertypeMember("java", "Comparable", "equals"));
  struct Case {
    // Kept in the order isUnseenInterface takes them; all three are strings, so a swap would still
    // compile. The supertype is spelled as a relation writes it: for Go that keeps the package and
    // a pointer's star, so *otel.Tracer is true, sync.Mutex is false as standard library, and
    // localType is false for having no package.
    std::string language, typeKind, supertype;
    // False covers two different reasons: the supertype is an interface whose members the tables
    // already hold, such as IDisposable, or it is not taken for an interface at all, such as PHP's
    // Controller.
    bool unseen;
  };
  const std::vector<Case> cases = {
      {"swift", "struct", "ShippingRateProvider", true},
      {"swift", "class", "AVCaptureDataOutputSynchronizerDelegate", true},
      {"swift", "class", "EXTaskConsumerInterface", true},
      {"swift", "class", "UIViewController", false},  // a base class
      {"swift", "class", "NSObject", false},
      {"swift", "struct", "View", false},
      {"swift", "extension", "UITableViewDataSource", false},  // its members are in the table
      {"csharp", "class", "IInternalConfigHost", true},
      {"csharp", "class", "IHostedService", false},
      {"csharp", "class", "IDisposable", false},
      {"csharp", "class", "Index", false},
      {"typescript", "class", "OnInit", true},
      {"java", "class", "UserDetails", false},  // Java marks what implements
      {"php", "class", "ServerRequestInterface", true},
      {"php", "class", "Interface", false},
      {"php", "class", "Controller", false},
      {"go", "struct", "grpc.ServerStream", true},
      {"go", "struct", "*otel.Tracer", true},
      {"go", "struct", "sync.Mutex", false},  // the standard library's
      {"go", "struct", "http.ResponseWriter", false},
      {"go", "struct", "localType", false},
  };
  for (const Case& c : cases) {
    // The message prints the language and supertype but not the kind, so a new row that differs
    // from another only in kind would need it added to be told apart.
    EXPECT_EQ(isUnseenInterface(c.language, c.typeKind, c.supertype), c.unseen) << c.language << " " << c.supertype;
  }
  EXPECT_TRUE(isRegisteringSupertype("swift", "PreviewProvider"));
  EXPECT_FALSE(isRegisteringSupertype("kotlin", "PreviewProvider"));
}

}  // namespace
}  // namespace tarvo::orphans
