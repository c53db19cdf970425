// The TypeScript extractor with its Angular and Ember recognisers against
// tree-sitter alone, over two corpora in turn:
//   ember    the sources three pinned Ember addons ship
//            (scripts/bench-corpus ember lays them out): their .hbs
//            templates and .js scripts;
//   angular  a generated Angular workspace, written by the benchmark into
//            a temporary directory (npm ships Angular compiled, so no
//            application source is at hand): 2,000 components with
//            templates (.html templateUrl, every fifth inline), 200 route
//            files (standalone Routes arrays and RouterModule.forChild
//            modules; lazy loadChildren in a two-level tree, each feature
//            mounted once, and lazy loadComponent) and 500
//            HttpClient services.
//
//   tarvo_ts_frameworks_bench EMBER_CORPUS [--tarvo BIN] [--repeat N]
//   tarvo_ts_frameworks_bench --write-angular DIR   (only the workspace)
//   tarvo_ts_frameworks_bench --measure parse|extract DIR
//
// Measures over each corpus, each in a child process of its own so that
// each peak memory is its own:
//   parse    read every script file Extract parses (the engine's walk with
//            the default configuration; over-long minified lines skipped
//            the same way; neither corpus holds .gts/.gjs files) and parse
//            it with its grammar on all cores; templates (.hbs, .html) are
//            not parsed by a grammar, so they are left to extract;
//   extract  the extractor's whole Extract over the walked files: the
//            framework detection, the template reading and scanning and
//            the cross-file composition included.
// After each corpus, the same files once more with manifests that do not
// name the framework (the Ember corpus in a scratch copy, the Angular
// workspace written again), so that its recognisers stay off: the share of
// extract that is the core's.
// Prints wall time (best of N), processor time, peak resident memory, the
// ratio of extract to parse against its goal (within 2x), whether the
// corpus was detected as Ember and as Angular, and how many facts the
// framework recognisers tagged (a run that detects nothing would be fast
// for the wrong reason).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/filerefs.h"
#include "internal/extractors/tsextractor/fsroutes.h"
#include "internal/extractors/tsextractor/hooks.h"
#include "internal/factpath/factpath.h"
#include "bench/corpus_bench.h"

