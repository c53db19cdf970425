/*
 * Checks normalised specs and service aliases and gathers the problems instead of stopping at the
 * first. Validate walks the list once, checking each spec's own fields and then its methods, while
 * the sets of seen names and the map of claims carry over from spec to spec. Messages therefore
 * come out in list order, and FromProblems turns them into one status. The language tables here
 * also decide which specs the fingerprint and the notice take up.
 */
#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/clientspec/spec.h"
#include "internal/clientspec/text.h"

namespace tarvo::clientspec {
namespace {

// Canonical names only: the lookup is exact, so an alias such as "golang" matches only after
// Normalize has turned it into "go".
constexpr std::array<std::string_view, 12> kUnreadLanguages{
    "cpp", "dart", "dotnet", "go", "java", "kotlin", "php", "python", "ruby", "rust", "scala", "swift"};

// Sorted, as the refusal message lists them.
constexpr std::array<std::string_view, 7> kVerbs{"DELETE", "GET", "HEAD", "OPTIONS", "PATCH", "POST", "PUT"};

std::string Joined(const auto& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

bool IsClientReader(std::string_view language) {
  const auto& readers = ClientReaders();
  return std::find(readers.begin(), readers.end(), language) != readers.end();
}

// Messages are parted by newlines with none at the end; an empty list gives a default status,
// which is success.
base::Status FromProblems(const std::vector<std::string>& problems) {
  if (problems.empty()) return {};
  std::string message;
  for (const std::string& p : problems) {
    if (!message.empty()) message += '\n';
    message += p;
  }
  return base::Error(message);
}

}  // namespace

const std::vector<std::string>& ClientReaders() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid.
  static const std::vector<std::string> readers{"typescript"};
  return readers;
}

bool IsUnreadLanguage(std::string_view language) {
  return std::find(kUnreadLanguages.begin(), kUnreadLanguages.end(), language) != kUnreadLanguages.end();
}

base::Status Validate(const SpecList& specs) {
  std::vector<std::string> problems;
  std::set<std::string, std::less<>> names;
  // (language, receiver type, method) -> the client spec that claimed it.
  std::map<std::tuple<std::string, std::string, std::string>, std::string> claims;

  for (size_t i = 0; i < specs.size(); ++i) {
    const Spec& spec = specs[i];
    std::string label = fmt::format("clients[{}]", i);
    if (!spec.name.empty()) label += fmt::format(" ({})", spec.name);
    // The lambda holds label by reference, and label is complete by now: "clients[1] (billing)",
    // or just "clients[4]" for a spec without a name.
    auto problem = [&](std::string text) { problems.push_back(label + ": " + text); };

    if (spec.name.empty()) {
      problem("missing name");
    } else if (names.contains(spec.name)) {
      problem(fmt::format("name {} is declared twice", base::quote(spec.name)));
    }
    names.insert(spec.name);

    // An unread language is no problem here, and its specs still go through all the checks below.
    if (!IsClientReader(spec.language) && !IsUnreadLanguage(spec.language)) {
      problem(fmt::format("language {} is not a language tarvo reads (client readers: {})",
                          base::quote(spec.language), Joined(ClientReaders())));
    }
    if (spec.receiver_types.empty()) {
      problem("receiver_types is empty; a spec is keyed on the receiver's declared type");
    }
    for (const std::string& type : spec.receiver_types) {
      if (!IsIdentifier(type)) problem(fmt::format("receiver type {} is not a type name", base::quote(type)));
    }
    if (spec.methods.empty()) problem("methods is empty");

    std::set<std::string, std::less<>> method_names;
    for (size_t j = 0; j < spec.methods.size(); ++j) {
      const Method& m = spec.methods[j];
      const std::string mlabel = fmt::format("{}.methods[{}]", label, j);
      auto mproblem = [&](std::string text) { problems.push_back(mlabel + ": " + text); };

      // The branches are exclusive, so an invalid name used twice is reported as invalid each time
      // and not also as a duplicate.
      if (!IsIdentifier(m.name)) {
        mproblem(fmt::format("name {} is not a method name", base::quote(m.name)));
      } else if (method_names.contains(m.name)) {
        mproblem(fmt::format("method {} is declared twice", base::quote(m.name)));
      }
      method_names.insert(m.name);

      if (!m.path_arg) mproblem("path_arg is required");
      std::map<int64_t, std::string_view> owners;  // position -> key that named it first
      const std::array<std::pair<std::string_view, const std::optional<int64_t>*>, 3> positions{{
          {"path_arg", &m.path_arg},
          {"service_arg", &m.service_arg},
          {"options_arg", &m.options_arg},
      }};
      // The array order sets the report order. With path_arg and service_arg both 0, the first
      // records position 0 and the second finds it taken.
      for (const auto& [key, pos] : positions) {
        if (!*pos) continue;
        const int64_t at = **pos;
        if (at < 0) {
          mproblem(fmt::format("{} must be 0 or greater, got {}", key, at));
          // A negative position is not recorded, so two keys at -1 give two range messages and no
          // clash.
          continue;
        }
        if (auto it = owners.find(at); it != owners.end()) {
          mproblem(fmt::format("{} and {} both name argument {}", it->second, key, at));
        }
        // The latest key takes over the position: with all three at 0, path_arg is paired with
        // service_arg, then service_arg with options_arg.
        owners[at] = key;
      }

      if (!m.verb_option.empty() && !m.options_arg) {
        mproblem("verb_option only means something with options_arg");
      }
      if (!m.verb_option.empty() && !IsIdentifier(m.verb_option)) {
        mproblem(fmt::format("verb_option {} is not a property name", base::quote(m.verb_option)));
      }
      // The comparison is case-sensitive and relies on Normalize having upper-cased the verb. An
      // empty verb is allowed.
      if (!m.default_verb.empty() &&
          std::find(kVerbs.begin(), kVerbs.end(), m.default_verb) == kVerbs.end()) {
        mproblem(fmt::format("default_verb {} is not an HTTP verb (allowed: {})",
                             base::quote(m.default_verb), Joined(kVerbs)));
      }

      // A claim is reported by the name of the spec that holds it, so a nameless spec or method
      // makes none.
      if (spec.name.empty() || m.name.empty()) continue;
      for (const std::string& type : spec.receiver_types) {
        auto key = std::make_tuple(spec.language, type, m.name);
        auto it = claims.find(key);
        // Equal spec names raise no conflict here: a receiver type listed twice in one spec
        // passes, and a second spec of the same name was already reported as a duplicate. A spec
        // "clash" declaring Api.get after "billing" did so in the same language is reported.
        if (it != claims.end() && it->second != spec.name) {
          mproblem(fmt::format("{}.{} is already declared by clients {}", type, m.name,
                               base::quote(it->second)));
        }
        claims[key] = spec.name;
      }
    }
  }
  return FromProblems(problems);
}

base::Status ValidateAliases(const AliasMap& aliases) {
  std::vector<std::string> problems;
  for (const auto& [key, value] : aliases) {
    // Trimming serves the test only; the map keeps its text as written. An entry with both sides
    // blank gives just the message about its name.
    if (TrimSpace(key).empty()) {
      problems.push_back("service_aliases: empty service name");
    } else if (TrimSpace(value).empty()) {
      problems.push_back(fmt::format("service_aliases: {} maps to an empty repository label", base::quote(key)));
    }
  }
  return FromProblems(problems);
}

}  // namespace tarvo::clientspec
