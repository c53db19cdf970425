// tarvo's Pi extension. Written by `tarvo install`, which will overwrite
// it; `tarvo uninstall` removes it.
//
// Pi has no MCP client, so this extension is one: it starts tarvo as an MCP
// server (newline-delimited JSON-RPC on its standard input and output),
// lists its tools and registers each with Pi under the prefix "tarvo_".
// With hooks on it also runs tarvo's two session hooks through Pi's events:
// the session-start hook pins a baseline in the background, and after a
// run that changed anything the stop hook grades the change; a report it
// returns starts a new turn.
//
// It imports nothing but the child-process facility, so it loads as the one
// file it is. Every failure is silent to the model: a server that does not
// start means no tarvo tools, not a broken session.

import { spawn } from "node:child_process";

const TARVO = __TARVO_COMMAND__;
const HOOKS = __TARVO_HOOKS__;

const PREFIX = "tarvo_";
const START_TIMEOUT_MS = 30000;
// The same time-out the installer writes into the other clients' hooks.
const HOOK_TIMEOUT_MS = 60000;
// About 20 KB of text.
const DEFAULT_MAX_TOKENS = 5000;
// Pi's own limit for a tool's output.
const MAX_OUTPUT_CHARS = 50000;
// Tools that change nothing: a run of these and tarvo's own has nothing to grade.
const READ_ONLY_TOOLS = new Set(["read", "grep", "find", "ls"]);
const STDERR_CHUNKS = 20;

// One tarvo MCP server over standard input and output.
class TarvoServer {
  constructor(cwd) {
    this.nextId = 1;
    this.pending = new Map();
    this.stderr = [];
    this.closed = false;
    this.buffer = "";
    this.child = spawn(TARVO, [], { cwd, stdio: ["pipe", "pipe", "pipe"] });
    this.child.on("error", (err) => this.close("tarvo could not be started: " + err.message));
    this.child.on("exit", (code) => this.close("the tarvo server exited (code " + code + ")"));
    this.child.stdin.on("error", () => {});
    this.child.stdout.setEncoding("utf8");
    this.child.stdout.on("data", (chunk) => this.receive(chunk));
    this.child.stderr.setEncoding("utf8");
    this.child.stderr.on("data", (chunk) => {
      this.stderr.push(chunk);
      if (this.stderr.length > STDERR_CHUNKS) this.stderr.shift();
    });
  }

  get live() {
    return !this.closed;
  }

  // The last lines the server wrote on its standard error.
  stderrTail(lines) {
    return this.stderr.join("").split("\n").map((l) => l.trim()).filter(Boolean).slice(-lines);
  }

  receive(chunk) {
    this.buffer += chunk;
    let at;
    while ((at = this.buffer.indexOf("\n")) >= 0) {
      const line = this.buffer.slice(0, at).trim();
      this.buffer = this.buffer.slice(at + 1);
      if (!line) continue;
      let message;
      try {
        message = JSON.parse(line);
      } catch {
        continue;
      }
      if (!message || message.id === undefined || message.id === null || message.method !== undefined) continue;
      const waiter = this.pending.get(message.id);
      if (!waiter) continue;
      this.pending.delete(message.id);
      if (message.error) {
        waiter.reject(new Error((message.error && message.error.message) || "MCP error"));
      } else {
        waiter.resolve(message.result);
      }
    }
  }

  close(reason) {
    this.closed = true;
    for (const waiter of this.pending.values()) waiter.reject(new Error(reason));
    this.pending.clear();
  }

  send(message) {
    this.child.stdin.write(JSON.stringify({ jsonrpc: "2.0", ...message }) + "\n");
  }

  notify(method, params) {
    if (!this.closed) this.send({ method, params });
  }

  request(method, params, signal) {
    if (this.closed) return Promise.reject(new Error("the tarvo server is not running"));
    if (signal && signal.aborted) return Promise.reject(new Error("cancelled"));
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const onAbort = () => {
        if (!this.pending.delete(id)) return;
        this.notify("notifications/cancelled", { requestId: id });
        reject(new Error("cancelled"));
      };
      const settle = (fn) => (value) => {
        if (signal) signal.removeEventListener("abort", onAbort);
        fn(value);
      };
      this.pending.set(id, { resolve: settle(resolve), reject: settle(reject) });
      if (signal) signal.addEventListener("abort", onAbort, { once: true });
      this.send({ id, method, params });
    });
  }

  // initialize, initialized, then every page of tools/list.
  async handshake() {
    await this.request("initialize", {
      protocolVersion: "2025-06-18",
      capabilities: {},
      clientInfo: { name: "tarvo-pi", version: "1" },
    });
    this.notify("notifications/initialized", {});
    const tools = [];
    let cursor;
    do {
      const page = await this.request("tools/list", cursor === undefined ? {} : { cursor });
      tools.push(...((page && page.tools) || []));
      cursor = page && page.nextCursor ? page.nextCursor : undefined;
    } while (cursor !== undefined);
    return tools;
  }

  stop() {
    this.closed = true;
    try {
      this.child.kill();
    } catch {
      // already gone
    }
  }
}

