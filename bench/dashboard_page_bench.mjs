// The dashboard page end to end: `tarvo dashboard` over generated snapshots
// written to disk, timed from outside as a user meets it.
// - A page request over the 1,000,000-fact snapshot (5,000 modules in five
//   repositories, 3,000 of them packages with types, 10,000 findings, 50
//   services, 2,000 client routes): the first request, then warm requests
//   (overview and a focused neighbourhood), and the page's size.
// - Debian's chromium through playwright-core over a 2,000-module snapshot:
//   navigation start to the load event, overview and a focused
//   neighbourhood.
// Run after a Release build and scripts/deps:
//   node bench/dashboard_page_bench.mjs [path/to/tarvo]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const tarvo = process.argv[2] || path.join(root, 'build/cmd/tarvo/tarvo');
const CHROMIUM = '/usr/bin/chromium';

const REPOS = 5;
const moduleName = (i) => `r${i % REPOS}/src/pkg${String(i).padStart(4, '0')}`;
const repoOf = (i) => `r${i % REPOS}`;
const SOURCES = ['hotspots', 'god-class', 'cycles', 'layers', 'dead-code', 'performance', 'complexity-outliers',
  'constraints', 'vendored-candidates'];

// A deterministic generator, so that every run times the same snapshot.
function rng(seed) {
  let s = seed >>> 0;
  return () => { s = (s * 1664525 + 1013904223) >>> 0; return s / 4294967296; };
}

// Writes <dir>/bench/.tarvo with facts.jsonl, insights.json,
// snapshot.meta.json and receipt.json; returns the repository directory.
function writeSnapshot(dir, { facts, modules, typed, findings, services, routes }) {
  const repo = path.join(dir, 'bench');
  const out = path.join(repo, '.tarvo');
  fs.mkdirSync(out, { recursive: true });
  const rand = rng(42);
  const lines = [];
  let count = 0;
  const push = (f) => { lines.push(JSON.stringify(f)); count++; };
  for (let i = 0; i < modules; i++) {
    const rels = [];
    for (let k = 0; k < 4; k++) {
      const t = Math.floor(rand() * modules / REPOS) * REPOS + (i % REPOS);
      if (t < modules && t !== i) rels.push({ kind: 'imports', target: moduleName(t) });
    }
    push({ kind: 'module', name: moduleName(i), file: moduleName(i), repo: repoOf(i), relations: rels });
    push({ kind: 'dependency', name: `${moduleName(i)} -> imports`, file: moduleName(i), repo: repoOf(i), relations: rels });
  }
  for (let i = 0; i < services; i++) {
    const rels = [];
    for (let d = 1; d <= i % 4; d++) rels.push({ kind: 'depends_on', target: `service-${(i + d * 7) % services}` });
    push({ kind: 'service', name: `service-${i}`, repo: repoOf(i), relations: rels,
      props: { edge_coverage: [{ edge_type: 'http', detected: 40, resolved: 40 - (i % 5), unresolved: i % 5, external: 1 }] } });
  }
  for (let i = 0; i < routes; i++) {
    const props = { method: 'GET' };
    if (i % 2 === 0) Object.assign(props, { unmatched_by_server: true, unmatched_reason: 'no server route with this path' });
    push({ kind: 'route', name: `/api/v${i % 3}/items/${i}`, file: `src/client${i % 40}.ts`, line: 1 + (i % 300), repo: repoOf(i), props });
  }
  const kinds = ['class', 'function', 'function', 'method', 'interface', 'function', 'method', 'function'];
  for (let i = 0; count < facts; i++) {
    const m = i % modules;
    push({ kind: 'symbol', name: `${moduleName(m)}.Sym${i}`, file: `${moduleName(m)}/file${i % 7}.ts`, line: 1 + (i % 400),
      repo: repoOf(m), props: { symbol_kind: m < typed ? kinds[Math.floor(i / modules) % 8] : 'function', language: 'go' },
      relations: [{ kind: 'declares', target: moduleName(m) },
        { kind: 'calls', target: `${moduleName(Math.floor(rand() * modules))}.Sym${Math.floor(rand() * facts)}` }] });
  }
  fs.writeFileSync(path.join(out, 'facts.jsonl'), lines.join('\n') + '\n');
  const insights = [];
  for (let i = 0; i < findings; i++) {
    insights.push({ title: `Finding ${i} in ${moduleName(i % modules)}`, source: SOURCES[i % SOURCES.length],
      description: 'generated', confidence: i % 4 === 0 ? 1 : 0.5 + (i % 50) / 100, informational: i % 17 === 0,
      evidence: [{ file: `${moduleName(i % modules)}/file${i % 7}.ts` }], suggested_actions: ['Look at it.'] });
  }
  fs.writeFileSync(path.join(out, 'insights.json'), JSON.stringify(insights));
  const id = 'sha256:' + 'b'.repeat(64);
  const meta = { repo_path: repo, repo_label: 'bench', generated_at: '2026-12-17T03:00:00Z', duration: '1s',
    extractors: ['go'], explainers: SOURCES, fact_count: count, insight_count: findings, tarvo_version: '0.4.29',
    snapshot_id: id, extractor_version: 'v332', files_seen: modules * 7, files_parsed: modules * 7 };
  fs.writeFileSync(path.join(out, 'snapshot.meta.json'), JSON.stringify(meta));
  fs.writeFileSync(path.join(out, 'receipt.json'), JSON.stringify({ snapshot_id: id, format_version: 1,
    tarvo_version: '0.4.29', extractor_version: 'v332', generated_at: meta.generated_at, duration: '1s', repo_path: repo,
    extractors: meta.extractors, explainers: meta.explainers, fact_count: count, insight_count: findings,
    quality: { files_seen: meta.files_seen, files_parsed: meta.files_parsed } }));
  return repo;
}

