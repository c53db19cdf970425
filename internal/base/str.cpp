/*
 * Allocates and frees the buffers that Str copies share, each a single malloc block with the
 * count, size, text and a closing NUL.
 */
#include "internal/base/str.h"

#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

namespace tarvo::base {

Str::Rep* Str::make(std::string_view s) {
  if (s.empty()) return nullptr;
  if (s.size() >= std::numeric_limits<uint32_t>::max()) throw std::length_error("Str: text too long");
  // Counted from data, as Rep declares just one byte of it: "abc" needs the header plus 4.
  void* mem = std::malloc(offsetof(Rep, data) + s.size() + 1);
  if (!mem) throw std::bad_alloc();
  Rep* r = static_cast<Rep*>(mem);
  new (&r->refs) std::atomic<uint32_t>(1);
  r->size = static_cast<uint32_t>(s.size());
  std::memcpy(r->data, s.data(), s.size());
  r->data[s.size()] = '\0';
  return r;
}

void Str::release(Rep* r) noexcept {
  // fetch_sub returns the count before the decrement, so 1 means this was the last holder.
  if (r && r->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    r->refs.~atomic();
    std::free(r);
  }
}

}  // namespace tarvo::base
