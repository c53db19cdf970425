// Pieces of the intent tools' answers that other tools reuse.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/facts/graph.h"

namespace tarvo::server {

// " (type, status)" of the non-empty ones; "" when both are empty.
std::string PageMeta(std::string_view first, std::string_view second);

// Appends the governing-intent block for the pages, in the order given;
// nothing for an empty list.
void WriteGoverningIntent(std::string& out, const std::vector<facts::GoverningPage>& pages);

}  // namespace tarvo::server
