// The per-file walk: directives to dependency facts, part links, import
// URIs, and the callers of client routes.
#include <gtest/gtest.h>

#include <string>

#include "internal/extractors/dartextractor/testutil.h"

namespace tarvo::dartextractor {
namespace {

using testutil::ExpectWants;
using testutil::NamesOf;
using testutil::Walk;

// An index of one package, "app", whose directory is empty, meaning the repository root; it stands
// both under its name and in the directory list. With it, "package:app/src/models/user.dart"
// resolves to a path under lib/.
packageIndex appIndex() {
  packageIndex index;
  index.byName["app"] = pubPackage{"app", ""};
  index.dirs.push_back(pubPackage{"app", ""});
  return index;
}

// Each name reads "directory of the importing file -> target". An internal target is the directory
// of the imported file, not the file itself: "../models/user.dart" seen from lib/screens gives
// lib/models.
TEST(DartDirectives, DependenciesByScheme) {
  struct Case {
    std::string path, directive, name, source;
  } cases[] = {
      {"lib/a.dart", "import 'dart:async';", "lib -> dart:async", "stdlib"},
      {"lib/a.dart", "import 'package:dio/dio.dart';", "lib -> dio", "external"},
      {"lib/a.dart", "import 'package:app/src/models/user.dart' as m;", "lib -> lib/src/models", "internal"},
      {"lib/screens/home.dart", "import '../models/user.dart';", "lib/screens -> lib/models", "internal"},
      {"lib/app.dart", "export 'src/widgets.dart';", "lib -> lib/src", "internal"},
      {"main.dart", "import 'lib/x.dart';", ". -> lib", "internal"},
      {"lib/a.dart", "import 'package:x';", "lib -> x", "external"},
  };
  const packageIndex index = appIndex();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directive);
    const fileResult r = Walk(c.directive + "\n", c.path, index);
    // Asserted rather than expected, because front() below needs a fact to be there.
    ASSERT_EQ(NamesOf(r.facts, "dependency"), (std::vector<std::string>{c.name}));
    const facts::Fact& f = r.facts.front();
    EXPECT_EQ(f.line, 1);
    EXPECT_EQ(f.PropString("source").view(), c.source);
    // Of these rows only the export one must carry a true flag.
    EXPECT_EQ(f.PropBool("reexport"), c.directive.starts_with("export"));
    EXPECT_EQ(f.Rels().size(), 1u);
  }
}

// The http import is kept as a URI but gives no dependency, and neither does the inherited flutter
// URI, which comes first in the list.
TEST(DartDirectives, OtherSchemesEnterTheImportsWithoutAFact) {
  const fileResult r = Walk("import 'dart:io';\nimport 'http://x.dev/a.dart';\n", "lib/a.dart", testutil::NoPackages(),
                            {"package:flutter/material.dart"});
  EXPECT_EQ(r.importURIs, (Names{"package:flutter/material.dart", "dart:io", "http://x.dev/a.dart"}));
  EXPECT_EQ(NamesOf(r.facts, "dependency"), (std::vector<std::string>{"lib -> dart:io"}));
  ExpectWants(r.facts, {{"dependency", "lib -> dart:io", "uri", "dart:io"},
                        {"dependency", "lib -> dart:io", "imports", "->dart:io"}});
}

// A conditional import names its default URI, written on one line or on
// several, never the text with its condition.
TEST(DartDirectives, ConditionalImportsNameTheirDefault) {
  // The two sources differ only in the line break before the condition.
  for (const char* src : {"import 'a.dart' if (dart.library.io) 'b.dart';\n",
                          "import 'a.dart'\n    if (dart.library.io) 'b.dart';\n"}) {
    const fileResult r = Walk(src, "lib/x/c.dart");
    EXPECT_EQ(r.importURIs, (Names{"a.dart"})) << src;
    // The imported file lies in the importing file's own directory, and that link from a directory
    // to itself is still a fact.
    EXPECT_EQ(NamesOf(r.facts, "dependency"), (std::vector<std::string>{"lib/x -> lib/x"})) << src;
  }
}

TEST(DartDirectives, PartLinks) {
  EXPECT_EQ(Walk("part 'a_part.dart';\npart 'b.dart';\n").parts, (Names{"lib/a_part.dart", "lib/b.dart"}));
  EXPECT_EQ(Walk("part of 'a.dart';\n", "lib/a_part.dart").partOf, "lib/a.dart");
  // A library name is not a URI, so there is no path to resolve.
  EXPECT_EQ(Walk("part of app.models;\n", "lib/a_part.dart").partOf, "");
  EXPECT_EQ(Walk("part of 'package:app/a.dart';\n", "lib/x/p.dart", appIndex()).partOf, "lib/a.dart");
  // Two steps up from lib/ climb one level above the root; the leading ".." is kept, not dropped.
  EXPECT_EQ(Walk("part of '../../x.dart';\n", "lib/a.dart").partOf, "../x.dart");
}

// The second source uses the word import as a local variable's name, inside a function body.
TEST(DartDirectives, EmptyOrNestedInputYieldsNothing) {
  const fileResult empty = Walk("");
  EXPECT_TRUE(empty.facts.empty() && empty.importURIs.empty() && empty.parts.empty());
  // Only the root's directives count.
  EXPECT_TRUE(Walk("void f() { var import = 1; }\n").importURIs.empty());
}

// A call inside a closure belongs to the function around it, so /b goes to lib.top. The call for
// /c sits in a variable's initializer, which no function or method body holds.
TEST(DartCallers, ClientRoutesTakeTheSymbolWhoseBodyHoldsThem) {
  const fileResult r = Walk(
      "import 'package:http/http.dart' as http;\n"
      "class Api {\n"
      "  Future<void> load() async {\n"
      "    await http.get('/a');\n"
      "  }\n"
      "}\n"
      "void top() {\n"
      "  final f = () {\n"
      "    http.get('/b');\n"
      "  };\n"
      "}\n"
      "final v = http.get('/c');\n",
      "lib/api.dart");
  ExpectWants(r.facts, {{"route", "/a", "caller", "lib.Api.load"},
                        {"route", "/b", "caller", "lib.top"},
                        {"route", "/c", "caller", "!"}});
}

}  // namespace
}  // namespace tarvo::dartextractor
