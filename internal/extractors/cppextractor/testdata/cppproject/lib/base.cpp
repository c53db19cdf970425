/*
 * Writes the message to stderr as given, with no newline added; msg must not be null.
 */
#include "base.h"

#include <cstdio>

void Base::log(const char *msg) { std::fputs(msg, stderr); }
