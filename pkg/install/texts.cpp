/*
 * Assembles instruction files and script sources from byte arrays compiled into the program.
 * asset() finds a text by name, paragraphs() trims and joins texts, and the per-client functions
 * put front matter and the ownership comment ahead of the result. The Pi extension is a template
 * instead, filled in from the options. Nothing here keeps state between calls.
 */
#include "pkg/install/texts.h"

#include <cstdlib>

#include "internal/base/json_writer.h"

namespace tarvo::install {
namespace {

struct Asset {
  std::string_view name;
  const unsigned char* bytes;
  size_t size;
};

#include "install_assets.inc"

// Names must match exactly. The view points at the compiled-in bytes, so nothing is copied, and
// its length comes from size, not from a terminator.
std::string_view asset(std::string_view name) {
  for (const Asset& a : kAssets) {
    if (a.name == name) return {reinterpret_cast<const char*>(a.bytes), a.size};
  }
  std::abort();  // every name asked for is compiled in
}

// The text with surrounding white space removed.
std::string_view trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const size_t b = s.find_first_not_of(kSpace);
  // Text of white space alone ends here; substr would throw on npos.
  if (b == std::string_view::npos) return {};
  // For "\n ab \n" b is 2 and the last kept index 3, so the length is 3 - 2 + 1 = 2.
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

// Paragraphs after an empty line, the whole ending with one line break.
std::string paragraphs(std::string_view first, std::string_view second) {
  std::string out(trimmed(first));
  if (!second.empty()) out.append("\n\n").append(trimmed(second));
  out.push_back('\n');
  return out;
}

// Replaces one occurrence at most; a text without the placeholder stays as it is.
void replaceFirst(std::string& text, std::string_view placeholder, std::string_view value) {
  if (const size_t at = text.find(placeholder); at != std::string::npos) text.replace(at, placeholder.size(), value);
}

}  // namespace

std::string instructionBody(bool hooks) {
  return paragraphs(asset("instructions.md"), hooks ? asset("hooks.md") : "");
}

std::string_view ownershipHeader() {
  return "<!-- Written by `tarvo install`. Edit freely; `tarvo install` will overwrite,\n"
         "     and `tarvo uninstall` will remove this file. -->\n"
         "\n";
}

std::string sectionBlock(bool hooks) {
  std::string out = "<!-- tarvo:begin -->\n";
  // The trimmed view points into the temporary string, which lives until this statement ends;
  // append copies it in time. Kept in a variable, the view would dangle.
  out.append(trimmed(instructionBody(hooks)));
  out.append("\n<!-- tarvo:end -->");
  return out;
}

std::string claudeRule(bool hooks) { return std::string(ownershipHeader()) + instructionBody(hooks); }

std::string cursorRule(bool hooks) {
  // Front matter counts only at the very start of a file, so the ownership comment has to follow
  // it.
  return "---\nalwaysApply: true\n---\n\n" + std::string(ownershipHeader()) + instructionBody(hooks);
}

std::string copilotInstructions(bool hooks) {
  return "---\napplyTo: \"**\"\n---\n\n" + std::string(ownershipHeader()) + instructionBody(hooks);
}

std::string opencodeInstructions(bool hooks) {
  return std::string(ownershipHeader()) +
         paragraphs(asset("instructions.md"), hooks ? asset("opencode_plugin.md") : "");
}

std::string_view opencodePluginSource() { return asset("opencode_plugin.js"); }

std::string piExtensionSource(const Options& opts) {
  std::string text(asset("pi_extension.js"));
  std::string command;
  // Encoded as JSON so that quotes and backslashes in the path arrive escaped in the JavaScript
  // source.
  base::append_json_string(command, BarePath(opts.HookCommand()));
  replaceFirst(text, "__TARVO_COMMAND__", command);
  replaceFirst(text, "__TARVO_HOOKS__", opts.hooks ? "true" : "false");
  return text;
}

}  // namespace tarvo::install
