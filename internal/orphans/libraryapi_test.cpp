/*
 * Pins down how a manifest's name, its text and the files beside it decide whether exported code
 * counts as a library's API. Everything is held in strings, so no repository is read from disk. A
 * table drives judgeManifest, one row per manifest shape, and expects a library, an application or
 * neither; a second test gives cargoPrograms the text of one crate and expects the paths of its
 * programs. The two meet in a crate with both a library and programs: it is judged a library, and
 * cargoPrograms then tells which of its files lie outside that API.
 */
#include "internal/orphans/libraryapi.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo::orphans {
namespace {

using V = manifestVerdict;

// Where a row shows signs of both a library and a program, the program mostly wins: a
// Package.swift with a library product and an executable target, or a Spring Boot build with a
// publishing block, is an application. Cargo differs, as src/lib.rs beside src/main.rs still gives
// a library.
TEST(JudgeManifest, ALibraryIsPublishedAndStartsNoProgram) {
  struct Case {
    std::string what, name, text;
    // Paths start at the repository's root, so a file of the manifest's directory begins with c/.
    // The views point at string literals, which outlive the table.
    std::vector<std::string_view> files;  // in byte order
    // The verdict none covers manifests that neither publish nor name a program, such as a private
    // npm package, an unpublished crate or a workspace's root.
    V want;
  };
  const std::vector<Case> cases = {
      {"a crate with a lib target", "Cargo.toml", "[package]\nname = \"c\"\n", {"c/src/lib.rs"}, V::library},
      {"a crate with a library and a program", "Cargo.toml", "[package]\nname = \"c\"\n",
       {"c/src/lib.rs", "c/src/main.rs"}, V::library},
      {"a library beside bin targets", "Cargo.toml", "[package]\n", {"c/src/bin/tool.rs", "c/src/lib.rs"},
       V::library},
      {"a program alone", "Cargo.toml", "[package]\n", {"c/src/main.rs"}, V::application},
      {"bin targets alone", "Cargo.toml", "[package]\n[[bin]]\nname = \"t\"\npath = \"t.rs\"\n", {"c/t.rs"},
       V::application},
      {"a declared lib beside a helper program", "Cargo.toml", "[package]\n[lib]\nbench = false\n",
       {"c/src/bin/fixture.rs"}, V::library},
      {"a workspace's root", "Cargo.toml", "[workspace]\nmembers = [\"a\"]\n", {"c/src/lib.rs"}, V::none},
      {"an unpublished crate", "Cargo.toml", "[package]\npublish = false\n", {"c/src/lib.rs"}, V::none},
      {"an npm package with exports", "package.json", "{\"name\": \"p\", \"exports\": {\".\": \"./i.js\"}}", {},
       V::library},
      {"a package that publishes its files", "package.json", "{\"name\": \"@x/fs\", \"files\": [\"lib\"]}", {},
       V::library},
      {"a private package", "package.json", "{\"name\": \"p\", \"main\": \"i.js\", \"private\": true}", {}, V::none},
      {"an application's package.json", "package.json", "{\"scripts\": {\"start\": \"node .\"}}", {}, V::none},
      {"a damaged package.json", "package.json", "{\"main\": ", {}, V::none},
      {"a gem", "c.gemspec", "Gem::Specification.new do |s| end\n", {}, V::library},
      {"a CocoaPods pod", "Kit.podspec", "Pod::Spec.new do |s| end\n", {}, V::library},
      {"a Python package", "pyproject.toml", "[project]\nname = \"p\"\n[build-system]\nrequires = []\n", {},
       V::library},
      {"a project that is never built", "pyproject.toml", "[project]\nname = \"p\"\n", {}, V::none},
      {"a Django project", "pyproject.toml", "[project]\n[build-system]\n", {"c/manage.py"}, V::application},
      {"Poetry without a package", "pyproject.toml", "[tool.poetry]\npackage-mode = false\n", {}, V::none},
      {"setup.py", "setup.py", "from setuptools import setup\nsetup(name='p')\n", {}, V::library},
      {"a Swift library product", "Package.swift", "products: [.library(name: \"L\", targets: [\"L\"])]", {},
       V::library},
      {"a Swift executable", "Package.swift", ".library(name: \"L\"), .executableTarget(name: \"T\")", {},
       V::application},
      {"a Go module", "go.mod", "module example.com/m\n", {}, V::library},
      {"a published Gradle library", "build.gradle.kts", "plugins { `java-library`\n `maven-publish` }\n", {},
       V::library},
      {"a publishing script", "build.gradle", "apply plugin: \"java\"\napply from: \"publish-maven.gradle\"\n", {},
       V::library},
      {"a module the repository uses itself", "build.gradle.kts", "plugins { kotlin(\"multiplatform\") }\n", {},
       V::none},
      {"an Android app", "build.gradle", "plugins { id 'com.android.application' }\n", {}, V::application},
      {"a Gradle application", "build.gradle.kts", "plugins { application }\napplication { mainClass.set(\"M\") }\n",
       {}, V::application},
      {"a Spring Boot build", "build.gradle.kts", "plugins { id(\"org.springframework.boot\") }\npublishing {}\n", {},
       V::application},
      {"a published sbt library", "build.sbt", "organization := \"io.acme\"\npublishMavenStyle := true\n", {},
       V::library},
      {"an sbt application", "build.sbt", "publishTo := Some(r)\nCompile / mainClass := Some(\"acme.Main\")\n", {},
       V::application},
      {"an sbt library whose own code names a main class", "build.sbt",
       "publishMavenStyle := true\nScalaTool(mainClass = \"scala.tools.nsc.Main\")\n", {}, V::library},
      {"an sbt build that publishes nothing", "build.sbt", "name := \"pilon\"\nscalaVersion := \"2.13.4\"\n", {},
       V::none},
      {"a Composer library", "composer.json", "{\"name\": \"acme/kit\", \"type\": \"library\"}", {}, V::library},
      {"a Composer package of no type", "composer.json", "{\"name\": \"acme/blog\"}", {}, V::none},
      {"a WordPress plugin", "composer.json", "{\"type\": \"wordpress-plugin\"}", {}, V::none},
      {"a Composer project", "composer.json", "{\"name\": \"laravel/laravel\", \"type\": \"project\"}", {},
       V::application},
      {"a Maven jar released to a repository", "pom.xml",
       "<project><artifactId>a</artifactId><distributionManagement/></project>", {}, V::library},
      {"a Maven jar built for itself", "pom.xml", "<project><artifactId>a</artifactId></project>", {}, V::none},
      {"a Maven war", "pom.xml", "<project><packaging>war</packaging></project>", {}, V::application},
      {"a Maven aggregator", "pom.xml", "<project><packaging>pom</packaging></project>", {}, V::none},
      {"a Spring Boot jar", "pom.xml", "<plugin><artifactId>spring-boot-maven-plugin</artifactId></plugin>", {},
       V::application},
      {"a Spring Boot starter's user", "pom.xml", "<artifactId>spring-boot-starter-web</artifactId>", {},
       V::application},
  };
  // The directory c has to match the prefix of the rows' files, or the rows that rest on layout
  // would find nothing. EXPECT lets the remaining rows run after a mismatch, and the text in what
  // names the failed one.
  for (const Case& c : cases) EXPECT_EQ(judgeManifest(c.name, c.text, "c", c.files), c.want) << c.what;
}

// A path counts only inside a [[bin]] table, so those under [lib] and [dependencies.clap] must not
// show up. No list of files is passed, so the conventional places are returned whether or not they
// exist.
TEST(CargoPrograms, TheConventionalPlacesAndEachBinTargetsPath) {
  // Each target turns its path into an entry differently: src/bin/bat/main.rs becomes the tree
  // src/bin/bat/, ./tools/gen.rs loses its leading ./ and stays one file, and ../outside/main.rs
  // leaves the crate and is dropped.
  const std::string text =
      "[package]\nname = \"bat\"\n[lib]\npath = \"src/lib.rs\"\n"
      "[[bin]]\nname = \"bat\"\npath = \"src/bin/bat/main.rs\"\n"
      "[[bin]]\nname = \"gen\"\npath = \"./tools/gen.rs\"\n"
      "[[bin]]\npath = \"../outside/main.rs\"\n"
      "[dependencies.clap]\npath = \"vendor/clap\"\n";
  // Vectors compare by order and length: the conventional places come first, then the targets in
  // the order of the text, and src/bin/bat/ is kept although src/bin/ already covers it.
  EXPECT_EQ(cargoPrograms(text),
            (std::vector<std::string>{"src/main.rs", "src/bin/", "src/bin/bat/", "tools/gen.rs"}));
}

}  // namespace
}  // namespace tarvo::orphans
