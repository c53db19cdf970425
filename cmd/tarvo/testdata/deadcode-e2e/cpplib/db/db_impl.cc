#include "db/db_impl.h"

namespace kv {
int DBImpl::Get(int key) { return Table::Lookup(key); }

// Really dead: nothing names it.
int LegacyCompactionScore(int level) { return level * 2; }
}  // namespace kv
