// How each code extractor copes with hostile shapes: brackets nested tens of
// thousands deep, chains of lambdas, thousands of lines of unclosed calls, a
// Rails routes file of unclosed lists, a chain of 20,000 calls, 20,000
// `else if`, random bytes under a source file's name. Each shape is written
// at its base size and at twice and four times that, and extracted in a
// child process of its own (its peak memory is its own) under a time limit
// with the source guard as a run has it; a size that runs out of time ends
// its row. Times are processor seconds; the last column is the time of the
// largest size over the smallest, which for a linear cost is near the
// size's ratio (4x). With --nesting the parses read brackets to that depth
// instead of a run's (4294967295: all of them), which shows the walks' own
// cost on the whole depth.
//
//   tarvo_deep_input_bench [--only SHAPE] [--scales 1,2,4] [--limit SECONDS] [--nesting DEPTH]
//   tarvo_deep_input_bench --measure SHAPE SCALE DIR LIMIT NESTING   (the child side)

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/child_run.h"
#include "internal/base/cancel.h"
#include "internal/extractors/cppextractor/cpp.h"
#include "internal/extractors/dartextractor/driver.h"
#include "internal/extractors/goextractor/go.h"
#include "internal/extractors/javaextractor/java.h"
#include "internal/extractors/kotlinextractor/kotlin.h"
#include "internal/extractors/phpextractor/php.h"
#include "internal/extractors/pythonextractor/python.h"
#include "internal/extractors/rubyextractor/extractor.h"
#include "internal/extractors/scalaextractor/scala.h"
#include "internal/extractors/swiftextractor/swift.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsutil/nesting.h"

namespace {

using namespace tarvo;

// text repeated count times, a line break after every line's worth (about
// 80 bytes), so that no line guard takes the file for minified code.
std::string wrapped(std::string_view text, int count) {
  const int per = std::max<int>(1, 80 / static_cast<int>(text.size()));
  std::string out;
  out.reserve(text.size() * static_cast<size_t>(count) + static_cast<size_t>(count / per) + 1);
  for (int i = 0; i < count; ++i) {
    out += text;
    if ((i + 1) % per == 0) out += '\n';
  }
  return out;
}

std::string repeated(std::string_view text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// Bytes from a fixed linear congruential sequence, so every run writes the
// same file.
std::string noise(size_t n) {
  std::string out(n, '\0');
  uint32_t x = 97;
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 23);
  }
  for (size_t at = 1500; at < n; at += 1500) out[at] = '\n';
  return out;
}

template <class E>
std::unique_ptr<plugin::Extractor> make() {
  return std::make_unique<E>();
}

