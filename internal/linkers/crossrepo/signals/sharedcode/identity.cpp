// The tests that decide whether a type name can show shared code.
#include "internal/base/utf8.h"
#include "internal/facts/lower.h"
#include "internal/linkers/crossrepo/signals/sharedcode/signal.h"
#include "internal/base/unicode_case.h"

namespace tarvo::signals::sharedcode {

// The first matching module wins, so the list must be ordered longest first: with "lib" ahead of
// "lib.v2", the name "lib.v2.Invoice" would give "v2.Invoice" instead of "Invoice".
std::string_view typeIdentity(std::string_view symbol_name, const std::vector<std::string>& module_names) {
  for (const std::string& m : module_names) {
    // The size test demands at least one byte after the dot, so a name like "pkg." is not cut to
    // nothing; it also keeps the index below in range.
    if (symbol_name.size() > m.size() + 1 && symbol_name.starts_with(m) && symbol_name[m.size()] == '.') {
      return symbol_name.substr(m.size() + 1);
    }
  }
  const size_t dot = symbol_name.find('.');
  if (dot != std::string_view::npos && dot + 1 < symbol_name.size()) return symbol_name.substr(dot + 1);
  return symbol_name;
}

std::vector<std::string_view> splitCamelCase(std::string_view name) {
  struct Rune {
    size_t at;
    bool upper, lower;
  };
  std::vector<Rune> runes;
  for (size_t i = 0; i < name.size();) {
    base::DecodedRune r = base::decode_rune(name.substr(i));
    // A zero width would keep the loop at the same byte forever.
    if (r.width == 0) r.width = 1;
    runes.push_back({i, base::IsUpperRune(r.rune), base::IsLowerRune(r.rune)});
    i += r.width;
  }
  std::vector<std::string_view> words;
  size_t start = 0;
  for (size_t k = 1; k < runes.size(); ++k) {
    // In "HTTPServer" the "S" follows an upper-case letter but precedes "e", so it starts a word,
    // giving "HTTP" and "Server". "ABC" has no such place and stays whole.
    const bool boundary =
        runes[k].upper && (!runes[k - 1].upper || (k + 1 < runes.size() && runes[k + 1].lower));
    if (!boundary) continue;
    words.push_back(name.substr(start, runes[k].at - start));
    start = runes[k].at;
  }
  if (!runes.empty()) words.push_back(name.substr(start));
  return words;
}

bool Signal::isNonContractSharedFile(std::string_view path) const {
  std::string p;
  // The added slash lets a fragment that starts with "/" match the first directory of a relative
  // path.
  if (!path.starts_with('/')) p.push_back('/');
  p.append(path);
  for (const std::string& frag : v_->non_contract_paths) {
    if (p.find(frag) != std::string::npos) return true;
  }
  return false;
}

bool Signal::isConventionalComponentName(std::string_view name) const {
  for (const std::string& suffix : v_->convention_suffixes) {
    // A suffix as long as the name is left alone, as cutting it would leave no words.
    if (suffix.size() < name.size() && name.ends_with(suffix)) {
      name.remove_suffix(suffix.size());
      break;
    }
  }
  const std::vector<std::string_view> words = splitCamelCase(name);
  if (words.empty()) return false;
  for (std::string_view w : words) {
    const std::string lower = facts::ToLower(w);
    if (!v_->generic_component_names.contains(lower) && !v_->generic_type_names.contains(lower)) return false;
  }
  return true;
}

bool Signal::isDistinctiveIdentity(std::string_view identity) const {
  if (identity.empty() || v_->framework_conventions.contains(identity)) return false;
  // This exit comes after the framework test but before the length test, so "A::B" passes with
  // four bytes while a namespaced framework name is still refused.
  if (identity.find("::") != std::string_view::npos) return true;
  if (identity.size() < 5) return false;
  if (v_->generic_type_names.contains(facts::ToLower(identity))) return false;
  return !isConventionalComponentName(identity);
}

bool Signal::isUbiquitousIdentity(int64_t declaring, int64_t loaded) const {
  const vocab::Thresholds& t = v_->thresholds;
  // The share must be exceeded: at a share of one half, 4 of 8 repositories pass and 5 of 8 do
  // not.
  return loaded >= t.min_repos_for_vocab_filter &&
         static_cast<double>(declaring) > static_cast<double>(loaded) * t.max_vocab_repo_share;
}

}  // namespace tarvo::signals::sharedcode
