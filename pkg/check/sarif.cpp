/*
 * Writes a verdict as one indented JSON log with a single run. SARIF takes the placed findings,
 * drops the resolved ones and works out a rule id for each that remains; sarifRules then reduces
 * those ids to the sorted list that goes under the driver. The results come after it, and each
 * names its rule both by id and by position in that list, so the two must be built from the same
 * ids. Errors of the JSON writer are not checked along the way but once at the end.
 */
#include "pkg/check/sarif.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/base/version.h"
#include "pkg/check/output.h"
#include "pkg/check/render.h"
#include "sarif_links.h"
#include "pkg/check/sources.h"
#include "pkg/check/verdict.h"

namespace tarvo::check {

// A const at namespace scope is private to its file unless declared extern first, so including
// sarif.h here is what lets other files link to these two.
const std::string_view kSarifSchema = TARVO_SARIF_SCHEMA_URL;
const std::string_view kDefaultInformationURI = TARVO_INFORMATION_URL;

namespace {

// The order matters: the product version is filled in before the "v" is cut, so it is treated like
// a given one. A version of just "v" ends up empty and stays empty, as the default is not tried
// again.
Tool sarifToolWithDefaults(Tool tool) {
  if (tool.Name.empty()) tool.Name = "tarvo";
  if (tool.Version.empty()) tool.Version = std::string(base::kProductVersion);
  if (tool.Version.starts_with('v')) tool.Version.erase(0, 1);
  if (tool.InformationURI.empty()) tool.InformationURI = std::string(kDefaultInformationURI);
  return tool;
}

struct sarifRule {
  std::string id;
  std::string description;
};

// One rule per distinct id, described by the first placed finding naming
// it, sorted bytewise by id.
std::vector<sarifRule> sarifRules(const std::vector<placed>& ps, const std::vector<std::string>& ids) {
  std::map<std::string, std::string, std::less<>> first;
  for (size_t i = 0; i < ps.size(); ++i) {
    // ids[i] belongs to ps[i], so both vectors must have the same length and order. Later findings
    // with a known id are skipped, which keeps the first description.
    if (!first.contains(ids[i])) first.emplace(ids[i], reasonOf(*ps[i].finding));
  }
  std::vector<sarifRule> rules;
  rules.reserve(first.size());
  for (auto& [id, description] : first) rules.push_back({id, std::move(description)});
  return rules;
}

// A source that is not listed in FailExplainers gives "report" whether or not WarnOnly is set.
std::string_view sarifPolicy(const Policy& policy, std::string_view source) {
  const auto& fail = policy.FailExplainers;
  if (std::find(fail.begin(), fail.end(), source) == fail.end()) return "report";
  return policy.WarnOnly ? "warn" : "fail";
}

// SARIF wants messages and descriptions as objects with a "text" member, not as plain strings.
void sarifText(base::JsonWriter& w, std::string_view key, std::string_view text) {
  w.key(key);
  w.begin_object();
  w.field("text", text);
  w.end_object();
}

// The host path as a URI reference: the schema requires one, and a path may
// hold blanks, "%", brackets or a colon in its first segment. Every byte but
// the unreserved characters, the sub-delimiters, "@" and "/" is
// percent-encoded, so ordinary paths read as they are.
std::string sarifUri(std::string_view path) {
  // "%" is not in the list, so a path is taken as raw text: one that already holds "%20" comes out
  // with "%2520".
  static constexpr std::string_view kKept = "-._~!$&'()*+,;=@/";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    // Plain char may be signed. Without the cast a byte such as 0xC3 could be negative and index
    // kHex out of bounds; with it, the halves 12 and 3 give "%C3".
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
        kKept.find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

// Region fields beyond the line are written only when positive: a negative
// value from a hand-edited snapshot would make the log fail the schema.
void sarifLocations(base::JsonWriter& w, const Verdict& v, const facts::Evidence& e) {
  w.key("locations");
  w.begin_array();
  w.begin_object();
  w.key("physicalLocation");
  w.begin_object();
  w.key("artifactLocation");
  w.begin_object();
  w.field("uri", sarifUri(hostPath(v, e.file)));
  w.end_object();
  w.key("region");
  w.begin_object();
  // Written without a check, unlike the fields below it; sarifResult calls this function for
  // located findings alone.
  w.field("startLine", e.line);
  if (e.column > 0) w.field("startColumn", e.column);
  if (e.end_line > 0) w.field("endLine", e.end_line);
  if (e.end_column > 0) w.field("endColumn", e.end_column);
  w.end_object();
  w.end_object();
  w.end_object();
  w.end_array();
}

// Writes one element of the results array. rule_index must be the position of rule_id in the
// driver's rules.
void sarifResult(base::JsonWriter& w, const Verdict& v, const placed& p, const std::string& rule_id,
                 size_t rule_index) {
  const facts::Insight& finding = *p.finding;
  w.begin_object();
  w.field("ruleId", rule_id);
  w.field("ruleIndex", static_cast<int64_t>(rule_index));
  w.field("level", p.bucket.level);
  sarifText(w, "message", oneLine(finding.title));
  if (p.located) sarifLocations(w, v, p.evidence);
  w.key("partialFingerprints");
  w.begin_object();
  // Lets a scanning tool recognise the same finding in a later run. The "v1" names the scheme, so
  // a change in how identities are formed calls for a new key.
  w.field("tarvo/v1", p.identity);
  w.end_object();
  // An empty excuse leaves the "suppressions" key out altogether instead of writing an empty
  // array.
  if (const std::string excuse = excuseOf(v, p.bucket.name, finding); !excuse.empty()) {
    w.key("suppressions");
    w.begin_array();
    w.begin_object();
    w.field("kind", "external");
    w.field("justification", excuse);
    w.end_object();
    w.end_array();
  }
  w.key("properties");
  w.begin_object();
  w.field("bucket", p.bucket.name);
  w.field("confidence", finding.confidence);
  w.field("policy", sarifPolicy(v.Policy, finding.source));
  w.field("source", finding.source);
  // front() on an empty vector is undefined, hence the guard.
  if (!finding.actions.empty()) w.field_omitempty("suggestedAction", finding.actions.front());
  w.end_object();
  w.end_object();
}

}  // namespace

base::Result<std::string> SARIF(const Verdict& v, const Tool& given) {
  const Tool tool = sarifToolWithDefaults(given);
  // Code scanning opens an alert for every result, so a finding the change
  // resolved is no result: it stays in the other reports.
  std::vector<placed> ps = placements(v);
  // Must come before the ids are collected: ids and ps are matched by index from here on, and a
  // rule named by resolved findings alone must not be listed.
  std::erase_if(ps, [](const placed& p) { return p.resolved; });
  std::vector<std::string> ids;
  ids.reserve(ps.size());
  for (const placed& p : ps) ids.push_back(ruleOf(*p.finding));
  const std::vector<sarifRule> rules = sarifRules(ps, ids);

  std::string out;
  base::JsonWriter w(out, base::JsonStyle::Indented);
  w.begin_object();
  w.field("$schema", kSarifSchema);
  w.field("version", "2.1.0");
  w.key("runs");
  w.begin_array();
  w.begin_object();
  w.key("tool");
  w.begin_object();
  w.key("driver");
  w.begin_object();
  w.field("name", tool.Name);
  w.field("version", tool.Version);
  w.field("informationUri", tool.InformationURI);
  w.key("rules");
  w.begin_array();
  for (const sarifRule& r : rules) {
    w.begin_object();
    w.field("id", r.id);
    sarifText(w, "shortDescription", r.description);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  w.end_object();
  w.key("results");
  w.begin_array();
  for (size_t i = 0; i < ps.size(); ++i) {
    // The binary search relies on sarifRules sorting by the same string order. Each id is known to
    // be in the list, so the lower bound is an exact hit: ids zeta, alpha, alpha give rules alpha,
    // zeta and the indexes 1, 0, 0.
    const auto at = std::lower_bound(rules.begin(), rules.end(), ids[i],
                                     [](const sarifRule& r, const std::string& id) { return r.id < id; });
    sarifResult(w, v, ps[i], ids[i], static_cast<size_t>(at - rules.begin()));
  }
  w.end_array();
  w.end_object();
  w.end_array();
  w.end_object();
  // A value that JSON cannot hold, such as a NaN confidence, surfaces here, and the text written
  // so far is discarded.
  if (!w.ok()) return w.error();
  return out;
}

}  // namespace tarvo::check
