// Drives the built tarvo program over stdio with the official MCP
// TypeScript SDK client (the copy pinned and installed for internal/mcp's
// test): initialises, lists the tools, calls them on the graph restored from
// the repository's output directory, generates a snapshot and calls them
// again.
//
//   node tarvo.mjs <tarvo executable> <repository> <home directory>
//
// Prints one line per check to standard output ("ok ...", "skip ..." or
// "FAIL ...") and exits 1 when any check failed, 2 when the session itself
// broke.
import { Client } from "../../../../internal/mcp/testdata/sdk-client/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js";
import { StdioClientTransport } from "../../../../internal/mcp/testdata/sdk-client/node_modules/@modelcontextprotocol/sdk/dist/esm/client/stdio.js";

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
  "compare_receipts",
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

const transport = new StdioClientTransport({
  command,
  args: [repo, "--no-dashboard"],
  env: { ...process.env, HOME: home },
  stderr: "inherit",
});
const client = new Client({ name: "tarvo-sdk-test", version: "0.0.0" });

// Calls a tool and checks that it answered text, without a tool error when
// ok is set and containing each of the wanted pieces.
async function call(name, args, { wantOk = true, contains = [] } = {}) {
  const r = await client.callTool({ name, arguments: args });
  const t = text(r);
  const what = `${name}(${JSON.stringify(args)})`;
  if (typeof t !== "string" || t.length === 0) return fail(what, "no text in the answer");
  if (wantOk && r.isError) return fail(what, `tool error: ${t}`);
  const missing = contains.filter((c) => !t.includes(c));
  if (missing.length) return fail(what, `missing ${JSON.stringify(missing)} in: ${t}`);
  ok(what + (r.isError ? " (tool error, as allowed)" : ""));
  return t;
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
  for (const required of ["generate_snapshot", "query_insights"]) {
    expect(`${required} is listed`, names.includes(required), JSON.stringify(names));
  }
  expect("every schema is an object", tools.every((t) => t.inputSchema?.type === "object"));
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
  // functions), so the query tools answer on the new graph too; the file
  // reference is one more dependent of src.helper.
  await call("generate_snapshot", {}, {
    contains: ["Snapshot generated successfully.\n\n- Repository: ", "\n- Facts: 5\n", "**About to change code?**"],
  });
  await call("query_insights", {});
  const generated = {
    query_facts: ["src.helper", "src.main"],
    traverse: ["src.main", "calls"],
    impact_analysis: ["2 total dependents", "- file_ref: 1", "- symbol: 1"],
  };
  for (const [name, args] of queries) {
    if (names.includes(name)) await call(name, args, { contains: generated[name] ?? [] });
  }

  // Arguments that do not fit the schema are a tool error, and the server
  // goes on serving.
  const bad = await client.callTool({ name: "generate_snapshot", arguments: { append: "yes" } });
  expect("schema failure", bad.isError === true && text(bad).includes('argument "append"'), text(bad));
  await client.ping();
  ok("ping after the errors");
} catch (e) {
  console.log(`FAIL session: ${e?.stack ?? e}`);
  await client.close().catch(() => {});
  process.exit(2);
}

await client.close();
process.exit(failures ? 1 : 0);
