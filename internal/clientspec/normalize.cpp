/*
 * Rewrites a spec list into the canonical spelling that validation and fingerprints compare
 * against. It reports nothing: a value it does not recognise is passed on for Validate to judge.
 */
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "internal/base/utf8.h"
#include "internal/clientspec/spec.h"
#include "internal/clientspec/text.h"

namespace tarvo::clientspec {
namespace {

// The keys are lower case because the lookup happens after lowering.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kLanguageAliases{{
    {"ts", "typescript"},
    {"tsx", "typescript"},
    {"js", "typescript"},
    {"jsx", "typescript"},
    {"javascript", "typescript"},
    {"node", "typescript"},
    {"golang", "go"},
    {"c#", "dotnet"},
    {"csharp", "dotnet"},
    {"c++", "cpp"},
}};

// " TSX " becomes "tsx" and then "typescript"; a name without an alias, such as "cobol", comes
// back trimmed and lowered.
std::string CanonicalLanguage(std::string_view written) {
  std::string lang = base::ascii_lower(base::trim_ascii_space(written));
  for (const auto& [alias, name] : kLanguageAliases) {
    if (lang == alias) return std::string(name);
  }
  return lang;
}

}  // namespace

void Normalize(SpecList& specs) {
  for (Spec& spec : specs) {
    spec.name = TrimSpace(spec.name);
    spec.language = CanonicalLanguage(spec.language);
    for (std::string& type : spec.receiver_types) type = TrimSpace(type);
    for (Method& m : spec.methods) {
      m.name = TrimSpace(m.name);
      m.verb_option = TrimSpace(m.verb_option);
      m.default_verb = base::ascii_upper(base::trim_ascii_space(m.default_verb));
      // This must follow the trimming above, so that a verb option of blanks alone also counts as
      // unnamed.
      if (m.options_arg && m.verb_option.empty()) m.verb_option = "method";
    }
  }
}

}  // namespace tarvo::clientspec
