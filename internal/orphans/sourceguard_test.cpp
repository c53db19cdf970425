/*
 * Builds small source trees, pairs them with hand-made symbol facts and checks which symbols the
 * guard takes off the dead-code list. In the fixture, Cleared carries the facts through a store,
 * collect and guardBySource, then returns the names whose NamedElsewhere flag is set. Two tests
 * run the Explainer over a store instead and read back the props it leaves on the facts and the
 * orphans still listed. The files must be written before the guard runs, since it reads them from
 * the fixture's root_ and files_. A table test checks simpleName alone, with no tree.
 */
#include "internal/orphans/sourceguard.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/base/temp_tree_test.h"
#include "internal/facts/annotations.h"
#include "internal/facts/store.h"
#include "internal/orphans/libraryapi.h"
#include "internal/orphans/orphans.h"
#include "internal/orphans/rules.h"
#include "internal/orphans/testutil.h"
#include "pkg/plugin/optional.h"

namespace tarvo::orphans {
namespace {

using testing::Sym;

class SourceGuardTest : public testing::SourceTreeTest {
 protected:

  // The repo label has to equal the one Cleared puts in its guardSources: the guard judges symbols
  // of that repository alone, so a fact under another label is left as it was.
  facts::Fact RepoSym(const char* name, const char* kind, const char* file) {
    facts::Fact f = Sym(name, kind, file);
    f.repo = "app";
    return f;
  }

  // Sets exported even when it is false, so a test can tell a declaration known to be unexported
  // from a RepoSym fact, to which this helper's prop was not added. The language is a prop too,
  // and is left off when the string is empty.
  facts::Fact Decl(const char* name, const char* kind, const char* file, bool exported, const char* language = "") {
    facts::Fact f = RepoSym(name, kind, file);
    f.SetProp("exported", base::Value(exported));
    if (*language != '\0') f.SetProp("language", language);
    return f;
  }

