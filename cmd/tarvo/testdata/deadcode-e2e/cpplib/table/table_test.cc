/*
 * Looks up 1, then passes the result 2 to Get, giving 3.
 */
#include "db/db_impl.h"
#include "table/table.h"

namespace kv {
static int TableTestHelper() { return Table::Lookup(1); }

int RunTableTest() {
  DBImpl db;
  return db.Get(TableTestHelper());
}
}  // namespace kv
