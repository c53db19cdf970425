/*
 * Doubles an int, so 3 gives 6; the product must fit in an int.
 */
#include "hidden.hpp"

int hidden_helper(int x) { return x * 2; }