// Text parts share one budget of characters, in order: the part that would
// pass it is cut there and back to its last line break, the text parts
// after it are dropped, and a note says so.
function capText(parts) {
  const out = [];
  let used = 0;
  let cut = false;
  for (const part of parts) {
    if (part.type !== "text") {
      out.push(part);
      continue;
    }
    if (used >= MAX_OUTPUT_CHARS) {
      cut = true;
      continue;
    }
    const room = MAX_OUTPUT_CHARS - used;
    if (part.text.length <= room) {
      out.push(part);
      used += part.text.length;
      continue;
    }
    let text = part.text.slice(0, room);
    const lastBreak = text.lastIndexOf("\n");
    if (lastBreak > 0) {
      text = text.slice(0, lastBreak);
    } else if (/[\uD800-\uDBFF]$/.test(text)) {
      text = text.slice(0, -1);
    }
    out.push({ type: "text", text });
    used = MAX_OUTPUT_CHARS;
    cut = true;
  }
  if (cut) {
    out.push({
      type: "text",
      text:
        "\n\n[truncated at " +
        MAX_OUTPUT_CHARS +
        " characters. Narrow the query (filters, limit, output_mode=summary) or set max_tokens.]",
    });
  }
  return out;
}

// An MCP tool result as Pi's content parts.
function toContent(result) {
  const parts = [];
  for (const part of (result && Array.isArray(result.content) && result.content) || []) {
    if (part && part.type === "text") parts.push({ type: "text", text: String(part.text ?? "") });
    else if (part && part.type === "image") parts.push({ type: "image", data: part.data, mimeType: part.mimeType });
  }
  if (parts.length === 0 && result && result.structuredContent !== undefined) {
    parts.push({ type: "text", text: JSON.stringify(result.structuredContent) });
  }
  if (parts.length === 0) parts.push({ type: "text", text: "(no output)" });
  return parts;
}

// Runs `tarvo hook <event>` with the payload on its standard input. Without
// waiting the child is left to run on its own; waiting, its standard output
// is collected until it exits (or is killed after the time-out). Never
// fails: every error answers "".
function runHook(event, payload, wait) {
  return new Promise((resolve) => {
    let child;
    try {
      child = spawn(TARVO, ["hook", event], {
        cwd: payload.cwd,
        stdio: ["pipe", wait ? "pipe" : "ignore", "ignore"],
        detached: !wait,
      });
    } catch {
      resolve("");
      return;
    }
    let out = "";
    let timer;
    child.on("error", () => {
      clearTimeout(timer);
      resolve("");
    });
    child.stdin.on("error", () => {});
    child.stdin.end(JSON.stringify(payload));
    if (!wait) {
      child.unref();
      resolve("");
      return;
    }
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk) => {
      out += chunk;
    });
    timer = setTimeout(() => {
      out = "";
      child.kill("SIGKILL");
    }, HOOK_TIMEOUT_MS);
    child.on("close", () => {
      clearTimeout(timer);
      resolve(out);
    });
  });
}

// The stop hook's reply: its last line as JSON, or nothing.
function parseReply(out) {
  const lines = out.split("\n").map((l) => l.trim()).filter(Boolean);
  if (lines.length === 0) return {};
  try {
    const reply = JSON.parse(lines[lines.length - 1]);
    return reply && typeof reply === "object" ? reply : {};
  } catch {
    return {};
  }
}

function sessionId(ctx) {
  try {
    return ctx.sessionManager.getSessionId();
  } catch {
    return "";
  }
}

