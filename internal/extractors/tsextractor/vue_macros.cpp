// The public contract a Vue setup block declares through its compiler
// macros: the macros called, the names each declares and the texts of their
// type arguments. Names are read from source text with a small
// bracket-aware scanner; a named type argument is looked up only among the
// block's own top-level interfaces and type aliases.
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include "internal/base/utf8.h"
#include "internal/extractors/tsextractor/service_nodes.h"
#include "internal/extractors/tsextractor/sfc_text.h"
#include "internal/extractors/tsextractor/vue.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::tsextractor {
namespace vuemacros {
namespace {

using svcnodes::fieldOf;
using svcnodes::isKind;

// withDefaults is not listed: the defineProps call inside it is a call of its own and is matched
// as such, provided the caller passes nested calls too.
constexpr std::array<std::string_view, 6> kMacroNames = {"defineProps", "defineEmits",  "defineSlots",
                                                         "defineModel", "defineExpose", "defineOptions"};

struct macroPatterns {
  RE2 emitSignature{R"re(\b(?:e|event)\s*:\s*['"]([^'"]+)['"])re", textmatch::textOptions()};
  RE2 quoted{R"re(['"]([^'"]+)['"])re", textmatch::textOptions()};
};

// The patterns are compiled once, on first use; C++ makes the initialisation of a local static
// safe between threads.
const macroPatterns& patterns() {
  static const macroPatterns p;
  return p;
}

// Plain ASCII ranges keep the test free of the locale and defined for bytes above 127, which never
// belong to a word.
bool wordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$'; }
// A hyphen may continue a word but not start one.
bool wordByte(char c) { return wordStart(c) || (c >= '0' && c <= '9') || c == '-'; }

// The end of the word "[A-Za-z_$][A-Za-z0-9_$-]*" that starts at i.
size_t wordEnd(std::string_view s, size_t i) {
  // The byte at i is not tested; the caller must have checked it with wordStart.
  size_t j = i + 1;
  while (j < s.size() && wordByte(s[j])) ++j;
  return j;
}

// The macro a call names directly (never through a member), or "".
std::string_view macroName(const tsutil::KindTable& kinds, TSNode call, std::string_view src) {
  TSNode fn = fieldOf(call, "function");
  if (!isKind(kinds, fn, "identifier")) return {};
  std::string_view name = tsutil::TextView(fn, src);
  // The result is a view into src, not into the table, so it lives as long as the source text.
  return std::find(kMacroNames.begin(), kMacroNames.end(), name) != kMacroNames.end() ? name : std::string_view{};
}

// The model name of a defineModel call: its first string argument, else
// "modelValue".
std::string modelName(const tsutil::KindTable& kinds, TSNode call, std::string_view src) {
  // Only direct children of the argument list count: defineModel('count', { type: Number }) gives
  // "count", while a string inside an options object is not seen.
  TSNode str = svcnodes::firstChildOfKind(kinds, fieldOf(call, "arguments"), "string");
  if (ts_node_is_null(str)) return "modelValue";
  return std::string(svcnodes::stringValue(str, src));
}

// The trimmed text between the call's first "<" and the ">" that balances
// it, or nullopt.
std::optional<std::string_view> typeArgument(std::string_view call) {
  const size_t lt = call.find('<');
  if (lt == std::string_view::npos) return std::nullopt;
  // Each ">" counts, that of an arrow too: "<{ onClick: () => void }>" yields "{ onClick: () =",
  // from which the key scan still reads onClick.
  const size_t gt = balancedEnd(call, lt, '<', '>');
  if (gt == std::string_view::npos || gt <= lt) return std::nullopt;
  return base::trim_space(call.substr(lt + 1, gt - lt - 1));
}

}  // namespace
}  // namespace vuemacros

std::string vueMacroShape(std::string_view call, const NameMap& types) {
  if (std::optional<std::string_view> arg = vuemacros::typeArgument(call)) {
    size_t at = 0;
    while (at < arg->size() && !vuemacros::wordStart((*arg)[at])) ++at;
    if (at == arg->size()) return std::string(*arg);
    // Only an argument that is one single word is looked up. "Props" ends at 5, its full length,
    // and is replaced by its declaration; "Props & X" also ends its first word at 5 but is longer,
    // so it is returned as written, like a name missing from types.
    if (at == 0 && vuemacros::wordEnd(*arg, 0) == arg->size()) {
      if (auto it = types.find(*arg); it != types.end()) return it->second;
    }
    return std::string(*arg);
  }
  // Reached without a type argument and also when its "<" is never balanced: "defineProps<{ a: 1
  // }(x)" gives "x".
  const size_t open = call.find('(');
  if (open == std::string_view::npos) return {};
  const size_t close = balancedEnd(call, open, '(', ')');
  if (close == std::string_view::npos) return {};
  return std::string(base::trim_space(call.substr(open + 1, close - open - 1)));
}

// One pass from the first "{" that tracks the bracket depth. A word is a key only at depth 1 and
// only while key_next is set, which an opening literal and each separator do. Depth falls back to
// 0 between literals, so "{ a: 1 } & { b: 2 }" gives both a and b.
std::vector<std::string> vueTopLevelKeys(std::string_view text) {
  std::set<std::string, std::less<>> keys;
  const size_t first = text.find('{');
  // Hence an array such as "['title']" has no keys.
  if (first == std::string_view::npos) return {};
  int depth = 0;
  bool key_next = false;
  for (size_t i = first; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'' || c == '`') {
      // A quoted key is thus never read as a key.
      i = quotedEnd(text, i);
      // An unterminated quote ends the scan and keeps the keys found so far. Going on would let
      // the loop's increment wrap npos round to 0 and start over.
      if (i == std::string_view::npos) break;
    } else if (c == '{' || c == '[' || c == '(') {
      // A bracket inside the literal opens a signature's parameters, an
      // index signature or a value: the word after it closes is a type,
      // never a key.
      if (depth == 0) key_next = true;
      if (depth == 1) key_next = false;
      ++depth;
    } else if (c == '}' || c == ']' || c == ')') {
      --depth;
    } else if (depth == 1) {
      // Separators deeper down are not looked at, so the commas of a nested object do not announce
      // a key here.
      if (c == ',' || c == ';') {
        key_next = true;
      } else if (key_next && vuemacros::wordStart(c)) {
        const size_t end = vuemacros::wordEnd(text, i);
        const std::string_view word = text.substr(i, end - i);
        // The modifier leaves key_next set, so in "readonly id: number" the next word, id, is read
        // as the key.
        if (word != "readonly") {
          key_next = false;
          // Blanks and the optional mark are passed over, so that "count?: number" is judged by
          // its colon.
          size_t after = end;
          while (after < text.size() && (text[after] == ' ' || text[after] == '\t' || text[after] == '\r' ||
                                         text[after] == '\n' || text[after] == '?')) {
            ++after;
          }
          if (after < text.size()) {
            const char next = text[after];
            // A colon marks a property, a parenthesis a method, and a comma or closing brace a
            // shorthand such as those in "{ open, close }". A word at the very end of the text is
            // dropped.
            if (next == ':' || next == '(' || next == ',' || next == '}') keys.emplace(word);
          }
        }
        // The loop's increment then resumes right behind the word.
        i = end - 1;
      }
    }
  }
  return {keys.begin(), keys.end()};
}

std::vector<std::string> collectVueCompilerMacros(const tsutil::KindTable& kinds, const std::vector<TSNode>& calls,
                                                  std::string_view src) {
  std::set<std::string, std::less<>> names;
  for (TSNode call : calls) {
    if (std::string_view name = vuemacros::macroName(kinds, call, src); !name.empty()) names.emplace(name);
  }
  return {names.begin(), names.end()};
}

VueContracts vueMacroContracts(const tsutil::KindTable& kinds, TSNode root, const std::vector<TSNode>& calls,
                               std::string_view src) {
  // The whole declaration is stored. Its header does no harm, since the key scan starts at the
  // first brace. A later declaration of the same name replaces the earlier one.
  NameMap types;
  svcnodes::forEachChild(root, [&](TSNode child) {
    if (svcnodes::isKind(kinds, child, "interface_declaration") || svcnodes::isKind(kinds, child, "type_alias_declaration")) {
      if (TSNode name = svcnodes::fieldOf(child, "name"); !ts_node_is_null(name)) {
        types[tsutil::Text(name, src)] = tsutil::Text(child, src);
      }
    }
    return true;
  });

  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> names;
  auto add = [&](std::string_view key, std::string_view name) {
    // Entries are made only for a name that is not empty, so no contract key ever maps to an empty
    // list.
    if (!name.empty()) names[std::string(key)].emplace(name);
  };
  auto addKeys = [&](std::string_view key, const std::string& shape) {
    for (const std::string& k : vueTopLevelKeys(shape)) add(key, k);
  };
  const vuemacros::macroPatterns& re = vuemacros::patterns();
  for (TSNode call : calls) {
    const std::string_view macro = vuemacros::macroName(kinds, call, src);
    // defineOptions is reported as a macro but declares no contract names.
    if (macro.empty() || macro == "defineOptions") continue;
    if (macro == "defineModel") {
      add("vue_model_names", vuemacros::modelName(kinds, call, src));
      continue;
    }
    const std::string shape = vueMacroShape(tsutil::TextView(call, src), types);
    if (macro == "defineProps") {
      addKeys("vue_prop_names", shape);
    } else if (macro == "defineSlots") {
      addKeys("vue_slot_names", shape);
    } else if (macro == "defineExpose") {
      addKeys("vue_exposed_names", shape);
    } else {  // defineEmits
      // Emits come in three forms, each with its own reader: the keys of "{ change: [id: number]
      // }", the quoted event of a signature "(e: 'save', id: number): void", and the strings of an
      // array "['change']".
      addKeys("vue_emit_names", shape);
      textmatch::forEachMatch(re.emitSignature, shape,
                              [&](const textmatch::ReMatch& m) { add("vue_emit_names", m.group(1)); });
      // Quoted strings are collected from arrays alone; in a type, a literal such as the 'x' of
      // "(e: 'save', mode: 'x')" would otherwise pass for an event.
      if (base::trim_space(shape).starts_with('[')) {
        textmatch::forEachMatch(re.quoted, shape,
                                [&](const textmatch::ReMatch& m) { add("vue_emit_names", m.group(1)); });
      }
    }
  }
  VueContracts out;
  for (auto& [key, set] : names) out.emplace(key, std::vector<std::string>(set.begin(), set.end()));
  return out;
}

NameMap vueMacroDeclaredTypes(const tsutil::KindTable& kinds, const std::vector<TSNode>& calls,
                              std::string_view src) {
  NameMap out;
  for (TSNode call : calls) {
    const std::string_view macro = vuemacros::macroName(kinds, call, src);
    std::string label;
    if (macro == "defineProps") {
      label = "props";
    } else if (macro == "defineEmits") {
      label = "emits";
    } else if (macro == "defineSlots") {
      label = "slots";
    } else if (macro == "defineModel") {
      // The model's name is part of the label, so several models of one block keep separate
      // entries.
      label = "model:" + vuemacros::modelName(kinds, call, src);
    } else {
      continue;
    }
    // A call without a type argument adds nothing, and a later call with the same label overwrites
    // the earlier type.
    if (auto type = vuemacros::typeArgument(tsutil::TextView(call, src))) out[label] = std::string(*type);
  }
  return out;
}

}  // namespace tarvo::tsextractor
