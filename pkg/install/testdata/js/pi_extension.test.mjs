// The Pi extension on a stand-in of Pi's extension API: with the built
// tarvo (TARVO_BIN) as its real MCP server, as `tarvo install` writes it;
// and with a stand-in command for the hooks and the result shapes.
import { after, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const TARVO_BIN = process.env.TARVO_BIN;
const FAKE = path.join(here, "fake-tarvo.sh");
const FAKE_MCP = path.join(here, "fake_mcp_server.mjs");
const NOTE = "\n\n[truncated at 50000 characters. Narrow the query (filters, limit, output_mode=summary) or set max_tokens.]";

const made = [];
function tempDir(name) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `tarvo-pi-${name}-`));
  made.push(dir);
  return dir;
}
after(() => {
  for (const dir of made) fs.rmSync(dir, { recursive: true, force: true });
});

// The servers the tests start keep their per-user files away from the
// user's own.
process.env.HOME = tempDir("home");

// Loads extension source as a module of its own.
let loaded = 0;
async function loadExtension(source) {
  const file = path.join(tempDir("ext"), `tarvo-${loaded++}.mjs`);
  fs.writeFileSync(file, source);
  return (await import(pathToFileURL(file).href)).default;
}

// The extension text filled as the installer fills it.
function filled(command, hooks) {
  const text = fs.readFileSync(path.join(here, "../../assets/pi_extension.js"), "utf8");
  return text.replace("__TARVO_COMMAND__", JSON.stringify(command)).replace("__TARVO_HOOKS__", String(hooks));
}

// Pi as the extension sees it: events, registered tools, sent messages and
// notifications.
function fakePi(cwd) {
  const handlers = new Map();
  const pi = {
    tools: new Map(),
    messages: [],
    notifications: [],
    on(event, handler) {
      if (!handlers.has(event)) handlers.set(event, []);
      handlers.get(event).push(handler);
    },
    registerTool(def) {
      assert.ok(!pi.tools.has(def.name), `${def.name} registered twice`);
      pi.tools.set(def.name, def);
    },
    sendMessage(message, options) {
      pi.messages.push({ message, options });
    },
  };
  pi.ctx = {
    cwd,
    hasUI: true,
    ui: { notify: (message, type) => pi.notifications.push({ message, type }) },
    sessionManager: { getSessionId: () => "pi-session-1" },
  };
  pi.emit = async (event, payload = {}) => {
    let result;
    for (const h of handlers.get(event) || []) result = await h({ type: event, ...payload }, pi.ctx);
    return result;
  };
  pi.call = (name, params = {}, signal) => pi.tools.get(name).execute("call-1", params, signal, undefined, pi.ctx);
  return pi;
}

function textOf(result) {
  return result.content.filter((p) => p.type === "text").map((p) => p.text).join("");
}

async function waitFor(file) {
  for (let i = 0; i < 100 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 50));
  return JSON.parse(fs.readFileSync(file, "utf8"));
}

// A repository with enough symbols that a full listing passes Pi's limit.
function repoWithManySymbols() {
  const repo = tempDir("repo");
  execFileSync("git", ["init", "-q", repo]);
  for (let f = 0; f < 20; f++) {
    const lines = [];
    for (let i = 0; i < 100; i++) lines.push(`export function handleRequestNumber${f}_${i}(input: string): string { return input; }`);
    fs.writeFileSync(path.join(repo, `module${f}.ts`), lines.join("\n") + "\n");
  }
  return repo;
}

