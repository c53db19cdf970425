// Android roles and Room storage: the component rules in their order, the
// supertype text they read, the storage facts and their place, and the
// manifest probe that turns all of it on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/engine/testutil.h"
#include "internal/extractors/kotlinextractor/kotlin.h"
#include "internal/extractors/kotlinextractor/pipeline.h"
#include "internal/extractors/kotlinextractor/testutil.h"

namespace tarvo::kotlinextractor {
namespace {

using engine::testing::TempDir;
using testutil::FileFacts;
using testutil::Find;
using testutil::Flag;
using testutil::Targets;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The prop's text, "-" when absent.
std::string androidProp(const facts::Fact& f, std::string_view key) {
  // A missing prop must differ from an empty one, hence the null check before any conversion.
  const base::Value* v = f.Prop(key);
  if (v == nullptr) return "-";
  // Flags such as di_module are stored as booleans. Rendering them as text lets the table below
  // compare every prop as a string.
  if (const bool* b = v->as_bool()) return *b ? "true" : "false";
  return std::string(f.PropString(key).view());
}

// The rows follow the order of the rules in addAndroidProps. Rows that satisfy two rules pin that
// order: HiltViewModel together with HiltAndroidApp must give application, although it is listed
// first.
TEST(KotlinAndroidRules, FirstMatchingRowDecides) {
  // The defaults describe a row that matched without touching dependency injection. A row that
  // matches nothing therefore has to state "-" for the framework as well as for the component.
  struct Case {
    std::string name;
    StringList annotations;
    std::string supertypes;
    std::string component;  // "-": absent
    std::string framework = "android";
    std::string diComponent = "-";
    std::string diModule = "-";
  };
  const std::vector<Case> cases = {
      // 1, 2: the Hilt entry annotations, before anything the supertypes say.
      {"App", {"HiltAndroidApp"}, "Application", "application"},
      {"App", {"HiltAndroidApp"}, "Fragment", "application"},
      {"Feed", {"HiltViewModel"}, "", "viewmodel"},
      {"Feed", {"HiltViewModel", "HiltAndroidApp"}, "", "application"},
      // 3: an entry point takes its role from its own supertype list, which
      // holds FragmentActivity and lacks the service subclasses.
      {"Main", {"AndroidEntryPoint"}, "AppCompatActivity", "activity"},
      {"Main", {"AndroidEntryPoint"}, "FragmentActivity", "activity"},
      {"Main", {"AndroidEntryPoint"}, "ComponentActivity", "activity"},
      {"Main", {"AndroidEntryPoint"}, "Activity", "activity"},
      {"Home", {"AndroidEntryPoint"}, "Fragment", "fragment"},
      {"Sync", {"AndroidEntryPoint"}, "Service", "service"},
      {"Boot", {"AndroidEntryPoint"}, "BroadcastReceiver", "broadcast_receiver"},
      {"Settings", {"AndroidEntryPoint"}, "PreferenceFragmentCompat", "-"},
      {"Push", {"AndroidEntryPoint"}, "FirebaseMessagingService", "-"},
      {"HomeViewModel", {"AndroidEntryPoint"}, "", "-"},  // the name rule never runs
      {"Main", {"AndroidEntryPoint"}, "Base, Fragment", "fragment"},
      // 4, 5: Dagger components and modules.
      {"AppComponent", {"Component"}, "", "-", "android", "true"},
      {"ScreenComponent", {"Subcomponent"}, "", "-", "android", "true"},
      {"Both", {"Module", "Component"}, "", "-", "android", "true"},
      {"NetworkModule", {"Module", "InstallIn"}, "", "di_module", "android", "-", "true"},
      // 6: the name or the supertype, before every supertype row.
      {"HomeViewModel", {}, "BaseViewModel", "viewmodel"},
      {"Feed", {}, "ViewModel", "viewmodel"},
      {"Feed", {}, "BaseViewModel", "-", "-"},
      {"ListViewModel", {}, "Fragment", "viewmodel"},
      // 7 to 13: the supertype rows.
      {"App", {}, "Application", "application"},
      {"App", {}, "MultiDexApplication", "-", "-"},
      {"Main", {}, "AppCompatActivity", "activity"},
      {"Main", {}, "ComponentActivity", "activity"},
      {"Main", {}, "Activity", "activity"},
      {"Main", {}, "FragmentActivity", "-", "-"},
      {"Home", {}, "Fragment", "fragment"},
      {"Sync", {}, "Service", "service"},
      {"Push", {}, "FirebaseMessagingService", "service"},
      {"Job", {}, "IntentService", "service"},
      {"Job", {}, "JobIntentService", "service"},
      {"Boot", {}, "BroadcastReceiver", "broadcast_receiver"},
      {"Files", {}, "ContentProvider", "content_provider"},
      {"Upload", {}, "Worker", "worker"},
      {"Upload", {}, "CoroutineWorker", "worker"},
      {"Upload", {}, "ListenableWorker", "worker"},
      {"UploadRepository", {}, "CoroutineWorker", "worker"},  // row 13 before row 14
      // 14, 15: the name endings.
      {"UserRepository", {}, "", "repository"},
      {"UserRepositoryImpl", {}, "UserRepository", "repository"},
      {"RepositoryFactory", {}, "", "-", "-"},
      {"GetUserUseCase", {}, "", "usecase"},
      {"UseCaseRunner", {}, "", "-", "-"},
      // Nothing matches: nothing is set, not even the framework.
      {"Plain", {}, "Base, Other", "-", "-"},
      {"Plain", {"Inject", "hiltandroidapp", "Singleton"}, "", "-", "-"},
      // The supertype text is split and each entry cut to its simple name.
      {"Main", {}, "androidx.appcompat.app.AppCompatActivity", "activity"},
      {"Feed", {}, "Map<String, ViewModel>, Base", "-", "-"},
      {"Upload", {}, "Adapter<A, B>(x, y), CoroutineWorker(ctx, params)", "worker"},
  };
  for (const Case& c : cases) {
    // A new fact for each row, since props set by an earlier row would otherwise hide a rule that
    // failed to fire.
    facts::Fact f;
    addAndroidProps(f, c.name, c.annotations, c.supertypes);
    // The loop runs many rows through the same four checks, so the message has to name the row
    // that failed.
    const std::string what = c.name + " " + ::testing::PrintToString(c.annotations) + " : " + c.supertypes;
    EXPECT_EQ(androidProp(f, "android_component"), c.component) << what;
    EXPECT_EQ(androidProp(f, "framework"), c.framework) << what;
    EXPECT_EQ(androidProp(f, "di_component"), c.diComponent) << what;
    EXPECT_EQ(androidProp(f, "di_module"), c.diModule) << what;
  }
}

// Covers the three helpers from the bottom up in use: the splitter, the name cut it applies to
// each entry, and the matcher built on both.
TEST(KotlinAndroidRules, SupertypeTextIsSplitOutsideBrackets) {
  struct Case {
    std::string text;
    StringList want;
  };
  // In "Map<String, List<Int>>, C(1, g(2, 3))" the depth rises to 2 in both entries. Only the
  // comma between them is at depth 0, so the result is Map and C.
  for (const Case& c : std::vector<Case>{
           {"", {}},
           {"AppCompatActivity()", {"AppCompatActivity"}},
           {"  A ,  B  ", {"A", "B"}},
           {"Foo<Bar, Baz>, Qux", {"Foo", "Qux"}},
           {"Map<String, List<Int>>, C(1, g(2, 3))", {"Map", "C"}},
           {"androidx.fragment.app.Fragment, a.b.C<D>", {"Fragment", "C"}},
           {", ,", {}},
           {"A by delegate, B", {"A", "B"}},
       }) {
    EXPECT_EQ(parseSupertypes(c.text), c.want) << c.text;
  }
  // The empty results come from different steps: "a.b." has nothing after its last dot, while
  // "<T>" is cut at position 0.
  for (const auto& [entry, want] : std::vector<std::pair<std::string, std::string>>{
           {"  x.y.Z<T>  ", "Z"},
           {"Z(a, b)", "Z"},
           {"\tFragment ", "Fragment"},
           {"A B", "A"},
           {"a.b.", ""},
           {"", ""},
           {"<T>", ""},
       }) {
    EXPECT_EQ(extractTypeName(entry), want) << entry;
  }
  // Empty text is refused before any name is compared, so even an empty name in the list cannot
  // match it.
  EXPECT_FALSE(supertypeMatches("", {"", "Fragment"}));
  // One hit among several entries is enough, and neither its place in the text nor in the list
  // matters.
  EXPECT_TRUE(supertypeMatches("Base, Fragment", {"Activity", "Fragment"}));
  EXPECT_FALSE(supertypeMatches("DialogFragment", {"Fragment"}));  // exact names only
  EXPECT_FALSE(supertypeMatches("fragment", {"Fragment"}));
}

// ---------------------------------------------------------------------------
// Through the declaration walk.

const char* const kAndroidSource = R"kt(package com.ex.ui

@AndroidEntryPoint
class MainActivity : FragmentActivity()

class PlainActivity : androidx.fragment.app.FragmentActivity()

@HiltViewModel
class HomeViewModel @Inject constructor(private val repo: UserRepository) : ViewModel()

@Module
object NetworkModule {
    @Provides fun client(): Client = Client()
}

class App : android.app.Application()

class Upload(ctx: Context, params: WorkerParameters) : CoroutineWorker(ctx, params)

@Composable
fun Greeting(name: String) {}

fun helper() {}
)kt";

// Runs the same source twice, with the Android probe on and off, to show that the roles depend on
// the probe and not on the annotations alone.
TEST(KotlinAndroidWalk, ClassesObjectsAndComposablesGetTheirRoles) {
  const std::string dir = "app/src/main/kotlin/com/ex/ui";
  // The probe is set by hand here, so no manifest has to exist on disk for this test.
  kotlinProbes android;
  android.android = true;
  const FactVec facts = FileFacts(kAndroidSource, dir + "/Screens.kt", android).facts;
  struct Want {
    std::string name, component;
  };
  // PlainActivity has the same supertype as MainActivity but lacks the entry point annotation, and
  // only the entry point list holds FragmentActivity. Greeting and helper are functions, so they
  // do not get their result from the class rules.
  for (const Want& w : {
           Want{"MainActivity", "activity"},
           Want{"PlainActivity", "-"},
           Want{"HomeViewModel", "viewmodel"},
           Want{"NetworkModule", "di_module"},
           Want{"App", "application"},
           Want{"Upload", "worker"},
           Want{"Greeting", "composable"},
           Want{"helper", "-"},
       }) {
    // Symbols are looked up by directory and simple name. The package line of the source plays no
    // part in the name.
    const facts::Fact* f = Find(facts, "symbol", dir + "." + w.name);
    // The checks below dereference f, so a missing symbol has to end the test here.
    ASSERT_NE(f, nullptr) << w.name;
    EXPECT_EQ(androidProp(*f, "android_component"), w.component) << w.name;
    // In this source the framework is present exactly where a component is. An entry point with an
    // unlisted supertype would break that pairing, and the rule table covers it instead.
    EXPECT_EQ(androidProp(*f, "framework"), w.component == "-" ? "-" : "android") << w.name;
  }
  // The component text and the flag are two separate props, and the loop above reads only the
  // first.
  EXPECT_TRUE(Flag(*Find(facts, "symbol", dir + ".NetworkModule"), "di_module"));

  // Without the manifest probe none of it is there.
  for (const facts::Fact& f : FileFacts(kAndroidSource, dir + "/Screens.kt").facts) {
    // Absence is checked on every fact and not just the named ones, so a prop that strays onto
    // another fact also fails.
    EXPECT_EQ(f.Prop("android_component"), nullptr) << f.name.view();
    EXPECT_EQ(f.Prop("framework"), nullptr) << f.name.view();
    EXPECT_EQ(f.Prop("di_module"), nullptr) << f.name.view();
  }
}

const char* const kRoomSource = R"kt(package com.ex.data

@Entity(tableName = "users")
data class User(@PrimaryKey val id: Long)

@Dao
interface UserDao {
    @Query("SELECT * FROM users")
    fun all(): List<User>
}

@Database(entities = [User::class], version = 1)
abstract class AppDatabase : RoomDatabase()

@Dao @Entity
class Both

@Entity
object NotStorage

class Outer {
    @Dao
    interface InnerDao
}
)kt";

