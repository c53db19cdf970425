// How each code extractor's time and peak memory grow with the size of one
// file: 1, 2, 4 and 8 MB written as one long line and as many short lines.
// The source guard is lifted, so each extractor reads what a run would leave
// out: the figures show the cost of the extractor itself, which must grow
// linearly whatever the guard lets through. Each measurement runs in a child
// process of its own (its peak memory is its own) under a time limit; a size
// that runs out of time ends its row. Times are processor seconds (they
// move far less than wall time on a shared machine); the row "tree" is the
// tree-sitter parse of the one-line input alone, the floor under the
// extractor's time and memory.
//
//   tarvo_big_input_bench [--only NAME] [--sizes 1,2,4,8] [--limit SECONDS]
//   tarvo_big_input_bench --measure NAME SHAPE MB DIR LIMIT   (the child side)

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/child_run.h"
#include "internal/base/cancel.h"
#include "internal/extractors/cppextractor/cpp.h"
#include "internal/extractors/dartextractor/driver.h"
#include "internal/extractors/dotnetextractor/dotnet.h"
#include "internal/extractors/goextractor/go.h"
#include "internal/extractors/javaextractor/java.h"
#include "internal/extractors/kotlinextractor/kotlin.h"
#include "internal/extractors/phpextractor/php.h"
#include "internal/extractors/pythonextractor/python.h"
#include "internal/extractors/rubyextractor/extractor.h"
#include "internal/extractors/rustextractor/rust.h"
#include "internal/extractors/scalaextractor/scala.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/extractors/swiftextractor/swift.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsutil/parse.h"
#include "internal/grammars/grammars.h"

namespace {

using namespace tarvo;

// One input language: the file, what opens and closes it, and the unit of
// code repeated in between (an assignment of a call's result, so that every
// unit gives the extractor a call to see).
struct Language {
  const char* name;
  const char* file;
  const char* open;
  const char* unit;
  const char* close;
  std::unique_ptr<plugin::Extractor> (*make)();
  const TSLanguage* (*grammar)();
};

template <class E>
std::unique_ptr<plugin::Extractor> make() {
  return std::make_unique<E>();
}

const std::vector<Language>& languages() {
  static const std::vector<Language> all = {
      {"c", "a.c", "void g(void) {", "x = f(1);", "}", make<cppextractor::CppExtractor>, grammars::c},
      {"cpp", "a.cpp", "void g() {", "x = f(1);", "}", make<cppextractor::CppExtractor>, grammars::cpp},
      {"csharp", "A.cs", "class A { void G() {", "x = F(1);", "} }", make<dotnetextractor::CSharpExtractor>, grammars::c_sharp},
      {"dart", "a.dart", "void g() {", "x = f(1);", "}", make<dartextractor::DartExtractor>, grammars::dart},
      {"go", "a.go", "package a; func g() {", "x = f(1);", "}", make<goextractor::GoExtractor>, grammars::go},
      {"java", "A.java", "class A { void g() {", "x = f(1);", "} }", make<javaextractor::JavaExtractor>, grammars::java},
      {"kotlin", "a.kt", "fun g() {", "x = f(1);", "}", make<kotlinextractor::KotlinExtractor>, grammars::kotlin},
      {"php", "a.php", "<?php", "$x = f(1);", "", make<phpextractor::PHPExtractor>, grammars::php},
      {"python", "a.py", "", "x = f(1);", "", make<pythonextractor::PythonExtractor>, grammars::python},
      {"ruby", "a.rb", "", "x = f(1);", "", make<rubyextractor::RubyExtractor>, grammars::ruby},
      {"rust", "a.rs", "fn g() {", "x = f(1);", "}", make<rustextractor::RustExtractor>, grammars::rust},
      {"scala", "a.scala", "object A { def g() = {", "x = f(1);", "} }", make<scalaextractor::ScalaExtractor>, grammars::scala},
      {"swift", "a.swift", "func g() {", "x = f(1);", "}", make<swiftextractor::SwiftExtractor>, grammars::swift},
      {"typescript", "a.ts", "", "x = f(1);", "", make<tsextractor::TSExtractor>, grammars::typescript},
  };
  return all;
}

const Language* languageNamed(std::string_view name) {
  for (const Language& l : languages()) {
    if (name == l.name) return &l;
  }
  return nullptr;
}

// The source of about mb megabytes: units separated by a space (one line)
// or by a line break (many lines).
std::string source(const Language& l, bool one_line, double mb) {
  const size_t want = static_cast<size_t>(mb * 1024 * 1024);
  const char sep = one_line ? ' ' : '\n';
  std::string s = l.open;
  s += sep;
  while (s.size() < want) {
    s += l.unit;
    s += sep;
  }
  s += l.close;
  s += '\n';
  return s;
}

// The child side: extracts the one file under dir (or, for the shape
// "tree", only parses it) and prints the processor seconds that took and the
// facts it gave.
int measure(const Language& l, const std::string& shape, const std::string& dir, unsigned limit) {
  ::alarm(limit);
  if (shape == "tree") {
    std::ifstream in(std::filesystem::path(dir) / l.file, std::ios::binary);
    const std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const double start = bench::ProcessSeconds();
    const tsutil::ParsedSource tree = tsutil::Parse(l.grammar(), src);
    const double seconds = bench::ProcessSeconds() - start;
    if (!tree.ok()) return 1;
    std::printf("%.6f 0\n", seconds);
    return 0;
  }
  sourceguard::ScopedLimits lifted({.max_line_bytes = SIZE_MAX, .max_file_bytes = SIZE_MAX});
  std::unique_ptr<plugin::Extractor> extractor = l.make();
  const double start = bench::ProcessSeconds();
  auto facts = extractor->Extract(base::Context(), dir, {l.file});
  const double seconds = bench::ProcessSeconds() - start;
  if (!facts.ok()) return 1;
  std::printf("%.6f %zu\n", seconds, facts->size());
  return 0;
}

struct Figure {
  bool done = false;
  double seconds = 0;
  long peak_kib = 0;
  size_t facts = 0;
};

Figure runOne(const std::string& self, const Language& l, const std::string& shape, double mb,
              unsigned limit) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tarvo-big-input-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  {
    std::ofstream(dir / l.file, std::ios::binary) << source(l, shape != "lines", mb);
  }
  const bench::ChildRun run =
      bench::RunChild({self, "--measure", l.name, shape, std::to_string(mb), dir.string(), std::to_string(limit)});
  std::filesystem::remove_all(dir);
  Figure f;
  f.peak_kib = run.max_rss_kib;
  if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0 &&
      std::sscanf(run.out.c_str(), "%lf %zu", &f.seconds, &f.facts) == 2) {
    f.done = true;
  }
  return f;
}

