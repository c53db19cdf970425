// The recognisers the node walk hands classes, class members and variable
// declarations to: ORM entities and tables, decorator routes, decorator
// names and getters, object-literal members and wrapper bodies; and the
// Stimulus static fields (stimulus.cpp).
#pragma once

#include <tree_sitter/api.h>

#include <string_view>

#include "internal/extractors/tsextractor/decorator_routes.h"
#include "internal/extractors/tsextractor/decorators.h"
#include "internal/extractors/tsextractor/object_members.h"
#include "internal/extractors/tsextractor/orm.h"
#include "internal/extractors/tsextractor/wrappers.h"
#include "internal/extractors/tsutil/kinds.h"

namespace tarvo::tsextractor {

using members::objectMemberSymbols;
using orm::drizzleTableStorage;
using orm::typeORMEntityStorage;

// Whether the class member is a static targets or values field of a
// Stimulus controller file.
bool stimulusStaticField(const tsutil::KindTable& kinds, TSNode member, std::string_view name,
                         std::string_view file);
// Whether the path, ASCII lower-cased, holds "controllers/" and its base
// name ends in "_controller.js" or "_controller.ts".
bool stimulusControllerFile(std::string_view file);

}  // namespace tarvo::tsextractor