export default function tarvoExtension(pi) {
  let server = null;
  const registered = new Set();
  const schemas = new Map();
  let changed = false;
  let reportPending = false;

  const live = () => server !== null && server.live;

  async function connect(ctx) {
    if (live()) return;
    const candidate = new TarvoServer(ctx.cwd);
    server = candidate;
    let timer;
    try {
      const timeout = new Promise((_, reject) => {
        timer = setTimeout(
          () => reject(new Error("the tarvo server did not answer within " + START_TIMEOUT_MS / 1000 + "s")),
          START_TIMEOUT_MS,
        );
      });
      const tools = await Promise.race([candidate.handshake(), timeout]);
      for (const tool of tools) {
        schemas.set(tool.name, tool.inputSchema);
        if (registered.has(tool.name)) continue;
        registered.add(tool.name);
        register(tool);
      }
    } catch (err) {
      candidate.stop();
      if (ctx.hasUI) {
        const tail = candidate.stderrTail(3);
        ctx.ui.notify(["tarvo: " + err.message, ...tail].join("\n"), "warning");
      }
    } finally {
      clearTimeout(timer);
    }
  }

  function register(tool) {
    const parameters = { ...(tool.inputSchema && typeof tool.inputSchema === "object" ? tool.inputSchema : {}) };
    if (!parameters.type) parameters.type = "object";
    // Endpoints of the OpenAI-compatible format refuse object schemas without properties.
    if (!parameters.properties) parameters.properties = {};
    pi.registerTool({
      name: PREFIX + tool.name,
      label: "tarvo " + tool.name,
      description: tool.description || tool.name,
      parameters,
      async execute(_toolCallId, params, signal) {
        if (!live()) throw new Error("the tarvo server is not running; restart the Pi session");
        const args = { ...(params || {}) };
        const schema = schemas.get(tool.name);
        const props = schema && schema.properties;
        if (props && props.max_tokens !== undefined && (args.max_tokens === undefined || args.max_tokens === null)) {
          args.max_tokens = DEFAULT_MAX_TOKENS;
        }
        const result = await server.request("tools/call", { name: tool.name, arguments: args }, signal);
        const content = capText(toContent(result));
        if (result && result.isError) {
          const texts = content.filter((p) => p.type === "text").map((p) => p.text);
          throw new Error(texts.join("\n") || "tarvo tool failed");
        }
        return { content, details: {} };
      },
    });
  }

  pi.on("session_start", async (event, ctx) => {
    if (HOOKS && (event.reason === "startup" || event.reason === "resume")) {
      runHook(
        "session-start",
        { cwd: ctx.cwd, session_id: sessionId(ctx), hook_event_name: "SessionStart", source: event.reason },
        false,
      );
    }
    await connect(ctx);
  });

  pi.on("before_agent_start", async (event) => {
    if (registered.size === 0 || !live()) return undefined;
    return {
      systemPrompt:
        event.systemPrompt +
        "\n\ntarvo serves this codebase's structure as a queryable index: modules, symbols, routes, storage and " +
        "how they depend on each other. Its tools carry the prefix tarvo_ (for example tarvo_explore, " +
        "tarvo_query_facts, tarvo_impact_analysis). Call one of them before grep, find or reading files to " +
        "work out how something is wired. If tarvo reports no facts for the repository, call " +
        "tarvo_generate_snapshot once.",
    };
  });

  pi.on("agent_start", async () => {
    changed = false;
  });

  pi.on("tool_call", async (event) => {
    const name = event.toolName;
    if (!READ_ONLY_TOOLS.has(name) && !String(name).startsWith(PREFIX)) changed = true;
  });

  pi.on("agent_end", async (_event, ctx) => {
    if (!HOOKS) return;
    const fromReport = reportPending;
    reportPending = false;
    if (!changed) return;
    const out = await runHook(
      "stop",
      { cwd: ctx.cwd, session_id: sessionId(ctx), hook_event_name: "Stop", stop_hook_active: fromReport },
      true,
    );
    const reply = parseReply(out);
    if (typeof reply.systemMessage === "string" && reply.systemMessage && ctx.hasUI) {
      ctx.ui.notify("tarvo: " + reply.systemMessage, "warning");
    }
    const context = reply.hookSpecificOutput && reply.hookSpecificOutput.additionalContext;
    if (typeof context === "string" && context) {
      reportPending = true;
      try {
        pi.sendMessage({ customType: "tarvo", content: context, display: true }, { triggerTurn: true, deliverAs: "followUp" });
      } catch {
        reportPending = false;
      }
    }
  });

  pi.on("session_shutdown", async () => {
    if (server) server.stop();
    server = null;
  });
}