namespace {

using namespace tarvo;
using bench::CorpusCounts;

constexpr int kComponents = 2000;
constexpr int kRouteFiles = 200;
constexpr int kServices = 500;
constexpr int kFeatures = 100;  // feature directories; components and routes are spread over them
constexpr int kInlineEvery = 5;  // every fifth component has an inline template

bool IsScript(std::string_view file) {
  for (std::string_view ext : {".ts", ".tsx", ".js", ".jsx", ".mjs", ".cjs", ".gts", ".gjs"}) {
    if (file.ends_with(ext)) return true;
  }
  return false;
}

bool IsTemplate(std::string_view file) {
  return file.ends_with(".hbs") || tsextractor::isAngularTemplateFile(file);
}

// skipped: the files read but not parsed (over-long lines).
CorpusCounts Parse(const std::string& root, const std::vector<std::string>& files) {
  return bench::ParseFiles(root, files, [](const std::string& file, const std::string& src) -> const TSLanguage* {
    if (sourceguard::Judge(file, src, tsextractor::kTSSourceLimits) != sourceguard::Verdict::kRead) return nullptr;
    return tsextractor::tsGrammarLanguage(tsextractor::tsxFile(file));
  });
}

// items: the facts the Angular and Ember recognisers tagged with their
// framework.
CorpusCounts Extract(const std::string& root, const std::vector<std::string>& walked) {
  tsextractor::TSExtractor ts;
  bench::OneCoreWatch watch;
  auto facts = ts.Extract(base::Context(), root, walked);
  CorpusCounts c;
  c.serial = watch.Stop();
  if (!facts.ok()) return c;
  c.facts = facts->size();
  for (const auto& f : *facts) {
    const std::string_view framework = f.PropString("framework").view();
    if (framework.starts_with("ember") || framework == "angular") ++c.items;
  }
  return c;
}

// The walk and the choice of files are outside the timed part, as the
// engine walks once for every extractor.
int Measure(const std::string& kind, const std::string& root) {
  const std::vector<std::string> walked = bench::EngineWalkFiles(root);
  if (kind == "parse") {
    const std::vector<std::string> files = bench::FilesWhere(walked, IsScript);
    return bench::AnswerTimed([&] { return Parse(root, files); });
  }
  return bench::AnswerTimed([&] { return Extract(root, walked); });
}

void Report(const bench::CorpusRounds& rounds) {
  const CorpusCounts& parsed = rounds.parse.counts;
  const std::vector<std::string> walked = bench::EngineWalkFiles(rounds.root);
  const size_t templates = bench::FilesWhere(walked, IsTemplate).size();
  std::printf("detected: ember %s, angular %s; %zu walked files, %zu templates\n",
              tsextractor::detectEmber(rounds.root) ? "yes" : "no",
              tsextractor::detectAngular(rounds.root) ? "yes" : "no", walked.size(), templates);
  bench::PrintHead("parse", rounds.parse.seconds, rounds.parse.run);
  std::printf("%zu script files, %.1f MiB parsed, %zu skipped, %zu with an error node\n", parsed.files,
              static_cast<double>(parsed.bytes) / (1 << 20), parsed.skipped, parsed.errors);
  bench::PrintExtract(rounds, 2, true);
  std::printf("          %zu facts tagged by the framework recognisers\n", rounds.extract.counts.items);
  if (rounds.tarvo) bench::PrintGenerate("generate", rounds.cold, rounds);
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string Num(int n) { return std::to_string(n); }

std::string Feature(int f) { return "f" + Num(f); }

// Component c lives in feature c % kFeatures; its class is C<c>Component,
// its selector app-c<c>, its service S<c % kServices>Service.
std::string ComponentDir(int c) { return "src/app/features/" + Feature(c % kFeatures) + "/c" + Num(c); }

std::string ComponentTemplate(int c) {
  const int child = (c + kFeatures) % kComponents;  // a component of the same feature
  std::string t;
  t += "<section class=\"card\" [class.active]=\"active\">\n";
  t += "  <h2>{{ title | uppercase }}</h2>\n";
  t += "  <app-c" + Num(child) + " [item]=\"selected\" (changed)=\"onChanged($event)\"></app-c" + Num(child) + ">\n";
  t += "  <ul *ngIf=\"items.length; else empty\">\n";
  t += "    <li *ngFor=\"let item of items; trackBy: byId\" (click)=\"select(item)\">{{ item.name }}</li>\n";
  t += "  </ul>\n";
  t += "  <ng-template #empty><p i18n>Nothing here yet.</p></ng-template>\n";
  t += "  <a routerLink=\"/" + Feature(c % kFeatures) + "/c" + Num(c) + "\">Open</a>\n";
  t += "  <button type=\"button\" (click)=\"save()\" [disabled]=\"saving\">Save</button>\n";
  t += "</section>\n";
  return t;
}

std::string ComponentSource(int c) {
  const int s = c % kServices;
  const bool inline_template = c % kInlineEvery == 0;
  std::string t;
  t += "import { Component, EventEmitter, Input, OnInit, Output, inject } from '@angular/core';\n";
  t += "import { ActivatedRoute, Router } from '@angular/router';\n";
  t += "import { S" + Num(s) + "Service } from '../../../services/s" + Num(s) + ".service';\n\n";
  t += "export interface Item" + Num(c) + " {\n  id: number;\n  name: string;\n}\n\n";
  t += "@Component({\n  selector: 'app-c" + Num(c) + "',\n";
  if (inline_template) {
    t += "  template: `\n" + ComponentTemplate(c) + "`,\n";
  } else {
    t += "  templateUrl: './c" + Num(c) + ".component.html',\n";
  }
  t += "  styleUrls: ['./c" + Num(c) + ".component.css'],\n})\n";
  t += "export class C" + Num(c) + "Component implements OnInit {\n";
  t += "  @Input() item?: Item" + Num(c) + ";\n";
  t += "  @Output() changed = new EventEmitter<Item" + Num(c) + ">();\n";
  t += "  title = 'Component " + Num(c) + "';\n";
  t += "  items: Item" + Num(c) + "[] = [];\n";
  t += "  selected?: Item" + Num(c) + ";\n";
  t += "  active = false;\n  saving = false;\n";
  t += "  private readonly route = inject(ActivatedRoute);\n\n";
  t += "  constructor(private readonly service: S" + Num(s) + "Service, private readonly router: Router) {}\n\n";
  t += "  ngOnInit(): void {\n";
  t += "    const id = Number(this.route.snapshot.paramMap.get('id') ?? 0);\n";
  t += "    this.service.list(id).subscribe((items) => (this.items = items));\n";
  t += "  }\n\n";
  t += "  byId(_: number, item: Item" + Num(c) + "): number {\n    return item.id;\n  }\n\n";
  t += "  select(item: Item" + Num(c) + "): void {\n    this.selected = item;\n    this.changed.emit(item);\n  }\n\n";
  t += "  onChanged(item: Item" + Num(c) + "): void {\n    this.active = item.id % 2 === 0;\n  }\n\n";
  t += "  save(): void {\n    this.saving = true;\n";
  t += "    this.service.save(this.selected).subscribe(() => this.router.navigate(['/" + Feature(c % kFeatures) +
       "']));\n  }\n}\n";
  return t;
}

std::string ServiceSource(int s) {
  std::string t;
  t += "import { Injectable } from '@angular/core';\n";
  t += "import { HttpClient, HttpParams } from '@angular/common/http';\n";
  t += "import { Observable } from 'rxjs';\n\n";
  t += "const API = '/api/v1';\n\n";
  t += "@Injectable({ providedIn: 'root' })\n";
  t += "export class S" + Num(s) + "Service {\n";
  t += "  private readonly base = `${API}/resource" + Num(s) + "`;\n\n";
  t += "  constructor(private http: HttpClient) {}\n\n";
  t += "  list(page: number): Observable<any[]> {\n";
  t += "    const params = new HttpParams().set('page', String(page));\n";
  t += "    return this.http.get<any[]>(`${this.base}/items`, { params });\n  }\n\n";
  t += "  get(id: number): Observable<any> {\n    return this.http.get<any>(`${this.base}/items/${id}`);\n  }\n\n";
  t += "  save(item: unknown): Observable<unknown> {\n";
  t += "    return this.http.post('/api/v1/resource" + Num(s) + "/items', item);\n  }\n\n";
  t += "  update(id: number, item: unknown): Observable<unknown> {\n";
  t += "    return this.http.put(`/api/v1/resource" + Num(s) + "/items/${id}`, item);\n  }\n\n";
  t += "  remove(id: number): Observable<unknown> {\n";
  t += "    return this.http.delete(API + '/resource" + Num(s) + "/items/' + id);\n  }\n}\n";
  return t;
}

// The lazy routes form a tree, as an application's do: the root routes
// load the top features, each top feature's routes load its child
// features (f + kTopFeatures, f + 2 * kTopFeatures, ...), so every feature
// is mounted once.
constexpr int kTopFeatures = 10;

// Route file r belongs to feature r % kFeatures: the first hundred are
// standalone Routes arrays, the second hundred RouterModule.forChild
// modules; each routes half its feature's components and lazily loads one
// component.
std::string RouteSource(int r) {
  const int f = r % kFeatures;
  const bool module = r >= kFeatures;
  std::string t;
  t += module ? "import { NgModule } from '@angular/core';\nimport { RouterModule, Routes } from '@angular/router';\n"
              : "import { Routes } from '@angular/router';\n";
  std::string children;
  for (int k = 0; k < kComponents / kFeatures / 2; ++k) {
    const int c = f + kFeatures * (k + (module ? kComponents / kFeatures / 2 : 0));
    t += "import { C" + Num(c) + "Component } from './c" + Num(c) + "/c" + Num(c) + ".component';\n";
    children += "  { path: 'c" + Num(c) + "/:id', component: C" + Num(c) + "Component, title: 'C" + Num(c) + "' },\n";
  }
  t += "\n";
  t += module ? "const routes: Routes = [\n" : "export const routes: Routes = [\n";
  t += children;
  if (!module && f < kTopFeatures) {
    for (int child = f + kTopFeatures; child < kFeatures; child += kTopFeatures) {
      t += "  { path: '" + Feature(child) + "', loadChildren: () => import('../" + Feature(child) + "/" +
           Feature(child) + ".routes').then((m) => m.routes) },\n";
    }
  }
  const int lazy = (f + 1) % kFeatures;
  t += "  { path: 'lazy', loadComponent: () => import('../" + Feature(lazy) + "/c" + Num(lazy) + "/c" + Num(lazy) +
       ".component').then((m) => m.C" + Num(lazy) + "Component) },\n";
  t += "  { path: '', redirectTo: 'c" + Num(f) + "/0', pathMatch: 'full' },\n";
  t += "];\n";
  if (module) {
    t += "\n@NgModule({\n  imports: [RouterModule.forChild(routes)],\n  exports: [RouterModule],\n})\n";
    t += "export class F" + Num(f) + "RoutingModule {}\n";
  }
  return t;
}

// The workspace: a manifest naming Angular, a tsconfig, an angular.json
// with one project, the application's root routes and the generated files.
// Without name_angular the manifest leaves Angular out, so that the same
// files run through the extractor with the Angular recognisers gated off:
// what the core alone costs on them.
void WriteAngularWorkspace(const std::filesystem::path& root, bool name_angular = true) {
  const std::string angular = name_angular ? R"(    "@angular/common": "^17.3.0",
    "@angular/core": "^17.3.0",
    "@angular/router": "^17.3.0",
)"
                                           : "";
  WriteFile(root / "package.json", R"({
  "name": "bench-workspace",
  "private": true,
  "dependencies": {
)" + angular + R"(    "rxjs": "~7.8.0"
  },
  "devDependencies": { "typescript": "~5.4.0" }
}
)");
  WriteFile(root / "tsconfig.json", R"({ "compilerOptions": { "target": "ES2022", "strict": true } }
)");
  WriteFile(root / "angular.json", R"({
  "version": 1,
  "projects": { "bench-app": { "projectType": "application", "root": "", "sourceRoot": "src" } }
}
)");
  std::string app = "import { ApplicationConfig } from '@angular/core';\n"
                    "import { Routes, provideRouter } from '@angular/router';\n"
                    "import { provideHttpClient } from '@angular/common/http';\n\n"
                    "export const routes: Routes = [\n";
  for (int f = 0; f < kTopFeatures; ++f) {
    app += "  { path: '" + Feature(f) + "', loadChildren: () => import('./features/" + Feature(f) + "/" + Feature(f) +
           ".routes').then((m) => m.routes) },\n";
  }
  app += "];\n\nexport const appConfig: ApplicationConfig = {\n"
         "  providers: [provideRouter(routes), provideHttpClient()],\n};\n";
  WriteFile(root / "src/app/app.routes.ts", app);
  for (int c = 0; c < kComponents; ++c) {
    const std::filesystem::path dir = root / ComponentDir(c);
    WriteFile(dir / ("c" + Num(c) + ".component.ts"), ComponentSource(c));
    if (c % kInlineEvery != 0) WriteFile(dir / ("c" + Num(c) + ".component.html"), ComponentTemplate(c));
    WriteFile(dir / ("c" + Num(c) + ".component.css"), ".card { display: block; }\n");
  }
  for (int s = 0; s < kServices; ++s) {
    WriteFile(root / ("src/app/services/s" + Num(s) + ".service.ts"), ServiceSource(s));
  }
  for (int r = 0; r < kRouteFiles; ++r) {
    const std::string f = Feature(r % kFeatures);
    const std::string name = r < kFeatures ? f + ".routes.ts" : f + "-routing.module.ts";
    WriteFile(root / "src/app/features" / f / name, RouteSource(r));
  }
}

