#include "internal/orphans/runtimenames.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace tarvo::orphans {

namespace {

// At most this many prefixes of a file count: a file that filters by more
// is a table of data, not a loader.
constexpr size_t kMaxFilePrefixes = 16;
constexpr size_t kMaxPrefixBytes = 64;
// How far a two-argument test's first argument may reach.
constexpr size_t kMaxFirstArgument = 256;

bool runtimeIdentByte(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

size_t runtimeSkipBlanks(std::string_view text, size_t p) {
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r' || text[p] == '\n')) ++p;
  return p;
}

// Members that list a namespace's names whatever follows them.
constexpr std::string_view kListingMembers[] = {
    "__dict__",          "getmembers",        "instance_methods",      "public_instance_methods",
    "singleton_methods", "public_methods",    "get_class_methods",     "get_defined_functions",
    "getOwnPropertyNames", "NumMethod",
};
// Functions that list one when called: dir(module), vars(cls), globals().
constexpr std::string_view kListingCalls[] = {"dir", "vars", "globals", "locals"};

bool runtimeIn(std::span<const std::string_view> set, std::string_view word) {
  return std::find(set.begin(), set.end(), word) != set.end();
}

// The prefix tests and whether the prefix is their second argument.
struct prefixTest {
  std::string_view name;
  bool second;
};
constexpr prefixTest kPrefixTests[] = {
    {"startswith", false},     {"startsWith", false}, {"start_with", false},
    {"str_starts_with", true}, {"HasPrefix", true},
};

// Calls that look a member up by a name given as a value, or take a
// callable by its name (WordPress's hooks).
constexpr std::string_view kDynamicLookups[] = {
    "getattr", "hasattr", "send", "public_send", "__send__", "method", "respond_to",
    "call_user_func", "call_user_func_array", "method_exists", "add_action", "add_filter",
};

// The prefix a literal in a lookup's arguments gives a name built at run
// time: its leading identifier when a placeholder follows it inside the
// literal ("irc_%s", f"visit_{t}", "export_#{f}", `on${e}`, "get{$x}",
// "get$x") or an operator joins a value to it after the literal ("_stat_"
// + k, 'get' . $x, "irc_%s" % c), unless joined is false. from is past the
// opening quote, close at the closing one.
std::string_view runtimeLookupPrefix(std::string_view text, size_t from, size_t close, bool joined = true) {
  size_t q = from;
  while (q < close && runtimeIdentByte(text[q])) ++q;
  const std::string_view prefix = text.substr(from, q - from);
  if (prefix.size() < 2 || prefix.find_first_not_of('_') == std::string_view::npos) return {};
  if (q < close) return std::strchr("%{#$", text[q]) != nullptr ? prefix : std::string_view();
  if (!joined) return {};
  const size_t after = runtimeSkipBlanks(text, close + 1);
  return after < text.size() && std::strchr("+.%", text[after]) != nullptr ? prefix : std::string_view();
}

// The end of a two-argument call's first argument: the offset after its
// comma, or npos when the call closes first.
size_t runtimeAfterFirstArgument(std::string_view text, size_t p) {
  int depth = 0;
  for (const size_t end = std::min(text.size(), p + kMaxFirstArgument); p < end; ++p) {
    const char c = text[p];
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth-- == 0) return std::string_view::npos;
    } else if (c == ',' && depth == 0) {
      return p + 1;
    } else if (c == '"' || c == '\'') {
      return std::string_view::npos;  // a literal first argument tests no name
    }
  }
  return std::string_view::npos;
}

// Whether a word may be one of the above: every identifier of a file is
// heard, and nearly all are turned away by their length and first byte.
bool runtimeMayMatter(std::string_view word) {
  constexpr uint32_t kLengths = (1u << 3) | (1u << 4) | (1u << 6) | (1u << 7) | (1u << 8) | (1u << 9) |
                                (1u << 10) | (1u << 11) | (1u << 13) | (1u << 14) | (1u << 15) | (1u << 16) |
                                (1u << 17) | (1u << 19) | (1u << 20) | (1u << 21) | (1u << 23);
  if (word.size() > 23 || (kLengths & (1u << word.size())) == 0) return false;
  switch (word[0]) {
    case '_': case 'g': case 'i': case 'p': case 's': case 'd': case 'v': case 'l': case 'k': case 'e': case 'H':
    case 'N': case 'c': case 'h': case 'm': case 'r': case 't': case 'a':
      return true;
    default:
      return false;
  }
}

