// The dashboard in a real browser: `tarvo dashboard` over the fixture
// snapshot (two repositories; module, service, route, package and finding
// names that try to break out of the page), driven through Debian's
// chromium by playwright-core. Every tab must show the fixture's data, the
// page's behaviours must work, and nothing may run that the page did not
// write: no console error, no page error, no dialog.
//
// Environment: TARVO_BIN, the program to run. Exits 77 (ctest's skip code)
// when /usr/bin/chromium is missing.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const CHROMIUM = '/usr/bin/chromium';
const SKIP = 77;
const here = path.dirname(fileURLToPath(import.meta.url));

const S = '</script><script>alert(1)</script>';
const V = '"><svg onload=alert(2)>';
const Q = "it's";
const J = 'javascript:alert(3)';
const L = 'line\u2028sep';

if (!fs.existsSync(CHROMIUM)) {
  console.log("dashboard browser test skipped: /usr/bin/chromium not found (scripts/deps could not install Debian's chromium)");
  process.exit(SKIP);
}
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch (err) {
  console.error(`dashboard browser test: playwright-core is not installed in ${here} (run scripts/deps): ${err.message}`);
  process.exit(1);
}
const tarvo = process.env.TARVO_BIN;
assert.ok(tarvo, 'TARVO_BIN names the program');
const version = execFileSync(CHROMIUM, ['--version'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).split('\n').find((l) => l.startsWith('Chromium')) || '?';
console.log(`dashboard browser test: ${version.trim()}`);

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvo-dashboard-browser-'));
const home = path.join(scratch, 'home');
fs.mkdirSync(home);
fs.cpSync(path.join(here, 'fixture'), path.join(scratch, 'fixture'), { recursive: true });

// Starts the dashboard and resolves with its URL from the "Open:" line.
function startDashboard() {
  const child = spawn(tarvo, ['dashboard', path.join(scratch, 'fixture', 'skelda.yaml')], {
    env: { ...process.env, HOME: home, TARVO_DASHBOARD_PORT: 'off', TARVO_NO_UPDATE_CHECK: '1' },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let err = '';
  const url = new Promise((resolve, reject) => {
    child.stderr.on('data', (chunk) => {
      err += chunk;
      const m = /Open: (http:\/\/127\.0\.0\.1:\d+)/.exec(err);
      if (m) resolve(m[1]);
    });
    child.on('exit', (code) => reject(new Error(`tarvo dashboard exited with ${code}:\n${err}`)));
    setTimeout(() => reject(new Error(`no "Open:" line within 30 s:\n${err}`)), 30000);
  });
  return { child, url };
}

const problems = [];
let failures = 0;
let passes = 0;
async function check(name, fn) {
  try {
    await fn();
    passes++;
    console.log(`ok - ${name}`);
  } catch (err) {
    failures++;
    console.log(`not ok - ${name}\n  ${String(err && err.stack || err).split('\n').join('\n  ')}`);
  }
}

const dashboard = startDashboard();
// An interrupted run stops the dashboard and removes the scratch directory too.
for (const [signal, code] of [['SIGINT', 130], ['SIGTERM', 143]]) {
  process.on(signal, () => {
    if (dashboard.child.exitCode === null) dashboard.child.kill('SIGINT');
    fs.rmSync(scratch, { recursive: true, force: true });
    process.exit(code);
  });
}
let context;
try {
  const base = await dashboard.url;
  context = await chromium.launchPersistentContext(path.join(scratch, 'profile'), {
    executablePath: CHROMIUM,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const page = context.pages()[0] || await context.newPage();
  page.on('console', (msg) => { if (msg.type() === 'error') problems.push(`console: ${msg.text()}`); });
  page.on('pageerror', (err) => problems.push(`page error: ${err.message}`));
  page.on('dialog', async (d) => { problems.push(`dialog: ${d.message()}`); await d.dismiss(); });
  context.on('request', (req) => { if (!req.url().startsWith(base)) problems.push(`request: ${req.url()}`); });

  const text = async (sel) => (await page.locator(sel).first().textContent()).trim();
  const visible = (sel) => page.locator(sel).first().isVisible();
  // The fragment as the page's script sees it. page.url() learns of a
  // replaceState through an event that can arrive after the key press that
  // caused it has returned, so on a busy machine it may still show the old one.
  const hash = () => page.evaluate(() => location.hash);

  await check('the page loads with its title and the findings tab', async () => {
    await page.goto(base + '/', { waitUntil: 'load' });
    assert.equal(await page.title(), 'tarvo \u2014 dashboard');
    assert.equal(await page.locator('[role=tab][aria-selected=true]').getAttribute('data-tab'), 'overview');
    assert.ok(await visible('#panel-overview'));
    const summary = await text('#panel-overview .summary');
    assert.match(summary, /^2 structural · 4 candidates$/);
    // The labelled explainers only: the vendored candidate is left out.
    assert.equal(await page.locator('#panel-overview details.group').count(), 6);
    assert.equal(await page.locator(`#panel-overview details.group .label:text-is("Dependency cycles")`).count(), 1);
  });

  await check('hostile names show as text and nothing they hold runs', async () => {
    for (const name of [`Cyclic dependency ${S}`, `Layer breach ${V}`, `Hotspot ${Q}`, `Hotspot ${J}`, `God class ${L}`]) {
      assert.ok(await page.getByText(name, { exact: true }).count() > 0, name);
    }
    assert.equal(await page.locator('script').count(), 2);  // the page's own script and the metrics data
    assert.equal(await page.locator('[onload], [onerror], svg svg').count(), 0);
    assert.equal(await page.evaluate(() => document.querySelectorAll('a[href^="javascript"]').length), 0);
  });

  await check('tabs switch by click and arrow keys, replacing the fragment without history', async () => {
    const before = await page.evaluate(() => history.length);
    await page.click('#tab-architecture');
    assert.equal(await hash(), '#architecture');
    assert.ok(await visible('#panel-architecture'));
    assert.ok(!(await visible('#panel-overview')));
    await page.focus('#tab-architecture');
    await page.keyboard.press('ArrowRight');
    assert.equal(await hash(), '#snapshots');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await hash(), '#overview');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await hash(), '#diagnostics');
    assert.equal(await page.evaluate(() => history.length), before);
  });

  await check('a fragment opens its tab; an unknown one the findings', async () => {
    await page.goto(base + '/#quality', { waitUntil: 'load' });
    assert.ok(await visible('#panel-quality'));
    assert.match(await text('#panel-quality h2'), /Analysis needs attention/);
    assert.ok(await page.getByText('Possible extractor gap.').isVisible());
    assert.ok(await page.getByText(`go extractor did not run ${Q}`, { exact: false }).first().isVisible());
    await page.goto(base + '/#nowhere', { waitUntil: 'load' });
    assert.ok(await visible('#panel-overview'));
  });

  await check('the architecture tab draws the modules and selects one', async () => {
    await page.goto(base + '/#architecture', { waitUntil: 'load' });
    assert.equal(await page.locator('#module-graph g.node').count(), 10);  // 11 modules, web and api a cycle
    assert.equal(await page.locator('#module-graph g.node.role-cluster').count(), 1);
    assert.ok(await page.locator('#module-graph .edge').count() > 0);
    const node = page.locator(`#module-graph g.node[data-name="src/${S}"]`);
    assert.equal(await node.count(), 1);
    await node.click();
    assert.equal(await text('#insp-title'), `src/${S}`);
    assert.match(await text('#insp-meta'), /1 consumer modules · 1 dependency modules/);
    assert.ok(await page.locator('#module-graph g.node.dim').count() > 0);
    await page.click('#insp-clear');
    assert.equal(await page.locator('#module-graph .dim, #module-graph .active').count(), 0);
    const cluster = page.locator('#module-graph g.node.role-cluster');
    await cluster.click();
    assert.equal(await page.locator('#insp-members button').count(), 2);
  });

  await check('?module= shows the focused neighbourhood in three columns', async () => {
    await page.goto(base + '/?module=' + encodeURIComponent('src/db') + '#architecture', { waitUntil: 'load' });
    assert.ok(await page.getByText('Neighborhood of src/db').isVisible());
    assert.equal(await page.locator('#module-graph g.node.role-selected').getAttribute('data-name'), 'src/db');
    assert.ok(await page.locator('.captions').isVisible());
    assert.equal(await page.locator('input[name=module]').inputValue(), 'src/db');
    // The search box submits the typed name as the module query.
    await page.fill('input[name=module]', `src/${V}`);
    await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('form.search button[type=submit]')]);
    assert.equal(new URL(page.url()).searchParams.get('module'), `src/${V}`);
    assert.equal(await page.locator('#module-graph g.node.role-selected').getAttribute('data-name'), `src/${V}`);
  });

  await check('a finding off the map opens its module and shows there after the reload', async () => {
    await page.goto(base + '/?module=pkg%2Forders#architecture', { waitUntil: 'load' });
    assert.equal(await page.locator('#module-graph g.node[data-name="src/db"]').count(), 0);
    const finding = page.locator(`.finding-btn[data-title="Hotspot ${Q}"]`);
    await page.locator('.insp-findings details').filter({ hasText: 'Hotspots' }).locator('summary').click();
    await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), finding.click()]);
    assert.equal(new URL(page.url()).searchParams.get('module'), 'src/db');
    assert.equal(await text('#insp-title'), `Hotspot ${Q}`);
    assert.equal(await text('#insp-file'), 'src/db/c0.ts');
    assert.equal(await text('#insp-meta'), '90% · finding');
    assert.equal(await page.evaluate(() => sessionStorage.getItem('tarvo-selected-finding')), null);
  });

  await check('the edges dialog shows the diagram and toggles to the table', async () => {
    await page.goto(base + '/', { waitUntil: 'load' });
    await page.click('#panel-overview button[data-open="dlg-edges"]');
    assert.ok(await visible('#dlg-edges'));
    assert.equal(await page.locator('#edge-diagram circle').count(), 3);
    assert.equal(await page.locator('#edge-diagram path:not(.arrow-head)').count(), 2);  // ledger is no service
    const toggle = page.locator('#edge-toggle');
    assert.equal(await toggle.getAttribute('aria-pressed'), 'true');
    await toggle.click();
    assert.equal(await toggle.getAttribute('aria-pressed'), 'false');
    assert.equal((await toggle.locator('.label').textContent()), 'Switch to diagram view');
    assert.ok(await visible('#edge-table'));
    assert.ok(!(await visible('#edge-diagram')));
    assert.equal(await page.locator('#edge-table tbody tr').count(), 3);
    await page.keyboard.press('Escape');
    assert.ok(!(await visible('#dlg-edges')));
  });

  await check('the findings filter counts what it shows and resets on reopening', async () => {
    await page.click('#panel-overview button[data-open="dlg-findings"]');
    assert.equal(await text('#findings-shown'), '7');
    await page.click('[data-band-filter=low]');
    assert.equal(await text('#findings-shown'), '2');
    assert.equal(await page.locator('#dlg-findings .fgroup:visible').count(), 2);
    await page.click('[data-band-filter=informational]');
    assert.equal(await text('#findings-shown'), '1');
    await page.click('[data-band-filter=medium]');
    assert.equal(await text('#findings-shown'), '1');
    await page.click('#dlg-findings .backdrop', { position: { x: 5, y: 5 } });
    assert.ok(!(await visible('#dlg-findings')));
    await page.click('#panel-overview button[data-open="dlg-findings"]');
    assert.equal(await text('#findings-shown'), '7');
    assert.equal(await page.locator('[data-band-filter=all]').getAttribute('aria-pressed'), 'true');
    await page.click('#dlg-findings .close');
  });

  await check('the package metrics picker switches repository', async () => {
    await page.click('#panel-overview button[data-open="dlg-metrics"]');
    assert.equal(await page.locator('#metrics-repo').inputValue(), 'api');
    assert.equal(await text('#dlg-metrics [data-agg=analyzed]'), '2');
    assert.equal(await page.locator('#dlg-metrics tbody tr:visible').count(), 2);
    await page.selectOption('#metrics-repo', 'shop');
    assert.equal(await text('#dlg-metrics [data-agg=analyzed]'), '3');
    assert.equal(await page.locator('#dlg-metrics tbody tr:visible').count(), 3);
    assert.ok(await page.locator('#dlg-metrics').getByText(`src/${S}`, { exact: true }).first().isVisible());
    assert.equal(await page.locator('#dlg-metrics circle[data-repo=api]:visible').count(), 0);
    await page.keyboard.press('Escape');
  });

  await check('snapshot, usage and diagnostics tabs render the fixture', async () => {
    await page.click('#tab-snapshots');
    assert.match(await text('#panel-snapshots .snap-head p'), /snapshot 0d15ea5e0d15/);
    assert.ok(await page.getByText(`main${S}`, { exact: false }).first().isVisible());
    assert.equal(await page.locator('#panel-snapshots table tbody tr').count(), 2);  // shop and api
    await page.click('#tab-activity');
    assert.ok(await page.getByText('No value recorded yet.').isVisible());
    await page.click('#tab-diagnostics');
    assert.match(await text('#panel-diagnostics'), /1 process\(es\) running/);
    assert.ok(await page.locator('#panel-diagnostics tr.self .chip').isVisible());
  });

  await check('nothing ran that the page did not write', async () => {
    assert.deepEqual(problems, []);
  });
} catch (err) {
  failures++;
  console.log(`not ok - the browser test could not run\n  ${err && err.stack || err}`);
} finally {
  if (context) await context.close();
  // The dashboard removes its instance file on the way out: wait for it.
  if (dashboard.child.exitCode === null) {
    const exited = new Promise((resolve) => dashboard.child.once('exit', resolve));
    dashboard.child.kill('SIGINT');
    await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 10000))]);
  }
  fs.rmSync(scratch, { recursive: true, force: true });
}
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
