// Readers of the options of route DSL calls: options written as key: value
// or :key => value among a call's direct arguments, symbol lists, the first
// string argument and a few route-specific shapes.
#include <re2/re2.h>

#include <string>
#include <string_view>

#include "internal/railsnames/railsnames.h"
#include "internal/extractors/rubyextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::rubyextractor {
namespace {

std::string_view routeOptsChopColon(std::string_view text) {
  if (!text.empty() && text.front() == ':') text.remove_prefix(1);
  return text;
}

// A string literal made only of plain text ('index', "show"): its content
// and true; an empty, escaped or interpolated string gives false.
bool routeOptsPlainString(TSNode str, std::string_view src, std::string& out) {
  const auto& kinds = rubyKinds();
  const uint32_t n = ts_node_named_child_count(str);
  if (n != 1) return false;
  TSNode c = ts_node_named_child(str, 0);
  // A lone child can also be an interpolation, as in "#{a}", so the count alone does not prove
  // plain text. On false, out is left as it was.
  if (kinds.Of(c) != "string_content") return false;
  out = std::string(nodeText(c, src));
  return true;
}

// Calls f on each direct child until it returns false. A null node counts as having no children,
// so the readers below can take the arguments of a call that has none.
template <class F>
void routeOptsEachChild(TSNode node, F&& f) {
  if (ts_node_is_null(node)) return;
  for (TSNode c : tsutil::Children(node)) {
    if (!f(c)) return;
  }
}

}  // namespace

// Returns the value of the first matching pair, or a null node if there is none. Only direct
// children are looked at, so a key inside a nested hash is not found.
TSNode findPairValue(TSNode args, std::string_view src, std::string_view key) {
  const auto& kinds = rubyKinds();
  TSNode found{};
  routeOptsEachChild(args, [&](TSNode c) {
    if (kinds.Of(c) != "pair") return true;
    TSNode k = rubyField(c, "key");
    // String keys are left to hashRocketRouteValue, since '/status' => 'health#show' gives a route
    // and not an option.
    if (ts_node_is_null(k) || kinds.Of(k) == "string") return true;
    std::string_view text = nodeText(k, src);
    // The two spellings put the colon at opposite ends: "only:" loses it here and ":only" loses it
    // in routeOptsChopColon, so both compare as "only".
    if (!text.empty() && text.back() == ':') text.remove_suffix(1);
    if (routeOptsChopColon(text) != key) return true;
    found = rubyField(c, "value");
    return false;
  });
  return found;
}

// The flag tells whether the key is there, not whether its value could be read: as: :old gives an
// empty string and true.
std::pair<std::string, bool> pairStringPresent(TSNode args, std::string_view src, std::string_view key) {
  TSNode v = findPairValue(args, src, key);
  if (ts_node_is_null(v)) return {std::string(), false};
  return {firstStringArg(v, src), true};
}

// The symbol is tried first because pairStringPresent would report as: :old as present but empty.
std::pair<std::string, bool> pairTextPresent(TSNode args, std::string_view src, std::string_view key) {
  if (std::string symbol = pairSymbol(args, src, key); !symbol.empty()) return {std::move(symbol), true};
  return pairStringPresent(args, src, key);
}

// A missing key and a value of another kind both give an empty string; a caller that must tell
// them apart needs one of the Present readers.
std::string pairSymbol(TSNode args, std::string_view src, std::string_view key) {
  TSNode v = findPairValue(args, src, key);
  if (rubyKinds().Of(v) != "simple_symbol") return {};
  return std::string(routeOptsChopColon(nodeText(v, src)));
}

// An empty set with true differs from an empty set with false: only: [] names no action, while a
// call without only sets no limit at all.
std::pair<StringSet, bool> pairSymbolsPresent(TSNode args, std::string_view src, std::string_view key) {
  TSNode v = findPairValue(args, src, key);
  if (ts_node_is_null(v)) return {StringSet(), false};
  StringList values = symbolValues(v, src);
  return {StringSet(values.begin(), values.end()), true};
}

// Compares source text, so only the bare literal counts; 'true' keeps its quotes in the node text
// and gives false.
bool pairBool(TSNode args, std::string_view src, std::string_view key) {
  TSNode v = findPairValue(args, src, key);
  return !ts_node_is_null(v) && nodeText(v, src) == "true";
}

// Accepts a single symbol, a single plain string or a list of them, and keeps order and
// duplicates. A value such as a variable has no matching children and gives an empty list.
StringList symbolValues(TSNode node, std::string_view src) {
  StringList out;
  if (ts_node_is_null(node)) return out;
  const auto& kinds = rubyKinds();
  const std::string_view kind = kinds.Of(node);
  std::string plain;
  if (kind == "simple_symbol") {
    out.emplace_back(routeOptsChopColon(nodeText(node, src)));
    return out;
  }
  // A single plain string names one action as a symbol would (only: 'index').
  if (kind == "string") {
    if (routeOptsPlainString(node, src, plain)) out.push_back(plain);
    return out;
  }
  routeOptsEachChild(node, [&](TSNode c) {
    const std::string_view k = kinds.Of(c);
    // The words of %w[] and %i[] carry no colon of their own, so their text is taken as it is.
    if (k == "bare_string" || k == "bare_symbol") {
      out.emplace_back(nodeText(c, src));
    } else if (k == "simple_symbol") {
      out.emplace_back(routeOptsChopColon(nodeText(c, src)));
    } else if (k == "string" && routeOptsPlainString(c, src, plain)) {
      // Array elements written as strings (only: ['index', 'show']) name
      // actions just as symbols and %w[] words do.
      out.push_back(plain);
    }
    return true;
  });
  return out;
}

