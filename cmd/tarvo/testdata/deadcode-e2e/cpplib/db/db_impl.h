/*
 * Declares a class whose lookup is answered by the table's Lookup.
 */
#pragma once
#include "table/table.h"

namespace kv {
class DBImpl {
 public:
  int Get(int key);
};
}  // namespace kv
