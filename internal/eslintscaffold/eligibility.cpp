// Which candidates a file-local rule can express, and the names and
// patterns the rule is written in.
#include <array>
#include <string>
#include <string_view>

#include "internal/eslintscaffold/eslintscaffold.h"

namespace tarvo::eslintscaffold::detail {

namespace {

// Decides whether a mined candidate can become an ESLint rule and derives the local names and
// patterns for it. ineligible is the gate: it runs the family's checks in a fixed order and
// returns the first reason found, or an empty string. For naming candidates it calls localPattern
// and localName, which both cut the directory from clusterOf off the front of a graph name. Their
// results carry either a usable value or a reason. No state is kept between calls; the inputs are
// only read.
constexpr std::array<std::string_view, 10> kScriptExtensions = {".js",  ".mjs", ".cjs", ".ts",  ".mts",
                                                                ".cts", ".gjs", ".gts", ".jsx", ".tsx"};

bool scriptExtension(std::string_view ext) {
  for (std::string_view e : kScriptExtensions) {
    if (e == ext) return true;
  }
  return false;
}

// ^[A-Za-z_$][A-Za-z0-9_$]*$: a name a declaration can carry in one file.
bool plainIdentifier(std::string_view s) {
  // Without this check an empty name would skip the loop and count as valid.
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    const bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_' || ch == '$';
    const bool digit = ch >= '0' && ch <= '9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

// From the last "." after the last "/" to the end, lower-cased.
std::string fileExtension(std::string_view file) {
  const size_t slash = file.rfind('/');
  const size_t dot = file.rfind('.');
  // A dot before the last slash belongs to a directory: in "app.v2/a" the dot is at 3 and the
  // slash at 6, so the file has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  std::string ext(file.substr(dot));
  for (char& ch : ext) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return ext;
}

constexpr std::string_view kNoWitness = "no conforming witness to build a valid test case from";
constexpr std::string_view kNoCluster = "no cluster to scope the rule to";

// localPattern and localName build their anchors from the first component's cluster, so ineligible
// asks this first. With an empty cluster the anchor would be a bare ".".
bool hasCluster(const mining::Candidate& c) { return !c.Components.empty() && !c.Components.front().match.empty(); }

}  // namespace

std::string clusterOf(const mining::Candidate& c, size_t component) {
  if (component >= c.Components.size() || c.Components[component].match.empty()) return "";
  std::string_view m = c.Components[component].match.front();
  if (m.ends_with("/**")) m.remove_suffix(3);
  return std::string(m);
}

std::string nonScriptExtension(const mining::Candidate& c) {
  auto judge = [](std::string_view file) -> std::string {
    std::string ext = fileExtension(file);
    if (scriptExtension(ext)) return "";
    return ext.empty() ? "no extension" : ext;
  };
  for (const mining::Witness& w : c.Witnesses) {
    if (std::string ext = judge(w.File); !ext.empty()) return ext;
  }
  for (const mining::Exception& e : c.Exceptions) {
    if (std::string ext = judge(e.File); !ext.empty()) return ext;
  }
  return "";
}

LocalPattern localPattern(const mining::Candidate& c) {
  const std::string& pattern = c.Rule.pattern;
  if (pattern.starts_with('*')) {
    std::string suffix = pattern.substr(1);
    // A declared name holds neither "." nor "/", so "*.Service" could not match one, while
    // "*Service" gives the suffix "Service".
    if (suffix.find_first_of("./") != std::string::npos) {
      return {"", "", "pattern " + pattern + " reaches into the module path, not the declared name"};
    }
    return {"", suffix, ""};
  }
  if (pattern.empty() || !pattern.ends_with('*')) {
    return {"", "", "pattern " + pattern + " is not a prefix or suffix"};
  }
  const std::string cluster = clusterOf(c, 0);
  const std::string head = pattern.substr(0, pattern.size() - 1);
  const std::string anchor = cluster + ".";
  const std::string modulePath =
      "pattern " + pattern + " is the module path, which every symbol under " + cluster + "/ carries by construction";
  std::string prefix;
  // For cluster "app/models" the anchor is "app/models.", so "app/models.User*" leaves the prefix
  // "User". The order matters: this head also contains "/" and "." and would be refused by the
  // next branch.
  if (head.starts_with(anchor)) {
    prefix = head.substr(anchor.size());
  } else if (anchor.starts_with(head) || head.find_first_of("./") != std::string::npos) {
    return {"", "", modulePath};
  } else {
    prefix = head;
  }
  // "app/models.*" ends exactly at the anchor, so nothing is left to demand of the declared name.
  if (prefix.empty()) return {"", "", modulePath};
  return {prefix, "", ""};
}

LocalName localName(const mining::Candidate& c, std::string_view symbol) {
  const std::string cluster = clusterOf(c, 0);
  std::string_view rest = symbol;
  if (symbol.starts_with(cluster + ".")) {
    rest = symbol.substr(cluster.size() + 1);
  } else if (symbol.starts_with(cluster + "/")) {
    // The symbol lies in a module below the cluster: "app/models/admin.RoleModel.grant" becomes
    // "RoleModel.grant" here, and the next cut drops the member to leave "RoleModel".
    if (size_t dot = symbol.find('.'); dot != std::string_view::npos) rest = symbol.substr(dot + 1);
  }
  if (size_t dot = rest.find('.'); dot != std::string_view::npos) rest = rest.substr(0, dot);
  if (plainIdentifier(rest)) return {std::string(rest), ""};
  return {"", "symbol names are qualified (" + std::string(symbol) + "), not declarations a file-local rule can name"};
}

std::string exampleName(const mining::Candidate& c) {
  if (c.Witnesses.empty()) return "Example";
  LocalName n = localName(c, c.Witnesses.front().Name);
  return n.reason.empty() ? n.name : "Example";
}

std::string ineligible(const mining::Candidate& c) {
  if (c.Family == "naming") {
    if (c.Kind != "symbol") return "naming over " + c.Kind + " facts is a path convention, not a declaration ESLint sees";
    if (!hasCluster(c)) return std::string(kNoCluster);
    if (std::string ext = nonScriptExtension(c); !ext.empty()) {
      return "witness files are not JavaScript or TypeScript (" + ext + ")";
    }
    if (LocalPattern p = localPattern(c); !p.reason.empty()) return p.reason;
    // One unusable name refuses the whole candidate, since witnesses and exceptions both supply
    // test cases.
    for (const mining::Witness& w : c.Witnesses) {
      if (LocalName n = localName(c, w.Name); !n.reason.empty()) return n.reason;
    }
    for (const mining::Exception& e : c.Exceptions) {
      if (LocalName n = localName(c, e.Name); !n.reason.empty()) return n.reason;
    }
    // Checked last, so a candidate that also has a bad pattern or exception name reports that
    // instead.
    if (c.Witnesses.empty()) return std::string(kNoWitness);
    return "";
  }
  if (c.Family == "forbid-edge") {
    if (c.Rule.via != "imports") {
      return "a " + c.Rule.via + " edge is resolved through the graph, not read from an import statement";
    }
    if (c.Witnesses.empty()) return std::string(kNoWitness);
    if (std::string ext = nonScriptExtension(c); !ext.empty()) {
      return "witness files are not JavaScript or TypeScript (" + ext + ")";
    }
    if (!hasCluster(c)) return std::string(kNoCluster);
    return "";
  }
  return "the " + c.Family + " family needs the graph";
}

std::string jsString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  for (char ch : text) {
    switch (ch) {
      // Backslashes are doubled so that one in the text cannot escape the character after it or
      // the closing quote.
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '\n': out += "\\n"; break;
      // A raw carriage return ends the literal and breaks the module.
      case '\r': out += "\\r"; break;
      default: out += ch;
    }
  }
  out += '\'';
  return out;
}

}  // namespace tarvo::eslintscaffold::detail