// Each storage fact comes right before its class's symbol, on its line,
// named by the simple name in the file's directory.
TEST(KotlinRoom, StorageFactsBeforeTheirClasses) {
  // The directory doubles as the prefix of the fact names and as the target of the declares
  // relation.
  const std::string dir = "app/src/main/java/com/ex/data";
  kotlinProbes android;
  android.android = true;
  const FactVec facts = FileFacts(kRoomSource, dir + "/Db.kt", android).facts;
  std::vector<std::string> storage;
  // Walks by index because each storage fact is compared with its neighbour.
  for (size_t i = 0; i < facts.size(); ++i) {
    const facts::Fact& f = facts[i];
    if (f.kind != "storage") continue;
    storage.push_back(std::string(f.name.view()) + "=" + std::string(f.PropString("storage_kind").view()));
    // Must stop the test, not just report: a storage fact in last place would make the next line
    // read past the end.
    ASSERT_LT(i + 1, facts.size());
    const facts::Fact& next = facts[i + 1];
    EXPECT_EQ(next.kind, "symbol") << f.name.view();
    // The text after the directory and its dot must end the symbol's name. Equality would fail for
    // the nested one, where "InnerDao" is followed by a symbol ending in "Outer.InnerDao".
    EXPECT_TRUE(next.name.view().ends_with(f.name.view().substr(dir.size() + 1))) << next.name.view();
    EXPECT_EQ(f.line, next.line) << f.name.view();
    EXPECT_EQ(f.file, dir + "/Db.kt");
    EXPECT_EQ(f.PropString("framework"), "room");
    EXPECT_EQ(f.PropString("language"), "kotlin");
    // The three are storage_kind, language and framework. A prop added to detectRoomStorage has to
    // raise this number.
    EXPECT_EQ(f.PropCount(), 3u) << f.name.view();  // no table name
    EXPECT_THAT(Targets(f, "declares"), ElementsAre(dir));
  }
  // Order matters here: storage facts follow the source. Both carries Dao before Entity and is
  // still an entity. NotStorage is missing although it is annotated, because it is an object.
  EXPECT_THAT(storage, ElementsAre(dir + ".User=entity", dir + ".UserDao=dao", dir + ".AppDatabase=database",
                                   dir + ".Both=entity", dir + ".InnerDao=dao"));
  // The line is that of the annotation, not of the class keyword one line further down.
  EXPECT_EQ(Find(facts, "storage", dir + ".User")->line, 3);
  // The symbol keeps the outer class in its name, unlike the storage fact for the same interface.
  EXPECT_NE(Find(facts, "symbol", dir + ".Outer.InnerDao"), nullptr);
  // The object still gets its ordinary symbol; only the storage fact is withheld.
  EXPECT_NE(Find(facts, "symbol", dir + ".NotStorage"), nullptr);

  // Without the manifest: no storage, and the query is still IO.
  const FactVec plain = FileFacts(kRoomSource, dir + "/Db.kt").facts;
  for (const facts::Fact& f : plain) EXPECT_NE(f.kind, "storage") << f.name.view();
  // The function is found through its interface, so its name holds UserDao between the directory
  // and "all".
  const facts::Fact* all = Find(plain, "symbol", dir + ".UserDao.all");
  ASSERT_NE(all, nullptr);
  EXPECT_TRUE(Flag(*all, "io_direct"));
}

