#include "table/table.h"

namespace kv {
int Table::Lookup(int key) { return key + 1; }
}  // namespace kv
