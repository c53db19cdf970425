/*
 * Turns the snapshot's metadata records into JSON and back, and derives the receipt and a few
 * summaries from them. One Fields overload per record drives both directions: the Encoder walks it
 * once, writing members as it meets them, while Get walks it once for each member of a JSON
 * object, with a MemberDecoder that fills the matching field. Both recurse by type through lists,
 * maps, optionals and nested records. Facts, insights and artifacts have writers of their own and
 * are only written here.
 */
#include "internal/facts/snapshot.h"

#include <simdjson.h>

#include <algorithm>
#include <concepts>
#include <type_traits>

#include "internal/base/json_simd.h"
#include "internal/facts/fact_json.h"
#include "internal/facts/vocab.h"

namespace tarvo::facts {

namespace dom = simdjson::dom;

namespace {

// Each record lists its members once, in key order, with the rule for
// empty values; the encoder and the decoder both walk that list.
enum Rule { kAlways, kOmitEmpty };

// Drops const before comparing, so one Fields overload takes both the encoder's const record and
// the decoder's mutable one.
template <class R, class T>
concept Is = std::same_as<std::remove_const_t<R>, T>;

// The order of the v calls is the order of keys in the output; the decoder matches by key and
// accepts any order. After a key is renamed, the decoder skips the old one as unknown in documents
// already written.
template <class V, Is<FileHash> R>
void Fields(V& v, R& r) {
  v("path", r.path, kAlways);
  v("hash", r.hash, kAlways);
  v("mod_time", r.mod_time, kAlways);
}

template <class V, Is<GitInfo> R>
void Fields(V& v, R& r) {
  v("ref", r.ref, kOmitEmpty);
  v("commit", r.commit, kOmitEmpty);
  v("dirty", r.dirty, kAlways);
  v("remote", r.remote, kOmitEmpty);
}

template <class V, Is<ParseError> R>
void Fields(V& v, R& r) {
  v("extractor", r.extractor, kAlways);
  v("file", r.file, kOmitEmpty);
  v("msg", r.msg, kAlways);
}

template <class V, Is<CensusCause> R>
void Fields(V& v, R& r) {
  v("cause", r.cause, kAlways);
  v("count", r.count, kAlways);
}

template <class V, Is<ProviderCensus> R>
void Fields(V& v, R& r) {
  v("files_seen", r.files_seen, kAlways);
  v("declarations_parsed", r.declarations_parsed, kAlways);
  v("constructs_skipped", r.constructs_skipped, kAlways);
  v("skip_causes", r.skip_causes, kOmitEmpty);
}

template <class V, Is<ProviderReuse> R>
void Fields(V& v, R& r) {
  v("reused", r.reused, kAlways);
  v("computed", r.computed, kAlways);
  v("files_reused", r.files_reused, kOmitEmpty);
  v("files_computed", r.files_computed, kOmitEmpty);
  v("outside_scope", r.outside_scope, kOmitEmpty);
  v("cache", r.cache, kOmitEmpty);
  v("miss", r.miss, kOmitEmpty);
}

template <class V, Is<ProviderDifference> R>
void Fields(V& v, R& r) {
  v("cause", r.cause, kAlways);
  v("count", r.count, kAlways);
  v("examples", r.examples, kOmitEmpty);
}

template <class V, Is<TargetPair> R>
void Fields(V& v, R& r) {
  v("source", r.source, kAlways);
  v("provider", r.provider, kAlways);
  v("extractor", r.extractor, kAlways);
}

template <class V, Is<RelationOverlap> R>
void Fields(V& v, R& r) {
  v("already_resolved", r.already_resolved, kAlways);
  v("respelled", r.respelled, kAlways);
  v("conflict", r.conflict, kAlways);
  v("no_extractor_symbol", r.no_extractor_symbol, kAlways);
  v("provider_only", r.provider_only, kAlways);
  v("respellings", r.respellings, kOmitEmpty);
  v("conflicts", r.conflicts, kOmitEmpty);
}

// Only name and fact_count are sure to appear; a reader has to take any other missing key as an
// empty value.
template <class V, Is<ProviderRecord> R>
void Fields(V& v, R& r) {
  v("name", r.name, kAlways);
  v("version", r.version, kOmitEmpty);
  v("fact_count", r.fact_count, kAlways);
  v("skipped", r.skipped, kOmitEmpty);
  v("reason", r.reason, kOmitEmpty);
  v("excluded_by_ignore", r.excluded_by_ignore, kOmitEmpty);
  v("census", r.census, kOmitEmpty);
  v("reuse", r.reuse, kOmitEmpty);
  v("agreed", r.agreed, kOmitEmpty);
  v("differing", r.differing, kOmitEmpty);
  v("one_sided", r.one_sided, kOmitEmpty);
  v("differences", r.differences, kOmitEmpty);
  v("overlap", r.overlap, kOmitEmpty);
  v("commit", r.commit, kOmitEmpty);
  v("dirty", r.dirty, kOmitEmpty);
  v("commit_source", r.commit_source, kOmitEmpty);
}

template <class V, Is<CoverageSummary> R>
void Fields(V& v, R& r) {
  v("services_total", r.services_total, kAlways);
  v("coverage_gaps", r.coverage_gaps, kAlways);
  v("unresolved_edges", r.unresolved_edges, kAlways);
  v("external_edges", r.external_edges, kOmitEmpty);
  v("extractors_reporting", r.extractors_reporting, kOmitEmpty);
  v("extraction_unresolved", r.extraction_unresolved, kOmitEmpty);
}

// The total and the four parts that Sums adds up are kAlways, so a reader can redo the sum without
// guessing at missing keys.
template <class V, Is<FileCensus> R>
void Fields(V& v, R& r) {
  v("files_walked", r.files_walked, kAlways);
  v("parsed", r.parsed, kAlways);
  v("excluded_by_ignore", r.excluded_by_ignore, kAlways);
  v("excluded_by_kind", r.excluded_by_kind, kAlways);
  v("excluded_kinds", r.excluded_kinds, kOmitEmpty);
  v("skipped_with_cause", r.skipped_with_cause, kAlways);
  v("top_skip_causes", r.top_skip_causes, kOmitEmpty);
}

template <class V, Is<ProviderSkip> R>
void Fields(V& v, R& r) {
  v("name", r.name, kAlways);
  v("reason", r.reason, kOmitEmpty);
  v("causes", r.causes, kOmitEmpty);
}

template <class V, Is<UnseenCensus> R>
void Fields(V& v, R& r) {
  v("files_excluded_by_ignore", r.files_excluded_by_ignore, kAlways);
  v("dirs_excluded_by_ignore", r.dirs_excluded_by_ignore, kAlways);
  v("provider_skips", r.provider_skips, kOmitEmpty);
  v("outside_graph", r.outside_graph, kOmitEmpty);
  v("outside_graph_prefixes", r.outside_graph_prefixes, kOmitEmpty);
  v("dead_exemptions", r.dead_exemptions, kAlways);
  v("dynamic_feature_classes", r.dynamic_feature_classes, kAlways);
}

template <class V, Is<SnapshotMeta> R>
void Fields(V& v, R& r) {
  v("repo_path", r.repo_path, kAlways);
  v("repo_label", r.repo_label, kOmitEmpty);
  v("generated_at", r.generated_at, kAlways);
  v("duration", r.duration, kAlways);
  v("extractors", r.extractors, kAlways);
  v("explainers", r.explainers, kAlways);
  // May hold no list at all, in which case kAlways writes null and keeps the key.
  v("renderers", r.renderers, kAlways);
  v("file_hashes", r.file_hashes, kOmitEmpty);
  v("fact_count", r.fact_count, kAlways);
  v("insight_count", r.insight_count, kAlways);
  v("providers", r.providers, kOmitEmpty);
  v("tarvo_version", r.tarvo_version, kOmitEmpty);
  v("snapshot_id", r.snapshot_id, kOmitEmpty);
  v("git", r.git, kOmitEmpty);
  v("config_hash", r.config_hash, kOmitEmpty);
  v("extractor_version", r.extractor_version, kOmitEmpty);
  v("files_seen", r.files_seen, kOmitEmpty);
  v("files_parsed", r.files_parsed, kOmitEmpty);
  v("source_bytes", r.source_bytes, kOmitEmpty);
  v("files_skipped", r.files_skipped, kOmitEmpty);
  v("dirs_skipped", r.dirs_skipped, kOmitEmpty);
  v("skipped_sample", r.skipped_sample, kOmitEmpty);
  v("ignore_glob_hash", r.ignore_glob_hash, kOmitEmpty);
  v("shadowed_extractors", r.shadowed_extractors, kOmitEmpty);
  v("parse_errors", r.parse_errors, kOmitEmpty);
  v("parse_error_sample", r.parse_error_sample, kOmitEmpty);
  v("heuristic_insights", r.heuristic_insights, kOmitEmpty);
  v("coverage", r.coverage, kOmitEmpty);
  v("census", r.census, kOmitEmpty);
  v("output_hashes", r.output_hashes, kOmitEmpty);
  v("unseen", r.unseen, kOmitEmpty);
}

// Members such as files_skipped and parse_errors, which SnapshotMeta drops when empty, are kAlways
// here, so the receipt states them outright.
template <class V, Is<ReceiptQuality> R>
void Fields(V& v, R& r) {
  v("files_seen", r.files_seen, kAlways);
  v("files_parsed", r.files_parsed, kAlways);
  v("files_skipped", r.files_skipped, kAlways);
  v("dirs_skipped", r.dirs_skipped, kAlways);
  v("skipped_sample", r.skipped_sample, kOmitEmpty);
  v("parse_errors", r.parse_errors, kAlways);
  v("parse_error_sample", r.parse_error_sample, kOmitEmpty);
  v("heuristic_insights", r.heuristic_insights, kAlways);
  v("coverage", r.coverage, kOmitEmpty);
  v("census", r.census, kOmitEmpty);
}

template <class V, Is<Receipt> R>
void Fields(V& v, R& r) {
  v("snapshot_id", r.snapshot_id, kAlways);
  v("format_version", r.format_version, kAlways);
  v("tarvo_version", r.tarvo_version, kAlways);
  v("extractor_version", r.extractor_version, kOmitEmpty);
  v("generated_at", r.generated_at, kAlways);
  v("duration", r.duration, kAlways);
  v("repo_path", r.repo_path, kAlways);
  v("git", r.git, kOmitEmpty);
  v("extractors", r.extractors, kAlways);
  v("explainers", r.explainers, kAlways);
  v("renderers", r.renderers, kOmitEmpty);
  v("providers", r.providers, kOmitEmpty);
  v("config_hash", r.config_hash, kOmitEmpty);
  v("ignore_glob_hash", r.ignore_glob_hash, kOmitEmpty);
  v("output_hashes", r.output_hashes, kOmitEmpty);
  v("fact_count", r.fact_count, kAlways);
  v("insight_count", r.insight_count, kAlways);
  v("quality", r.quality, kAlways);
}

template <class V, Is<GraphRepoEntry> R>
void Fields(V& v, R& r) {
  v("label", r.label, kAlways);
  v("path", r.path, kAlways);
  v("git", r.git, kOmitEmpty);
  v("added_at", r.added_at, kAlways);
  v("in_graph_for", r.in_graph_for, kAlways);
  v("fact_count", r.fact_count, kAlways);
  v("commit_changed_at", r.commit_changed_at, kOmitEmpty);
  v("source_bytes", r.source_bytes, kOmitEmpty);
}

template <class V, Is<GraphWriter> R>
void Fields(V& v, R& r) {
  v("pid", r.pid, kAlways);
  v("client_pid", r.client_pid, kOmitEmpty);
}

template <class V, Is<GraphReceipt> R>
void Fields(V& v, R& r) {
  v("generated_at", r.generated_at, kAlways);
  v("tarvo_version", r.tarvo_version, kAlways);
  v("snapshot_id", r.snapshot_id, kAlways);
  v("fact_count", r.fact_count, kAlways);
  v("insight_count", r.insight_count, kAlways);
  v("service_count", r.service_count, kAlways);
  v("cross_repo_edge_count", r.cross_repo_edge_count, kAlways);
  v("coverage", r.coverage, kOmitEmpty);
  v("repos", r.repos, kAlways);
  v("writer", r.writer, kOmitEmpty);
}

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
// Only std::map with std::string keys counts as a map; one with another key type would be taken
// for a record and fail to compile for want of a Fields overload.
template <class T>
struct IsMap : std::false_type {};
template <class T>
struct IsMap<std::map<std::string, T>> : std::true_type {};

// Writes values through w, which it borrows and which must outlive it. For a record, Put hands the
// encoder itself to Fields; that calls operator() for each member, which leads back to Put.
struct Encoder {
  base::JsonWriter& w;

