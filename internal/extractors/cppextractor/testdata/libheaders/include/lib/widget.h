/*
 * Declares a class, a template and a free function in lib, between a diagnostic push and its
 * matching pop.
 */
#pragma once
#include "lib/detail.h"

// `#x` makes the string _Pragma needs: `_Pragma("GCC diagnostic push")`.
#define LIB_PRAGMA(x) _Pragma(#x)
#define LIB_API

namespace lib {
LIB_PRAGMA(GCC diagnostic push)

class LIB_API Widget {
 public:
  explicit Widget(int n);
  int size() const;

 private:
  int n_;
};

template <typename T>
T twice(T v) {
  return v + v;
}

int helper(int a);
LIB_PRAGMA(GCC diagnostic pop)
}  // namespace lib