test("the installed extension serves tarvo's tools under its prefix", { skip: !TARVO_BIN && "TARVO_BIN is not set" }, async () => {
  const repo = repoWithManySymbols();
  execFileSync(TARVO_BIN, ["install", "--targets", "pi", "--yes", repo], { env: { ...process.env, TARVO_NO_UPDATE_CHECK: "1" } });
  const source = fs.readFileSync(path.join(repo, ".pi/extensions/tarvo.js"), "utf8");
  assert.match(source, new RegExp(`^const TARVO = ${JSON.stringify(fs.realpathSync(TARVO_BIN)).replace(/[.*+?^${}()|[\]\\/]/g, "\\$&")};$`, "m"));
  assert.match(source, /^const HOOKS = false;$/m);

  const pi = fakePi(repo);
  (await loadExtension(source))(pi);
  await pi.emit("session_start", { reason: "startup" });
  assert.equal(pi.notifications.length, 0, JSON.stringify(pi.notifications));
  assert.equal(pi.tools.size, 22);
  for (const [name, def] of pi.tools) {
    assert.ok(name.startsWith("tarvo_"), name);
    assert.equal(def.label, "tarvo " + name.slice("tarvo_".length));
    assert.equal(def.parameters.type, "object");
    assert.equal(typeof def.parameters.properties, "object", name);
  }
  assert.deepEqual(pi.tools.get("tarvo_set_baseline").parameters.properties, {});

  const prompt = await pi.emit("before_agent_start", { systemPrompt: "BASE" });
  assert.ok(prompt.systemPrompt.startsWith("BASE\n\ntarvo serves this codebase's structure"));
  assert.match(prompt.systemPrompt, /tarvo_explore/);
  assert.match(prompt.systemPrompt, /tarvo_generate_snapshot/);

  const generated = await pi.call("tarvo_generate_snapshot", { repo_path: repo });
  assert.match(textOf(generated), /facts/);

  // Without max_tokens the extension asks for 5000 tokens; an explicit value
  // is kept, and a result past 50,000 characters is cut with a note.
  const bounded = textOf(await pi.call("tarvo_query_facts", { kind: "symbol", limit: 500 }));
  assert.ok(bounded.length < 30000, `${bounded.length} characters`);
  const full = await pi.call("tarvo_query_facts", { kind: "symbol", limit: 500, max_tokens: 1000000 });
  const text = textOf(full);
  assert.ok(text.endsWith(NOTE), text.slice(-200));
  assert.ok(text.length <= 50000 + NOTE.length, `${text.length}`);
  assert.ok(!text.slice(0, -NOTE.length).endsWith("\n"));

  await pi.emit("session_shutdown", { reason: "quit" });
  await assert.rejects(pi.call("tarvo_explore", {}), /the tarvo server is not running; restart the Pi session/);
});

test("result shapes, paging, errors and cancellation", async () => {
  const dir = tempDir("shapes");
  process.env.TARVO_FAKE_DIR = dir;
  process.env.TARVO_FAKE_MCP = FAKE_MCP;
  try {
    const pi = fakePi(dir);
    (await loadExtension(filled(FAKE, false)))(pi);
    await pi.emit("session_start", { reason: "startup" });
    assert.deepEqual([...pi.tools.keys()], ["tarvo_echo", "tarvo_big", "tarvo_structured", "tarvo_media", "tarvo_fails", "tarvo_slow"]);
    assert.equal(pi.tools.get("tarvo_big").description, "big");
    assert.deepEqual(pi.tools.get("tarvo_media").parameters, { type: "object", properties: {} });

    assert.deepEqual(JSON.parse(textOf(await pi.call("tarvo_echo", { q: "a" }))), { q: "a", max_tokens: 5000 });
    assert.deepEqual(JSON.parse(textOf(await pi.call("tarvo_echo", { max_tokens: 0 }))), { max_tokens: 0 });

    const big = await pi.call("tarvo_big");
    assert.equal(big.content.length, 2);
    assert.equal(big.content[0].text.length, 49999);
    assert.ok(big.content[0].text.endsWith("499" + "x".repeat(96)));
    assert.equal(big.content[1].text, NOTE);

    assert.deepEqual((await pi.call("tarvo_structured")).content, [{ type: "text", text: '{"a":1}' }]);
    assert.deepEqual((await pi.call("tarvo_media")).content, [{ type: "image", data: "AAAA", mimeType: "image/png" }]);
    await assert.rejects(pi.call("tarvo_fails"), (err) => err.message === "boom\ntwice");

    const abort = new AbortController();
    const slow = pi.call("tarvo_slow", {}, abort.signal);
    abort.abort();
    await assert.rejects(slow, /^Error: cancelled$/);
    await pi.emit("session_shutdown", { reason: "quit" });
  } finally {
    delete process.env.TARVO_FAKE_MCP;
  }
});

