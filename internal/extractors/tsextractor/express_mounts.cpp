/*
 * Finds router mounts by matching patterns on the source text, without a syntax tree.
 * collectMounts makes several passes that append to one fileMounts: the first child of a `use`,
 * the further children of the same call, then the chains that follow a router's construction.
 * Since each pass starts again at the top of the text, the two mount lists are in text order only
 * after the final sort. The views handed between the helpers point into the source, which must
 * outlive them.
 */
#include "internal/extractors/tsextractor/express_mounts.h"

#include <algorithm>

#include "internal/base/utf8.h"
#include "internal/extractors/tsextractor/route_patterns.h"
#include "internal/extractors/tsextractor/sfc_text.h"
#include "internal/extractors/tsextractor/text_match.h"

namespace tarvo::tsextractor::routes {
namespace {

struct MountPatterns {
  RE2 mount{patterns::mountPattern, textOptions()};
  RE2 factoryMount{patterns::factoryMountPattern, textOptions()};
  RE2 bareMount{patterns::bareMountPattern, textOptions()};
  RE2 bareFactoryMount{patterns::bareFactoryMountPattern, textOptions()};
  RE2 router{patterns::routerPattern, textOptions()};
  RE2 routerRequire{patterns::routerRequirePattern, textOptions()};
  RE2 exportedRouter{patterns::exportedRouterPattern, textOptions()};
  RE2 chainedUseArgs{patterns::chainedUseArgsPattern, textOptions()};
  // The match ends on the opening parenthesis; laterMountChildren steps back one byte from its end
  // to find the argument list.
  RE2 useCall{R"re(([A-Za-z_$][\w$]*)\s*\.\s*use\s*\()re", textOptions()};
};

// Compiles the patterns at the first call and shares them from then on, as building an RE2 is
// costly compared with using it.
const MountPatterns& mountPatterns() {
  static const MountPatterns c;
  return c;
}

// Returns src.size() when nothing but space is left, so callers check the bound before they read
// the byte.
size_t skipSpace(std::string_view src, size_t at) {
  while (at < src.size() && base::is_ascii_space(src[at])) ++at;
  return at;
}

// The `.use(...)` calls chained onto the construction whose argument list
// opens at open, each mounting onto parent. A chained call whose arguments
// name no router (`.use(express.json())`) is stepped over; the chain ends
// at the first call of another method.
void chainedMounts(std::string_view src, size_t open, const std::string& parent, fileMounts& out) {
  const RE2& args_re = mountPatterns().chainedUseArgs;
  // For `Router().use(a).use('/b', b)` this is the end of `Router()`. Each round then moves close
  // to the end of the next call, so the first round yields child a without a path and the second
  // yields b at /b.
  size_t close = balancedEnd(src, open, '(', ')');
  while (close != std::string_view::npos) {
    const size_t dot = skipSpace(src, close + 1);
    if (dot >= src.size() || src[dot] != '.') return;
    const size_t name = skipSpace(src, dot + 1);
    // A longer name such as `used` passes this test but fails the next one, as its fourth letter
    // is no parenthesis.
    if (src.substr(name, 3) != "use") return;
    const size_t paren = skipSpace(src, name + 3);
    if (paren >= src.size() || src[paren] != '(') return;
    close = balancedEnd(src, paren, '(', ')');
    if (close == std::string_view::npos) return;
    const std::string_view args = src.substr(paren + 1, close - paren - 1);
    re2::StringPiece quoted[3], child, call;
    // close already stands at the end of this call, so skipping it still moves the walk forward.
    if (!RE2::FullMatch(args, args_re, &quoted[0], &quoted[1], &quoted[2], &child, &call)) continue;
    std::string_view prefix;
    for (const re2::StringPiece& q : quoted) {
      if (!q.empty()) {
        prefix = q;
        break;
      }
    }
    // RE2 leaves a group that took no part in the match with null data, which tells `child` from
    // `child()`. The dot serves as position, so the calls of one chain keep distinct places.
    mountCall m{dot, parent, std::string(prefix), std::string(child), call.data() != nullptr};
    (m.child_call ? out.factory : out.plain).push_back(std::move(m));
  }
}

bool byPos(const mountCall& a, const mountCall& b) { return a.pos < b.pos; }

// Accepts ASCII names alone. A member such as `routes.users`, a literal or an object is refused
// because of its other characters.
bool isIdentText(std::string_view s) {
  if (s.empty() || (s.front() >= '0' && s.front() <= '9')) return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$')) {
      return false;
    }
  }
  return true;
}

// The length check keeps a lone quote from serving as both ends.
bool isQuoted(std::string_view s) {
  return s.size() >= 2 && (s.front() == '"' || s.front() == '\'' || s.front() == '`') && s.back() == s.front();
}

