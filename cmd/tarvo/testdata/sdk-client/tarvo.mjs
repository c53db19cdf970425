// Drives the built tarvo program over stdio with the official MCP
// TypeScript SDK client (the copy pinned and installed for internal/mcp's
// test): initialises, lists the tools, calls them on the graph restored from
// the repository's output directory, generates a snapshot and calls them
// again; asks the intent tools about the repository's declared rule and
// plans a patch that would break it; then walks the edit loop (pin a baseline, make two directories
// import each other, generate again, read the recorded history, diff) and
// checks the receipts.
//
//   node tarvo.mjs <tarvo executable> <repository> <home directory>
//
// Prints one line per check to standard output ("ok ...", "skip ..." or
// "FAIL ...") and exits 1 when any check failed, 2 when the session itself
// broke.
import { Client } from "../../../../internal/mcp/testdata/sdk-client/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js";
import { StdioClientTransport } from "../../../../internal/mcp/testdata/sdk-client/node_modules/@modelcontextprotocol/sdk/dist/esm/client/stdio.js";
import { appendFileSync, cpSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";

const [command, repo, home] = process.argv.slice(2);
if (!command || !repo || !home) {
  console.log("usage: node tarvo.mjs <tarvo executable> <repository> <home directory>");
  process.exit(2);
}

// The tools in the order the server registers them; a build lists those it
// has, in this order.
const ORDER = [
  "architecture_history", "architecture_blame", "generate_snapshot", "query_facts", "show_symbol", "explore",
  "traverse", "find_path", "endpoint_impact", "impact_analysis", "governing_intent", "constraints_for",
  "plan_check", "coverage_report", "query_insights", "set_baseline", "diff_snapshot", "snapshot_receipt",
  "compare_receipts", "package_metrics", "find_orphans", "analyze_performance",
];

setTimeout(() => {
  console.log("FAIL timeout: no answer within 60 seconds");
  process.exit(2);
}, 60_000).unref();

let failures = 0;
function ok(what) {
  console.log(`ok   ${what}`);
}
function fail(what, detail) {
  failures++;
  console.log(`FAIL ${what}${detail === undefined ? "" : `\n     ${detail}`}`);
}
function expect(what, cond, detail) {
  if (cond) ok(what);
  else fail(what, detail);
}

const text = (result) => result.content.filter((c) => c.type === "text").map((c) => c.text).join("");
// The answer itself: the last text block, after any banner or notices the
// server put before it.
const answer = (result) => result.content.filter((c) => c.type === "text").at(-1)?.text ?? "";

const transport = new StdioClientTransport({
  command,
  args: [repo, "--no-dashboard"],
  env: { ...process.env, HOME: home },
  stderr: "inherit",
});
const client = new Client({ name: "tarvo-sdk-test", version: "0.0.0" });

// Calls a tool and checks that it answered text, without a tool error when
// ok is set (with one when wantError is), containing each of the wanted
// pieces and, when given, with an answer that begins with startsWith and
// whose last section is lastSection.
async function call(name, args, { wantOk = true, wantError = false, contains = [], startsWith, lastSection } = {}) {
  const r = await client.callTool({ name, arguments: args });
  const t = text(r);
  const a = answer(r);
  const what = `${name}(${JSON.stringify(args)})`;
  if (typeof t !== "string" || t.length === 0) return fail(what, "no text in the answer");
  if (wantError && !r.isError) return fail(what, `no tool error: ${t}`);
  if (wantOk && !wantError && r.isError) return fail(what, `tool error: ${t}`);
  const missing = contains.filter((c) => !t.includes(c));
  if (missing.length) return fail(what, `missing ${JSON.stringify(missing)} in: ${t}`);
  if (startsWith !== undefined && !a.startsWith(startsWith)) {
    return fail(what, `does not begin with ${JSON.stringify(startsWith)}: ${a}`);
  }
  if (lastSection !== undefined && !a.slice(a.lastIndexOf("\n## ") + 1).startsWith(`${lastSection}\n`)) {
    return fail(what, `the last section is not ${JSON.stringify(lastSection)}: ${a}`);
  }
  ok(what + (r.isError ? " (tool error, as expected)" : ""));
  return a;
}

try {
  await client.connect(transport);

  const info = client.getServerVersion();
  expect("server info", info?.name === "tarvo" && info?.version === "0.4.29", JSON.stringify(info));
  expect("capabilities", JSON.stringify(client.getServerCapabilities()) === JSON.stringify({ tools: {} }),
    JSON.stringify(client.getServerCapabilities()));
  const instructions = client.getInstructions() ?? "";
  expect("instructions", instructions.startsWith("tarvo reports what a change did to a codebase's STRUCTURE:"),
    instructions);

  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  const inOrder = ORDER.filter((n) => names.includes(n));
  expect("tool names are known and in registration order", JSON.stringify(names) === JSON.stringify(inOrder),
    JSON.stringify(names));
  for (const required of ["generate_snapshot", "governing_intent", "constraints_for", "plan_check", "coverage_report",
    "query_insights", "set_baseline", "diff_snapshot", "snapshot_receipt", "compare_receipts"]) {
    expect(`${required} is listed`, names.includes(required), JSON.stringify(names));
  }
  expect("every schema is an object", tools.every((t) => t.inputSchema?.type === "object"));
  const at = (n) => names.indexOf(n);
  expect("the intent tools and coverage_report stand between impact_analysis and query_insights",
    ["governing_intent", "constraints_for", "plan_check", "coverage_report", "query_insights"]
      .every((n, i) => at(n) === at("impact_analysis") + 1 + i),
    JSON.stringify(names));
  console.log(`info tools listed: ${names.join(", ")}`);

  // The calls of the query tools, made when the tool is listed.
  const queries = [
    ["query_facts", { kind: "symbol" }, ["src.helper"]],
    ["explore", { focus: "src" }, []],
    ["traverse", { start: "src.main" }, ["src.main", "calls"]],
    ["impact_analysis", { target: "src.helper" }, ["src.main"]],
  ];

  // First on the graph the start-up restored from the repository's output.
  await call("query_insights", {}, { contains: ["Found **1** insight(s).", "| hotspots | 0.80 |"] });
  for (const [name, args, contains] of queries) {
    if (!names.includes(name)) {
      console.log(`skip ${name}: not registered in this build`);
      continue;
    }
    await call(name, args, { contains });
  }

  // A generation: the TypeScript extractor reads the two sources again (a
  // dependency, the file reference of src/app.ts, the module and the two
  // functions) and the declaration compiles into three intent facts (two
  // components, one rule), so the query tools answer on the new graph too;
  // the file reference is one more dependent of src.helper.
  await call("generate_snapshot", {}, {
    contains: ["Snapshot generated successfully.\n\n- Repository: ", "\n- Facts: 8\n", "**About to change code?**"],
  });
  await call("query_insights", {});

  // The intent tools over the repository's declaration (tarvo-intent.yaml:
  // src/util.ts may not import src/app.ts, strictly). The contract of the
  // helpers' file names its component and the rule with its because:.
  await call("constraints_for", { target: "src/util.ts" }, {
    contains: ['"target": "src/util.ts"', '"component": "util"', '"rule": "no-util-app"',
      '"because": "the helpers stay free of the entry point"'],
  });
  // A plan of the file: its component and blast radius, no counterfactual.
  const planned = await call("plan_check", { paths: ["src/util.ts"] }, { contains: ['"target": "src/util.ts"'] });
  if (typeof planned === "string") {
    let report;
    try {
      report = JSON.parse(planned);
    } catch (e) {
      report = undefined;
    }
    expect("plan_check of a path is the plan report",
      report?.constraints_declared === true && report.counterfactual === undefined &&
        report.targets?.[0]?.components?.[0]?.component === "util" && typeof report.targets[0].blast_radius === "object",
      planned);
  }
  // A patch that adds the forbidden import: the counterfactual names the
  // would-be breach, and the working tree stays as it was.
  const patch = "--- a/src/util.ts\n+++ b/src/util.ts\n@@ -1,3 +1,5 @@\n+import { main } from \"./app\";\n+\n" +
    " export function helper(n: number): number {\n   return n * 2;\n }\n";
  const before = readFileSync(join(repo, "src/util.ts"), "utf8");
  const counterfactual = await call("plan_check", { patch }, { contains: ['"counterfactual": {'] });
  if (typeof counterfactual === "string") {
    let report;
    try {
      report = JSON.parse(counterfactual);
    } catch (e) {
      report = undefined;
    }
    const breach = (report?.counterfactual?.new ?? []).find((v) => v.rule === "no-util-app");
    expect("plan_check with a patch names the would-be breach",
      breach !== undefined && breach.because === "the helpers stay free of the entry point", counterfactual);
  }
  expect("plan_check left the working tree alone", readFileSync(join(repo, "src/util.ts"), "utf8") === before);
  await call("plan_check", {}, { wantError: true, contains: ["nothing to plan: give paths, symbols, or patch"] });
  // One repository has no service nodes: a text, not an error.
  await call("coverage_report", {}, {
    startsWith: "No service nodes found. coverage_report needs a multi-repo (append-mode) snapshot.",
  });
  await call("coverage_report", { repo: "nowhere" }, { wantError: true, contains: ['No service node named "nowhere".'] });
  await call("governing_intent", { target: "src/util.ts" }, {
    startsWith: "No knowledge pages are compiled into this snapshot",
  });

  const generated = {
    query_facts: ["src.helper", "src.main"],
    traverse: ["src.main", "calls"],
    impact_analysis: ["2 total dependents", "- file_ref: 1", "- symbol: 1"],
  };
  for (const [name, args] of queries) {
    if (names.includes(name)) await call(name, args, { contains: generated[name] ?? [] });
  }

  // The three analyses answer from the published graph: the package
  // coupling metrics, the dead-code candidates and the performance risks.
  await call("package_metrics", {}, { startsWith: "Package metrics — " });
  await call("find_orphans", {}, { contains: ['"total_orphans": '] });
  await call("analyze_performance", {}, { startsWith: "Performance: " });
  await call("analyze_performance", { kind: "foo" }, {
    wantError: true,
    contains: ["Unknown kind foo. Kinds: nested-loop, compounded, call-in-loop, recursion, query-loop."],
  });

  // Arguments that do not fit the schema are a tool error, and the server
  // goes on serving.
  const bad = await client.callTool({ name: "generate_snapshot", arguments: { append: "yes" } });
  expect("schema failure", bad.isError === true && text(bad).includes('argument "append"'), text(bad));
  await client.ping();
  ok("ping after the errors");

  // The edit loop: pin the generated snapshot, make src/a and src/b import
  // each other, generate again and ask what the change did.
  await call("set_baseline", {}, { startsWith: "Baseline pinned from the current snapshot.\n\n" });
  mkdirSync(join(repo, "src/a"), { recursive: true });
  mkdirSync(join(repo, "src/b"), { recursive: true });
  writeFileSync(join(repo, "src/a/left.ts"),
    'import { right } from "../b/right";\n\nexport function left(): number {\n  return right() + 1;\n}\n');
  writeFileSync(join(repo, "src/b/right.ts"),
    'import { left } from "../a/left";\n\nexport function right(): number {\n  return 1;\n}\n\n' +
    "export function twice(): number {\n  return left() * 2;\n}\n");
  await call("generate_snapshot", {}, { contains: ["Snapshot generated successfully.", "**Verify your change:**"] });

  // Each generation recorded a revision in the history under the home
  // directory; the repository has no git, so both are working revisions.
  const history = await call("architecture_history", { all: true }, {
    startsWith: "Architecture history (oldest first):\n\n",
  });
  if (typeof history === "string") {
    const revisions = history.split("\n").filter((l) => l.endsWith("  [uncommitted tree]"));
    expect("architecture_history lists both generations", revisions.length === 2, history);
  }
  await call("architecture_blame", { pattern: "src/a/left", first: true }, {
    startsWith: "First appeared in revision ",
    contains: ["\n\nSearched 2 revision(s).\n"],
  });
  await call("diff_snapshot", {}, {
    startsWith: "# Architecture diff\n\n_Baseline ",
    contains: [" → current ", "## Regressions introduced (2)\n\n",
      "\n- [cycles] 1.00 — Cyclic dependency detected (2 modules)\n",
      "\n- [dead-code] 0.60 — Dead code candidate: function src/b.twice\n", "\n- edges: +"],
    lastSection: "## Structural changes",
  });
  const full = await call("diff_snapshot", { output_mode: "full" });
  if (typeof full === "string") {
    let diff;
    try {
      diff = JSON.parse(full);
    } catch (e) {
      diff = undefined;
    }
    expect("diff_snapshot full is the diff's JSON",
      typeof diff?.comparability?.comparable === "boolean" && diff.conformance === undefined &&
        (diff.findings_new ?? []).some((f) => f.title === "Cyclic dependency detected (2 modules)"),
      full);
  }

  // An edit the snapshot has not seen makes the delta untrustworthy.
  appendFileSync(join(repo, "src/util.ts"), "\nexport const extra = 1;\n");
  await call("diff_snapshot", {}, {
    startsWith: "# Architecture diff\n\n",
    contains: ["> ⚠️ **Comparability warnings** — read before trusting the delta:\n",
      "the working tree has changed since the current snapshot was taken: ",
      "re-run generate_snapshot and diff_snapshot again"],
  });

  await call("snapshot_receipt", {}, {
    startsWith: "# Snapshot receipt\n\n## Provenance\n\n", contains: ["## Extraction quality\n\n"],
  });
  await call("compare_receipts", {}, {
    startsWith: "# Receipt comparison\n\n",
    contains: ["## Metric deltas\n\n| Metric | Baseline | Current | Δ |\n|---|---:|---:|---:|\n",
      "_No extraction-quality regressions detected._"],
  });

  // A repository generated only once has no previous run to compare with.
  const once = join(dirname(repo), "once");
  cpSync(join(repo, "src"), join(once, "src"), { recursive: true });
  await call("generate_snapshot", { repo_path: once, fresh: true }, { contains: ["Snapshot generated successfully."] });
  await call("diff_snapshot", { baseline: "previous" }, {
    wantError: true,
    startsWith: "No previous snapshot yet — generate_snapshot must have run at least twice.",
  });
} catch (e) {
  console.log(`FAIL session: ${e?.stack ?? e}`);
  await client.close().catch(() => {});
  process.exit(2);
}

await client.close();
process.exit(failures ? 1 : 0);
