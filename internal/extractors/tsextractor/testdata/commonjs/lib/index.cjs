const { parse } = require("./parse.cjs");
const util = require("./util");

function run(text) {
  return util.trim(parse(text));
}

module.exports = { run };
