// The texts install writes: the instruction text every client reads, in
// the wrappers each client's file needs, and the two JavaScript files.
// The texts themselves live under assets/ and are compiled in.
#pragma once

#include <string>
#include <string_view>

#include "pkg/install/install.h"

namespace tarvo::install {

// The instruction text, with the hook paragraph after an empty line when
// hooks is set; it ends with one line break.
std::string instructionBody(bool hooks);

// The comment that starts every whole file install owns, with the empty
// line after it.
std::string_view ownershipHeader();

// The section of a shared AGENTS.md: the markers around the trimmed
// instruction text, no line break after the end marker.
std::string sectionBlock(bool hooks);

// The whole files.
std::string claudeRule(bool hooks);
std::string cursorRule(bool hooks);
std::string copilotInstructions(bool hooks);
// The opencode instruction file carries the plugin paragraph instead of
// the hook paragraph.
std::string opencodeInstructions(bool hooks);
std::string_view opencodePluginSource();
// The Pi extension with its command and hook switch filled in.
std::string piExtensionSource(const Options& opts);

}  // namespace tarvo::install
