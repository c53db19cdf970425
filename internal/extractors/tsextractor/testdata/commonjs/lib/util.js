exports.trim = function trim(lines) {
  return lines.map((l) => l.trim());
};
