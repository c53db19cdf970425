function parse(text) {
  return text.split("\n");
}

module.exports = { parse };
