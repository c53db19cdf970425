// Hotwire bindings of Rails views: which Stimulus controllers a template
// wires its markup to, which Turbo frames it defines or targets, and which
// Turbo streams a model broadcasts on. Each becomes a dependency fact, so the
// graph shows a view's ties to JavaScript that no Ruby call expresses.
#include "internal/extractors/rubyextractor/stimulus.h"

#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/rubyextractor/associations.h"
#include "internal/extractors/rubyextractor/extractor.h"
#include "internal/extractors/rubyextractor/rails.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/factpath/factpath.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::rubyextractor {

namespace {

// The pattern is compiled on the first call and kept for the life of the process; initialisation
// of a local static is thread-safe. The accessors below work the same way.
const RE2& stimulusAttributeRe() {
  static const RE2 re(stimulusAttributePattern, textmatch::textOptions());
  return re;
}
const RE2& stimulusIdentifierRe() {
  static const RE2 re(stimulusIdentifierPattern, textmatch::textOptions());
  return re;
}
const RE2& stimulusMethodRe() {
  static const RE2 re(stimulusMethodPattern, textmatch::textOptions());
  return re;
}
const RE2& turboFrameTagRe() {
  static const RE2 re(turboFrameTagPattern, textmatch::textOptions());
  return re;
}
const RE2& turboFrameTargetRe() {
  static const RE2 re(turboFrameTargetPattern, textmatch::textOptions());
  return re;
}
const RE2& turboFrameElementRe() {
  static const RE2 re(turboFrameElementPattern, textmatch::textOptions());
  return re;
}
const RE2& turboFrameIdRe() {
  static const RE2 re(turboFrameIdPattern, textmatch::textOptions());
  return re;
}

// PartialMatch is unanchored, so a pattern meant to judge the whole text must carry its own
// anchors.
bool stimulusMatches(std::string_view text, const RE2& re) {
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

std::string_view stimulusBaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The set has already sorted the items and removed duplicates, so equal markup gives an equal
// string whatever order it was found in.
std::string stimulusJoin(const std::set<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ' ';
    out += item;
  }
  return out;
}

// Direct comparison needs no locale and stays defined for the negative char values that UTF-8
// bytes can have, which std::isspace does not accept.
bool stimulusIsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The attribute names and handlers recorded for one controller.
struct stimulusUse {
  std::set<std::string> attributes;
  // Filled only from data-action tokens whose method part is valid; it may stay empty while
  // attributes is not.
  std::set<std::string> handlers;
};

}  // namespace

// Used both for the index and for AffectsKey, so the files that can resolve a binding are the ones
// that touch the cache key. The test is case-sensitive.
bool stimulusIsControllerFile(std::string_view path) {
  return path.ends_with("_controller.js") || path.ends_with("_controller.ts");
}

// Stimulus controllers are read by the template pass but belong to the
// TypeScript extractor: without this, adding one would leave the Ruby cache
// entry, and so the binding's missing depends_on, in place.
bool RubyExtractor::AffectsKey(std::string_view path) { return stimulusIsControllerFile(path); }

// Keys keep the extension: app/javascript/controllers/admin/user_controller.js is filed under
// user_controller.js. The lookup by identifier therefore scans only files that share a base name.
stimulusControllerIndex newStimulusControllerIndex(const std::vector<std::string>& files) {
  stimulusControllerIndex index;
  for (const std::string& f : files) {
    if (stimulusIsControllerFile(f)) index.byBase[std::string(stimulusBaseName(f))].push_back(f);
  }
  // Makes the index independent of the order in which files were listed.
  for (auto& [base, paths] : index.byBase) std::sort(paths.begin(), paths.end());
  return index;
}

// Splits one data-action token into controller and method. "click->user--menu#open:prevent" loses
// "click->", splits at '#', and loses ":prevent", which gives "user--menu" and "open".
std::pair<std::string, std::string> stimulusAction(std::string_view token) {
  if (const size_t arrow = token.rfind("->"); arrow != std::string_view::npos) token = token.substr(arrow + 2);
  const size_t hash = token.find('#');
  if (hash == std::string_view::npos) return {};
  std::string_view method = token.substr(hash + 1);
  if (const size_t colon = method.find(':'); colon != std::string_view::npos) method = method.substr(0, colon);
  // An invalid method is blanked but the controller is still returned, so the caller can record
  // the binding without a handler.
  if (!stimulusMatches(method, stimulusMethodRe())) method = {};
  return {std::string(token.substr(0, hash)), std::string(method)};
}