// The PHP variable whose name ends before p, past blanks ($handler in
// "$handler = ", "$handler, "), or empty.
std::string_view runtimeVariableBefore(std::string_view text, size_t p) {
  while (p > 0 && (text[p - 1] == ' ' || text[p - 1] == '\t')) --p;
  const size_t end = p;
  while (p > 0 && runtimeIdentByte(text[p - 1])) --p;
  if (p == end || p == 0 || text[p - 1] != '$') return {};
  return text.substr(p, end - p);
}

}  // namespace

void dispatchScan::identifier(std::string_view text, std::string_view word) {
  // A front controller's variables and types are few; a file with more
  // is read no further.
  constexpr size_t kMaxTyped = 64;
  const size_t start = static_cast<size_t>(word.data() - text.data());
  const size_t end = start + word.size();
  if (word == "method_exists" || word == "is_callable") {
    checks_ = true;
    return;
  }
  // $x->$m( : the method's name is held in a variable.
  if (start >= 3 && text.compare(start - 3, 3, "->$") == 0) {
    const size_t after = runtimeSkipBlanks(text, end);
    const std::string_view object = runtimeVariableBefore(text, start - 3);
    if (after < text.size() && text[after] == '(' && !object.empty() &&
        std::find(dispatched_.begin(), dispatched_.end(), object) == dispatched_.end()) {
      dispatched_.emplace_back(object);
    }
    return;
  }
  const bool capital = word[0] >= 'A' && word[0] <= 'Z';
  if (!capital || typed_.size() >= kMaxTyped) return;
  // A namespace's segment is not the type (new \App\Handler names Handler).
  if (end < text.size() && text[end] == '\\') return;
  std::string_view object;
  if (start > 0 && (text[start - 1] == '\'' || text[start - 1] == '"') && end < text.size() &&
      text[end] == text[start - 1]) {
    // A test of the object against a type by name: f($handler, 'IHandler').
    size_t p = start - 1;
    while (p > 0 && (text[p - 1] == ' ' || text[p - 1] == '\t')) --p;
    if (p > 0 && text[p - 1] == ',') object = runtimeVariableBefore(text, p - 1);
  } else {
    // $handler = new Handler_Public, $handler instanceof IHandler.
    size_t p = start;
    while (p > 0 && (runtimeIdentByte(text[p - 1]) || text[p - 1] == '\\')) --p;
    while (p > 0 && (text[p - 1] == ' ' || text[p - 1] == '\t')) --p;
    size_t q = p;
    while (q > 0 && runtimeIdentByte(text[q - 1])) --q;
    const std::string_view before = text.substr(q, p - q);
    if (before == "instanceof") {
      object = runtimeVariableBefore(text, q);
    } else if (before == "new") {
      while (q > 0 && (text[q - 1] == ' ' || text[q - 1] == '\t')) --q;
      if (q > 0 && text[q - 1] == '=') object = runtimeVariableBefore(text, q - 1);
    }
  }
  if (!object.empty()) typed_.emplace_back(object, word);
}

std::vector<std::string> dispatchScan::take() {
  std::vector<std::string> out;
  if (!checks_) return out;
  for (const auto& [object, type] : typed_) {
    if (std::find(dispatched_.begin(), dispatched_.end(), object) != dispatched_.end() &&
        std::find(out.begin(), out.end(), type) == out.end()) {
      out.push_back(type);
    }
  }
  return out;
}

void prefixFilterScan::keep(std::vector<std::string>& into, std::string_view prefix) {
  if (into.size() < kMaxFilePrefixes && std::find(into.begin(), into.end(), prefix) == into.end()) {
    into.emplace_back(prefix);
  }
}

