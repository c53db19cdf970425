/*
 * Loads a repository's signed suppressions and decides whether an entry covers a finding.
 * LoadSuppressions reads the text, refuses a blank document, decodes the YAML strictly, and then
 * validates the entries in file order, stopping at the first error. A missing file counts as no
 * entries, while any other failure is returned, so a broken file cannot pass for an absent one.
 * The suppresses method relies on that validation, which ensures that a loaded entry has exactly
 * one selector.
 */
#include "pkg/check/suppressions.h"

#include <fmt/format.h>

#include <array>
#include <initializer_list>
#include <utility>

#include "internal/base/format.h"
#include "internal/base/utf8.h"
#include "internal/factpath/factpath.h"
#include "internal/yamlnode/reader.h"
#include "pkg/check/dates.h"

namespace tarvo::check {

namespace {

using yamlnode::Key;

constexpr std::string_view kSuppressionConstraintsSource = "constraints";
constexpr std::string_view kSuppressionExemptedPrefix = "Exempted from constraint ";
// The kind words of a breach title, in the order they are tried.
constexpr std::array<std::string_view, 3> kSuppressionKindWords = {"Constraint", "Advisory constraint",
                                                                   "Strict constraint"};

struct SuppressionsFile {
  std::vector<Suppression> entries;
};

// Decodes the file's records; a key a record does not declare is an error,
// so a misspelt "reson" never leaves an entry silently unsigned.
class SuppressionsDecoder : public yamlnode::Decoder<SuppressionsDecoder> {
 public:
  using Decoder::Decoder;
  using Decoder::Read;

  void Read(const YAML::Node& n, const Key& key, SuppressionsFile& out) {
    ReadKnownFields(n, key, {F("entries", out.entries)});
  }

  void Read(const YAML::Node& n, const Key& key, Suppression& out) {
    ReadKnownFields(n, key,
                    {F("finding_title_prefix", out.FindingTitlePrefix), F("rule", out.Rule), F("owner", out.Owner),
                     F("reason", out.Reason), F("date", out.Date)});
  }

 private:
  void ReadKnownFields(const YAML::Node& n, const Key& key, std::initializer_list<Field> fields) {
    // A null node leaves the record at its defaults. For an entry that means both selectors are
    // empty, which validateSuppression refuses.
    if (n.IsNull()) return;
    reader().ForEachEntry(n, key, [&](std::string_view name, const YAML::Node& value, const Key& at) {
      for (const Field& f : fields) {
        if (f.name == name) {
          f.read(self(), value, at, f.target);
          return;
        }
      }
      // Reached only when no declared field matched, because a match returns from the lambda
      // above.
      yamlnode::Fail(value, at, "unknown key");
    });
  }
};

// Whether the text holds nothing but white space and comments: yaml-cpp
// reads that as a null document, which must not pass for a file without
// entries.
bool suppressionsTextIsEmpty(std::string_view text) {
  size_t start = 0;
  // The bound includes text.size(), so empty text makes one pass over an empty line. A last line
  // without a newline sets start to size + 1, which ends the loop.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = base::trim_ascii_space(text.substr(start, end - start));
    if (!line.empty() && !line.starts_with('#')) return false;
    start = end + 1;
  }
  return true;
}

// Checks run in a fixed order and the first failure is the one reported: selector, owner, reason,
// date. The index counts from zero.
base::Status validateSuppression(const Suppression& s, size_t index) {
  const auto fail = [&](std::string_view what) {
    return base::Error(fmt::format("{}: entries[{}]: {}", kSuppressionsFile, index, what));
  };
  // The two flags are equal both when neither selector is given and when both are, so one
  // comparison refuses either case.
  if (s.FindingTitlePrefix.empty() == s.Rule.empty()) {
    return fail("exactly one of finding_title_prefix, rule selects what is suppressed");
  }
  // Trimming makes an owner of blanks count as missing, though the stored value is left untrimmed.
  if (base::trim_space(s.Owner).empty()) return fail("missing owner \u2014 a suppression is a decision someone signs");
  if (base::trim_space(s.Reason).empty()) return fail("missing reason");
  if (!ParseCalendarDate(s.Date)) return fail(fmt::format("date {} must be YYYY-MM-DD", base::quote(s.Date)));
  return {};
}

}  // namespace

bool Suppression::suppresses(const facts::Insight& finding) const {
  // A title prefix is compared as plain text whatever the finding's source, so "Strict constraint
  // R" also covers a title about R2.
  if (!FindingTitlePrefix.empty()) return finding.title.starts_with(FindingTitlePrefix);
  if (Rule.empty() || finding.source != kSuppressionConstraintsSource) return false;
  if (finding.title.starts_with(kSuppressionExemptedPrefix)) return false;
  for (std::string_view word : kSuppressionKindWords) {
    // Including " violated:" ends the rule name: rule R matches "Constraint R violated: a -> b"
    // but not "Constraint R2 violated: a -> b". Case must match too.
    if (finding.title.starts_with(fmt::format("{} {} violated:", word, Rule))) return true;
  }
  return false;
}

base::Result<std::vector<Suppression>> LoadSuppressions(std::string_view repo_dir) {
  // The repository's own file: a link out of it is refused, never followed.
  auto text = factpath::ReadInRoot(repo_dir, kSuppressionsFile);
  if (!text) {
    if (text.error().is(base::ErrorKind::NotFound)) return std::vector<Suppression>{};
    return base::Error::wrap(fmt::format("reading {}", kSuppressionsFile), text.error());
  }
  const std::string parsing = fmt::format("parsing {}", kSuppressionsFile);
  // This has to come before decoding, where a null document would produce an empty list and no
  // error.
  if (suppressionsTextIsEmpty(*text)) {
    return base::Error::wrap(parsing, base::Error("the document is empty (only white space and comments)"));
  }
  SuppressionsFile file;
  const base::Status decoded = yamlnode::Decode(*text, [&](yamlnode::Reader& reader, const YAML::Node& root) {
    SuppressionsDecoder(reader).Read(root, Key(), file);
  });
  if (!decoded) return base::Error::wrap(parsing, decoded.error());
  // Validation starts after the whole file has been decoded, so an unknown key in a late entry is
  // reported ahead of a missing owner in an early one.
  for (size_t i = 0; i < file.entries.size(); ++i) {
    // Returned without the "parsing" prefix, since the message already opens with the file name.
    if (auto st = validateSuppression(file.entries[i], i); !st) return st.error();
  }
  return std::move(file.entries);
}

}  // namespace tarvo::check
