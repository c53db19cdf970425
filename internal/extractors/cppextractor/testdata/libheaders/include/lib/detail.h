/*
 * fill takes its Opts by non-const reference, so it can change the caller's object.
 */
#pragma once
struct Opts {
  int n;
};
void fill(Opts& out);