void prefixFilterScan::identifier(std::string_view text, std::string_view word) {
  if (!runtimeMayMatter(word)) return;
  if (runtimeIn(kDynamicLookups, word)) {
    lookup(text, static_cast<size_t>(word.data() - text.data()) + word.size());
    return;
  }
  // Ruby's "eachauto#{kind}".to_sym: a name built to be sent.
  if (word == "to_sym" || word == "intern") {
    const size_t start = static_cast<size_t>(word.data() - text.data());
    if (start < 3 || text[start - 1] != '.' || (text[start - 2] != '"' && text[start - 2] != '\'')) return;
    const size_t close = start - 2;
    const size_t lineStart = text.rfind('\n', close);
    const size_t open = text.rfind(text[close], close - 1);
    if (open == std::string_view::npos || (lineStart != std::string_view::npos && open < lineStart)) return;
    if (const std::string_view prefix = runtimeLookupPrefix(text, open + 1, close, false); !prefix.empty()) {
      keep(lookups_, prefix);
    }
    return;
  }
  const size_t end = static_cast<size_t>(word.data() - text.data()) + word.size();
  if (!listsNames_) {
    if (runtimeIn(kListingMembers, word)) {
      listsNames_ = true;
    } else if (runtimeIn(kListingCalls, word)) {
      const size_t p = runtimeSkipBlanks(text, end);
      listsNames_ = p < text.size() && text[p] == '(';
    } else if (word == "keys" || word == "entries") {
      constexpr std::string_view kObject = "Object.";
      const size_t start = end - word.size();
      listsNames_ = start >= kObject.size() && text.substr(start - kObject.size(), kObject.size()) == kObject;
    }
  }
  const auto test = std::find_if(std::begin(kPrefixTests), std::end(kPrefixTests),
                                 [&](const prefixTest& t) { return t.name == word; });
  if (test == std::end(kPrefixTests)) return;
  size_t p = end;
  if (word == "start_with") {
    if (p >= text.size() || text[p] != '?') return;
    ++p;
  }
  p = runtimeSkipBlanks(text, p);
  if (p >= text.size() || text[p] != '(') return;
  ++p;
  if (test->second) {
    p = runtimeAfterFirstArgument(text, p);
    if (p == std::string_view::npos) return;
  }
  p = runtimeSkipBlanks(text, p);
  // A tuple or list of prefixes: startswith(("m0", "m1")).
  const bool several = p < text.size() && (text[p] == '(' || text[p] == '[');
  if (several) p = runtimeSkipBlanks(text, p + 1);
  while (p < text.size() && (text[p] == '"' || text[p] == '\'' || text[p] == '`')) {
    const char quote = text[p];
    const size_t from = p + 1;
    size_t q = from;
    while (q < text.size() && q - from <= kMaxPrefixBytes && runtimeIdentByte(text[q])) ++q;
    if (q >= text.size() || text[q] != quote || q == from || q - from > kMaxPrefixBytes) return;
    const std::string_view prefix = text.substr(from, q - from);
    // "_" and "__" filter private names out, not a family in.
    if (prefix.find_first_not_of('_') != std::string_view::npos) keep(prefixes_, prefix);
    p = runtimeSkipBlanks(text, q + 1);
    if (!several || p >= text.size() || text[p] != ',') return;
    p = runtimeSkipBlanks(text, p + 1);
  }
}

void prefixFilterScan::lookup(std::string_view text, size_t end) {
  size_t p = runtimeSkipBlanks(text, end);
  if (p < text.size() && text[p] == '?') p = runtimeSkipBlanks(text, p + 1);  // Ruby's respond_to?
  if (p >= text.size() || text[p] != '(') return;
  int depth = 0;
  for (const size_t limit = std::min(text.size(), p + kMaxFirstArgument); p < limit; ++p) {
    const char c = text[p];
    if (c == '(' || c == '[') {
      ++depth;
    } else if ((c == ')' || c == ']') && --depth == 0) {
      return;
    } else if (c == '"' || c == '\'' || c == '`') {
      const size_t close = text.find(c, p + 1);
      if (close == std::string_view::npos || close >= limit) return;
      if (const std::string_view prefix = runtimeLookupPrefix(text, p + 1, close); !prefix.empty()) {
        keep(lookups_, prefix);
      }
      p = close;
    }
  }
}

std::vector<std::string> prefixFilterScan::take() {
  std::vector<std::string> out;
  if (listsNames_) out.swap(prefixes_);
  for (std::string& p : lookups_) {
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
  }
  prefixes_.clear();
  lookups_.clear();
  listsNames_ = false;
  return out;
}

