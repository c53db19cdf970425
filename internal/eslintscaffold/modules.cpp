// The generated modules: a rule, its RuleTester test and the index, all in
// one style (two-space indent, semicolons, single quotes, trailing commas).
#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "internal/eslintscaffold/eslintscaffold.h"

namespace tarvo::eslintscaffold::detail {

namespace {

// The reader of the linted file's name: `context.filename` since ESLint 9,
// `context.getFilename()` before.
constexpr std::string_view kFilenameLines =
    "    let filename = context.filename;\n"
    "    if (filename === undefined || filename === null) {\n"
    "      filename = context.getFilename();\n"
    "    }\n";

// Only one end is shown, and the prefix wins: prefix use gives use*, while an empty prefix with
// suffix Job gives *Job. The text goes into the report message only; the matching itself uses
// PREFIX and SUFFIX.
std::string namingPatternText(const LocalPattern& p) { return p.prefix.empty() ? "*" + p.suffix : p.prefix + "*"; }

// One case object; extra holds the lines after code (the errors).
std::string testCase(std::string_view name_literal, std::string_view file_literal, std::string_view code_literal,
                     std::string_view errors_line) {
  std::string out = "    {\n";
  out += fmt::format("      name: {},\n", name_literal);
  out += fmt::format("      filename: repoFile({}),\n", file_literal);
  out += fmt::format("      code: {},\n", code_literal);
  // Valid cases pass an empty errors_line and so carry no errors key.
  if (!errors_line.empty()) out += fmt::format("      {}\n", errors_line);
  out += "    },";
  return out;
}

// The message id and the data key must stay equal to those the rule from renderNamingRule reports,
// or the generated test fails. The doubled braces are fmt escapes: for Foo the line reads errors:
// [{ messageId: 'nameOutsidePattern', data: { name: 'Foo' } }],
std::string namingError(std::string_view name) {
  return fmt::format("errors: [{{ messageId: 'nameOutsidePattern', data: {{ name: {} }} }}],", jsString(name));
}

// Pairs with the forbiddenImport message of renderForbidImportRule in the same way; the specifier
// is expected back exactly as it is written in the import.
std::string importError(std::string_view specifier) {
  return fmt::format("errors: [{{ messageId: 'forbiddenImport', data: {{ specifier: {} }} }}],",
                     jsString(specifier));
}

// `import dep from "<specifier>";` as a literal.
std::string importLine(std::string_view specifier) {
  std::string line = "import dep from \"";
  for (char ch : specifier) {
    // There are two levels of quoting: this backslash keeps a double quote inside the import
    // string of the linted code, and jsString then quotes the whole line for the test file.
    if (ch == '"') line += '\\';
    line += ch;
  }
  line += "\";";
  return jsString(line);
}

// A default export puts the class directly under an ExportDefaultDeclaration, one of the parents
// the naming rule's isTopLevel accepts, so the rule does look at the name.
std::string classCode(std::string_view name) { return jsString("export default class " + std::string(name) + " {}"); }

std::string lowered(std::string s) {
  for (char& ch : s) {
    // Only ASCII letters change, whatever the locale; other bytes pass through.
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return s;
}

}  // namespace

// Builds the rule as text: the values taken from the candidate become constants at the top, and
// the code below them is the same for every naming rule.
std::string renderNamingRule(const mining::Candidate& c) {
  const LocalPattern p = localPattern(c);
  std::string out;
  out += "const path = require('path');\n\n";
  out += fmt::format("const CLUSTER = {};\n", jsString(clusterOf(c, 0)));
  out += fmt::format("const PREFIX = {};\n", jsString(p.prefix));
  out += fmt::format("const SUFFIX = {};\n", jsString(p.suffix));
  out += fmt::format("const PATTERN = {};\n\n", jsString(namingPatternText(p)));
  // The slashes around CLUSTER make it match whole directories: app/jobs covers
  // /repo/app/jobs/x.js but not /repo/app/jobs_old/x.js. The startsWith test serves relative file
  // names. An empty PREFIX or SUFFIX matches every name, so a pattern with one end needs no
  // special case. A variable's declarator sits inside a VariableDeclaration, hence the extra step
  // up in isTopLevel.
  out +=
      "function underCluster(filename) {\n"
      "  const normalized = filename.split(path.sep).join('/');\n"
      "  return normalized.includes('/' + CLUSTER + '/') || normalized.startsWith(CLUSTER + '/');\n"
      "}\n\n"
      "function matchesPattern(name) {\n"
      "  return name.startsWith(PREFIX) && name.endsWith(SUFFIX);\n"
      "}\n\n"
      "function isTopLevel(node) {\n"
      "  let parent = node.parent;\n"
      "  if (parent && parent.type === 'VariableDeclaration') {\n"
      "    parent = parent.parent;\n"
      "  }\n"
      "  if (!parent) {\n"
      "    return false;\n"
      "  }\n"
      "  return (\n"
      "    parent.type === 'Program' ||\n"
      "    parent.type === 'ExportNamedDeclaration' ||\n"
      "    parent.type === 'ExportDefaultDeclaration'\n"
      "  );\n"
      "}\n\n";
  out += "module.exports = {\n";
  out += "  meta: {\n";
  out += "    type: 'suggestion',\n";
  out += "    docs: {\n";
  out += fmt::format("      description: {},\n", jsString(c.Statement));
  out += "    },\n";
  out += "    schema: [],\n";
  out += "    messages: {\n";
  // Appended without fmt::format, so the double braces reach the rule intact; ESLint fills
  // {{name}} from the data of the report.
  out += "      nameOutsidePattern: \"'{{name}}' is declared under \" + CLUSTER + '/ but is not named ' + PATTERN + '.',\n";
  out += "    },\n";
  out += "  },\n";
  out += "  create(context) {\n";
  out += kFilenameLines;
  // Returning an empty visitor turns the rule off for files outside the cluster. The node.id tests
  // pass over anonymous default exports, which have no id, and destructuring declarations, whose
  // id is a pattern and not an Identifier.
  out +=
      "    if (!underCluster(filename)) {\n"
      "      return {};\n"
      "    }\n"
      "    function check(node) {\n"
      "      if (!node.id || node.id.type !== 'Identifier' || !isTopLevel(node)) {\n"
      "        return;\n"
      "      }\n"
      "      if (!matchesPattern(node.id.name)) {\n"
      "        context.report({\n"
      "          node: node.id,\n"
      "          messageId: 'nameOutsidePattern',\n"
      "          data: { name: node.id.name },\n"
      "        });\n"
      "      }\n"
      "    }\n"
      "    return {\n"
      "      ClassDeclaration: check,\n"
      "      FunctionDeclaration: check,\n"
      "      VariableDeclarator: check,\n"
      "    };\n"
      "  },\n"
      "};\n";
  return out;
}

// Cluster 0 of the candidate is the side that imports and cluster 1 the side that must not be
// imported; swapping them would reverse the rule.
std::string renderForbidImportRule(const mining::Candidate& c) {
  std::string out;
  out += "const path = require('path');\n\n";
  out += fmt::format("const SOURCE_CLUSTER = {};\n", jsString(clusterOf(c, 0)));
  out += fmt::format("const TARGET_CLUSTER = {};\n", jsString(clusterOf(c, 1)));
  // Aliases are tried first and match only whole leading segments: with '@app' standing for 'app',
  // '@app/db/x' becomes 'app/db/x' and '@apple/x' is left alone. A relative specifier is joined to
  // the importing file's directory: '../db/x' in /repo/app/web/a.js gives /repo/app/db/x, which
  // lies under app/db. path.posix is used because rel already has forward slashes. Other
  // specifiers are compared as written.
  out +=
      "// Import aliases of the project and what they stand for, as in\n"
      "// { '@app': 'app' }; fill in what the bundler or tsconfig declares.\n"
      "const PATH_ALIASES = {};\n\n"
      "function repoRelative(filename) {\n"
      "  return filename.split(path.sep).join('/');\n"
      "}\n\n"
      "function underCluster(rel, cluster) {\n"
      "  return rel.includes('/' + cluster + '/') || rel.startsWith(cluster + '/');\n"
      "}\n\n"
      "function resolveSpecifier(specifier, rel) {\n"
      "  for (const [alias, replacement] of Object.entries(PATH_ALIASES)) {\n"
      "    if (specifier === alias || specifier.startsWith(alias + '/')) {\n"
      "      return replacement + specifier.slice(alias.length);\n"
      "    }\n"
      "  }\n"
      "  if (specifier.startsWith('.')) {\n"
      "    return path.posix.normalize(path.posix.join(path.posix.dirname(rel), specifier));\n"
      "  }\n"
      "  return specifier;\n"
      "}\n\n"
      "function importsInto(specifier, rel, cluster) {\n"
      "  const resolved = resolveSpecifier(specifier, rel);\n"
      "  return resolved === cluster || underCluster(resolved, cluster);\n"
      "}\n\n";
  out += "module.exports = {\n";
  out += "  meta: {\n";
  out += "    type: 'problem',\n";
  out += "    docs: {\n";
  out += fmt::format("      description: {},\n", jsString(c.Statement));
  out += "    },\n";
  out += "    schema: [],\n";
  out += "    messages: {\n";
  out +=
      "      forbiddenImport: 'Files under ' + SOURCE_CLUSTER + '/ do not import from ' + TARGET_CLUSTER + \"/ "
      "('{{specifier}}').\",\n";
  out += "    },\n";
  out += "  },\n";
  out += "  create(context) {\n";
  out += kFilenameLines;
  // rel is computed once per linted file and serves both the source check and the resolving of
  // relative specifiers.
  out +=
      "    const rel = repoRelative(filename);\n"
      "    if (!underCluster(rel, SOURCE_CLUSTER)) {\n"
      "      return {};\n"
      "    }\n"
      "    return {\n"
      "      ImportDeclaration(node) {\n"
      "        const specifier = node.source.value;\n"
      "        if (importsInto(specifier, rel, TARGET_CLUSTER)) {\n"
      "          context.report({\n"
      "            node: node.source,\n"
      "            messageId: 'forbiddenImport',\n"
      "            data: { specifier },\n"
      "          });\n"
      "        }\n"
      "      },\n"
      "    };\n"
      "  },\n"
      "};\n";
  return out;
}

// Wraps finished case texts from testCase, each ending in a comma, in a RuleTester file. An empty
// list gives an empty array.
std::string renderTest(std::string_view rule_id, const std::vector<std::string>& valid,
                       const std::vector<std::string>& invalid) {
  auto joined = [](const std::vector<std::string>& cases) {
    std::string out;
    for (const std::string& c : cases) out += c + "\n";
    return out;
  };
  std::string out;
  out += "const path = require('path');\n";
  out += "const { RuleTester } = require('eslint');\n";
  // The path goes one directory up because Write puts tests in a tests directory below the rules.
  out += fmt::format("const rule = require('../{}');\n\n", rule_id);
  // sourceType 'module' is needed for the import and export lines in the cases to parse. repoFile
  // makes each path absolute, such as /repo/app/jobs/x.js, so the rules see names of the kind an
  // ESLint run passes.
  out +=
      "const ruleTester = new RuleTester({\n"
      "  languageOptions: {\n"
      "    ecmaVersion: 2022,\n"
      "    sourceType: 'module',\n"
      "  },\n"
      "});\n\n"
      "function repoFile(relPath) {\n"
      "  return path.join(path.sep, 'repo', relPath);\n"
      "}\n\n";
  out += fmt::format("ruleTester.run({}, rule, {{\n", jsString(rule_id));
  out += "  valid: [\n" + joined(valid) + "  ],\n";
  out += "  invalid: [\n" + joined(invalid) + "  ],\n";
  out += "});\n";
  return out;
}

// Witnesses become valid cases and exceptions invalid ones, with one case per local name.
std::string renderNamingTest(const mining::Candidate& c) {
  const std::string cluster = clusterOf(c, 0);
  const LocalPattern p = localPattern(c);
  std::set<std::string> seen;
  std::vector<std::string> valid, invalid;
  for (const mining::Witness& w : c.Witnesses) {
    const LocalName n = localName(c, w.Name);
    // The first witness of a name supplies the file; later ones with the same name are dropped
    // even when their files differ.
    if (!seen.insert(n.name).second) continue;
    valid.push_back(testCase(jsString(n.name + " conforms"), jsString(w.File), classCode(n.name), ""));
  }
  const std::string example = exampleName(c);
  // Only the file name is lowercased; for an example UserJob the case lints class UserJob in
  // elsewhere/userjob.js.
  valid.push_back(testCase(jsString("a file outside " + cluster + "/ is not checked"),
                           jsString("elsewhere/" + lowered(example) + ".js"), classCode(example), ""));
  for (const mining::Exception& e : c.Exceptions) {
    const LocalName n = localName(c, e.Name);
    // The set is shared with the witnesses, so a name already listed as valid is not also expected
    // to fail. Within the cluster the rule judges by name alone.
    if (!seen.insert(n.name).second) continue;
    invalid.push_back(testCase(jsString(n.name + " is the recorded exception"), jsString(e.File), classCode(n.name),
                               namingError(n.name)));
  }
  // Also reached when every exception was dropped as a repeat. The made-up name breaks the end
  // that is set: prefix use gives Notuse, suffix Job gives JobNot.
  if (invalid.empty()) {
    std::string offender = "Outsider";
    if (!p.prefix.empty()) {
      offender = "Not" + p.prefix;
    } else if (!p.suffix.empty()) {
      offender = p.suffix + "Not";
    }
    invalid.push_back(testCase(jsString("a name outside the pattern"), jsString(cluster + "/offender.js"),
                               classCode(offender), namingError(offender)));
  }
  return renderTest(c.Rule.id, valid, invalid);
}

std::string renderForbidImportTest(const mining::Candidate& c) {
  const std::string source = clusterOf(c, 0);
  const std::string target = clusterOf(c, 1);
  std::vector<std::string> valid, invalid;
  for (const mining::Witness& w : c.Witnesses) {
    valid.push_back(testCase(jsString(w.File + " imports " + w.Target + ", outside " + target), jsString(w.File),
                             importLine(w.Target), ""));
  }
  // The import goes into the target on purpose: under the source cluster it would be reported, so
  // this case exercises the check on the importing file.
  valid.push_back(testCase(jsString("a file outside " + source + "/ is not checked"), jsString("elsewhere/file.js"),
                           importLine(target + "/anything"), ""));
  for (const mining::Exception& e : c.Exceptions) {
    std::string specifier = e.Name;
    // The specifier is what follows the last arrow, whose four characters are skipped: "a.js ->
    // app/db" yields app/db. A name without an arrow is used whole.
    if (size_t arrow = e.Name.rfind(" -> "); arrow != std::string::npos) specifier = e.Name.substr(arrow + 4);
    invalid.push_back(testCase(jsString(e.File + " imports " + specifier + ", the recorded exception"),
                               jsString(e.File), importLine(specifier), importError(specifier)));
  }
  // Each exception has given a case above, so this fallback keeps the invalid list from being
  // empty.
  if (c.Exceptions.empty()) {
    const std::string specifier = target + "/anything";
    invalid.push_back(testCase(jsString("an import into " + target + "/"), jsString(source + "/offender.js"),
                               importLine(specifier), importError(specifier)));
  }
  return renderTest(c.Rule.id, valid, invalid);
}

std::string renderIndex(const std::vector<Scaffold>& scaffolds) {
  std::vector<std::string> ids;
  ids.reserve(scaffolds.size());
  for (const Scaffold& s : scaffolds) ids.push_back(s.RuleID);
  // Sorting a copy of the ids makes the index independent of the order of the scaffolds.
  std::sort(ids.begin(), ids.end());
  std::string out = "module.exports = {\n  rules: {\n";
  // The key is quoted because an id with a hyphen is no bare property name; the required path
  // matches the file name Write uses.
  for (const std::string& id : ids) out += fmt::format("    {}: require('./{}.js'),\n", jsString(id), id);
  out += "  },\n};\n";
  return out;
}

}  // namespace tarvo::eslintscaffold::detail
