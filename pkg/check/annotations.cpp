#include "pkg/check/annotations.h"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/sha256.h"
#include "pkg/check/output.h"
#include "pkg/check/render.h"
#include "pkg/check/sources.h"
#include "pkg/check/verdict.h"

namespace tarvo::check {
namespace {

// A placement becomes an annotation only when it names a line and is not a
// resolved finding; one without a line is counted into the closing summary.
// A resolved finding at a line is neither: it is gone from the code.
bool annotationEntry(const placed& p) { return p.located && !p.resolved; }

// The workflow-command escaping, in one pass over the text as it came, so a
// "%" an escape inserts is never escaped again. Properties also escape the
// separators ":" and ",".
std::string annotationGithubEscape(std::string_view s, bool property) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '%':
        out += "%25";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      case ':':
        out += property ? "%3A" : ":";
        break;
      case ',':
        out += property ? "%2C" : ",";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A property value in the printable form (an escape as \x1b, an invalid
// byte as U+FFFD), but for the line breaks, which the workflow-command
// escaping writes as %0D and %0A the way the Actions toolkit does.
std::string annotationPrintable(std::string_view s) {
  std::string out;
  while (true) {
    const size_t brk = s.find_first_of("\r\n");
    out += base::printable_text(s.substr(0, brk));
    if (brk == std::string_view::npos) return out;
    out += s[brk];
    s.remove_prefix(brk + 1);
  }
}

std::string_view annotationGithubCommand(std::string_view level) {
  if (level == "error") return "error";
  if (level == "warning") return "warning";
  return "notice";
}

// Markdown that shows as the text itself: CommonMark prints a
// backslash-escaped ASCII punctuation character literally, so a finding's
// text can add no link, image, HTML, emphasis or heading to the document.
std::string annotationMarkdownEscape(std::string_view s) {
  static constexpr std::string_view kPunctuation = R"(!"#$%&'()*+,-./:;<=>?@[\]^_`{|}~)";
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  for (char c : s) {
    if (kPunctuation.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string annotationSummary(size_t unplaced) {
  return fmt::format("{} without a position {} in the summary.\n",
                     plural(static_cast<long long>(unplaced), "finding", "findings"), unplaced == 1 ? "stays" : "stay");
}

}  // namespace

base::Result<std::string> Annotations(const Verdict& v, std::string_view host, std::string_view link) {
  if (host == "github") return githubAnnotations(v);
  if (host == "buildkite") return buildkiteAnnotations(v, link);
  return base::Error(fmt::format("unknown host {}", base::quote(host)));
}

std::string entryLine(const Verdict& v, const placed& p) {
  const facts::Insight& finding = *p.finding;
  std::string line = fmt::format("[{}] {}: {}", p.bucket.name, ruleOf(finding), oneLine(finding.title));
  if (const std::string reason = reasonOf(finding); !reason.empty()) line += fmt::format(" Because: {}", reason);
  if (!finding.actions.empty() && !finding.actions.front().empty()) {
    line += fmt::format(" Action: {}", finding.actions.front());
  }
  if (const std::string excuse = excuseOf(v, p.bucket.name, finding); !excuse.empty()) {
    line += fmt::format(" ({})", excuse);
  }
  return line;
}

std::string githubAnnotations(const Verdict& v) {
  std::string out;
  size_t unplaced = 0;
  for (const placed& p : placements(v)) {
    if (!annotationEntry(p)) {
      if (!p.located) ++unplaced;
      continue;
    }
    const facts::Evidence& e = p.evidence;
    std::string props =
        fmt::format("file={},line={}", annotationGithubEscape(annotationPrintable(hostPath(v, e.file)), true), e.line);
    if (e.end_line >= e.line && e.end_line > 0) props += fmt::format(",endLine={}", e.end_line);
    if (e.column >= 1) props += fmt::format(",col={}", e.column);
    if (e.end_column >= 1) props += fmt::format(",endColumn={}", e.end_column);
    // The Actions toolkit leaves out a property whose value is empty.
    if (const std::string rule = ruleOf(*p.finding); !rule.empty()) {
      props += ",title=" + annotationGithubEscape(annotationPrintable(rule), true);
    }
    out += fmt::format("::{} {}::{}\n", annotationGithubCommand(p.bucket.level), props,
                       annotationGithubEscape(entryLine(v, p), false));
  }
  if (unplaced > 0) out += "::notice ::" + annotationSummary(unplaced);
  return out;
}

std::string buildkiteAnnotations(const Verdict& v, std::string_view link) {
  std::string out;
  size_t entries = 0, unplaced = 0;
  std::string previous;
  for (const placed& p : placements(v)) {
    if (!annotationEntry(p)) {
      if (!p.located) ++unplaced;
      continue;
    }
    const std::string path = hostPath(v, p.evidence.file);
    const std::string shown = annotationMarkdownEscape(base::printable_text(path));
    if (entries == 0 || path != previous) {
      if (entries > 0) out += '\n';
      out += fmt::format("### {}\n\n", shown);
      previous = path;
    }
    std::string location = fmt::format("{}:{}", shown, p.evidence.line);
    if (!link.empty()) location = fmt::format("[{}]({})", location, diffAnchor(link, path, p.evidence.line));
    out += fmt::format("- {} {}\n", location, annotationMarkdownEscape(entryLine(v, p)));
    ++entries;
  }
  if (entries == 0 && unplaced == 0) out += "No findings.\n";
  if (unplaced > 0) {
    if (entries > 0) out += '\n';
    out += annotationSummary(unplaced);
  }
  return out;
}

std::string diffAnchor(std::string_view link, std::string_view path, int line) {
  while (link.ends_with('/')) link.remove_suffix(1);
  return fmt::format("{}#diff-{}R{}", link, base::sha256_hex(path), line);
}

}  // namespace tarvo::check