// The routers a `use` with a path names after the first argument behind
// it (the patterns read the first): every later argument that is a name or
// a call of a name without arguments.
void laterMountChildren(std::string_view src, const RE2& use_call, fileMounts& out) {
  forEachMatch(use_call, src, [&](const ReMatch& m) {
    const size_t open = m.end(0) - 1;
    const size_t close = balancedEnd(src, open, '(', ')');
    if (close == std::string_view::npos) return;
    const std::vector<std::string_view> args = splitArguments(src.substr(open + 1, close - open - 1));
    // With fewer than three arguments there is nothing behind the first child, which the mount
    // patterns have already read.
    if (args.size() < 3 || !isQuoted(args[0])) return;
    const std::string prefix(args[0].substr(1, args[0].size() - 2));
    // In `use('/v1', auth, api, v1())` this starts at api, which goes to the plain list; v1 goes
    // to the factory list under the name v1.
    for (size_t i = 2; i < args.size(); ++i) {
      std::string_view a = args[i];
      bool call = false;
      if (a.ends_with(")")) {
        const size_t paren = a.find('(');
        // Measured from the first parenthesis to the last, so `make(x)`, `a().b()` and `(req) =>
        // next()` all have text in between and are skipped.
        if (paren == std::string_view::npos || !base::trim_space(a.substr(paren + 1, a.size() - paren - 2)).empty()) {
          continue;
        }
        a = base::trim_space(a.substr(0, paren));
        call = true;
      }
      if (!isIdentText(a)) continue;
      mountCall mc{m.start(0), std::string(m.group(1)), prefix, std::string(a), call};
      (call ? out.factory : out.plain).push_back(std::move(mc));
    }
  });
}

}  // namespace

// The results are views into args. Empty pieces are dropped, so a trailing comma adds no argument.
std::vector<std::string_view> splitArguments(std::string_view args) {
  std::vector<std::string_view> out;
  int depth = 0;
  size_t start = 0;
  auto push = [&](size_t end) {
    std::string_view a = base::trim_space(args.substr(start, end - start));
    if (!a.empty()) out.push_back(a);
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const char c = args[i];
    if (c == '"' || c == '\'' || c == '`') {
      const size_t end = quotedEnd(args, i);
      // Without a closing quote the scan stops, and the push after the loop takes the whole rest
      // as one last argument.
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 0) {
      // A comma counts at depth 0 alone: `'/a,b', f(x, y), c` gives three arguments.
      push(i);
      start = i + 1;
    }
  }
  push(args.size());
  return out;
}

fileMounts collectMounts(std::string_view src) {
  fileMounts out;
  // A cheap substring test that spares files without any `use` the pattern runs.
  if (!containsAny(src, {"use"})) return out;
  const MountPatterns& re = mountPatterns();
  // Group 1 is the parent; with a path, groups 2-4 hold it and 5 the child,
  // without one group 2 is the child.
  auto add = [&](std::vector<mountCall>& list, bool call, bool with_path) {
    return [&list, call, with_path](const ReMatch& m) {
      list.push_back(mountCall{m.start(0), std::string(m.group(1)),
                               with_path ? std::string(m.firstNonEmpty({2, 3, 4})) : std::string(),
                               std::string(m.group(with_path ? 5 : 2)), call});
    };
  };
  forEachMatch(re.mount, src, add(out.plain, false, true));
  forEachMatch(re.bareMount, src, add(out.plain, false, false));
  forEachMatch(re.factoryMount, src, add(out.factory, true, true));
  forEachMatch(re.bareFactoryMount, src, add(out.factory, true, false));
  laterMountChildren(src, re.useCall, out);

  if (containsAny(src, {"Router"})) {
    // The router patterns must end on the constructor's opening parenthesis, as the chain walk
    // starts from that byte.
    auto named = [&](const ReMatch& m) { chainedMounts(src, m.end(0) - 1, std::string(m.group(1)), out); };
    forEachMatch(re.router, src, named);
    if (containsAny(src, {"require"})) forEachMatch(re.routerRequire, src, named);
    forEachMatch(re.exportedRouter, src, [&](const ReMatch& m) {
      // The byte offset keeps two exported routers in one file apart.
      out.exported_routers.push_back("Router()@" + std::to_string(m.start(0)));
      // Passing back() by reference holds because chainedMounts appends to the plain and factory
      // lists and never to exported_routers.
      chainedMounts(src, m.end(0) - 1, out.exported_routers.back(), out);
    });
  }
  // Stable, because children of one `use` share its position and must stay in argument order.
  std::stable_sort(out.plain.begin(), out.plain.end(), byPos);
  std::stable_sort(out.factory.begin(), out.factory.end(), byPos);
  return out;
}

}  // namespace tarvo::tsextractor::routes
