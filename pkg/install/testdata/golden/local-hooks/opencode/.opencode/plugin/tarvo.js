// tarvo's opencode plugin. Written by `tarvo install --hooks`, which will
// overwrite it; `tarvo uninstall` removes it.
//
// This repository is indexed by tarvo, whose MCP tools answer "where does
// this live", "what depends on it" and "how is it wired" from a map of the
// code's structure. Agents tend to reach for grep, glob and list first and
// rebuild that map by reading files. The plugin points a session's first
// searches at the index, in three ways, weakest first:
//
//   1. tool.definition: the descriptions of grep, glob and list say that
//      the tarvo tool which answers the same question should be called
//      first.
//   2. experimental.chat.system.transform: the system prompt names the
//      tarvo tools to call before searching or reading files.
//   3. tool.execute.before (the gate): until a tarvo tool has been called
//      in a session, grep, glob and list are refused with a message naming
//      the tarvo tool to call instead. At most two refusals per session,
//      and none once any tarvo tool has been called, so the gate can delay
//      an answer but never prevent one. `read` is never refused: reading a
//      file already located is what the index is for.
//
// Everything is inert unless the configuration registers tarvo as an MCP
// server. Set TARVO_OPENCODE_GATE=off to keep 1 and 2 without the gate.

const SEARCH_TOOLS = ["grep", "glob", "list"];
const REFUSAL_BUDGET = 2;
const ALTERNATIVES = {
  grep: { tool: "explore", reason: "for structure, or query_facts for a named symbol, route or file" },
  glob: { tool: "explore", reason: "which lists what is actually there without guessing at filenames" },
  list: { tool: "explore", reason: "which reports modules and how they relate rather than a directory" },
};

// The executable's name: the last path component, without ".exe".
function executableName(command) {
  const parts = String(command).split(/[\\/]/);
  return parts[parts.length - 1].replace(/\.exe$/i, "");
}

function namesTarvo(name) {
  return name === "tarvo" || name.startsWith("tarvo-");
}

// The MCP servers of the configuration that serve tarvo, shortest name
// first, then alphabetically.
function tarvoServers(config) {
  const mcp = config && typeof config.mcp === "object" && config.mcp !== null ? config.mcp : {};
  const names = [];
  for (const [name, server] of Object.entries(mcp)) {
    if (!server || typeof server !== "object" || server.enabled === false) continue;
    const command = Array.isArray(server.command) ? server.command[0] : undefined;
    const executable = typeof command === "string" ? executableName(command) : "";
    if (namesTarvo(executable) || namesTarvo(name)) names.push(name);
  }
  return names.sort((a, b) => a.length - b.length || (a < b ? -1 : a > b ? 1 : 0));
}

export default async function tarvoPlugin() {
  let servers = [];
  const sessions = new Map();
  const prefix = () => servers[0] + "_";

  function session(id) {
    let state = sessions.get(id);
    if (!state) {
      state = { refusals: 0, satisfied: false };
      sessions.set(id, state);
    }
    return state;
  }

  return {
    config: async (config) => {
      servers = tarvoServers(config);
    },

    "tool.definition": async (input, output) => {
      if (servers.length === 0 || !SEARCH_TOOLS.includes(input.toolID)) return;
      const alt = ALTERNATIVES[input.toolID];
      output.description +=
        "\n\nThis repository is indexed by tarvo. For where something lives, what depends on it or how it is " +
        `wired, call ${prefix()}${alt.tool} first (${alt.reason}). Use this tool for text inside a file, or ` +
        "for a file whose path you already know.";
    },

    "experimental.chat.system.transform": async (_input, output) => {
      if (servers.length === 0) return;
      const p = prefix();
      output.system.push(
        "tarvo serves this codebase's structure as a queryable index: modules, symbols, routes, storage and " +
          `how they depend on each other. Call ${p}explore, ${p}query_facts, ${p}traverse or ` +
          `${p}impact_analysis before grep, glob or reading files to work out how something is wired. If ` +
          `tarvo reports no facts for the repository, call ${p}generate_snapshot once.`,
      );
    },

    "tool.execute.before": async (input) => {
      if (servers.length === 0 || process.env.TARVO_OPENCODE_GATE === "off") return;
      const state = session(input.sessionID);
      // A call of any tarvo tool opens the gate, whether or not it succeeds.
      if (servers.some((name) => input.tool.startsWith(name + "_"))) {
        state.satisfied = true;
        return;
      }
      if (state.satisfied || !SEARCH_TOOLS.includes(input.tool) || state.refusals >= REFUSAL_BUDGET) return;
      state.refusals++;
      const p = prefix();
      const alt = ALTERNATIVES[input.tool];
      throw new Error(
        `tarvo has not been consulted in this session, so ${input.tool} was not run.\n\n` +
          `Call ${p}${alt.tool} instead, ${alt.reason}. If tarvo reports no facts for this repository, call ` +
          `${p}generate_snapshot once first.\n\n` +
          `This redirect is bounded to ${REFUSAL_BUDGET} per session and stops entirely as soon as any tarvo ` +
          "tool is called.",
      );
    },
  };
}
