/*
 * A class without data, whose get() returns 1 for every object.
 */
#pragma once
class Extra {
 public:
  int get() const { return 1; }
};