  // The names the guard clears, in input order.
  std::vector<std::string> Cleared(std::vector<facts::Fact> fs, std::string_view prefix = "") {
    // The facts take the same road as in the tool, through a store and collect, so relations
    // between them count: a symbol that another fact in the list calls is referenced and is not
    // sought in the sources.
    facts::Store store;
    store.Add(std::move(fs));
    collected c = collect(store);
    // The last span, the tests, stays empty, so a fixture that plays a test file, such as
    // disc/metrics_test.go or src/test/java/HelperTest.java, is not announced as one here. A case
    // that expects such a file to be discounted relies on the guard telling it by other means.
    const guardSources sources{root_, "app", prefix, files_, {}};
    const size_t n = guardBySource(base::Context::background(), c, sources);
    std::vector<std::string> out;
    // Walking the inputs, not the files, keeps the result in input order, so the expected lists
    // below follow the order in which the facts are given and not the order in which uses are
    // found.
    for (const symInput& in : c.inputs) {
      if (in.NamedElsewhere) out.push_back(in.Name.str());
    }
    // The returned count has to match the flags. It would run ahead of them if a symbol reached in
    // two ways, say by its own name and through a member, were counted twice.
    EXPECT_EQ(n, out.size());
    return out;
  }
};

TEST_F(SourceGuardTest, ClearsANameThatAnotherFileSpellsAsCode) {
  // Both functions are declared side by side, so what parts them is how the other two files spell
  // them: enterHandler is a value in keys.dart, while legacyHandler stands there after // and in
  // more.dart inside quotes. A plain text search would clear both.
  Write("lib/handlers.dart", "bool enterHandler(String c) => true;\nbool legacyHandler(String c) => false;\n");
  Write("lib/keys.dart", "final keys = [Shortcut(handler: enterHandler)]; // legacyHandler\n");
  Write("lib/more.dart", "final s = 'calls legacyHandler';\n");
  EXPECT_EQ(Cleared({RepoSym("lib.enterHandler", "function", "lib/handlers.dart"),
                     RepoSym("lib.legacyHandler", "function", "lib/handlers.dart")}),
            std::vector<std::string>{"lib.enterHandler"});
}

TEST_F(SourceGuardTest, TheSymbolsOwnFileAndOtherRepositoriesDoNotCount) {
  // The recursive call on the second line spells lonely outside the def line but inside its body,
  // so it must not count as a use.
  Write("a.py", "def lonely():\n    return lonely()\n");
  Write("b.py", "other = 1\n");
  // This fact shares its path and name with code that the tree does hold, so the repo label alone
  // keeps it from being judged. Without that check, facts of two repositories in one store could
  // clear each other by chance.
  facts::Fact elsewhere = Sym("b.other", "function", "b.py");
  elsewhere.repo = "another";
  EXPECT_TRUE(Cleared({RepoSym("a.lonely", "function", "a.py"), elsewhere}).empty());
}

TEST_F(SourceGuardTest, ReferencedSymbolsAreNotSoughtAndPathsCarryTheUnionsPrefix) {
  // Main.java spells both Helper and Used as code, yet the expected list holds Helper alone: the
  // calls relation below already references Used, so the guard has no verdict to give on it.
  Write("x/Main.java", "class Main { void run() { Helper.go(); Used.call(); } }\n");
  Write("x/Helper.java", "class Helper { static void go() {} }\n");
  // The prefix has to come off before paths are compared: app/x/Main.java in the fact is
  // x/Main.java in the walk. If they were not matched, the method's own file could pass for
  // another one and run would be cleared by its own declaration.
  facts::Fact caller = RepoSym("app/x.Main.run", "method", "app/x/Main.java");
  caller.AddRelation("calls", "Used.call");
  // In a union the facts' paths start with the label; the walk's do not.
  EXPECT_EQ(Cleared({RepoSym("app/x.Helper", "class", "app/x/Helper.java"), caller,
                     RepoSym("app/x.Used", "class", "app/x/Used.java")},
                    "app/"),
            std::vector<std::string>{"app/x.Helper"});
}

// Takes the fact by value and returns the changed copy, so calls can be nested around RepoSym or
// Decl. An endLine of 0 stands for no known end; the guard then has the first line and the source
// text to tell how far the declaration reaches.
facts::Fact At(facts::Fact f, int32_t line, int32_t endLine = 0) {
  f.line = line;
  f.end_line = endLine;
  return f;
}

// A use in the symbol's own file counts, wherever it stands outside the
// symbol's own declaration: a type named in a signature, a property or a
// variable, a function handed on as a value, a class whose inherited
// method is called. A spelling inside the declaration (a constructor, a
// recursive call) is no use.
TEST_F(SourceGuardTest, AUseInTheOwnFileOutsideTheDeclarationCounts) {
  Write("api/AuthController.java",
        "@RestController\n"                                           // 1
        "class AuthController {\n"                                    // 2
        "  @PostMapping(\"/in\")\n"                                   // 3
        "  Token signIn(@RequestBody SignInParam p) { return null; }\n"  // 4
        "}\n"                                                         // 5
        "class SignInParam {\n"                                       // 6
        "  SignInParam() {}\n"                                        // 7
        "}\n"                                                         // 8
        "class LegacyParam\n"                                         // 9
        "{\n"                                                         // 10
        "  LegacyParam() { LegacyParam x = null; }\n"                 // 11
        "}\n");                                                       // 12
  Write("auth/oauth.py",
        "class OAuthResponse(BaseModel):\n"     // 1
        "    token: str\n"                      // 2
        "\n"                                    // 3
        "    def parse(cls, s):\n"              // 4
        "        return OAuthResponse(\n"       // 5
        "            s)\n"                      // 6
        "\n"                                    // 7
        "def fetch(s):\n"                       // 8
        "    return OAuthResponse.model_validate_json(s)\n"  // 9
        "\n"                                    // 10
        "def walk(n):\n"                        // 11
        "    \"\"\"Walks.\n"                     // 12
        "no code here: fetch\n"                 // 13
        "\"\"\"\n"                               // 14
        "    return walk(n - 1)\n");            // 15
  Write("web/session.js",
        "async function asyncNoop() {}\n"                    // 1
        "function onSave(e) {\n"                             // 2
        "  return save(e);\n"                                // 3
        "}\n"                                                // 4
        "function unusedHelper() { return 1; } // onSave\n"  // 5
        "request.logout = asyncNoop;\n"                      // 6
        "export const form = { handler: onSave };\n");       // 7
  Write("svc/auth.go",
        "package svc\n"                                 // 1
        "\n"                                            // 2
        "type authRequest struct {\n"                   // 3
        "\tUser string\n"                              // 4
        "}\n"                                           // 5
        "\n"                                            // 6
        "type staleRequest struct{ A int }\n"           // 7
        "\n"                                            // 8
        "func handle() error {\n"                       // 9
        "\tvar body authRequest\n"                     // 10
        "\treturn decode(&body)\n"                     // 11
        "}\n");                                         // 12
  Write("Crypto/Settings.cs",
        "public class Settings\n"                             // 1
        "{\n"                                                 // 2
        "    private Inner Data { get; set; }\n"              // 3
        "    private class Inner { }\n"                       // 4
        "    [MaxEncryptedLength(10)] public string Key;\n"   // 5
        "}\n");                                               // 6
  // Dropping the suffix from UnusedAttribute gives Unused, which no file spells. The two classes
  // share a file and a base, so being an attribute class is not enough to be cleared.
  Write("Crypto/MaxEncryptedLengthAttribute.cs",
        "public class MaxEncryptedLengthAttribute : Attribute { }\n"
        "public class UnusedAttribute : Attribute { }\n");
  Write("app/models/report.rb",
        "class Report\n"               // 1
        "  def total\n"                // 2
        "    total_of(rows)\n"         // 3
        "  end\n"                      // 4
        "  def total_of(r)\n"          // 5
        "    total_of(r.rest)\n"       // 6
        "  end\n"                      // 7
        "end\n");                      // 8
  // The line has no default and must be given in each row, while a row that leaves endLine out
  // gets 0, the value for no known end. In the table below only the two Ruby methods give one.
  struct Declared {
    const char* name;
    const char* kind;
    const char* file;
    int32_t line, endLine = 0;
  };
  const Declared declared[] = {
      {"api.SignInParam", "class", "api/AuthController.java", 6},
      {"api.LegacyParam", "class", "api/AuthController.java", 9},
      {"auth/oauth.OAuthResponse", "class", "auth/oauth.py", 1},
      {"auth/oauth.fetch", "function", "auth/oauth.py", 8},
      {"auth/oauth.walk", "function", "auth/oauth.py", 11},
      {"web/session.asyncNoop", "function", "web/session.js", 1},
      {"web/session.onSave", "function", "web/session.js", 2},
      {"web/session.unusedHelper", "function", "web/session.js", 5},
      {"svc.authRequest", "struct", "svc/auth.go", 3},
      {"svc.staleRequest", "struct", "svc/auth.go", 7},
      {"Crypto.Settings.Inner", "class", "Crypto/Settings.cs", 4},
      {"Crypto.MaxEncryptedLengthAttribute", "class", "Crypto/MaxEncryptedLengthAttribute.cs", 1},
      {"Crypto.UnusedAttribute", "class", "Crypto/MaxEncryptedLengthAttribute.cs", 2},
      {"Report#total", "method", "app/models/report.rb", 2, 4},
      {"Report#total_of", "method", "app/models/report.rb", 5, 7},
  };
  std::vector<facts::Fact> fs;
  for (const Declared& d : declared) fs.push_back(At(RepoSym(d.name, d.kind, d.file), d.line, d.endLine));
  // The seven names missing here are each spelled in their own file too, but inside their own
  // declaration, in a comment or docstring, or as part of a longer identifier. Adding a row to the
  // table means adding its name here at the same place in the order if it counts as used.
  EXPECT_EQ(Cleared(std::move(fs)),
            (std::vector<std::string>{"api.SignInParam", "auth/oauth.OAuthResponse", "web/session.asyncNoop",
                                      "web/session.onSave", "svc.authRequest", "Crypto.Settings.Inner",
                                      "Crypto.MaxEncryptedLengthAttribute", "Report#total_of"}));
}

// Rails reaches a model by its underscored name, singular or plural, from
// another file; a class outside models, or the model's own file, does not
// count that way.
TEST_F(SourceGuardTest, ARailsModelIsNamedByItsUnderscoredForms) {
  // The language prop marks these classes as Ruby for the guard. The underscored forms are a Ruby
  // on Rails convention, so a fixture without the prop would not describe a Rails model.
  const auto ruby = [&](const char* name, const char* file) {
    facts::Fact f = RepoSym(name, "class", file);
    f.SetProp("language", "ruby");
    return f;
  };
  Write("app/models/meeting.rb", "class Meeting < ActiveRecord::Base\nend\n");
  Write("app/models/line_item.rb", "class LineItem < ActiveRecord::Base\nend\n");
  Write("app/models/category.rb", "class Category < ActiveRecord::Base\nend\n");
  // A run of capitals is one word: HTMLPage becomes html_page, as its file is named, and not
  // h_t_m_l_page. The last capital of the run starts the next word, which is how the P goes to
  // page.
  Write("app/models/html_page.rb", "class HTMLPage < ActiveRecord::Base\nend\n");
  // The scope spells the plural :stale_reports, but in the model's own file. In init.rb the
  // nearest text is stale_reports_count, a longer identifier, so neither line clears StaleReport.
  Write("app/models/stale_report.rb", "class StaleReport < ActiveRecord::Base\n  scope :stale_reports, -> { all }\nend\n");
  Write("lib/exporter.rb", "class Exporter\nend\n");
  // The first four lines try one form each: meetings is a plain plural, line_item a singular of
  // two words, categories a plural that turns y into ies, and html_page a singular with an
  // acronym. The symbol :exporter does match Exporter underscored, but that class lives under lib
  // and not app/models, so it gains nothing.
  Write("init.rb",
        "activity_provider :meetings\nbelongs_to :line_item\nhas_many :categories\ncache :html_page\n"
        "render :exporter\nstale_reports_count = 0\n");
  EXPECT_EQ(Cleared({ruby("Meeting", "app/models/meeting.rb"), ruby("LineItem", "app/models/line_item.rb"),
                     ruby("Category", "app/models/category.rb"), ruby("HTMLPage", "app/models/html_page.rb"),
                     ruby("StaleReport", "app/models/stale_report.rb"), ruby("Exporter", "lib/exporter.rb")}),
            (std::vector<std::string>{"Meeting", "LineItem", "Category", "HTMLPage"}));
}

// A C or C++ type declared together with its variable is used by it; a
// type that ends its declaration alone, or whose body only holds a member
// of its own name, is not.
// Rails finds a validator class by its underscored stem as a validation's
// option; a validator no validation names stays dead.
TEST_F(SourceGuardTest, ARailsValidatorIsNamedByItsOption) {
  Write("app/validators/date_validator.rb", "class DateValidator < ActiveModel::EachValidator\nend\n");
  Write("app/validators/stale_range_validator.rb", "class StaleRangeValidator < ActiveModel::EachValidator\nend\n");
  // DateValidator without its suffix and underscored is date, which stands here as the option's
  // key. The date within start_date would not do, as it is part of a longer identifier.
  // StaleRangeValidator gives stale_range, which no validation spells.
  Write("app/models/issue.rb", "class Issue\n  validates :start_date, date: true\nend\n");
  facts::Fact date = RepoSym("DateValidator", "class", "app/validators/date_validator.rb");
  date.SetProp("language", "ruby");
  facts::Fact stale = RepoSym("StaleRangeValidator", "class", "app/validators/stale_range_validator.rb");
  stale.SetProp("language", "ruby");
  EXPECT_EQ(Cleared({date, stale}), std::vector<std::string>{"DateValidator"});
}

TEST_F(SourceGuardTest, ACTypeDeclaredWithItsVariableIsUsedByIt) {
  Write("src/lib.c",
        "static struct fncs_s { int (*f)(int); } fncs;\n"              // 1
        "struct lonely_s { int a; };\n"                                // 2
        "struct packed_s { char c; } __attribute__((packed)) *pp;\n"   // 3
        "typedef struct alias_s { int v; } alias_t;\n"                 // 4
        "struct attr_s { int v; } __attribute__((aligned(8)));\n");    // 5
  // The variable any has a braced initializer, so the declarator ends at a brace and not at a
  // semicolon. The member any_t_v merely begins with the type's name and is no use of it. unused_t
  // is declared in the same namespace without a variable and stays dead.
  Write("src/any.hpp",
        "namespace n {\n"                                              // 1
        "inline constexpr struct any_t {\n"                            // 2
        "  int any_t_v;\n"                                             // 3
        "} any{};\n"                                                   // 4
        "struct unused_t { int v; };\n"                                // 5
        "}\n");                                                        // 6
  Write("src/Widget.java", "class Widget { int w; } // a Java class declares no variable so\n");
  EXPECT_EQ(Cleared({At(RepoSym("src.fncs_s", "struct", "src/lib.c"), 1),
                     At(RepoSym("src.lonely_s", "struct", "src/lib.c"), 2),
                     At(RepoSym("src.packed_s", "struct", "src/lib.c"), 3),
                     At(RepoSym("src.alias_s", "struct", "src/lib.c"), 4),
                     At(RepoSym("src.attr_s", "struct", "src/lib.c"), 5),
                     At(RepoSym("src.n::any_t", "struct", "src/any.hpp"), 2),
                     At(RepoSym("src.n::unused_t", "struct", "src/any.hpp"), 5),
                     At(RepoSym("src.Widget", "class", "src/Widget.java"), 1)}),
            (std::vector<std::string>{"src.fncs_s", "src.packed_s", "src.alias_s", "src.n::any_t"}));
}

// An unscoped C or C++ enumeration is named through its enumerators;
// names in its comments, its initializers or its preprocessor lines are
// none of them, and an enumeration none of whose enumerators is named is
// still dead.
TEST_F(SourceGuardTest, AnEnumerationIsUsedThroughItsEnumerators) {
  Write("src/settings.cpp",
        "enum Rows {\n"                                    // 1
        "  HEADER,\n"                                      // 2
        "  ROW_COUNT\n"                                    // 3
        "};\n"                                             // 4
        "enum Cols : int { NAME = 0, VALUE = (1 << 2) };\n"  // 5
        "enum Dead { /* STALE, */ GONE = sizeof(Other), LOST };\n"  // 6
        "enum Flags {\n"                                   // 7
        "#if HAVE_ZLIB\n"                                  // 8
        "  FLAG_Z,\n"                                      // 9
        "#endif\n"                                         // 10
        "  FLAG_NONE\n"                                    // 11
        "};\n"                                             // 12
        "int rows() { return ROW_COUNT; }\n");             // 13
  Write("src/mode.h", "enum Mode { MODE_A, MODE_B };\n");
  // STALE, Other and HAVE_ZLIB are spelled here on purpose: if any of them were read as an
  // enumerator of Dead or Flags, that enumeration would be cleared. None of GONE, LOST, FLAG_Z and
  // FLAG_NONE appears.
  Write("src/main.c", "#if HAVE_ZLIB\nint v = VALUE + MODE_B + STALE + Other;\n#endif\n");
  // Every enumeration is declared unexported, so an exported flag plays no part in the outcome.
  // The language defaults to cpp, and Mode passes c to show that the rule holds for a C header
  // too.
  const auto cpp = [&](const char* name, const char* file, int line, const char* language = "cpp") {
    return At(Decl(name, "enum", file, false, language), line);
  };
  EXPECT_EQ(Cleared({cpp("src.Rows", "src/settings.cpp", 1), cpp("src.Cols", "src/settings.cpp", 5),
                     cpp("src.Dead", "src/settings.cpp", 6), cpp("src.Flags", "src/settings.cpp", 7),
                     cpp("src.Mode", "src/mode.h", 1, "c")}),
            (std::vector<std::string>{"src.Rows", "src.Cols", "src.Mode"}));
}

// A type whose class object the code hands to a binder (Jackson's
// beanFrom, a row mapper) has its bean accessors read and written by
// reflection; a logger named after its class, an event bus's listener, a
// test's mock and a method that is no accessor bind nothing.
TEST_F(SourceGuardTest, TheAccessorsOfATypeHandedOverAsAClassObjectAreBound) {
  // The accessors are spelled nowhere but in this class, so the binding alone can clear them.
  // reset sits in the same bound type, yet it is neither a getter nor a setter and stays dead.
  Write("src/Usage.java",
        "class Usage {\n  public long getTotal() { return t; }\n  public void setTotal(long v) { t = v; }\n"
        "  public void reset() {}\n}\n");
  Write("src/Service.java", "class Service {\n  public String getName() { return n; }\n}\n");
  Write("src/Helper.java", "class Helper {\n  public int getSize() { return 0; }\n}\n");
  // Four class objects are handed over, and two of the calls bind. beanFrom gets Usage under its
  // qualified name, and BeanPropertyRowMapper gets Row through a constructor. The logger's
  // argument has spaces inside the parentheses, and it still has to be known as a logger's.
  // Event.class comes with a listener, so its getCount is not cleared.
  Write("src/Store.java",
        "class Store {\n  static final Logger LOG = LoggerFactory.getLogger( Service.class );\n"
        "  Usage load(String s) { return json.beanFrom(org.acme.Usage.class, s); }\n"
        "  List<Row> rows() { return jdbc.query(sql, new BeanPropertyRowMapper<>(Row.class)); }\n"
        "  void listen() { bus.add(Event.class, e -> seen(e)); }\n}\n");
  Write("src/Row.java", "class Row {\n  public void setId(long id) {}\n}\n");
  Write("src/Event.java", "class Event {\n  public int getCount() { return 0; }\n}\n");
  // The class object goes to mock, in a file under src/test, so getSize is still dead. The guard
  // was given no list of test files here, only this path and this text.
  Write("src/test/java/HelperTest.java", "class HelperTest { Helper h = mock(Helper.class); }\n");
  const auto method = [&](const char* name, const char* file, int line) {
    return At(Decl(name, "method", file, true, "java"), line);
  };
  EXPECT_EQ(Cleared({method("src.Usage.getTotal", "src/Usage.java", 2), method("src.Usage.setTotal", "src/Usage.java", 3),
                     method("src.Usage.reset", "src/Usage.java", 4), method("src.Service.getName", "src/Service.java", 2),
                     method("src.Helper.getSize", "src/Helper.java", 2), method("src.Row.setId", "src/Row.java", 2),
                     method("src.Event.getCount", "src/Event.java", 2)}),
            (std::vector<std::string>{"src.Usage.getTotal", "src.Usage.setTotal", "src.Row.setId"}));
}

// A Rust file the program embeds as bytes (a sample to highlight) is data:
// its functions are no candidates, while the program's own dead one is.
TEST_F(SourceGuardTest, AFileTheCodeEmbedsAsDataHoldsNoCandidate) {
  // The embedded path is relative to the file that names it: ../assets/preview.rs seen from
  // src/main.rs is assets/preview.rs, the path of the first fact. stale is in the file that does
  // the embedding, which is ordinary code, so it stays a candidate.
  Write("src/main.rs",
        "const SAMPLE: &[u8] = include_bytes!(\"../assets/preview.rs\");\nfn main() {}\nfn stale() {}\n");
  Write("assets/preview.rs", "fn print_square(n: u32) -> u32 {\n    n * n\n}\n");
  // print_square is not spelled in any other file, yet it is expected in the result:
  // NamedElsewhere also carries the verdict for a symbol whose whole file is data. A reader of the
  // flag should not take it as proof of another spelling.
  EXPECT_EQ(Cleared({At(RepoSym("assets.preview.print_square", "function", "assets/preview.rs"), 1),
                     At(RepoSym("src.stale", "function", "src/main.rs"), 3)}),
            std::vector<std::string>{"assets.preview.print_square"});
}

// A Go value handed to another package (client-go's metrics provider) is
// called through that package's interface: its type's exported methods are
// reached. One handed to the standard library, or only from a test, and
// an unexported method are not.
TEST_F(SourceGuardTest, TheExportedMethodsOfAGoValueHandedToAnotherPackageAreReached) {
  Write("disc/metrics.go",
        "package disc\n\nimport (\n\t\"fmt\"\n\n\t\"k8s.io/client-go/util/workqueue\"\n)\n\n"
        "func (f *provider) Register() {\n\tworkqueue.SetProvider(f)\n}\n\n"
        "func (f *provider) NewDepthMetric(name string) int { return 0 }\n\n"
        "func (f *provider) stale() {}\n\n"
        "func (p *printer) Register() {\n\tfmt.Println(p)\n}\n\n"
        "func (p *printer) Flush() {}\n");
  // checked is handed to a package outside the standard library, just as provider is, but from a
  // test file. That keeps Verify dead, since a use in a test does not make the method part of the
  // running program.
  Write("disc/metrics_test.go",
        "package disc\n\nimport \"github.com/stretchr/testify/assert\"\n\n"
        "func TestX(t *testing.T) {\n\tassert.NotNil(t, &checked{})\n}\n");
  Write("disc/checked.go", "package disc\n\nfunc (c *checked) Verify() {}\n");
  const auto method = [&](const char* name, const char* file, int line, bool exported) {
    return At(Decl(name, "method", file, exported, "go"), line);
  };
  EXPECT_EQ(Cleared({method("disc.provider.NewDepthMetric", "disc/metrics.go", 13, true),
                     method("disc.provider.stale", "disc/metrics.go", 15, false),
                     method("disc.printer.Flush", "disc/metrics.go", 21, true),
                     method("disc.checked.Verify", "disc/checked.go", 3, true)}),
            std::vector<std::string>{"disc.provider.NewDepthMetric"});
}

// A PHP page is a template around its tags: a call inside an HTML
// attribute's quotes (a cache-busting stamp, a script's handler) is a use,
// while a function named only in a PHP string or comment stays dead.
TEST_F(SourceGuardTest, APhpPageCountsTheCodeInsideItsTagsWhereverItStands) {
  // Outside the tags this is HTML, where quotes do not hide code: scripts_stamp is called by a tag
  // within a quoted value, and toggle_pane by an onclick attribute. Inside a tag PHP's own rules
  // hold, so the name after // is a comment's, and that comment ends at ?>.
  Write("index.php",
        "<script>init({stamp: \"<?php echo scripts_stamp(); ?>\"});</script>\n"
        "<button onclick=\"toggle_pane()\">x</button>\n"
        "<?php $note = 'stale badge'; // stale_badge() ?>\n");
  Write("include/functions.php",
        "<?php\nfunction scripts_stamp() { return 1; }\nfunction stale_stamp() { return 2; }\n"
        "function stale_badge() {}\n");
  // The function is declared in a script and its one use is in a PHP page, so the search must
  // cross from one language to the other.
  Write("js/app.js", "function toggle_pane() {}\n");
  EXPECT_EQ(Cleared({At(RepoSym("scripts_stamp", "function", "include/functions.php"), 2),
                     At(RepoSym("stale_stamp", "function", "include/functions.php"), 3),
                     At(RepoSym("stale_badge", "function", "include/functions.php"), 4),
                     At(RepoSym("js/app.toggle_pane", "function", "js/app.js"), 1)}),
            (std::vector<std::string>{"scripts_stamp", "js/app.toggle_pane"}));
}

// A front controller that runs the method a request names ($handler->
// $method() once method_exists says it has it) reaches every public
// method of the types it makes or tests its handler against, and of their
// subtypes. A private method there, a type the file makes for another
// object, a type of outside the repository (whose subtypes are not the
// handlers), and a file that makes an object without dispatching reach
// nothing.
TEST_F(SourceGuardTest, AFrontControllerReachesThePublicMethodsOfTheHandlersItDispatchesTo) {
  // The handler variable is tied to two types: the class it is made from and the interface named
  // in the string beside its test. Mailer is made here but never dispatched on, so the class is
  // cleared by its spelling while sendStale is not. $failure is dispatched on, but
  // RuntimeException is not declared in the repository, so its subtype StaleFailure and that
  // type's method stay dead.
  Write("backend.php",
        "<?php\n$handler = new \\App\\Handler_Public($_REQUEST);\n$mail = new Mailer();\n"
        "$failure = new \\RuntimeException();\nif (method_exists($failure, $hook)) { $failure->$hook(); }\n"
        "if (implements_interface($handler, 'IHandler') && method_exists($handler, $method)) {\n"
        "  $handler->$method();\n}\n");
  // Widget is made and a fixed method is called on it. With no method name taken from a variable,
  // the file is no front controller, and drawStale is not reached.
  Write("widgets.php", "<?php\n$w = new Widget();\n$w->render();\n");
  // A parent class and an interface are both recorded as an implements relation, so one kind of
  // link leads from IHandler through Handler to Pref_Feeds. Both steps must be followed to reach
  // feedsortreset.
  const auto php = [this](const char* name, const char* kind, const char* file, bool exported,
                          std::initializer_list<const char*> supers = {}) {
    facts::Fact f = Decl(name, kind, file, exported, "php");
    for (const char* super : supers) f.AddRelation(base::Str("implements"), base::Str(super));
    return f;
  };
  // None of the files under classes is written to the tree, so the methods reached come from the
  // facts alone: their names, exported props and relations. sortStale shares its class with
  // feedsortreset and differs in being unexported, which keeps it dead.
  EXPECT_EQ(Cleared({php("App\\Handler_Public", "class", "classes/public.php", true),
                     php("App\\Handler_Public::forgotpass", "method", "classes/public.php", true),
                     php("IHandler", "interface", "classes/ihandler.php", true),
                     php("Handler", "class", "classes/handler.php", true, {"IHandler"}),
                     php("Pref_Feeds", "class", "classes/pref/feeds.php", true, {"Handler"}),
                     php("Pref_Feeds::feedsortreset", "method", "classes/pref/feeds.php", true),
                     php("Pref_Feeds::sortStale", "method", "classes/pref/feeds.php", false),
                     php("Mailer", "class", "classes/mailer.php", true),
                     php("Mailer::sendStale", "method", "classes/mailer.php", true),
                     php("Widget::drawStale", "method", "classes/widget.php", true),
                     php("StaleFailure", "class", "classes/failure.php", true, {"RuntimeException"}),
                     php("StaleFailure::forEntity", "method", "classes/failure.php", true)}),
            (std::vector<std::string>{"App\\Handler_Public", "App\\Handler_Public::forgotpass", "Pref_Feeds",
                                      "Pref_Feeds::feedsortreset", "Mailer"}));
}

// A manifest, a layout, a YAML or properties file and a view template name
// the code a framework loads by that name; a name left only in their
// comments, or nowhere, is still dead.
TEST_F(SourceGuardTest, AMentionInAConfigurationOrTemplateFileCounts) {
  // In these files a quoted value counts, unlike a string in source code, because that is where a
  // manifest puts its names. The leading .ui. is a package relative to the application's, so the
  // simple name SettingsActivity is what can be matched. OldActivity is written the same way but
  // inside an XML comment.
  Write("app/src/main/AndroidManifest.xml",
        "<manifest><application>\n"
        "  <activity android:name=\".ui.SettingsActivity\"/>\n"
        "  <!-- <activity android:name=\".ui.OldActivity\"/> -->\n"
        "</application></manifest>\n");
  // The command is a quoted string and counts, while the line after it is a YAML comment and does
  // not. The two functions differ in nothing else, and the properties file below sets the same
  // trap with its own # line.
  Write("config/recurring.yml", "production:\n  refresh:\n    command: 'Stats.refresh_cache'\n  # Stats.rebuild_all\n");
  Write("app/views/home/index.html.erb", "<h1><%= fancy_title(@title) %></h1>\n");
  Write("src/main/resources/beans.xml", "<beans><bean id=\"audit\" class=\"com.acme.AuditListener\"/></beans>\n");
  Write("src/main/resources/app.properties", "job.store.class=com.acme.JobStoreImpl\n# job.old=com.acme.LegacyStore\n");
  // unused_badge is declared right beside fancy_title, so the view's call must clear the one
  // method it names and not the module's whole contents.
  Write("app/helpers/home_helper.rb", "module HomeHelper\n  def fancy_title(t) t end\n  def unused_badge(t) t end\nend\n");
  EXPECT_EQ(Cleared({RepoSym("com.acme.ui.SettingsActivity", "class", "app/src/main/java/SettingsActivity.java"),
                     RepoSym("com.acme.ui.OldActivity", "class", "app/src/main/java/OldActivity.java"),
                     RepoSym("Stats.refresh_cache", "function", "app/models/stats.rb"),
                     RepoSym("Stats.rebuild_all", "function", "app/models/stats.rb"),
                     RepoSym("HomeHelper#fancy_title", "method", "app/helpers/home_helper.rb"),
                     RepoSym("HomeHelper#unused_badge", "method", "app/helpers/home_helper.rb"),
                     RepoSym("com.acme.AuditListener", "class", "src/main/java/AuditListener.java"),
                     RepoSym("com.acme.JobStoreImpl", "class", "src/main/java/JobStoreImpl.java"),
                     RepoSym("com.acme.LegacyStore", "class", "src/main/java/LegacyStore.java")}),
            (std::vector<std::string>{"com.acme.ui.SettingsActivity", "Stats.refresh_cache", "HomeHelper#fancy_title",
                                      "com.acme.AuditListener", "com.acme.JobStoreImpl"}));
}

// A type is used when another file names one of its members (a Rails
// helper's method called from a view, an activity's handler named by a
// layout): removing the type removes the member. A member only its
// siblings call keeps its type no company, nor does one whose name only
// another type's declaration spells, and an empty module stays dead.
TEST_F(SourceGuardTest, TheTypeHoldingAMemberAnotherFileNamesIsUsed) {
  // BoardsHelper itself is spelled nowhere but here. It is cleared because the view names its
  // method board_crumbs, and both the module and the method are in the expected list.
  Write("app/helpers/boards_helper.rb", "module BoardsHelper\n  def board_crumbs(b) b end\nend\n");
  Write("app/views/boards/index.html.erb", "<p><%= board_crumbs(@board) %></p>\n");
  // stale_a calls stale_b, which clears stale_b by the own-file rule, since the call is outside
  // its declaration. The module gets nothing from that, as the call comes from within it. A type
  // thus needs a member named in another file, not just a member that has been cleared.
  Write("app/helpers/stale_helper.rb", "module StaleHelper\n  def stale_a\n    stale_b\n  end\n  def stale_b; end\nend\n");
  Write("app/helpers/account_helper.rb", "module AccountHelper\nend\n");
  Write("src/acme/Editor.java", "class Editor {\n  public void onSave(View v) {}\n}\n");
  Write("res/layout/editor.xml", "<Button android:onClick=\"onSave\"/>\n");
  // call0 is declared in both Swift files, so each declaration clears the other's method. Neither
  // type is cleared by it: the other file merely declares a member of that name and does not use
  // this one.
  Write("Core/CartRequests.swift", "struct CartRequests {\n  func call0() -> Int { 0 }\n}\n");
  Write("Core/NoteRequests.swift", "struct NoteRequests {\n  func call0() -> Int { 0 }\n}\n");
  EXPECT_EQ(Cleared({RepoSym("BoardsHelper", "interface", "app/helpers/boards_helper.rb"),
                     RepoSym("BoardsHelper#board_crumbs", "method", "app/helpers/boards_helper.rb"),
                     RepoSym("StaleHelper", "interface", "app/helpers/stale_helper.rb"),
                     RepoSym("StaleHelper#stale_a", "method", "app/helpers/stale_helper.rb"),
                     RepoSym("StaleHelper#stale_b", "method", "app/helpers/stale_helper.rb"),
                     RepoSym("AccountHelper", "interface", "app/helpers/account_helper.rb"),
                     RepoSym("acme.Editor", "class", "src/acme/Editor.java"),
                     RepoSym("acme.Editor.onSave", "method", "src/acme/Editor.java"),
                     RepoSym("Core.CartRequests", "struct", "Core/CartRequests.swift"),
                     RepoSym("Core.CartRequests.call0", "method", "Core/CartRequests.swift"),
                     RepoSym("Core.NoteRequests", "struct", "Core/NoteRequests.swift"),
                     RepoSym("Core.NoteRequests.call0", "method", "Core/NoteRequests.swift")}),
            (std::vector<std::string>{"BoardsHelper", "BoardsHelper#board_crumbs", "StaleHelper#stale_b", "acme.Editor",
                                      "acme.Editor.onSave", "Core.CartRequests.call0", "Core.NoteRequests.call0"}));
}

// Names a program builds at run time: a string joined to the namespace
// or the class, a workflow started by its name, a family of functions a
// loader reaches through a prefix while it lists a module's members, a
// family of methods a lookup reaches by a prefix and a value, a visitor's
// methods named after the types it visits. A
// function that shares no such name stays dead, and so does a lone
// function that merely starts with the prefix.
TEST_F(SourceGuardTest, ANameBuiltAtRunTimeFromAKnownPartCounts) {
  // The joined string adds a backslash after the namespace, written once in single quotes and
  // doubled in double quotes, since the two PHP forms escape it differently. In both, the name to
  // find is what follows the backslash: register_posts and filter_title. The C++ literals double
  // each backslash once more.
  Write("plugin/plugin.php",
        "<?php\nnamespace Acme\\Plugin;\n"
        "add_action('init', __NAMESPACE__ . '\\register_posts');\n"
        "add_filter('the_title', __NAMESPACE__ . \"\\\\filter_title\");\n"
        "function register_posts() {}\nfunction filter_title($t) {}\nfunction stale_helper() {}\n");
  // static::class stands for the class itself, so the joined text names boot in Boot. unusedBoot
  // only contains a similar word and is not reached.
  Write("plugin/Boot.php",
        "<?php\nclass Boot {\n  public static function hook() { add_action('x', static::class . '::boot'); }\n"
        "  public static function boot() {}\n  public static function unusedBoot() {}\n}\n");
  Write("wf/app.ts", "await workflow.start('sendDigestWorkflow', { args: [] });\n");
  Write("wf/workflows.ts", "export async function sendDigestWorkflow() {}\nexport async function unusedWorkflow() {}\n");
  // The loader lists the members of steps and keeps those that start with m0, which reaches
  // m001_create and m002_email but not orphan_step. Both parts are needed: the listing shows that
  // functions are sought by name, and the prefix shows which ones.
  Write("svc/runner.py",
        "import steps\n\ndef run_all(db):\n    for name, fn in sorted(steps.__dict__.items()):\n"
        "        if name.startswith(\"m0\") and callable(fn):\n            fn(db)\n");
  Write("svc/steps.py", "def m001_create(db):\n    pass\n\ndef m002_email(db):\n    pass\n\ndef orphan_step(db):\n    pass\n");
  // m0_lonely begins with the loader's prefix, yet it is the one such function in a file of its
  // own, so it stays dead.
  Write("svc/other.py", "def m0_lonely():\n    pass\n");
  // startswith here filters rows of text and no module's members are listed, so the prefix says
  // nothing about functions. x_one and x_two below form a family of two that share it and still
  // stay dead.
  Write("svc/filter.py", "def keep(rows):\n    return [r for r in rows if r.startswith('x_')]\n");
  Write("svc/xs.py", "def x_one():\n    pass\n\ndef x_two():\n    pass\n");
  // The name is the prefix irc_ with the command put in place of %s, looked up on self. irc_PING
  // and irc_JOIN fit that pattern, while stale in the same class does not.
  Write("svc/irc.py",
        "class IRC:\n    def handle(self, command):\n        getattr(self, \"irc_%s\" % command)()\n"
        "    def irc_PING(self):\n        pass\n    def irc_JOIN(self):\n        pass\n    def stale(self):\n        pass\n");
  // No call is shown for these methods; what clears three of them is the shared stem transform_
  // followed by a capitalized type name. stale_transform has the word at its other end and is not
  // one of the family.
  Write("lib/transformer.rb",
        "class Transformer\n  def transform_Call(e) e end\n  def transform_Block(e) e end\n"
        "  def transform_Literal(e) e end\n  def stale_transform(e) e end\nend\n");
  const auto at = [&](const char* name, const char* kind, const char* file, int32_t line) {
    return At(RepoSym(name, kind, file), line);
  };
  const auto Lang = [](facts::Fact f, const char* language) {
    f.SetProp("language", language);
    return f;
  };
  EXPECT_EQ(Cleared({at("Acme\\Plugin\\register_posts", "function", "plugin/plugin.php", 5),
                     at("Acme\\Plugin\\filter_title", "function", "plugin/plugin.php", 6),
                     at("Acme\\Plugin\\stale_helper", "function", "plugin/plugin.php", 7),
                     at("Boot::boot", "method", "plugin/Boot.php", 4),
                     at("Boot::unusedBoot", "method", "plugin/Boot.php", 5),
                     at("wf.sendDigestWorkflow", "function", "wf/workflows.ts", 1),
                     at("wf.unusedWorkflow", "function", "wf/workflows.ts", 2),
                     at("svc/steps.m001_create", "function", "svc/steps.py", 1),
                     at("svc/steps.m002_email", "function", "svc/steps.py", 4),
                     at("svc/steps.orphan_step", "function", "svc/steps.py", 7),
                     at("svc/other.m0_lonely", "function", "svc/other.py", 1),
                     at("svc/xs.x_one", "function", "svc/xs.py", 1),
                     at("svc/xs.x_two", "function", "svc/xs.py", 4),
                     at("svc/irc.IRC.irc_PING", "method", "svc/irc.py", 4),
                     at("svc/irc.IRC.irc_JOIN", "method", "svc/irc.py", 6),
                     at("svc/irc.IRC.stale", "method", "svc/irc.py", 8),
                     Lang(at("Transformer#transform_Call", "method", "lib/transformer.rb", 2), "ruby"),
                     Lang(at("Transformer#transform_Block", "method", "lib/transformer.rb", 3), "ruby"),
                     Lang(at("Transformer#transform_Literal", "method", "lib/transformer.rb", 4), "ruby"),
                     Lang(at("Transformer#stale_transform", "method", "lib/transformer.rb", 5), "ruby")}),
            (std::vector<std::string>{"Acme\\Plugin\\register_posts", "Acme\\Plugin\\filter_title", "Boot::boot",
                                      "wf.sendDigestWorkflow", "svc/steps.m001_create", "svc/steps.m002_email",
                                      "svc/irc.IRC.irc_PING", "svc/irc.IRC.irc_JOIN", "Transformer#transform_Call",
                                      "Transformer#transform_Block", "Transformer#transform_Literal"}));
}

// A library's exported declarations, and the members its users reach (a
// protected member, a TypeScript member not marked private, a member of an
// exported Rust trait, one an annotation publishes), and those of a module
// an npm package ships, are its
// users' entry points: listed only with the
// entry points, and then as low-confidence notes. Its unexported ones, an application's and those of a package nested in the
// library that publishes nothing stay as they were.
TEST_F(SourceGuardTest, ExportedDeclarationsOfALibraryAreEntryPointsForItsUsers) {
  // Each directory is a package of its own kind, and the nearest manifest decides. crate, web and
  // jlib publish, while web/examples/demo lies within web but is marked private, so its function
  // is judged as an application's. tool has a main package, so Exported stays an ordinary
  // candidate, and app has no manifest at all.
  Write("crate/Cargo.toml", "[package]\nname = \"crate\"\n");
  Write("crate/src/lib.rs",
        "pub fn public_api() {}\nfn private_dead() {}\npub trait Render {\n  fn draw(&self) {}\n}\n"
        "trait Hidden {\n  fn stale(&self) {}\n}\n");
  Write("web/package.json", "{\"name\": \"web\", \"main\": \"src/index.js\"}");
  Write("web/src/index.js", "export function publicThing() {}\n");
  Write("web/examples/demo/package.json", "{\"name\": \"demo\", \"private\": true}");
  Write("web/examples/demo/main.js", "export function demoDead() {}\n");
  Write("tool/go.mod", "module example.com/tool\n");
  Write("tool/cmd/tool/main.go", "package main\nfunc main() {}\n");
  Write("tool/lib/lib.go", "package lib\nfunc Exported() {}\n");
  Write("app/src/main.js", "export function appDead() {}\n");
  // An npm package ships its Android module, whose build says nothing of
  // publishing; a module that is no package's says nothing either.
  Write("rnkit/package.json", "{\"name\": \"rnkit\", \"main\": \"build/index.js\"}");
  Write("rnkit/android/build.gradle", "apply plugin: 'com.android.library'\n");
  Write("rnkit/android/src/main/java/Kit.kt", "fun kitApi() {}\n");
  Write("jlib/src/Box.kt", "@PublishedApi\ninternal fun boxInt() {}\ninternal fun unboxDead() {}\n");
  // The function is internal, so its exported prop is false, and the annotation alone makes it
  // reachable for the library's users. unboxDead on the next line is internal without one and
  // remains a high-confidence orphan.
  facts::Fact boxInt = At(Decl("jlib/src.boxInt", "function", "jlib/src/Box.kt", false, "kotlin"), 2);
  facts::SetAnnotations(boxInt, {"PublishedApi"});
  Write("tools/build.gradle", "apply plugin: 'java'\n");
  Write("tools/src/Gen.kt", "fun genDead() {}\n");
  Write("jlib/build.gradle", "apply plugin: 'java'\napply plugin: 'maven-publish'\n");
  Write("web/src/Store.ts", "export class Store {\n  load() {}\n  private drop() {}\n  #wipe() {}\n}\n");
  Write("jlib/src/Base.java",
        "public class Base {\n  protected void hook() {}\n  private void unusedPrivate() {}\n  void openDoor() {}\n"
        "  @Deprecated\n  protected void old() {}\n}\n");
  facts::Store store;
  store.Add({Decl("crate/src.public_api", "function", "crate/src/lib.rs", true),
             Decl("crate/src.private_dead", "function", "crate/src/lib.rs", false),
             At(Decl("crate/src.Render", "interface", "crate/src/lib.rs", true, "rust"), 3),
             At(Decl("crate/src.Render.draw", "method", "crate/src/lib.rs", false, "rust"), 4),
             At(Decl("crate/src.Hidden", "interface", "crate/src/lib.rs", false, "rust"), 6),
             At(Decl("crate/src.Hidden.stale", "method", "crate/src/lib.rs", false, "rust"), 7),
             Decl("web/src.publicThing", "function", "web/src/index.js", true),
             Decl("web/examples/demo.demoDead", "function", "web/examples/demo/main.js", true),
             Decl("tool/cmd/tool.main", "function", "tool/cmd/tool/main.go", true, "go"),
             Decl("tool/lib.Exported", "function", "tool/lib/lib.go", true, "go"),
             Decl("app/src.appDead", "function", "app/src/main.js", true),
             Decl("rnkit/android/src/main/java.kitApi", "function", "rnkit/android/src/main/java/Kit.kt", true, "kotlin"),
             Decl("tools/src.genDead", "function", "tools/src/Gen.kt", true, "kotlin"), boxInt,
             At(Decl("jlib/src.unboxDead", "function", "jlib/src/Box.kt", false, "kotlin"), 3),
             At(Decl("jlib/src.Base.hook", "method", "jlib/src/Base.java", false, "java"), 2),
             At(Decl("jlib/src.Base.unusedPrivate", "method", "jlib/src/Base.java", false, "java"), 3),
             At(Decl("jlib/src.Base.openDoor", "method", "jlib/src/Base.java", false, "java"), 4),
             At(Decl("jlib/src.Base.old", "method", "jlib/src/Base.java", false, "java"), 5),
             At(Decl("web/src.Store.load", "method", "web/src/Store.ts", false, "typescript"), 2),
             At(Decl("web/src.Store.drop", "method", "web/src/Store.ts", false, "typescript"), 3),
             At(Decl("web/src.Store.wipe", "method", "web/src/Store.ts", false, "typescript"), 4)});
  Explainer ex;
  const plugin::WalkedSources sources{root_, "app", "", files_, {}};
  // An assertion and not an expectation: if the annotation failed, the props would be missing and
  // the comparisons below would say nothing useful.
  ASSERT_TRUE(ex.AnnotateSources(base::Context::background(), store, sources).ok());
  // Read back from the store, as the tool and the summary read it.
  const auto listed = [&](bool entryPoints) {
    // Collecting anew on each call means the listing depends on what AnnotateSources left in the
    // store's facts, not on a result kept in memory. The map sorts by name, so the order in which
    // classify returns the orphans does not matter to the comparisons.
    const collected c = collect(store);
    args filter = DefaultFilter();
    filter.IncludeEntrypoints = entryPoints;
    std::map<std::string, std::string> confidence;
    for (const Orphan& o : classify(c, candidates(c.inputs, filter), filter)) {
      confidence[o.Name.str()] = o.Confidence.str();
    }
    return confidence;
  };
  EXPECT_EQ(listed(false), (std::map<std::string, std::string>{{"app/src.appDead", "high"},
                                                               {"crate/src.Hidden", "medium"},
                                                               {"crate/src.Hidden.stale", "low"},
                                                               {"crate/src.private_dead", "high"},
                                                               {"jlib/src.Base.openDoor", "low"},
                                                               {"jlib/src.Base.unusedPrivate", "low"},
                                                               {"jlib/src.unboxDead", "high"},
                                                               {"tool/lib.Exported", "high"},
                                                               {"tools/src.genDead", "high"},
                                                               {"web/examples/demo.demoDead", "high"},
                                                               {"web/src.Store.drop", "low"},
                                                               {"web/src.Store.wipe", "low"}}));
  // This is the list above with nine more entries, each of them low. The twelve others keep their
  // confidence, so asking for entry points adds notes and does not change a verdict. The tool's
  // main function is in neither list.
  EXPECT_EQ(listed(true), (std::map<std::string, std::string>{{"app/src.appDead", "high"},
                                                              {"crate/src.Hidden", "medium"},
                                                              {"crate/src.Hidden.stale", "low"},
                                                              {"crate/src.Render", "low"},
                                                              {"crate/src.Render.draw", "low"},
                                                              {"crate/src.private_dead", "high"},
                                                              {"crate/src.public_api", "low"},
                                                              {"jlib/src.Base.hook", "low"},
                                                              {"jlib/src.Base.old", "low"},
                                                              {"jlib/src.Base.openDoor", "low"},
                                                              {"jlib/src.Base.unusedPrivate", "low"},
                                                              {"jlib/src.boxInt", "low"},
                                                              {"jlib/src.unboxDead", "high"},
                                                              {"rnkit/android/src/main/java.kitApi", "low"},
                                                              {"tool/lib.Exported", "high"},
                                                              {"tools/src.genDead", "high"},
                                                              {"web/examples/demo.demoDead", "high"},
                                                              {"web/src.Store.drop", "low"},
                                                              {"web/src.Store.load", "low"},
                                                              {"web/src.Store.wipe", "low"},
                                                              {"web/src.publicThing", "low"}}));
  size_t marked = 0;
  for (const facts::Fact& f : store.ByKind("symbol")) marked += f.Prop(kLibraryApiProp) != nullptr ? 1 : 0;
  // The nine facts with the prop are the nine names that the second list adds: public_api, Render,
  // draw, publicThing, load, kitApi, boxInt, hook and old. A new library case in this test has to
  // raise the number along with the list.
  EXPECT_EQ(marked, 9u);
}

TEST(SimpleName, TheIdentifierALanguageSpellsTheSymbolBy) {
  struct Case {
    std::string name, want;
  };
  // The cases try each separator and each cut. A trailing = goes from email=, and the underscore
  // goes as well from ignore_=. Vec[T] is cut before the bracket. <init>, + and 2nd cannot start
  // an identifier and give an empty name. The operator cases keep the keyword: in src.operator/
  // the slash must not be taken for a separator, or nothing would be left.
  const std::vector<Case> cases = {
      {"src/main/java/io/acme.UsersApi.create", "create"},
      {"ArticlesController#index", "index"},
      {"App\\Http\\Requests\\CreateArticle", "CreateArticle"},
      {"App\\Support\\LegacyHasher::digest", "digest"},
      {"db.kv::DBImpl", "DBImpl"},
      {"Account#email=", "email"},
      {"icode.BasicBlock.ignore_=", "ignore"},
      {"User#valid?", "valid"},
      {"Foo.<init>", ""},
      {"pkg.Vec[T]", "Vec"},
      {"Foo.+", ""},
      {"Foo.2nd", ""},
      {"src.operator/", "operator"},
      {"src.Path::operator /=", "operator"},
      {"src.Path::operator==", "operator"},
  };
  for (const Case& c : cases) EXPECT_EQ(simpleName(c.name), c.want) << c.name;
}

TEST_F(SourceGuardTest, TheAnnotationRecordsTheVerdictForLaterReadsOfTheStore) {
  Write("lib/a.dart", "bool enterHandler(String c) => true;\nbool legacyHandler(String c) => false;\n");
  Write("lib/b.dart", "final k = enterHandler;\n");
  facts::Store store;
  store.Add({RepoSym("lib.enterHandler", "function", "lib/a.dart"),
             RepoSym("lib.legacyHandler", "function", "lib/a.dart")});
  // The store is filled first and annotated in place. The checks then read the props from its
  // facts, as a later reader would, without calling the guard again.
  Explainer ex;
  const plugin::WalkedSources sources{root_, "app", "", files_, {}};
  ASSERT_TRUE(ex.AnnotateSources(base::Context::background(), store, sources).ok());
  std::vector<std::string> named;
  for (const facts::Fact& f : store.ByKind("symbol")) {
    if (f.Prop(kNamedElsewhereProp) != nullptr) named.push_back(f.name.str());
  }
  EXPECT_EQ(named, std::vector<std::string>{"lib.enterHandler"});
  // A store read back later (the tool's, the report's) answers the same.
  std::vector<std::string> orphans;
  // Detect is given the store alone and no sources, so the prop is what keeps enterHandler off its
  // list. legacyHandler is spelled in its own file's declaration and nowhere else, has no prop and
  // is still reported.
  for (const Orphan& o : Detect(store)) orphans.push_back(o.Name.str());
  EXPECT_EQ(orphans, std::vector<std::string>{"lib.legacyHandler"});
}

}  // namespace
}  // namespace tarvo::orphans
