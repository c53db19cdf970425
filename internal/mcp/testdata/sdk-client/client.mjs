// Drives an MCP server over stdio with the official TypeScript SDK client:
// initialises, lists the tools, calls them and checks every answer.
//
//   node client.mjs <server executable> [server arguments...]
//
// Prints one line per check to standard output ("ok ..." or "FAIL ...") and
// exits 1 when any check failed, 2 when the session itself broke.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { McpError } from "@modelcontextprotocol/sdk/types.js";
import { isDeepStrictEqual } from "node:util";

const [command, ...args] = process.argv.slice(2);
if (!command) {
  console.log("usage: node client.mjs <server executable> [args...]");
  process.exit(2);
}

// A server that stops answering must fail the test, not hang it.
setTimeout(() => {
  console.log("FAIL timeout: no answer within 60 seconds");
  process.exit(2);
}, 60_000).unref();

let failures = 0;
function check(what, got, want) {
  if (isDeepStrictEqual(got, want)) {
    console.log(`ok   ${what}`);
  } else {
    failures++;
    console.log(`FAIL ${what}\n     got:  ${JSON.stringify(got)}\n     want: ${JSON.stringify(want)}`);
  }
}

const text = (result) => result.content.filter((c) => c.type === "text").map((c) => c.text).join("");

const transport = new StdioClientTransport({ command, args, stderr: "inherit" });
const client = new Client({ name: "tarvo-sdk-test", version: "0.0.0" });

try {
  await client.connect(transport);

  check("server info", client.getServerVersion(), { name: "mcp-test-server", version: "0.0.1" });
  check("capabilities", client.getServerCapabilities(), { tools: {} });
  check("instructions", client.getInstructions(), "Tools for testing the MCP protocol layer.");

  await client.ping();
  console.log("ok   ping");

  const { tools } = await client.listTools();
  check("tool names", tools.map((t) => t.name), ["echo", "fail"]);
  const echo = tools.find((t) => t.name === "echo");
  check("echo schema", echo?.inputSchema, {
    type: "object",
    properties: {
      text: { type: "string", description: "The text to repeat." },
      times: { type: "integer", description: "How many times. Default 1." },
      upper: { type: "boolean", description: "Upper-case the answer." },
      tags: { type: "array", items: { type: "string" }, description: "Tags appended in brackets." },
    },
    required: ["text"],
  });

  let r = await client.callTool({ name: "echo", arguments: { text: "hi", times: 2, upper: true, tags: ["a", "b"] } });
  check("echo result", { text: text(r), isError: r.isError }, { text: "HI HI [a,b]", isError: false });

  // Two calls in flight at once: both answered, each with its own id.
  const [a, b] = await Promise.all([
    client.callTool({ name: "echo", arguments: { text: "one" } }),
    client.callTool({ name: "echo", arguments: { text: "two" } }),
  ]);
  check("overlapping calls", [text(a), text(b)], ["one", "two"]);

  r = await client.callTool({ name: "fail", arguments: {} });
  check("failing tool", { text: text(r), isError: r.isError }, { text: "this tool always fails", isError: true });

  r = await client.callTool({ name: "echo", arguments: { text: "hi", times: "two" } });
  check("schema failure", { text: text(r), isError: r.isError }, {
    text: 'invalid arguments: argument "times": expected integer, got string',
    isError: true,
  });

  r = await client.callTool({ name: "echo", arguments: {} });
  check("missing argument", { text: text(r), isError: r.isError }, {
    text: 'invalid arguments: missing required argument "text"',
    isError: true,
  });

  try {
    await client.callTool({ name: "no_such_tool", arguments: {} });
    check("unknown tool", "answered", "protocol error -32602");
  } catch (e) {
    check("unknown tool", e instanceof McpError ? e.code : String(e), -32602);
  }

  // Still serving after the errors.
  r = await client.callTool({ name: "echo", arguments: { text: "still here" } });
  check("serving after errors", text(r), "still here");
} catch (e) {
  console.log(`FAIL session: ${e?.stack ?? e}`);
  await client.close().catch(() => {});
  process.exit(2);
}

await client.close();
process.exit(failures ? 1 : 0);
