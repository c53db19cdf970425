/*
 * An abstract base: derived classes supply open(), and the virtual destructor allows deletion
 * through a Base pointer.
 */
#pragma once

class Base {
 public:
  virtual ~Base() = default;
  virtual int open() = 0;
  void log(const char *msg);
};
