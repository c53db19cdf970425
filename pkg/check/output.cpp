/*
 * Checks the format and host names a caller gives, hands a verdict to the renderer its format
 * names, and prepares findings for the CI renderers. buckets lists the verdict's finding lists in
 * output order, and placements flattens them into one sorted list. ruleOf, reasonOf and excuseOf
 * read a finding's evidence and text and fall back to a plainer answer when the wanted phrase is
 * missing. What buckets and placements return points into the verdict, so it must outlive them and
 * stay unmodified.
 */
#include "pkg/check/output.h"

#include <re2/re2.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/utf8.h"
#include "internal/diff/identity.h"
#include "pkg/check/annotations.h"
#include "pkg/check/json.h"
#include "pkg/check/render.h"
#include "pkg/check/sarif.h"
#include "pkg/check/verdict.h"

namespace tarvo::check {
namespace {

constexpr std::array<std::string_view, 4> kOutputFormats = {"text", "json", "sarif", "annotations"};
constexpr std::string_view kOutputRulePrefix = "rule: ";

// Both patterns are pure ASCII and read bytes (Latin-1), so a title or
// description that is not valid UTF-8 still matches the way it would rune by
// rune: every non-ASCII byte is a non-space character that "." accepts.
RE2::Options outputRegexOptions() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  return options;
}

const RE2& outputRuleTitleRegex() {
  // The lazy id stops at the first optional colon plus blank, so "no-db: x" and "no-db violated:
  // x" both give no-db. The blank is required: a title that ends right after the id does not
  // match.
  static const RE2 re(R"(^(?:Strict constraint|Advisory constraint|Constraint|Exempted from constraint) (\S+?):? )",
                      outputRegexOptions());
  return re;
}

// "$" is the end of the whole text and "." stops at a line break, so the
// phrase must stand on the description's last line.
const RE2& outputReasonRegex() {
  // The search takes the leftmost phrase and the greedy group then runs to the end: "Because:
  // first Because: second" yields "first Because: second".
  static const RE2 re(R"((?:^|\s)(?:Rule because|Because): (.+)$)", outputRegexOptions());
  return re;
}

bool outputPathExists(const std::string& path) {
  struct stat st {};
  // stat succeeds for directories too, and resolves a relative path against the working directory.
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

base::Result<Format> ParseFormat(std::string_view name) {
  for (std::string_view f : kOutputFormats) {
    if (name == f) return Format(f);
  }
  return base::Error(fmt::format("unknown format {}: expected one of {}", base::quote(name),
                                 fmt::join(kOutputFormats, ", ")));
}

base::Result<Host> ParseHost(std::string_view name) {
  if (name.empty() || name == "buildkite" || name == "github") return Host(name);
  return base::Error(fmt::format("unknown host {}: expected buildkite or github", base::quote(name)));
}

base::Result<std::string> Write(const Verdict& v, const Output& out) {
  if (out.Format == "json") return JSON(v);
  if (out.Format == "text") return Render(v);
  if (out.Format == "sarif") return SARIF(v, out.Tool);
  if (out.Format == "annotations") {
    // Only an empty host is caught here; another unknown name goes on to Annotations, whose error
    // is returned as it is.
    if (out.Host.empty()) return base::Error("-format annotations needs -host buildkite or -host github");
    return Annotations(v, out.Host, out.Link);
  }
  return base::Error(fmt::format("unknown format {}", base::quote(out.Format)));
}

std::vector<bucket> buckets(const Verdict& v) {
  return {
      {"failure", "error", &v.Failures},          {"advisory", "warning", &v.Advisories},
      {"declared", "warning", &v.Declared},       {"descriptive", "note", &v.Descriptive},
      {"incidental", "note", &v.Incidental},      {"suppressed", "note", &v.Suppressed},
      {"exempted", "note", &v.Exempted},          {"silenced", "note", &v.Silenced},
      {"undeclared", "note", &v.Undeclared},      {"unattributed", "note", &v.Unattributed},
      {"resolved", "none", &v.Resolved},
  };
}

std::vector<placed> placements(const Verdict& v) {
  struct ranked {
    size_t bucket_pos;
    placed p;
  };
  std::vector<ranked> all;
  const std::vector<bucket> bs = buckets(v);
  for (size_t i = 0; i < bs.size(); ++i) {
    // first_resolved is the index from which findings count as resolved. With 5 incidental
    // findings and IncidentalResolved at 2 it is 3, so indexes 3 and 4 are marked. The min keeps
    // the unsigned subtraction from wrapping when the count exceeds the list. For the resolved
    // bucket it is 0; for the others it is the list size, which marks none.
    const std::vector<facts::Insight>& list = *bs[i].findings;
    // The incidental list ends with the shifts the change cleared.
    const size_t first_resolved = bs[i].findings == &v.Incidental
                                      ? list.size() - std::min(v.IncidentalResolved, list.size())
                                      : bs[i].findings == &v.Resolved ? 0 : list.size();
    for (size_t k = 0; k < list.size(); ++k) {
      const facts::Insight& finding = list[k];
      placed p{.bucket = bs[i],
               .finding = &finding,
               .resolved = k >= first_resolved,
               .identity = diff::FindingIdentity(finding)};
      if (finding.evidence) {
        // Without an item that has both a file and a positive line, evidence stays
        // default-constructed and located stays false.
        for (const facts::Evidence& e : *finding.evidence) {
          if (!e.file.empty() && e.line > 0) {
            p.evidence = e;
            p.located = true;
            break;
          }
        }
      }
      all.push_back({i, std::move(p)});
    }
  }
  // Unlocated findings carry an empty file name and so lead their bucket. The stable sort keeps
  // fully equal entries in the verdict's own order.
  std::stable_sort(all.begin(), all.end(), [](const ranked& a, const ranked& b) {
    if (a.bucket_pos != b.bucket_pos) return a.bucket_pos < b.bucket_pos;
    const std::string_view af = a.p.evidence.file, bf = b.p.evidence.file;
    if (af != bf) return af < bf;
    if (a.p.evidence.line != b.p.evidence.line) return a.p.evidence.line < b.p.evidence.line;
    return a.p.identity < b.p.identity;
  });
  std::vector<placed> out;
  out.reserve(all.size());
  for (ranked& r : all) out.push_back(std::move(r.p));
  return out;
}

std::string ruleOf(const facts::Insight& finding) {
  if (finding.evidence) {
    for (const facts::Evidence& e : *finding.evidence) {
      // The first rule evidence wins even when nothing follows the prefix; the id is then empty,
      // not "unknown".
      if (e.fact.starts_with(kOutputRulePrefix)) return std::string(e.fact.view().substr(kOutputRulePrefix.size()));
    }
  }
  std::string id;
  if (RE2::PartialMatch(finding.title, outputRuleTitleRegex(), &id)) return id;
  if (!finding.source.empty()) return finding.source;
  return "unknown";
}

std::string reasonOf(const facts::Insight& finding) {
  std::string group;
  if (RE2::PartialMatch(finding.description, outputReasonRegex(), &group)) {
    return std::string(base::trim_space(group));
  }
  return oneLine(finding.description);
}

std::string excuseOf(const Verdict& v, std::string_view bucket_name, const facts::Insight& finding) {
  if (bucket_name == "exempted") {
    if (finding.evidence) {
      for (const facts::Evidence& e : *finding.evidence) {
        if (e.fact.starts_with(kOutputRulePrefix) && e.detail.starts_with("exempted by ")) return e.detail.str();
      }
    }
    return "exempted by the declaration";
  }
  if (bucket_name == "suppressed") {
    for (const Suppression& s : v.Policy.Suppressions) {
      // The first entry that suppresses the finding names the excuse, so the ledger's order
      // matters when several cover it.
      if (s.suppresses(finding)) return fmt::format("suppressed by {} on {}: {}", s.Owner, s.Date, s.Reason);
    }
    return "suppressed by the ledger";
  }
  return "";
}

std::string legacyHostPath(std::string_view path) {
  const std::string whole(path);
  if (outputPathExists(whole)) return whole;
  // "repo/src/b.ts" becomes "src/b.ts" when only that exists. A missing "gone/" leaves an empty
  // remainder, which counts as missing too, so it comes back whole.
  if (const size_t slash = path.find('/'); slash != std::string_view::npos) {
    std::string rest(path.substr(slash + 1));
    if (outputPathExists(rest)) return rest;
  }
  return whole;
}

}  // namespace tarvo::check
