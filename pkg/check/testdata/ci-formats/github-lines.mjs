// Prints the workflow commands the GitHub Actions toolkit writes.
// Usage: node github-lines.mjs COMMANDS.json
// COMMANDS.json is a list of {command, properties, message}; each is given to
// issueCommand, which writes one line to standard output.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const { issueCommand } = require(join(here, "node_modules/@actions/core/lib/command.js"));

for (const { command, properties, message } of JSON.parse(readFileSync(process.argv[2], "utf8"))) {
  issueCommand(command, properties, message);
}
