// The declaration reader at node level, for a document that holds a
// declaration inside it (the configuration's `intent` entries): the walk
// shares the document's Reader, and so its bounds, and key paths continue
// the enclosing key ("intent.web.rules[0].max_members").
//
// This header names yaml-cpp's types: only .cpp files include it.
#pragma once

#include <yaml-cpp/yaml.h>

#include "internal/intent/declaration.h"
#include "internal/yamlnode/reader.h"

namespace tarvo::intent {

// Reads the map n over out; null leaves out as it is. Failures are raised as
// the Reader's failures (yamlnode::Fail), for the enclosing Decode to return.
void ReadDeclaration(yamlnode::Reader& reader, const YAML::Node& n, const yamlnode::Key& key, Declaration& out);

}  // namespace tarvo::intent
