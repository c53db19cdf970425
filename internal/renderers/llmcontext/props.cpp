// The prop readers the section builders share.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/renderers/llmcontext/sections.h"

namespace tarvo::llmcontext {

std::string_view propStr(const facts::Fact& f, std::string_view key) { return f.PropString(key).view(); }

std::optional<int64_t> numberAsInt(const base::Value& v) {
  if (const int64_t* i = v.as_int()) return *i;
  if (const double* d = v.as_float()) {
    // A float past the integers (or NaN) is no number to count with.
    if (!(*d > -9223372036854775808.0 && *d < 9223372036854775808.0)) return std::nullopt;
    // The cast drops the fraction, so 0.9 becomes 0. The check above must come first, because
    // converting a float that does not fit is undefined behaviour.
    return static_cast<int64_t>(*d);
  }
  return std::nullopt;
}

// A prop that is no number and a stored 0 both read as 0, so callers cannot tell them apart.
int64_t propInt(const facts::Fact& f, std::string_view key) { return numberAsInt(f.PropAny(key)).value_or(0); }

// The views own no text, so the fact has to outlive them.
std::vector<std::string_view> propStrSlice(const facts::Fact& f, std::string_view key) {
  std::vector<std::string_view> out;
  const base::Value& v = f.PropAny(key);
  if (const base::StringList* texts = v.as_string_list()) {
    for (const base::Str& s : *texts) out.push_back(s.view());
  } else if (const base::ValueList* values = v.as_list()) {
    for (const base::Value& e : *values) {
      // Elements of other types are skipped: "http", 1.0, "imports" gives two texts.
      if (const base::Str* s = e.as_string()) out.push_back(s->view());
    }
  }
  return out;
}

std::string joinTexts(const std::vector<std::string_view>& texts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += sep;
    out += texts[i];
  }
  return out;
}

}  // namespace tarvo::llmcontext
