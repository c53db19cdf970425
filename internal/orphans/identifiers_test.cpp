/*
 * Checks the identifier scanner from the outside, through the rule lookup by path and the callback
 * that receives the words. A table of short snippets goes through one helper, which finds the
 * rules for a made-up path, scans the text and returns the words it was handed. The lists are
 * compared whole, so a missing, extra, repeated or misplaced word fails a case. Two further tests
 * cover which paths have rules at all, and an input nested far deeper than real source.
 */
#include "internal/orphans/identifiers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo::orphans {
namespace {

// Keeps the base class's wantsStructure(), which returns false, so it asks for words only and need
// not override structure().
class collectWords : public identifierSink {
 public:
  // The word is a view into the scanned text, so it is copied into a string that can outlive that
  // text. emplace_back is needed because the conversion from string_view to string is explicit;
  // push_back(word) would not compile.
  void identifier(std::string_view word) override { words.emplace_back(word); }
  // Holds the words in the order of the calls, duplicates included: the Rust case expects "a"
  // twice, once from the lifetime's declaration and once from its use.
  std::vector<std::string> words;
};

// Joins lookup and scan as one step for the table. The result owns its strings, so src need only
// live until the call returns.
std::vector<std::string> Words(std::string_view path, std::string_view src) {
  const lexRules* rules = lexRulesFor(path);
  // An ASSERT_ macro returns without a value and so cannot stand in a function that returns a
  // vector. EXPECT_NE records the failure with the path and carries on, which is why the pointer
  // is tested again before the scan.
  EXPECT_NE(rules, nullptr) << path;
  collectWords sink;
  // A path without rules yields an empty list here instead of a null dereference, so the remaining
  // cases still run.
  if (rules != nullptr) scanIdentifiers(src, *rules, sink);
  return sink.words;
}

using W = std::vector<std::string>;

TEST(ScanIdentifiers, SkipsCommentsAndStringsByTheLanguagesRules) {
  // The path matters only for the rules it selects, and what labels a failure, since all cases
  // share one assertion.
  struct Case {
    std::string what, path, src;
    W want;
  };
  // Strings are not simply dropped, so many cases pair a string that counts with one that does
  // not. In the C++ case "Quux" is kept because the whole string reads as a constant's name, while
  // the raw string gives nothing. 'sendDigestWorkflow' counts, the plain 'update' does not;
  // [$this, 'infostep'] names a member, ['x', 'data'] none. In the assembly case the literal is
  // split before "abort" because a and b are hex digits and would otherwise be read as part of the
  // \xb7 escape.
  const std::vector<Case> cases = {
      {"C++ comments, strings, chars, raw strings and digit separators", "a.cc",
       "// Foo\n/* Bar */ int baz = qux(\"Quux\", 'c', '\\n'); auto r = R\"x(Raw \")x\"; int n = 1'000'000;",
       {"int", "baz", "qux", "Quux", "auto", "r", "int", "n"}},
      {"Rust lifetimes are no char literals; raw strings end at their hashes", "a.rs",
       "fn f<'a>(x: &'a str) -> char { let s = r#\"Hid \"den\"#; 'c' } /* /* nested */ Still */ g",
       {"fn", "f", "a", "x", "a", "str", "char", "let", "s", "g"}},
      {"JavaScript templates nest their interpolations", "a.ts",
       "const t = `a ${b + `c ${d}`} e`; // f\nconst u = 'g' + \"h\";",
       {"const", "t", "b", "d", "const", "u"}},
      {"a regular expression after an operator, a division after a value", "a.js",
       "x = /\"[/a-z]/g; y = a / b / c;", {"x", "y", "a", "b", "c"}},
      {"Python docstrings and comments; f-strings stay opaque", "a.py",
       "\"\"\"doc Foo\"\"\"\nx = f'{y}'  # z\ndef g(): return '''h'''", {"x", "f", "def", "g", "return"}},
      {"Ruby block comments and interpolation", "a.rb",
       "=begin\nFoo\n=end\nputs \"a #{bar} b\" # baz\nsend(:qux)", {"puts", "bar", "send", "qux"}},
      {"Kotlin templates and nested comments", "a.kt",
       "val s = \"$name and ${call()}\" /* /* nested */ still */ x", {"val", "s", "name", "call", "x"}},
      {"Scala interpolators", "a.scala", "val s = s\"${tree.id}$idString:\" + f\"$where%s\" // $c",
       {"val", "s", "s", "tree", "id", "idString", "f", "where"}},
      {"Swift interpolation and raw strings", "a.swift",
       "let s = \"\\(value) text\" + #\"raw \\(no)\"#", {"let", "s", "value"}},
      {"PHP attributes are code, hash comments are not; interpolation", "a.php",
       "<?php #[Route]\n# comment\n$x = \"{$obj->m()} $v\" . 'w';", {"Route", "x", "obj", "m", "v"}},
      // Around PHP's tags the text is a template's: a quote there opens
      // no string, so a call inside an attribute counts; "<?xml" opens
      // no code, and "?>" closes a line comment too.
      {"PHP code only inside its tags", "a.phtml",
       "<a onclick=\"toggle_pane()\" data-ts=\"<?php echo scripts_stamp(); ?>\">\n<?xml version='1.0'?>\n"
       "<?= render_row($r) // trailing ?> after <? echo 'quoted' ?>",
       {"a", "onclick", "toggle_pane", "data", "ts", "echo", "scripts_stamp", "xml", "version", "render_row", "r",
        "after", "echo"}},
      {"markup a string holds names its handlers' functions", "a.php",
       "<?php $h = '\" onclick=\"goToStep4();\">' . \"<a onclick=\\\"return App.toggle(this)\\\">\" . 'once=\"stale()\"';",
       {"h", "goToStep4", "App", "toggle"}},
      {"Go raw strings and runes", "a.go", "s := `raw Foo` + string('x') + y", {"s", "string", "y"}},
      {"a Go linkname directive names code, another comment does not", "a.go",
       "//go:linkname syscall_chroot1 syscall.chroot1\n// go:linkname hidden x.y\nfunc f()",
       {"syscall_chroot1", "syscall", "chroot1", "func", "f"}},
      {"Go's assembly parts package and function", "asm_amd64.s",
       "TEXT runtime\xc2\xb7morestack(SB),NOSPLIT,$0-0\n\tJMP\truntime\xe2\x88\x95internal\xc2\xb7" "abort(SB)",
       {"TEXT", "runtime", "morestack", "SB", "NOSPLIT", "JMP", "runtime", "internal", "abort", "SB"}},
      {"C# verbatim strings double their quotes", "a.cs", "var s = @\"a \"\"Foo\"\" b\" + bar;",
       {"var", "s", "bar"}},
      {"Dart interpolates single-quoted strings", "a.dart", "print('$handler and ${other()}');",
       {"print", "handler", "other"}},
      {"a template counts every word", "a.html.erb", "<%= helper_x %> \"str\"", {"helper_x", "str"}},
      {"an unterminated string or comment ends the text", "a.c", "a \"b c", {"a"}},
      // A string that is a constant's name (a class named by text) hands
      // on its last segment; any other string stays opaque.
      {"constants named by strings", "a.rb",
       "has_many :bugs, class_name: \"MantisBug\"\nx = 'Billing::Invoice' + \"#{Hid}den\" + 'update' + 'A b'",
       {"has_many", "bugs", "class_name", "MantisBug", "x", "Invoice", "Hid"}},
      {"dotted paths", "a.py", "load('app.models.Invoice', \"com.acme.Report\", 'pkg.helper')",
       {"load", "Invoice", "Report", "helper"}},
      {"callables a constant qualifies", "a.php",
       "<?php f('form_parent', 'Symfony\\Bridge\\twig_parent', \"Acme\\\\to_cents\", 'Invoice::recalc', 'app\\x', 'A/b', 'x::y');\n"
       "if (!function_exists( 'Acme\\queueable')) { is_callable('Acme\\later'); }",
       {"f", "form_parent", "twig_parent", "to_cents", "recalc", "x", "y", "if", "function_exists", "is_callable",
        "later"}},
      // A registry or a workflow engine takes a function by its name; a
      // plain word, a path or a number names none.
      {"compound identifiers named by strings", "a.ts",
       "workflow.start('sendDigestWorkflow'); emit('update'); load('m001_init', 'a/b_c', '2fast', 'x y_z')",
       {"workflow", "start", "sendDigestWorkflow", "emit", "load", "m001_init"}},
      // A receiver before a plain word makes it a member's name.
      {"PHP callables and attribute lookups by name", "a.php",
       "<?php register([$this, 'infostep'], array(self::class, 'boot'), [$a, 'b c'], ['x', 'data'], [$o, 'more', 1]);"
       "method_exists($h, 'save');",
       {"register", "this", "infostep", "array", "self", "class", "boot", "a", "o", "method_exists", "h", "save"}},
      // Code of another language in a string: what it opens by calling.
      {"a string that opens with a call", "a.rb",
       "link_to_function(l(:all), \"checkAll('#{form}', true)\") + tag(onclick: 'showTab(\"x\")', t: 'a showTab(y)')",
       {"link_to_function", "l", "all", "checkAll", "form", "tag", "onclick", "showTab", "t"}},
      {"Python attribute lookups by name", "a.py", "getattr(self, 'handle', None); hasattr(obj.x, \"ready\"); log(self, 'msg')",
       {"getattr", "self", "handle", "None", "hasattr", "obj", "x", "ready", "log", "self"}},
      {"names joined to a PHP namespace or class", "a.php",
       "<?php add_action('init', __NAMESPACE__ . '\\register_posts');\nadd_filter('t', static::class . \"::boot\");",
       {"add_action", "__NAMESPACE__", "register_posts", "add_filter", "static", "class", "boot"}},
      // A file that configures or lays out code names it in values, quoted
      // or not: every word counts but those of its comments.
      {"an Android manifest", "app/src/main/AndroidManifest.xml",
       "<activity android:name=\".ui.SettingsActivity\"/>\n<!-- <activity android:name=\".Old\"/>\n-->",
       {"activity", "android", "name", "ui", "SettingsActivity"}},
      {"YAML: a comment opens at a line's start or after a blank, not inside a value", "config/recurring.yml",
       "job:\n  command: 'Stats.refresh_cache' # Stats.old\n# gone: x\n  to: users#index\n",
       {"job", "command", "Stats", "refresh_cache", "to", "users", "index"}},
      {"a properties file", "app.properties", "store.class=com.acme.JobStore\n#old=com.acme.Legacy\n",
       {"store", "class", "com", "acme", "JobStore"}},
      {"JSON has no comments", "openapi.json", "{\"operationId\": \"getUser\"} # kept",
       {"operationId", "getUser", "kept"}},
      {"a storyboard", "Main.storyboard", "<viewController customClass=\"LoginViewController\"/>",
       {"viewController", "customClass", "LoginViewController"}},
      {"an unterminated block comment", "a.java", "a /* b c", {"a"}},
      {"identifiers hold digits, underscores and non-ASCII bytes", "a.java", "x1 _y \xc3\xa9t\xc3\xa9 9z",
       {"x1", "_y", "\xc3\xa9t\xc3\xa9"}},
  };
  // A mismatch does not stop the loop, so one run reports every failing case by its label.
  for (const Case& c : cases) EXPECT_EQ(Words(c.path, c.src), c.want) << c.what;
}

TEST(LexRulesFor, KnowsSourcesTemplatesAndConfigurationByExtension) {
  EXPECT_NE(lexRulesFor("src/a/Main.java"), nullptr);
  // With two extensions the last one has to be recognised: this is a template, although .html
  // stands before it.
  EXPECT_NE(lexRulesFor("app/views/x.html.erb"), nullptr);
  EXPECT_NE(lexRulesFor("res/layout/main.xml"), nullptr);
  EXPECT_NE(lexRulesFor("Info.plist"), nullptr);
  EXPECT_EQ(lexRulesFor("README.md"), nullptr);
  // The extension alone does not decide: openapi.json in the table above has rules, yet this lock
  // file must have none.
  EXPECT_EQ(lexRulesFor("web/package-lock.json"), nullptr);
  EXPECT_EQ(lexRulesFor("pnpm-lock.yaml"), nullptr);
  EXPECT_EQ(lexRulesFor("Makefile"), nullptr);
  // A name that is nothing but a dot and letters has no extension, so it must not be taken for
  // Ruby source.
  EXPECT_EQ(lexRulesFor(".rb"), nullptr);
}

// Guards the explicit stack that scanIdentifiers promises: a scanner that recursed once per
// interpolation could exhaust the call stack at this depth.
TEST(ScanIdentifiers, DeepInterpolationStaysOnTheHeap) {
  std::string src = "x = ";
  // Each turn opens a template string and an interpolation inside it, which is code again, so the
  // next backtick opens another string. Nothing is ever closed, and 100000 turns leave as many
  // interpolations open.
  for (int i = 0; i < 100000; ++i) src += "`${";
  // The word sits in the innermost interpolation and touches the end of the text, so it is
  // reported only if every level was entered as code and a word cut off by the end still counts.
  src += "deep";
  collectWords sink;
  scanIdentifiers(src, *lexRulesFor("a.js"), sink);
  // The parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(sink.words, (W{"x", "deep"}));
}

}  // namespace
}  // namespace tarvo::orphans
