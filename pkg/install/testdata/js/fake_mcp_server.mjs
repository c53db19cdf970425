// A stand-in MCP server over standard input and output for the extension's
// content handling: tools listed over two pages, and results of every shape.
import readline from "node:readline";

const pages = [
  [
    { name: "echo", description: "returns its arguments", inputSchema: { type: "object", properties: { max_tokens: { type: "integer" }, q: { type: "string" } } } },
    { name: "big", inputSchema: { type: "object" } },
  ],
  [
    { name: "structured", description: "structured only", inputSchema: { type: "object", properties: {} } },
    { name: "media", description: "an image and an unknown part" },
    { name: "fails", description: "an error result" },
    { name: "slow", description: "answers after a while" },
  ],
];

function send(message) {
  process.stdout.write(JSON.stringify({ jsonrpc: "2.0", ...message }) + "\n");
}

// 600 lines of 99 characters and a line break: 60,000 characters.
const bigText = Array.from({ length: 600 }, (_, i) => String(i).padStart(3, "0") + "x".repeat(96)).join("\n") + "\n";

const pending = new Map();
const rl = readline.createInterface({ input: process.stdin });
process.stdout.write("not json, ignored\n");
rl.on("line", (line) => {
  const m = JSON.parse(line);
  if (m.method === "initialize") return send({ id: m.id, result: { protocolVersion: m.params.protocolVersion, capabilities: { tools: {} }, serverInfo: { name: "fake", version: "1" } } });
  if (m.method === "notifications/cancelled") {
    process.stderr.write("cancelled " + m.params.requestId + "\n");
    clearTimeout(pending.get(m.params.requestId));
    return;
  }
  if (m.method === "tools/list") {
    const page = m.params && m.params.cursor ? 1 : 0;
    return send({ id: m.id, result: page === 0 ? { tools: pages[0], nextCursor: "p2" } : { tools: pages[1] } });
  }
  if (m.method !== "tools/call") return;
  const { name, arguments: args } = m.params;
  if (name === "echo") return send({ id: m.id, result: { content: [{ type: "text", text: JSON.stringify(args) }] } });
  if (name === "big") return send({ id: m.id, result: { content: [{ type: "text", text: bigText }, { type: "text", text: "dropped" }] } });
  if (name === "structured") return send({ id: m.id, result: { content: [], structuredContent: { a: 1 } } });
  if (name === "media") return send({ id: m.id, result: { content: [{ type: "image", data: "AAAA", mimeType: "image/png" }, { type: "audio", data: "x" }] } });
  if (name === "fails") return send({ id: m.id, result: { isError: true, content: [{ type: "text", text: "boom" }, { type: "text", text: "twice" }] } });
  if (name === "slow") pending.set(m.id, setTimeout(() => send({ id: m.id, result: { content: [{ type: "text", text: "late" }] } }), 5000));
});
