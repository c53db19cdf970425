/*
 * Reads fact properties leniently and builds single-evidence insights. The views handed back by
 * propTexts and unprefixedFile borrow their text, so the fact must outlive them.
 */
#include "internal/explainers/intentcheck/support.h"

#include <utility>

namespace tarvo::explainers::intentcheck {

std::vector<std::string_view> propTexts(const facts::Fact& f, std::string_view key) {
  std::vector<std::string_view> out;
  const base::Value* v = f.Prop(key);
  if (v == nullptr) return out;
  if (const base::StringList* texts = v->as_string_list()) {
    out.reserve(texts->size());
    for (const base::Str& s : *texts) out.push_back(s.view());
  } else if (const base::ValueList* values = v->as_list()) {
    for (const base::Value& e : *values) {
      // Members that are not strings are skipped, so the result can be shorter than the list.
      if (const base::Str* s = e.as_string()) out.push_back(s->view());
    }
  }
  return out;
}

std::string_view unprefixedFile(const facts::Fact& f) {
  const std::string_view file = f.file.view();
  const std::string_view repo = f.repo.view();
  // The slash test stops a mere name prefix from being cut: with repo "api", "api/x.go" gives
  // "x.go" but "api2/x.go" stays whole. The size test comes first and keeps the index in range.
  if (!repo.empty() && file.size() > repo.size() && file.starts_with(repo) && file[repo.size()] == '/') {
    return file.substr(repo.size() + 1);
  }
  return file;
}

facts::Insight factInsight(std::string title, std::string description, double confidence,
                           std::string_view fact, std::string detail, std::vector<std::string> actions) {
  facts::Insight in;
  in.title = std::move(title);
  in.description = std::move(description);
  in.confidence = confidence;
  facts::Evidence e;
  e.fact = fact;
  e.detail = detail;
  in.evidence.emplace().push_back(std::move(e));
  in.actions = std::move(actions);
  return in;
}

}  // namespace tarvo::explainers::intentcheck
