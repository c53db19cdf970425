/*
 * Serialises specifications and aliases into byte strings that do not depend on the order in which
 * they were written. Specs in unread languages are dropped first, then specs, receiver types and
 * methods are sorted, and the fields are joined by NUL with a newline closing each record. The
 * input is left untouched, since sorting works on pointers or on a copy.
 */
#include <algorithm>
#include <string>

#include "internal/clientspec/spec.h"

namespace tarvo::clientspec {
namespace {

// Position 0 gives "0" and an absent one "-", so the two never share a form.
void AppendPosition(std::string& out, const std::optional<int64_t>& pos) {
  out += pos ? std::to_string(*pos) : std::string("-");
}

}  // namespace

// The exact bytes enter extractor cache keys and the configuration hash:
// changing the form invalidates caches and changes snapshot ids.
std::string Fingerprint(const SpecList& specs) {
  // The pointers refer into specs, so they are valid only while the caller's list is alive and
  // unchanged.
  std::vector<const Spec*> read;
  for (const Spec& spec : specs) {
    if (!IsUnreadLanguage(spec.language)) read.push_back(&spec);
  }
  // Specs of equal name keep their list order, which makes the result repeatable even for a list
  // that Validate would refuse.
  std::stable_sort(read.begin(), read.end(),
                   [](const Spec* a, const Spec* b) { return a->name < b->name; });
  std::string out;
  for (const Spec* spec : read) {
    std::vector<std::string> types = spec->receiver_types;
    std::sort(types.begin(), types.end());
    out += "spec:";
    out += spec->name;
    out += '\0';
    out += spec->language;
    out += '\0';
    for (size_t i = 0; i < types.size(); ++i) {
      if (i > 0) out += ',';
      out += types[i];
    }
    out += '\n';
    std::vector<const Method*> methods;
    for (const Method& m : spec->methods) methods.push_back(&m);
    std::stable_sort(methods.begin(), methods.end(),
                     [](const Method* a, const Method* b) { return a->name < b->name; });
    for (const Method* m : methods) {
      out += "method:";
      out += m->name;
      out += '\0';
      AppendPosition(out, m->path_arg);
      out += '\0';
      AppendPosition(out, m->service_arg);
      out += '\0';
      AppendPosition(out, m->options_arg);
      out += '\0';
      out += m->verb_option;
      out += '\0';
      out += m->default_verb;
      out += '\n';
    }
  }
  return out;
}

std::string AliasFingerprint(const AliasMap& aliases) {
  std::string out;
  for (const auto& [key, value] : aliases) {  // std::map: bytewise key order
    out += key;
    out += '\0';
    out += value;
    out += '\n';
  }
  return out;
}

}  // namespace tarvo::clientspec