// Calls the function directly, with no source to parse, so that annotation lists can be given in
// orders that would be tedious to write as Kotlin.
TEST(KotlinRoom, DetectRoomStorageByAnnotationOrder) {
  const base::Str file("d/A.kt");
  const base::Str dir("d");
  EXPECT_FALSE(detectRoomStorage("A", {}, file, 1, dir).has_value());
  // Near misses: a longer word, a lower-case spelling, and a Room annotation that belongs on
  // functions.
  EXPECT_FALSE(detectRoomStorage("A", {"Entities", "dao", "Query"}, file, 1, dir).has_value());
  // The list order is not the rule order. Database followed by Dao gives dao, and adding Entity
  // between them gives entity. An unknown annotation such as Fts4 is passed over.
  for (const auto& [annotations, kind] : std::vector<std::pair<StringList, std::string>>{
           {{"Entity"}, "entity"},
           {{"Database", "Dao"}, "dao"},
           {{"Database", "Entity", "Dao"}, "entity"},
           {{"Fts4", "Database"}, "database"},
       }) {
    const std::optional<facts::Fact> f = detectRoomStorage("A", annotations, file, 7, dir);
    // The optional is dereferenced right after this, so an empty one must end the test.
    ASSERT_TRUE(f.has_value()) << kind;
    EXPECT_EQ(f->PropString("storage_kind"), kind);
    EXPECT_EQ(f->name, "d.A");
    EXPECT_EQ(f->line, 7);
  }
}