std::vector<bool> inPrefixFamily(std::span<const familyMember> members, std::span<const std::string> prefixes) {
  std::vector<bool> out(members.size());
  // Only a name that starts with a prefix's first byte and is longer than
  // the shortest may be opened.
  std::bitset<256> firsts;
  size_t shortest = SIZE_MAX;
  for (const std::string& prefix : prefixes) {
    if (prefix.empty()) {
      firsts.set();
      shortest = 0;
      continue;
    }
    firsts.set(static_cast<unsigned char>(prefix[0]));
    shortest = std::min(shortest, prefix.size());
  }
  // Those members by name, so that the ones a prefix opens are one run of
  // the order, found by a search: each prefix costs what it opens, not a
  // look at every member. Files are numbered, so that a run is counted by
  // file in an array.
  struct sortKey {
    uint64_t head;  // the name's first eight bytes, big-endian, zeros after its end
    uint32_t member;
  };
  std::vector<sortKey> sorted;
  std::vector<uint32_t> fileOf(members.size());
  std::unordered_map<std::string_view, uint32_t> files;
  for (uint32_t i = 0; i < members.size(); ++i) {
    const std::string_view name = members[i].name;
    if (name.size() <= shortest || !firsts.test(static_cast<unsigned char>(name[0]))) continue;
    uint64_t head = 0;
    for (size_t b = 0; b < 8; ++b) head = head << 8 | (b < name.size() ? static_cast<unsigned char>(name[b]) : 0u);
    sorted.push_back({head, i});
    fileOf[i] = files.try_emplace(members[i].file, static_cast<uint32_t>(files.size())).first->second;
  }
  if (sorted.empty()) return out;
  // Heads that differ order the names as their bytes do (a zero sorts
  // first, as a name's end does); only equal heads compare the names.
  std::sort(sorted.begin(), sorted.end(), [&](const sortKey& a, const sortKey& b) {
    if (a.head != b.head) return a.head < b.head;
    const std::string_view x = members[a.member].name, y = members[b.member].name;
    return x != y ? x < y : a.member < b.member;
  });
  std::vector<uint32_t> byName(sorted.size());
  for (size_t i = 0; i < sorted.size(); ++i) byName[i] = sorted[i].member;
  std::vector<sortKey>().swap(sorted);
  std::vector<uint32_t> perFile(files.size(), 0);
  std::vector<uint32_t> opened;
  for (const std::string& prefix : prefixes) {
    const auto from = std::lower_bound(byName.begin(), byName.end(), std::string_view(prefix),
                                       [&](uint32_t m, std::string_view p) { return members[m].name < p; });
    opened.clear();
    for (auto it = from; it != byName.end() && members[*it].name.starts_with(prefix); ++it) {
      // The prefix itself opens nothing: the name must go on past it.
      if (members[*it].name.size() == prefix.size()) continue;
      opened.push_back(*it);
      ++perFile[fileOf[*it]];
    }
    for (const uint32_t m : opened) {
      if (perFile[fileOf[m]] >= 2) out[m] = true;
    }
    for (const uint32_t m : opened) perFile[fileOf[m]] = 0;
  }
  return out;
}

namespace {

// The prefix of a type dispatch name with its underscore, or empty.
// Leading underscores may come first (Twisted's _bodyDataFinished_INITIAL);
// the name's first letter is lower case.
std::string_view runtimeDispatchPrefix(std::string_view name) {
  size_t start = 0;
  while (start < name.size() && name[start] == '_') ++start;
  if (start >= name.size() || name[start] < 'a' || name[start] > 'z') return {};
  for (size_t i = start + 1; i + 1 < name.size(); ++i) {
    const char c = name[i];
    if (c == '_' && name[i + 1] >= 'A' && name[i + 1] <= 'Z') return name.substr(0, i + 1);
    if (!runtimeIdentByte(c)) return {};
  }
  return {};
}

}  // namespace

std::vector<bool> inTypeDispatchFamily(std::span<const familyMember> members) {
  constexpr uint32_t kFamily = 3;
  std::vector<bool> out(members.size());
  std::unordered_map<std::string, uint32_t> perFile;
  const auto key = [](const familyMember& m, std::string_view prefix) {
    std::string k(m.file);
    k += '\0';
    k += prefix;
    return k;
  };
  for (const familyMember& m : members) {
    if (const std::string_view prefix = runtimeDispatchPrefix(m.name); !prefix.empty()) ++perFile[key(m, prefix)];
  }
  for (size_t i = 0; i < members.size(); ++i) {
    const std::string_view prefix = runtimeDispatchPrefix(members[i].name);
    out[i] = !prefix.empty() && perFile[key(members[i], prefix)] >= kFamily;
  }
  return out;
}

}  // namespace tarvo::orphans