// One shape: the file it is written as, the source at a scale (1 is the size
// the hostile check used) and the extractor that reads it.
struct Shape {
  const char* name;
  const char* file;
  std::function<std::string(int scale)> source;
  std::unique_ptr<plugin::Extractor> (*extractor)();
};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {"ts-parens", "src/deep.ts",
       [](int s) { return "export const x = " + wrapped("(", 20'000 * s) + "1" + wrapped(")", 20'000 * s) + ";\n"; },
       make<tsextractor::TSExtractor>},
      {"kotlin-brackets", "src/Deep.kt",
       [](int s) {
         return "package a\n\nfun g() {\n  val x = " + wrapped("[", 20'000 * s) + "1" + wrapped("]", 20'000 * s) + "\n}\n";
       },
       make<kotlinextractor::KotlinExtractor>},
      {"kotlin-minus", "src/Minus.kt",
       [](int s) { return "package a\n\nfun g() {\n  val x = " + wrapped("- ", 20'000 * s) + "\n}\nfun h() {}\n"; },
       make<kotlinextractor::KotlinExtractor>},
      {"go-brackets", "deep.go",
       [](int s) { return "package a\n\nvar x = " + wrapped("[", 100'000 * s) + wrapped("]", 100'000 * s) + "int{}\n"; },
       make<goextractor::GoExtractor>},
      {"php-array", "deep.php",
       [](int s) { return "<?php\n$x = " + wrapped("array(", 20'000 * s) + "1" + wrapped(")", 20'000 * s) + ";\n"; },
       make<phpextractor::PHPExtractor>},
      {"ts-arrows", "src/arrows.ts",
       [](int s) { return "export const f = " + wrapped("() => ", 20'000 * s) + "1;\n"; },
       make<tsextractor::TSExtractor>},
      {"java-lambdas", "src/A.java",
       [](int s) { return "class A {\n  Object f = " + wrapped("() -> ", 20'000 * s) + "1;\n}\n"; },
       make<javaextractor::JavaExtractor>},
      {"c-brackets", "deep.c",
       [](int s) { return "int x = a" + wrapped("[", 100'000 * s) + "0" + wrapped("]", 100'000 * s) + ";\n"; },
       make<cppextractor::CppExtractor>},
      {"c-unclosed-calls", "calls.c",
       [](int s) { return "void f(void) {\n" + repeated("  foo(1, [2,\n", 2'500 * s) + "}\n"; },
       make<cppextractor::CppExtractor>},
      {"ruby-unclosed-calls", "calls.rb",
       [](int s) { return "def f\n" + repeated("  foo(1, [2,\n", 2'500 * s) + "end\n"; },
       make<rubyextractor::RubyExtractor>},
      {"swift-unclosed-calls", "calls.swift",
       [](int s) { return "func f() {\n" + repeated("  foo(1, [2,\n", 2'500 * s) + "}\n"; },
       make<swiftextractor::SwiftExtractor>},
      {"python-unclosed-calls", "calls.py",
       [](int s) { return "def f():\n" + repeated("    foo(1, [2,\n", 2'500 * s); },
       make<pythonextractor::PythonExtractor>},
      {"rails-routes", "config/routes.rb",
       [](int s) {
         return "Rails.application.routes.draw do\n" + repeated("  resources :a, only: [:index,\n", 10'000 * s) +
                "end\n";
       },
       make<rubyextractor::RubyExtractor>},
      {"dart-chain", "lib/chain.dart",
       [](int s) { return "void g() {\n  x = a" + wrapped(".b()", 20'000 * s) + ";\n}\n"; },
       make<dartextractor::DartExtractor>},
      {"scala-else-if", "src/A.scala",
       [](int s) {
         return "object A {\n  def g() = {\n    if (a) {\n" + repeated("    } else if (a) {\n", 20'000 * s) + "    }\n  }\n}\n";
       },
       make<scalaextractor::ScalaExtractor>},
      {"ts-random", "src/noise.ts", [](int s) { return noise((size_t{3} << 20) * static_cast<size_t>(s)); },
       make<tsextractor::TSExtractor>},
  };
  return all;
}

const Shape* shapeNamed(std::string_view name) {
  for (const Shape& s : shapes()) {
    if (name == s.name) return &s;
  }
  return nullptr;
}

// The child side: extracts the one file under dir and prints the processor
// seconds that took and the facts it gave.
int measure(const Shape& shape, const std::string& dir, unsigned limit, uint32_t nesting) {
  ::alarm(limit);
  const tsutil::ScopedNestingLimit depth(nesting);
  std::unique_ptr<plugin::Extractor> extractor = shape.extractor();
  const double start = bench::ProcessSeconds();
  auto facts = extractor->Extract(base::Context(), dir, {shape.file});
  const double seconds = bench::ProcessSeconds() - start;
  if (!facts.ok()) return 1;
  std::printf("%.6f %zu\n", seconds, facts->size());
  return 0;
}

struct Figure {
  bool done = false;
  int signal = 0;  // the signal that ended the child, but the time limit's
  double seconds = 0;
  long peak_kib = 0;
  size_t bytes = 0;
};

Figure runOne(const std::string& self, const Shape& shape, int scale, unsigned limit, uint32_t nesting) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tarvo-deep-input-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  const std::filesystem::path file = dir / shape.file;
  std::filesystem::create_directories(file.parent_path());
  const std::string src = shape.source(scale);
  std::ofstream(file, std::ios::binary) << src;
  const bench::ChildRun run =
      bench::RunChild({self, "--measure", shape.name, std::to_string(scale), dir.string(), std::to_string(limit),
                       std::to_string(nesting)});
  std::filesystem::remove_all(dir);
  Figure f;
  f.peak_kib = run.max_rss_kib;
  f.bytes = src.size();
  if (WIFSIGNALED(run.status) && WTERMSIG(run.status) != SIGALRM) f.signal = WTERMSIG(run.status);
  size_t facts = 0;
  if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0 &&
      std::sscanf(run.out.c_str(), "%lf %zu", &f.seconds, &facts) == 2) {
    f.done = true;
  }
  return f;
}

int usage() {
  std::fprintf(stderr,
               "usage: tarvo_deep_input_bench [--only SHAPE] [--scales 1,2,4] [--limit SECONDS] [--nesting DEPTH]\n"
               "shapes:");
  for (const Shape& s : shapes()) std::fprintf(stderr, " %s", s.name);
  std::fprintf(stderr, "\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 6 && args[0] == "--measure") {
    const Shape* s = shapeNamed(args[1]);
    if (s == nullptr) return usage();
    return measure(*s, args[3], static_cast<unsigned>(std::atoi(args[4].c_str())),
                   static_cast<uint32_t>(std::strtoul(args[5].c_str(), nullptr, 10)));
  }
  std::string only;
  std::vector<int> scales = {1, 2, 4};
  unsigned limit = 120;
  uint32_t nesting = tsutil::kMaxNestingDepth;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i + 1 < args.size() && args[i] == "--only") {
      only = args[++i];
    } else if (i + 1 < args.size() && args[i] == "--scales") {
      scales.clear();
      for (const double s : bench::NumberList(args[++i])) scales.push_back(static_cast<int>(s));
    } else if (i + 1 < args.size() && args[i] == "--limit") {
      limit = static_cast<unsigned>(std::atoi(args[++i].c_str()));
    } else if (i + 1 < args.size() && args[i] == "--nesting") {
      nesting = static_cast<uint32_t>(std::strtoul(args[++i].c_str(), nullptr, 10));
    } else {
      return usage();
    }
  }
  if (!only.empty() && shapeNamed(only) == nullptr) return usage();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

  std::printf("%-22s", "shape");
  for (int s : scales) {
    char head[48];
    std::snprintf(head, sizeof head, "x%d: KB, cpu s, peak MiB", s);
    std::printf(" %26s", head);
  }
  std::printf("  time last/first\n");
  for (const Shape& shape : shapes()) {
    if (!only.empty() && only != shape.name) continue;
    std::printf("%-22s", shape.name);
    std::fflush(stdout);
    Figure first, last;
    for (int s : scales) {
      const Figure f = runOne(self, shape, s, limit, nesting);
      if (!f.done) {
        const std::string why = f.signal != 0 ? "crashed, signal " + std::to_string(f.signal)
                                              : "over " + std::to_string(limit) + " s";
        std::printf(" %26s", why.c_str());
        break;
      }
      char cell[64];
      std::snprintf(cell, sizeof cell, "%zu, %.2f, %.0f", f.bytes >> 10, f.seconds,
                    static_cast<double>(f.peak_kib) / 1024.0);
      std::printf(" %26s", cell);
      std::fflush(stdout);
      if (!first.done) first = f;
      last = f;
    }
    if (first.done && last.bytes > first.bytes && first.seconds > 0) {
      std::printf("  %5.1fx", last.seconds / first.seconds);
    }
    std::printf("\n");
  }
  return 0;
}