async function startDashboard(repo, home) {
  const t0 = performance.now();
  const child = spawn(tarvo, ['dashboard', repo], {
    env: { ...process.env, HOME: home, TARVO_DASHBOARD_PORT: 'off', TARVO_NO_UPDATE_CHECK: '1' },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let err = '';
  const url = await new Promise((resolve, reject) => {
    child.stderr.on('data', (c) => {
      err += c;
      const m = /Open: (http:\/\/127\.0\.0\.1:\d+)/.exec(err);
      if (m) resolve(m[1]);
    });
    child.on('exit', (code) => reject(new Error(`tarvo dashboard exited with ${code}:\n${err}`)));
  });
  return { child, url, loadMs: performance.now() - t0 };
}

async function stop(child) {
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGINT');
  await exited;
}

async function timedGet(url) {
  const t0 = performance.now();
  const res = await fetch(url, { headers: { 'Accept-Encoding': 'identity' } });
  const body = await res.arrayBuffer();
  return { ms: performance.now() - t0, bytes: body.byteLength, status: res.status };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(1)} ms`;

async function pageRequests(scratch, home) {
  const repo = writeSnapshot(path.join(scratch, 'large'),
    { facts: 1_000_000, modules: 5_000, typed: 3_000, findings: 10_000, services: 50, routes: 2_000 });
  const d = await startDashboard(repo, home);
  try {
    console.log(`1,000,000-fact snapshot: loaded and listening after ${ms(d.loadMs)}`);
    for (const [what, query] of [['overview', '/'], ['focused', '/?module=' + encodeURIComponent(moduleName(3))]]) {
      const first = await timedGet(d.url + query);
      // Every task of the server's pool builds the page into a buffer of
      // its own; the first round warms them all.
      for (let i = 0; i < 16; i++) await timedGet(d.url + query);
      const warm = [];
      for (let i = 0; i < 20; i++) warm.push((await timedGet(d.url + query)).ms);
      console.log(`  page request, ${what}: first ${ms(first.ms)}, warm median ${ms(median(warm))} ` +
        `(max ${ms(Math.max(...warm))}), ${(first.bytes / 1024 / 1024).toFixed(2)} MiB, status ${first.status}`);
    }
  } finally {
    await stop(d.child);
  }
}

async function browserLoads(scratch, home) {
  if (!fs.existsSync(CHROMIUM)) {
    console.log('browser: skipped, /usr/bin/chromium not found');
    return;
  }
  const require = createRequire(path.join(root, 'pkg/dashboard/testdata/browser/package.json'));
  const { chromium } = require('playwright-core');
  const repo = writeSnapshot(path.join(scratch, 'browser'),
    { facts: 200_000, modules: 2_000, typed: 1_200, findings: 4_000, services: 20, routes: 800 });
  const d = await startDashboard(repo, home);
  const context = await chromium.launchPersistentContext(path.join(scratch, 'profile'), {
    executablePath: CHROMIUM, headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    const page = context.pages()[0] || await context.newPage();
    console.log(`2,000-module snapshot (200,000 facts, 4,000 findings) in ${chromium.name()}:`);
    for (const [what, query] of [['overview', '/'], ['focused', '/?module=' + encodeURIComponent(moduleName(3)) + '#architecture']]) {
      const loads = [];
      for (let i = 0; i < 6; i++) {
        await page.goto('about:blank');
        await page.goto(d.url + query, { waitUntil: 'load' });
        loads.push(await page.evaluate(() => performance.getEntriesByType('navigation')[0].loadEventEnd));
      }
      loads.shift();  // the first includes the server's cold caches
      console.log(`  navigation to load event, ${what}: median ${ms(median(loads))} (max ${ms(Math.max(...loads))})`);
    }
  } finally {
    await context.close();
    await stop(d.child);
  }
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvo-dashboard-bench-'));
const home = path.join(scratch, 'home');
fs.mkdirSync(home);
try {
  console.log(`load average: ${os.loadavg().map((x) => x.toFixed(2)).join(' ')}`);
  await pageRequests(scratch, home);
  await browserLoads(scratch, home);
} finally {
  fs.rmSync(scratch, { recursive: true, force: true });
}
