/*
 * Builds a YAML declaration as one string from two counts, with no randomness, so equal counts
 * give equal bytes. IntentCorpusYaml writes a fixed header, then the component entries, then the
 * rule entries, and the helpers append to that same string. Rules refer to components by index
 * arithmetic modulo the component count, so a rule names only entries that were written.
 * Remainders of an entry's index decide which optional lines it carries.
 */
#include "bench/intent_corpus.h"

#include <iterator>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace tarvo::bench {
namespace {

std::string Component(int i) { return fmt::format("comp-{:03}", i); }

// Components that carry a where map also say what they own, so that they
// may stand in the edge roles of the rules below.
void AppendComponent(std::string& out, int i) {
  const std::string name = Component(i);
  // The second pattern is in YAML single quotes, where a backslash stands for itself; in double
  // quotes it would start an escape.
  fmt::format_to(std::back_inserter(out), "  - name: {}\n    match: [src/mod{:03}/**, 'lib\\mod{:03}\\**']\n", name, i,
                 i);
  // Component 3 asks for a size of at least 13 and a weight of 3.5. The tests below are
  // independent of this one, so an entry can carry several extras: component 9 has both the where
  // map and a public list.
  if (i % 3 == 0) {
    fmt::format_to(std::back_inserter(out),
                   "    where: {{layer: domain, size: \">={}\", stable: true, weight: {}.5}}\n    owns: methods\n",
                   10 + i % 7, i);
  }
  if (i % 10 == 1) out += "    kind: symbol\n    name_pattern: \"*Service\"\n";
  if (i % 7 == 2) fmt::format_to(std::back_inserter(out), "    public: [src/mod{:03}/api/**]\n", i);
  if (i % 25 == 4) out += "    handles: [GET, POST]\n";
  if (i % 30 == 5) out += "    governed_by: docs/adr/**\n";
}

// One rule of form index `form` (0 to 20, in the fixed order of the forms)
// over the subject and two other components.
void AppendForm(std::string& out, int form, const std::string& subject, const std::string& other,
                const std::string& third, const std::string& match_only, int i) {
  auto add = [&out]<class... A>(fmt::format_string<A...> f, A&&... args) {
    fmt::format_to(std::back_inserter(out), f, std::forward<A>(args)...);
  };
  switch (form) {
    case 0:
      add("    forbid: {}\n    to: {}\n    via: calls\n", subject, other);
      break;
    case 1:
      add("    forbid_reach: {}\n    to: {}\n    via: depends_on\n", subject, other);
      break;
    case 2:
      add("    allow: {}\n    only: [{}, {}]\n    via: calls\n", subject, other, third);
      break;
    case 3:
      add("    protect: {}\n    owners: [{}, {}]\n    via: calls\n", subject, other, third);
      break;
    case 4:
      add("    private: {}\n    except: [{}]\n", subject, match_only);
      break;
    case 5:
      add("    forbid_fact: {}\n", subject);
      break;
    case 6:
      add("    cap: {}\n    max_members: {}\n    growth: {}\n", subject, 20 + i % 50, i % 3);
      break;
    case 7:
      add("    require: {}\n    must_prop_contain: {{prop: tags, value: audited}}\n"
          "    when_prop_contains: {{prop: layer, value: domain}}\n",
          subject);
      break;
    case 8:
      add("    require_edge: {}\n    direction: inbound\n    to: {}\n    via: calls\n", subject, other);
      break;
    case 9:
      // Form 9 comes round every 21 rules, an odd step, so its turns alternate: rule 9 lists two
      // methods, rule 30 names one.
      if (i % 2 == 0) {
        add("    require_defines: {}\n    method: call\n", subject);
      } else {
        add("    require_defines: {}\n    any_of: [call, perform]\n", subject);
      }
      break;
    case 10:
      add("    forbid_cycles: {}\n    among: [{}, {}]\n", subject, other, third);
      break;
    case 11:
      add("    independent: {}\n", subject);
      break;
    case 12:
      add("    require_name: {}\n    pattern: \"with_*\"\n    requires: \"without_*\"\n", subject);
      break;
    case 13:
      add("    forbid_name: {}\n    pattern: \"*Helper\"\n    surface: exported\n", subject);
      break;
    case 14:
      add("    protocol: {}\n    steps: [{}, {}]\n    via: calls\n", subject, other, third);
      break;
    case 15:
      add("    guide: {}\n    message: Keep handlers thin and push work into services.\n"
          "    exemplars: [src/mod001/handler.rb, src/mod002/handler.rb]\n",
          subject);
      break;
    case 16:
      add("    storage_stays_home: {}\n", subject);
      break;
    case 17:
      add("    cap_runtime: {}\n    metric: queries\n    max: {}\n", subject, 5 + i % 10);
      break;
    case 18:
      add("    require_consumer: {}\n", subject);
      break;
    case 19:
      add("    unique_across: {}\n    by: name\n", subject);
      break;
    default:
      add("    require_governed: {}\n", subject);
      break;
  }
}

constexpr int kForms = 21;

void AppendRule(std::string& out, int i, int components) {
  const int form = i % kForms;
  // 7 shares no factor with 300, so 300 rules in a row have 300 different subjects. The other two
  // lie 1 to 6 places further on, which keeps the three distinct while there are at least 7
  // components: rule 4 takes 28, 33 and 34 of 300.
  const std::string subject = Component((i * 7) % components);
  const std::string other = Component((i * 7 + 1 + i % 5) % components);
  const std::string third = Component((i * 7 + 2 + i % 5) % components);
  fmt::format_to(std::back_inserter(out), "  - id: rule-{:04}\n", i);
  // private walks imports, where no where-selected component may stand.
  const int plain = (i * 7 + 1 + i % 5) % components;
  // Multiples of 3 carry a where map, so such an index moves on by one: rule 4 has plain 33 and
  // uses 34. The step cannot wrap round to component 0 while the count is a multiple of 3, as the
  // last index is then not one.
  const std::string match_only = Component(plain % 3 == 0 ? (plain + 1) % components : plain);
  AppendForm(out, form, subject, other, third, match_only, i);
  // A guide gets the advisory mode at most and no exemption: rule 78 meets the exemption remainder
  // but has form 15, so it goes without.
  const bool guide = form == 15;
  if (i % 4 == 1) out += guide ? "    mode: advisory\n" : "    mode: strict\n";
  // The day stays within 1 to 28, so it exists in every month; rule 32 gets month 9 and day 5.
  if (i % 6 == 2) fmt::format_to(std::back_inserter(out), "    since: 2025-{:02}-{:02}\n", 1 + i % 12, 1 + i % 28);
  if (form == 0 && i % 2 == 0) {
    fmt::format_to(std::back_inserter(out), "    owns:\n      - {{component: {}, owns: nothing}}\n", subject);
  }
  fmt::format_to(std::back_inserter(out), "    because: Rule {} keeps {} apart from what it must not touch.\n", i,
                 subject);
  if (!guide && i % 5 == 3) {
    fmt::format_to(std::back_inserter(out),
                   "    exempt:\n      - witness: {} -> {}\n        owner: team-{}\n"
                   "        because: Migration in progress.\n        since: 2025-03-01\n",
                   subject, other, i % 9);
  }
}

}  // namespace

std::string IntentCorpusYaml(int components, int rules) {
  std::string out;
  out.reserve(static_cast<size_t>(components) * 200 + static_cast<size_t>(rules) * 220 + 1024);
  out +=
      "service: {name: corpus, description: A generated declaration}\n"
      "consumes:\n  - {repo: ledger, via: http}\n"
      "serves:\n  - {via: kafka, description: events}\n"
      "layers:\n  - {name: domain, paths: [src/domain/**]}\n  - {name: web, paths: [src/web/**]}\n"
      "dependencies:\n  - {name: rails, purpose: web framework, ecosystem: rubygems, safety_path: true}\n";
  // The load benchmark cuts the text at this heading and at the one for the rules, so both must
  // start a line and keep this order, with the rules last.
  out += "components:\n";
  for (int i = 0; i < components; ++i) AppendComponent(out, i);
  out += "rules:\n";
  for (int i = 0; i < rules; ++i) AppendRule(out, i, components);
  return out;
}

}  // namespace tarvo::bench
