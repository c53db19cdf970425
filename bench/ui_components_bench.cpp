// The TypeScript extractor with its Vue and Svelte single-file component
// readers against tree-sitter alone, over the components that five pinned
// Vue and Svelte libraries ship (scripts/bench-corpus ui-components lays
// them out: primevue, vitepress, carbon-components-svelte, flowbite-svelte,
// bits-ui).
//
//   tarvo_ui_components_bench CORPUS [--tarvo BIN] [--repeat N]
//   tarvo_ui_components_bench --measure KIND CORPUS   (the child side)
//
// Measures, each in a child process of its own so that each peak memory is
// its own:
//   parse     the parses Extract makes, on all cores: every script block of
//             the .vue and .svelte files, each parsed alone with the grammar
//             its lang selects, and every other script file the walk gives
//             with its own grammar (over-long minified lines skipped the
//             same way);
//   extract   the extractor's whole Extract over the walked files;
//   generate  (with --tarvo) a full `tarvo --generate CORPUS`, cold;
//   vue, svelte  one generated component of 5,000 lines (a setup script
//             with its macros, a template or markup full of expressions,
//             directives and child components, a style block), alone in a
//             scratch repository of its framework: the best of five
//             Extract runs over it.
// Prints wall time (best of N), processor time, peak resident memory and
// the goals: extract within 2x of parse, generate within 3x, peak memory
// under 1 GiB, the 5,000-line component under 50 ms.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "bench/corpus_bench.h"
#include "internal/base/cancel.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/filerefs.h"
#include "internal/extractors/tsextractor/fsroutes.h"
#include "internal/extractors/tsextractor/hooks.h"
#include "internal/extractors/tsextractor/vue.h"
#include "internal/extractors/tsutil/parse.h"
#include "internal/factpath/factpath.h"
#include "internal/parallel/map_files.h"

