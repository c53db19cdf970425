#pragma once

namespace kv {
class Table {
 public:
  static int Lookup(int key);
};
}  // namespace kv
