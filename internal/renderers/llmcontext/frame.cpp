// The frame of the context document: the section table, the budget that
// places the sections, the Meta line and the renderer itself.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "internal/base/utf8_prefix.h"
#include "internal/facts/vocab.h"
#include "internal/parallel/map_files.h"
#include "internal/renderers/llmcontext/llmcontext.h"
#include "internal/renderers/llmcontext/sections.h"

namespace tarvo::llmcontext {
namespace {

struct sectionEntry {
  std::string_view name;
  bool reserved;
  std::string (*build)(const Input&);
};

// The table order is the document order.
constexpr sectionEntry kSectionTable[] = {
    {"Repository Map", false, renderRepoMap},
    {"Extraction Quality", true, renderExtractionQuality},
    {"Architecture Pattern", true, renderArchPattern},
    {"How to Add a Feature", true, renderFeatureGuide},
    {"Cross-Repo Dependencies", false, renderCrossRepo},
    {"Entry Points", false, renderEntryPoints},
    {"Routes", false, renderRoutes},
    {"Storage", false, renderStorage},
    {"Dependency Rules", false, renderDependencyRules},
    {"Critical Modules", false, renderCriticalModules},
    {"Risk Zones", false, renderRiskZones},
    {"Meta", false, renderMeta},
};

// Budgets past this many tokens are taken as this many, so that the byte
// arithmetic below cannot overflow; no document comes near it.
constexpr int64_t kTokenBound = int64_t{1} << 40;

// A section cut to fit keeps this many bytes of its room back for the
// notice that follows it.
constexpr int64_t kNoticeRoom = 100;
// Below this much room a cut part is not worth writing.
constexpr int64_t kUsefulCut = 200;

int64_t countUnreserved(const std::vector<Section>& sections) {
  return std::count_if(sections.begin(), sections.end(),
                       [](const Section& s) { return !s.reserved && !s.content.empty(); });
}

int64_t byteSize(std::string_view s) { return static_cast<int64_t>(s.size()); }

std::string_view cutAt(std::string_view s, int64_t n) {
  return base::utf8_prefix(s, static_cast<size_t>(std::max<int64_t>(n, 0)));
}

void appendTruncatedNotice(std::string& out, std::string_view name) {
  fmt::format_to(std::back_inserter(out), "\n\n---\n*[Truncated in: {}]*\n", name);
}

// The "Omitted" notice naming sections[from] and every later section that
// is unreserved and not empty.
void appendOmittedNotice(std::string& out, const std::vector<Section>& sections, size_t from) {
  out += "\n\n---\n*[Omitted: ";
  bool first = true;
  for (size_t i = from; i < sections.size(); ++i) {
    if (sections[i].reserved || sections[i].content.empty()) continue;
    if (!first) out += ", ";
    out += sections[i].name;
    first = false;
  }
  out += "]*\n";
}

}  // namespace

std::string Assemble(const std::vector<Section>& sections, int64_t max_tokens) {
  max_tokens = std::clamp(max_tokens, -kTokenBound, kTokenBound);
  // What is left for the unreserved sections, in bytes.
  int64_t remaining = 4 * max_tokens - byteSize(kTitle);
  int64_t reserved = 0;
  int64_t written_at_most = byteSize(kTitle);
  for (const Section& s : sections) {
    if (s.reserved) reserved += byteSize(s.content);
    written_at_most += byteSize(s.content);
  }
  remaining -= reserved;
  // No one section may take more than its share while others wait; the cap
  // is fixed before placement starts.
  const int64_t cap = countUnreserved(sections) < 2 ? remaining : remaining * 35 / 100;

  std::string out;
  out.reserve(static_cast<size_t>(std::min(written_at_most, std::max<int64_t>(4 * max_tokens, 0) + reserved) + 512));
  out += kTitle;
  bool stopped = false;
  for (size_t i = 0; i < sections.size(); ++i) {
    const Section& s = sections[i];
    if (s.content.empty()) continue;
    if (s.reserved) {
      out += s.content;  // its length was set aside above
      continue;
    }
    if (stopped) continue;
    const int64_t limit = std::min(cap, remaining);
    const int64_t size = byteSize(s.content);
    if (size <= limit) {
      out += s.content;
      remaining -= size;
      continue;
    }
    if (limit > kUsefulCut) {
      out += cutAt(s.content, limit - kNoticeRoom);
      appendTruncatedNotice(out, s.name);
      remaining -= limit;
      continue;
    }
    if (remaining > kUsefulCut) {
      // Past its share but within what is left: written whole when it fits
      // beside the room a notice needs, else cut with the notice. Either
      // way it is charged what it wrote, and placement goes on, so a later
      // section that still fits is written and the first one that does not
      // gets the "Omitted" notice.
      const size_t before = out.size();
      const std::string_view part = cutAt(s.content, remaining - kNoticeRoom);
      out += part;
      if (part.size() < s.content.size()) appendTruncatedNotice(out, s.name);
      remaining -= static_cast<int64_t>(out.size() - before);
      continue;
    }
    appendOmittedNotice(out, sections, i);
    stopped = true;
  }
  return out;
}

Input::Input(const facts::Snapshot& s) : snapshot(s) {
  if (!s.facts) return;
  for (const facts::Fact& f : *s.facts) {
    const std::string_view kind = f.kind.view();
    if (kind == "symbol") {
      symbols.push_back(&f);
    } else if (kind == "module") {
      modules.push_back(&f);
    } else if (kind == "dependency") {
      dependencies.push_back(&f);
    } else if (kind == "route") {
      // Only served routes are entry points: neither a client's call nor a
      // mock server's route (a test double), nor any route a test declares.
      if (!facts::IsTestPath(f.file.view()) && f.PropString("role") != "client" && !f.PropBool("test_double")) {
        routes.push_back(&f);
      }
    } else if (kind == "storage") {
      storage.push_back(&f);
    }
  }
}

std::string renderMeta(const Input& in) {
  const facts::SnapshotMeta& m = in.snapshot.meta;
  return fmt::format("---\n\n*Generated at {} in {}. {} facts, {} insights.*\n", m.generated_at, m.duration,
                     m.fact_count, m.insight_count);
}

std::string RenderDocument(const facts::Snapshot& snapshot, int64_t max_tokens) {
  const Input in(snapshot);
  // Each section reads the input only and writes its own slot: built at
  // once, placed in table order as before.
  std::vector<Section> sections(std::size(kSectionTable));
  parallel::ForEachChunk(std::size(kSectionTable), 1, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const sectionEntry& e = kSectionTable[i];
      sections[i] = {e.name, e.build(in), e.reserved};
    }
  });
  return Assemble(sections, max_tokens);
}

base::Result<plugin::ArtifactList> LLMContextRenderer::Render(const base::Context& /*ctx*/,
                                                              const facts::Snapshot& snapshot) {
  plugin::ArtifactList out;
  out.push_back({std::string(kArtifactName), RenderDocument(snapshot, max_tokens_), "text/markdown"});
  return out;
}

std::shared_ptr<LLMContextRenderer> New(int64_t max_tokens) {
  return std::make_shared<LLMContextRenderer>(max_tokens);
}

}  // namespace tarvo::llmcontext
