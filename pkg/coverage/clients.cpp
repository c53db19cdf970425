/*
 * Sums the extraction facts that carry a client_spec into one row per specification and renders
 * the rows as a text table with hints or as a Markdown table. BuildClients collects in maps keyed
 * by the specification, which joins repeated facts and also fixes the row order that both
 * renderers keep. Counts pass through readCount and addCount, so odd or huge values in a fact
 * still give a defined number.
 */
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/facts/store.h"
#include "pkg/coverage/coverage.h"
#include "pkg/cli/pad.h"
#include "pkg/coverage/props.h"

namespace tarvo::coverage {
namespace {

// Six is the length of the column title "client", so the title fits even when all names are
// shorter.
constexpr size_t kClientsMinNameWidth = 6;
constexpr size_t kClientsMaxNameWidth = 40;

// An optional sign and decimal digits, nothing else; false when it does
// not fit in 64 bits either.
bool parseSkipCount(std::string_view s, int64_t& out) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  uint64_t magnitude = 0;
  // The negative side reaches one further: 2^63 against 2^63 - 1.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Checked before the multiplication, so magnitude cannot pass limit. On the positive side
    // 922337203685477580 may still take a 7, which gives INT64_MAX, but not an 8.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // Negates while still unsigned, since a magnitude of 2^63 has no positive int64_t; it comes out
  // as INT64_MIN.
  out = negative ? static_cast<int64_t>(~magnitude + 1) : static_cast<int64_t>(magnitude);
  return true;
}

// "cause=n,cause=n": the well-formed pieces added into skipped.
void addSkipped(std::string_view text, std::map<std::string, int64_t>& skipped) {
  if (text.empty()) return;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string_view piece =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (const size_t eq = piece.find('='); eq != std::string_view::npos) {
      int64_t n = 0;
      if (parseSkipCount(piece.substr(eq + 1), n)) {
        // The entry is made only after the count has parsed, so a malformed piece leaves no key
        // behind. A cause given twice adds up: "a=+2,a=-1" ends as 1.
        int64_t& slot = skipped[std::string(piece.substr(0, eq))];
        slot = addCount(slot, n);
      }
    }
    // Must come before start moves on: npos + 1 wraps to 0 and would read the text from its
    // beginning again.
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
}

// The causes sorted, "<cause> ×<n>", joined by ", ".
std::string skipDetail(const Client& c) {
  std::string out;
  if (!c.Skipped) return out;
  for (const auto& [cause, n] : *c.Skipped) {
    if (!out.empty()) out += ", ";
    out += fmt::format("{} ×{}", cause, n);
  }
  return out;
}

}  // namespace

int64_t Client::SkippedTotal() const {
  int64_t sum = 0;
  if (Skipped) {
    for (const auto& [cause, n] : *Skipped) sum = addCount(sum, n);
  }
  return sum;
}

std::vector<Client> BuildClients(const facts::Store& store) {
  // The std::map keeps the specifications in bytewise order.
  std::map<std::string, Client> by_spec;
  std::map<std::string, std::map<std::string, int64_t>> skipped;
  for (const facts::Fact& f : store.ByKind("extraction")) {
    const std::string_view spec = f.PropString("client_spec").view();
    if (spec.empty()) continue;
    auto [it, fresh] = by_spec.try_emplace(std::string(spec));
    Client& c = it->second;
    // Only a new row needs its name; later facts of the same specification find it set.
    if (fresh) c.Spec = it->first;
    c.Receivers = addCount(c.Receivers, readCount(f.Prop("receivers")));
    for (const EdgeCoverage& e : readEdgeCoverage(f)) {
      c.CallSites = addCount(c.CallSites, e.Detected);
      c.Routes = addCount(c.Routes, e.Resolved);
    }
    // This makes a map for the specification even when the text adds nothing. The loop below
    // passes over empty ones, so Skipped stays absent for such a client.
    addSkipped(f.PropString("skipped").view(), skipped[it->first]);
  }
  std::vector<Client> out;
  out.reserve(by_spec.size());
  for (auto& [spec, c] : by_spec) {
    if (auto s = skipped.find(spec); s != skipped.end() && !s->second.empty()) c.Skipped = std::move(s->second);
    out.push_back(std::move(c));
  }
  return out;
}

std::string RenderClientsText(const std::vector<Client>& clients) {
  if (clients.empty()) return "";
  std::string out = "\nDeclared clients (clients: in the config)\n\n";
  size_t longest = 0;
  for (const Client& c : clients) longest = std::max(longest, c.Spec.size());
  const size_t w = nameWidth(longest, kClientsMinNameWidth, kClientsMaxNameWidth);

  out += "  ";
  cli::append_padded(out, "client", w);
  out += fmt::format("  {:>9} {:>10} {:>7} {:>8}\n", "receivers", "call_sites", "routes", "skipped");
  for (const Client& c : clients) {
    out += "  ";
    cli::append_padded(out, shortenName(c.Spec, w), w);
    out += fmt::format("  {:>9} {:>10} {:>7} {:>8}\n", c.Receivers, c.CallSites, c.Routes, c.SkippedTotal());
  }

  for (const Client& c : clients) {
    const int64_t total = c.SkippedTotal();
    // Counts may carry a minus sign, so the total can be zero or less although causes are
    // recorded.
    if (total <= 0) continue;
    out += fmt::format("\n{} skipped {}: {}\n", c.Spec, plural(total, "call", "calls"), skipDetail(c));
  }
  for (const Client& c : clients) {
    // A client without call sites gets one of two hints: with receivers the method names are the
    // suspect, without them the receiver types are.
    if (c.CallSites >= 1) continue;
    if (c.Receivers != 0) {
      out += fmt::format(
          "\n{} matched no call site: {} of its receiver types exist, but none of its\n"
          "declared methods is called on them. Check the method names.\n",
          c.Spec, plural(c.Receivers, "member", "members"));
    } else {
      out += fmt::format(
          "\n{} matched no call site: no class declares a member of its receiver_types.\n"
          "Check them against the type a class injects.\n",
          c.Spec);
    }
  }
  return out;
}

std::string RenderClientsMarkdown(const std::vector<Client>& clients) {
  if (clients.empty()) return "";
  std::string out =
      "\n\n## Declared clients\n\n"
      "In-house clients from `clients:` in the config. A client with no call sites matched nothing: check its "
      "receiver_types (0 receivers) or its method names (receivers but no call sites).\n\n"
      "| Client | Receivers | Call sites | Routes | Skipped |\n"
      "|---|---|---|---|---|\n";
  for (const Client& c : clients) {
    std::string cell = std::to_string(c.SkippedTotal());
    // Depends on recorded causes, not on the total: "a=0" alone gives the cell "0 (a ×0)".
    if (const std::string detail = skipDetail(c); !detail.empty()) cell += " (" + detail + ")";
    out += fmt::format("| {} | {} | {} | {} | {} |\n", c.Spec, c.Receivers, c.CallSites, c.Routes, cell);
  }
  return out;
}

}  // namespace tarvo::coverage
