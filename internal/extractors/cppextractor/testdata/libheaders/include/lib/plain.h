/*
 * The reference parameters make this prototype C++, despite the .h suffix.
 */
#pragma once
int plain_sum(const int& a, const int& b);
