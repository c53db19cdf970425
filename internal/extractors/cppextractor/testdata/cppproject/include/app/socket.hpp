/*
 * Declares a concrete Base whose objects come from a static factory, plus a template holding one
 * value.
 */
#pragma once

#include "../../lib/base.h"

namespace io {

class Socket : public Base {
 public:
  int open() override;
  int send(const char *data) const;
  static Socket *create();

 private:
  // Stays -1 until open() stores a descriptor.
  int fd_ = -1;
};

template <typename T>
class Buffer {
 public:
  T get() const { return value_; }
  T value_;
};

}  // namespace io
