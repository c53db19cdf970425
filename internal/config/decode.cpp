#include "internal/config/decode.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <yaml-cpp/yaml.h>

#include "internal/intent/decode_node.h"
#include "internal/yamlnode/reader.h"

namespace tarvo::config {
namespace {

using yamlnode::Fail;
using yamlnode::Key;

// The configuration's records, each a table of its keys. A null value keeps
// a text, a number or a block as it is, and clears a list, a map or an
// optional value.
class ConfigDecoder : public yamlnode::Decoder<ConfigDecoder> {
 public:
  using Decoder::Decoder;
  using Decoder::Read;

  void Read(const YAML::Node& n, const Key& key, OutputConfig& out);
  void Read(const YAML::Node& n, const Key& key, DashboardConfig& out);
  void Read(const YAML::Node& n, const Key& key, HistoryConfig& out);
  void Read(const YAML::Node& n, const Key& key, providerspec::Spec& out);
  void Read(const YAML::Node& n, const Key& key, clientspec::Spec& out);
  void Read(const YAML::Node& n, const Key& key, clientspec::Method& out);
  void Read(const YAML::Node& n, const Key& key, vocab::ListOverlay& out);
  void Read(const YAML::Node& n, const Key& key, vocab::ThresholdOverlay& out);
  void Read(const YAML::Node& n, const Key& key, std::optional<vocab::Overlay>& out);
  void Read(const YAML::Node& n, const Key& key, std::optional<intent::Declaration>& out);
  void ReadConfig(const YAML::Node& root, Config& c);
};

void ConfigDecoder::Read(const YAML::Node& n, const Key& key, OutputConfig& out) {
  ReadFields(n, key, {F("dir", out.dir), F("max_context_tokens", out.max_context_tokens)});
}

void ConfigDecoder::Read(const YAML::Node& n, const Key& key, DashboardConfig& out) {
  ReadFields(n, key, {F("port", out.port)});
}

void ConfigDecoder::Read(const YAML::Node& n, const Key& key, HistoryConfig& out) {
  ReadFields(n, key,
             {F("enabled", out.enabled), F("dir", out.dir), F("shared_dir", out.shared_dir),
              F("working_keep", out.working_keep), F("revision_keep", out.revision_keep), F("blobs", out.blobs),
              F("blob_keep", out.blob_keep)});
}

void ConfigDecoder::Read(const YAML::Node& n, const Key& key, providerspec::Spec& out) {
  ReadFields(n, key,
             {F("name", out.name), F("command", out.command), F("expected_version", out.expected_version),
              F("files", out.files), F("extensions", out.extensions)});
}

void ConfigDecoder::Read(const YAML::Node& n, const Key& key, clientspec::Spec& out) {
  ReadFields(n, key,
             {F("name", out.name), F("language", out.language), F("receiver_types", out.receiver_types),
              F("methods", out.methods)});
}

void ConfigDecoder::Read(const YAML::Node& n, const Key& key, clientspec::Method& out) {
  ReadFields(n, key,
             {F("name", out.name), F("path_arg", out.path_arg), F("service_arg", out.service_arg),
              F("options_arg", out.options_arg), F("verb_option", out.verb_option),
              F("default_verb", out.default_verb)});
}

void ConfigDecoder::Read(const YAML::Node& n, const Key& key, vocab::ListOverlay& out) {
  ReadFields(n, key, {F("add", out.add), F("remove", out.remove)});
}

void ConfigDecoder::Read(const YAML::Node& n, const Key& key, vocab::ThresholdOverlay& out) {
  ReadFields(n, key,
             {F("min_shared_segments", out.min_shared_segments), F("min_shared_symbols", out.min_shared_symbols),
              F("max_vocab_repo_share", out.max_vocab_repo_share),
              F("min_repos_for_vocab_filter", out.min_repos_for_vocab_filter),
              F("min_file_similarity", out.min_file_similarity),
              F("max_compared_file_bytes", out.max_compared_file_bytes),
              F("max_facts_per_identity_repo", out.max_facts_per_identity_repo), F("max_samples", out.max_samples)});
}

void ConfigDecoder::Read(const YAML::Node& n, const Key& key, std::optional<vocab::Overlay>& out) {
  if (n.IsNull()) {
    out.reset();
    return;
  }
  vocab::Overlay o;
  ReadFields(n, key,
             {F("generic_path_segments", o.generic_path_segments), F("generic_type_names", o.generic_type_names),
              F("framework_conventions", o.framework_conventions),
              F("generic_component_names", o.generic_component_names),
              F("convention_suffixes", o.convention_suffixes), F("non_contract_paths", o.non_contract_paths),
              F("format_extensions", o.format_extensions), F("topic_owner_separator", o.topic_owner_separator),
              F("match_literal_against_params", o.match_literal_against_params), F("thresholds", o.thresholds)});
  out = std::move(o);
}

// An entry replacing a repository's declaration; it is read by the intent
// reader over this document's walk, so its values count against the same
// bounds.
void ConfigDecoder::Read(const YAML::Node& n, const Key& key, std::optional<intent::Declaration>& out) {
  if (n.IsNull()) {
    out.reset();
    return;
  }
  intent::Declaration d;
  intent::ReadDeclaration(reader(), n, key, d);
  out = std::move(d);
}

void ConfigDecoder::ReadConfig(const YAML::Node& root, Config& c) {
  if (root.IsNull()) return;  // an empty file, or one holding only comments
  const Key top;
  if (!root.IsMap()) Fail(root, top, "expected a map of settings, got " + yamlnode::Describe(root));
  const Field extractors{"extractors", &c, [](ConfigDecoder& d, const YAML::Node& v, const Key& at, void* t) {
                           Config& config = *static_cast<Config*>(t);
                           d.Read(v, at, config.extractors);
                           config.extractors_explicit = v.IsSequence();
                         }};
  ReadFields(root, top,
             {F("repo", c.repo), F("repos", c.repos), F("intent", c.intent), F("ignore", c.ignore),
              F("test_globs", c.test_globs), extractors, F("explainers", c.explainers),
              F("renderers", c.renderers), F("output", c.output), F("providers", c.providers),
              F("linking", c.linking), F("clients", c.clients), F("service_aliases", c.service_aliases),
              F("dashboard", c.dashboard), F("history", c.history), F("incremental", c.incremental)});
}

}  // namespace

base::Status DecodeYaml(std::string_view text, Config& config) {
  return yamlnode::Decode(text, [&config](yamlnode::Reader& reader, const YAML::Node& root) {
    ConfigDecoder(reader).ReadConfig(root, config);
  });
}

}  // namespace tarvo::config
