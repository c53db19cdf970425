/*
 * Limits a value to an inclusive range: clamp(12, 0, 10) gives 10. lo must not exceed hi.
 */
#include "util.h"

int clamp(int v, int lo, int hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}
