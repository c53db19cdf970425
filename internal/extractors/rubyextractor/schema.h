// The readers of the two schema dumps a Rails repository keeps at its root,
// db/schema.rb and db/structure.sql, and the step that folds their tables
// into the storage facts. Both readers take one line at a time, so a dump
// costs memory for its tables, not for its size.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/base/io.h"
#include "internal/extractors/rubyextractor/walker.h"

namespace tarvo::rubyextractor {

// One table of a dump as the folding step takes it.
struct parsedTable {
  int line = 0;        // the line of its definition; 0 when only a foreign key names it
  StringList columns;  // sorted, except a structure.sql table that never closes
  StringList fks;      // "column->table", sorted
};

using schemaTables = std::map<std::string, parsedTable, std::less<>>;

// A table name as a dump writes it, schema-qualified or quoted, made bare:
// `public."users";` gives users. Empty when the result is no valid name.
std::string sqlTableName(std::string_view raw);

// The tables of a dump read from a byte source. A read error gives the
// error: a dump read halfway is not folded.
base::Result<schemaTables> parseSchemaRB(base::ByteSource& in);
base::Result<schemaTables> parseStructureSQL(base::ByteSource& in);
schemaTables parseSchemaRB(std::string_view text);
schemaTables parseStructureSQL(std::string_view text);

// Writes columns and foreign keys onto the storage facts that name a table
// and returns a new table fact, with path as its file, for each table that
// none names, in table-name order.
FactVec foldTables(const schemaTables& tables, FactVec& facts, std::string_view path);

}  // namespace tarvo::rubyextractor
