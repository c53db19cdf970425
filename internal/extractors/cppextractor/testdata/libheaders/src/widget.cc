/*
 * Defines lib's class and helper on top of C and C++ functions; wrapped.h gets C linkage from the
 * block around its include.
 */
#include "lib/widget.h"
#include "lib/cfun.h"
#include "lib/plain.h"
extern "C" {
#include "lib/wrapped.h"
}

namespace lib {
Widget::Widget(int n) : n_(n) {}
int Widget::size() const { return helper(n_) + plain_sum(n_, n_); }
int helper(int a) { return point_add(nullptr, nullptr) + wrapped_size("x") + a; }
}  // namespace lib
