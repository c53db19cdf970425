/*
 * The parameter's name is a keyword in C++ but a plain identifier in C.
 */
#pragma once
int wrapped_size(const char* class);