StringList positionalSymbols(TSNode args, std::string_view src) { return symbolArgs(args, src); }

// Only the first string argument is read. "users/#{id}/edit" gives "users/" and true: the first
// text part is kept, and the flag reports that the text is incomplete.
std::pair<std::string, bool> firstPositionalStringParts(TSNode args, std::string_view src) {
  const auto& kinds = rubyKinds();
  std::pair<std::string, bool> out;
  routeOptsEachChild(args, [&](TSNode c) {
    if (kinds.Of(c) != "string") return true;
    bool haveText = false;
    routeOptsEachChild(c, [&](TSNode part) {
      const std::string_view k = kinds.Of(part);
      if (k == "string_content" && !haveText) {
        out.first = std::string(nodeText(part, src));
        haveText = true;
      } else if (k == "interpolation") {
        out.second = true;
      }
      // Goes on after the first text part, because an interpolation may still follow it.
      return true;
    });
    return false;
  });
  return out;
}

controllerOptionResult controllerOption(TSNode args, std::string_view src) {
  auto [text, present] = pairStringPresent(args, src, "controller");
  // Empty text means that the key is absent or that its value gave no string, so the symbol form
  // is tried next.
  if (text.empty()) {
    std::string sym = pairSymbol(args, src, "controller");
    if (!sym.empty()) {
      text = std::move(sym);
      present = true;
    }
  }
  controllerOptionResult out;
  if (!present) return out;
  out.present = true;
  // A leading slash marks the name as absolute and is then cut off: '/users' gives "users" with
  // absolute set. A value that cannot be read, such as a method call, stays present with an empty
  // name.
  out.absolute = !text.empty() && text.front() == '/';
  out.name = out.absolute ? text.substr(1) : text;
  return out;
}

TSNode hashRocketRouteValue(TSNode args) {
  const auto& kinds = rubyKinds();
  TSNode found{};
  routeOptsEachChild(args, [&](TSNode c) {
    if (kinds.Of(c) != "pair" || kinds.Of(rubyField(c, "key")) != "string") return true;
    found = rubyField(c, "value");
    return false;
  });
  return found;
}

std::string hashRocketHandler(TSNode args, std::string_view src) {
  TSNode v = hashRocketRouteValue(args);
  // Without this check, redirect('/x') would pass for a handler, because firstStringArg also finds
  // strings inside a call.
  if (rubyKinds().Of(v) != "string") return {};
  return firstStringArg(v, src);
}

// Tests presence only, so an endpoint whose value cannot be read, such as '/s' => target, still
// counts.
bool routeEndpointGiven(TSNode args, std::string_view src) {
  return !ts_node_is_null(findPairValue(args, src, "to")) || !ts_node_is_null(findPairValue(args, src, "action")) ||
         !ts_node_is_null(hashRocketRouteValue(args));
}

StringList concernNames(TSNode args, std::string_view src) {
  return symbolValues(findPairValue(args, src, "concerns"), src);
}

std::string firstPositionalName(TSNode args, std::string_view src) {
  std::string path = firstPositionalPath(args, src);
  // One leading slash is dropped before the check, so '/admin/users_2' gives "admin/users_2",
  // while 'users/:id' fails it and gives an empty string.
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  return railsnames::IsControllerPath(path) ? path : std::string();
}

// Turns a path into "controller#action" by splitting at the last slash:
// "/admin/user-reports/export(.:format)" becomes "admin/user_reports#export". Text of any other
// shape gives an empty string.
std::string matchShorthand(std::string_view text) {
  // Built once, on the first call. With Latin-1 each byte is one character, so text that is not
  // valid UTF-8 is matched instead of raising an error.
  static const RE2 pattern = [] {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    return RE2(R"(^/?[-\w]+/[-\w/]+$)", options);
  }();
  constexpr std::string_view kFormat = "(.:format)";
  // Only one suffix is removed; a second one leaves parentheses, which the pattern does not allow.
  if (text.size() >= kFormat.size() && text.substr(text.size() - kFormat.size()) == kFormat) {
    text.remove_suffix(kFormat.size());
  }
  if (!RE2::FullMatch(text, pattern)) return {};
  if (!text.empty() && text.front() == '/') text.remove_prefix(1);
  const size_t slash = text.rfind('/');
  // The pattern lets a trailing slash through, so "admin/users/" reaches this line and is turned
  // down for its empty action.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size()) return {};
  std::string out(text.substr(0, slash));
  out += '#';
  out += text.substr(slash + 1);
  for (char& ch : out) {
    if (ch == '-') ch = '_';
  }
  return out;
}

}  // namespace tarvo::rubyextractor