namespace {

using namespace tarvo;
using bench::CorpusCounts;

constexpr int kComponentLines = 5000;
constexpr int kComponentRuns = 5;

bool IsComponent(std::string_view file) { return tsextractor::isVueFile(file) || tsextractor::isSvelteFile(file); }

// The files whose text Extract hands to a grammar: components and scripts,
// not templates, Handlebars or GraphQL documents.
bool IsParsed(std::string_view file) {
  if (IsComponent(file)) return true;
  for (std::string_view ext : {".ts", ".tsx", ".js", ".jsx", ".mjs", ".cjs", ".gts", ".gjs"}) {
    if (file.ends_with(ext)) return true;
  }
  return false;
}

// files: components and scripts parsed; items: the script blocks parsed;
// skipped: files read but not parsed (over-long lines).
CorpusCounts Parse(const std::string& root, const std::vector<std::string>& files) {
  struct One {
    size_t bytes = 0, blocks = 0;
    bool parsed = false, skipped = false, error = false;
  };
  auto parseOne = [](std::string_view src, bool tsx, One& one) {
    const tsutil::ParsedSource tree = tsutil::Parse(tsextractor::tsGrammarLanguage(tsx), src);
    one.parsed = one.parsed || tree.ok();
    one.error = one.error || (tree.ok() && ts_node_has_error(tree.root()));
    one.bytes += src.size();
  };
  auto results = parallel::MapFiles(base::Context(), files, [&](const std::string& file) {
    One one;
    auto src = factpath::ReadInRoot(root, file);
    if (!src) return one;
    if (sourceguard::Judge(file, *src, tsextractor::kTSSourceLimits) != sourceguard::Verdict::kRead) {
      one.skipped = true;
      return one;
    }
    if (!IsComponent(file)) {
      parseOne(*src, tsextractor::tsxFile(file), one);
      return one;
    }
    one.parsed = true;  // a component without a script block still counts as read
    for (const tsextractor::vueScriptBlock& block : tsextractor::extractVueScriptBlocks(*src)) {
      parseOne(block.content, block.lang == "tsx", one);
      ++one.blocks;
    }
    return one;
  });
  CorpusCounts c;
  for (const One& one : results) {
    c.files += one.parsed;
    c.bytes += one.bytes;
    c.items += one.blocks;
    c.skipped += one.skipped;
    c.errors += one.error;
  }
  return c;
}

bool FrameworkTagged(std::string_view framework) {
  return framework == "vue" || framework == "nuxt" || framework == "svelte" || framework == "sveltekit";
}

// items: the facts the Vue and Svelte readers tagged with their framework.
CorpusCounts Extract(const std::string& root, const std::vector<std::string>& walked) {
  tsextractor::TSExtractor ts;
  bench::OneCoreWatch watch;
  auto facts = ts.Extract(base::Context(), root, walked);
  CorpusCounts c;
  c.serial = watch.Stop();
  if (!facts.ok()) return c;
  c.facts = facts->size();
  for (const auto& f : *facts) c.items += FrameworkTagged(f.PropString("framework").view());
  return c;
}

std::string Num(int n) { return std::to_string(n); }

// A Vue component of about kComponentLines lines: a setup script with its
// macros and many handlers, a template with interpolations, bindings,
// events, child components and nested slot templates, and a style block.
std::string VueComponent() {
  std::string s;
  s += "<script setup lang=\"ts\">\n";
  s += "import { computed, ref } from 'vue';\n";
  for (int i = 0; i < 20; ++i) s += "import Child" + Num(i) + " from './Child" + Num(i) + ".vue';\n";
  s += "interface Props {\n";
  for (int i = 0; i < 40; ++i) s += "  field" + Num(i) + ": string;\n";
  s += "}\n";
  s += "const props = defineProps<Props>();\n";
  s += "const emit = defineEmits<{ (e: 'change', id: number): void; (e: 'close'): void }>();\n";
  s += "defineExpose({ reset });\n";
  int lines = 70;
  for (int i = 0; lines < 2400; ++i) {
    s += "const count" + Num(i) + " = ref(" + Num(i) + ");\n";
    s += "const label" + Num(i) + " = computed(() => props.field" + Num(i % 40) + " + count" + Num(i) + ".value);\n";
    s += "function onClick" + Num(i) + "(id: number) {\n";
    s += "  if (id > " + Num(i) + ") {\n    count" + Num(i) + ".value += id;\n  } else {\n";
    s += "    emit('change', id);\n  }\n}\n";
    lines += 9;
  }
  s += "function reset() { emit('close'); }\n</script>\n\n<template>\n  <div class=\"root\">\n";
  lines += 5;
  for (int i = 0; lines < 4600; ++i) {
    const std::string n = Num(i);
    s += "    <section :class=\"{ active: count" + n + " > 2 }\" @click=\"onClick" + n + "(" + n + ")\">\n";
    s += "      <h3>{{ label" + n + " }} / {{ props.field" + Num(i % 40) + " }}</h3>\n";
    s += "      <child-" + Num(i % 20) + " v-if=\"count" + n + " > 0\" :value=\"count" + n + "\">\n";
    s += "        <template #header><span>{{ label" + n + " }}</span></template>\n";
    s += "      </child-" + Num(i % 20) + ">\n";
    s += "      <Child" + Num((i + 1) % 20) + " v-for=\"item in items" + n + "\" :key=\"item.id\" />\n";
    s += "    </section>\n";
    lines += 7;
  }
  s += "  </div>\n</template>\n\n<style scoped>\n";
  lines += 5;
  for (int i = 0; lines < kComponentLines - 1; ++i, lines += 1) s += ".c" + Num(i) + " { margin: " + Num(i % 9) + "px; }\n";
  s += "</style>\n";
  return s;
}

// A Svelte component of about kComponentLines lines: a module and an
// instance script, markup with brace expressions, blocks, bind: and use:
// directives and child components, and a style block.
std::string SvelteComponent() {
  std::string s;
  s += "<script context=\"module\" lang=\"ts\">\n  export const prerender = true;\n</script>\n\n";
  s += "<script lang=\"ts\">\n";
  s += "  import { onMount } from 'svelte';\n";
  for (int i = 0; i < 20; ++i) s += "  import Child" + Num(i) + " from './Child" + Num(i) + ".svelte';\n";
  int lines = 26;
  for (int i = 0; lines < 2400; ++i) {
    const std::string n = Num(i);
    s += "  export let field" + n + " = '';\n";
    s += "  let count" + n + " = " + n + ";\n";
    s += "  $: label" + n + " = field" + n + " + count" + n + ";\n";
    s += "  function onClick" + n + "(id: number) {\n";
    s += "    if (id > " + n + ") {\n      count" + n + " += id;\n    } else {\n      count" + n + " = 0;\n    }\n  }\n";
    lines += 10;
  }
  s += "  onMount(() => { count0 = 1; });\n</script>\n\n<div class=\"root\">\n";
  lines += 4;
  for (int i = 0; lines < 4600; ++i) {
    const std::string n = Num(i);
    s += "  <section class:active={count" + n + " > 2} on:click={() => onClick" + n + "(" + n + ")}>\n";
    s += "    <h3>{label" + n + "} / {field" + n + "}</h3>\n";
    s += "    {#if count" + n + " > 0}\n";
    s += "      <Child" + Num(i % 20) + " value={count" + n + "} bind:field={field" + n + "} use:tooltip />\n";
    s += "    {:else}\n      <p>{'none yet'}</p>\n    {/if}\n";
    s += "  </section>\n";
    lines += 8;
  }
  s += "</div>\n\n<style>\n";
  lines += 3;
  for (int i = 0; lines < kComponentLines - 1; ++i, lines += 1) s += "  .c" + Num(i) + " { margin: " + Num(i % 9) + "px; }\n";
  s += "</style>\n";
  return s;
}

// The best of kComponentRuns Extract runs over a scratch repository that
// holds the component and a manifest naming its framework; facts: of the
// last run; files: the component's lines.
int MeasureComponent(const std::string& kind) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("tarvo-ui-component-" + kind + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "src/components");
  const bool vue = kind == "vue";
  const std::string file = vue ? "src/components/Big.vue" : "src/components/Big.svelte";
  const std::string text = vue ? VueComponent() : SvelteComponent();
  std::ofstream(dir / file, std::ios::binary) << text;
  std::ofstream(dir / "package.json", std::ios::binary)
      << (vue ? R"({"dependencies": {"vue": "^3.4.0"}})" : R"({"devDependencies": {"svelte": "^4.2.0", "@sveltejs/kit": "^2.0.0"}})");