// Two places count, app/src/main and src/main under the root. Another module name, another source
// set or the root itself does not.
TEST(KotlinAndroidProject, ManifestsAreOnlyLookedFor) {
  struct Case {
    std::string manifest;
    bool want;
  };
  for (const Case& c : std::vector<Case>{
           {"app/src/main/AndroidManifest.xml", true},
           {"src/main/AndroidManifest.xml", true},
           {"lib/src/main/AndroidManifest.xml", false},
           {"app/src/debug/AndroidManifest.xml", false},
           {"AndroidManifest.xml", false},
       }) {
    // Each case gets its own directory, otherwise the manifest of an accepted case would still be
    // there for the rejected ones.
    TempDir tmp;
    tmp.Write(c.manifest, "");  // never read: an empty one counts
    EXPECT_EQ(detectAndroidProject(tmp.path()), c.want) << c.manifest;
  }
  TempDir none;
  EXPECT_FALSE(detectAndroidProject(none.path()));
}

// The whole run: an Entity without a manifest gives no storage and no
// Android props; with one it does.
TEST(KotlinAndroidProject, NoManifestNoAndroidFacts) {
  // This path is only the Kotlin file. The manifest is never in the list given to Extract, so the
  // extractor has to find it on disk.
  const std::string file = "app/src/main/kotlin/com/ex/data/Db.kt";
  // Returns the names of the facts that are storage or carry a framework, which is what the
  // manifest should switch on. The rest of the run is ignored.
  const auto run = [&](bool manifest) {
    TempDir tmp;
    tmp.Write(file, kRoomSource);
    if (manifest) tmp.Write("app/src/main/AndroidManifest.xml", "<manifest/>");
    auto got = KotlinExtractor().Extract(base::Context::background(), tmp.path(), {file});
    EXPECT_TRUE(got.ok());
    std::vector<std::string> android;
    for (const facts::Fact& f : *got) {
      // The names are copied into strings because the extracted facts are gone when the lambda
      // returns.
      if (f.kind == "storage" || f.Prop("framework") != nullptr) android.emplace_back(f.name.view());
    }
    return android;
  };
  EXPECT_THAT(run(false), IsEmpty());
  const std::string dir = "app/src/main/kotlin/com/ex/data";
  // Each class appears once, through its storage fact. Their symbols match no Android rule by name
  // or supertype, so they have no framework and stay out of this list. The symbol of InnerDao
  // would show up with Outer in its name.
  EXPECT_THAT(run(true), ElementsAre(dir + ".User", dir + ".UserDao", dir + ".AppDatabase", dir + ".Both",
                                     dir + ".InnerDao"));
}

}  // namespace
}  // namespace tarvo::kotlinextractor
