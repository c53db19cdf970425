/*
 * Checks the graph keys of constraint components and rules, and writes them out as props. The two
 * sides are independent: the problem functions return one text per fault, while the props
 * functions write values without asking whether they passed. Both work from the same component or
 * rule and change nothing in it. The helpers that split governed_by and judge page globs and dates
 * work on plain text and keep no state between calls.
 */
#include "internal/intent/graphlaws.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/utf8.h"
#include "internal/facts/lower.h"

namespace tarvo::intent {
namespace {

// Only the message text. The check itself asks handlesMethods(), so a method added there must be
// added here by hand, in sorted order.
constexpr std::string_view kHandlesMethodList = "ANY, DELETE, GET, HEAD, OPTIONS, PATCH, POST, PUT";
// Message text for the set in runtimeMetrics(); change both together.
constexpr std::string_view kRuntimeMetricList = "queries";
// Message text for the set in uniqueAcrossProps(); change both together.
constexpr std::string_view kUniqueAcrossPropList = "name, table";

// The characters that would make a page path a glob without bounds.
constexpr std::string_view kPageGlobSpecials = "*?[]{}";
// Leaves out '*', because the last segment may hold one star and validPageGlob counts those
// separately.
constexpr std::string_view kPageSegmentSpecials = "?[]{}";

std::string graphJoinBlanks(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// The rule's graph-law form: the first of the five keys that is set.
std::string_view graphLawForm(const ConstraintRule& r) {
  // The order of these tests is a rule: with storage_stays_home and cap_runtime both set, only the
  // first is reported as the form.
  if (!r.storage_stays_home.empty()) return "storage_stays_home";
  if (!r.cap_runtime.empty()) return "cap_runtime";
  if (!r.require_consumer.empty()) return "require_consumer";
  if (!r.unique_across.empty()) return "unique_across";
  if (!r.require_governed.empty()) return "require_governed";
  // Other forms, such as cap or forbid, give an empty view, which matches no branch in
  // graphFormProps.
  return {};
}

// The decimal value of an all-digit text, or -1.
int graphDateField(std::string_view digits) {
  // There is no overflow guard, so callers must pass short text; validCalendarDate passes at most
  // four characters. An empty text gives 0, not -1.
  int v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

std::vector<std::string> graphComponentProblems(std::string_view label, const ConstraintComponent& component) {
  std::vector<std::string> problems;
  for (const auto& method : component.handles) {
    // The look-up ignores case, but the problem quotes the method as it was written.
    if (!handlesMethods().contains(facts::ToUpper(method))) {
      problems.push_back(fmt::format("{} ({}): handles {} is not an HTTP method (allowed: {})", label, component.name,
                                     base::quote(method), kHandlesMethodList));
    }
  }
  // An absent kind passes. Only the component's own kind is read, not a kind inside where.
  if (!component.handles.empty() && !component.kind.empty() && component.kind != "symbol") {
    problems.push_back(fmt::format("{} ({}): handles selects the code behind routes, so kind must be symbol or absent, "
                                   "not {}",
                                   label, component.name, base::quote(component.kind)));
  }
  if (!component.governed_by.empty()) {
    // Only the page is judged here. The qualifier is dropped, so its content causes no problem.
    const auto page = SplitGovernedBy(component.governed_by).first;
    if (page.empty() || !validPageGlob(page)) {
      problems.push_back(fmt::format(
          "{} ({}): governed_by {} must name a page path or bounded glob, optionally followed by status:<status> or "
          "supersedes:<page>",
          label, component.name, base::quote(component.governed_by)));
    }
  }
  return problems;
}

std::vector<std::string> graphRuleProblems(std::string_view label, const ConstraintRule& rule) {
  std::vector<std::string> problems;
  const auto add = [&](std::string_view what) { problems.push_back(fmt::format("{} ({}): {}", label, rule.id, what)); };
  // When cap_runtime is set, the unique_across check below is skipped, even if that key is set
  // too. A missing metric does not hide a bad max: both are reported.
  if (!rule.cap_runtime.empty()) {
    if (!runtimeMetrics().contains(rule.metric)) {
      add(fmt::format("cap_runtime needs a metric the runtime provider measures (allowed: {})", kRuntimeMetricList));
    }
    if (rule.max <= 0) add("cap_runtime needs a positive max");
  } else if (!rule.unique_across.empty() && !uniqueAcrossProps().contains(rule.by)) {
    add(fmt::format("unique_across needs by naming the shared property (allowed: {})", kUniqueAcrossPropList));
  }
  // From here on the checks run for every form and catch helper keys whose own form is absent.
  if (!rule.metric.empty() && rule.cap_runtime.empty()) add("metric belongs to cap_runtime");
  if (!rule.by.empty() && rule.unique_across.empty()) add("by belongs to unique_across");
  // Two separate tests, so growth -1 on a forbid rule gives two problems.
  if (rule.growth != 0 && rule.cap.empty()) add("growth belongs to cap");
  if (rule.growth < 0) add("growth must not be negative");
  if (!rule.since.empty() && !validCalendarDate(rule.since)) {
    add(fmt::format("since {} must be a calendar date as YYYY-MM-DD", base::quote(rule.since)));
  }
  return problems;
}

void graphComponentProps(base::ValueMap& props, const ConstraintComponent& component) {
  if (!component.handles.empty()) {
    std::vector<std::string> methods;
    methods.reserve(component.handles.size());
    for (const auto& method : component.handles) methods.push_back(facts::ToUpper(method));
    // Sorting follows the upper-casing, so the prop does not depend on written case or order.
    // Duplicates stay: put, GET, get becomes "GET GET PUT".
    std::sort(methods.begin(), methods.end());
    props.set("handles", base::Value(graphJoinBlanks(methods)));
  }
  if (!component.governed_by.empty()) props.set("governed_by", base::Value(component.governed_by));
}

void graphFormProps(base::ValueMap& props, const ConstraintRule& rule) {
  const std::string_view form = graphLawForm(rule);
  if (form == "storage_stays_home") {
    props.set("storage_stays_home", base::Value(rule.storage_stays_home));
  } else if (form == "cap_runtime") {
    props.set("cap_runtime", base::Value(rule.cap_runtime));
    // Written even when empty or 0, so the prop set of this form has a fixed shape.
    props.set("metric", base::Value(rule.metric));
    props.set("max", base::Value(rule.max));
  } else if (form == "require_consumer") {
    props.set("require_consumer", base::Value(rule.require_consumer));
  } else if (form == "unique_across") {
    props.set("unique_across", base::Value(rule.unique_across));
    props.set("by", base::Value(rule.by));
  } else if (form == "require_governed") {
    props.set("require_governed", base::Value(rule.require_governed));
  }
  if (!rule.since.empty()) props.set("since", base::Value(rule.since));
  // A negative growth is left out here; graphRuleProblems reports it.
  if (rule.growth > 0) props.set("growth", base::Value(rule.growth));
}

std::pair<std::string, std::string> SplitGovernedBy(std::string_view value) {
  // The first field is the page and the rest are rejoined with single blanks: "a.md
  // status:accepted  x" gives "a.md" and "status:accepted x". Blank input gives two empty strings.
  const auto fields = base::split_space_fields(value);
  if (fields.empty()) return {};
  std::string qualifier;
  for (size_t i = 1; i < fields.size(); i++) {
    if (!qualifier.empty()) qualifier += ' ';
    qualifier += fields[i];
  }
  return {std::string(fields[0]), std::move(qualifier)};
}

bool validPageGlob(std::string_view glob) {
  if (glob.empty() || glob.find("***") != std::string_view::npos) return false;
  if (glob.ends_with("/**")) {
    const auto prefix = glob.substr(0, glob.size() - 3);
    if (prefix.find_first_of(kPageGlobSpecials) == std::string_view::npos) return true;
  }
  const auto slash = glob.rfind('/');
  // The directory part keeps its slash and may hold no special character. Without a slash the
  // whole glob is the segment.
  const auto dir = slash == std::string_view::npos ? std::string_view() : glob.substr(0, slash + 1);
  const auto segment = slash == std::string_view::npos ? glob : glob.substr(slash + 1);
  if (dir.find_first_of(kPageGlobSpecials) != std::string_view::npos) return false;
  // "docs/" ends here, since nothing follows its last slash.
  if (segment.empty() || segment.find_first_of(kPageSegmentSpecials) != std::string_view::npos) return false;
  return std::count(segment.begin(), segment.end(), '*') <= 1;
}

std::string joinSortedKeys(const WordSet& set) {
  std::string out;
  for (const auto& word : set) {  // a WordSet iterates in byte order
    if (!out.empty()) out += ", ";
    out += word;
  }
  return out;
}

bool validCalendarDate(std::string_view text) {
  // The length test must come first, as it makes the fixed positions below valid to read.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  const int y = graphDateField(text.substr(0, 4));
  const int m = graphDateField(text.substr(5, 2));
  const int d = graphDateField(text.substr(8, 2));
  // Signs are not digits, so "+024" yields -1. Negative fields must be gone before the casts to
  // unsigned.
  if (y < 0 || m < 0 || d < 0) return false;
  const std::chrono::year_month_day date{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                                         std::chrono::day{static_cast<unsigned>(d)}};
  // Month 13 or day 0 can be constructed; ok() is what rejects them, along with 2023-02-29.
  return date.ok();
}

}  // namespace tarvo::intent
