// The pieces of the test and template reference scan: the reference walk,
// the Ruby code cut out of ERB, Slim and HAML templates, and the lookup of
// a rendered partial's file.
#pragma once

#include <tree_sitter/api.h>

#include <functional>
#include <string>
#include <string_view>

#include "internal/extractors/rubyextractor/walker.h"

namespace tarvo::rubyextractor {

// Reports every call target, bare method name, identifier and constant
// below root, in tree order; w supplies the source for callTarget.
void walkTestRefs(const rubyWalker& w, TSNode root, const std::function<void(std::string_view)>& report);

// The Ruby code of a template: a jbuilder file whole, ERB tags' code, or
// the code lines and interpolations of Slim and HAML.
std::string extractEmbeddedRuby(std::string_view content, std::string_view path);
std::string extractERBRuby(std::string_view text);
std::string extractIndentRuby(std::string_view text);
// The code of every balanced "#{...}" of one line, in order.
StringList interpolations(std::string_view line);

// The repository-relative file of a partial rendered by name from the
// template, or empty when none of the partial suffixes names an entry.
std::string partialFile(std::string_view root, std::string_view templatePath, std::string_view name);

}  // namespace tarvo::rubyextractor
