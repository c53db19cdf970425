/*
 * Turns a help model into plain text. RenderHelp gathers every part in one string, in a fixed
 * order, and hands it to the sink at the end. Both tables go through AppendTable, which returns
 * before writing the title when there are no rows.
 */
#include "pkg/cli/help.h"

#include <string_view>

#include "pkg/cli/pad.h"

namespace tarvo::cli {
namespace {

constexpr std::size_t kFlagWidth = 20;
// A change to kFlagWidth needs the same change here, or continuation lines leave the description
// column.
constexpr std::string_view kContinuation = "                      ";  // 2 + kFlagWidth blanks

void AppendTable(std::string& out, std::string_view title, const std::vector<FlagDoc>& rows) {
  if (rows.empty()) return;
  out.append("\n").append(title).append("\n");
  for (const auto& row : rows) {
    std::string_view desc = row.desc;
    bool first = true;
    while (true) {
      // On the last line nl is npos and substr takes the rest, so an empty desc still yields one
      // row with its flag.
      const size_t nl = desc.find('\n');
      const std::string_view line = desc.substr(0, nl);
      if (first) {
        out.append("  ");
        append_padded(out, row.flag, kFlagWidth);
        first = false;
      } else {
        out.append(kContinuation);
      }
      out.append(line).append("\n");
      if (nl == std::string_view::npos) break;
      desc.remove_prefix(nl + 1);
    }
  }
}

}  // namespace

void RenderHelp(base::ByteSink& out, const HelpSpec& spec) {
  std::string text;
  text.append(spec.binary.name).append(" — ").append(spec.tagline).append("\n\n");
  text.append(spec.summary).append("\n");
  if (!spec.usage.empty()) {
    text.append("\nUSAGE\n");
    for (const auto& line : spec.usage) text.append("  ").append(line).append("\n");
  }
  AppendTable(text, "COMMANDS", spec.commands);
  AppendTable(text, "FLAGS", spec.flags);
  if (!spec.config_path.empty()) text.append("\nCONFIG_PATH\n  ").append(spec.config_path).append("\n");
  if (!spec.examples.empty()) {
    text.append("\nEXAMPLES\n");
    for (size_t i = 0; i < spec.examples.size(); ++i) {
      if (i > 0) text.append("\n");
      text.append("  # ").append(spec.examples[i].comment).append("\n");
      text.append("  ").append(spec.examples[i].command).append("\n");
    }
  }
  // Bodies are copied as they stand, so they must bring their own indentation and final line feed.
  for (const auto& section : spec.sections) text.append("\n").append(section.title).append("\n").append(section.body);
  (void)out.Write(text);  // help goes to a terminal; a failed write has nobody to tell
}

}  // namespace tarvo::cli