// Turns an identifier into a path without extension: "--" becomes a directory separator and a
// single '-' an underscore. "admin--user-menu" gives "admin/user_menu_controller".
std::string stimulusControllerPath(std::string_view identifier) {
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t cut = identifier.find("--", start);
    std::string_view piece = identifier.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
    // start is 0 only for the first piece, so the separator goes between pieces and not in front.
    if (start > 0) out += '/';
    for (char c : piece) out += c == '-' ? '_' : c;
    if (cut == std::string_view::npos) break;
    start = cut + 2;
  }
  return out + "_controller";
}

// Tries the conventional directory first, then the index, with .js ahead of .ts in both. Empty
// means that no single file could be determined.
std::string stimulusControllerFile(std::string_view root, std::string_view identifier,
                                   const stimulusControllerIndex& index) {
  static constexpr std::string_view kExtensions[] = {".js", ".ts"};
  const std::string path = stimulusControllerPath(identifier);
  for (std::string_view ext : kExtensions) {
    std::string candidate = "app/javascript/controllers/" + path + std::string(ext);
    if (factpath::InRoot(root, candidate).ok()) return candidate;
  }
  for (std::string_view ext : kExtensions) {
    const std::string name = path + std::string(ext);
    auto it = index.byBase.find(stimulusBaseName(name));
    if (it == index.byBase.end()) continue;
    const std::string suffix = "/" + name;
    const std::string* found = nullptr;
    for (const std::string& entry : it->second) {
      if (entry != name && !std::string_view(entry).ends_with(suffix)) continue;
      // Two different files fit, so neither is chosen, and the .ts round is not tried either. A
      // repeated entry of the same path is no conflict.
      if (found != nullptr && *found != entry) return {};
      found = &entry;
    }
    if (found != nullptr) return *found;
  }
  return {};
}

FactVec extractStimulusBindings(std::string_view root, std::string_view path, std::string_view src,
                                const stimulusControllerIndex& index) {
  FactVec out;
  // The lowered copy serves only the suffix test; the facts keep the path as given.
  std::string lower(path);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (!lower.ends_with(".html.erb")) return out;

  // One entry per controller gathers its uses across the whole template, and the ordered map puts
  // the facts in controller-name order.
  std::map<std::string, stimulusUse, std::less<>> controllers;
  textmatch::forEachMatch(stimulusAttributeRe(), src, [&](const textmatch::ReMatch& m) {
    const std::string attribute = "data-" + std::string(m.group(1));
    const std::string_view value = m.took(2) ? m.group(2) : m.group(3);
    // A value holding an ERB tag is partly computed, so the whole value is skipped, including any
    // literal tokens in it.
    if (value.find("<%") != std::string_view::npos) return;
    const bool action = m.group(1) == "action";
    size_t i = 0;
    while (i < value.size()) {
      while (i < value.size() && stimulusIsBlank(value[i])) ++i;
      size_t j = i;
      while (j < value.size() && !stimulusIsBlank(value[j])) ++j;
      // Only trailing blanks were left; without this the loop would go on with an empty token.
      if (j == i) break;
      const std::string_view token = value.substr(i, j - i);
      i = j;
      if (!action) {
        if (stimulusMatches(token, stimulusIdentifierRe())) controllers[std::string(token)].attributes.insert(attribute);
        continue;
      }
      auto [controller, method] = stimulusAction(token);
      if (!stimulusMatches(controller, stimulusIdentifierRe())) continue;
      // The entry is created before the method is looked at, so a token with an unusable method
      // still yields a fact.
      stimulusUse& use = controllers[controller];
      use.attributes.insert(attribute);
      if (!method.empty()) use.handlers.insert(method);
    }
  });

  for (const auto& [controller, use] : controllers) {
    facts::Fact f;
    f.kind = "dependency";
    f.name = "stimulus-binding: " + std::string(path) + " -> " + controller;
    f.file = path;
    f.SetProp("language", "ruby");
    f.SetProp("framework", "stimulus");
    f.SetProp("binding", stimulusJoin(use.attributes));
    f.SetProp("resolution_level", "markup-declared");
    if (!use.handlers.empty()) f.SetProp("stimulus_handlers", stimulusJoin(use.handlers));
    // An unresolved controller keeps its fact and just lacks the relation.
    if (std::string target = stimulusControllerFile(root, controller, index); !target.empty()) {
      f.AddRelation("depends_on", target);
    }
    out.push_back(std::move(f));
  }
  return out;
}