  double best = std::numeric_limits<double>::max();
  CorpusCounts c;
  c.files = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  for (int i = 0; i < kComponentRuns; ++i) {
    tsextractor::TSExtractor ts;
    const auto start = std::chrono::steady_clock::now();
    auto facts = ts.Extract(base::Context(), dir.string(), {"package.json", file});
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    c.facts = facts.ok() ? facts->size() : 0;
  }
  fs::remove_all(dir);
  return bench::PrintMeasured(best, c);
}

// The walk and the choice of files are outside the timed part, as the
// engine walks once for every extractor.
int Measure(const std::string& kind, const std::string& root) {
  if (kind == "vue" || kind == "svelte") return MeasureComponent(kind);
  const std::vector<std::string> walked = bench::EngineWalkFiles(root);
  if (kind == "parse") {
    const std::vector<std::string> files = bench::FilesWhere(walked, IsParsed);
    return bench::AnswerTimed([&] { return Parse(root, files); });
  }
  return bench::AnswerTimed([&] { return Extract(root, walked); });
}

void Report(const bench::CorpusRounds& rounds) {
  const std::vector<std::string> walked = bench::EngineWalkFiles(rounds.root);
  const size_t vue = bench::FilesWhere(walked, tsextractor::isVueFile).size();
  const size_t svelte = bench::FilesWhere(walked, tsextractor::isSvelteFile).size();
  std::printf("detected: vue %s, nuxt %s, sveltekit %s; %zu walked files, %zu .vue, %zu .svelte\n",
              tsextractor::detectVue(rounds.root) ? "yes" : "no", tsextractor::detectNuxt(rounds.root) ? "yes" : "no",
              tsextractor::detectSvelteKit(rounds.root) ? "yes" : "no", walked.size(), vue, svelte);
  const CorpusCounts& parsed = rounds.parse.counts;
  bench::PrintHead("parse", rounds.parse.seconds, rounds.parse.run);
  std::printf("%zu files (%zu script blocks of the components), %.1f MB parsed, %zu skipped, %zu with an error node\n",
              parsed.files, parsed.items, static_cast<double>(parsed.bytes) / 1e6, parsed.skipped, parsed.errors);
  bench::PrintExtract(rounds, 2, true);
  std::printf("          %zu facts tagged vue, nuxt, svelte or sveltekit\n", rounds.extract.counts.items);
  bench::PrintGenerateAndPeak(rounds, 3);
  for (size_t k = 0; k < rounds.own.size(); ++k) {
    const bench::Measured& one = rounds.own[k];
    std::printf("component %-6s %6.1f ms, peak %5ld MiB: one %zu-line file, %zu facts (under 50 ms: %s)\n",
                k == 0 ? "vue" : "svelte", one.seconds * 1000, one.run.max_rss_kib / 1024, one.counts.files,
                one.counts.facts, bench::Met(one.seconds < 0.050));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const tarvo::bench::CorpusBench bench{
      .name = "ui_components", .measure = Measure, .report = Report, .own = {"vue", "svelte"}};
  return tarvo::bench::CorpusMain(argc, argv, bench);
}