  // Decides what kOmitEmpty leaves out. An optional that holds 0 or an empty list still counts as
  // filled, and a plain record is never empty, so a nested record must be optional to be left out.
  template <class T>
  static bool Empty(const T& x) {
    if constexpr (std::same_as<T, std::string> || IsVector<T>::value || IsMap<T>::value) {
      return x.empty();
    } else if constexpr (std::same_as<T, int64_t> || std::same_as<T, bool>) {
      return !x;
    } else if constexpr (IsOptional<T>::value) {
      return !x.has_value();
    } else {
      return false;
    }
  }

  template <class T>
  void Put(const T& x) {
    if constexpr (std::same_as<T, std::string>) {
      w.string(x);
    } else if constexpr (std::same_as<T, int64_t>) {
      w.integer(x);
    } else if constexpr (std::same_as<T, bool>) {
      w.boolean(x);
    } else if constexpr (IsVector<T>::value) {
      w.begin_array();
      for (const auto& e : x) Put(e);
      w.end_array();
    } else if constexpr (IsOptional<T>::value) {
      if (x) {
        Put(*x);
      } else {
        w.null();
      }
    } else if constexpr (IsMap<T>::value) {
      w.begin_object();
      // std::map iterates in key order, so equal maps give equal text.
      for (const auto& [k, e] : x) {
        w.key(k);
        Put(e);
      }
      w.end_object();
    } else {
      w.begin_object();
      Fields(*this, x);
      w.end_object();
    }
  }