// Applies no file-name test of its own, unlike extractStimulusBindings, so the caller decides
// which sources are scanned.
FactVec extractTurboFrames(std::string_view path, std::string_view src) {
  std::map<std::string, std::set<std::string>, std::less<>> frames;
  // The three scans below share this step, so an id found in several ways becomes one fact. With
  // all three, its binding reads "<turbo-frame> data-turbo-frame turbo_frame_tag", in byte order.
  auto record = [&](std::string_view id, const char* use) {
    if (stimulusMatches(id, turboFrameIdRe())) frames[std::string(id)].insert(use);
  };
  textmatch::forEachMatch(turboFrameTagRe(), src, [&](const textmatch::ReMatch& m) {
    record(m.took(1) ? m.group(1) : m.took(2) ? m.group(2) : m.group(3), "turbo_frame_tag");
  });
  textmatch::forEachMatch(turboFrameTargetRe(), src, [&](const textmatch::ReMatch& m) {
    record(m.took(1) ? m.group(1) : m.group(2), "data-turbo-frame");
  });
  textmatch::forEachMatch(turboFrameElementRe(), src, [&](const textmatch::ReMatch& m) {
    record(m.took(1) ? m.group(1) : m.group(2), "<turbo-frame>");
  });

  FactVec out;
  for (const auto& [id, uses] : frames) {
    facts::Fact f;
    f.kind = "dependency";
    f.name = "turbo-frame: " + std::string(path) + " -> " + id;
    f.file = path;
    f.SetProp("language", "ruby");
    f.SetProp("framework", "turbo");
    f.SetProp("binding", stimulusJoin(uses));
    f.SetProp("resolution_level", "markup-declared");
    out.push_back(std::move(f));
  }
  return out;
}

std::pair<std::string, int> literalStreamArg(TSNode args, std::string_view src) {
  if (ts_node_is_null(args)) return {};
  for (TSNode child : tsutil::Children(args)) {
    const std::string_view kind = kindOf(child);
    if (kind == "(" || kind == ")" || kind == "," || kind == "comment") continue;
    // Tree-sitter rows start at 0, fact lines at 1.
    const int line = static_cast<int>(ts_node_start_point(child).row) + 1;
    // Three children are the opening quote, one middle part and the closing quote. "room" passes;
    // "" has no middle, "room_#{id}" has an extra part, and "#{id}" has three but fails the check
    // on the middle's kind.
    if (kind == "string" && ts_node_child_count(child) == 3) {
      TSNode middle = ts_node_child(child, 1);
      if (kindOf(middle) == "string_content") return {std::string(nodeText(middle, src)), line};
      return {};
    }
    if (kind == "simple_symbol") {
      std::string_view text = nodeText(child, src);
      if (text.starts_with(':')) text.remove_prefix(1);
      return {std::string(text), line};
    }
    // Anything else in first place, such as a lambda, ends the search, so a later literal is not
    // mistaken for the stream.
    return {};
  }
  return {};
}

// Emits one fact for each broadcasts_to call with a literal stream in a model file. Repeated
// declarations are not merged.
FactVec extractBroadcasts(std::string_view root, const std::vector<std::string>& files) {
  FactVec out;
  for (const std::string& file : files) {
    if (!isModelFile(file)) continue;
    const std::string model = modelClassName(file);
    if (model.empty()) continue;
    eachCallWithOptions(root, file,
                        [&](std::string_view name, TSNode args, const std::vector<TSNode>&, std::string_view src) {
                          if (name != "broadcasts_to") return;
                          auto [stream, line] = literalStreamArg(args, src);
                          if (stream.empty()) return;
                          facts::Fact f;
                          f.kind = "dependency";
                          f.name = "broadcast: " + model + " -> " + stream;
                          f.file = file;
                          f.line = line;
                          f.SetProp("language", "ruby");
                          f.SetProp("framework", "rails");
                          f.SetProp("macro", "broadcasts_to");
                          f.SetProp("model", model);
                          f.SetProp("resolution_level", "literal-declared");
                          out.push_back(std::move(f));
                        });
  }
  // Facts equal in both name and file, as when a model declares one stream twice, keep the order
  // in which the calls were visited.
  std::stable_sort(out.begin(), out.end(), [](const facts::Fact& a, const facts::Fact& b) {
    if (a.name != b.name) return a.name < b.name;
    return a.file < b.file;
  });
  return out;
}

}  // namespace tarvo::rubyextractor
