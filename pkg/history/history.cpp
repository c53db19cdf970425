/*
 * Converts revision records to and from JSON, and derives the epoch digest and the short texts
 * shown for a revision. Reading goes from DecodeEntry through DecodeEntryMember, which picks a
 * nested decoder by key; writing goes through the two WriteJSON overloads, which emit keys in a
 * fixed order. The two directions share no key table, so a key renamed on one side only is skipped
 * on reading without an error and its field keeps its default. Nothing is kept between calls: the
 * functions work on their arguments alone.
 */
#include "pkg/history/history.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <algorithm>

#include "internal/base/json_simd.h"
#include "internal/base/json_writer.h"
#include "internal/base/sha256.h"
#include "pkg/history/entry_decode.h"

namespace tarvo::history {

namespace {

constexpr std::string_view kEntryIDPrefix = "sha256:";
constexpr size_t kEntryShortIDLength = 7;
constexpr size_t kEntryEpochLength = 12;

// "+a/-r", "+a", "-r" or "" for a pair of added and removed counts.
std::string HeadlineSignedPair(int64_t added, int64_t removed) {
  // Counts of zero or less count as absent, so a caller can test the result for emptiness to drop
  // the whole part.
  if (added > 0 && removed > 0) return fmt::format("+{}/-{}", added, removed);
  if (added > 0) return fmt::format("+{}", added);
  if (removed > 0) return fmt::format("-{}", removed);
  return {};
}

// Feeds each name of a plug-in list, sorted as a copy, then the list's end mark.
void EpochHashSortedNames(base::Sha256& h, const facts::NullableStringList& names) {
  // A null list becomes an empty one here, so both give the same digest; sorting makes the order
  // in which plug-ins were listed irrelevant.
  std::vector<std::string> sorted = names.value_or(facts::StringList{});
  std::sort(sorted.begin(), sorted.end());
  // The NUL after each name keeps neighbours apart: "ab", "c" and "a", "bc" feed different bytes.
  // The length is explicit because a plain C string would end at the NUL and add nothing.
  for (const std::string& n : sorted) h.update(n).update(std::string_view("\0", 1));
  // Written for an empty list too, so a name's list matters: extractor "a" with no explainers
  // feeds a NUL | NUL | NUL, the reverse feeds | NUL a NUL | NUL.
  h.update(std::string_view("|\0", 2));
}

void WriteEntryRepoRef(base::JsonWriter& w, const RepoRef& r) {
  w.begin_object();
  w.field("label", r.Label);
  w.field_omitempty("commit", r.Commit);
  w.field_omitempty("dirty", r.Dirty);
  w.end_object();
}

void WriteEntryBlobRef(base::JsonWriter& w, const BlobRef& b) {
  w.begin_object();
  w.field("segment", b.Segment);
  w.field("member", b.Member);
  w.end_object();
}

void WriteEntryStrings(base::JsonWriter& w, std::string_view key, const std::vector<std::string>& list) {
  // No key at all for an empty list; the decoder then never touches the field, which stays empty.
  if (list.empty()) return;
  w.key(key);
  base::write_strings(w, list, true);
}

// ---- Decoding ----
//
// Members are matched by their exact keys; unknown ones are skipped, and a
// null leaves the field as it was (an empty list, an absent record).

using EntryElement = simdjson::dom::element;

// Calls member(key, value) for each member of the object e names.
template <class F>
base::Status EachMemberOf(EntryElement e, std::string_view field, F&& member) {
  // A null succeeds without one call of member, so callers that must tell null from an empty
  // object test for it first.
  if (e.is_null()) return {};
  simdjson::dom::object o;
  if (e.get(o)) return base::json_type_error(e, field, "object");
  for (auto [k, x] : o) {
    // The first failure ends the walk, with the members before it already stored in the target.
    if (base::Status st = member(k, x); !st) return st;
  }
  return {};
}

// Calls item(value) for each element of the array e names.
template <class F>
base::Status EachEntryItem(EntryElement e, std::string_view field, F&& item) {
  if (e.is_null()) return {};
  simdjson::dom::array a;
  if (e.get(a)) return base::json_type_error(e, field, "array");
  for (EntryElement x : a) {
    if (base::Status st = item(x); !st) return st;
  }
  return {};
}

base::Status DecodeEntryGit(EntryElement e, facts::GitInfo& g) {
  return EachMemberOf(e, "git", [&](std::string_view k, EntryElement x) -> base::Status {
    if (k == "ref") return base::decode_field(x, k, g.ref);
    if (k == "commit") return base::decode_field(x, k, g.commit);
    if (k == "dirty") return base::decode_field(x, k, g.dirty);
    if (k == "remote") return base::decode_field(x, k, g.remote);
    return {};
  });
}

base::Status DecodeEntryRepo(EntryElement e, RepoRef& r) {
  return EachMemberOf(e, "repos", [&](std::string_view k, EntryElement x) -> base::Status {
    if (k == "label") return base::decode_field(x, k, r.Label);
    if (k == "commit") return base::decode_field(x, k, r.Commit);
    if (k == "dirty") return base::decode_field(x, k, r.Dirty);
    return {};
  });
}

base::Status DecodeEntryBlob(EntryElement e, BlobRef& b) {
  return EachMemberOf(e, "blob", [&](std::string_view k, EntryElement x) -> base::Status {
    if (k == "segment") return base::decode_field(x, k, b.Segment);
    if (k == "member") return base::decode_field(x, k, b.Member);
    return {};
  });
}

base::Status DecodeEntryByKind(EntryElement e, std::map<std::string, int64_t, std::less<>>& by_kind) {
  // Clearing comes before the null check inside EachMemberOf, so a null empties the map, and a
  // repeated "by_kind" replaces the earlier one instead of merging with it.
  by_kind.clear();
  return EachMemberOf(e, "by_kind", [&](std::string_view k, EntryElement x) -> base::Status {
    // operator[] creates the kind's slot before its value is decoded; a kind that occurs twice is
    // decoded into the same slot.
    return base::decode_field(x, "by_kind", by_kind[std::string(k)]);
  });
}

base::Status DecodeEntrySummary(EntryElement e, Summary& s) {
  return EachMemberOf(e, "summary", [&](std::string_view k, EntryElement x) -> base::Status {
    if (k == "facts_added") return base::decode_field(x, k, s.FactsAdded);
    if (k == "facts_removed") return base::decode_field(x, k, s.FactsRemoved);
    if (k == "facts_changed") return base::decode_field(x, k, s.FactsChanged);
    if (k == "edges_added") return base::decode_field(x, k, s.EdgesAdded);
    if (k == "edges_removed") return base::decode_field(x, k, s.EdgesRemoved);
    if (k == "findings_new") return base::decode_field(x, k, s.FindingsNew);
    if (k == "findings_resolved") return base::decode_field(x, k, s.FindingsResolved);
    if (k == "by_kind") return DecodeEntryByKind(x, s.ByKind);
    if (k == "fact_count") return base::decode_field(x, k, s.FactCount);
    if (k == "insight_count") return base::decode_field(x, k, s.InsightCount);
    if (k == "initial") return base::decode_field(x, k, s.Initial);
    if (k == "incomparable") return base::decode_field(x, k, s.Incomparable);
    return {};
  });
}

base::Status DecodeEntryMember(std::string_view k, EntryElement x, Entry& e) {
  if (k == "id") return base::decode_field(x, k, e.ID);
  if (k == "repo") return base::decode_field(x, k, e.Repo);
  if (k == "seq") return base::decode_field(x, k, e.Seq);
  if (k == "at") return base::decode_field(x, k, e.At);
  if (k == "epoch") return base::decode_field(x, k, e.Epoch);
  if (k == "git") {
    if (x.is_null()) {
      e.Git.reset();
      return {};
    }
    // emplace starts from a fresh record, so "git": {} yields a present record with default
    // fields, whereas null yields none. Working() depends on that difference.
    return DecodeEntryGit(x, e.Git.emplace());
  }
  if (k == "parents") return DecodeEntryStrings(x, k, e.Parents);
  if (k == "repos") {
    e.Repos.clear();
    // The element is appended before it is decoded, so a null in the array still leaves a default
    // RepoRef and positions match the JSON.
    return EachEntryItem(x, k, [&](EntryElement r) { return DecodeEntryRepo(r, e.Repos.emplace_back()); });
  }
  if (k == "summary") return DecodeEntrySummary(x, e.Summary);
  if (k == "refs") return DecodeEntryStrings(x, k, e.Refs);
  if (k == "origin") return base::decode_field(x, k, e.Origin);
  if (k == "blob") {
    if (x.is_null()) {
      e.Blob.reset();
      return {};
    }
    return DecodeEntryBlob(x, e.Blob.emplace());
  }
  // Accepting unknown keys lets lines with additional members still be read; those members are
  // lost if the entry is written again.
  return {};
}

}  // namespace

// The templates above have internal linkage; this and the next three functions expose the same
// decoding outside this unit, with the same treatment of null.
base::Status EachEntryMember(const EntryElement& e, std::string_view field, const EntryMemberFn& member) {
  return EachMemberOf(e, field, member);
}
base::Status DecodeEntryStrings(const EntryElement& e, std::string_view field, std::vector<std::string>& out) {
  // Replaces the previous contents even when e is null, which therefore reads as an empty list.
  out.clear();
  return EachEntryItem(e, field, [&](EntryElement x) { return base::decode_field(x, field, out.emplace_back()); });
}
base::Status DecodeEntryGitJSON(const EntryElement& e, facts::GitInfo& g) { return DecodeEntryGit(e, g); }
base::Status DecodeEntrySummaryJSON(const EntryElement& e, Summary& s) { return DecodeEntrySummary(e, s); }

bool Summary::Empty() const {
  return FactsAdded == 0 && FactsRemoved == 0 && FactsChanged == 0 && EdgesAdded == 0 && EdgesRemoved == 0 &&
         FindingsNew == 0 && FindingsResolved == 0;
}

std::string Summary::Headline() const {
  // Takes precedence over every delta count, and reports totals instead.
  if (Initial) return fmt::format("initial: {} facts, {} findings", FactCount, InsightCount);
  std::vector<std::string> parts;
  if (FindingsNew > 0) parts.push_back(fmt::format("{} new finding{}", FindingsNew, FindingsNew == 1 ? "" : "s"));
  if (FindingsResolved > 0) parts.push_back(fmt::format("{} resolved", FindingsResolved));
  // With 5 facts added, none removed and 2 edges removed, the parts are "+5 facts" and "-2 edges",
  // giving "+5 facts · -2 edges".
  if (std::string facts = HeadlineSignedPair(FactsAdded, FactsRemoved); !facts.empty())
    parts.push_back(facts + " facts");
  if (FactsChanged > 0) parts.push_back(fmt::format("~{} changed", FactsChanged));
  if (std::string edges = HeadlineSignedPair(EdgesAdded, EdgesRemoved); !edges.empty())
    parts.push_back(edges + " edges");
  if (parts.empty()) return "no architectural change";
  std::string out = parts.front();
  for (size_t i = 1; i < parts.size(); ++i) out.append(" \u00b7 ").append(parts[i]);
  return out;
}

// The test for a missing record must come first, since it guards the dereference.
bool Entry::Working() const { return !Git || Git->dirty; }
std::string Entry::Commit() const { return Git ? Git->commit : std::string(); }
std::string Entry::Ref() const { return Git ? Git->ref : std::string(); }
std::string Entry::Short() const { return ShortID(ID); }

std::string ShortID(std::string_view id) {
  // The prefix is optional, so an id that is already short passes through unchanged; substr
  // returns whatever is there when fewer than 7 bytes remain.
  if (id.starts_with(kEntryIDPrefix)) id.remove_prefix(kEntryIDPrefix.size());
  return std::string(id.substr(0, kEntryShortIDLength));
}

std::string Epoch(const facts::SnapshotMeta& meta) {
  base::Sha256 h;
  // The order of these fields, the terminators and the order of the two lists below are part of
  // the epoch: changing any of them gives new snapshots a different epoch from those already
  // recorded in the log for the same setup.
  for (const std::string* field :
       {&meta.tarvo_version, &meta.extractor_version, &meta.config_hash, &meta.ignore_glob_hash}) {
    h.update(*field).update(std::string_view("\0", 1));
  }
  EpochHashSortedNames(h, meta.extractors);
  EpochHashSortedNames(h, meta.explainers);
  return h.finish_hex().substr(0, kEntryEpochLength);
}

void WriteJSON(base::JsonWriter& w, const Summary& s) {
  w.begin_object();
  w.field_omitempty("facts_added", s.FactsAdded);
  w.field_omitempty("facts_removed", s.FactsRemoved);
  w.field_omitempty("facts_changed", s.FactsChanged);
  w.field_omitempty("edges_added", s.EdgesAdded);
  w.field_omitempty("edges_removed", s.EdgesRemoved);
  w.field_omitempty("findings_new", s.FindingsNew);
  w.field_omitempty("findings_resolved", s.FindingsResolved);
  if (!s.ByKind.empty()) {
    w.key("by_kind");
    w.begin_object();
    // The map iterates in key order, so equal summaries produce identical bytes.
    for (const auto& [kind, n] : s.ByKind) w.field(kind, n);
    w.end_object();
  }
  // Both totals are written even when 0, unlike the delta counts, whose absence already reads back
  // as 0.
  w.field("fact_count", s.FactCount);
  w.field("insight_count", s.InsightCount);
  w.field_omitempty("initial", s.Initial);
  w.field_omitempty("incomparable", s.Incomparable);
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const Entry& e) {
  w.begin_object();
  w.field("id", e.ID);
  w.field("repo", e.Repo);
  w.field("seq", e.Seq);
  w.field("at", e.At);
  w.field("epoch", e.Epoch);
  if (e.Git) {
    w.key("git");
    facts::WriteJSON(w, *e.Git);
  }
  WriteEntryStrings(w, "parents", e.Parents);
  if (!e.Repos.empty()) {
    w.key("repos");
    w.begin_array();
    for (const RepoRef& r : e.Repos) WriteEntryRepoRef(w, r);
    w.end_array();
  }
  w.key("summary");
  WriteJSON(w, e.Summary);
  WriteEntryStrings(w, "refs", e.Refs);
  w.field_omitempty("origin", e.Origin);
  if (e.Blob) {
    w.key("blob");
    WriteEntryBlobRef(w, *e.Blob);
  }
  w.end_object();
}

base::Result<Entry> DecodeEntry(std::string_view json) {
  // Must outlive the walk below, because simdjson elements point into memory their parser owns.
  base::JsonDocParser parser;
  auto doc = parser.parse(json);
  if (!doc.ok()) return doc.error();
  // EachMemberOf would accept a top-level null and produce an empty entry, so anything but an
  // object is refused here.
  if (!doc->is_object()) return base::Error("json: cannot unmarshal " + base::json_describe(*doc) + " into an object");
  Entry e;
  // No key is required: "{}" decodes to an entry of defaults. After an error the partly filled
  // entry is dropped and only the error is returned.
  base::Status st =
      EachMemberOf(*doc, "", [&](std::string_view k, EntryElement x) { return DecodeEntryMember(k, x, e); });
  if (!st) return st.error();
  return e;
}

}  // namespace tarvo::history
