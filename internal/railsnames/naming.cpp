// Class, file, table and controller names as Rails derives one from another.
#include <string>
#include <string_view>

#include "internal/facts/lower.h"
#include "internal/railsnames/railsnames.h"

namespace tarvo::railsnames {
namespace {

// These tests compare ASCII ranges only, so the bytes of a multi-byte UTF-8 letter are neither
// capital, small nor digit and pass through the converters below unchanged.
bool namingUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool namingLower(char c) { return c >= 'a' && c <= 'z'; }
bool namingDigit(char c) { return c >= '0' && c <= '9'; }
char namingToLower(char c) { return namingUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
char namingToUpper(char c) { return namingLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// What the last byte written to a snake-case name came from, which decides
// whether a capital starts a new word: after a lower-case letter or a digit
// it does; after a capital only when it ends a run of capitals and a
// lower-case letter follows (HTMLParser: html_parser).
enum class SnakePrev : unsigned char { kNone, kUpper, kLowerOrDigit };

// Callers pass '\0' as next at the end of the name, which is no lower-case letter, so a closing
// run of capitals stays together: in ParseHTML only the H gets an "_" before it, giving
// parse_html.
void namingAppendCapital(std::string& out, SnakePrev prev, char c, char next) {
  if (prev == SnakePrev::kLowerOrDigit || (prev == SnakePrev::kUpper && namingLower(next))) out += '_';
  out += namingToLower(c);
}

SnakePrev namingKindOf(char c) {
  if (namingUpper(c)) return SnakePrev::kUpper;
  if (namingLower(c) || namingDigit(c)) return SnakePrev::kLowerOrDigit;
  // An "_" or a non-ASCII byte lands here, so a capital after it adds no further "_": a_B gives
  // a_b.
  return SnakePrev::kNone;
}

// The acronym a word is declared as, or null.
const std::string* namingAcronym(const Acronyms* acronyms, std::string_view word) {
  if (acronyms == nullptr || acronyms->empty() || word.empty()) return nullptr;
  // The lookup is exact and addAcronym stores its keys in lower case, so only a word already in
  // lower case is found. The result points into the caller's map.
  auto it = acronyms->find(word);
  return it == acronyms->end() ? nullptr : &it->second;
}

// The length of the longest declared acronym written at s[i] that a
// lower-case letter does not follow and an "_" does not precede, or 0.
size_t namingAcronymAt(const Acronyms* acronyms, std::string_view s, size_t i) {
  if (acronyms == nullptr || (i > 0 && s[i - 1] == '_')) return 0;
  size_t best = 0;
  for (const auto& [lower, form] : *acronyms) {
    // Every form is tried because the longest must win. The comparison is case-sensitive, and
    // since best starts at 0 the size test also passes over an empty form.
    if (form.size() <= best || s.substr(i, form.size()) != form) continue;
    if (i + form.size() < s.size() && namingLower(s[i + form.size()])) continue;
    best = form.size();
  }
  return best;
}

}  // namespace

void addAcronym(Acronyms& acronyms, std::string_view acronym) {
  if (acronym.empty()) return;
  // The key is the lower-case word and the value the spelling as declared. Declaring the same
  // letters again replaces the spelling, so API followed by Api leaves Api.
  acronyms[facts::ToLower(acronym)] = std::string(acronym);
}

std::string snakeToCamel(std::string_view name, const Acronyms* acronyms) {
  std::string out;
  out.reserve(name.size());
  size_t start = 0;
  // The bound is inclusive so that the piece after the last "_" goes through the same path. Empty
  // pieces add nothing, which is how "_x_" gives X and "" gives "".
  while (start <= name.size()) {
    size_t end = name.find('_', start);
    if (end == std::string_view::npos) end = name.size();
    if (end > start) {
      if (const std::string* a = namingAcronym(acronyms, name.substr(start, end - start))) {
        out += *a;
      } else {
        out += namingToUpper(name[start]);
        // Only the first byte is raised and the rest is copied as written, so a name already in
        // camel case such as Already survives.
        out.append(name.substr(start + 1, end - start - 1));
      }
    }
    start = end + 1;
  }
  return out;
}

// Only "_" separates words here. A "/" is copied like any other byte and the letter after it is
// not raised, so admin/user gives Admin/user.
std::string camelizeClass(std::string_view name, const Acronyms* acronyms) {
  std::string out;
  out.reserve(name.size());
  bool wordStart = true;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '_') {
      wordStart = true;
      continue;
    }
    if (wordStart && acronyms != nullptr) {
      const size_t end = name.find('_', i);
      const std::string_view word = name.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
      if (const std::string* a = namingAcronym(acronyms, word)) {
        out += *a;
        // This stops on the word's last byte and the loop's own increment moves past it: for
        // api_key, i goes from 0 to 2 and the next pass sees the "_".
        i += word.size() - 1;
        wordStart = false;
        continue;
      }
    }
    out += wordStart ? namingToUpper(c) : c;
    wordStart = false;
  }
  return out;
}

std::string underscoreClass(std::string_view constant) {
  std::string out;
  out.reserve(constant.size() + constant.size() / 4);
  SnakePrev prev = SnakePrev::kNone;
  for (size_t i = 0; i < constant.size(); ++i) {
    const char c = constant[i];
    if (c == ':') {
      if (i + 1 < constant.size() && constant[i + 1] == ':') {
        out += '/';
        // The reset keeps the next segment's capital from getting an "_", so Admin::User gives
        // admin/user and not admin/_user.
        prev = SnakePrev::kNone;
        ++i;
      }
      continue;
    }
    if (namingUpper(c)) {
      namingAppendCapital(out, prev, c, i + 1 < constant.size() ? constant[i + 1] : '\0');
    } else {
      out += c;
    }
    prev = namingKindOf(c);
  }
  return out;
}

std::string inferTableName(std::string_view qualified_class, const Acronyms* acronyms) {
  std::string_view last = qualified_class;
  if (const size_t colons = last.rfind("::"); colons != std::string_view::npos) last = last.substr(colons + 2);
  std::string snake;
  snake.reserve(last.size() + last.size() / 4);
  SnakePrev prev = SnakePrev::kNone;
  for (size_t i = 0; i < last.size(); ++i) {
    const char c = last[i];
    // Acronyms are tried before the capital-by-capital split, which would break OAuth into o_auth.
    if (const size_t n = namingUpper(c) ? namingAcronymAt(acronyms, last, i) : 0; n > 0) {
      if (prev != SnakePrev::kNone) snake += '_';
      for (size_t k = 0; k < n; ++k) snake += namingToLower(last[i + k]);
      i += n - 1;
      // The acronym counts as a finished word even if it ends in a capital, so the next capital
      // always splits. With API declared, APIV2 becomes api_v2 before pluralizing; kUpper would
      // leave apiv2, because no lower-case letter follows the V.
      prev = SnakePrev::kLowerOrDigit;
      continue;
    }
    if (namingUpper(c)) {
      namingAppendCapital(snake, prev, c, i + 1 < last.size() ? last[i + 1] : '\0');
    } else {
      snake += c;
    }
    prev = namingKindOf(c);
  }
  // The inflection sees the whole snake-case name. Since "_" counts as a word byte there, an
  // uncountable word at the end of a longer name does inflect: BigFish gives big_fishes.
  return pluralize(snake);
}

std::string ControllerClass(std::string_view controller_path, const Acronyms* acronyms) {
  std::string out;
  out.reserve(controller_path.size() + 16);
  // Empty segments (a leading, trailing or doubled "/") are dropped: they
  // would make a "::" that no class name carries.
  size_t start = 0;
  while (start <= controller_path.size()) {
    size_t end = controller_path.find('/', start);
    if (end == std::string_view::npos) end = controller_path.size();
    if (end > start) {
      if (!out.empty()) out += "::";
      out += snakeToCamel(controller_path.substr(start, end - start), acronyms);
    }
    start = end + 1;
  }
  out += "Controller";
  return out;
}

bool IsControllerPath(std::string_view text) {
  if (text.empty()) return false;
  size_t segLen = 0;
  for (char ch : text) {
    if (ch == '/') {
      // This turns away a leading or doubled "/", and the final return a trailing one, so
      // ControllerClass never has to drop a segment from an accepted path.
      if (segLen == 0) return false;
      segLen = 0;
      continue;
    }
    if (!(namingLower(ch) || namingDigit(ch) || ch == '_')) return false;
    ++segLen;
  }
  return segLen > 0;
}

std::string ControllerAction(std::string_view handler, const Acronyms* acronyms) {
  // The first "#" divides the handler and later ones belong to the action: photos#show#x has the
  // action show#x.
  const size_t hash = handler.find('#');
  if (hash == std::string_view::npos) return {};
  const std::string_view ctrl = handler.substr(0, hash);
  const std::string_view action = handler.substr(hash + 1);
  if (ctrl.empty() || action.empty()) return {};
  // A qualified name is taken as a finished class name and returned untouched, without applying
  // acronyms, but only with the Controller suffix.
  if (ctrl.find("::") != std::string_view::npos) {
    if (!ctrl.ends_with("Controller")) return {};
    return std::string(handler);
  }
  // A plain controller path, or one whose odd characters still leave it a
  // controller path; anything else (Admin/Users, a URL, admin:users) names
  // no class.
  if (ctrl.find_first_of(" /()#:") != std::string_view::npos && !IsControllerPath(ctrl)) return {};
  std::string out = ControllerClass(ctrl, acronyms);
  out += '#';
  out += action;
  return out;
}

std::string RouteAction(const facts::Fact& route) {
  for (const facts::Relation& r : route.Rels()) {
    // The first handled_by target with a "#" wins; one without it names a class but no action.
    if (r.kind.view() == "handled_by" && r.target.view().find('#') != std::string_view::npos) return r.target.str();
  }
  // No acronyms are passed on this path, so api/v1/users#index gives
  // Api::V1::UsersController#index even where the application declares API.
  return ControllerAction(route.PropString("handler").view());
}

// Brings a class name and a controller path to one comparable form: Api::V1::UserRolesController
// and api/v1/user_roles both give api/v1/userroles. The key is for matching only, as word
// boundaries are lost.
std::string ControllerKey(std::string_view name) {
  const std::string lowered = facts::ToLower(name);
  std::string key;
  key.reserve(lowered.size());
  for (size_t i = 0; i < lowered.size(); ++i) {
    if (lowered.compare(i, 2, "::") == 0) {
      key += '/';
      ++i;
    } else {
      key += lowered[i];
    }
  }
  constexpr std::string_view kSuffix = "controller";
  if (key.size() >= 10 && key.ends_with(kSuffix)) key.resize(key.size() - kSuffix.size());
  if (key.ends_with('_')) key.pop_back();
  // Dropping every "_" makes the key independent of how words were split or which acronyms apply.
  // It must follow the suffix test, which sees the name with its underscores: "MyController_"
  // keeps its suffix and gives mycontroller.
  std::erase(key, '_');
  return key;
}

}  // namespace tarvo::railsnames
