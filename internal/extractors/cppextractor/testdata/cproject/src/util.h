/*
 * Declares clamp, whose arguments are the value, then the lower and upper bounds.
 */
#pragma once

int clamp(int v, int lo, int hi);