test("hooks: payloads, a quiet run, a stop reply becoming a message", async () => {
  const dir = tempDir("hooks");
  process.env.TARVO_FAKE_DIR = dir;
  process.env.TARVO_FAKE_MCP = FAKE_MCP;
  try {
    const pi = fakePi(dir);
    (await loadExtension(filled(FAKE, true)))(pi);
    await pi.emit("session_start", { reason: "startup" });
    assert.deepEqual(await waitFor(path.join(dir, "session-start.payload.json")), {
      cwd: dir,
      session_id: "pi-session-1",
      hook_event_name: "SessionStart",
      source: "startup",
    });

    // Reads and tarvo's own tools change nothing: no stop hook.
    await pi.emit("agent_start");
    await pi.emit("tool_call", { toolName: "read" });
    await pi.emit("tool_call", { toolName: "tarvo_explore" });
    await pi.emit("agent_end", { messages: [] });
    assert.ok(!fs.existsSync(path.join(dir, "stop.payload.json")));

    // A shell call does; the report comes back as a message that starts a turn.
    const report = { hookSpecificOutput: { hookEventName: "Stop", additionalContext: "tarvo found a cycle" } };
    fs.writeFileSync(path.join(dir, "reply.txt"), "a log line\n" + JSON.stringify(report) + "\n");
    await pi.emit("agent_start");
    await pi.emit("tool_call", { toolName: "bash" });
    await pi.emit("agent_end", { messages: [] });
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(dir, "stop.payload.json"), "utf8")), {
      cwd: dir,
      session_id: "pi-session-1",
      hook_event_name: "Stop",
      stop_hook_active: false,
    });
    assert.equal(pi.messages.length, 1);
    assert.deepEqual(pi.messages[0].message, { customType: "tarvo", content: "tarvo found a cycle", display: true });
    assert.equal(pi.messages[0].options.triggerTurn, true);

    // The turn the report started ends with the loop breaker set; a system
    // message goes to the user, never to the model.
    fs.writeFileSync(path.join(dir, "reply.txt"), JSON.stringify({ systemMessage: "baseline not comparable" }) + "\n");
    await pi.emit("agent_start");
    await pi.emit("tool_call", { toolName: "edit" });
    await pi.emit("agent_end", { messages: [] });
    assert.equal(JSON.parse(fs.readFileSync(path.join(dir, "stop.payload.json"), "utf8")).stop_hook_active, true);
    assert.deepEqual(pi.notifications, [{ message: "tarvo: baseline not comparable", type: "warning" }]);
    assert.equal(pi.messages.length, 1);

    // A reload is no new session.
    fs.rmSync(path.join(dir, "session-start.payload.json"));
    await pi.emit("session_start", { reason: "reload" });
    await new Promise((r) => setTimeout(r, 300));
    assert.ok(!fs.existsSync(path.join(dir, "session-start.payload.json")));
    await pi.emit("session_shutdown", { reason: "quit" });
  } finally {
    delete process.env.TARVO_FAKE_MCP;
  }
});

test("hooks off: no hook runs", async () => {
  const dir = tempDir("nohooks");
  process.env.TARVO_FAKE_DIR = dir;
  process.env.TARVO_FAKE_MCP = FAKE_MCP;
  try {
    const pi = fakePi(dir);
    (await loadExtension(filled(FAKE, false)))(pi);
    await pi.emit("session_start", { reason: "startup" });
    await pi.emit("agent_start");
    await pi.emit("tool_call", { toolName: "bash" });
    await pi.emit("agent_end", { messages: [] });
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(fs.readdirSync(dir), []);
    await pi.emit("session_shutdown", { reason: "quit" });
  } finally {
    delete process.env.TARVO_FAKE_MCP;
  }
});

test("a server that cannot start means one notice and no tools", async () => {
  const pi = fakePi(tempDir("missing"));
  (await loadExtension(filled("/nonexistent/tarvo", true)))(pi);
  await pi.emit("session_start", { reason: "startup" });
  assert.equal(pi.tools.size, 0);
  assert.equal(pi.notifications.length, 1);
  assert.match(pi.notifications[0].message, /^tarvo: tarvo could not be started: spawn \/nonexistent\/tarvo ENOENT/);
  assert.equal(await pi.emit("before_agent_start", { systemPrompt: "BASE" }), undefined);
  await pi.emit("agent_start");
  await pi.emit("tool_call", { toolName: "bash" });
  await pi.emit("agent_end", { messages: [] });
  assert.equal(pi.messages.length, 0);
});
