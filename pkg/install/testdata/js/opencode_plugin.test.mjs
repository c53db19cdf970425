// The opencode plugin's three mechanisms, on the hook shapes opencode's
// plugin API gives them.
import { after, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));

const made = [];
after(() => {
  for (const dir of made) fs.rmSync(dir, { recursive: true, force: true });
});

let loaded = 0;
async function plugin(config) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tarvo-opencode-"));
  made.push(dir);
  const file = path.join(dir, `tarvo-${loaded++}.mjs`);
  fs.copyFileSync(path.join(here, "../../assets/opencode_plugin.js"), file);
  const hooks = await (await import(pathToFileURL(file).href)).default({ directory: dir, worktree: dir });
  await hooks.config(config);
  return {
    hooks,
    // Resolves when the call may run, rejects with the refusal.
    before: (tool, sessionID = "s1") => hooks["tool.execute.before"]({ tool, sessionID, callID: "c" }, { args: {} }),
  };
}

const withTarvo = { mcp: { tarvo: { type: "local", command: ["/usr/local/bin/tarvo"], enabled: true } } };

test("two refusals per session, then searches run", async () => {
  const { before } = await plugin(withTarvo);
  await assert.rejects(before("grep"), (err) => {
    assert.ok(err.message.startsWith("tarvo has not been consulted in this session, so grep was not run.\n\n"));
    assert.match(err.message, /Call tarvo_explore instead, for structure, or query_facts for a named symbol/);
    assert.match(err.message, /tarvo_generate_snapshot/);
    assert.match(err.message, /bounded to 2 per session/);
    return true;
  });
  await before("read");
  await assert.rejects(before("glob"), /so glob was not run/);
  await before("grep");
  await before("list");
  // Another session has its own budget.
  await assert.rejects(before("list", "s2"), /so list was not run/);
});

test("any tarvo tool opens the gate", async () => {
  const { before } = await plugin(withTarvo);
  await before("tarvo_query_facts");
  await before("grep");
  await before("glob");
  await assert.rejects(before("grep", "other"), /not been consulted/);
});

test("TARVO_OPENCODE_GATE=off keeps the hints and drops the gate", async () => {
  process.env.TARVO_OPENCODE_GATE = "off";
  try {
    const { hooks, before } = await plugin(withTarvo);
    await before("grep");
    const out = { description: "Search file contents.", parameters: {} };
    await hooks["tool.definition"]({ toolID: "grep" }, out);
    assert.match(out.description, /call tarvo_explore first/);
  } finally {
    delete process.env.TARVO_OPENCODE_GATE;
  }
});

test("descriptions and the system prompt name the prefixed tools", async () => {
  const { hooks } = await plugin(withTarvo);
  for (const [tool, reason] of [
    ["grep", "for structure, or query_facts for a named symbol, route or file"],
    ["glob", "which lists what is actually there without guessing at filenames"],
    ["list", "which reports modules and how they relate rather than a directory"],
  ]) {
    const out = { description: "D", parameters: {} };
    await hooks["tool.definition"]({ toolID: tool }, out);
    assert.ok(out.description.startsWith("D\n\nThis repository is indexed by tarvo."), out.description);
    assert.ok(out.description.includes(`call tarvo_explore first (${reason})`), out.description);
  }
  const read = { description: "Read a file.", parameters: {} };
  await hooks["tool.definition"]({ toolID: "read" }, read);
  assert.equal(read.description, "Read a file.");

  const sys = { system: [] };
  await hooks["experimental.chat.system.transform"]({ model: {} }, sys);
  assert.equal(sys.system.length, 1);
  for (const name of ["explore", "query_facts", "traverse", "impact_analysis", "generate_snapshot"]) {
    assert.ok(sys.system[0].includes("tarvo_" + name), name);
  }
});

test("which servers serve tarvo, and the prefix they give", async () => {
  const { before } = await plugin({
    mcp: {
      "tarvo-dev": { type: "local", command: ["/opt/tarvo-dev"] },
      zz: { type: "local", command: ["C:\\tools\\tarvo.EXE"] },
      graph: { type: "local", command: ["/opt/bin/tarvo-nightly"] },
      off: { type: "local", command: ["/usr/bin/tarvo"], enabled: false },
      node: { type: "local", command: ["/usr/bin/node"] },
    },
  });
  // "zz" counts ("tarvo.EXE" is tarvo), "graph" by its executable, and the
  // shortest name gives the prefix.
  await assert.rejects(before("grep"), /Call zz_explore instead/);
  await before("graph_explore");
  await before("grep");
  const { before: withOff } = await plugin({ mcp: { off: { command: ["/usr/bin/tarvo"], enabled: false } } });
  await withOff("grep");
});

test("without a tarvo server the plugin does nothing", async () => {
  const { hooks, before } = await plugin({ mcp: { other: { type: "local", command: ["/usr/bin/node"] } } });
  await before("grep");
  const out = { description: "D", parameters: {} };
  await hooks["tool.definition"]({ toolID: "grep" }, out);
  assert.equal(out.description, "D");
  const sys = { system: [] };
  await hooks["experimental.chat.system.transform"]({ model: {} }, sys);
  assert.deepEqual(sys.system, []);
  const { before: none } = await plugin({});
  await none("grep");
});
