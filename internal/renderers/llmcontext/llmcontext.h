// The context renderer: llm_context.md, a Markdown account of one finished
// snapshot written for a language model that has to work on the repository.
// A title, then up to twelve sections in a fixed order, bounded by a budget
// in tokens counted as four bytes each. Sections that do not fit are cut at
// a character start or left out, each time with a visible notice; the three
// reserved sections (quality, pattern, feature guide) are always written
// whole, so they can take the document past its budget.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::llmcontext {

// The name of the artifact in the output directory.
inline constexpr std::string_view kArtifactName = "llm_context.md";
// The document's first line and the blank line after it.
inline constexpr std::string_view kTitle = "# Architecture Snapshot\n\n";

class LLMContextRenderer : public plugin::Renderer, public plugin::RendersWithoutSnapshotID {
 public:
  explicit LLMContextRenderer(int64_t max_tokens) : max_tokens_(max_tokens) {}

  std::string Name() override { return "llm_context"; }
  // Always one artifact and no error; the context is not consulted.
  base::Result<plugin::ArtifactList> Render(const base::Context& ctx,
                                            const facts::Snapshot& snapshot) override;

  int64_t MaxTokens() const { return max_tokens_; }

 private:
  int64_t max_tokens_;
};

// A renderer with the budget in tokens.
std::shared_ptr<LLMContextRenderer> New(int64_t max_tokens);

// The whole document of a snapshot under the budget.
std::string RenderDocument(const facts::Snapshot& snapshot, int64_t max_tokens);

// One entry of the section table as the budget sees it: its name (shown in
// notices only), its whole text (empty when it has nothing to say) and
// whether it is reserved.
struct Section {
  std::string_view name;
  std::string content;
  bool reserved = false;
};

// The title followed by the sections placed under the budget of
// 4 × max_tokens bytes. Reserved sections are written whole and set aside
// first; every other one is written whole when it fits, cut with a
// "Truncated in" notice when a useful part fits, and from the first one
// for which no room is left the rest are named in one "Omitted" notice.
// The document never exceeds 4 × max_tokens bytes by more than the
// reserved sections' excess over that budget plus the "Omitted" notice.
std::string Assemble(const std::vector<Section>& sections, int64_t max_tokens);

}  // namespace tarvo::llmcontext
