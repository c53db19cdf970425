/*
 * Declares the int-to-int helper that hidden.cpp defines.
 */
#pragma once

int hidden_helper(int x);
