/*
 * Builds the message about client specs that are accepted but have no reader. Skipped spec names
 * are grouped by language, and each group becomes one line saying what was skipped and one line
 * with links, the issue link carrying an escaped title. The link targets are macros supplied by
 * the build.
 */
#include "internal/clientspec/notice.h"

#include <algorithm>
#include <map>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "internal/base/format.h"
#include "notice_links.h"

namespace tarvo::clientspec {

const std::string_view kIssueTrackerNewIssue = TARVO_ISSUE_TRACKER_URL;
const std::string_view kCustomClientDocs = TARVO_CUSTOM_CLIENT_DOCS;
const std::string_view kProfessionalServices = TARVO_SUPPORT_URL;
namespace {

// The text as a URL query value: unreserved bytes stay, a blank becomes "+",
// everything else is percent-encoded.
std::string QueryEscape(std::string_view s) {
  std::string out;
  // The unsigned type keeps bytes above 0x7F positive, so that each prints as two hex digits; "#"
  // becomes "%23" and the byte 0xC3 becomes "%C3".
  for (unsigned char c : s) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace

std::string UnsupportedNotice(const SpecList& specs) {
  std::map<std::string, std::vector<std::string>> names_by_language;  // sorted languages
  for (const Spec& spec : specs) {
    if (IsUnreadLanguage(spec.language)) names_by_language[spec.language].push_back(spec.name);
  }
  if (names_by_language.empty()) return "";

  // A copy, since ClientReaders returns a reference to a shared constant list that cannot be
  // sorted in place.
  std::vector<std::string> readers = ClientReaders();
  std::sort(readers.begin(), readers.end());
  const std::string reader_list = fmt::format("{}", fmt::join(readers, ", "));

  std::string out;
  for (const auto& [language, names] : names_by_language) {
    std::vector<std::string> quoted;
    for (const std::string& name : names) quoted.push_back(base::quote(name));
    out += fmt::format(
        "Custom clients are not implemented for {} yet, so clients {} {} skipped (client readers exist for: {}).\n",
        language, fmt::join(quoted, ", "), names.size() == 1 ? "was" : "were", reader_list);
    // Only the title is escaped, as it is a query value; for dotnet it reads
    // "Custom+clients+for+dotnet". The links are inserted as they are.
    out += fmt::format(
        "If you need it: open an issue at {}?title={}, send a pull request (see {}), or contact us at {} for "
        "professional services.\n",
        kIssueTrackerNewIssue, QueryEscape("Custom clients for " + language), kCustomClientDocs,
        kProfessionalServices);
  }
  return out;
}

}  // namespace tarvo::clientspec
