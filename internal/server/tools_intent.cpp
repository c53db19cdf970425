#include "internal/server/tools_intent.h"

namespace tarvo::server {

std::string PageMeta(std::string_view first, std::string_view second) {
  std::string inner;
  for (std::string_view part : {first, second}) {
    if (part.empty()) continue;
    if (!inner.empty()) inner += ", ";
    inner += part;
  }
  if (inner.empty()) return "";
  return " (" + inner + ")";
}

void WriteGoverningIntent(std::string& out, const std::vector<facts::GoverningPage>& pages) {
  if (pages.empty()) return;
  out += "## Governing intent\n\nKnowledge pages anchored to the target's file:\n\n";
  for (const facts::GoverningPage& p : pages) {
    out += "- ";
    out += p.page;
    out += PageMeta(p.type, p.status);
    out += '\n';
    for (const facts::GoverningRelation& r : p.relations) {
      out += "  - ";
      out += r.rel;
      out += ' ';
      out += r.to;
      out += PageMeta(r.to_type, r.to_status);
      out += '\n';
    }
  }
  out += '\n';
}

}  // namespace tarvo::server
