// Database tables declared through TypeScript ORMs, as "storage" facts of
// storage_kind "entity": TypeORM entity classes (@Entity), Drizzle table
// constants (pgTable, sqliteTable, mysqlTable) and Prisma schema models.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string_view>
#include <vector>

#include "internal/extractors/tsextractor/hooks.h"
#include "internal/extractors/tsutil/kinds.h"
#include "internal/facts/fact.h"

namespace tarvo::tsextractor::orm {

// The package.json dependencies that switch each ORM on.
inline constexpr std::string_view kTypeORMPackage = "typeorm";
inline constexpr std::string_view kDrizzlePackage = "drizzle-orm";
inline constexpr std::string_view kPrismaPackage = "@prisma/client";

// The callees that declare a Drizzle table.
inline constexpr std::string_view drizzleTableFunctions[] = {"pgTable", "sqliteTable", "mysqlTable"};

// Where a Prisma schema lives below a searched directory, in the order tried.
inline constexpr std::string_view prismaSchemaLocations[] = {"prisma/schema.prisma", "schema.prisma"};

// A model block of a Prisma schema; group 1 is the model name.
inline constexpr std::string_view prismaModelPattern = R"((?m)^\s*model\s+(\w+)\s*\{)";

// Which ORMs the repository uses: the TypeScript project root's package.json
// decides, and the repository root's when the project root lacks the
// dependency (or was not found).
ormFlags detectORMs(std::string_view root);

// The entity fact of a class decorated @Entity, named like its symbol.
std::optional<facts::Fact> typeORMEntityStorage(const tsutil::KindTable& kinds, TSNode class_node,
                                                std::string_view source, std::string_view class_name,
                                                std::string_view file, std::string_view dir, int line);

// The entity fact of `const v = pgTable('t', ...)`; call is the declarator's
// call value.
std::optional<facts::Fact> drizzleTableStorage(const tsutil::KindTable& kinds, TSNode call, std::string_view source,
                                               std::string_view var_name, std::string_view file,
                                               std::string_view dir, int line);

// The entity facts of the models of the repository's Prisma schemas, each
// name once.
std::vector<facts::Fact> extractPrismaStorage(std::string_view root);

}  // namespace tarvo::tsextractor::orm
