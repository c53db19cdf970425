/*
 * Supplies the built-in linking vocabulary, overlays a user's changes on it and writes a set out
 * as text. Default gives the starting set, and Apply edits a copy of it: words are added and
 * removed first, then the thresholds are checked and taken over. Fingerprint puts the result into
 * a fixed form, so that sets can be compared by their text. Overlay values that are not given
 * leave the base as it was.
 */
#include "internal/linkers/vocab/vocab.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "internal/base/format.h"

namespace tarvo::vocab {
namespace {

// Writes one line such as "format_extensions:.json,.xml". Without members the label and colon
// still appear, so each list keeps its place in the text.
void AppendMembers(std::string& out, std::string_view label, const auto& members) {
  out += label;
  out += ':';
  bool first = true;
  for (const std::string& m : members) {
    if (!first) out += ',';
    out += m;
    first = false;
  }
  out += '\n';
}

// Takes the entries by value because it sorts them; the set's own list keeps its order.
void AppendSortedList(std::string& out, std::string_view label, std::vector<std::string> entries) {
  std::sort(entries.begin(), entries.end());
  AppendMembers(out, label, entries);
}

}  // namespace

Set Default() {
  Set s;
  s.generic_path_segments = {"health", "healthz", "healthcheck", "status", "ping", "metrics", "ready",
                             "readyz", "live", "livez", "version", "info", "api", "graphql"};
  s.generic_type_names = {"config", "error",   "manager", "options",  "result", "base",     "impl",
                          "utils",  "util",    "common",  "exception", "context", "data",    "info",
                          "item",   "node",    "entry",   "helper",   "settings", "logger", "test",
                          "main",   "model",   "request", "response", "status", "value"};
  s.framework_conventions = {"ApplicationController", "ApplicationRecord",          "ApplicationJob",
                             "ApplicationMailer",     "ApplicationHelper",          "ApplicationCable::Connection",
                             "ApplicationCable::Channel", "Ability"};
  s.generic_component_names = {"footer", "header",  "layout",  "modal",   "card",    "button", "list",
                               "container", "wrapper", "panel", "page",    "form",    "icon",   "badge",
                               "avatar", "banner",  "dialog",  "menu",    "nav",     "sidebar", "tooltip",
                               "spinner", "overlay", "toast",  "section", "row",     "cell",   "label",
                               "title"};
  s.convention_suffixes = {"Props", "Types", "Type", "State"};
  s.non_contract_paths = {"/db/migrate/", "/spec/support/", "/__mocks__/", "/__tests__/", "/fixtures/",
                          "/factories/", "/mocks/", ".stories.", ".test.", ".spec.", "_test.", "_spec.",
                          ".gen.", ".pb.", "_pb2.", ".generated."};
  s.format_extensions = {".json", ".xml"};
  s.topic_owner_separator = ".";
  // Each integer here meets the minimum that Apply demands of an overlay, and both shares lie
  // within (0, 1].
  s.thresholds = Thresholds{
      .min_shared_segments = 2,
      .min_shared_symbols = 3,
      .max_vocab_repo_share = 0.5,
      .min_repos_for_vocab_filter = 4,
      .min_file_similarity = 0.5,
      .max_compared_file_bytes = 1048576,
      .max_facts_per_identity_repo = 3,
      .max_samples = 25,
  };
  return s;
}

// Any change to the labels, their order or the number format changes the text for an unchanged
// set. The lists are sorted on the way out, so two sets that differ only in list order give the
// same text.
std::string Set::Fingerprint() const {
  std::string out;
  // WordSet iterates in bytewise order already.
  AppendMembers(out, "generic_path_segments", generic_path_segments);
  AppendMembers(out, "generic_type_names", generic_type_names);
  AppendMembers(out, "framework_conventions", framework_conventions);
  AppendMembers(out, "generic_component_names", generic_component_names);
  AppendSortedList(out, "convention_suffixes", convention_suffixes);
  AppendSortedList(out, "non_contract_paths", non_contract_paths);
  AppendSortedList(out, "format_extensions", format_extensions);
  out += "topic_owner_separator:";
  out += topic_owner_separator;
  out += '\n';
  const Thresholds& t = thresholds;
  // Shares are written with four decimals, so 0.5 appears as 0.5000. The text ends without a line
  // break, which is why the optional parts below start with one.
  out += fmt::format(
      "thresholds:min_shared_segments={};min_shared_symbols={};min_repos_for_vocab_filter={};"
      "max_compared_file_bytes={};max_facts_per_identity_repo={};max_samples={};"
      "max_vocab_repo_share={:.4f};min_file_similarity={:.4f};",
      t.min_shared_segments, t.min_shared_symbols, t.min_repos_for_vocab_filter,
      t.max_compared_file_bytes, t.max_facts_per_identity_repo, t.max_samples,
      t.max_vocab_repo_share, t.min_file_similarity);
  // Written only when switched on; a set with the flag off has no line for it at all.
  if (match_literal_against_params) out += "\nmatch_literal_against_params:true";
  if (!service_aliases.empty()) {
    out += "\nservice_aliases:";
    // Each alias becomes "key=value;", in the iteration order of the container.
    for (const auto& [key, value] : service_aliases) {
      out += key;
      out += '=';
      out += value;
      out += ';';
    }
  }
  return out;
}

namespace {

// Removal comes last, so a word that is both added and removed ends up absent. Adding a word
// already present or removing an unknown one changes nothing.
void ApplyToSet(WordSet& set, const ListOverlay& o) {
  for (const std::string& e : o.add) set.insert(e);
  for (const std::string& e : o.remove) set.erase(e);
}

// Built-in entries that stay, in their order, then the added ones that are
// not removed; nothing is de-duplicated.
void ApplyToList(std::vector<std::string>& list, const ListOverlay& o) {
  // For {".json", ".xml"} with ".yaml" added and ".xml" removed, the result is {".json", ".yaml"}.
  // An entry both added and removed is dropped, as in ApplyToSet.
  const WordSet removed(o.remove.begin(), o.remove.end());
  std::vector<std::string> out;
  // as_const gives both pointers the same type, which the braced list needs to be deduced.
  for (const std::vector<std::string>* from : {&std::as_const(list), &o.add}) {
    for (const std::string& e : *from) {
      if (!removed.contains(e)) out.push_back(e);
    }
  }
  // Replaced only now, because the loop above still reads the old list.
  list = std::move(out);
}

// Leaves the target alone when no value is given or when it is too small; only the latter adds an
// error. With a minimum of 2, a given 1 is reported and 2 is stored.
void CheckInt(std::vector<base::Error>& errs, std::string_view key, const std::optional<int64_t>& given,
              int64_t min, int64_t& into) {
  if (!given) return;
  if (*given < min) {
    errs.emplace_back(fmt::format("linking.thresholds.{} = {}, must be >= {}", key, *given, min));
    return;
  }
  into = *given;
}

// Same contract as CheckInt, for a share: 0 is reported, while 1 is accepted.
void CheckShare(std::vector<base::Error>& errs, std::string_view key, const std::optional<double>& given,
                double& into) {
  if (!given) return;
  // Written so that NaN fails too.
  if (!(*given > 0 && *given <= 1)) {
    errs.emplace_back(
        fmt::format("linking.thresholds.{} = {}, must be within (0, 1]", key, base::format_float_v(*given)));
    return;
  }
  into = *given;
}

}  // namespace

bool ListOverlay::Empty() const { return add.empty() && remove.empty(); }

// Works on its own copy of base, so a failed overlay leaves the caller's set untouched. A null
// overlay returns the base as it is. Service aliases are not part of the merge and pass through
// from the base.
base::Result<Set> Apply(Set base, const Overlay* overlay) {
  if (overlay == nullptr) return base;
  const Overlay& o = *overlay;
  ApplyToSet(base.generic_path_segments, o.generic_path_segments);
  ApplyToSet(base.generic_type_names, o.generic_type_names);
  ApplyToSet(base.framework_conventions, o.framework_conventions);
  ApplyToSet(base.generic_component_names, o.generic_component_names);
  ApplyToList(base.convention_suffixes, o.convention_suffixes);
  ApplyToList(base.non_contract_paths, o.non_contract_paths);
  ApplyToList(base.format_extensions, o.format_extensions);
  // An empty separator counts as not given, so an overlay cannot clear the one in the base.
  if (!o.topic_owner_separator.empty()) base.topic_owner_separator = o.topic_owner_separator;
  // Tests whether a value is present, not what it is; an explicit false therefore switches off a
  // true in the base.
  if (o.match_literal_against_params) base.match_literal_against_params = *o.match_literal_against_params;

  // Errors are collected across all thresholds before anything is returned, so the user sees every
  // bad value at once, in the order of the checks below.
  std::vector<base::Error> errs;
  const ThresholdOverlay& t = o.thresholds;
  Thresholds& into = base.thresholds;
  CheckInt(errs, "min_shared_segments", t.min_shared_segments, 1, into.min_shared_segments);
  CheckInt(errs, "min_shared_symbols", t.min_shared_symbols, 1, into.min_shared_symbols);
  // The only threshold here with a minimum of 2 instead of 1.
  CheckInt(errs, "min_repos_for_vocab_filter", t.min_repos_for_vocab_filter, 2, into.min_repos_for_vocab_filter);
  CheckInt(errs, "max_compared_file_bytes", t.max_compared_file_bytes, 1, into.max_compared_file_bytes);
  CheckInt(errs, "max_facts_per_identity_repo", t.max_facts_per_identity_repo, 1,
           into.max_facts_per_identity_repo);
  CheckInt(errs, "max_samples", t.max_samples, 1, into.max_samples);
  CheckShare(errs, "max_vocab_repo_share", t.max_vocab_repo_share, into.max_vocab_repo_share);
  CheckShare(errs, "min_file_similarity", t.min_file_similarity, into.min_file_similarity);
  if (errs.empty()) return base;

  // Joined from left to right ("first; second; third"); a single message is
  // returned as it is.
  if (errs.size() == 1) return std::move(errs[0]);
  // A copy of the first message, made before that error is moved into the result as the cause. The
  // loop starts at 1 because the text already holds it.
  std::string text = errs[0].message();
  for (size_t i = 1; i < errs.size(); ++i) text += "; " + errs[i].message();
  return base::Error::with_cause(std::move(text), std::move(errs[0]));
}

}  // namespace tarvo::vocab