  template <class T>
  void operator()(std::string_view key, const T& x, Rule rule) {
    // The check comes before w.key, because a key once written needs a value.
    if (rule == kOmitEmpty && Empty(x)) return;
    w.key(key);
    Put(x);
  }
};


// Declared ahead because the two call each other: MemberDecoder decodes its value with Get, and
// Get builds a MemberDecoder for each member of a record.
template <class T>
base::Status Get(const dom::element& e, std::string_view field, T& out);

// Fills the member of a record that one object member names.
struct MemberDecoder {
  std::string_view key;
  dom::element value;
  // Stays at success when no field has this key, which is how unknown keys are ignored.
  base::Status status;
  bool done = false;

  template <class T>
  void operator()(std::string_view k, T& field, Rule) {
    // Fields calls this for the whole list; the comparison picks the field, and done turns the
    // remaining calls into no-ops. The rule plays no part: an omitted key never comes up, so its
    // field keeps what it held.
    if (done || k != key) return;
    done = true;
    status = Get(value, k, field);
  }
};

// Decodes e by the type of out and returns the first failure, which may leave out half filled;
// Parse then discards the whole record. Elements of a list or map are decoded under the field name
// of their container.
template <class T>
base::Status Get(const dom::element& e, std::string_view field, T& out) {
  if constexpr (std::same_as<T, std::string> || std::same_as<T, int64_t> || std::same_as<T, bool>) {
    return base::decode_field(e, field, out);
  } else if constexpr (IsVector<T>::value) {
    out.clear();
    if (e.is_null()) return {};
    dom::array a;
    if (e.get(a)) return base::json_type_error(e, field, "array");
    out.reserve(a.size());
    for (dom::element x : a) {
      if (base::Status st = Get(x, field, out.emplace_back()); !st) return st;
    }
    return {};
  } else if constexpr (IsOptional<T>::value) {
    // Only an optional keeps null apart from an empty value: null unsets it, while [] gives an
    // optional holding an empty list. Put writes the same two forms, so the difference survives a
    // round trip.
    if (e.is_null()) {
      out.reset();
      return {};
    }
    return Get(e, field, out.emplace());
  } else if constexpr (IsMap<T>::value) {
    out.clear();
    if (e.is_null()) return {};
    dom::object o;
    if (e.get(o)) return base::json_type_error(e, field, "object");
    for (auto [k, x] : o) {
      // A repeated key reaches the same map entry again: a list is replaced, but a record keeps
      // the members that the second object does not name.
      if (base::Status st = Get(x, field, out[std::string(k)]); !st) return st;
    }
    return {};
  } else {
    // Unlike lists and maps, a record is not reset: null leaves it untouched, and so does a
    // missing key for its member, so defaults come from the caller's fresh record.
    if (e.is_null()) return {};
    dom::object o;
    if (e.get(o)) return base::json_type_error(e, field, "object");
    for (auto [k, x] : o) {
      // Each JSON member gets its own decoder and its own walk. For a GraphWriter with both keys,
      // the decoder for client_pid passes over pid, then fills client_pid.
      MemberDecoder d{k, x, {}};
      Fields(d, out);
      if (!d.status) return d.status;
    }
    return {};
  }
}

template <class R>
base::Result<R> Parse(std::string_view json) {
  // Declared before doc so that it outlives it: simdjson's DOM elements point into memory held by
  // their parser.
  base::JsonDocParser parser;
  auto doc = parser.parse(json);
  if (!doc.ok()) return doc.error();
  // Get would accept null here and leave a default record, so anything but an object is turned
  // down first.
  if (!doc->is_object()) return base::Error("json: cannot unmarshal " + base::json_describe(*doc) + " into an object");
  R r;
  if (base::Status st = Get(*doc, "", r); !st) return st.error();
  return r;
}

template <class R>
void Write(base::JsonWriter& w, const R& r) {
  Encoder{w}.Put(r);
}

}  // namespace

// True when the four outcomes account for the walked files, as 80 + 12 + 5 + 3 does for 100.
bool FileCensus::Sums() const {
  return parsed + excluded_by_ignore + excluded_by_kind + skipped_with_cause == files_walked;
}

std::string SnapshotMeta::Label() const {
  return repo_label.empty() ? RepoDirName(repo_path) : repo_label;
}

// Copies member by member, so a member added to both records must be added here too. Some, such as
// file_hashes, source_bytes and unseen, are not carried over. The return type is written
// facts::Receipt because inside the class Receipt names this method.
facts::Receipt SnapshotMeta::Receipt() const {
  facts::Receipt r;
  r.snapshot_id = snapshot_id;
  r.format_version = 1;
  r.tarvo_version = tarvo_version;
  r.extractor_version = extractor_version;
  r.generated_at = generated_at;
  r.duration = duration;
  r.repo_path = repo_path;
  r.git = git;
  r.extractors = extractors;
  r.explainers = explainers;
  if (renderers) r.renderers = *renderers;
  r.providers = providers;
  r.config_hash = config_hash;
  r.ignore_glob_hash = ignore_glob_hash;
  r.output_hashes = output_hashes;
  r.fact_count = fact_count;
  r.insight_count = insight_count;
  r.quality.files_seen = files_seen;
  r.quality.files_parsed = files_parsed;
  r.quality.files_skipped = files_skipped;
  r.quality.dirs_skipped = dirs_skipped;
  r.quality.skipped_sample = skipped_sample;
  r.quality.parse_errors = parse_errors;
  r.quality.parse_error_sample = parse_error_sample;
  r.quality.heuristic_insights = heuristic_insights;
  r.quality.coverage = coverage;
  r.quality.census = census;
  return r;
}

// Joins the first n labels and counts the rest: five repos with n = 3 give "a, b, c and 2 more".
// Absent or empty repos give an empty string.
std::string GraphReceipt::RepoLabels(size_t n) const {
  std::string out;
  const size_t total = repos ? repos->size() : 0;
  for (size_t i = 0; i < total && i < n; ++i) {
    if (i > 0) out.append(", ");
    out.append((*repos)[i].label);
  }
  // The test also guards total - n, which is unsigned and would wrap if n were larger.
  if (total > n) out.append(" and ").append(std::to_string(total - n)).append(" more");
  return out;
}

// Collects the names of providers not marked skipped. Sorting makes the result independent of
// record order; repeated names stay. When no name is left the result is nullopt, not an empty
// list.
NullableStringList RanProviders(const std::vector<ProviderRecord>& providers) {
  StringList names;
  for (const ProviderRecord& p : providers) {
    if (!p.skipped) names.push_back(p.name);
  }
  if (names.empty()) return std::nullopt;
  std::sort(names.begin(), names.end());
  return names;
}

// The templates above are local to this file, so other code writes records through these
// overloads. A new record needs its Fields list before an overload here can compile.
void WriteJSON(base::JsonWriter& w, const FileHash& r) { Write(w, r); }
void WriteJSON(base::JsonWriter& w, const GitInfo& r) { Write(w, r); }
void WriteJSON(base::JsonWriter& w, const ParseError& r) { Write(w, r); }
void WriteJSON(base::JsonWriter& w, const CensusCause& r) { Write(w, r); }
void WriteJSON(base::JsonWriter& w, const ProviderCensus& r) { Write(w, r); }
void WriteJSON(base::JsonWriter& w, const ProviderReuse& r) { Write(w, r); }
void WriteJSON(base::JsonWriter& w, const ProviderDifference& r) { Write(w, r); }
void WriteJSON(base::JsonWriter& w, const TargetPair& r) { Write(w, r); }
void WriteJSON(base::JsonWriter& w, const RelationOverlap& r) { Write(w, r); }
void WriteJSON(base::JsonWriter& w, const ProviderRecord& r) { Write(w, r); }
void WriteJSON(base::JsonWriter& w, const CoverageSummary& r) { Write(w, r); }
void WriteJSON(base::JsonWriter& w, const FileCensus& r) { Write(w, r); }
void WriteJSON(base::JsonWriter& w, const ProviderSkip& r) { Write(w, r); }
void WriteJSON(base::JsonWriter& w, const UnseenCensus& r) { Write(w, r); }
void WriteJSON(base::JsonWriter& w, const SnapshotMeta& r) { Write(w, r); }
void WriteJSON(base::JsonWriter& w, const ReceiptQuality& r) { Write(w, r); }
void WriteJSON(base::JsonWriter& w, const Receipt& r) { Write(w, r); }
void WriteJSON(base::JsonWriter& w, const GraphRepoEntry& r) { Write(w, r); }
void WriteJSON(base::JsonWriter& w, const GraphWriter& r) { Write(w, r); }
void WriteJSON(base::JsonWriter& w, const GraphReceipt& r) { Write(w, r); }

// Writes four keys in a fixed order: meta, facts, insights, artifacts. Snapshot has no Fields
// list, so Get cannot decode one as a whole.
void WriteJSON(base::JsonWriter& w, const Snapshot& r) {
  w.begin_object();
  w.key("meta");
  WriteJSON(w, r.meta);
  auto list = [&w](std::string_view key, const auto& items, auto write_one) {
    w.key(key);
    // An absent list gives null and an empty one [], so readers can tell them apart; the key
    // appears either way.
    if (!items) {
      w.null();
      return;
    }
    w.begin_array();
    for (const auto& item : *items) write_one(w, item);
    w.end_array();
  };
  list("facts", r.facts, [](base::JsonWriter& w, const Fact& f) { WriteFact(w, f); });
  list("insights", r.insights, [](base::JsonWriter& w, const Insight& in) { WriteInsight(w, in); });
  list("artifacts", r.artifacts, [](base::JsonWriter& w, const Artifact& a) { WriteArtifact(w, a); });
  w.end_object();
}

// Expects the text of the meta object itself. A whole snapshot would parse to a default record,
// because its four top-level keys match no member and are skipped.
base::Result<SnapshotMeta> ParseSnapshotMeta(std::string_view json) { return Parse<SnapshotMeta>(json); }
base::Result<Receipt> ParseReceipt(std::string_view json) { return Parse<Receipt>(json); }
base::Result<GraphReceipt> ParseGraphReceipt(std::string_view json) { return Parse<GraphReceipt>(json); }

}  // namespace tarvo::facts