int usage() {
  std::fprintf(stderr,
               "usage: tarvo_big_input_bench [--only NAME] [--sizes 1,2,4,8] [--limit SECONDS]\n"
               "names:");
  for (const Language& l : languages()) std::fprintf(stderr, " %s", l.name);
  std::fprintf(stderr, "\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 6 && args[0] == "--measure") {
    const Language* l = languageNamed(args[1]);
    if (l == nullptr) return usage();
    return measure(*l, args[2], args[4], static_cast<unsigned>(std::atoi(args[5].c_str())));
  }
  std::string only;
  std::vector<double> sizes = {1, 2, 4, 8};
  unsigned limit = 300;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i + 1 < args.size() && args[i] == "--only") {
      only = args[++i];
    } else if (i + 1 < args.size() && args[i] == "--sizes") {
      sizes = bench::NumberList(args[++i]);
    } else if (i + 1 < args.size() && args[i] == "--limit") {
      limit = static_cast<unsigned>(std::atoi(args[++i].c_str()));
    } else {
      return usage();
    }
  }
  if (!only.empty() && languageNamed(only) == nullptr) return usage();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

  std::printf("%-10s %-5s", "extractor", "shape");
  for (double mb : sizes) {
    char head[32];
    std::snprintf(head, sizeof head, "%g MB: cpu s/MiB", mb);
    std::printf(" %17s", head);
  }
  std::printf("  time last/first  peak/size\n");
  for (const Language& l : languages()) {
    if (!only.empty() && only != l.name) continue;
    // What the process holds before any input: subtracted from each peak.
    const Figure empty = runOne(self, l, "lines", 0, limit);
    for (const std::string shape : {"line", "lines", "tree"}) {
      std::printf("%-10s %-5s", l.name, shape.c_str());
      std::fflush(stdout);
      Figure first, last;
      double first_mb = 0, last_mb = 0;
      for (double mb : sizes) {
        const Figure f = runOne(self, l, shape, mb, limit);
        if (!f.done) {
          std::printf(" %17s", ("over " + std::to_string(limit) + " s").c_str());
          break;
        }
        const double added_mib = static_cast<double>(f.peak_kib - empty.peak_kib) / 1024.0;
        char cell[64];
        std::snprintf(cell, sizeof cell, "%.2f / %.0f", f.seconds, added_mib);
        std::printf(" %17s", cell);
        std::fflush(stdout);
        if (!first.done) {
          first = f;
          first_mb = mb;
        }
        last = f;
        last_mb = mb;
      }
      if (first.done && last_mb > first_mb) {
        std::printf("  %5.1fx for %.0fx", last.seconds / first.seconds, last_mb / first_mb);
        std::printf("  %6.0fx", static_cast<double>(last.peak_kib - empty.peak_kib) / 1024.0 / last_mb);
      }
      std::printf("\n");
    }
  }
  return 0;
}
