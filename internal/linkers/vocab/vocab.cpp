#include "internal/linkers/vocab/vocab.h"

#include <algorithm>

#include <fmt/format.h>

namespace tarvo::vocab {
namespace {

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

void AppendSortedList(std::string& out, std::string_view label, std::vector<std::string> entries) {
  std::sort(entries.begin(), entries.end());
  AppendMembers(out, label, entries);
}

}  // namespace

Set Default() { return Set{}; }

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
  out += fmt::format(
      "thresholds:min_shared_segments={};min_shared_symbols={};min_repos_for_vocab_filter={};"
      "max_compared_file_bytes={};max_facts_per_identity_repo={};max_samples={};"
      "max_vocab_repo_share={:.4f};min_file_similarity={:.4f};",
      t.min_shared_segments, t.min_shared_symbols, t.min_repos_for_vocab_filter,
      t.max_compared_file_bytes, t.max_facts_per_identity_repo, t.max_samples,
      t.max_vocab_repo_share, t.min_file_similarity);
  if (match_literal_against_params) out += "\nmatch_literal_against_params:true";
  if (!service_aliases.empty()) {
    out += "\nservice_aliases:";
    for (const auto& [key, value] : service_aliases) {
      out += key;
      out += '=';
      out += value;
      out += ';';
    }
  }
  return out;
}

base::Result<Set> Apply(Set base, const Overlay*) { return base; }

}  // namespace tarvo::vocab