// A scratch copy of the Ember corpus (its git data left out, links copied
// as links) whose manifests no longer name ember-source, so that the same
// files run through the extractor with the Ember recognisers gated off.
void CopyWithoutEmber(const std::filesystem::path& from, const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  fs::create_directories(to);
  for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
    if (entry.path().filename() == ".git") continue;
    fs::copy(entry.path(), to / entry.path().filename(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(to)) {
    if (entry.is_symlink() || !entry.is_directory()) continue;
    const std::string rel = entry.path().filename().string() + "/package.json";
    auto text = factpath::ReadInRoot(to.string(), rel);
    if (!text) continue;
    constexpr std::string_view kNamed = "\"ember-source\"", kRenamed = "\"ember-source-off\"";
    std::string manifest = *text;
    for (size_t at = manifest.find(kNamed); at != std::string::npos; at = manifest.find(kNamed, at + kRenamed.size())) {
      manifest.replace(at, kNamed.size(), kRenamed);
    }
    WriteFile(to / rel, manifest);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const tarvo::bench::CorpusBench bench{.name = "ts_frameworks", .measure = Measure, .report = Report};
  std::vector<char*> args(argv, argv + argc);
  if (argc < 2 || std::string_view(argv[1]) == "--measure") return tarvo::bench::CorpusMain(argc, argv, bench);
  // Only writes the workspace, to profile a single measurement over it or
  // to run tarvo on it.
  if (argc == 3 && std::string_view(argv[1]) == "--write-angular") {
    WriteAngularWorkspace(argv[2]);
    return 0;
  }

  std::printf("== ember\n");
  std::fflush(stdout);
  int rc = tarvo::bench::CorpusMain(argc, argv, bench);
  if (rc != 0) return rc;

  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("tarvo-ts-frameworks-ember-" + std::to_string(::getpid()));
  std::filesystem::remove_all(scratch);
  CopyWithoutEmber(argv[1], scratch);
  std::string ember_off = scratch.string();
  args[1] = ember_off.data();
  std::printf("\n== the same addons, ember-source not named in their manifests (the core alone)\n");
  std::fflush(stdout);
  rc = tarvo::bench::CorpusMain(argc, args.data(), bench);
  std::filesystem::remove_all(scratch);
  if (rc != 0) return rc;

  const std::filesystem::path workspace =
      std::filesystem::temp_directory_path() / ("tarvo-ts-frameworks-angular-" + std::to_string(::getpid()));
  std::filesystem::remove_all(workspace);
  WriteAngularWorkspace(workspace);
  std::string root = workspace.string();
  args[1] = root.data();
  std::printf("\n== angular (generated)\n");
  std::fflush(stdout);
  rc = tarvo::bench::CorpusMain(argc, args.data(), bench);
  std::filesystem::remove_all(workspace);
  if (rc != 0) return rc;

  WriteAngularWorkspace(workspace, false);
  std::printf("\n== the same workspace, Angular not named in its manifest (the core alone)\n");
  std::fflush(stdout);
  rc = tarvo::bench::CorpusMain(argc, args.data(), bench);
  std::filesystem::remove_all(workspace);
  return rc;
}
